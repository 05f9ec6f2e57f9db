// Merging solved exposures: tables, weights, ghost factors, accumulation,
// normalisation and bad-pixel cleaning.
#include "phdmerge.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "pconvolve.h"

namespace {

const float WEIGHT_FLOOR = 0.000105f; // no level is ignored altogether
const float TAPER = 0.95f;            // per level below 31
const float KEEP_FRACTION = 0.05f;    // of the pixel's largest channel weight
// Just below WEIGHT_FLOOR, so a single contribution at that floor still counts as weighed.
const float EMPTY_WEIGHT = 0.0001f;
// Applied to the sum of two neighbours, so a filled hole gets 99% of their mean.
const float HOLE_BLEND = 0.495f;
const float BAD_PIXEL = 0.1f;

// An isolated variance peak against its ring of neighbours.
const float SKImgData[25] = {-8, -4, 0, -4, -8, -4, 0, 0, 0, -4, 0, 0, 1,
                             0,  0,  -4, 0, 0, 0, -4, -8, -4, 0, -4, -8};

int clampLevel(int v) { return std::min(255, std::max(0, v)); }

float* floatRow(const _ImgStruct* im, int y)
{
    return reinterpret_cast<float*>(im->img + ptrdiff_t(y) * im->rowsize);
}

// Start of the hat: low, or the first level (down from 30) at which the
// brighter neighbour's top no longer outshines this exposure.
int hatStart(const PHDMergeTables& t, const PHDWeightSetup& s, int c)
{
    const int low = clampLevel(s.low[c]);
    // The loop reads up to level 45 and stops at low. When low is above 30 it does not run at all,
    // and low is returned.
    int j = 30;
    while (low < j && s.brighterTop[c] <= s.mult * t.resp[c][j + 15])
        j--;
    return j < low || s.reference ? low : j;
}

float applyHat(float w, int v, int j, int high)
{
    // An empty range would divide by 0 below.
    if (high <= j)
        return 0;
    // h runs from -1 at j to 1 at high, and 1 - h^12 is nearly flat between them. For j = 10 and
    // high = 210, level 110 keeps its full weight, level 200 (h = 0.9) about 72%, and levels past
    // the ends would turn negative and get 0.
    float h = 2 * float(v - j) / float(high - j) - 1;
    float h4 = h * h * h * h;
    return fmaxi(0, w * (1 - h4 * h4 * h4));
}

// 1 for equal values, one half when r is off by 0.16, and about 0.09 at r = 0.5.
float ratioFactor(float r) { return 0.0256f / ((1 - r) * (1 - r) + 0.0256f); }

float usableRefFactor(const uchar* refpix, const float* Lref, const float* L)
{
    float b = (rgb_bright(refpix) + 0.5f) / 256;
    // The two branches meet at 0.058 for b = 0.85. At b = 0.5 the tolerance is 0.1, so a worst
    // channel that is off by 10% halves the weight.
    float tol = b > 0.85f ? 0.058f + 0.68f * (b - 0.85f) : 0.04f + 0.12f * (1 - b);
    float e = 0;
    for (int c = 0; c < 3; c++) {
        float d = 1 - L[c] / Lref[c];
        e = fmaxi(e, d * d);
    }
    return tol * tol / (tol * tol + e);
}

float overRefFactor(const float* Lref, const float* L)
{
    // A reference that is over range only bounds the scene from below, so only an exposure clearly
    // darker contradicts it. The constant is ratioFactor(0.9), which makes the weight continuous
    // at the limit.
    if (!(L[0] < 0.9f * Lref[0] || L[1] < 0.9f * Lref[1] || L[2] < 0.9f * Lref[2]))
        return 0.71910113f;
    float r = L[0] / Lref[0];
    for (int c = 1; c < 3; c++)
        r = fmini(r, L[c] / Lref[c]);
    return ratioFactor(r);
}

float underRefFactor(const float* Lref, const float* L)
{
    // The mirror case: only an exposure clearly brighter than the reference is marked down. The
    // constant equals ratioFactor(1.25), again without a jump.
    if (!(L[0] > 1.25f * Lref[0] || L[1] > 1.25f * Lref[1] || L[2] > 1.25f * Lref[2]))
        return 0.29057887f;
    // A reference channel of 0 gives no ratio, so the exposure keeps its full weight.
    if (!(fmini(Lref[0], fmini(Lref[1], Lref[2])) > 0))
        return 1.0f;
    float r = L[0] / Lref[0];
    for (int c = 1; c < 3; c++)
        r = fmaxi(r, L[c] / Lref[c]);
    return ratioFactor(r);
}

bool overRange(const uchar* rgb, const int (*thresh)[3])
{
    return rgb[0] > thresh[4][0] || rgb[1] > thresh[4][1] || rgb[2] > thresh[4][2];
}

int refState(const PHDGhostRef* g, const uchar* refpix, int x, int y)
{
    // The bitmap decides first; the thresholds only tell the two kinds of unusable pixel apart,
    // and weightAdjust picks its formula by the sign.
    if (g->usable->Check(x, y))
        return 0;
    return overRange(refpix, g->thresh) ? 1 : -1;
}

// The rows of one exposure's contribution, for PHDaccumulate.
struct RowSpan {
    // Bounds in dst coordinates, with y1 and x1 exclusive; the offsets are added to reach src.
    int y0, y1, x0, x1;
};

RowSpan overlap(const _ImgStruct* dst, const _ImgStruct* src, int xoff, int yoff)
{
    // For two images 100 wide, xoff = 10 gives columns 0 to 89 and xoff = -10 gives 10 to 99. The
    // sums are 64-bit so that extreme offsets cannot overflow.
    long long x0 = std::max(0LL, -(long long)xoff), y0 = std::max(0LL, -(long long)yoff);
    long long x1 = std::min((long long)dst->xres, (long long)src->xres - xoff);
    long long y1 = std::min((long long)dst->yres, (long long)src->yres - yoff);
    if (x1 <= x0 || y1 <= y0)
        return {0, 0, 0, 0};
    return {int(y0), int(y1), int(x0), int(x1)};
}

void addRow(PHDAccum* acc, const _ImgStruct* src, int y, const RowSpan& sp, int xoff, int yoff,
            const PHDExposureTables& et, const PHDGhostRef* g)
{
    // The exposure is read at the shifted position, while the ghost reference is read at the dst
    // position, so the reference must already line up with dst.
    const uchar* p = src->img + ptrdiff_t(y + yoff) * src->rowsize + ptrdiff_t(sp.x0 + xoff) * 3;
    const uchar* rp = g ? g->image->img + ptrdiff_t(y) * g->image->rowsize + ptrdiff_t(sp.x0) * 3
                        : nullptr;
    float* d = floatRow(acc->dst, y) + ptrdiff_t(sp.x0) * 3;
    float* ws = floatRow(&acc->wsum, y) + ptrdiff_t(sp.x0) * 3;
    float* vr = acc->var.img ? floatRow(&acc->var, y) + ptrdiff_t(sp.x0) * 3 : nullptr;
    for (int x = sp.x0; x < sp.x1; x++, p += 3, d += 3, ws += 3) {
        float L[3] = {et.L[0][p[0]], et.L[1][p[1]], et.L[2][p[2]]};
        float W[3] = {et.w[0][p[0]], et.w[1][p[1]], et.w[2][p[2]]};
        float M = fmaxi(W[0], fmaxi(W[1], W[2]));
        if (g) {
            float Lref[3] = {g->L[0][rp[0]], g->L[1][rp[1]], g->L[2][rp[2]]};
            // One factor for all three channels and for M, so marking a pixel down does not shift
            // its colour.
            float a = weightAdjust(rp, refState(g, rp, x, y), Lref, L);
            for (float& w : W)
                w *= a;
            M *= a;
            rp += 3;
        }
        for (int c = 0; c < 3; c++) {
            // Weights of (1, 0, 0.5) become (1, 0.05, 0.5): a channel without weight of its own
            // still follows the others.
            float w = fmaxi(W[c], KEEP_FRACTION * M);
            ws[c] += w;
            d[c] += w * L[c];
            if (vr)
                vr[c] += w * L[c] * L[c];
        }
        if (vr)
            vr += 3;
    }
}

void rebuildBlock(_ImgStruct* img, int x, int y)
{
    const int step = img->rowsize / int(sizeof(float));
    float* p = floatRow(img, y - 2) + ptrdiff_t(x - 2) * 3;
    // The left and right columns are filled between their corners first, because the row pass
    // below takes its end points from them. Only the four corners of the 5 by 5 block keep their
    // values, and the caller must stay 2 pixels away from the edges.
    pLinterp(p, 5, step, 3);
    pLinterp(p + 12, 5, step, 3);
    for (int r = 0; r < 5; r++)
        pLinterp(p + ptrdiff_t(r) * step, 5, 3, 3);
}

bool makeKernel(_ImgStruct* k)
{
    *k = {5, 5, &ICS_Y, 0, nullptr, nullptr};
    if (!PnewImage(k, 0))
        return false;
    for (int y = 0; y < 5; y++)
        std::copy(SKImgData + 5 * y, SKImgData + 5 * y + 5, floatRow(k, y));
    return true;
}

} // namespace

