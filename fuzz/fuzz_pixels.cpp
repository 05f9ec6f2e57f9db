// fuzz-link: bv_image
// Float pixels from outside (OpenEXR, float TIFF may hold NaN and Inf)
// through colour conversion, histograms and resampling.
#include "phisto.h"
#include "picolor.h"
#include "piresamp.h"

#include "dmessage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Takes the input as raw float RGB pixels, so NaN and infinities reach colour conversion,
// histograms, percentiles and resampling unfiltered. The first two bytes choose the width and the
// target colour space, and the remaining length sets the height. No result is compared; the calls
// only have to survive the values.
static int quiet(int, const char*, const char*, int) { return 0x3F; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = quiet;
    if (size < 13)
        return 0;
    int w = 1 + data[0] % 16;
    const _ImgColorSpace* spaces[] = {&ICS_sRGB, &ICS_Y8,     &ICS_Y16,  &ICS_LogL16,
                                      &ICS_YdB,  &ICS_RGB709dB, &ICS_ENORM, &ICS_XYZdB};
    const _ImgColorSpace* to = spaces[data[1] % 8];
    data += 2;
    size -= 2;
    // A pixel is three 4-byte floats. With w = 2, 50 bytes give 50 / 24 = 2 rows and the last 2
    // bytes go unused.
    int h = (int)(size / (12 * (size_t)w));
    if (h < 1)
        return 0;
    if (h > 64)
        h = 64;
    _ImgStruct src = {w, h, &ICS_RGB709, 0, nullptr, nullptr};
    if (!PnewImage(&src, 0))
        return 0;
    memcpy(src.img, data, (size_t)w * h * 12);
    _ImgStruct dst = {0, 0, to, 0, nullptr, nullptr};
    PmapImage(&dst, &src, 1.f);
    PfreeImage(&dst);
    float range[6] = {1, 0, 1, 0, 1, 0};
    uint64_t counts[3 * 64];
    PcomputeHisto(range, counts, 64, &src, PHClum);
    float r3[6] = {1, 0, 1, 0, 1, 0};
    PcomputeHisto(r3, counts, 64, &src, PHCrgb3);
    // Three percentiles for three channels fill the nine values of out.
    float pct[3] = {0, 50, 100}, out[9];
    PcomputePercentiles(out, pct, 3, &src, PHCrgb3);
    _ImgStruct small = {1 + w / 2, 1 + h / 3, &ICS_sRGB, 0, nullptr, nullptr};
    PsizeImage(&small, &src, IRBbest);
    PfreeImage(&small);
    PfreeImage(&src);
    return 0;
}
