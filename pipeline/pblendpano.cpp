// Two-band seam blending of panorama overlaps.
#include "pblendpano.h"

#include "dmessage.h"
#include "picolor.h"
#include "piresamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

// Samples taken on each side of the centre, so a line shorter than 25 pixels has no edge response
// at all.
const int EDGE_TAPS = 12;
const float STRONG_EDGE2 = 0.5625f;     // |response| > 0.75
const float LOW_EPSILON = 1e-10f;       // low band treated as black
const int SEAM_JUMP = 56;               // beyond this a seam is drawn twice, half strength
const double SEAM_PULL = 0.00015943879; // 1 / 6272: favours the previous line's seam

// Derivative of a Gaussian of sigma 4, f(i) = i exp(-i^2 / 32).
const float* edgeFilt()
{
    // Built once, on the first call. The weights start at f[0] = 0, peak at f[4] = 4 exp(-0.5),
    // about 2.43, and have faded to about 0.13 at f[12].
    static const struct Table {
        float f[EDGE_TAPS + 1];
        Table()
        {
            for (int i = 0; i <= EDGE_TAPS; i++)
                f[i] = (float)(i * std::exp(-i * i / 32.0));
        }
    } table;
    return table.f;
}

float clampf(double v, double lo, double hi)
{
    return (float)(v < lo ? lo : v > hi ? hi : v);
}

// Where output pixel d of a line of n, shifted by shift, reads its source.
float sourcePos(int d, int n, int shift, bool second)
{
    // A shift stretches each piece away from its fixed end: pixel 0 for the first, pixel n - 1 for
    // the second. With n = 101 and shift 10, the first reads 90.9 at d = 100 and the second reads
    // 9.1 at d = 0; with shift 0 both read d itself.
    double den = (double)shift + n - 1;
    if (den <= 0)
        return (float)d;
    // A negative shift can point past the line, as 100 * 100 / 90 = 111 for n = 101 and shift -10,
    // so the position is clamped to the last pixel.
    double p = second ? (n - 1) * (1 - (n - 1 - d) / den) : (double)(n - 1) * d / den;
    return clampf(p, 0, n - 1);
}

// Cross-fade weight of pixel d: falling from 1 for the first piece, rising
// to 1 for the second.
double fadeWeight(int d, int n, bool second)
{
    // The two weights add up to 1 at every pixel: for n = 101 and d = 25 they are about 0.854 and
    // 0.146. A line of one pixel goes wholly to the first piece.
    double a = n > 1 ? M_PI * d / (n - 1) : 0;
    return second ? 0.5 + 0.5 * std::sin(a - M_PI / 2) : 0.5 + 0.5 * std::sin(M_PI / 2 - a);
}

// The two pieces split the line without gap or overlap: the first owns the pixels before the seam,
// the second those from the seam on. A negative seam means a cross-fade, where both write
// everywhere.
bool written(int d, int seam, bool second)
{
    if (seam < 0)
        return true;
    return second ? d >= seam : d < seam;
}

// Blending works by multiplication, so a share of a sample is a power of it. At a seam, half
// strength is the square root, and two such passes multiply to the full value; without a seam the
// weight is the exponent and already includes the half. Full strength at a seam keeps the sign,
// which the edge lines rely on.
float shapeSample(float v, int mode, int seam, double weight)
{
    if (seam >= 0)
        return (mode & PBIhalf) ? (v > 0 ? std::sqrt(v) : 0.f) : v;
    return v > 0 ? (float)std::pow((double)v, weight) : 0.f;
}

} // namespace

void linInterp(float* out, const float* a, const float* b, int count, float t)
{
    for (int c = 0; c < count; c++)
        out[c] = (1 - t) * a[c] + t * b[c];
}