bool PHDresponseTable(float* table, float* slopes, const PPolynomial& p)
{
    int b = 19;
    for (int v = 255; v >= 19; v--) {
        const double x = (v + 0.5) / 256;
        table[v] = float(p.Eval(x));
        const double d = p.Deriv(x);
        if (slopes)
            slopes[v] = float(d);
        // Written so that NaN fails too. The scan comes down from the top, so b ends as the lowest
        // level of an unbroken run that is positive and rising.
        if (!(table[v] > 0) || !(d > 0)) {
            b = v + 1;
            break;
        }
    }
    // Even the top level failed, so there is nothing to extend downwards.
    if (b > 255)
        return false;
    // A straight line through zero that meets the curve at level b. If level 40 fails, b is 41 and
    // levels 0 to 40 are replaced; if none fails, levels 0 to 18 are.
    const float s = table[b] / ((b + 0.5f) / 256);
    for (int v = 0; v < b; v++) {
        table[v] = s * (v + 0.5f) / 256;
        if (slopes)
            slopes[v] = s;
    }
    return true;
}

void PHDweightTable(float w[3][HDR_NLEVELS], const PHDMergeTables& t, const PHDWeightSetup& s)
{
    for (int c = 0; c < 3; c++) {
        const int j = hatStart(t, s, c);
        const int high = clampLevel(s.high[c]);
        const int mid = (high + j) / 2;
        // Must run downwards, because the taper at level 30 and below needs the finished weight of
        // the level above.
        for (int v = 255; v >= 0; v--) {
            float wv = t.resp[c][v] * s.multDarkest / (s.mult * t.slope[c][v]);
            if (v <= 30)
                wv = fmini(wv, TAPER * w[c][v + 1]);
            wv = fmaxi(wv, WEIGHT_FLOOR);
            // The brightest exposure keeps its lower half and the darkest its upper half without
            // the hat, as no other exposure covers those ends. The floor comes before the hat, so
            // the hat can still bring a weight to 0.
            if (!((v <= mid && s.brightest) || (v >= mid && s.darkest)))
                wv = applyHat(wv, v, j, high);
            w[c][v] = wv;
        }
    }
}

