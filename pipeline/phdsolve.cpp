// Usable levels, patch gathering and the response and multiplier fits.
#include "phdsolve.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dbase.h"
#include "dmessage.h"
#include "gaussjord.h"
#include "phisto.h"

namespace {

// In these three tables index 0 serves the lowest usable level and index 1 the highest.
const int safe_minmax[2] = {30, 232};
const int safe_margin[2] = {2, -16};
const float safe_tail[2] = {0.002f, 0.0005f};
const int clipped_max = safe_minmax[1] + safe_margin[1]; // 216
const int clipped_min = safe_minmax[0] + safe_margin[0]; // 32
const double ccoef[3] = {0.256, 0.678, 0.066};
const int MAXFITS = 51;

// Takes the middle of the sample's 1/256 step, so the result stays strictly between 0 and 1: 0
// gives about 0.002 and 255 about 0.998.
inline double normSample(int v) { return (v + 0.5) / 256.0; }

} // namespace

// ------------------------------------------------------------ polynomials

const PPolynomial linearPoly1 = {1, {0, 1, 0, 0, 0, 0}};

// Horner's scheme from the highest coefficient down. An unset polynomial (degree -1) skips the
// loop and yields 0.
double PPolynomial::Eval(double x) const
{
    double y = 0;
    for (int i = degree; i >= 0; i--)
        y = y * x + c[i];
    return y;
}

// Horner's scheme over i * c[i]; the constant term drops out, so degree 0 or -1 yields 0.
double PPolynomial::Deriv(double x) const
{
    double y = 0;
    for (int i = degree; i >= 1; i--)
        y = y * x + i * c[i];
    return y;
}

bool PPolynomial::Set(const DBField& f)
{
    float v[6];
    // The count is checked before reading, so a longer field is refused rather than cut to six
    // values.
    int n = f.GetNV() <= 6 ? f.Get(v, 6) : 0;
    if (n <= 0) {
        degree = -1;
        return false;
    }
    degree = n - 1;
    // Coefficients above the degree are cleared, so none from an earlier curve remain.
    for (int i = 0; i < 6; i++)
        c[i] = i < n ? v[i] : 0.0;
    return true;
}

bool PPolynomial::Get(DBField* f) const
{
    if (!f || degree < 0 || degree > 5)
        return false;
    float v[6];
    for (int i = 0; i <= degree; i++)
        v[i] = float(c[i]);
    f->Set(v, degree + 1);
    // Reading the count back confirms that the field took all the values.
    return f->GetNV() == degree + 1;
}

void PHDSoln::Init()
{
    for (auto& p : poly)
        p = linearPoly1;
    for (float& m : expmult)
        m = 1.0f;
}