// Writes one piece's share of a line to out, or multiplies it in under PBImultiply. The first pass
// over a line has to be a replacing one, since the multiplying passes build on what out holds.
// Here stride counts floats between pixels, for source and output alike.
void blendInto(float* out, int mode, const float* src, int channels, int stride, int n, int shift,
               int seam)
{
    const bool second = (mode & PBIsecond) != 0;
    float v[4];
    channels = std::min(channels, 4);
    for (int d = 0; d < n; d++) {
        float* o = out + (ptrdiff_t)d * stride;
        if (!written(d, seam, second)) {
            // A replacing pass leaves 1 in the other piece's pixels, so a later multiplying pass
            // sets them alone; a multiplying pass must leave them as they are.
            if (!(mode & PBImultiply))
                std::fill(o, o + channels, 1.f);
            continue;
        }
        float p = sourcePos(d, n, shift, second);
        // The right neighbour is held at the last pixel, where p may equal n - 1.
        int i0 = (int)p, i1 = std::min(i0 + 1, n - 1);
        linInterp(v, src + (ptrdiff_t)i0 * stride, src + (ptrdiff_t)i1 * stride, channels, p - i0);
        double w = seam < 0 ? fadeWeight(d, n, second) * ((mode & PBIhalf) ? 0.5 : 1) : 1;
        for (int c = 0; c < channels; c++) {
            float s = shapeSample(v[c], mode, seam, w);
            o[c] = (mode & PBImultiply) ? o[c] * s : s;
        }
    }
}

// Writes n packed responses to out, whatever the stride of in, and returns how many are strong.
// The response is positive where values fall along the line and negative where they rise.
int compEdge(float* out, const float* in, int stride, int n)
{
    const float* f = edgeFilt();
    int strong = 0;
    for (int k = 0; k < n; k++) {
        out[k] = 0;
        if (k < EDGE_TAPS || k > n - 1 - EDGE_TAPS)
            continue;
        double D = 0, S = 0;
        for (int j = 1; j <= EDGE_TAPS; j++) {
            float before = in[(ptrdiff_t)(k - j) * stride], after = in[(ptrdiff_t)(k + j) * stride];
            D += f[j] * (before - after);
            S += f[j] * (before + after);
        }
        // Dividing by the weighted sum makes the response independent of brightness: doubling all
        // samples changes nothing. The 0.75 limit is met when D / S passes 1/16. A sum of zero or
        // less leaves the plain difference.
        out[k] = (float)(S > 0 ? EDGE_TAPS * D / S : D);
        if (out[k] * out[k] > STRONG_EDGE2)
            strong++;
    }
    return strong;
}

namespace {

// The low bands cross-faded over the whole line: L1^falling x L2^rising.
void fadeLow(float* out, const float* low1, const float* low2, int stride, int n, int shift)
{
    // This pass replaces what out held and the next multiplies into it, so their order matters,
    // and the high bands can go in only afterwards.
    blendInto(out, 0, low1, 3, stride, n, shift, -1);
    blendInto(out, PBImultiply | PBIsecond, low2, 3, stride, n, shift, -1);
}

// Half of a high-band switch at seam: square roots each side, or a
// half-weight cross-fade when there is no seam.
void halfSeam(float* out, const float* high1, const float* high2, int stride, int n, int shift,
              int seam)
{
    blendInto(out, PBImultiply | PBIhalf, high1, 3, stride, n, shift, seam);
    blendInto(out, PBImultiply | PBIhalf | PBIsecond, high2, 3, stride, n, shift, seam);
}

// Multiplies the high bands into the low band already in out, switching from high1 to high2 at
// seam; a negative seam gives a full cross-fade instead.
void fullSeam(float* out, const float* high1, const float* high2, int stride, int n, int shift,
              int seam)
{
    blendInto(out, PBImultiply, high1, 3, stride, n, shift, seam);
    blendInto(out, PBImultiply | PBIsecond, high2, 3, stride, n, shift, seam);
}

// Seam window: 0 at both ends, 1 in the middle, pulled toward the old seam.
double seamWindow(int d, int n, int oldSeam)
{
    double g = 0.5 + 0.5 * std::sin(2 * M_PI * (d + 0.5) / n - M_PI / 2);
    // At 56 pixels from the old seam the divisor is 1 + 3136 / 6272 = 1.5, so a distant edge must
    // be clearly stronger to win.
    if (oldSeam > 0)
        g /= 1 + (double)(d - oldSeam) * (d - oldSeam) * SEAM_PULL;
    return g;
}

// Four lines of n floats within the one buffer of blendLine3. The edge lines are computed once per
// blended line, while line1 and line2 are overwritten for each shift tried.
struct SeamWork {
    const float* edge1;
    const float* edge2;
    float* line1;
    float* line2;
    int n;
};

// Sum of agreeing edge responses at one shift; *best gets the pixel of the
// largest product (the highest one on ties).
double seamScore(const SeamWork& w, int shift, int oldSeam, int* best)
{
    // A seam at n gives the first piece the whole line and a seam at 0 does so for the second, so
    // both calls make plain shifted copies with signs kept.
    blendInto(w.line1, 0, w.edge1, 1, 1, w.n, shift, w.n);
    blendInto(w.line2, PBIsecond, w.edge2, 1, 1, w.n, shift, 0);
    double sum = 0, top = -HUGE_VAL;
    for (int d = 0; d < w.n; d++) {
        // Edges running the same way give a positive product and add to the score; opposite ones
        // take away from it.
        double p = (double)w.line1[d] * w.line2[d] * seamWindow(d, w.n, oldSeam);
        sum += p;
        if (p >= top) {
            top = p;
            *best = d;
        }
    }
    return sum;
}

// Tries the previous shift and its two neighbours, so the shift moves by at most one pixel per
// line and stays within 12 percent of the length: 12 pixels for n = 100. If no sum is above zero,
// seam and shift keep their old values.
void chooseSeam(int* seam, int* shift, const SeamWork& w)
{
    const int limit = 12 * w.n / 100;
    const int t = *shift, oldSeam = *seam;
    double bestSum = 0;
    for (int x = t - 1; x <= t + 1; x++) {
        if (x < -limit)
            continue;
        if (x > limit)
            break;
        int at = -1;
        double sum = seamScore(w, x, oldSeam, &at);
        if (sum > bestSum) {
            bestSum = sum;
            *shift = x;
            *seam = at;
        }
    }
}

} // namespace

