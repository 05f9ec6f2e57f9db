// Helpers shared by the JPEG-HDR compressor and tone mappers.
#ifndef BV_JHINTERNAL_H
#define BV_JHINTERNAL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeghdr.h"

inline j_common_ptr jh_common(jpeghdr_compress_ptr ctx)
{
    return reinterpret_cast<j_common_ptr>(&ctx->cinfo);
}
inline j_common_ptr jh_common(jpeghdr_decompress_ptr ctx)
{
    return reinterpret_cast<j_common_ptr>(&ctx->cinfo);
}

// Non-finite channels become 0 (NaN) or a huge finite value (infinity) so
// that no later float-to-int conversion is undefined.
inline float jh_clean(float v)
{
    if (std::isnan(v))
        return 0;
    if (std::isinf(v))
        return v > 0 ? 1e30f : -1e30f;
    return v;
}

// Fetches pixel (x, y), cleaned.
inline void jh_fetch(jpeghdr_compress_ptr ctx, int x, int y, float rgb[3])
{
    (*ctx->image.getval)(rgb, &ctx->image, x, y);
    for (int c = 0; c < 3; c++)
        rgb[c] = jh_clean(rgb[c]);
}

// Row y as jh_fetch gives its pixels (3 floats each, image_width of them),
// read directly for the compressor's own float and double sources.
void jh_fetch_row(jpeghdr_compress_ptr ctx, int y, float* rgb);
// Luminance of n pixels, as jpeghdr_lum gives it.
inline void jh_lum_row(const float* rgb, int n, float* lum)
{
    for (int x = 0; x < n; x++)
        lum[x] = jpeghdr_lum(rgb + 3 * x);
}

// One source row at a time with its luminances.
class JhRows {
public:
    explicit JhRows(int w) : px_(static_cast<size_t>(w) * 3), lum_(static_cast<size_t>(w)) {}
    const float* lum(jpeghdr_compress_ptr ctx, int y)
    {
        jh_fetch_row(ctx, y, px_.data());
        jh_lum_row(px_.data(), static_cast<int>(lum_.size()), lum_.data());
        return lum_.data();
    }
    const float* rgb(int x) const { return &px_[static_cast<size_t>(x) * 3]; }

private:
    std::vector<float> px_, lum_;
};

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

// jh_code with its first two steps up from the bucket's code taken without
// branches: a bucket spans at most a code or two, so the loop rarely runs.
inline int jh_code_quick(const JhCodeTable& tab, double t)
{
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    int e = static_cast<int>(bits >> 52) - 1023 - JH_BUCKET_EXP_MIN;
    if (e < 0 || e >= JH_BUCKET_EXPS)
        return jh_code_search(tab, t);
    int b = (e << JH_BUCKET_MBITS) | static_cast<int>((bits >> (52 - JH_BUCKET_MBITS)) &
                                                      ((1 << JH_BUCKET_MBITS) - 1));
    int code = tab.start[b];
    code += static_cast<int>((code < 255) & (t >= tab.th[code + 1]));
    code += static_cast<int>((code < 255) & (t >= tab.th[code + 1]));
    while (code < 255 && t >= tab.th[code + 1])
        code++;
    return code;
}

// Allocation that raises libjpeg's "Insufficient memory (case n)".
void* jh_alloc(j_common_ptr cinfo, size_t count, size_t size, int which);

#endif