float weightAdjust(const uchar* refpix, int refstate, const float* Lref, const float* L)
{
    if (refstate == 0)
        return usableRefFactor(refpix, Lref, L);
    return refstate > 0 ? overRefFactor(Lref, L) : underRefFactor(Lref, L);
}

void PHDaccumulate(PHDAccum* acc, const _ImgStruct* src, int xoff, int yoff,
                   const PHDExposureTables& et, const PHDGhostRef* ghost)
{
    // Only adds to the sums, so it is called once per exposure, and PHDnormalize turns the totals
    // into means afterwards.
    const RowSpan sp = overlap(acc->dst, src, xoff, yoff);
    for (int y = sp.y0; y < sp.y1; y++)
        addRow(acc, src, y, sp, xoff, yoff, et, ghost);
}

void PHDnormalize(PHDAccum* acc, float floor)
{
    const _ImgStruct* d = acc->dst;
    // Bottom row first and left to right, so that the left and lower neighbours a hole is filled
    // from are already normalised.
    for (int y = d->yres - 1; y >= 0; y--) {
        float* v = floatRow(d, y);
        const float* below = y + 1 < d->yres ? floatRow(d, y + 1) : nullptr;
        const float* ws = floatRow(&acc->wsum, y);
        float* vr = acc->var.img ? floatRow(&acc->var, y) : nullptr;
        for (int i = 0; i < d->xres * 3; i++) {
            const bool weighed = ws[i] > EMPTY_WEIGHT;
            if (weighed)
                v[i] /= ws[i];
            else if (below && i >= 3)
                v[i] = HOLE_BLEND * (v[i - 3] + below[i]);
            if (v[i] < floor) {
                v[i] = floor;
                if (vr)
                    vr[i] = 0;
            } else if (vr) {
                // The relative variance, mean of squares over squared mean less 1. Values 1 and 3
                // with weight 1 each give 10 / (4 * 2) - 1 = 0.25.
                vr[i] = weighed ? vr[i] / (v[i] * v[i] * ws[i]) - 1 : 0;
            }
        }
    }
}

