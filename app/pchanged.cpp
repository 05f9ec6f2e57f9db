// Shown catalog records whose files another program changed: their facts
// are read again before they are shown, and the catalog takes them.
#include <unordered_map>
#include <vector>

#include "abitmap.h"
#include "guiops.h"
#include "picache.h"
#include "pmainw.h"

namespace {

// A value only one of them holds is no difference: records made before
// times were kept are not all written again.
bool SameFileFacts(const DBRecord& a, const DBRecord& b)
{
    for (PDBFieldID id : {PDBFnbytes, PDBFhashval, PDBFmodtime}) {
        const DBField& x = PDBgetField(a, id);
        const DBField& y = PDBgetField(b, id);
        if (x.GetNV() > 0 && y.GetNV() > 0 && x.GetInt(0) != y.GetInt(0))
            return false;
    }
    // A file renamed by another program: the catalog takes its name.
    const DBField& x = PDBgetField(a, PDBFfile);
    const DBField& y = PDBgetField(b, PDBFfile);
    return x.GetNV() == 0 || y.GetNV() == 0 || x == y;
}

// The catalog record of each shown record that has one, found in one pass.
std::vector<DBRecord*> CatalogRecords(PContextState* state)
{
    std::unordered_map<const void*, int> common;
    for (int j = 0; j < state->rdisp_link.GetSize(); j++)
        if (state->rdisp_link[j].IsLinked())
            common.emplace(state->rdisp_link[j].LinkKey(), j);
    DBRecordList& shown = state->Display();
    std::vector<DBRecord*> orig((size_t)shown.GetSize(), nullptr);
    for (int i = 0; i < shown.GetSize() && !common.empty(); i++) {
        const auto it = common.find(shown[i].LinkKey());
        if (it != common.end() && it->second < state->rcommon.GetSize())
            orig[(size_t)i] = &state->rcommon[it->second];
    }
    return orig;
}

} // namespace

int PMainWindow::RereadChangedFiles()
{
    DBRecordList& shown = _context.Display();
    const int n = shown.GetSize();
    if (n == 0)
        return 0;
    const std::vector<DBRecord*> orig = CatalogRecords(&_context);
    // Files renamed among themselves first: a file holding another
    // record's picture is never read into this one.
    const std::vector<char> changed =
        PfollowRenamed(shown.Array(), n, _context.Ready() ? _context.GetDB() : nullptr);
    ABitMap marks((uint32_t)n, false);
    DBRecordList before(shown.GetFieldInfo(), 0);
    int reread = 0;
    for (int i = 0; i < n; i++) {
        if (changed[(size_t)i] && PrereadChanged(&shown[i])) {
            reread++;
            ThumbnailOps* cell = _browser ? _browser->thumbnail(i) : nullptr;
            if (cell)
                cell->set_final(false); // its picture is made again
        }
        DBRecord* kept = orig[(size_t)i];
        if (!kept || SameFileFacts(shown[i], *kept))
            continue;
        marks.Set((uint32_t)i);
        before.NewRecord() = *kept;
    }
    if (before.GetSize() == 0)
        return reread;
    // The old pictures' thumbnails are no one's now.
    for (int k = 0; k < before.GetSize(); k++)
        _thumbnailer.DeleteThumbnail(before[k]);
    _context.RecordReread(&marks);
    return reread + before.GetSize();
}
