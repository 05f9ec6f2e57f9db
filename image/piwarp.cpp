// Mesh warping with per-cell bilinear maps, and rotation.
#include "piwarp.h"
#include "picolor.h"
#include "piresamp.h"

#include "dmessage.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Builds the destination image one grid cell at a time. PwarpImage may first shrink or convert the
// source, then cuts the destination into one rectangle per grid cell and hands it to doWarp, which
// turns the cell's four source points into a bilinear map. mapCell asks interpMap for the source
// pixels and weights behind a destination pixel and sums them, with the background standing in
// outside the source. Cells are written in the prepared source's encoding, and a last step
// converts the result when the destination asked for another. ProtateImage is a warp over a single
// cell whose corners are turned source corners.
struct Pt {
    double x, y;
};

// Coefficients of X = ax*u*v + bx*u + cx*v + dx, and the same for Y, with u and v running from 0
// to 1 across a cell of w by h destination pixels. scale estimates how far source positions spread
// per destination pixel and picks the filter in interpMap.
struct CellMap {
    double ax, bx, cx, dx, ay, by, cy, dy;
    int w, h;
    double scale;
};

// The answer for one destination pixel. When single is set, wx, wy and p may still hold values
// from an earlier pixel, so single must be tested first.
struct Taps {
    const uchar* single; // one pixel, or NULL for the 4 x 4 set
    float wx[4], wy[4];
    const uchar* p[4][4];
};

// Holds borrowed pointers: im and bg must outlive the warp. bg is one pixel in im's encoding,
// since it is copied and summed just like a pixel of im.
struct WarpSource {
    const _ImgStruct* im;
    int bpp;
    int basis;
    const uchar* bg;
};

// Weights for the pixels at offsets -1, 0, 1 and 2 from the base pixel. The outer two are zero so
// that linear sampling can share the 4 x 4 loop: f = 0.25 gives 0, 0.75, 0.25, 0.
void linear_interp(float w[4], float f)
{
    w[0] = 0;
    w[1] = 1 - f;
    w[2] = f;
    w[3] = 0;
}

// The weights add up to 1 but the outer ones go negative: f = 0.5 gives -0.0625, 0.5625, 0.5625,
// -0.0625. Sums can therefore overshoot the range of the samples.
void cubic_interp(float w[4], float f)
{
    float f2 = f * f, f3 = f2 * f;
    w[0] = 0.5f * (2 * f2 - f3 - f);
    w[1] = 0.5f * (3 * f3 - 5 * f2 + 2);
    w[2] = 0.5f * (4 * f2 - 3 * f3 + f);
    w[3] = 0.5f * (f3 - f2);
}

// Corners come in the order (0,0), (1,0), (0,1), (1,1) of (u,v). At u = v = 1 the four
// coefficients add up to p[3], so cells that share grid points also share their edges.
CellMap warpCompute(const Pt p[4], int w, int h)
{
    CellMap m;
    m.ax = p[0].x - p[1].x - p[2].x + p[3].x;
    m.bx = p[1].x - p[0].x;
    m.cx = p[2].x - p[0].x;
    m.dx = p[0].x;
    m.ay = p[0].y - p[1].y - p[2].y + p[3].y;
    m.by = p[1].y - p[0].y;
    m.cy = p[2].y - p[0].y;
    m.dy = p[0].y;
    m.w = w;
    m.h = h;
    // A one to one cell scores below 1: a 10 x 10 source area on a 10 x 10 cell gives sqrt(0.5 *
    // 200 / 200), about 0.71. The limits 1 and 4 in interpMap are on this measure.
    m.scale = std::sqrt(0.5 * (m.bx * m.bx + m.cx * m.cx + m.by * m.by + m.cy * m.cy) /
                        ((double)w * w + (double)h * h));
    return m;
}

void warpMap(double* X, double* Y, const CellMap& m, int x, int y)
{
    // Adding 0.5 samples at the destination pixel's centre. The final - 0.5 goes from grid
    // coordinates, where pixels start at whole numbers, to ones where whole numbers are pixel
    // centres, so an undistorted cell at the origin maps x = 3 to X = 3.
    double u = (x + 0.5) / m.w, v = (y + 0.5) / m.h;
    *X = m.ax * u * v + m.bx * u + m.cx * v + m.dx - 0.5;
    *Y = m.ay * u * v + m.by * u + m.cy * v + m.dy - 0.5;
}