// Blends one line; seam and shift carry the state from the line before and are updated for the
// next. On failure out is left untouched.
bool blendLine3(float* out, int* seam, int* shift, const float* high1, const float* low1,
                const float* high2, const float* low2, int stride, int n)
{
    float* work = n > 0 ? (float*)malloc(sizeof(float) * 4 * (size_t)n) : nullptr;
    if (!work) {
        dmessage(DMCmemory, "malloc() failed", __FILE__, __LINE__);
        return false;
    }
    SeamWork w = {work, work + n, work + 2 * n, work + 3 * n, n};
    // The offset of 1 picks the middle channel of each XYZ pixel, Y, so edges are found in
    // luminance only.
    int strong1 = compEdge(work, high1 + 1, stride, n);
    int strong2 = compEdge(work + n, high2 + 1, stride, n);
    const int oldSeam = *seam;
    // Without strong edges in both pieces there is nothing to align a seam on, so the line is
    // cross-faded. If the previous line had a seam, half of it is still drawn here to soften the
    // change.
    if (strong1 == 0 || strong2 == 0) {
        fadeLow(out, low1, low2, stride, n, *shift);
        if (oldSeam < 0) {
            fullSeam(out, high1, high2, stride, n, *shift, -1);
        } else {
            halfSeam(out, high1, high2, stride, n, *shift, oldSeam);
            halfSeam(out, high1, high2, stride, n, *shift, -1);
        }
        *seam = -1;
    } else {
        chooseSeam(seam, shift, w);
        fadeLow(out, low1, low2, stride, n, *shift);
        // A seam going from 40 to 100 jumps 60 pixels, so this line gets half of each; one going
        // from 40 to 90 moves at once.
        if (std::abs(*seam - oldSeam) > SEAM_JUMP) {
            halfSeam(out, high1, high2, stride, n, *shift, oldSeam);
            halfSeam(out, high1, high2, stride, n, *shift, *seam);
        } else {
            fullSeam(out, high1, high2, stride, n, *shift, *seam);
        }
    }
    free(work);
    return true;
}

// ---------------------------------------------------------------- bands

namespace {

// Turns high into the ratio of image to low band, so that multiplying the two gives the image
// back. Where the low band is almost black the ratio is set to 1, which avoids a division by zero.
void divideBands(_ImgStruct* high, const _ImgStruct* low)
{
    const int n = high->xres * 3;
    for (int y = 0; y < high->yres; y++) {
        float* h = (float*)(high->img + (ptrdiff_t)y * high->rowsize);
        const float* l = (const float*)(low->img + (ptrdiff_t)y * low->rowsize);
        for (int i = 0; i < n; i++)
            h[i] = l[i] > LOW_EPSILON ? h[i] / l[i] : 1.f;
    }
}

_ImgStruct xyzImage(int w, int h)
{
    _ImgStruct im = {w, h, &ICS_XYZ, 0, nullptr, nullptr};
    return im;
}

} // namespace

