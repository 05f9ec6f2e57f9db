// What the block routines of the statistical float IDCT share: the
// per-table and per-DC values of a luminance block, and the values of its
// non-zero coefficients. Included by the 128-bit and the 256-bit routine,
// each with its own copy of the static functions (they are built for
// different processors, so nothing here may be an out-of-line inline).
#ifndef BV_JSFIDCTINT_H
#define BV_JSFIDCTINT_H

#include <math.h>
#include <stdint.h>

#include <atomic>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "jrandom.h"
#include "jsfidctflt.h"

// The component whose blocks get statistics, and the scale of every draw.
const int JSF_LUMA_ID = 1;
const float JSF_SCALE = 0.67f;

// Amplitudes up to this remember their classes; JSF_KUNKNOWN is no class.
const int JSF_KAMPS = 8;
const signed char JSF_KUNKNOWN = -128;

// Slots of a thread's cache: DC value dc lives in slot dc modulo this.
const int JSF_DC_SLOTS = 512;
// The used width of a wide table's row: 37 draws and seven to wrap into.
const int JSF_WIDE = 37 + 7;
// The row stride of the wide tables: a power of two, so that a row's start
// is a shift.
const int JSF_ROW = 64;

// What every block of a slot reads first: the DC value it holds (INT_MIN
// when empty) and whether every zero coefficient draws at scale JSF_SCALE.
struct DcKey {
    int dc;
    bool flat;
};

// A thread's values for one quantisation table (kept by value in copy)
// that depend only on the table and a block's DC, each DC in slot DC
// modulo the slot count. The parts lie apart so that a block touches only
// the lines it reads: most blocks have only a DC term and read their key,
// their distribution numbers and one DC value, the scales only where not
// flat.
struct DequantCache {
    const float* table = nullptr;
    unsigned epoch = 0; // jsf_install_epoch when table was last checked
    float copy[64];
    DcKey key[JSF_DC_SLOTS];
    // each zero coefficient's distribution, a row of distSmall
    alignas(64) unsigned char zdist[JSF_DC_SLOTS][64];
    // and the scale of its draw
    alignas(64) float zscale[JSF_DC_SLOTS][64];
    // the relative steps
    alignas(64) float q[JSF_DC_SLOTS][64];
    // the value of a non-zero DC term at each of its draws
    alignas(64) float dcval[JSF_DC_SLOTS][32];
    // the amplitude class of coefficient idx at amplitude m in
    // kclass[m - 1][idx] once asked for (JSF_KUNKNOWN before): small
    // amplitudes of all coefficients share a line
    alignas(64) signed char kclass[JSF_DC_SLOTS][JSF_KAMPS][64];
    // distSmall with each row's first seven entries after its 37, so that
    // a row's draw t + (lo ^ col), t < 37, needs no wrap; and the same
    // times JSF_SCALE, the draws of a flat slot
    alignas(64) float small_wide[20][JSF_ROW];
    alignas(64) float small_scaled[20][JSF_ROW];
    DequantCache();
};

// One slot as a block reads it, with the DC's own values.
struct DcEntry {
    int dc;
    float invdc; // 1 / (1024 + dc * qmult[0])
    bool flat;
    const unsigned char* zdist;
    const float* zscale; // JSF_SCALE throughout where the slot is flat
    const float* wide; // small_scaled where flat, else small_wide
    const float* q;
    const float* dcval;
    signed char (*kclass)[64];
};

// JSF_SCALE 64 times: the scales of a flat slot.
extern const float jsf_flat_scale[64];

inline DcEntry jsf_slot_view(DequantCache& c, unsigned s, float invdc)
{
    const DcKey& k = c.key[s];
    return {k.dc,
            invdc,
            k.flat,
            c.zdist[s],
            k.flat ? jsf_flat_scale : c.zscale[s],
            k.flat ? &c.small_scaled[0][0] : &c.small_wide[0][0],
            c.q[s],
            c.dcval[s],
            c.kclass[s]};
}