int cleanBadPixels(_ImgStruct* img, const _ImgStruct* var)
{
    _ImgStruct kernel;
    if (!makeKernel(&kernel))
        return -1;
    _ImgStruct test = {0, 0, &ICS_Y, 0, nullptr, nullptr};
    const bool ok = PconvolveImage(&test, var, &kernel) != 0;
    // Freed before the result is looked at, so both outcomes release it.
    PfreeImage(&kernel);
    if (!ok)
        return -1;
    int count = 0;
    // The margin of 2 keeps the 5 by 5 block inside the image. The test image is finished before
    // any repair, so a rebuilt block cannot change which pixels are found.
    for (int y = 2; y < std::min(img->yres, test.yres) - 2; y++) {
        const float* t = floatRow(&test, y);
        for (int x = 2; x < std::min(img->xres, test.xres) - 2; x++)
            if (t[x] >= BAD_PIXEL) {
                rebuildBlock(img, x, y);
                count++;
            }
    }
    PfreeImage(&test);
    return count;
}

void pLinterp(float* p, int n, int step, int ncomp)
{
    // Works in place and keeps both end points; with n of 2 or less nothing changes.
    const float* last = p + ptrdiff_t(n - 1) * step;
    for (int i = 1; i < n - 1; i++) {
        const float a = float(i) / float(n);
        float* q = p + ptrdiff_t(i) * step;
        for (int k = 0; k < ncomp; k++)
            q[k] = a * last[k] + (1 - a) * p[k];
    }
}

const _ImgColorSpace* PHDfloatSpaceFor(const _ImgColorSpace* cs)
{
    // Only primaries and white point are compared, so spaces that differ in other respects share
    // one result.
    const int same = PICMprims | PICMwhite;
    if (PmatchColorSpace(cs, &ICS_RGB709, same))
        return &ICS_RGB709;
    // Few cameras, so few spaces: each distinct one is kept once.
    static std::deque<_ImgColorSpace> made;
    for (const _ImgColorSpace& m : made)
        if (PmatchColorSpace(&m, cs, same))
            return &m;
    _ImgColorSpace n = ICS_RGB709;
    // Four chromaticity pairs, 8 numbers, replace those of the template; everything else stays as
    // in ICS_RGB709.
    std::copy(&cs->chromaticities[0][0], &cs->chromaticities[0][0] + 8, &n.chromaticities[0][0]);
    n.cstatic = 1;
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid.
    made.push_back(n);
    return &made.back();
}
