// Anchor windows and brute-force feature matching for panorama links.
#include "ppanoalign.h"

#include "dmessage.h"

#include <cmath>
#include <cstdint>

bool PanchorUsable(const _ImgRect* r, int w, int h)
{
    if (!r || r->xleft >= r->xright || r->ytop >= r->ybottom)
        return false;
    if (r->xleft < 0 || r->xright > w || r->ytop < 0 || r->ybottom > h)
        return false;
    // 64 bits: 100 times a width near INT_MAX overflows an int.
    return 8 * (int64_t)w >= 100 * ((int64_t)r->xright - r->xleft) &&
           8 * (int64_t)h >= 100 * ((int64_t)r->ybottom - r->ytop);
}

namespace {

// Shrinks W so that the window centred on [lo, hi) fits [0, size); true
// when W had to change.
bool fitSpan(int64_t* W, int64_t lo, int64_t hi, int64_t size)
{
    int64_t start = (lo + hi - *W) / 2;
    if (start < 0) {
        *W = lo + hi;
        return true;
    }
    if (start + *W > size) {
        *W = 2 * size - lo - hi - 1;
        return true;
    }
    return false;
}

bool fitRect(int64_t* W, const _ImgRect* r, int w, int h)
{
    return fitSpan(W, r->xleft, r->xright, w) || fitSpan(W, r->ytop, r->ybottom, h);
}

int64_t rectArea(const _ImgRect* r)
{
    return ((int64_t)r->xright - r->xleft) * ((int64_t)r->ybottom - r->ytop);
}

} // namespace

int PanchorWindow(const _ImgRect* orig, int ow, int oh, const _ImgRect* dest, int dw, int dh)
{
    int64_t area = rectArea(orig) > rectArea(dest) ? rectArea(orig) : rectArea(dest);
    int64_t s = (int64_t)std::sqrt((double)area + 0.5);
    int64_t W = s + s / 2 + 16;
    while (W > 0 && (fitRect(&W, orig, ow, oh) || fitRect(&W, dest, dw, dh)))
        ;
    return W > INT32_MAX ? INT32_MAX : (int)W;
}

// ---------------------------------------------------------------- difference

namespace {

const float* rowOf(const _ImgStruct* im, int y)
{
    return (const float*)(im->img + (ptrdiff_t)y * im->rowsize);
}

bool sameShape(const _ImgStruct* a, const _ImgStruct* b)
{
    return a && b && a->img && b->img && a->csp && b->csp && a->csp->dtype == IDTfloat &&
           b->csp->dtype == IDTfloat && a->xres == b->xres && a->yres == b->yres &&
           ImgPixelLen[a->csp->format] == ImgPixelLen[b->csp->format];
}

// Sum of squared relative differences of one row; counts usable samples.
double rowDiff(const float* a, const float* b, int n, int64_t* count)
{
    double sum = 0;
    int64_t used = 0;
    for (int i = 0; i < n; i++) {
        float s = a[i] + b[i];
        if (s > 0) {
            float q = (a[i] - b[i]) / s;
            sum += q * q;
            used++;
        }
    }
    *count += used;
    return sum;
}

// imageDiff, giving up with a value >= bound as soon as the rows so far
// prove the answer cannot be below bound: the sum only grows and the
// usable count is at most every sample.
double diffBounded(const _ImgStruct* a, const _ImgStruct* b, double bound)
{
    const int n = a->xres * ImgPixelLen[a->csp->format];
    const double all = (double)n * a->yres;
    // A hair above the bound so that rounding never prunes an equal shift.
    const double limit = bound * bound / 4 * all * (1 + 1e-12);
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a->yres; y++) {
        sum += rowDiff(rowOf(a, y), rowOf(b, y), n, &count);
        if (sum > limit)
            return bound;
    }
    return count ? 2 * std::sqrt(sum / (double)count) : 0.7;
}

} // namespace

double imageDiff(const _ImgStruct* a, const _ImgStruct* b)
{
    if (!sameShape(a, b)) {
        dmessage(DMCassert, "Mismatched images in imageDiff", __FILE__, __LINE__);
        return 1;
    }
    return diffBounded(a, b, HUGE_VAL);
}

// ---------------------------------------------------------------- feature

