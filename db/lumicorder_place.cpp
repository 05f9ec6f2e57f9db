// Reconciling by place: a shown file with no catalog record of its
// contents, lying where a catalog record's file lies (same folder, same
// name), is that record's file changed by another program.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lumicorder.h"
#include "quorvex.h"

namespace {

const char* first_string(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 && f.GetDT() == DBDTstring ? f.GetString(0) : nullptr;
}

// The place of a record's file: its newest folder and its name.
bool place_of(const DBRecord& r, std::string* place)
{
    const char* folder = first_string(r, PDBFlocation);
    const char* name = first_string(r, PDBFfile);
    if (!folder || !name)
        return false;
    place->assign(folder);
    place->push_back('/');
    place->append(name);
    return true;
}

bool same_contents(const DBRecord& a, const DBRecord& b)
{
    for (PDBFieldID id : {PDBFnbytes, PDBFhashval}) {
        const DBField& x = PDBgetField(a, id);
        const DBField& y = PDBgetField(b, id);
        if (x.GetNV() == 0 || y.GetNV() == 0 || x.GetInt(0) != y.GetInt(0))
            return false;
    }
    return true;
}

struct PlaceWalk {
    std::unordered_map<std::string, int> unlinked; // place -> shown record
    DBRecordList* shown;
    DBRecordList* common;
    DBRecordList* links;
    std::string place;
};

// The first catalog record at the place of an unlinked shown record, of
// other contents, becomes that record's catalog record.
int place_block(DBRecordList* block, void* data)
{
    PlaceWalk* w = static_cast<PlaceWalk*>(data);
    for (int k = 0; k < block->GetSize() && !w->unlinked.empty(); k++) {
        const DBRecord& c = (*block)[k];
        if (!place_of(c, &w->place))
            continue;
        const auto it = w->unlinked.find(w->place);
        if (it == w->unlinked.end())
            continue;
        DBRecord& r = (*w->shown)[it->second];
        w->unlinked.erase(it);
        if (same_contents(r, c))
            continue; // the same file under other own fields: a record of its own
        w->common->NewRecord() = c;
        w->links->NewRecord().Link(&r);
        PContextState::KeepOwnFields(&r, c);
    }
    return block->GetSize();
}

} // namespace

void PContext::LinkByPlace()
{
    if (std::strcmp(source, "*DB") == 0 || !Ready() || db.TotalRecords() == 0)
        return;
    std::unordered_set<const void*> linked;
    for (int j = 0; j < rdisp_link.GetSize(); j++)
        if (rdisp_link[j].IsLinked())
            linked.insert(rdisp_link[j].LinkKey());
    PlaceWalk w{{}, &rdisp, &rcommon, &rdisp_link, std::string()};
    std::string place;
    for (int i = 0; i < rdisp.GetSize(); i++) {
        if (linked.count(rdisp[i].LinkKey()) || !place_of(rdisp[i], &place))
            continue;
        w.unlinked.emplace(place, i);
    }
    if (w.unlinked.empty())
        return;
    if (!rcommon.GetFieldInfo())
        rcommon.Init(&dbHeader, 0);
    db.ForEachBlock(place_block, &w, nullptr);
}
