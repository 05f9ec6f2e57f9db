// fuzz-link: bv_gui_viewer
// Region appends and caption padding on record fields of any content.
// The first byte picks the list (red eye or spot metering), the next two
// the caption index (0 to 65535, past any album), then four 16-bit
// rectangle values; the rest is split at '|' into the stored captions
// and read as 32-bit integers for the stored region list.
//
// Must hold: the appended list holds whole rectangles, at most 100 (red
// eye) or 32 (spot) values, ending in the new rectangle; the padded
// captions keep every stored text, hold index + 1 texts or the stored
// count when larger, and the new text at the index.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbase.h"
#include "regions.h"

static void Regions(const uint8_t* data, size_t size, bool redEye, const _ImgRect& r)
{
    std::vector<int> stored(size / 4);
    if (!stored.empty())
        memcpy(stored.data(), data, stored.size() * 4);
    DBField field;
    field.Set(stored.data(), (int)std::min<size_t>(stored.size(), 60000));
    const int kept = redEye ? REDEYE_KEPT : SPOT_KEPT;
    const std::vector<int> v = AppendRegion(field, kept, r);
    if (v.size() % 4 || v.size() > (size_t)kept + 4 || v.size() < 4)
        abort();
    const int* tail = v.data() + v.size() - 4;
    if (tail[0] != r.xleft || tail[1] != r.ytop || tail[2] != r.xright || tail[3] != r.ybottom)
        abort();
}

static void Captions(const std::string& text, int index)
{
    DBField field;
    field.SetText(text.c_str(), '|');
    const int n = field.GetNV();
    const std::vector<std::string> got = PadCaptions(field, index, "new");
    if (got.size() != std::max<size_t>((size_t)n, (size_t)index + 1) || got[index] != "new")
        abort();
    for (int i = 0; i < n; ++i)
        if (i != index && got[i] != (field.GetString(i) ? field.GetString(i) : ""))
            abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11)
        return 0;
    const bool redEye = data[0] & 1;
    const int index = data[1] | data[2] << 8;
    auto word = [data](int k) { return (int)(int16_t)(data[3 + 2 * k] | data[4 + 2 * k] << 8); };
    const _ImgRect r = {word(0), word(1), word(2), word(3)};
    Regions(data + 11, size - 11, redEye, r);
    Captions(std::string(reinterpret_cast<const char*>(data + 11), size - 11), index);
    return 0;
}