namespace {

const int KERN = 21, KRAD = 10;

// r sin(2 theta) = 2 dx dy / r inside the disc of radius 10.
const _ImgStruct* saddleKernel()
{
    static float pixels[KERN * KERN];
    static const _ImgStruct kern = [] {
        for (int dy = -KRAD; dy <= KRAD; dy++) {
            int c = (int)std::lround(std::sqrt((double)(KRAD * KRAD - dy * dy)));
            for (int dx = -c; dx <= c; dx++) {
                double r = std::sqrt((double)(dx * dx + dy * dy));
                pixels[(dy + KRAD) * KERN + dx + KRAD] = r > 0 ? (float)(2 * dx * dy / r) : 0.f;
            }
        }
        _ImgStruct k = {KERN, KERN, &ICS_Y, KERN * (int)sizeof(float), nullptr, (uchar*)pixels};
        return k;
    }();
    return &kern;
}

double imageProd(const _ImgStruct* im, int x0, int y0, const _ImgStruct* kern)
{
    double sum = 0;
    for (int y = 0; y < KERN; y++) {
        const float* p = rowOf(im, y0 + y) + x0;
        const float* k = rowOf(kern, y);
        for (int x = 0; x < KERN; x++)
            sum += p[x] * k[x];
    }
    return sum;
}

} // namespace

bool findPromonotory(int* x, int* y, const _ImgStruct* im)
{
    const _ImgStruct* kern = saddleKernel();
    if (!im || !im->csp || !PmatchColorSpace(im->csp, kern->csp, PICMptype)) {
        dmessage(DMCassert, "Feature image not grey float", __FILE__, __LINE__);
        return false;
    }
    const int w = im->xres, h = im->yres;
    *x = w / 2;
    *y = h / 2;
    double best = 0;
    for (int i = KERN - h; i <= h - KERN; i++)
        for (int j = KERN - w; j <= w - KERN; j++) {
            double p = imageProd(im, (w - KERN + j) / 2, (h - KERN + i) / 2, kern);
            if (p * p > best) {
                best = p * p;
                *x = (w + j) / 2;
                *y = (h + i) / 2;
            }
        }
    return true;
}

// ---------------------------------------------------------------- matching

namespace {

struct ShiftSearch {
    const _ImgStruct* a;
    const _ImgStruct* b;
    int w, h, sx, sy;
    double best = HUGE_VAL;
    int bestI = 0, bestJ = 0;
};

void halfWindows(_ImgRect* ra, _ImgRect* rb, const ShiftSearch& s, int i, int j)
{
    // The second window lies exactly (j, i) from the first, so that shifts
    // of either parity are tried: halving both positions apart would skip
    // every other relative shift.
    int ax = (s.w - s.sx + j + 1) / 2, ay = (s.h - s.sy + i + 1) / 2;
    int bx = ax - j, by = ay - i;
    *ra = _ImgRect{ax, ax + s.sx, ay, ay + s.sy};
    *rb = _ImgRect{bx, bx + s.sx, by, by + s.sy};
}

void tryShift(ShiftSearch* s, int i, int j)
{
    _ImgRect ra, rb;
    halfWindows(&ra, &rb, *s, i, j);
    _ImgStruct va = {0, 0, nullptr, 0, nullptr, nullptr}, vb = va;
    if (PlinkSubimage(&va, s->a, &ra) && PlinkSubimage(&vb, s->b, &rb)) {
        double d = diffBounded(&va, &vb, s->best);
        if (d < s->best) {
            s->best = d;
            s->bestI = i;
            s->bestJ = j;
        }
    }
    PfreeImage(&va);
    PfreeImage(&vb);
}

// Every shift, rows of shifts from the top; false when progress stops it.
bool searchShifts(ShiftSearch* s, PpanoProgress progress)
{
    const int hx = s->w / 2, hy = s->h / 2;
    int lastPercent = 60;
    for (int i = -hy; i < hy; i++) {
        for (int j = -hx; j < hx; j++)
            tryShift(s, i, j);
        int percent = 60 + (int)(39LL * (i + hy + 1) / (2 * hy));
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            if (!progress(nullptr, percent))
                return false;
        }
    }
    return true;
}

} // namespace

bool matchPoint(int pts[4], const _ImgStruct* a, const _ImgStruct* b, PpanoProgress progress)
{
    if (!sameShape(a, b)) {
        dmessage(DMCassert, "Mismatched windows in matchPoint", __FILE__, __LINE__);
        return false;
    }
    ShiftSearch s;
    s.a = a;
    s.b = b;
    s.w = a->xres;
    s.h = a->yres;
    s.sx = s.w - s.w / 2;
    s.sy = s.h - s.h / 2;
    if (!searchShifts(&s, progress))
        return false;
    if (s.best > 0.7) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Cannot align image features (%.0f%% RMS error)",
                  100 * s.best);
        return false;
    }
    _ImgRect ra, rb;
    halfWindows(&ra, &rb, s, s.bestI, s.bestJ);
    _ImgStruct va = {0, 0, nullptr, 0, nullptr, nullptr};
    int fx = s.sx / 2, fy = s.sy / 2;
    if (PlinkSubimage(&va, a, &ra))
        findPromonotory(&fx, &fy, &va);
    PfreeImage(&va);
    pts[0] = fx + ra.xleft;
    pts[1] = fy + ra.ytop;
    pts[2] = fx + rb.xleft;
    pts[3] = fy + rb.ytop;
    return true;
}
