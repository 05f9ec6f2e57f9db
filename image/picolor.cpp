// Colour conversion (first version: equal encodings only).
#include "picolor.h"

#include "dmessage.h"

#include <cstring>

int PmapImage(_ImgStruct* dst, const _ImgStruct* src, float)
{
    if (!src || !src->csp || !src->img || !dst || !dst->csp)
        return 0;
    if (!PmatchColorSpace(dst->csp, src->csp, PICMall)) {
        dmessage(DMCparameter, "Unsupported color space conversion", __FILE__, __LINE__);
        return 0;
    }
    if (!dst->img) {
        dst->xres = src->xres;
        dst->yres = src->yres;
        if (!PnewImage(dst, 0))
            return 0;
    }
    size_t row = (size_t)src->xres * ImgPixelSize(src->csp);
    for (int y = 0; y < src->yres; y++)
        memmove(dst->img + (ptrdiff_t)y * dst->rowsize, src->img + (ptrdiff_t)y * src->rowsize,
                row);
    return 1;
}
