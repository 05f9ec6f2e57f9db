// fuzz-link: bv_pipeline
// The red-eye search on arbitrary small RGB pixels. Input: width and height
// bytes (1 to 64), a seed position and depth, then the pixels (missing
// bytes read as zero). The search runs with a budget that keeps a run
// short under the sanitizers, and with a tiny one; a single flood and
// pupil test run from the given seed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dmessage.h"
#include "predeye.h"

namespace {

int trapAsserts(int cls, const char*, const char*, int)
{
    if (cls == DMCassert)
        __builtin_trap();
    return DMFstderr | DMFlog | DMFalert | DMFexit | DMFabort;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = trapAsserts;
    if (size < 5)
        return 0;
    const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    const int sx = data[2] % w, sy = data[3] % h, depth = data[4] - 8;
    std::vector<uchar> pixels((size_t)w * h * 3, 0);
    std::memcpy(pixels.data(), data + 5, std::min(pixels.size(), size - 5));
    const _ImgStruct img = {w, h, &ICS_sRGB, w * 3, nullptr, pixels.data()};

    ABitMap2 map;
    const int found = PfindRedEye(&map, &img, 1 << 20);
    if (found > 0 && (map.Width() != w || (int)map.SumTotal() != found))
        __builtin_trap();
    ABitMap2 bounded;
    if (PfindRedEye(&bounded, &img, 50) >= 0 && found >= 0) {
        bounded ^= map;
        if (bounded.SumTotal() != 0)
            __builtin_trap(); // a search that finishes within its budget is the full search
    }
    ABitMap2 flood(w, h, false);
    floodRedEye(&flood, &img, sx, sy, depth);
    goodPupil(&flood, &img);
    return 0;
}