const uchar* pixelOr(const WarpSource& s, long x, long y)
{
    if (x < 0 || y < 0 || x >= s.im->xres || y >= s.im->yres)
        return s.bg;
    return s.im->img + (ptrdiff_t)y * s.im->rowsize + (ptrdiff_t)x * s.bpp;
}

long baseIndex(double X) { return X >= 0 ? (long)X : (long)(X - 0.999999999); }

void interpMap(Taps* t, const WarpSource& s, const CellMap& m, int x, int y)
{
    double X, Y;
    warpMap(&X, &Y, m, x, y);
    t->single = s.bg;
    // Far or non-finite positions take the background.
    if (!(m.scale > 0) || !(std::fabs(X) < 1e9) || !(std::fabs(Y) < 1e9))
        return;
    if (s.basis == IRBfast || s.basis == IRBnearest) {
        // Without this test a position of -1.2 would become -0.7, be cut to 0 and repeat the
        // image's first column outside it.
        if (X >= -0.5 && Y >= -0.5)
            t->single = pixelOr(s, (long)(X + 0.5), (long)(Y + 0.5));
        return;
    }
    t->single = nullptr;
    long kx = baseIndex(X), ky = baseIndex(Y);
    long step = 1;
    // When positions lie this far apart, the 16 taps count equally and are spread out instead:
    // scale 8 gives step 2, so the columns run from kx - 2 to kx + 4.
    if (m.scale >= 4) {
        for (int i = 0; i < 4; i++)
            t->wx[i] = t->wy[i] = 0.25f;
        step = (long)(m.scale / 4 + 0.000001);
    } else {
        float fx = (float)(X - kx), fy = (float)(Y - ky);
        if (s.basis == IRBlinear) {
            linear_interp(t->wx, fx);
            linear_interp(t->wy, fy);
        } else {
            cubic_interp(t->wx, fx);
            cubic_interp(t->wy, fy);
        }
        // Fades from the chosen basis at scale 1 to the even average at scale 4, so the filter
        // does not jump between cells. Scale 2.5 gives e = 0.5, which turns weights 0, 1, 0, 0
        // into 0.125, 0.625, 0.125, 0.125.
        if (m.scale > 1) {
            float e = (float)((4 - m.scale) / 3);
            for (int i = 0; i < 4; i++) {
                t->wx[i] = t->wx[i] * e + 0.25f * (1 - e);
                t->wy[i] = t->wy[i] * e + 0.25f * (1 - e);
            }
        }
    }
    // Taps are tested one by one, so a pixel near the border blends image and background.
    for (int r = 0; r < 4; r++)
        for (int q = 0; q < 4; q++)
            t->p[r][q] = pixelOr(s, kx + (q - 1) * step, ky + (r - 1) * step);
}

// Integer samples are clamped and rounded, because cubic overshoot would otherwise wrap round: 260
// becomes 255 in a byte. Floats keep their overshoot.
template <class S> S storeSum(float v)
{
    if constexpr (std::is_same<S, float>::value) {
        return v;
    } else {
        const float top = (float)(S)~(S)0;
        return v <= 0 ? 0 : v >= top ? (S)~(S)0 : (S)(v + 0.5f);
    }
}

// S is the sample type and NC the samples per pixel. Both must fit the encoding of view and of
// s.im, since pixels are read and written as raw S values.
template <class S, int NC> void mapCell(_ImgStruct* view, const WarpSource& s, const CellMap& m)
{
    Taps t;
    for (int y = 0; y < view->yres; y++) {
        S* out = (S*)(view->img + (ptrdiff_t)y * view->rowsize);
        for (int x = 0; x < view->xres; x++, out += NC) {
            interpMap(&t, s, m, x, y);
            if (t.single) {
                memcpy(out, t.single, sizeof(S) * NC);
                continue;
            }
            float sum[NC] = {};
            for (int r = 0; r < 4; r++)
                for (int q = 0; q < 4; q++) {
                    float w = t.wx[q] * t.wy[r];
                    const S* v = (const S*)t.p[r][q];
                    for (int c = 0; c < NC; c++)
                        sum[c] += w * (float)v[c];
                }
            for (int c = 0; c < NC; c++)
                out[c] = storeSum<S>(sum[c]);
        }
    }
}

