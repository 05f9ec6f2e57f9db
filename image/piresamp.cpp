// Resampling: nearest neighbour, box reduction, separable linear and cubic
// interpolation and separable Gaussian resampling, once per pixel type.
#include "piresamp.h"
#include "parallelrows.h"
#include "pconvolve.h"
#include "picolor.h"

#include "dmessage.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>


// Resizes and blurs pictures that are held in memory or supplied a row at a time. PsizeImage and
// PsizeRows check the request and let kernelFor choose a kernel from the basis and the size ratio,
// while PblurImage asks for a Gaussian directly. resampleImage allocates the destination, brings
// the source to the destination's pixel size, runs the kernel and converts the result to the
// requested colour space. The interpolating and Gaussian kernels are separable: column weights are
// computed once and shared read-only, then runs of output rows are summed vertically and
// horizontally. Integer samples use fixed-point sums and float samples plain float ones.
const char basisNam[7][10] = {"Fast", "Best", "Nearest", "Box", "Gaussian", "Linear", "Cubic"};

// Starting value for temporaries that are passed to PfreeImage at the end whether or not anything
// was put into them.
static _ImgStruct emptyImage()
{
    _ImgStruct im = {0, 0, nullptr, 0, nullptr, nullptr};
    return im;
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static const uchar* rowOf(const _ImgStruct* im, int y)
{
    // The product is taken in ptrdiff_t, so large pictures do not overflow int and a negative
    // rowsize steps backwards through memory.
    return im->img + (ptrdiff_t)y * im->rowsize;
}

static uchar* rowOf(_ImgStruct* im, int y) { return im->img + (ptrdiff_t)y * im->rowsize; }

// ---------------------------------------------------------------- weights

static void cubic_interp(float w[4], float f)
{
    // Catmull-Rom weights for the samples at -1, 0, 1 and 2 around a point f past sample 0. They
    // sum to 1, and f = 0 gives 0, 1, 0, 0. At f = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625,
    // so results can go outside the range of the inputs.
    float f2 = f * f, f3 = f2 * f;
    w[0] = 0.5f * (2 * f2 - f3 - f);
    w[1] = 0.5f * (3 * f3 - 5 * f2 + 2);
    w[2] = 0.5f * (4 * f2 - 3 * f3 + f);
    w[3] = 0.5f * (f3 - f2);
}

static void linear_interp(float w[4], float f)
{
    // Two-tap weights in the four-tap layout, so that the same row and column loops serve linear
    // and cubic.
    w[0] = 0;
    w[1] = 1 - f;
    w[2] = f;
    w[3] = 0;
}

static void cubic_interp8(int16_t w[4], float f)
{
    // The cubic weights times 256, the usual half being folded into the 128. The outer two are
    // zero or negative, so they round to nearest by subtracting 0.5 before truncation, the inner
    // two by adding it. f = 0.5 gives -16, 144, 144, -16. Since the four are rounded separately
    // the sum can differ slightly from 256: f = 0.1 gives -10, 250, 18, -1, which is 257.
    float f2 = f * f, f3 = f2 * f;
    w[0] = (int16_t)(128 * (2 * f2 - f3 - f) - 0.5f);
    w[1] = (int16_t)(128 * (3 * f3 - 5 * f2 + 2) + 0.5f);
    w[2] = (int16_t)(128 * (4 * f2 - 3 * f3 + f) + 0.5f);
    w[3] = (int16_t)(128 * (f3 - f2) - 0.5f);
}

static void linear_interp8(int16_t w[4], float f)
{
    // The second weight is taken from the first rather than rounded by itself, so the pair sums to
    // exactly 256 and flat areas keep their value. f = 0.3 gives 77 and 179.
    w[2] = (int16_t)(256 * f + 0.5f);
    w[1] = (int16_t)(256 - w[2]);
    w[0] = w[3] = 0;
}

// Source position of destination index d, its base index and fraction.
static int basePos(int d, int D, int S, float* frac)
{
    // Pixel centres are lined up, hence the two halves. Enlarging 2 samples to 4, d = 0 lies at
    // 0.5 * 2 / 4 - 0.5 = -0.25.
    float p = (d + 0.5f) * (float)S / (float)D - 0.5f;
    // Floor, not truncation: -0.25 must give base -1 with fraction 0.75. For d from 0 to D - 1 the
    // base runs from -1 to S - 1, which the guard pixels in interpolateRows rely on.
    int k = p >= 0 ? (int)p : (int)(p - 0.999999f);
    *frac = p - k;
    return k;
}

// ---------------------------------------------------------------- pixel traits

struct ByteTraits {
    // Both passes scale by 256, so a full byte sample ends near 255 * 65536, about 16.7 million,
    // which leaves ample room in 32 bits for cubic overshoot.
    typedef uchar Sample;
    typedef int32_t Acc;
    typedef int16_t W;
    static const char* name() { return "byte"; }
};
// Sixteen-bit samples cannot carry both factors of 256 in a 32-bit sum, so vsum removes the first
// one again after the vertical pass.
struct ShortTraits {
    typedef uint16_t Sample;
    typedef int32_t Acc;
    typedef int16_t W;
    static const char* name() { return "16-bit"; }
};
struct FloatTraits {
    typedef float Sample;
    typedef float Acc;
    typedef float W;
    static const char* name() { return "float"; }
};

static void weightsFor(float w[4], float f, bool linear)
{
    if (linear)
        linear_interp(w, f);
    else
        cubic_interp(w, f);
}
static void weightsFor(int16_t w[4], float f, bool linear)
{
    if (linear)
        linear_interp8(w, f);
    else
        cubic_interp8(w, f);
}

// Vertical sum of four weighted samples, in accumulator form.
static inline int32_t vsum(const int16_t* w, uchar a, uchar b, uchar c, uchar d)
{
    return w[0] * a + w[1] * b + w[2] * c + w[3] * d;
}
// Rounds away the vertical factor of 256. Kept, it would take 65535 to about 4.3 billion after the
// horizontal pass, beyond int32_t. The byte form keeps the factor, and finishInterp differs to
// match.
static inline int32_t vsum(const int16_t* w, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    return (w[0] * (int32_t)a + w[1] * (int32_t)b + w[2] * (int32_t)c + w[3] * (int32_t)d +
            128) >> 8;
}
static inline float vsum(const float* w, float a, float b, float c, float d)
{
    return w[0] * a + w[1] * b + w[2] * c + w[3] * d;
}

// Removes the 65536 left by two passes, with rounding. Cubic undershoot is cut to 0, and 16711679
// is 255 * 65536 - 1, so sums from 255 upwards become 255.
static inline uchar finishInterp(int32_t g, uchar*)
{
    return g <= 0 ? 0 : g > 16711679 ? 255 : (uchar)((g + 32768) >> 16);
}
// One factor of 256 is left here, as vsum has removed the other. The limit 16776959 is 65535 * 256
// - 1.
static inline uint16_t finishInterp(int32_t g, uint16_t*)
{
    return g <= 0 ? 0 : g > 16776959 ? 65535 : (uint16_t)((g + 128) >> 8);
}
// Float results are not clamped, so cubic overshoot and values above 1 survive.
static inline float finishInterp(float g, float*) { return g; }

static const char* channelWord(int nc, bool shortType)
{
    if (nc == 1)
        return "Y";
    return shortType ? "by 3-channel" : "3-channel";
}

// Rows y0 to y1 - 1 of an interpolation, with a row of sums of its own.
template <class T, int NC>
static bool interpolateRows(_ImgStruct* dst, const _ImgStruct* src, const typename T::W* colw,
                            const int* colk, bool linear, int y0, int y1)
{
    typedef typename T::Sample S;
    typedef typename T::Acc A;
    typedef typename T::W W;
    const int SX = src->xres, DX = dst->xres;
    // One row of vertical sums as wide as the source, with two guard pixels at either end. Bases
    // run from -1 to SX - 1 and taps reach from one before the base to two after it, so pixels -2
    // to SX + 1 can be read.
    A* acc = (A*)malloc(sizeof(A) * ((size_t)SX + 4) * NC);
    if (!acc)
        return false;
    A* a = acc + 2 * NC;
    for (int i = y0; i < y1; i++) {
        float f;
        int k = basePos(i, dst->yres, src->yres, &f);
        W rw[4];
        weightsFor(rw, f, linear);
        // Row indices are clamped, which repeats the top and bottom rows beyond the picture's
        // edges.
        const S* r0 = (const S*)rowOf(src, clampi(k - 1, 0, src->yres - 1));
        const S* r1 = (const S*)rowOf(src, clampi(k, 0, src->yres - 1));
        const S* r2 = (const S*)rowOf(src, clampi(k + 1, 0, src->yres - 1));
        const S* r3 = (const S*)rowOf(src, clampi(k + 2, 0, src->yres - 1));
        for (int x = 0; x < SX * NC; x++)
            a[x] = vsum(rw, r0[x], r1[x], r2[x], r3[x]);
        // Copies the edge pixels into the guards so that the column loop needs no clamping. This
        // has to follow the vertical sums, which overwrite the row for each output line.
        for (int c = 0; c < NC; c++) {
            acc[c] = acc[NC + c] = a[c];
            a[SX * NC + c] = a[(SX + 1) * NC + c] = a[(SX - 1) * NC + c];
        }
        S* out = (S*)rowOf(dst, i);
        for (int j = 0; j < DX; j++) {
            const W* w = colw + 4 * j;
            // Points at the leftmost of the four taps, one pixel before the base; for base -1 that
            // is the first guard pixel.
            const A* t = a + (colk[j] - 1) * NC;
            for (int c = 0; c < NC; c++) {
                A g = w[0] * t[c] + w[1] * t[NC + c] + w[2] * t[2 * NC + c] + w[3] * t[3 * NC + c];
                out[j * NC + c] = finishInterp(g, (S*)nullptr);
            }
        }
    }
    free(acc);
    return true;
}

template <class T, int NC>
static int interpolate(_ImgStruct* dst, const _ImgStruct* src, int basis, const char* routine)
{
    typedef typename T::Sample S;
    typedef typename T::Acc A;
    typedef typename T::W W;
    const int SX = src->xres, DX = dst->xres;
    const bool linear = basis == IRBlinear;
    W* colw = (W*)malloc(sizeof(W) * 4 * (size_t)DX);
    int* colk = (int*)malloc(sizeof(int) * (size_t)DX);
    if (!colw || !colk) {
        free(colw);
        free(colk);
        dmessagef(DMCmemory, __FILE__, __LINE__, "malloc() failed in %s", routine);
        return 0;
    }
    // Column positions and weights are the same for each output row, so they are computed once
    // here and only read by the row workers.
    for (int j = 0; j < DX; j++) {
        float f;
        colk[j] = basePos(j, DX, SX, &f);
        weightsFor(colw + 4 * j, f, linear);
    }
    bool isShort = sizeof(S) == 2 && sizeof(A) == 4 && sizeof(W) == 2;
    dmessagef(DMCtrace, __FILE__, __LINE__, "%s interpolation of %dx%d to %dx%d %s %s image",
              basisNam[basis], SX, src->yres, DX, dst->yres, T::name(),
              channelWord(NC, isShort));
    // The second argument estimates the work in a row: four taps for each source sample in the
    // vertical pass and four for each output sample in the horizontal one.
    const bool ok = PforRows(dst->yres, 4.0 * (SX + DX) * NC, [&](int y0, int y1) {
        return interpolateRows<T, NC>(dst, src, colw, colk, linear, y0, y1);
    });
    free(colw);
    free(colk);
    if (!ok)
        dmessagef(DMCmemory, __FILE__, __LINE__, "malloc() failed in %s", routine);
    return ok;
}

// ---------------------------------------------------------------- Gaussian

struct GaussByte {
    // The weights of a pass are scaled by 32767 over the tap radius, so 2h + 1 of them sum to at
    // most 3 * 32767 = 98301. Times 255 that is about 25 million, well inside 32 bits.
    typedef uchar Sample;
    typedef uint32_t Acc;
    typedef int32_t W;
    static const char* name() { return "byte"; }
};
// With samples up to 65535 the same weight sum can reach about 6.4 billion, so row sums need 64
// bits.
struct GaussShort {
    typedef uint16_t Sample;
    typedef uint64_t Acc;
    typedef int32_t W;
    static const char* name() { return "16-bit"; }
};
struct GaussFloat {
    typedef float Sample;
    typedef float Acc;
    typedef float W;
    static const char* name() { return "float"; }
};

static inline int intWeight(double scale, double e) { return (int)(0.5 + scale * e); }

// One weighted source row into the row sums; the byte form is the hot loop
// of 8-bit blurs and gets a wide-vector variant where the CPU has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
static void addRow(uint32_t* a, const uchar* r, int w, int n)
{
    const uint32_t uw = (uint32_t)w;
    for (int x = 0; x < n; x++)
        a[x] += uw * r[x];
}

static void addRow(uint64_t* a, const uint16_t* r, int w, int n)
{
    for (int x = 0; x < n; x++)
        a[x] += (uint64_t)w * r[x];
}

// addRow onto sums of zero, without clearing them first.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
static void setRow(uint32_t* a, const uchar* r, int w, int n)
{
    const uint32_t uw = (uint32_t)w;
    for (int x = 0; x < n; x++)
        a[x] = uw * r[x];
}

static void setRow(uint64_t* a, const uint16_t* r, int w, int n)
{
    for (int x = 0; x < n; x++)
        a[x] = (uint64_t)w * r[x];
}

// Integer quotient s / d by the reciprocal of d. Sums stay below 2^53,
// divisors below 2^17 and quotients below 2^24, so a quotient that is not
// whole lies at least 1/d below the next integer: the product, nudged by
// 1e-7, truncates to exactly s / d.
static inline uint64_t exactQuotient(uint64_t s, double recip)
{
    // The nudge matters when the reciprocal was rounded down: 9 / 3 might come out just below 3
    // and truncate to 2. For 8 / 3 the product is 2.667, and the nudge is far too small to lift it
    // to 3.
    return (uint64_t)((double)s * recip + 1e-7);
}

// exactQuotient(s * f, recip) for 32-bit s and f a power of two, in steps a
// vector unit has: both halves of s convert to double exactly, and the
// quotient stays below 2^31.
static inline uint32_t quotient32(uint32_t s, double f, double recip)
{
    double d = (double)(int32_t)(s >> 16) * 65536.0 + (double)(int32_t)(s & 0xffff);
    return (uint32_t)(int32_t)(d * f * recip + 1e-7);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
static void quotientRow(uint32_t* a, int n, double f, double recip)
{
    for (int x = 0; x < n; x++)
        a[x] = quotient32(a[x], f, recip);
}

// finishGauss without a branch per sample.
static inline uchar finishNarrow(uint32_t q, uchar*) { return (uchar)((q < 65535 ? q : 65535) >> 8); }
static inline uint16_t finishNarrow(uint32_t q, uint16_t*) { return (uint16_t)(q < 65535 ? q : 65535); }

// The source rows of a resize, read from a picture.
struct PictureRows {
    // Offers the same Ok and Row calls as MadeRows, so the row passes compile against either. It
    // points straight into the picture, holds no buffer and cannot fail.
    const _ImgStruct* pic;
    bool Ok() const { return true; }
    const uchar* Row(int y) { return rowOf(pic, y); }
};

// The source rows of a resize made on request: each run of output rows
// keeps the last few it made, since neighbouring output rows share most of
// their taps. A row is used at once, before the next is asked for.
class MadeRows {
public:
    // A row is stored in slot y modulo the slot count, so that many consecutive rows fit without
    // displacing one another. PsizeRows asks for 2 * hy + 2 slots, one more than an output row's
    // taps. The source function is kept by reference and must outlive this object.
    MadeRows(const ProwSource& make, size_t rowBytes, int keep)
        : make(make), bytes(rowBytes), slots(keep > 0 ? keep : 1)
    {
        rows = (uchar*)malloc(bytes * (size_t)slots);
        held = (int*)malloc(sizeof(int) * (size_t)slots);
        // Row numbers start at 0, so -1 marks an empty slot. Ok has to be checked before Row is
        // called, since either allocation may have failed.
        if (held)
            for (int k = 0; k < slots; k++)
                held[k] = -1;
    }
    ~MadeRows()
    {
        free(rows);
        free(held);
    }
    MadeRows(const MadeRows&) = delete;
    MadeRows& operator=(const MadeRows&) = delete;
    bool Ok() const { return rows && held; }
    // Null when the row cannot be made.
    const uchar* Row(int y)
    {
        // With 8 slots, rows 3 and 11 share slot 3, so the pointer returned for row 3 holds other
        // pixels once row 11 has been made.
        const int k = y % slots;
        uchar* r = rows + bytes * (size_t)k;
        if (held[k] != y) {
            // The slot is marked empty before the call because a failed make may leave it partly
            // written; the old number would then vouch for wrong pixels.
            held[k] = -1;
            if (!make(y, r))
                return nullptr;
            held[k] = y;
        }
        return r;
    }

private:
    const ProwSource& make;
    size_t bytes;
    int slots;
    uchar* rows = nullptr;
    int* held = nullptr;
};

// Integer row pass: adds kept rows with integer weights, then normalises.
// False when a source row cannot be had.
template <class T, int NC, class Rows>
static bool gaussRowsInt(typename T::Acc* a, Rows& src, int SX, int SY, int i, float sy, int hy,
                         double v)
{
    typedef typename T::Sample S;
    const int n = SX * NC;
    // z is the output row's centre in source rows and b the source row that contains it. Halving
    // 100 rows to 50, output row 0 has z = 1.0 and b = 1.
    float z = (i + 0.5f) / sy;
    int b = (int)z;
    // Dividing by the tap radius keeps the sum of weights, and so the accumulators, bounded
    // however many rows are taken.
    double scale = 32767.0 / (hy > 0 ? hy : 1);
    uint64_t sum = 0;
    for (int t = -hy; t <= hy; t++) {
        // Distance is measured in output pixels, the unit of the radius. In the halving example t
        // = -1 and t = 0 lie at -0.25 and 0.25 and get equal weights.
        double d = (b + t + 0.5 - z) * sy;
        int w = intWeight(scale, std::exp(-d * d / v));
        // Negligible taps are dropped before their row is requested, which saves making it. They
        // are left out of the sum as well, so the remaining weights still normalise correctly.
        if (w <= 19)
            continue;
        const S* r = (const S*)src.Row(clampi(b + t, 0, SY - 1));
        if (!r)
            return false;
        // A kept weight is at least 20, so a zero sum means that no row has been stored yet and
        // the accumulators still hold old values. The first row must overwrite them.
        if (sum == 0)
            setRow(a, r, w, n);
        else
            addRow(a, r, w, n);
        sum += (uint64_t)w;
    }
    // This is certain once hy passes 1680, as 32767 / hy is then below 19.5 and even a centred tap
    // rounds to 19 or less.
    if (sum == 0) { // every tap under the cut-off: take the nearest row
        const S* r = (const S*)src.Row(clampi(b, 0, SY - 1));
        if (!r)
            return false;
        // Leaves the row in the same scale as the normal path: bytes times 256, 16-bit samples as
        // they are.
        for (int x = 0; x < n; x++)
            a[x] = sizeof(S) == 1 ? (typename T::Acc)r[x] * 256 : r[x];
        return true;
    }
    double recip = 1.0 / (double)sum;
    // Byte rows keep eight fraction bits through the horizontal pass, and finishGauss or
    // finishNarrow drops them. Both integer types thus leave here with values below 65536, which
    // ColInfo's narrow flag depends on.
    if constexpr (sizeof(S) == 1)
        quotientRow(a, n, 256.0, recip);
    else
        for (int x = 0; x < n; x++)
            a[x] = (typename T::Acc)exactQuotient((uint64_t)a[x], recip);
    return true;
}

static double rowWeight(int b, int q, float z, float sy, double v)
{
    double d = (b + q + 0.5 - z) * sy;
    double g = std::exp(-d * d / v);
    // At 3.2 radii the weight is still exp(-5.12), about 0.006, so this cuts only taps beyond
    // roughly 3.5 radii.
    return g < 0.002 ? 0 : g;
}

template <class T, int NC, class Rows>
static bool gaussRowsFloat(float* a, Rows& src, int SX, int SY, int i, float sy, int hy, double v)
{
    const int n = SX * NC;
    memset(a, 0, sizeof(float) * (size_t)n);
    float z = (i + 0.5f) / sy;
    int b = (int)z;
    double sum = 0;
    // The weights are summed before rows are touched, so that the second loop can add rows already
    // normalised and needs no division afterwards.
    for (int q = -hy; q <= hy; q++)
        sum += rowWeight(b, q, z, sy, v);
    if (sum == 0) {
        // With no usable weight the nearest source row is copied unchanged, as in the integer
        // pass.
        const uchar* r = src.Row(clampi(b, 0, SY - 1));
        if (!r)
            return false;
        memcpy(a, r, sizeof(float) * (size_t)n);
        return true;
    }
    for (int q = -hy; q <= hy; q++) {
        float w = (float)(rowWeight(b, q, z, sy, v) / sum);
        if (w <= 1e-8f)
            continue;
        const float* r = (const float*)src.Row(clampi(b + q, 0, SY - 1));
        if (!r)
            return false;
        for (int x = 0; x < n; x++)
            a[x] += w * r[x];
    }
    return true;
}

static inline uchar finishGauss(uint64_t q, uchar*) { return q > 65279 ? 255 : (uchar)(q >> 8); }
static inline uint16_t finishGauss(uint64_t q, uint16_t*)
{
    return q >= 65536 ? 65535 : (uint16_t)q;
}

// What the horizontal pass needs for one output column besides its weights. The weights lie in a
// separate table, nt to a column.
struct ColInfo {
    int m;           // source index of the column's centre tap
    float fsum;      // weight sums
    uint64_t isum;
    double recip;    // 1 / isum
    bool narrow;     // integer sums fit 32 bits
};


// Horizontal pass: each destination column from its taps of the row sums.
template <class T, int NC>
static void gaussColumns(typename T::Sample* out, const typename T::Acc* acc,
                         const typename T::W* colw, const ColInfo* cols, int DX, int nt, int hx)
{
    typedef typename T::Sample S;
    typedef typename T::W W;
    typedef typename T::Acc A;
    constexpr bool isFloat = std::is_same<S, float>::value;
    typedef typename std::conditional<isFloat, float, uint64_t>::type Sum;
    for (int j = 0; j < DX; j++) {
        const ColInfo& ci = cols[j];
        const W* w = colw + (size_t)j * nt;
        // acc begins hx guard pixels before source pixel 0, so entry m is source pixel m - hx, the
        // leftmost tap, and t[hx * NC] is the centre tap.
        const A* t = acc + (size_t)ci.m * NC; // entry m + t, guard-shifted by hx
        Sum s[NC] = {};
        if constexpr (!isFloat) {
            // Plain 32-bit sums are quicker and give the same result when the flag holds. Casting
            // 64-bit row sums down loses nothing, as they are below 65536 by now.
            if (ci.narrow) {
                uint32_t n32[NC] = {};
                for (int q = 0; q < nt; q++)
                    for (int c = 0; c < NC; c++)
                        n32[c] += (uint32_t)w[q] * (uint32_t)t[q * NC + c];
                for (int c = 0; c < NC; c++)
                    s[c] = n32[c];
            }
        }
        if (isFloat || !ci.narrow)
            for (int q = 0; q < nt; q++)
                for (int c = 0; c < NC; c++)
                    s[c] += (Sum)w[q] * (Sum)t[q * NC + c];
        for (int c = 0; c < NC; c++) {
            if constexpr (isFloat) {
                // If the weights sum to zero, the centre tap is used instead of dividing by zero;
                // the integer branch does the same.
                out[j * NC + c] = ci.fsum != 0 ? s[c] / ci.fsum : (float)t[hx * NC + c];
            } else {
                uint64_t qv = ci.isum ? exactQuotient(s[c], ci.recip) : (uint64_t)t[hx * NC + c];
                out[j * NC + c] = (S)finishGauss(qv, (S*)nullptr);
            }
        }
    }
}

// Horizontal pass when every column has the same taps centred on itself
// (a blur at the source size): one convolution along the interleaved row,
// a block at a time so the sums stay in cache and the loops vectorise.
template <class T, int NC>
static void gaussColumnsFlat(typename T::Sample* out, const typename T::Acc* acc,
                             const typename T::W* w, const ColInfo& ci, int n, int nt, int hx)
{
    typedef typename T::Sample S;
    constexpr bool isFloat = std::is_same<S, float>::value;
    constexpr int B = 256;
    // Here n counts samples, not pixels. Neighbouring pixels of one channel are NC samples apart,
    // so tap q of sample k is at k + q * NC and channels need no loop of their own.
    for (int k0 = 0; k0 < n; k0 += B) {
        const int m = n - k0 < B ? n - k0 : B;
        const typename T::Acc* t = acc + k0;
        S* o = out + k0;
        if constexpr (isFloat) {
            float s[B];
            for (int k = 0; k < m; k++)
                s[k] = 0;
            for (int q = 0; q < nt; q++) {
                const float wq = w[q];
                const float* r = t + q * NC;
                for (int k = 0; k < m; k++)
                    s[k] += wq * r[k];
            }
            for (int k = 0; k < m; k++)
                o[k] = ci.fsum != 0 ? s[k] / ci.fsum : t[hx * NC + k];
        } else if (ci.narrow && ci.isum) {
            // The narrow case turns the loops inside out: one tap is added across the whole block,
            // then the block is divided and clamped as a unit. The last branch goes sample by
            // sample in 64 bits.
            uint32_t s[B];
            for (int k = 0; k < m; k++)
                s[k] = 0;
            for (int q = 0; q < nt; q++) {
                const uint32_t wq = (uint32_t)w[q];
                const typename T::Acc* r = t + q * NC;
                for (int k = 0; k < m; k++)
                    s[k] += wq * (uint32_t)r[k];
            }
            quotientRow(s, m, 1.0, ci.recip);
            for (int k = 0; k < m; k++)
                o[k] = finishNarrow(s[k], (S*)nullptr);
        } else {
            for (int k = 0; k < m; k++) {
                uint64_t s = 0;
                for (int q = 0; q < nt; q++)
                    s += (uint64_t)w[q] * (uint64_t)t[q * NC + k];
                uint64_t qv = ci.isum ? exactQuotient(s, ci.recip) : (uint64_t)t[hx * NC + k];
                o[k] = (S)finishGauss(qv, (S*)nullptr);
            }
        }
    }
}

// True when every destination column is centred on the same source column
// with the same taps.
template <class W>
static bool sameTaps(const W* colw, const ColInfo* cols, int DX, int SX, int nt)
{
    if (DX != SX)
        return false;
    // Equal widths alone do not settle it, because positions are computed in float and j + 0.5 is
    // no longer exact from 2^23 on. The weights are therefore compared byte for byte with those of
    // column 0.
    for (int j = 0; j < DX; j++)
        if (cols[j].m != j || memcmp(colw + (size_t)j * nt, colw, sizeof(W) * (size_t)nt) != 0)
            return false;
    return true;
}

// The source rows (or columns) on either side of an output one that a
// Gaussian of radius r at scale s takes.
static int tapsAside(float r, float s)
{
    // Takes 3.2 radii, rounded to whole source pixels. For r = 0.42, an unchanged size (s = 1)
    // gives 1, halving (s = 0.5) gives 3 and a tenth (s = 0.1) gives 13.
    return (int)(0.5 + 3.2 * r / s);
}

// A Gaussian resample of an SX by SY source whose rows each run of output
// rows reads through rowsOf(hy), hy the rows on either side an output row
// takes.
template <class T, int NC, class RowsOf>
static int gaussian(_ImgStruct* dst, int SX, int SY, const RowsOf& rowsOf, float r,
                    const char* routine)
{
    typedef typename T::Sample S;
    typedef typename T::Acc A;
    typedef typename T::W W;
    constexpr bool isFloat = std::is_same<S, float>::value;
    const int DX = dst->xres;
    float sx = (float)DX / SX, sy = (float)dst->yres / SY;
    int hx = tapsAside(r, sx), hy = tapsAside(r, sy);
    // Twice the squared radius, the divisor in exp(-d * d / v) for both directions.
    double v = 2.0 * r * r;
    int nt = 2 * hx + 1;
    // Stops before the weight table and guard bands grow out of bounds; past this point nt is at
    // most 200001.
    if (hx > 100000 || hy > 100000)
        return 0;
    W* colw = (W*)malloc(sizeof(W) * (size_t)DX * nt);
    ColInfo* cols = (ColInfo*)malloc(sizeof(ColInfo) * (size_t)DX);
    if (!colw || !cols) {
        free(colw);
        free(cols);
        dmessagef(DMCmemory, __FILE__, __LINE__, "malloc() failed in %s", routine);
        return 0;
    }
    double scale = 32767.0 / (hx > 0 ? hx : 1);
    for (int j = 0; j < DX; j++) {
        float z = (j + 0.5f) / sx;
        int b = (int)z;
        float fsum = 0;
        uint64_t isum = 0;
        for (int t = -hx; t <= hx; t++) {
            double d = (b + t + 0.5 - z) * sx;
            double e = std::exp(-d * d / v);
            // Float weights are used as they are and normalised later by fsum; integer ones are
            // scaled and rounded, and divided out through recip.
            W w = isFloat ? (W)e : (W)intWeight(scale, e);
            colw[(size_t)j * nt + t + hx] = w;
            fsum += (float)w;
            isum += (uint64_t)w;
        }
        int m = (int)((j + 0.5f) / sx);
        // Keeps the centre inside the picture if float rounding carries the last column to SX.
        // From SX - 1 the rightmost tap is entry SX - 1 + 2 * hx, the last one in the row buffer.
        cols[j].m = m > SX - 1 ? SX - 1 : m;
        cols[j].fsum = fsum;
        cols[j].isum = isum;
        cols[j].recip = isum ? 1.0 / (double)isum : 0;
        // The bound admits weight sums up to 65537, since 65537 * 65535 is 2^32 - 1.
        cols[j].narrow = isum * 65535 < ((uint64_t)1 << 32); // row sums stay below 65536
    }
    dmessagef(DMCtrace, __FILE__, __LINE__, "Gaussian resample of %dx%d to %dx%d %s %s image",
              SX, SY, DX, dst->yres, T::name(), channelWord(NC, sizeof(S) == 2));
    // img is the lowest address of the pixels only when rows run upwards in memory, so the range
    // is described only in that case.
    if (dst->rowsize > 0)
        PpreferHugePages(dst->img, (size_t)dst->rowsize * (size_t)dst->yres);
    const bool flat = sameTaps(colw, cols, DX, SX, nt);
    const double rowWork = ((double)(2 * hy + 1) * SX + (double)DX * nt) * NC;
    // Tells a source row that could not be had from a failed allocation, so that the malloc
    // message below is not given for the former. It is atomic because several row workers may set
    // it.
    std::atomic<bool> sourceFailed{false};
    const bool ok = PforRows(dst->yres, rowWork, [&](int y0, int y1) {
        // Made for each run of rows, so a row cache belongs to one worker and needs no locking.
        auto src = rowsOf(hy);
        A* acc = (A*)malloc(sizeof(A) * ((size_t)SX + 2 * (size_t)hx) * NC);
        if (!acc || !src.Ok()) {
            free(acc);
            return false;
        }
        A* a = acc + (size_t)hx * NC;
        for (int i = y0; i < y1; i++) {
            bool got;
            if constexpr (isFloat)
                got = gaussRowsFloat<T, NC>(a, src, SX, SY, i, sy, hy, v);
            else
                got = gaussRowsInt<T, NC>(a, src, SX, SY, i, sy, hy, v);
            if (!got) {
                sourceFailed.store(true);
                free(acc);
                return false;
            }
            // Repeats the first and last pixel through hx guards at either end, so taps beyond the
            // edges need no test. It is redone for each output row, as the row pass has just
            // rewritten the sums.
            for (int g = 0; g < hx; g++)
                for (int c = 0; c < NC; c++) {
                    acc[g * NC + c] = a[c];
                    a[(SX + g) * NC + c] = a[(SX - 1) * NC + c];
                }
            // In the flat case column 0 stands for all columns: its weights are the first nt in
            // the table, and its centre is pixel 0, so the convolution starts at acc.
            if (flat)
                gaussColumnsFlat<T, NC>((S*)rowOf(dst, i), acc, colw, cols[0], DX * NC, nt, hx);
            else
                gaussColumns<T, NC>((S*)rowOf(dst, i), acc, colw, cols, DX, nt, hx);
        }
        free(acc);
        return true;
    });
    free(colw);
    free(cols);
    if (!ok && !sourceFailed.load())
        dmessagef(DMCmemory, __FILE__, __LINE__, "malloc() failed in %s", routine);
    return ok;
}

template <class T, int NC>
static int gaussian(_ImgStruct* dst, const _ImgStruct* src, float r, const char* routine)
{
    return gaussian<T, NC>(dst, src->xres, src->yres, [src](int) { return PictureRows{src}; },
                           r, routine);
}

// ---------------------------------------------------------------- nearest and box

static int nearestN(_ImgStruct* dst, const _ImgStruct* src)
{
    dmessagef(DMCtrace, __FILE__, __LINE__, "Nearest neighbor resample of %dx%d to %dx%d image",
              src->xres, src->yres, dst->xres, dst->yres);
    // One pixel size serves both pictures, since pixels are copied as raw bytes. resampleImage
    // converts the source first when the sizes differ.
    int bpp = ImgPixelSize(dst->csp);
    int* col = (int*)malloc(sizeof(int) * (size_t)dst->xres);
    if (!col) {
        dmessage(DMCmemory, "malloc() failed in nearestN", __FILE__, __LINE__);
        return 0;
    }
    // Picks the source pixel under the output pixel's centre. Reducing 10 columns to 4 takes 1, 3,
    // 6 and 8.
    for (int j = 0; j < dst->xres; j++)
        col[j] = clampi((int)((j + 0.5f) * (float)src->xres / dst->xres), 0, src->xres - 1);
    for (int i = 0; i < dst->yres; i++) {
        int sy = clampi((int)((i + 0.5f) * (float)src->yres / dst->yres), 0, src->yres - 1);
        const uchar* s = rowOf(src, sy);
        uchar* d = rowOf(dst, i);
        for (int j = 0; j < dst->xres; j++)
            memcpy(d + (size_t)j * bpp, s + (size_t)col[j] * bpp, (size_t)bpp);
    }
    free(col);
    return 1;
}

static int boxDownsample(_ImgStruct* dst, const _ImgStruct* src)
{
    // Whole-number box sizes, rounded down: 1000 columns to 300 averages 3 source columns for each
    // output one.
    int fx = src->xres / dst->xres, fy = src->yres / dst->yres;
    // An unreduced direction keeps one sample rather than none.
    if (fx < 1)
        fx = 1;
    if (fy < 1)
        fy = 1;
    size_t n = (size_t)fx * (size_t)fy;
    // The list is handed on without a length; the extra entry at its end stays zero from calloc.
    ImgSampleWeight* list = (ImgSampleWeight*)calloc(n + 1, sizeof(ImgSampleWeight));
    // The size limit keeps the offsets below within int16_t.
    if (!list || fx > 32767 || fy > 32767) {
        free(list);
        dmessage(DMCmemory, "calloc() failed in boxDownsample", __FILE__, __LINE__);
        return 0;
    }
    for (int i = 0; i < fy; i++)
        for (int j = 0; j < fx; j++) {
            ImgSampleWeight& e = list[(size_t)i * fx + j];
            e.weight = 1.f / (float)n;
            // Offsets are centred on the sampled pixel: a box of 3 covers -1 to 1, a box of 4
            // covers -2 to 1.
            e.xoff = (int16_t)(j - fx / 2);
            e.yoff = (int16_t)(i - fy / 2);
        }
    dmessagef(DMCtrace, __FILE__, __LINE__, "Box downsample of %dx%d to %dx%d image", src->xres,
              src->yres, dst->xres, dst->yres);
    const ImgSampleWeight* lists[1] = {list};
    int ok = PsampleImage(dst, src, lists, 1, 1, 0, 0, nullptr, nullptr, PSMall, Pblack);
    free(list);
    return ok;
}

// ---------------------------------------------------------------- dispatch

static int pixelTypeCode(const _ImgColorSpace* cs)
{
    // Packs channel count and sample type into one number for the switches below: the type is in
    // the low three bits and the channel count less one above them. One channel of type 1 gives (8
    // | 1) - 8 = 1, three channels of type 3 give (24 | 3) - 8 = 19.
    return (ImgPixelLen[cs->format] * 8 | cs->dtype) - 8;
}

static int interpDispatch(_ImgStruct* dst, const _ImgStruct* src, int basis, int code)
{
    switch (code) {
    case 0:
        return interpolate<ByteTraits, 1>(dst, src, basis, "interpY8");
    case 1:
        return interpolate<ShortTraits, 1>(dst, src, basis, "interpY16");
    case 3:
        return interpolate<FloatTraits, 1>(dst, src, basis, "interpY");
    case 16:
        return interpolate<ByteTraits, 3>(dst, src, basis, "interpRGB24");
    case 17:
        return interpolate<ShortTraits, 3>(dst, src, basis, "interpRGB48");
    case 19:
        return interpolate<FloatTraits, 3>(dst, src, basis, "interpRGB");
    }
    dmessage(DMCparameter, "Unsupported pixel type", __FILE__, __LINE__);
    return 0;
}

template <class RowsOf>
static int gaussDispatch(_ImgStruct* dst, int SX, int SY, const RowsOf& rowsOf, float radius,
                         int code)
{
    switch (code) {
    case 0:
        return gaussian<GaussByte, 1>(dst, SX, SY, rowsOf, radius, "gaussianY8");
    case 1:
        return gaussian<GaussShort, 1>(dst, SX, SY, rowsOf, radius, "gaussianY16");
    case 3:
        return gaussian<GaussFloat, 1>(dst, SX, SY, rowsOf, radius, "gaussianY");
    case 16:
        return gaussian<GaussByte, 3>(dst, SX, SY, rowsOf, radius, "gaussianRGB24");
    case 17:
        return gaussian<GaussShort, 3>(dst, SX, SY, rowsOf, radius, "gaussianRGB48");
    case 19:
        return gaussian<GaussFloat, 3>(dst, SX, SY, rowsOf, radius, "gaussianRGB");
    }
    dmessage(DMCparameter, "Unsupported pixel type", __FILE__, __LINE__);
    return 0;
}

static int gaussDispatch(_ImgStruct* dst, const _ImgStruct* src, float radius, int code)
{
    return gaussDispatch(dst, src->xres, src->yres, [src](int) { return PictureRows{src}; },
                         radius, code);
}

static int resampleImage(_ImgStruct* dst, const _ImgStruct* src, int basis, float radius,
                         bool prestep = true);

// Float sources are reduced in float before a smaller destination type.
static int floatPreStep(_ImgStruct* dst, const _ImgStruct* src, int basis, float radius)
{
    // The temporary has the destination's size but the source's float space, so the averaging is
    // done before values are rounded to the smaller type. The inner call passes prestep as false,
    // so this step is not entered again.
    _ImgStruct tmp = {dst->xres, dst->yres, src->csp, 0, nullptr, nullptr};
    int ok = resampleImage(&tmp, src, basis, radius, false) && PmapImage(dst, &tmp, 1.f);
    PfreeImage(&tmp);
    return ok;
}

static int runKernel(_ImgStruct* dst, const _ImgStruct* from, int basis, float radius)
{
    // The radius is in output pixels, so when both directions grow it is raised by the geometric
    // mean of the two scales to cover the same source area. From 100x100 to 200x400 the factor is
    // the square root of 8, turning 0.42 into about 1.19.
    if (basis == IRBgaussian && dst->xres > from->xres && dst->yres > from->yres)
        radius *= (float)std::sqrt((double)dst->xres * dst->yres /
                                   ((double)from->xres * from->yres));
    if (basis == IRBnearest)
        return nearestN(dst, from);
    if (basis == IRBbox)
        return boxDownsample(dst, from);
    if (basis == IRBgaussian)
        return gaussDispatch(dst, from, radius, pixelTypeCode(from->csp));
    return interpDispatch(dst, from, basis, pixelTypeCode(from->csp));
}

static int resampleImage(_ImgStruct* dst, const _ImgStruct* src, int basis, float radius,
                         bool prestep)
{
    // Has to be noted before PnewImage, after which the pixel pointer no longer tells whose pixels
    // they are.
    const bool given = dst->img != nullptr;
    const _ImgColorSpace* requested = nullptr;
    if (prestep && src->xres > dst->xres && src->csp->dtype == IDTfloat &&
        dst->csp->dtype != IDTfloat) {
        // Pixels supplied by the caller cannot hold the float result, so a separate picture is
        // used. Otherwise dst itself is allocated in the source's float space and converted at the
        // end, which saves the extra picture.
        if (dst->img)
            return floatPreStep(dst, src, basis, radius);
        requested = dst->csp;
        dst->csp = src->csp;
    }
    if (!PnewImage(dst, 0)) {
        if (requested)
            dst->csp = requested;
        return 0;
    }
    if (!requested)
        requested = dst->csp;
    _ImgStruct tmp = emptyImage();
    const _ImgStruct* from = src;
    // Only the pixel size has to agree before the kernel runs. Spaces of equal size that differ
    // otherwise are resampled as they are and converted afterwards.
    if (ImgPixelSize(dst->csp) != ImgPixelSize(src->csp)) {
        tmp = {src->xres, src->yres, dst->csp, 0, nullptr, nullptr};
        if (!PmapImage(&tmp, src, 1.f)) {
            PfreeImage(dst);
            return 0;
        }
        from = &tmp;
    }
    // A copy, taken before PfreeImage(&tmp), because from may be that temporary and its colour
    // space is still needed to label the result.
    _ImgColorSpace work = *from->csp;
    work.cstatic = 0;
    int ok = runKernel(dst, from, basis, radius);
    PfreeImage(&tmp);
    if (!ok) {
        PfreeImage(dst);
        // PfreeImage may have cleared the colour space; the caller gets back the one it asked for
        // even on failure.
        if (!dst->csp)
            dst->csp = requested;
        return 0;
    }
    if (PmatchColorSpace(requested, &work, PICMall))
        return 1;
    // The pixels are in the working space: label them so, then convert.
    // Pixels the caller gave stay where they are, under the label it gave
    // them (a view into a larger image, in a space of its own).
    dst->csp = &work;
    return given ? PconvertInPlace(dst, requested, 1.f) : PconvertColorSpace(dst, requested, 1.f);
}

// ---------------------------------------------------------------- public

// The kernel that resizes a w by h source to dst for basis; -1 (with the
// message) for an unknown basis.
static int kernelFor(const _ImgStruct* dst, int w, int h, int basis)
{
    if (basis < 0 || basis > IRBcubic) {
        dmessage(DMCparameter, "Unknown resampling basis", __FILE__, __LINE__);
        return -1;
    }
    // A mild change is an enlargement or a reduction by up to about 1.62 in both directions. From
    // 1000 columns, 620 is mild (1004 after truncation) and 600 is not (972). A Gaussian request
    // counts as mild only when neither direction shrinks.
    const bool mild = basis == IRBgaussian
                          ? dst->xres >= w && dst->yres >= h
                          : (int)(1.62 * dst->xres) >= w && (int)(1.62 * dst->yres) >= h;
    // Both tables are indexed by basis, in the order of basisNam. A mild change interpolates or
    // takes the nearest pixel; a strong one averages, so that source pixels between samples still
    // count, except for Fast and Nearest.
    static const int mildMap[7] = {IRBnearest, IRBcubic,  IRBnearest, IRBnearest,
                                   IRBlinear,  IRBlinear, IRBcubic};
    static const int strongMap[7] = {IRBnearest,  IRBgaussian, IRBnearest, IRBbox,
                                     IRBgaussian, IRBgaussian, IRBgaussian};
    return mild ? mildMap[basis] : strongMap[basis];
}

int PsizeImage(_ImgStruct* dst, const _ImgStruct* src, int basis)
{
    if (!src || !src->csp || !src->img)
        return 0;
    if (dst == src)
        return 1;
    if (!dst || !dst->csp || dst->xres <= 0 || dst->yres <= 0)
        return 0;
    // At equal size there is nothing to resample, only a possible change of colour space.
    if (dst->xres == src->xres && dst->yres == src->yres)
        return PmapImage(dst, src, 1.f);
    if (PimagesOverlap(dst, src)) {
        dmessage(DMCparameter, "Cannot resample image onto itself", __FILE__, __LINE__);
        return 0;
    }
    const int kernel = kernelFor(dst, src->xres, src->yres, basis);
    return kernel >= 0 && resampleImage(dst, src, kernel, 0.42f);
}

// The most bytes of made rows one thread keeps.
static const size_t MAX_KEPT_BYTES = (size_t)8 << 20;

int PsizeRows(_ImgStruct* dst, int w, int h, const ProwSource& make, int basis)
{
    if (!dst || !dst->csp || dst->xres <= 0 || dst->yres <= 0 || w <= 0 || h <= 0)
        return 0;
    const int kernel = kernelFor(dst, w, h, basis);
    if (kernel < 0 || !PnewImage(dst, 0))
        return 0;
    const _ImgColorSpace* cs = dst->csp;
    const size_t rowBytes = (size_t)w * (size_t)ImgPixelSize(cs);
    const float radius = 0.42f;
    // The 2 * hy + 2 slots that a worker's MadeRows will hold. From 4000 rows to 500, hy is 11 and
    // 24 rows are kept, so rows of up to 349525 bytes stay within the limit.
    const size_t kept = 2 * (size_t)tapsAside(radius, (float)dst->yres / h) + 2;
    // The source is in dst's space: no conversion before or after.
    if (kernel == IRBgaussian && (dst->xres != w || dst->yres != h) &&
        kept * rowBytes <= MAX_KEPT_BYTES)
        return gaussDispatch(dst, w, h,
                             [&](int hy) { return MadeRows(make, rowBytes, 2 * hy + 2); },
                             radius, pixelTypeCode(cs));
    // Other kernels, and reductions so strong that each output row takes
    // a large part of the source, read the whole source.
    _ImgStruct src = {w, h, cs, 0, nullptr, nullptr};
    if (!PnewImage(&src, 0))
        return 0;
    // Rows are requested in runs that may go on side by side, so make must cope with concurrent
    // calls for different rows.
    const bool made = PforRows(h, (double)rowBytes, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++)
            if (!make(y, src.img + (ptrdiff_t)y * src.rowsize))
                return false;
        return true;
    });
    // PsizeImage picks the kernel again from the same sizes and basis, and covers the equal-size
    // case, which becomes a plain copy.
    const int ok = made && PsizeImage(dst, &src, basis);
    PfreeImage(&src);
    return ok;
}

