// Convolution and weighted sampling in linear float.
#include "pconvolve.h"
#include "picolor.h"

#include "dmessage.h"

#include <cmath>
#include <cstring>

// Convolves an image with a kernel, or resamples it through lists of weighted offsets. Both entry
// points bring their input to linear float, add weighted pixels into an accumulator that starts at
// zero, and map the result to dst. Inputs already in the working space are viewed in place rather
// than copied, and the accumulator can likewise be a view of dst, so overlap is tested before
// anything is written. Several failure paths also pass dst to PfreeImage, so a caller cannot count
// on its old pixels after a result of 0.
static _ImgStruct emptyImage()
{
    _ImgStruct im = {0, 0, nullptr, 0, nullptr, nullptr};
    return im;
}

// Linear float copy of a colour space.
static _ImgColorSpace workingSpace(const _ImgColorSpace* cs)
{
    // Format and primaries stay as in cs; only the encoding changes, so weighted sums are taken on
    // linear values.
    _ImgColorSpace w = *cs;
    w.dtype = IDTfloat;
    w.gamma = 1.f;
    w.logorig = 0.f;
    // The copy is a local value and must not carry the original's static mark.
    w.cstatic = 0;
    return w;
}

// A view of im when it is already in cs, else a converted copy.
static bool takeInto(_ImgStruct* out, const _ImgStruct* im, const _ImgColorSpace* cs)
{
    *out = emptyImage();
    // The view shares im's pixels, so callers may only read from the result.
    if (PmatchColorSpace(im->csp, cs, PICMall))
        return PlinkSubimage(out, im, nullptr) != 0;
    out->csp = cs;
    return PmapImage(out, im, 1.f) != 0;
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Adds one kernel tap: acc(x, y) += v * src(clamp(x - dx), clamp(y - dy)).
static void sumWithOffset(_ImgStruct* acc, const _ImgStruct* src, int dx, int dy, const float* v)
{
    int n = ImgPixelLen[acc->csp->format];
    bool any = false;
    for (int c = 0; c < n; c++)
        any |= v[c] != 0;
    // A tap of all zeros adds nothing, which saves a pass over the image for sparse kernels.
    if (!any)
        return;
    int w = acc->xres;
    // Within the span x - dx lies inside the row. With w = 10 and dx = 2 it is 2 to 9, and pixels
    // 0 and 1 take the first source pixel; with dx = -2 it is 0 to 7, and 8 and 9 take the last.
    int lo = clampi(dx, 0, w), hi = clampi(w + dx, 0, w); // shifted span [lo, hi)
    for (int y = 0; y < acc->yres; y++) {
        float* a = (float*)(acc->img + (ptrdiff_t)y * acc->rowsize);
        // Rows beyond the top or bottom repeat the edge row.
        int sy = clampi(y - dy, 0, src->yres - 1);
        const float* s = (const float*)(src->img + (ptrdiff_t)sy * src->rowsize);
        const float* first = s;
        const float* last = s + (size_t)(src->xres - 1) * n;
        for (int x = 0; x < lo; x++)
            for (int c = 0; c < n; c++)
                a[x * n + c] += v[c] * first[c];
        // One and three channels get their own loops for speed; they compute the same sums as the
        // general loop below.
        if (n == 1) {
            const float v0 = v[0];
            const float* sp = s - dx;
            for (int x = lo; x < hi; x++)
                a[x] += v0 * sp[x];
        } else if (n == 3) {
            const float v0 = v[0], v1 = v[1], v2 = v[2];
            const float* sp = s - 3 * dx;
            for (int x = lo; x < hi; x++) {
                a[3 * x] += v0 * sp[3 * x];
                a[3 * x + 1] += v1 * sp[3 * x + 1];
                a[3 * x + 2] += v2 * sp[3 * x + 2];
            }
        } else {
            for (int x = lo; x < hi; x++)
                for (int c = 0; c < n; c++)
                    a[x * n + c] += v[c] * s[(x - dx) * n + c];
        }
        for (int x = hi > lo ? hi : lo; x < w; x++)
            for (int c = 0; c < n; c++)
                a[x * n + c] += v[c] * last[c];
    }
}

static bool convolveArgsOK(const _ImgStruct* dst, const _ImgStruct* src, const _ImgStruct* k)
{
    // The kernel must reach 3 pixels in one direction and be smaller than the source in both. dst
    // needs a colour space but may come without pixels.
    return dst && src && k && dst->csp && src->csp && src->img && k->csp && k->img &&
           (k->xres >= 3 || k->yres >= 3) && k->xres < src->xres && k->yres < src->yres;
}

int PconvolveImage(_ImgStruct* dst, const _ImgStruct* src, const _ImgStruct* kernel)
{
    if (!convolveArgsOK(dst, src, kernel))
        return 0;
    if (!dst->img) {
        dst->xres = src->xres;
        dst->yres = src->yres;
    } else if (dst->xres != src->xres || dst->yres != src->yres) {
        dmessage(DMCparameter, "Mismatched image dimensions", __FILE__, __LINE__);
        return 0;
    }
    // Source and kernel are both converted to dst's colour space, so their channels correspond.
    _ImgColorSpace work = workingSpace(dst->csp);
    _ImgStruct wsrc;
    if (!takeInto(&wsrc, src, &work)) {
        PfreeImage(dst);
        return 0;
    }
    _ImgStruct acc = emptyImage();
    bool inDst = PmatchColorSpace(dst->csp, &work, PICMall);
    if (inDst) {
        // Writing into dst while later taps still read the same pixels would mix results into the
        // input. Only this branch needs the test, as the other one has its own accumulator.
        if (PimagesOverlap(dst, &wsrc)) {
            dmessage(DMCparameter, "Cannot convolve image onto itself", __FILE__, __LINE__);
            PfreeImage(dst);
            PfreeImage(&wsrc);
            return 0;
        }
        // Pixels must exist before acc can be linked to them.
        if (!PnewImage(dst, 0) || !PlinkSubimage(&acc, dst, nullptr)) {
            PfreeImage(dst);
            PfreeImage(&wsrc);
            return 0;
        }
    } else {
        acc = {src->xres, src->yres, &work, 0, nullptr, nullptr};
        if (!PnewImage(&acc, 0)) {
            PfreeImage(dst);
            PfreeImage(&wsrc);
            return 0;
        }
    }
    _ImgStruct wk;
    if (!takeInto(&wk, kernel, &work)) {
        PfreeImage(dst);
        PfreeImage(&acc);
        PfreeImage(&wsrc);
        return 0;
    }
    // Taps are only ever added, so leftover values would end up in the result.
    PclearImage(&acc, nullptr);
    int n = ImgPixelLen[work.format];
    // The centre tap: index 2 for a width of 5, and 1 for a width of 4.
    int cx = (wk.xres - 1) / 2, cy = (wk.yres - 1) / 2;
    for (int i = 0; i < wk.yres; i++)
        for (int j = 0; j < wk.xres; j++) {
            const float* v = (const float*)(wk.img + (ptrdiff_t)i * wk.rowsize) + (size_t)j * n;
            // The kernel is applied unflipped: in a width of 3, column 0 gives dx = 1 and so
            // weighs the left neighbour.
            sumWithOffset(&acc, &wsrc, cx - j, cy - i, v);
        }
    PfreeImage(&wsrc);
    PfreeImage(&wk);
    // Converts a separate accumulator to dst's encoding; when acc is a view, the sums are already
    // in dst's pixels.
    int ok = PmapImage(dst, &acc, 1.f);
    PfreeImage(&acc);
    return ok;
}

// ---------------------------------------------------------------- sampling

struct Lattice {
    // Source position of the destination's origin, then the source x and y steps for one
    // destination column (xs) and one row (ys).
    double x0, y0;
    double xs[2], ys[2];
};

static bool isRGB(const _ImgColorSpace* cs) { return cs->format == IPFrgb; }

static void sampleAll(_ImgStruct* acc, const _ImgStruct* ws, const ImgSampleWeight* const* lists,
                      int nx, int ny, const Lattice& L, const float* bg)
{
    int n = ImgPixelLen[acc->csp->format];
    for (int i = 0; i < acc->yres; i++) {
        float* a = (float*)(acc->img + (ptrdiff_t)i * acc->rowsize);
        for (int j = 0; j < acc->xres; j++, a += n) {
            // The nx by ny block of lists repeats over the destination: with both 2, column 3 of
            // row 1 uses list 1 + 1 * 2 = 3.
            const ImgSampleWeight* sw = lists[(j % nx) + (i % ny) * nx];
            // A null list leaves the pixel black.
            if (!sw)
                continue;
            // Positions are taken at pixel centres: at a step of 2 with no offset, column 1 maps
            // to 3.0.
            double bx = L.xs[0] * (j + 0.5) + L.x0 + L.ys[0] * (i + 0.5);
            double by = L.xs[1] * (j + 0.5) + L.y0 + L.ys[1] * (i + 0.5);
            // Converting a huge value or a NaN to long is undefined, so such positions are
            // replaced by one far outside the source.
            bool far = !(std::fabs(bx) < 1e9 && std::fabs(by) < 1e9);
            long x = far ? -1000000000L : (long)bx, y = far ? -1000000000L : (long)by;
            // A weight of 0 ends the list, so it cannot be used for a tap in the middle.
            for (; sw->weight != 0; sw++) {
                long sx = x + sw->xoff, sy = y + sw->yoff;
                // Taps outside the source take the background, not the nearest edge pixel as in
                // the convolution.
                const float* v = bg;
                if (sx >= 0 && sy >= 0 && sx < ws->xres && sy < ws->yres)
                    v = (const float*)(ws->img + (ptrdiff_t)sy * ws->rowsize) + (size_t)sx * n;
                for (int c = 0; c < n; c++)
                    a[c] += sw->weight * v[c];
            }
        }
    }
}

int PsampleImage(_ImgStruct* dst, const _ImgStruct* src, const ImgSampleWeight* const* lists,
                 int nx, int ny, double x0, double y0, const double* xstep, const double* ystep,
                 int mode, ImgPixel background)
{
    // dst must already state its size, at least one full block of lists, even when it has no
    // pixels yet.
    if (!dst || !src || !src->csp || !src->img || !lists || nx <= 0 || ny <= 0 || !dst->csp ||
        dst->xres < nx || dst->yres < ny || mode < PSMred || mode > PSMall)
        return 0;
    if (mode <= PSMblue && !isRGB(src->csp) && !isRGB(dst->csp)) {
        dmessage(DMCparameter, "PsampleImage() expects RGB image", __FILE__, __LINE__);
        return 0;
    }
    // By default the whole source is spread over dst without rotation: 8 columns onto 4 give a
    // step of 2. Steps from the caller replace these.
    Lattice L = {x0, y0, {(double)src->xres / dst->xres, 0}, {0, (double)src->yres / dst->yres}};
    if (xstep) {
        L.xs[0] = xstep[0];
        L.xs[1] = xstep[1];
    }
    if (ystep) {
        L.ys[0] = ystep[0];
        L.ys[1] = ystep[1];
    }
    // Sums are made in the source's colour space; dst's comes in only at the end.
    _ImgColorSpace work = workingSpace(src->csp);
    if (mode == PSMlum)
        work.format = IPFgray;
    int n = ImgPixelLen[work.format];
    float bg[4] = {0, 0, 0, 0};
    ImgPixel b = PconvertPixel(&work, background);
    // If the background cannot be converted it stays black.
    if (b.csp && n <= 4)
        memcpy(bg, b.val.f, sizeof(float) * (size_t)n);
    _ImgStruct ws;
    if (n > 4 || !takeInto(&ws, src, &work))
        return 0;
    _ImgStruct acc = emptyImage();
    // dst can collect the sums itself only when whole pixels are wanted, it already has the
    // working encoding and it shares no memory with the source.
    bool viewDst = dst->img && mode >= PSMlum && PmatchColorSpace(dst->csp, &work, PICMall) &&
                   !PimagesOverlap(dst, &ws);
    bool ok;
    if (viewDst)
        ok = PlinkSubimage(&acc, dst, nullptr) && PsetImage(&acc, Pblack);
    else {
        acc = {dst->xres, dst->yres, &work, 0, nullptr, nullptr};
        ok = PsetImage(&acc, Pblack);
    }
    if (!ok) {
        PfreeImage(&acc);
        PfreeImage(&ws);
        PfreeImage(dst);
        return 0;
    }
    // A dst without pixels takes the accumulator's instead of a copy; sums added below then show
    // up in dst as well.
    if (!dst->img && PmatchColorSpace(dst->csp, &work, PICMall)) {
        const _ImgColorSpace* keep = dst->csp;
        if (!PlinkSubimage(dst, &acc, nullptr)) {
            PfreeImage(&acc);
            PfreeImage(&ws);
            return 0;
        }
        // Linking may change dst's colour space pointer, so a static one given by the caller is
        // put back.
        if (keep->cstatic)
            dst->csp = keep;
    }
    sampleAll(&acc, &ws, lists, nx, ny, L, bg);
    PfreeImage(&ws);
    int result;
    if (mode >= PSMlum) {
        result = PmapImage(dst, &acc, 1.f);
    } else {
        // For a single channel, the sums take dst's encoding but keep their own channel count, so
        // that one component can be copied across unchanged.
        _ImgColorSpace target = *dst->csp;
        target.format = work.format;
        target.cstatic = 0;
        // A gray destination has no primaries to lend the RGB accumulator.
        if (ImgPixelLen[dst->csp->format] != ImgPixelLen[work.format])
            memcpy(target.chromaticities, work.chromaticities, sizeof target.chromaticities);
        if (!PconvertColorSpace(&acc, &target, 1.f)) {
            PfreeImage(dst);
            PfreeImage(&acc);
            return 0;
        }
        // Gray images have only channel 0; in RGB ones the mode itself is the channel index.
        int achan = work.format == IPFgray ? 0 : mode;
        int dchan = dst->csp->format == IPFgray ? 0 : mode;
        result = PcopyComponent(dst, dchan, &acc, achan);
    }
    PfreeImage(&acc);
    return result;
}
