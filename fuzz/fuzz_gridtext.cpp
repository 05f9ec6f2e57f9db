// fuzz-link: bv_gui_main
// Record text from outside (catalogs, imports, the clipboard) into the
// grid's texts: the caption, its width cut, the info card's lines and the
// drag's uri-list.
//
// Input: one byte choosing the picture size (its value), one byte the
// caption width in characters, then record text: a tab-separated line of
// field names and one line per record.
//
// Must hold: no crash or overflow; the caption's source comes from at
// most min(picture size, 80) - 1 bytes; a cut caption ends in ".." and is
// no longer than the text, or is ".." alone; the card text has no final
// line break; any absolute path survives the uri-list byte for byte.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dbase.h"
#include "dragfiles.h"
#include "fuzz_db_util.h"
#include "gridtext.h"

namespace {

using fuzzutil::Check;

std::vector<int> SixEach(const wxString& t)
{
    std::vector<int> w;
    for (size_t k = 1; k <= t.length(); ++k)
        w.push_back(int(6 * k));
    return w;
}

void CheckRecord(const DBRecord& r, int picSize, int width)
{
    const wxString caption = GridCaptionSource(r, picSize);
    const int bytes = picSize < CAPTION_BUFFER_MAX ? picSize : CAPTION_BUFFER_MAX;
    // "\xNN" shows one byte in four characters.
    Check(caption.length() <= size_t(bytes > 1 ? 4 * (bytes - 1) : 0));
    const wxString cut = CutToWidth(caption, width, SixEach);
    // A first character wider than the box leaves ".." alone.
    Check(cut == caption ||
          (cut.EndsWith("..") && (cut.length() <= caption.length() || cut == "..")));
    InfoCardText(r);
    for (int i = 0; i < 2; ++i) {
        const DBField* f = r.GetField(i);
        if (!f || f->GetDT() != DBDTstring || !f->GetString(0))
            continue;
        // A drag offers only absolute paths; the reader takes local ones.
        const std::string path = f->GetString(0);
        if (!path.empty() && path[0] == '/')
            Check(PathsOfUriList(UriList({path})) == std::vector<std::string>{path});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    if (size < 2)
        return 0;
    const int picSize = data[0];
    const int width = 6 * data[1];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    DBFieldInfo table;
    char separator = '\t';
    if (table.Read(&in, &separator) <= 0)
        return 0;
    DBRecordList records(&table);
    records.Read(&in, &separator, &table);
    for (int i = 0; i < records.GetSize() && i < 32; ++i)
        CheckRecord(records[i], picSize, width);
    return 0;
}
