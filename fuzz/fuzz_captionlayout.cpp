// fuzz-link: bv_gui_exchange
// The caption layout of any record under every flag and rectangle, on a
// stand-in measure (no display): arbitrary record text gives the record.
//
// Input: two bytes of caption flags, four bytes of rectangle (x, y,
// width and height, each from -8 to 247 times 4), one byte choosing the
// layout and whether an album caption is given, then record text (a
// tab-separated line of field names and one record line); the album
// caption is the record text itself.
//
// Must hold: every laid-out text carries the caption rectangle as its
// clip and is not empty; the room counted is never negative; laying out
// twice gives the same texts.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "captionlayout.h"
#include "quorvex.h"

namespace {

// Wide characters for bytes above 0x7f, so widths vary with the text.
class StandInMeasure : public CaptionMeasure {
public:
    wxSize Extent(const std::string& text, CaptionStyle style) override
    {
        int w = 0;
        for (unsigned char c : text)
            w += c < 0x80 ? 7 : 3;
        return wxSize(w + static_cast<int>(style), 13 + static_cast<int>(style));
    }
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

int Side(uint8_t b)
{
    return (static_cast<int>(b) - 8) * 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    const unsigned flags = (data[0] | (data[1] << 8)) & CF_ALL;
    const wxRect rect(Side(data[2]), Side(data[3]), Side(data[4]), Side(data[5]));
    const bool horizontal = data[6] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 7), size - 7);

    DBRecordList list(&PDBFInfo);
    std::istringstream in(text);
    char separator = '\0';
    list.Read(&in, &separator);
    DBRecord record = list.GetSize() > 0 ? list[0] : DBRecord(&PDBFInfo);
    const CaptionSource source{&record, (data[6] & 2) ? text.c_str() : nullptr};

    StandInMeasure measure;
    int lineHeight = 0;
    const wxSize room = CaptionHeight(flags, source, measure, rect, &lineHeight);
    Check(room.x >= 0 && room.y >= 0 && lineHeight > 0);
    std::vector<CaptionText> first, second;
    RenderCaption(flags, source, measure, rect, horizontal, lineHeight, &first);
    RenderCaption(flags, source, measure, rect, horizontal, lineHeight, &second);
    Check(first.size() == second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        Check(first[i].clip == rect && !first[i].text.empty());
        Check(first[i].text == second[i].text && first[i].at == second[i].at);
    }
    return 0;
}