// The entry for dq's table and DC, from the calling thread's cache.
DcEntry jsf_dc_entry(const DCTdequantizer& dq);
// The slot of the calling thread's cache that holds a table and a DC
// (with that DC's 1 / (1024 + dc * qmult[0])), filled there if need be.
unsigned jsf_dc_slot(const float* qmult, int dc, float invdc);

// DCTdequantizer::zeroDist for a zero table and a scale.
int jsf_zero_dist(const unsigned char* zeroTab, float scale, int idx, float q, float* s);

// The calling thread's cache, made on first use.
DequantCache& jsf_dc_cache();

// Counts the calls of jpeg_sf_idct.
extern std::atomic<unsigned> jsf_install_epoch;

// The 256-bit routine (jsfidctavx2.cpp): jpeg_sf_idct_float's eight
// draws, dequantisation (with statistics for luminance), transform and
// eight stored rows. Call only where the processor has AVX2. Installed,
// it trusts a table checked since the last install; else it compares the
// table with the cached one at every block.
void jsf_idct_avx2(const jpeg_component_info* compptr, const JCOEF* coef, JSAMPARRAY output_buf,
                   JDIMENSION output_col, bool installed);
// jsf_idct_avx2 as installed, for libjpeg to call.
void jsf_installed_avx2(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                        JSAMPARRAY output_buf, JDIMENSION output_col);

// What the statistics of a luminance block read: its coefficients, their
// multipliers and the block's eight draws.
struct StatBlock {
    const JCOEF* coef;
    const float* qmult;
    const int* rnd;
};

static inline StatBlock stat_of(const DCTdequantizer& dq) { return {dq.coef, dq.qmult, dq.rnd}; }

#ifdef __SSE2__
// Makes and stores the eight words at r, r[-31] on being the generator's
// history, four in *lo and the next four in *hi. Word i is a[i] + a[i - 3]
// + a[i - 6] + r[i mod 3 - 3] with a[i] = r[i - 31], so four words a
// register come from shifted copies of a without waiting on each other.
static inline void jsf_make_words(uint32_t* r, __m128i* lo, __m128i* hi)
{
    const __m128i a_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 31));
    const __m128i a_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 27));
    const __m128i back = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r - 3)),
                                            _mm_cvtsi32_si128(static_cast<int>(r[-1])));
    const __m128i v_lo = _mm_add_epi32(_mm_add_epi32(a_lo, _mm_shuffle_epi32(back, _MM_SHUFFLE(0, 2, 1, 0))),
                                       _mm_slli_si128(a_lo, 12));
    const __m128i a_1234 = _mm_or_si128(_mm_srli_si128(a_lo, 4), _mm_slli_si128(a_hi, 12));
    const __m128i v_hi =
        _mm_add_epi32(_mm_add_epi32(a_hi, a_1234),
                      _mm_add_epi32(_mm_slli_si128(a_lo, 8), _mm_shuffle_epi32(back, _MM_SHUFFLE(1, 0, 2, 1))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), v_lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 4), v_hi);
    *lo = v_lo;
    *hi = v_hi;
}
#endif

