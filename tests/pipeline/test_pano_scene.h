// A synthetic scene for panorama tests: a smooth shading under blocks of
// pseudo-random brightness, so that every window has strong edges and
// matches in one place only.
#ifndef BV_TEST_PANO_SCENE_H
#define BV_TEST_PANO_SCENE_H

#include "pimage.h"

#include <cmath>
#include <cstdint>

namespace panotest {

inline uint32_t blockHash(int bx, int by)
{
    uint32_t h = (uint32_t)bx * 73856093u ^ (uint32_t)by * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Linear RGB of scene pixel (x, y), channel c, between about 0.1 and 0.8.
inline float sceneValue(int x, int y, int c)
{
    double v = 0.18 + 0.06 * std::sin(x * 0.021 + c) * std::cos(y * 0.017);
    v += 0.11 * (blockHash(x / 9, y / 9) >> 7 & 3);
    return (float)(v * (1 + 0.1 * c));
}

// Fills a float RGB image with the scene from (x0, y0), times gain; cells
// where black(x, y) holds are 0.
inline void fillScene(_ImgStruct* im, int x0, int y0, float gain = 1,
                      bool (*black)(int, int) = nullptr)
{
    for (int y = 0; y < im->yres; y++) {
        float* p = (float*)(im->img + (ptrdiff_t)y * im->rowsize);
        for (int x = 0; x < im->xres; x++)
            for (int c = 0; c < 3; c++) {
                bool dark = black && black(x0 + x, y0 + y);
                p[3 * x + c] = dark ? 0.f : gain * sceneValue(x0 + x, y0 + y, c);
            }
    }
}

// A new float RGB (ICS_RGB709) crop of the scene.
inline _ImgStruct sceneCrop(int x0, int y0, int w, int h, float gain = 1,
                            bool (*black)(int, int) = nullptr)
{
    _ImgStruct im = {w, h, &ICS_RGB709, 0, nullptr, nullptr};
    if (PnewImage(&im, 0))
        fillScene(&im, x0, y0, gain, black);
    return im;
}

inline float sampleAt(const _ImgStruct* im, int x, int y, int c)
{
    return ((const float*)(im->img + (ptrdiff_t)y * im->rowsize))[3 * x + c];
}

} // namespace panotest

#endif