bool sepFreq(_ImgStruct* high, _ImgStruct* low, const _ImgStruct* src)
{
    if (!high || !low || !src || !src->img || !src->csp)
        return false;
    PfreeImage(high);
    PfreeImage(low);
    if (src->xres < 1 || src->yres < 1)
        return false;
    *high = xyzImage(src->xres, src->yres);
    *low = xyzImage(src->xres, src->yres);
    // An overlap narrower than 16 pixels still has a low band: its mean
    // across the narrow side. Refusing it would leave two pieces that join
    // at full size unbuildable at a lower resolution.
    _ImgStruct small = xyzImage(std::max(src->xres / 16, 1), std::max(src->yres / 16, 1));
    // The low band is the image shrunk about 16 times and enlarged again, 800 by 600 going through
    // 50 by 37. It has to be made while high still holds the full image, before divideBands.
    bool ok = PmapImage(high, src, 1.f) && PsizeImage(&small, high, IRBgaussian) &&
              PsizeImage(low, &small, IRBlinear);
    PfreeImage(&small);
    if (!ok) {
        PfreeImage(high);
        PfreeImage(low);
        return false;
    }
    divideBands(high, low);
    return true;
}

// ---------------------------------------------------------------- blending

bool PblendOverlap(_ImgRect* ov, const _ImgRect* r, const _ImgStruct* a, const _ImgStruct* b)
{
    // In the coordinates of a, r gives the right and bottom edges of b, so b starts at r->xright -
    // b->xres. With a 1000 wide, b 800 wide and xright 1500, b starts at 700 and the overlap runs
    // from 700 up to, not including, 1000.
    int64_t x0 = std::max<int64_t>((int64_t)r->xright - b->xres, 0);
    int64_t x1 = std::min<int64_t>(r->xright, a->xres);
    int64_t y0 = std::max<int64_t>((int64_t)r->ybottom - b->yres, 0);
    int64_t y1 = std::min<int64_t>(r->ybottom, a->yres);
    if (x0 >= x1 || y0 >= y1)
        return false;
    *ov = _ImgRect{(int)x0, (int)x1, (int)y0, (int)y1};
    return true;
}

