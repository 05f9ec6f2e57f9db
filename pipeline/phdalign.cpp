// Median threshold bitmap alignment of exposures.
#include "phdalign.h"

#include <cmath>
#include <cstdlib>

#include "dmessage.h"
#include "piwarp.h"

namespace {

const int EXCLUDE = 3;            // exclusion band about the level
const float MATTERS = 0.07f;      // degrees worth turning
const double SCALE_TOL = 0.005;   // a rotation keeps distances
const float MARGIN_MIN = 0.015f;  // threshold margin for any alignment
const float MARGIN_STEP = 0.005f; // margin per pyramid level

struct Candidate {
    int diff;
    int dx, dy;
};

int cmpBMdiff(const void* a, const void* b)
{
    int x = static_cast<const Candidate*>(a)->diff, y = static_cast<const Candidate*>(b)->diff;
    return (x > y) - (x < y);
}

// Sample offset and step of the value used in a pixel; false for other
// image types.
bool sampleLayout(int* off, int* step, const _ImgStruct* im)
{
    if (!im || !im->csp || !im->img || im->csp->dtype != IDTubyte)
        return false;
    if (im->csp->format == IPFrgb) {
        *off = 1;
        *step = 3;
        return true;
    }
    if (im->csp->format == IPFgray) {
        *off = 0;
        *step = 1;
        return true;
    }
    return false;
}

inline const uchar* rowAt(const _ImgStruct* im, int y)
{
    return im->img + ptrdiff_t(y) * im->rowsize;
}

inline uint32_t wordAt(const ABitMap& m, uint64_t k)
{
    return k < m.bmlen() ? m.base()[k] : 0;
}

// 64 bits of a map from bit position pos on; none past the end.
inline uint64_t bits64(const ABitMap& m, uint64_t pos)
{
    // With pos = 40, k is 1 and o is 8: two words supply 56 bits and the third the top 8. At o = 0
    // that last shift would be by 64, which is undefined.
    const uint64_t k = pos >> 5;
    const unsigned o = unsigned(pos & 31);
    uint64_t v = (wordAt(m, k) | uint64_t(wordAt(m, k + 1)) << 32) >> o;
    return o ? v | uint64_t(wordAt(m, k + 2)) << (64 - o) : v;
}

// Differing bits of a shifted by (dx, dy) and b where neither is excluded,
// a word at a time over the rows both cover (a bit shifted in from outside
// a is excluded).
int countDiff(const ABitMap2& at, const ABitMap2& ae, const ABitMap2& bt, const ABitMap2& be,
              int dx, int dy)
{
    // shiftImage has checked that both images have the same size. Rows are packed end to end
    // without padding, so a pixel's bit position is y * W + x.
    const int W = at.Width(), H = at.Height();
    const int x0 = dx > 0 ? dx : 0, x1 = dx < 0 ? W + dx : W;
    const int y0 = dy > 0 ? dy : 0, y1 = dy < 0 ? H + dy : H;
    long count = 0;
    for (int y = y0; y < y1; y++) {
        uint64_t pb = uint64_t(y) * W + x0, pa = uint64_t(y - dy) * W + (x0 - dx);
        for (int x = x0; x < x1; x += 64, pa += 64, pb += 64) {
            const int n = x1 - x < 64 ? x1 - x : 64;
            // The mask drops bits of the next row from a short last chunk. A full chunk is handled
            // apart because shifting by 64 is undefined.
            const uint64_t mask = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
            uint64_t d = (bits64(at.Bits(), pa) ^ bits64(bt.Bits(), pb)) &
                         bits64(be.Bits(), pb) & bits64(ae.Bits(), pa) & mask;
            count += __builtin_popcountll(d);
        }
    }
    return int(count);
}

// The 21 candidate shifts around s, sorted by difference.
int rankCandidates(Candidate* cand, const int s[2], const ABitMap2& at, const ABitMap2& ae,
                   const ABitMap2& bt, const ABitMap2& be)
{
    int n = 0;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
            // Drops the four corners of the 5 by 5 square, leaving the 21 that shiftImage's array
            // holds.
            if (dx * dx + dy * dy >= 8)
                continue;
            cand[n] = {countDiff(at, ae, bt, be, s[0] + dx, s[1] + dy), s[0] + dx, s[1] + dy};
            n++;
        }
    qsort(cand, n, sizeof *cand, cmpBMdiff);
    return n;
}

