// Helpers shared by the JPEG-HDR compressor and tone mappers.
#ifndef BV_JHINTERNAL_H
#define BV_JHINTERNAL_H

#include <cmath>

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

// Allocation that raises libjpeg's "Insufficient memory (case n)".
void* jh_alloc(j_common_ptr cinfo, size_t count, size_t size, int which);

#endif