// Packs samples per pixel and sample type into one case number: 1 sample of dtype 0 gives 8 - 0 -
// 8 = 0, and 3 samples of dtype 1 give (24 | 1) - 8 = 17.
int pixelTypeCode(const _ImgColorSpace* cs)
{
    return (ImgPixelLen[cs->format] * 8 | cs->dtype) - 8;
}

// Must accept the same codes as the switch in doWarp; a type added to one belongs in the other.
bool servedType(const _ImgColorSpace* cs)
{
    switch (pixelTypeCode(cs)) {
    case 0:
    case 1:
    case 3:
    case 16:
    case 17:
    case 19:
        return true;
    }
    return false;
}

int doWarp(_ImgStruct* view, const WarpSource& s, const Pt p[4])
{
    if (!PnewImage(view, 0))
        return 0;
    CellMap m = warpCompute(p, view->xres, view->yres);
    switch (pixelTypeCode(view->csp)) {
    case 0:
        mapCell<uchar, 1>(view, s, m);
        return 1;
    case 1:
        mapCell<uint16_t, 1>(view, s, m);
        return 1;
    case 3:
        mapCell<float, 1>(view, s, m);
        return 1;
    case 16:
        mapCell<uchar, 3>(view, s, m);
        return 1;
    case 17:
        mapCell<uint16_t, 3>(view, s, m);
        return 1;
    case 19:
        mapCell<float, 3>(view, s, m);
        return 1;
    }
    dmessage(DMCparameter, "Unsupported pixel type", __FILE__, __LINE__);
    PfreeImage(view);
    return 0;
}

Pt gridPt(const float* grid, int nx, int j, int i)
{
    const float* g = grid + 2 * ((size_t)i * nx + j);
    return {g[0], g[1]};
}

// Finds how much the source can shrink beforehand, judged by the grid cell covering the least
// source area so that this cell keeps its detail. One cell over 1000 x 1000 source pixels for a
// 100 x 100 destination gives sqrt(1000000 / 10000) = 10. Results below 1 or not finite become 1,
// as the source is not enlarged here.
double preShrink(const _ImgStruct* dst, const _ImgStruct* src, const float* grid, int nx,
                 int ny, int basis)
{
    if (basis == IRBfast || basis == IRBnearest)
        return 1;
    double m = (double)src->xres * src->yres;
    for (int i = 1; i < ny; i++)
        for (int j = 1; j < nx; j++) {
            Pt p = gridPt(grid, nx, j, i), up = gridPt(grid, nx, j, i - 1),
               left = gridPt(grid, nx, j - 1, i);
            double a = std::fabs((p.y - up.y) * (p.x - left.x));
            if (a < m)
                m = a;
        }
    double s = std::sqrt(m * (nx - 1) * (ny - 1) / ((double)dst->xres * dst->yres));
    return s >= 1 && std::isfinite(s) ? s : 1;
}

// A view of src, or src resized by 1/s into dst's colour space.
bool prepareSource(_ImgStruct* prep, double* s, const _ImgStruct* dst, const _ImgStruct* src,
                   int basis)
{
    // Resizing also converts the pixel type, so a mismatch comes this way even when s is 1.
    // Otherwise a factor up to 1.5 is dropped and s reset to 1, which keeps the caller's grid in
    // step with the unshrunk source.
    if (*s > 1.5 || !PmatchColorSpace(dst->csp, src->csp, PICMptype)) {
        int w = (int)(0.5 + src->xres / *s), h = (int)(0.5 + src->yres / *s);
        *prep = {w > 0 ? w : 1, h > 0 ? h : 1, dst->csp, 0, nullptr, nullptr};
        return PsizeImage(prep, src, basis) != 0;
    }
    *s = 1;
    *prep = {0, 0, nullptr, 0, nullptr, nullptr};
    return PlinkSubimage(prep, src, nullptr) != 0;
}

} // namespace