// Shift of half-size images, in pixels of the full ones.
bool coarseShift(int s[2], const _ImgStruct* a, const _ImgStruct* b, short ta, short tb,
                 int levels)
{
    // shiftImage answers in half pixels, and half a pixel of the halved images is one pixel of a
    // and b, so s needs no scaling.
    _ImgStruct ha = {}, hb = {};
    bool ok = shrinkImage(&ha, a) && shrinkImage(&hb, b) && shiftImage(s, &ha, &hb, ta, tb, levels);
    PfreeImage(&ha);
    PfreeImage(&hb);
    return ok;
}

bool viewRect(_ImgStruct* va, _ImgStruct* vb, const _ImgStruct* a, const _ImgStruct* b,
              const _ImgRect* r)
{
    *va = _ImgStruct{};
    *vb = _ImgStruct{};
    if (PlinkSubimage(va, a, r) && PlinkSubimage(vb, b, r))
        return true;
    PfreeImage(va);
    return false;
}

bool shiftOfRect(int s[2], const _ImgStruct* a, const _ImgStruct* b, short ta, short tb,
                 int levels, const _ImgRect* r)
{
    _ImgStruct va, vb;
    if (!viewRect(&va, &vb, a, b, r))
        return false;
    bool ok = shiftImage(s, &va, &vb, ta, tb, levels);
    PfreeImage(&va);
    PfreeImage(&vb);
    return ok;
}

// Rectangles whose rotation is measured: a quarter along the long side
// crossed with thirds of the short side.
int rotationRects(_ImgRect r[3], int w, int h)
{
    // For 600 by 400 these are 150 wide and cover rows 0 to 133, 133 to 266 and 266 to 400.
    // Multiplying before dividing makes the last one end at the edge.
    for (int k = 0; k < 3; k++) {
        if (h < w)
            r[k] = {0, w / 4, k * h / 3, (k + 1) * h / 3};
        else
            r[k] = {k * w / 3, (k + 1) * w / 3, 0, h / 4};
    }
    return 3;
}

} // namespace

// Limits the pyramid depth by the distance of t from the nearer end, as a fraction of the range.
// *levels is only ever lowered, so successive calls keep the smallest limit.
bool limitShift(int* levels, int lo, int t, int hi)
{
    if (lo >= hi)
        return false;
    int near = hi - t < t - lo ? hi - t : t - lo;
    float f = float(near) / float(hi - lo);
    if (f <= MARGIN_MIN)
        return false;
    // With lo = 0, hi = 800 and t = 30, f is 0.0375 and at most 4 levels remain.
    int most = int((f - MARGIN_MIN) / MARGIN_STEP);
    if (most < *levels)
        *levels = most;
    return true;
}

// Takes both thresholds from one row, normally 2. Row 1 replaces it when the brighter image's row
// 2 lies closer to its top than the darker's row 1 to its bottom, and row 3 in the mirrored case.
bool PHDalignLevels(int* ta, int* tb, int* levels, const PHDLevels a, const PHDLevels b)
{
    const int G = 1;
    bool aBrighter = a[2][G] > b[2][G];
    const int (*X)[3] = aBrighter ? a : b;
    const int (*Y)[3] = aBrighter ? b : a;
    int head = X[4][G] - X[2][G], headsix = X[4][G] - X[3][G];
    int foot = Y[2][G] - Y[0][G], footsix = Y[1][G] - Y[0][G];
    // If X has 240 in row 2 and 255 in row 4, head is 15; Y with 5 in row 0 and 30 in row 1 gives
    // footsix 25, so row 1 is taken.
    int row = head < footsix ? 1 : (foot < headsix ? 3 : 2);
    *ta = a[row][G];
    *tb = b[row][G];
    *levels = HDR_MAXLEVELS;
    return limitShift(levels, a[0][G], *ta, a[4][G]) && limitShift(levels, b[0][G], *tb, b[4][G]);
}

