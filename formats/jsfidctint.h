// What the block routines of the statistical float IDCT share: the
// per-table and per-DC values of a luminance block, and the values of its
// non-zero coefficients. Included by the 128-bit and the 256-bit routine,
// each with its own copy of the static functions (they are built for
// different processors, so nothing here may be an out-of-line inline).
#ifndef BV_JSFIDCTINT_H
#define BV_JSFIDCTINT_H

#include <math.h>
#include <stdint.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "jsfidctflt.h"

// What a luminance block's statistics need that depends only on the
// quantisation table and the block's DC coefficient: the relative steps,
// and for zero coefficients the distribution and its scale.
struct DcEntry {
    int dc;
    float invdc;
    float q[64];
    float zscale[64];
    unsigned short zrow[64]; // distribution number x 37: its row of distSmall
};

// The entry for dq's table and DC, from the calling thread's cache.
const DcEntry& jsf_dc_entry(const DCTdequantizer& dq);

const int JSF_DC_SLOTS = 512;

// A thread's entries for one quantisation table (kept by value in copy),
// each in slot DC modulo the slot count; dc is INT_MIN in an empty slot.
struct DequantCache {
    const float* table = nullptr;
    float copy[64];
    DcEntry slot[JSF_DC_SLOTS];
};

// The calling thread's cache, made on first use.
DequantCache& jsf_dc_cache();

// The 256-bit block routine (jsfidctavx2.cpp): dequantises the block (with
// statistics when dq has them), transforms it and stores eight rows. Call
// only where the processor has AVX2.
void jsf_block_avx2(const DCTdequantizer& dq, JSAMPARRAY output_buf, JDIMENSION output_col);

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

static inline RowDraw row_draw(const DCTdequantizer& dq, int r)
{
    const unsigned b = static_cast<unsigned>(dq.rnd[r]) ^ static_cast<unsigned>(8 * r);
    return {b & ~7u, b & 7u};
}

// A non-zero coefficient, as in DCTdequantizer::val.
static inline float nonzero_value(const DCTdequantizer& dq, const DcEntry& e, int idx)
{
    const RowDraw rd = row_draw(dq, idx >> 3);
    unsigned t = rd.hi % 29 + (rd.lo ^ static_cast<unsigned>(idx & 7));
    if (t >= 29)
        t -= 29;
    const int a = dq.coef[idx];
    const float q1 = dq.qmult[idx];
    const float d = a * q1;
    const float x = fabsf(d) * e.invdc;
    int k = jsf_qt_class(dq.slopeTab + 16 * idx, x, e.q[idx]);
    const bool kneg = k < 0;
    if (kneg)
        k = -k;
    const float v = distLarge[k][t] * dq.scale;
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