// Two comparisons instead of a subtraction, which could overflow for values far apart.
int intcmp(const void* a, const void* b)
{
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

int floatcmp(const void* a, const void* b)
{
    float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    return (x > y) - (x < y);
}

// ------------------------------------------------------------------ levels

bool PHDlevelsComputed(const PHDLevels t) { return t[0][0] < t[4][0]; }

// Equal values in rows 0 and 4 fail the strict test of PHDlevelsComputed. The middle rows keep
// their old contents.
void PHDclearLevels(PHDLevels t)
{
    for (int c = 0; c < 3; c++)
        t[0][c] = t[4][c] = -1;
}

bool PHDisRGB24(const _ImgStruct* im)
{
    return im && im->csp && PmatchColorSpace(im->csp, &ICS_sRGB, PICMptype);
}

namespace {

// Lowest usable level of one channel's histogram.
int lowestLevel(const uint64_t* h, float P)
{
    // For a million pixels the dark tail is 2000 pixels. The first loop finds where the count from
    // 0 upward reaches it, or stays at 30 if it is not reached below that.
    uint64_t tail = uint64_t(0.5f + safe_tail[0] * P), sum = 0;
    int a = safe_minmax[0];
    for (int v = 0; v < safe_minmax[0]; v++)
        if ((sum += h[v]) >= tail) {
            a = v;
            break;
        }
    // A nearly empty dark end gives 30 + 2 = 32, the value caughtShadow tests for, while 2000
    // pixels at level 0 give 2.
    int level = a + safe_margin[0];
    uint64_t one = uint64_t(1 + 0.00002f * P);
    int b = 256;
    sum = 0;
    for (int v = 0; v < 256; v++)
        if ((sum += h[v]) >= one) {
            b = v;
            break;
        }
    // The level never falls below b, the point where more than a stray few pixels (about 21 in a
    // million) have been counted.
    return level > b ? level : b;
}

// Highest usable level of one channel's histogram.
int highestLevel(const uint64_t* h, float P)
{
    // Mirror of lowestLevel with a smaller tail: 500 pixels in a million. A nearly empty bright
    // end gives at most 232 - 16 = 216, which caughtHighlight accepts; a tail reached at 255
    // allows 239.
    uint64_t tail = uint64_t(0.5f + safe_tail[1] * P), sum = 0;
    int a = safe_minmax[1];
    for (int v = 255; v > safe_minmax[1]; v--)
        if ((sum += h[v]) >= tail) {
            a = v;
            break;
        }
    int level = a + safe_margin[1];
    uint64_t one = uint64_t(1 + 0.000005f * P);
    int b = -1;
    sum = 0;
    for (int v = 255; v >= 0; v--)
        if ((sum += h[v]) >= one) {
            b = v;
            break;
        }
    // The lower value wins, so the level does not lie above the brightest samples that occur in
    // any number.
    return level < b ? level : b;
}

// Highest v whose count of values v..255 reaches n.
int topCount(const uint64_t* h, uint64_t n)
{
    // If the histogram holds fewer than n values the result is -1; bottomCount returns 256 in that
    // case.
    uint64_t sum = 0;
    for (int v = 255; v >= 0; v--)
        if ((sum += h[v]) >= n)
            return v;
    return -1;
}

// Smallest v whose count of values 0..v reaches n.
int bottomCount(const uint64_t* h, uint64_t n)
{
    uint64_t sum = 0;
    for (int v = 0; v < 256; v++)
        if ((sum += h[v]) >= n)
            return v;
    return 256;
}

} // namespace

bool PHDcomputeLevels(PHDLevels t, const _ImgStruct* im)
{
    if (!PHDisRGB24(im) || !im->img || im->xres <= 0 || im->yres <= 0)
        return false;
    uint64_t counts[3 * 256] = {0}; // a set range adds to the counts
    // The full range in 256 bins makes a bin's index the sample value itself, which the level
    // searches rely on.
    uchar range[6] = {0, 255, 0, 255, 0, 255};
    if (PcomputeHisto(range, counts, 256, im, PHCrgb3) <= 0)
        return false;
    uint64_t P = uint64_t(im->xres) * uint64_t(im->yres);
    for (int c = 0; c < 3; c++) {
        const uint64_t* h = counts + 256 * c;
        t[0][c] = lowestLevel(h, float(P));
        t[4][c] = highestLevel(h, float(P));
        t[2][c] = topCount(h, P / 2);
        // One above the level where the darkest sixth is complete. For six pixels of 10, 20, 30,
        // 40, 50 and 60 this row holds 11, the median row 40 and the upper row 60.
        t[1][c] = 1 + bottomCount(h, P / 6);
        t[3][c] = topCount(h, P / 6);
    }
    return true;
}

bool PHDmarkUsable(ABitMap2* usable, const _ImgStruct* im, const PHDLevels t)
{
    if (!usable || !PHDisRGB24(im) || !im->img)
        return false;
    // The map starts with every pixel set, and the loop only clears those that fail.
    if (!usable->NewBitMap(im->xres, im->yres, true))
        return false;
    for (int y = 0; y < im->yres; y++) {
        const uchar* p = im->img + ptrdiff_t(y) * im->rowsize;
        // One channel out of range is enough to reject the pixel. The levels must be computed
        // first: cleared ones hold -1 as the maximum and would reject everything.
        for (int x = 0; x < im->xres; x++, p += 3)
            for (int c = 0; c < 3; c++)
                if (p[c] < t[0][c] || p[c] > t[4][c]) {
                    usable->Reset(x, y);
                    break;
                }
    }
    return true;
}

// All three channels must pass. Cleared levels of -1 would pass as well, so compute the levels
// before asking.
bool caughtHighlight(const PHDLevels t)
{
    return t[4][0] <= clipped_max && t[4][1] <= clipped_max && t[4][2] <= clipped_max;
}

bool caughtShadow(const PHDLevels t)
{
    return t[0][0] >= clipped_min && t[0][1] >= clipped_min && t[0][2] >= clipped_min;
}

// ----------------------------------------------------------------- patches

int rgb_bright(const uchar* rgb) { return (54 * rgb[0] + 183 * rgb[1] + 19 * rgb[2]) >> 8; }

// Right and bottom edges are exclusive, so patches spanning 0 to 12 and 12 to 24 touch without
// overlapping.
bool patchOverlap(const _ImgRect& a, const _ImgRect& b)
{
    return b.xleft < a.xright && b.ytop < a.ybottom && a.xleft < b.xright && a.ytop < b.ybottom;
}

namespace {

// The row offset is computed in ptrdiff_t so that large images do not overflow int.
inline const uchar* pixelAt(const _ImgStruct* im, int x, int y)
{
    return im->img + ptrdiff_t(y) * im->rowsize + ptrdiff_t(x) * 3;
}

// Sums and sums of squares of r's pixels; false at an unusable pixel.
bool sumRect(long sum[3], double sq[3], const PHDPatchSource& e, const _ImgRect& r)
{
    for (int c = 0; c < 3; c++)
        sum[c] = 0, sq[c] = 0;
    for (int y = r.ytop; y < r.ybottom; y++)
        for (int x = r.xleft; x < r.xright; x++) {
            // A single unusable pixel ends the scan with partial sums, which callers must not use
            // after false.
            if (!e.usable->Check(x, y))
                return false;
            const uchar* p = pixelAt(e.image, x, y);
            for (int c = 0; c < 3; c++) {
                sum[c] += p[c];
                sq[c] += double(p[c]) * p[c];
            }
        }
    return true;
}

bool overlapsAny(const _ImgRect& r, const PPatchSet* ps)
{
    for (int p = ps->npatch; p-- > 0;)
        if (patchOverlap(ps->prect[p], r))
            return true;
    return false;
}

// Mean and flatness test of one drawn patch position.
bool acceptPatch(uchar* rgb, const long sum[3], const double sq[3], int minbright, int high)
{
    for (int c = 0; c < 3; c++) {
        // An all-black channel is refused here because the flatness test below divides by its sum.
        if (sum[c] == 0)
            return false;
        // A full patch has 12 * 12 = 144 pixels, and adding half of that rounds to nearest: 1512 /
        // 144 = 10.5 becomes 11.
        rgb[c] = uchar((sum[c] + 72) / 144);
    }
    // Brighter patches are more likely to be kept. With a span of 100, a patch 25 above minbright
    // passes for draws 0 to 25, and one below minbright never does. The caller ensures high >
    // minbright, without which the modulus would fail.
    if (rgb_bright(rgb) - minbright < rand() % (high - minbright))
        return false;
    // The expression equals variance divided by mean, so brighter patches may vary more: a mean of
    // 100 allows a variance of 50.
    for (int c = 0; c < 3; c++)
        if (sq[c] / double(sum[c]) - double(sum[c]) / 144.0 > 0.5)
            return false;
    return true;
}

} // namespace

bool PHDavgPatch(uchar* rgb, const PHDPatchSource& e, const _ImgRect& r)
{
    // Adding the offset takes the patch from reference coordinates to this image; PHDnewLightPatch
    // subtracts it when storing a new one.
    _ImgRect s = {r.xleft + e.xoff, r.xright + e.xoff, r.ytop + e.yoff, r.ybottom + e.yoff};
    _ImgRect all = {0, e.image->xres, 0, e.image->yres};
    if (!PclipRect(&s, &all))
        return false;
    long n = long(s.xright - s.xleft) * (s.ybottom - s.ytop);
    long sum[3];
    double sq[3];
    // More than half of the 144 pixels must remain after clipping, so patches at the border can
    // still count.
    if (n < 73 || !sumRect(sum, sq, e, s))
        return false;
    for (int c = 0; c < 3; c++)
        rgb[c] = uchar((sum[c] + n / 2) / n);
    return true;
}

bool PHDnewLightPatch(uchar* rgb, _ImgRect* r, const PHDPatchSource& e, const PPatchSet* ps,
                      int minbright)
{
    const int S = HDR_PATCHSIZE, high = e.thresh[4][1];
    const int w = e.image->xres, h = e.image->yres;
    if (minbright >= high || w < 2 * S || h < 2 * S)
        return false;
    // The number of draws grows with the image area: 1200 by 800 pixels allow 99 * 65 = 6435.
    long attempts = long(w / S - 1) * (h / S - 1);
    while (attempts-- > 0) {
        int x0 = rand() % (w - S), y0 = rand() % (h - S);
        *r = {x0 - e.xoff, x0 - e.xoff + S, y0 - e.yoff, y0 - e.yoff + S};
        // Checked before the pixels are summed because it costs far less. Both rectangles are in
        // reference coordinates.
        if (overlapsAny(*r, ps))
            continue;
        _ImgRect at = {x0, x0 + S, y0, y0 + S};
        long sum[3];
        double sq[3];
        if (sumRect(sum, sq, e, at) && acceptPatch(rgb, sum, sq, minbright, high))
            return true;
    }
    return false;
}

int PHDadd2Patches(PPatchSet* ps, const PHDPatchSource& e)
{
    const int col = ps->nexp;
    if (col < 0 || col >= HDR_MAXEXP)
        return 0;
    int count = 0, m = 0;
    // Samples the patches found in earlier exposures first; m becomes the brightest of those still
    // usable here.
    for (int p = 0; p < ps->npatch; p++) {
        PPatchSample& s = ps->samp[p][col];
        s.valid = PHDavgPatch(s.rgb, e, ps->prect[p]);
        if (s.valid) {
            count++;
            int b = rgb_bright(s.rgb);
            m = b > m ? b : m;
        }
    }
    // The more shared patches there are and the brighter they reach, the fewer new ones are
    // wanted. With 40 shared and m = 128 the credit is 25 and 25 more are sought; with none shared
    // it is 50. The credit cannot exceed 49, so at least one is always sought.
    int want = 50 - (count < m * 50 / 256 ? count : m * 50 / 256);
    int added = 0;
    while (ps->npatch < HDR_MAXPATCH && added < want) {
        PPatchSample& s = ps->samp[ps->npatch][col];
        // Passing m as the lower limit makes new patches extend the set toward the bright end.
        if (!PHDnewLightPatch(s.rgb, &ps->prect[ps->npatch], e, ps, m)) {
            dmessage(DMCwarning, "Trouble finding HDR patches", __FILE__, __LINE__);
            break;
        }
        s.valid = 1;
        // The samples are not initialised, so the earlier columns of a new patch must be marked
        // invalid. Later calls fill the later columns.
        for (int k = 0; k < col; k++)
            ps->samp[ps->npatch][k].valid = 0;
        ps->npatch++;
        added++;
    }
    // The column counts even if no patch was added, because the fits match columns to positions.
    ps->nexp++;
    return added;
}

// -------------------------------------------------------------------- fits

namespace {

bool known(float v) { return std::isfinite(v) && v > 0; }

// The columns must be the positions of the range.
bool rangeMatches(const PPatchSet* ps, const PHDFitRange& fr)
{
    return fr.ustart >= 0 && fr.uend <= HDR_MAXEXP && fr.uend - fr.ustart == ps->nexp;
}

inline double chanX(const PPatchSet* ps, int p, int col, int c)
{
    return normSample(ps->samp[p][col].rgb[c]);
}

inline bool bothValid(const PPatchSet* ps, int p, int a, int b)
{
    return ps->samp[p][a].valid == 1 && ps->samp[p][b].valid == 1;
}

// Effective factor of position k, multiplied in single precision.
inline float factor(const PHDSoln* s, const PHDFitRange& fr, int k)
{
    return s->expmult[k] * fr.stonits[k];
}

// Normal equations of one channel over every pair of positions.
void accumulatePairs(double* A, double* b, int c, int N, const PHDSoln* s, const PPatchSet* ps,
                     const PHDFitRange& fr)
{
    // For a pair the exposed values should agree: f(xj) - R * f(xi) = 0. With v[m] = xj^m - R *
    // xi^m this is a linear equation in the coefficients. Replacing c[N] by 1 minus the others, so
    // that f(1) = 1, leaves N unknowns with factors v[t] - v[N] and right side -v[N].
    double v[HDR_MAXDEGREE + 1];
    for (int i = fr.uend - 1; i >= fr.ustart; i--)
        for (int j = i - 1; j >= fr.ustart; j--) {
            float R = (s->expmult[i] * fr.stonits[i]) / (fr.stonits[j] * s->expmult[j]);
            int ci = i - fr.ustart, cj = j - fr.ustart;
            for (int p = 0; p < ps->npatch; p++) {
                if (!bothValid(ps, p, ci, cj))
                    continue;
                double xj = chanX(ps, p, cj, c), xi = chanX(ps, p, ci, c);
                double pj = 1, pi = 1;
                for (int m = 0; m <= N; m++, pj *= xj, pi *= xi)
                    v[m] = pj - R * pi;
                // Row r weights the pair's equation by v[r], so A is in general not symmetric.
                for (int r = 0; r < N; r++) {
                    for (int t = 0; t < N; t++)
                        A[r * N + t] += (v[t] - v[N]) * v[r];
                    b[r] -= v[N] * v[r];
                }
            }
        }
}

} // namespace

double PHDmaxExpAdj(float exptimeA, float apertureA, float exptimeB, float apertureB)
{
    if (!known(exptimeA) || !known(apertureA) || !known(exptimeB) || !known(apertureB))
        return 1.12;
    // The limit widens with each setting that differs: 1.04 when both agree, 1.08 for another
    // exposure time, 1.29 for another aperture and 1.33 for both.
    double L = exptimeA != exptimeB ? 1.08 : 1.04;
    return apertureA != apertureB ? L + 0.25 : L;
}

bool PHDfindPoly(PHDSoln* s, int N, const PPatchSet* ps, const PHDFitRange& fr)
{
    if (N < 1 || N > HDR_MAXDEGREE || !rangeMatches(ps, fr))
        return false;
    for (auto& p : s->poly)
        p.degree = N;
    // Each channel is solved on its own, blue first. A singular system can therefore leave some
    // channels already replaced, but the multipliers are untouched.
    for (int c = 2; c >= 0; c--) {
        double A[HDR_MAXDEGREE * HDR_MAXDEGREE] = {0}, b[HDR_MAXDEGREE] = {0};
        double x[HDR_MAXDEGREE];
        accumulatePairs(A, b, c, N, s, ps, fr);
        if (!GJsolveLinearEq(N, A, b, x))
            return false;
        PPolynomial& f = s->poly[c];
        double top = 1;
        for (int m = 0; m < 6; m++)
            f.c[m] = m < N ? x[m] : 0.0;
        // The top coefficient is what remains to make f(1) = 1: for degree 1 and x[0] = 0.02 it is
        // 0.98.
        for (int m = 0; m < N; m++)
            top -= x[m];
        f.c[N] = top;
    }
    return true;
}

namespace {

// Mean response ratio of position k to k-1 over their shared patches.
bool meanRatio(double* ratio, const PHDSoln* s, const PPatchSet* ps, int ck, int cj)
{
    double sum = 0;
    long n = 0;
    for (int p = 0; p < ps->npatch; p++) {
        if (!bothValid(ps, p, ck, cj))
            continue;
        for (int c = 0; c < 3; c++) {
            double q = s->poly[c].Eval(chanX(ps, p, ck, c)) / s->poly[c].Eval(chanX(ps, p, cj, c));
            // Skips quotients spoiled by a response of zero, which would otherwise ruin the mean.
            if (std::isfinite(q)) {
                sum += q;
                n++;
            }
        }
    }
    if (n)
        *ratio = sum / n;
    return n > 0;
}

} // namespace

bool PHDfindExposures(PHDSoln* s, const PPatchSet* ps, const PHDFitRange& fr)
{
    if (!rangeMatches(ps, fr))
        return false;
    double ratio[HDR_MAXEXP];
    // Without shared patches the ratio is derived from the present factors, so the step below
    // gives back the old multiplier, scaled by any change to position k - 1. All ratios are taken
    // before a multiplier changes.
    for (int k = fr.uend - 1; k > fr.ustart; k--)
        if (!meanRatio(&ratio[k], s, ps, k - fr.ustart, k - 1 - fr.ustart))
            ratio[k] = double(factor(s, fr, k - 1)) / double(fr.stonits[k] * s->expmult[k]);
    // Runs upward because each position builds on the updated factor of the one before; the first
    // keeps its multiplier. With a previous factor of 1, stonits 4 and ratio 0.24, m is about
    // 1.042, which a limit of 1.04 cuts to 1.04.
    for (int k = fr.ustart + 1; k < fr.uend; k++) {
        float m = factor(s, fr, k - 1) / (fr.stonits[k] * float(ratio[k]));
        float L = float(fr.maxadj[k]);
        if (!std::isfinite(m))
            m = 1.0f;
        s->expmult[k] = m < 1.0f / L ? 1.0f / L : (m > L ? L : m);
    }
    return true;
}

// Compares the curves at all 256 sample values rather than by coefficient. The allowance is
// relative with a floor: for tol 0.005 it is 0.0025 at a value of 0.5, and 0.000025 for values at
// or below tol.
bool samePoly(const PPolynomial& a, const PPolynomial& b, double tol)
{
    if (a.degree != b.degree)
        return false;
    for (int v = 255; v >= 0; v--) {
        double x = normSample(v), va = a.Eval(x);
        if (std::fabs(b.Eval(x) - va) > (va > tol ? va : tol) * tol)
            return false;
    }
    return true;
}

bool PHDfindSoln(PHDSoln* s, int N, const PPatchSet* ps, const PHDFitRange& fr)
{
    // Starting from the identity makes the result independent of what s held before.
    s->Init();
    for (int fit = 1;; fit++) {
        PPolynomial old[3] = {s->poly[0], s->poly[1], s->poly[2]};
        if (!PHDfindPoly(s, N, ps, fr) || !PHDfindExposures(s, ps, fr))
            return false;
        // Reaching the limit still counts as a solution; FitResponse then judges it by its error.
        if (fit >= MAXFITS) {
            dmessagef(DMCwarning, __FILE__, __LINE__, "Poor convergence for order %d fit", N);
            return true;
        }
        if (samePoly(s->poly[0], old[0], 0.005) && samePoly(s->poly[1], old[1], 0.005) &&
            samePoly(s->poly[2], old[2], 0.005))
            return true;
    }
}

double PHDcompErr(const PHDSoln* s, const PPatchSet* ps, const PHDFitRange& fr)
{
    // NaN loses every comparison, so FitResponse cannot pick such a result.
    if (!rangeMatches(ps, fr))
        return std::nan("");
    double acc = 0;
    long count = 0;
    for (int k = fr.uend - 1; k > fr.ustart; k--) {
        int ck = k - fr.ustart, cj = ck - 1;
        double fk = factor(s, fr, k), fj = factor(s, fr, k - 1);
        for (int p = 0; p < ps->npatch; p++) {
            if (!bothValid(ps, p, ck, cj))
                continue;
            double Lk[3], Lj[3], den = 0;
            for (int c = 0; c < 3; c++) {
                Lk[c] = s->poly[c].Eval(chanX(ps, p, ck, c)) * fk;
                Lj[c] = s->poly[c].Eval(chanX(ps, p, cj, c)) * fj;
                den += ccoef[c] * (Lj[c] + Lk[c]);
            }
            // A zero or non-finite sum gives no meaningful relative error, so the patch is left
            // out of the mean.
            if (den == 0 || !std::isfinite(den))
                continue;
            double e = 0;
            for (int c = 0; c < 3; c++) {
                // The difference is taken relative to the mean weighted brightness of the pair, so
                // bright and dark patches count alike. Grey values of 1.1 and 0.9 give den = 2, d
                // = 0.2 and e = 0.04.
                double d = (Lk[c] - Lj[c]) * (2 / den);
                e += ccoef[c] * d * d;
            }
            acc += e;
            count++;
        }
    }
    return count ? std::sqrt(acc / count) : std::nan("");
}