int PwarpImage(_ImgStruct* dst, const _ImgStruct* src, const float* grid, int nx, int ny,
               int basis, ImgPixel background)
{
    if (!src || !src->csp || !src->img || !dst || !dst->csp || dst->xres <= 0 ||
        dst->yres <= 0 || nx < 2 || ny < 2 || !grid)
        return 0;
    // Source pixels are still being read while cells are written, so shared memory would be
    // overwritten before it is sampled.
    if (PimagesOverlap(dst, src)) {
        dmessage(DMCparameter, "Cannot warp image onto itself", __FILE__, __LINE__);
        return 0;
    }
    double s = preShrink(dst, src, grid, nx, ny, basis);
    _ImgStruct prep;
    if (!prepareSource(&prep, &s, dst, src, basis))
        return 0;
    if (!PnewImage(dst, 0)) {
        PfreeImage(&prep);
        return 0;
    }
    const _ImgColorSpace* requested = dst->csp;
    if (!servedType(prep.csp)) {
        dmessage(DMCparameter, "Unsupported pixel type", __FILE__, __LINE__);
        PfreeImage(&prep);
        PfreeImage(dst);
        return 0;
    }
    ImgPixVal bgval;
    // A background without a colour space, or one that cannot be converted, leaves these zero
    // bytes as the background pixel.
    memset(&bgval, 0, sizeof bgval);
    if (background.csp) {
        ImgPixel b = PconvertPixel(prep.csp, background);
        if (b.csp)
            bgval = b.val;
    }
    WarpSource ws = {&prep, ImgPixelSize(prep.csp), basis, bgval.b};
    dmessagef(DMCtrace, __FILE__, __LINE__, "Warping %dx%d image to %dx%d using %dx%d sample grid",
              src->xres, src->yres, dst->xres, dst->yres, nx, ny);
    // The cells hold pixels of the prepared source's encoding.
    _ImgColorSpace work = *prep.csp;
    work.cstatic = 0;
    for (int i = 1; i < ny; i++)
        for (int j = 1; j < nx; j++) {
            // A cell's right edge is computed by the same formula as the next cell's left edge, so
            // cells neither overlap nor leave gaps: 10 pixels over 3 cells split at 0, 3, 6 and
            // 10.
            _ImgRect r = {(int)((int64_t)(j - 1) * dst->xres / (nx - 1)),
                          (int)((int64_t)j * dst->xres / (nx - 1)),
                          (int)((int64_t)(i - 1) * dst->yres / (ny - 1)),
                          (int)((int64_t)i * dst->yres / (ny - 1))};
            if (r.xleft >= r.xright || r.ytop >= r.ybottom)
                continue; // more cells than destination pixels
            Pt p[4] = {gridPt(grid, nx, j - 1, i - 1), gridPt(grid, nx, j, i - 1),
                       gridPt(grid, nx, j - 1, i), gridPt(grid, nx, j, i)};
            // Grid points are in pixels of the original source, but sampling reads the prepared
            // one, smaller by s.
            for (Pt& q : p) {
                q.x /= s;
                q.y /= s;
            }
            _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
            bool ok = PlinkSubimage(&view, dst, &r) && doWarp(&view, ws, p);
            PfreeImage(&view);
            if (!ok) {
                PfreeImage(&prep);
                PfreeImage(dst);
                return 0;
            }
        }
    PfreeImage(&prep);
    if (PmatchColorSpace(requested, &work, PICMall))
        return 1;
    // The pixels are in work's encoding while dst carries the requested one; it must be relabelled
    // before converting or the samples would be misread.
    dst->csp = &work;
    return PconvertColorSpace(dst, requested, 1.f);
}

// The whole destination maps onto a W by H rectangle turned about the source's centre. A
// destination of another size therefore scales the picture, and corners turned out of the
// rectangle are cut off.
int ProtateImage(_ImgStruct* dst, const _ImgStruct* src, int basis, double degrees,
                 ImgPixel background)
{
    if (!src || !src->img)
        return 0;
    const double pi = 3.14159265358979323846;
    double W = src->xres, H = src->yres;
    double th = degrees * 0.017453292519943295;
    double R = 0.5 * std::sqrt(W * W + H * H), a = std::atan2(H, W);
    // Directions from the centre to the top left, top right, bottom left and bottom right corners,
    // in grid order. Subtracting th turns the sampling rectangle backwards, which turns the
    // picture forwards: for a 2 x 2 source at 90 degrees the first corner becomes (0, 2), the
    // source's bottom left.
    double ang[4] = {a - pi - th, -a - th, pi - a - th, a - th};
    float grid[8];
    for (int k = 0; k < 4; k++) {
        grid[2 * k] = (float)(W / 2 + R * std::cos(ang[k]));
        grid[2 * k + 1] = (float)(H / 2 + R * std::sin(ang[k]));
    }
    return PwarpImage(dst, src, grid, 2, 2, basis, background);
}
