// Photograph-like test pictures for the resampling digests: a gradient
// with noise from a fixed sequence, in any pixel type, and the digest of
// a picture's rows.
#pragma once

#include "fnv1a.h"
#include "pimage.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace bvtest {

inline _ImgColorSpace Rgb48Space()
{
    _ImgColorSpace cs = ICS_sRGB;
    cs.dtype = IDTushort;
    cs.cstatic = 0;
    return cs;
}

// How a scene is drawn: the noise's seed, the rows' share of the
// gradient, the gradient's and the noise's weights, the brightest float.
struct SceneRecipe {
    uint32_t seed;
    int rowWeight;
    double gradient;
    double noise;
    double floatTop;
};

inline _ImgStruct NoisyScene(int w, int h, const _ImgColorSpace* cs, const SceneRecipe& r)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    EXPECT_TRUE(PnewImage(&im, 0));
    uint32_t seed = r.seed;
    const int n = ImgPixelLen[cs->format];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w * n; x++) {
            seed = seed * 1664525u + 1013904223u;
            const double v = ((x / n) + r.rowWeight * y) / (double)(w + r.rowWeight * h) * r.gradient +
                             (seed >> 8) / 16777216.0 * r.noise;
            uchar* p = im.img + (size_t)y * im.rowsize;
            if (cs->dtype == IDTubyte)
                p[x] = (uchar)(v * 255.999);
            else if (cs->dtype == IDTushort)
                ((uint16_t*)p)[x] = (uint16_t)(v * 65535.999);
            else
                ((float*)p)[x] = (float)(v * r.floatTop);
        }
    return im;
}

inline uint64_t RowsDigest(const _ImgStruct& im, uint64_t basis = FNV1A_BASIS)
{
    uint64_t h = basis;
    const size_t len = (size_t)im.xres * ImgPixelSize(im.csp);
    for (int y = 0; y < im.yres; y++)
        h = fnv1a(im.img + (size_t)y * im.rowsize, len, h);
    return h;
}

} // namespace bvtest