// The colour space for blur temporaries.
static const _ImgColorSpace* blurSpace(const _ImgStruct* dst, const _ImgStruct* src)
{
    // With equal sample types the space with fewer channels wins, which means less work; otherwise
    // the one with the higher type code does.
    const _ImgColorSpace *d = dst->csp, *s = src->csp;
    if (d->dtype == s->dtype)
        return ImgPixelLen[s->format] < ImgPixelLen[d->format] ? s : d;
    return s->dtype > d->dtype ? s : d;
}

int PblurImage(_ImgStruct* dst, const _ImgStruct* src, float radius)
{
    // Written as a negation so that a NaN radius is refused too.
    if (!src || !src->csp || !src->img || !dst || !dst->csp || !(radius > 0))
        return 0;
    const _ImgColorSpace* tcs = blurSpace(dst, src);
    _ImgStruct tmp = emptyImage();
    const _ImgStruct* from = src;
    int basis = IRBgaussian;
    // A wide blur is done on a reduced picture. Shrinking by s, the root of the radius, with a
    // Gaussian of radius s in reduced pixels covers s * s = radius source pixels, and linear
    // interpolation brings it back to size. For radius 16 and 1600x1200, s is 4 and the temporary
    // 401x301. Small pictures keep the direct way.
    if (radius >= 6 && src->xres > 3 * radius && src->yres > 3 * radius) {
        float s = std::sqrt(radius);
        tmp = {(int)(1 + src->xres / s), (int)(1 + src->yres / s), tcs, 0, nullptr, nullptr};
        if (!resampleImage(&tmp, src, IRBgaussian, s))
            return 0;
        from = &tmp;
        basis = IRBlinear;
        // The blur is already in the temporary, and linear interpolation does not use the radius.
        radius = 1;
    } else if (PimagesOverlap(dst, src)) {
        // Blurring in place needs a copy, since later output rows still read source rows that
        // earlier ones would have overwritten. The reduced path above already reads from its own
        // temporary.
        tmp = {src->xres, src->yres, tcs, 0, nullptr, nullptr};
        if (!PmapImage(&tmp, src, 1.f))
            return 0;
        from = &tmp;
    }
    if (radius <= 0.42f)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Non-blurring radius (%f)", (double)radius);
    int ok = resampleImage(dst, from, basis, radius);
    PfreeImage(&tmp);
    return ok;
}