// Averages 2 by 2 blocks of the one sample in use. An odd last row or column is dropped, so a
// width of 5 gives 2. dst is freed first and must be initialised on entry.
bool shrinkImage(_ImgStruct* dst, const _ImgStruct* src)
{
    int off, step;
    if (!dst || !sampleLayout(&off, &step, src))
        return false;
    PfreeImage(dst);
    *dst = _ImgStruct{src->xres / 2, src->yres / 2, &ICS_Y8, 0, nullptr, nullptr};
    if (!PnewImage(dst, 0))
        return false;
    for (int y = 0; y < dst->yres; y++) {
        const uchar* s0 = rowAt(src, 2 * y) + off;
        const uchar* s1 = rowAt(src, 2 * y + 1) + off;
        uchar* d = dst->img + ptrdiff_t(y) * dst->rowsize;
        for (int x = 0; x < dst->xres; x++, s0 += 2 * step, s1 += 2 * step)
            d[x] = uchar((s0[0] + s0[step] + s1[0] + s1[step]) >> 2);
    }
    return true;
}

bool thresholdImage(ABitMap2* tb, ABitMap2* eb, const _ImgStruct* src, int level)
{
    int off, step;
    if (!tb || !eb || !sampleLayout(&off, &step, src))
        return false;
    if (!tb->NewBitMap(src->xres, src->yres, false) || !eb->NewBitMap(src->xres, src->yres, true))
        return false;
    uint32_t* t = tb->Bits().base();
    uint32_t* e = eb->Bits().base();
    for (int y = 0; y < src->yres; y++) {
        const uchar* p = rowAt(src, y) + off;
        uint64_t i = uint64_t(y) * src->xres;
        for (int x = 0; x < src->xres; x++, p += step, i++) {
            const uint32_t bit = uint32_t(1) << (i & 31);
            if (*p > level)
                t[i >> 5] |= bit;
            // Slight noise could put pixels this near the threshold on either side, so their
            // cleared bit keeps them out of countDiff; at level 128 those are values 125 to 131.
            if (*p >= level - EXCLUDE && *p <= level + EXCLUDE)
                e[i >> 5] &= ~bit;
        }
    }
    return true;
}

bool fastRotate(_ImgStruct* dst, const _ImgStruct* src, double degrees)
{
    if (!dst || !src || !src->img)
        return false;
    PfreeImage(dst);
    *dst = _ImgStruct{src->xres, src->yres, src->csp, 0, nullptr, nullptr};
    return ProtateImage(dst, src, 0, degrees, Pblack) != 0;
}

// Works from coarse to fine: halved images give a starting shift, refined here by up to 2 pixels
// per axis. The reach is 2 pixels at levels 0, 6 at 1 and 14 at 2, if the images are large enough.
// The result moves a onto b and is in half pixels.
bool shiftImage(int s[2], const _ImgStruct* a, const _ImgStruct* b, short ta, short tb, int levels)
{
    s[0] = s[1] = 0;
    if (!a || !b || a->xres != b->xres || a->yres != b->yres)
        return false;
    if (a->xres > 15 && a->yres > 15 && levels > 0 && !coarseShift(s, a, b, ta, tb, levels - 1))
        return false;
    ABitMap2 at, ae, bt, be;
    if (!thresholdImage(&at, &ae, a, ta) || !thresholdImage(&bt, &be, b, tb))
        return false;
    Candidate cand[21];
    int n = rankCandidates(cand, s, at, ae, bt, be);
    // One pixel in 4000, so 500 for 2000 by 1000. Below 4000 pixels it is 0 and only exact ties
    // join the average.
    int tol = int(int64_t(a->xres) * a->yres / 4000);
    int sx = 0, sy = 0, count = 0;
    for (int k = 0; k < n; k++)
        if (cand[k].diff - cand[0].diff <= tol) {
            // Doubling keeps half steps through the integer division: shifts 1 and 2 give 6 / 2 =
            // 3, which is 1.5 pixels. cand[0] passes its own test, so count is at least 1.
            sx += 2 * cand[k].dx;
            sy += 2 * cand[k].dy;
            count++;
        }
    s[0] = sx / count;
    s[1] = sy / count;
    return true;
}

