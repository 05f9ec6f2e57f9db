// Helpers shared by the JPEG-HDR compressor and tone mappers.
#ifndef BV_JHINTERNAL_H
#define BV_JHINTERNAL_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "jpeghdr.h"

inline j_common_ptr jh_common(jpeghdr_compress_ptr ctx)
{
    return reinterpret_cast<j_common_ptr>(&ctx->cinfo);
}
inline j_common_ptr jh_common(jpeghdr_decompress_ptr ctx)
{
    return reinterpret_cast<j_common_ptr>(&ctx->cinfo);
}

// Fetches pixel (x, y); non-finite channels become 0 (NaN) or a huge
// finite value (infinity) so that no later float-to-int conversion is
// undefined.
inline void jh_fetch(jpeghdr_compress_ptr ctx, int x, int y, float rgb[3])
{
    (*ctx->image.getval)(rgb, &ctx->image, x, y);
    for (int c = 0; c < 3; c++) {
        if (std::isnan(rgb[c]))
            rgb[c] = 0;
        else if (std::isinf(rgb[c]))
            rgb[c] = rgb[c] > 0 ? 1e30f : -1e30f;
    }
}

// Thresholds of the 8-bit code of a linear value t, code = (int)(256 t^(1/gamma)):
// the code is the number of k in 1..255 with t >= th[k], so no power is
// taken per pixel. `start` holds the code at the low end of each bucket of
// positive doubles (exponent and top mantissa bits), so a lookup walks at
// most a few thresholds instead of searching all 256.
const int JH_BUCKET_EXP_MIN = -64;
const int JH_BUCKET_EXPS = 128;
const int JH_BUCKET_MBITS = 6;
struct JhCodeTable {
    double th[257];
    unsigned char start[JH_BUCKET_EXPS << JH_BUCKET_MBITS];
};
void jh_code_table(JhCodeTable* tab, double gamma);
inline int jh_code_search(const JhCodeTable& tab, double t)
{
    int lo = 0, hi = 256; // th[1..lo] <= t < th[hi]
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (t >= tab.th[mid])
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
inline int jh_code(const JhCodeTable& tab, double t)
{
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    int e = static_cast<int>(bits >> 52) - 1023 - JH_BUCKET_EXP_MIN; // sign bit makes it large
    if (e < 0 || e >= JH_BUCKET_EXPS)
        return jh_code_search(tab, t);
    int b = (e << JH_BUCKET_MBITS) | static_cast<int>((bits >> (52 - JH_BUCKET_MBITS)) &
                                                      ((1 << JH_BUCKET_MBITS) - 1));
    int code = tab.start[b];
    while (code < 255 && t >= tab.th[code + 1])
        code++;
    return code;
}

// Allocation that raises libjpeg's "Insufficient memory (case n)".
void* jh_alloc(j_common_ptr cinfo, size_t count, size_t size, int which);

#endif
