// A float scene of flat patches rendered through a known camera response
// into 8-bit RGB exposures, for the HDR solver and alignment tests.
#ifndef BV_TEST_HDR_SCENE_H
#define BV_TEST_HDR_SCENE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pimage.h"

namespace hdrtest {

// Normalised sample to relative exposure, f(1) = 1.
typedef double (*Response)(double x);

inline double cubicResponse(double x) { return 0.2 * x + 0.3 * x * x + 0.5 * x * x * x; }

inline double sRGBResponse(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// A small generator of its own, so the scene does not depend on rand().
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    double Next()
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) * (1.0 / 16777216.0);
    }
};

// Blocks of one radiance each: the product of three layers of blocks of
// 1, 4 and 16 times the block size, each log-uniform over [cbrt(lo), 1],
// the smallest slightly tinted, so that shrunken images keep structure.
struct Scene {
    int w = 0, h = 0;
    std::vector<float> rgb;

    Scene(int width, int height, int block, double lo, uint32_t seed = 7) : w(width), h(height)
    {
        Lcg g(seed);
        const double layerLo = std::cbrt(lo);
        rgb.assign(size_t(w) * h * 3, 1.0f);
        for (int k = 0, b = block; k < 3; k++, b *= 4) {
            std::vector<float> v = cells(g, b, layerLo, k == 0 ? 0.3 : 0);
            int bx = (w + b - 1) / b;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    for (int c = 0; c < 3; c++)
                        rgb[(size_t(y) * w + x) * 3 + c] *= v[(size_t(y / b) * bx + x / b) * 3 + c];
        }
    }
    std::vector<float> cells(Lcg& g, int block, double lo, double tint) const
    {
        int bx = (w + block - 1) / block, by = (h + block - 1) / block;
        std::vector<float> v(size_t(bx) * by * 3);
        for (size_t i = 0; i < v.size(); i += 3) {
            double L = std::exp(std::log(lo) * g.Next());
            for (int c = 0; c < 3; c++)
                v[i + c] = float(L * (1 - tint / 2 + tint * g.Next()));
        }
        return v;
    }
    // Radiance at a point, black off the scene.
    float At(double x, double y, int c) const
    {
        int xi = int(std::floor(x)), yi = int(std::floor(y));
        if (xi < 0 || yi < 0 || xi >= w || yi >= h)
            return 0;
        return rgb[(size_t(yi) * w + xi) * 3 + c];
    }
};

// The sample whose exposure interval holds E.
inline int quantize(const std::vector<double>& edges, double E)
{
    int v = int(std::upper_bound(edges.begin(), edges.end(), E) - edges.begin()) - 1;
    return std::min(255, std::max(0, v));
}

inline std::vector<double> responseEdges(Response f)
{
    std::vector<double> e(257);
    for (int v = 0; v <= 256; v++)
        e[v] = f(v / 256.0);
    return e;
}

// Exposure of time t of the scene less a margin on every side: the scene
// shifted by (dx, dy) and then turned by deg degrees clockwise on screen
// about the image centre. The caller frees the image.
inline _ImgStruct renderExposure(const Scene& s, Response f, double t, double dx = 0,
                                 double dy = 0, double deg = 0, int margin = 0)
{
    _ImgStruct im = {s.w - 2 * margin, s.h - 2 * margin, &ICS_sRGB, 0, nullptr, nullptr};
    PnewImage(&im, 0);
    std::vector<double> edges = responseEdges(f);
    double th = deg * M_PI / 180, cs = std::cos(th), sn = std::sin(th);
    double cx = im.xres / 2.0, cy = im.yres / 2.0;
    for (int y = 0; y < im.yres; y++) {
        uchar* p = im.img + ptrdiff_t(y) * im.rowsize;
        for (int x = 0; x < im.xres; x++, p += 3) {
            double px = x + 0.5 - cx, py = y + 0.5 - cy;
            double qx = cs * px + sn * py + cx - dx + margin;
            double qy = -sn * px + cs * py + cy - dy + margin;
            for (int c = 0; c < 3; c++)
                p[c] = uchar(quantize(edges, s.At(qx, qy, c) * t));
        }
    }
    return im;
}

// Largest relative error of a solved curve over the levels 32 to 216.
template <class Poly> double worstError(const Poly& p, Response truth)
{
    double worst = 0;
    for (int v = 32; v <= 216; v++) {
        double x = (v + 0.5) / 256;
        worst = std::max(worst, std::fabs(p.Eval(x) / truth(x) - 1));
    }
    return worst;
}

} // namespace hdrtest

#endif