// Compares the shift inside r with that inside its mirror image through the picture's centre,
// since a turn moves the two differently. *angle stays 0 on failure.
bool getRotation(float* angle, const _ImgStruct* a, const _ImgStruct* b, short ta, short tb,
                 int levels, const _ImgRect* r)
{
    *angle = 0;
    int W = a->xres, H = a->yres;
    _ImgRect m = {W - r->xright, W - r->xleft, H - r->ybottom, H - r->ytop};
    int s1[2], s2[2];
    if (!shiftOfRect(s1, a, b, ta, tb, levels, r) || !shiftOfRect(s2, a, b, ta, tb, levels, &m))
        return false;
    double dx = m.xleft - r->xleft, dy = m.ytop - r->ytop;
    // The shifts are in half pixels, hence the 0.5. For dx = 1000, dy = 0 and a vertical
    // difference of 20, the line between the rectangles becomes (1000, 10), a turn of about 0.57
    // degrees.
    double ux = (s2[0] - s1[0]) * 0.5 + dx, uy = (s2[1] - s1[1]) * 0.5 + dy;
    double d2 = dx * dx + dy * dy;
    // A rotation cannot change the length of that line; 1006 against 1000 is already refused.
    if (d2 <= 0 || std::fabs(std::sqrt((ux * ux + uy * uy) / d2) - 1) > SCALE_TOL)
        return false;
    *angle = float((std::atan2(uy, ux) - std::atan2(dy, dx)) * 57.29577951308232);
    return true;
}

// Refuses angles that contradict each other, beyond MATTERS on both sides: 0.2 and -0.1 fail,
// while 0.2, 0.1 and -0.05 average to about 0.083.
bool avgAngle(float* avg, const float* angles, int n)
{
    *avg = 0;
    if (n < 1)
        return false;
    bool pos = false, neg = false;
    float sum = 0;
    for (int i = 0; i < n; i++) {
        pos |= angles[i] > MATTERS;
        neg |= angles[i] < -MATTERS;
        sum += angles[i];
    }
    if (pos && neg)
        return false;
    *avg = sum / float(n);
    return true;
}

bool shiftRotImage(int s[2], float* angle, const _ImgStruct* a, const _ImgStruct* b, short ta,
                   short tb, int levels)
{
    *angle = 0;
    if (levels < 3)
        return shiftImage(s, a, b, ta, tb, levels);
    _ImgRect r[3];
    float found[3];
    int n = 0, nr = rotationRects(r, a->xres, a->yres);
    for (int k = 0; k < nr; k++)
        if (getRotation(&found[n], a, b, ta, tb, levels, &r[k]))
            n++;
    // Also taken when no rectangle gave an angle. The alignment does not fail with it but goes on
    // with a shift alone.
    if (!avgAngle(angle, found, n)) {
        dmessage(DMCwarning, "Rotational alignment failed", __FILE__, __LINE__);
        *angle = 0;
    }
    if (std::fabs(*angle) <= MATTERS)
        return shiftImage(s, a, b, ta, tb, levels);
    _ImgStruct turned = {};
    // The shift is measured afresh on the turned copy, so s holds only for a already turned by
    // *angle.
    bool ok = fastRotate(&turned, a, *angle) && shiftImage(s, &turned, b, ta, tb, levels);
    PfreeImage(&turned);
    return ok;
}