namespace {

// The five working images of one blend.
struct BlendBands {
    _ImgStruct high1, low1, high2, low2, out;
    // All five start as empty headers, so the destructor can release them whichever step a blend
    // stopped at.
    BlendBands() { high1 = low1 = high2 = low2 = out = xyzImage(0, 0); }
    ~BlendBands()
    {
        for (_ImgStruct* im : {&high1, &low1, &high2, &low2, &out})
            PfreeImage(im);
    }
};

// Lets one loop serve rows and columns alike: exchanging stride and step turns the walk by a
// quarter.
struct LineWalk {
    int nlines, n, stride; // lines, pixels per line, floats between pixels
    ptrdiff_t step;        // floats between lines
    // The line where both walks begin, and the seam they start from, or -1 for none.
    int anchorLine, anchorPos;
};

float* lineOf(_ImgStruct* im, const LineWalk& w, int k)
{
    return (float*)im->img + k * w.step;
}

bool blendLines(BlendBands* b, const LineWalk& w, int from, int to, int dir)
{
    // Each walk starts afresh from the anchor with no shift; from there both values pass from line
    // to line, which keeps the seam continuous.
    int seam = w.anchorPos >= 0 && w.anchorPos < w.n ? w.anchorPos : -1, shift = 0;
    for (int k = from; k != to; k += dir)
        if (!blendLine3(lineOf(&b->out, w, k), &seam, &shift, lineOf(&b->high1, w, k),
                        lineOf(&b->low1, w, k), lineOf(&b->high2, w, k), lineOf(&b->low2, w, k),
                        w.stride, w.n))
            return false;
    return true;
}

// Splits both overlaps, the first piece's into high1/low1.
bool splitPieces(BlendBands* b, const _ImgStruct* va, const _ImgStruct* vb, bool aFirst)
{
    const _ImgStruct* first = aFirst ? va : vb;
    const _ImgStruct* second = aFirst ? vb : va;
    if (!sepFreq(&b->high1, &b->low1, first) || !sepFreq(&b->high2, &b->low2, second))
        return false;
    b->out = xyzImage(va->xres, va->yres);
    if (!PnewImage(&b->out, 0))
        return false;
    // One stride and step, taken from out, address all five images, so their rows must be equally
    // long.
    const int row = b->out.rowsize;
    if (b->high1.rowsize != row || b->low1.rowsize != row || b->high2.rowsize != row ||
        b->low2.rowsize != row) {
        dmessage(DMCassert, "Mismatched blend band rows", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool blendOverlap(BlendBands* b, const _ImgRect* r, const _ImgRect& ov, const _ImgStruct* a,
                  const _ImgStruct* bimg, const _ImgStruct* va, const _ImgStruct* vb)
{
    // dx and dy are the offsets between the pieces. The larger one, relative to the summed sizes,
    // decides the line direction: two 1000 by 800 pieces offset by 700 and 50 compare 100000 with
    // 1120000 and are blended along rows.
    int64_t dx = std::llabs((int64_t)bimg->xres - r->xright);
    int64_t dy = std::llabs((int64_t)bimg->yres - r->ybottom);
    bool rows = ((int64_t)a->xres + bimg->xres) * dy < dx * ((int64_t)a->yres + bimg->yres);
    // The first piece is the one further left, or further up when lines are columns.
    bool aFirst = rows ? bimg->xres < r->xright : bimg->yres < r->ybottom;
    if (!splitPieces(b, va, vb, aFirst))
        return false;
    LineWalk w;
    const int w3 = ov.xright - ov.xleft, h = ov.ybottom - ov.ytop;
    const int64_t ax = (int64_t)r->xleft - ov.xleft, ay = (int64_t)r->ytop - ov.ytop;
    const int64_t rowFloats = b->out.rowsize / (int)sizeof(float);
    if (rows)
        w = {h, w3, 3, (ptrdiff_t)rowFloats, 0, 0};
    else
        w = {w3, h, (int)rowFloats, 3, 0, 0};
    int64_t line = rows ? ay : ax, pos = rows ? ax : ay;
    // The limit may equal nlines: the forward walk is then empty and the backward one covers
    // everything. At 0 it is the other way round.
    w.anchorLine = (int)std::min<int64_t>(std::max<int64_t>(line, 0), w.nlines);
    w.anchorPos = pos < 0 || pos >= w.n ? -1 : (int)pos;
    // The second walk starts one line before the anchor, so no line is multiplied twice.
    return blendLines(b, w, w.anchorLine, w.nlines, 1) &&
           blendLines(b, w, w.anchorLine - 1, -1, -1);
}

} // namespace

// Blends only the overlap and maps it to the colour space already set in result. Missing arguments
// leave result as it was; later failures release its image.
bool PblendPano(_ImgStruct* result, const _ImgRect* r, const _ImgStruct* placed,
                const _ImgStruct* added)
{
    if (!result || !r || !placed || !added || !result->csp)
        return false;
    if (!placed->csp || !placed->img || !added->csp || !added->img)
        return false;
    _ImgRect ov, ovB;
    if (!PblendOverlap(&ov, r, placed, added)) {
        PfreeImage(result);
        return false;
    }
    // Moves the overlap into the coordinates of added: with 800 columns and xright 1500 the shift
    // is -700, so columns 700 to 1000 become 0 to 300.
    int64_t sx = (int64_t)added->xres - r->xright, sy = (int64_t)added->yres - r->ybottom;
    ovB = _ImgRect{(int)(ov.xleft + sx), (int)(ov.xright + sx), (int)(ov.ytop + sy),
                   (int)(ov.ybottom + sy)};
    _ImgStruct va = xyzImage(0, 0), vb = xyzImage(0, 0);
    bool ok = PlinkSubimage(&va, placed, &ov) && PlinkSubimage(&vb, added, &ovB);
    BlendBands bands;
    ok = ok && blendOverlap(&bands, r, ov, placed, added, &va, &vb);
    PfreeImage(&va);
    PfreeImage(&vb);
    ok = ok && PmapImage(result, &bands.out, 1.f);
    if (!ok)
        PfreeImage(result);
    return ok;
}

// Scales float samples in place. Other sample types are left unchanged, with a warning and a false
// result.
bool adjustExposure(_ImgStruct* im, float factor)
{
    if (!im || !im->img || !im->csp)
        return false;
    if (im->csp->dtype != IDTfloat) {
        dmessagef(DMCwarning, __FILE__, __LINE__, "Uncorrected exposure difference (%f)",
                  (double)factor);
        return false;
    }
    // Counts samples, not bytes; rows are stepped by rowsize, so bytes past the last pixel are not
    // scaled.
    const int n = im->xres * ImgPixelLen[im->csp->format];
    for (int y = 0; y < im->yres; y++) {
        float* p = (float*)(im->img + (ptrdiff_t)y * im->rowsize);
        for (int i = 0; i < n; i++)
            p[i] *= factor;
    }
    return true;
}