// Eight draws of g, out[7] first, as jr_next gives them. The history has
// room for all eight after at most one rewind, so no draw tests for a wrap.
static inline void jsf_draw_eight(JrState& g, int out[8])
{
    if (g.n > JR_WORDS - 8)
        jr_rewind(g);
    uint32_t* r = g.r + g.n;
#ifdef __SSE2__
    __m128i v_lo, v_hi;
    jsf_make_words(r, &v_lo, &v_hi);
    const int reversed = _MM_SHUFFLE(0, 1, 2, 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srli_epi32(_mm_shuffle_epi32(v_hi, reversed), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_srli_epi32(_mm_shuffle_epi32(v_lo, reversed), 1));
#else
    // Summed in registers and stored after: a word stored and read back
    // three draws later stalls on store forwarding.
    const uint32_t v0 = r[-31] + r[-3], v1 = r[-30] + r[-2], v2 = r[-29] + r[-1];
    const uint32_t v3 = r[-28] + v0, v4 = r[-27] + v1, v5 = r[-26] + v2;
    const uint32_t v6 = r[-25] + v3, v7 = r[-24] + v4;
    r[0] = v0, r[1] = v1, r[2] = v2, r[3] = v3, r[4] = v4, r[5] = v5, r[6] = v6, r[7] = v7;
    out[7] = static_cast<int>(v0 >> 1), out[6] = static_cast<int>(v1 >> 1);
    out[5] = static_cast<int>(v2 >> 1), out[4] = static_cast<int>(v3 >> 1);
    out[3] = static_cast<int>(v4 >> 1), out[2] = static_cast<int>(v5 >> 1);
    out[1] = static_cast<int>(v6 >> 1), out[0] = static_cast<int>(v7 >> 1);
#endif
    g.n += 8;
    if (g.n == JR_WORDS)
        jr_rewind(g);
}

static inline int jsf_qt_class(const unsigned char* row, float x, float q)
{
    // The ordinates rise, so a four-step search finds how many of the
    // first fifteen are not above x (15 when none is, NaN included).
    int i = 0;
    i += !(ordinateQT[i + 7] > x) ? 8 : 0;
    i += !(ordinateQT[i + 3] > x) ? 4 : 0;
    i += !(ordinateQT[i + 1] > x) ? 2 : 0;
    i += !(ordinateQT[i] > x) ? 1 : 0;
    float slope = (row[i] - 128) / 64.f;
    float width = ordinateQT[i] - (i > 0 ? ordinateQT[i - 1] : 0.f);
    float t = slope * q / width;
    if (t <= -2)
        return -11;
    if (t >= 2)
        return 11;
    return static_cast<int>(6 * t);
}

// A draw's place in a table of n: (rnd ^ idx) % n with idx = 8 row + col.
// col < 8 changes only the low three bits, so the row's high bits are
// reduced once: (hi % n + (lo ^ col)) mod n.
struct RowDraw {
    unsigned hi, lo;
};

static inline RowDraw row_draw(const int* rnd, int r)
{
    const unsigned b = static_cast<unsigned>(rnd[r]) ^ static_cast<unsigned>(8 * r);
    return {b & ~7u, b & 7u};
}

static inline RowDraw row_draw(const DCTdequantizer& dq, int r) { return row_draw(dq.rnd, r); }

// A non-zero coefficient, as in DCTdequantizer::val.
static inline float nonzero_value(const StatBlock& dq, const DcEntry& e, int idx)
{
    const RowDraw rd = row_draw(dq.rnd, idx >> 3);
    unsigned t = rd.hi % 29 + (rd.lo ^ static_cast<unsigned>(idx & 7));
    if (t >= 29)
        t -= 29;
    const int a = dq.coef[idx];
    const float q1 = dq.qmult[idx];
    const float d = a * q1;
    const float x = fabsf(d) * e.invdc;
    int k = jsf_qt_class(componTabQT + 16 * idx, x, e.q[idx]);
    const bool kneg = k < 0;
    if (kneg)
        k = -k;
    const float v = distLarge[k][t] * JSF_SCALE;
    return (a < 0) == kneg ? d + q1 * v : d - q1 * v;
}

// Bit i set for each non-zero coefficient i.
static inline uint64_t nonzero_mask(const JCOEF* coef)
{
#ifdef __SSE2__
    const __m128i z = _mm_setzero_si128();
    uint64_t zero = 0;
    for (int k = 0; k < 4; k++) {
        const __m128i* p = reinterpret_cast<const __m128i*>(coef + 16 * k);
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(p), z);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(p + 1), z);
        zero |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
                << (16 * k);
    }
    return ~zero;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; i++)
        if (coef[i] != 0)
            m |= static_cast<uint64_t>(1) << i;
    return m;
#endif
}

#endif
