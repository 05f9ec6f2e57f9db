// The block routine of the statistical float IDCT in 256-bit registers,
// one whole row of eight in each, for processors with AVX2 (chosen at run
// time). Built with -mavx2 and without FMA, and every operation in the
// order of the 128-bit routine, so that both give the same samples.
#ifdef __x86_64__

#include <immintrin.h>

#include "jsfidctint.h"

namespace {

inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 mul(__m256 a, float k) { return _mm256_mul_ps(a, _mm256_set1_ps(k)); }

// aan_idct8 on eight lanes: in[n] holds input n of every lane.
inline void aan_idct8(const __m256 in[8], __m256 out[8])
{
    const __m256 tmp10 = add(in[0], in[4]);
    const __m256 tmp11 = sub(in[0], in[4]);
    const __m256 tmp13 = add(in[2], in[6]);
    const __m256 tmp12 = sub(mul(sub(in[2], in[6]), 1.414213562f), tmp13);
    const __m256 tmp0 = add(tmp10, tmp13);
    const __m256 tmp3 = sub(tmp10, tmp13);
    const __m256 tmp1 = add(tmp11, tmp12);
    const __m256 tmp2 = sub(tmp11, tmp12);

    const __m256 z13 = add(in[5], in[3]);
    const __m256 z10 = sub(in[5], in[3]);
    const __m256 z11 = add(in[1], in[7]);
    const __m256 z12 = sub(in[1], in[7]);
    const __m256 tmp7 = add(z11, z13);
    const __m256 t11 = mul(sub(z11, z13), 1.414213562f);
    const __m256 z5 = mul(add(z10, z12), 1.847759065f);
    const __m256 t10 = sub(mul(z12, 1.082392200f), z5);
    const __m256 t12 = add(mul(z10, -2.613125930f), z5);
    const __m256 tmp6 = sub(t12, tmp7);
    const __m256 tmp5 = sub(t11, tmp6);
    const __m256 tmp4 = add(t10, tmp5);

    out[0] = add(tmp0, tmp7);
    out[7] = sub(tmp0, tmp7);
    out[1] = add(tmp1, tmp6);
    out[6] = sub(tmp1, tmp6);
    out[2] = add(tmp2, tmp5);
    out[5] = sub(tmp2, tmp5);
    out[4] = add(tmp3, tmp4);
    out[3] = sub(tmp3, tmp4);
}

// out[c] lane r = in[r] lane c.
inline void transpose8(const __m256 in[8], __m256 out[8])
{
    __m256 t[8], s[8];
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        t[2 * k] = _mm256_unpacklo_ps(in[2 * k], in[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps(in[2 * k], in[2 * k + 1]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 2; k++) {
        s[4 * k] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        out[k] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
        out[k + 4] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
    }
}

// Eight AAN outputs as limit_byte gives them, once packed with unsigned
// saturation. Only the top is clamped before the conversion: minps yields
// its second operand for NaN, so NaN, like anything below -2^31, converts
// to INT_MIN; that and whatever is below -1028 descale to below 0, and the
// packs saturate them to 0 as limit_byte clamps them.
inline __m256i limit_lanes(__m256 v)
{
    const __m256 c = _mm256_min_ps(_mm256_set1_ps(1019.f), v);
    // ((i + 4) >> 3) + 128 is (i + 4 + 8 x 128) >> 3
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(c), _mm256_set1_epi32(1028)), 3);
}

// The low eight bytes of v at p: the caller's rows may start at any byte.
inline void store_row(JSAMPLE* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The block's bytes from cols[x] lane r holding row r, column x: packed
// column by column, then each row's eight bytes gathered by shuffles.
inline void store_columns(const __m256 cols[8], JSAMPARRAY out, JDIMENSION col)
{
    // per 128-bit half: columns 0..3 (4..7 in b47), four bytes each, of
    // rows 0..3 in the low half and rows 4..7 in the high one
    const __m256i b03 = _mm256_packus_epi16(_mm256_packs_epi32(limit_lanes(cols[0]), limit_lanes(cols[1])),
                                            _mm256_packs_epi32(limit_lanes(cols[2]), limit_lanes(cols[3])));
    const __m256i b47 = _mm256_packus_epi16(_mm256_packs_epi32(limit_lanes(cols[4]), limit_lanes(cols[5])),
                                            _mm256_packs_epi32(limit_lanes(cols[6]), limit_lanes(cols[7])));
    // byte 4 x + r to 4 r + x: a half's four rows of four columns each
    const __m256i by_row = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                            1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i r03 = _mm256_shuffle_epi8(b03, by_row), r47 = _mm256_shuffle_epi8(b47, by_row);
    // rows 0, 1 (low half) and 4, 5 (high half), then 2, 3 and 6, 7
    const __m256i rows01 = _mm256_unpacklo_epi32(r03, r47), rows23 = _mm256_unpackhi_epi32(r03, r47);
    const __m128i a = _mm256_castsi256_si128(rows01), b = _mm256_castsi256_si128(rows23);
    const __m128i c = _mm256_extracti128_si256(rows01, 1), d = _mm256_extracti128_si256(rows23, 1);
    store_row(out[0] + col, a);
    store_row(out[1] + col, _mm_unpackhi_epi64(a, a));
    store_row(out[2] + col, b);
    store_row(out[3] + col, _mm_unpackhi_epi64(b, b));
    store_row(out[4] + col, c);
    store_row(out[5] + col, _mm_unpackhi_epi64(c, c));
    store_row(out[6] + col, d);
    store_row(out[7] + col, _mm_unpackhi_epi64(d, d));
}

// x % 37 lane by lane for 0 <= x < 2^31. The quotient is x m >> 37 with
// m = ceil(2^37 / 37): 37 m exceeds 2^37 by 35, less than 2^(37 - 31), so
// the quotient is exact for every such x. Even lanes multiply in place,
// odd ones shifted down.
inline __m256i mod37_lanes(__m256i x)
{
    const __m256i m = _mm256_set1_epi32(static_cast<int>(3714566311u));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(x, m), 37);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), m), 37);
    const __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    return _mm256_sub_epi32(x, _mm256_mullo_epi32(q, _mm256_set1_epi32(37)));
}

// Every coefficient's row of small_wide, added to its draw there as a zero
// coefficient, 16 bits each in idx: for row r, column c, JSF_ROW e.zdist plus
// hi % 37 + (lo ^ c) with hi and lo the parts of rnd[r] ^ 8 r (see
// RowDraw). Two rows a register, so the whole block takes four.
inline void zero_indices(__m256i rnd, const DcEntry& e, uint16_t idx[64])
{
    const __m256i b = _mm256_xor_si256(rnd, _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56));
    const __m256i seven = _mm256_set1_epi32(7);
    // per 128-bit half, 16-bit words: lo of four rows, then their hi % 37
    const __m256i words =
        _mm256_packs_epi32(_mm256_and_si256(b, seven), mod37_lanes(_mm256_andnot_si256(seven, b)));
    const __m256i half[2] = {_mm256_permute4x64_epi64(words, 0x44), _mm256_permute4x64_epi64(words, 0xEE)};
    // the words of rows 2k and 2k + 1 of a half, each over its eight columns
    const __m256i lo_of[2] = {
        _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3),
        _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7)};
    const __m256i eight = _mm256_set1_epi8(8);
    const __m256i cols = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
#pragma GCC unroll 4
    for (int pair = 0; pair < 4; pair++) {
        const __m256i& h = half[pair >> 1];
        const __m256i& m = lo_of[pair & 1];
        __m256i t = _mm256_add_epi16(_mm256_xor_si256(cols, _mm256_shuffle_epi8(h, m)),
                                     _mm256_shuffle_epi8(h, _mm256_add_epi8(m, eight)));
        const __m256i dist = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(e.zdist + 16 * pair)));
        static_assert(JSF_ROW == 1 << 6, "a row's start is a shift");
        t = _mm256_add_epi16(t, _mm256_slli_epi16(dist, 6));
        _mm256_store_si256(reinterpret_cast<__m256i*>(idx + 16 * pair), t);
    }
}

// (base + (lo ^ col)) mod n for the eight columns of row r.
inline __m256i draw_index(__m256i lo, __m256i base, int n)
{
    const __m256i cols = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i t = _mm256_add_epi32(_mm256_xor_si256(cols, lo), base);
    return _mm256_sub_epi32(t, _mm256_and_si256(_mm256_cmpgt_epi32(t, _mm256_set1_epi32(n - 1)),
                                                _mm256_set1_epi32(n)));
}

// Every column of row r as a zero coefficient: its draw from its
// distribution, scaled, with the sign the draw bits give. (-v) * q1 is
// -(v * q1) bit for bit, so the sign bit is flipped.
// Where flat, the draws come from the table times JSF_SCALE, the same
// product as taken here, and the scales are not read.
template <bool flat>
inline __m256 zero_row(const StatBlock& dq, const DcEntry& e, const uint16_t idx[64], int r, __m256i draw)
{
    const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(idx + 8 * r));
    __m256 g = _mm256_i32gather_ps(e.wide, _mm256_cvtepu16_epi32(at), 4);
    if (!flat)
        g = _mm256_mul_ps(g, _mm256_loadu_ps(e.zscale + 8 * r));
    const __m256 v = _mm256_mul_ps(g, _mm256_loadu_ps(dq.qmult + 8 * r));
    // bit c + 3 of rnd[r], in every lane of draw, to the sign bit of column c
    const __m256i flip = _mm256_and_si256(_mm256_sllv_epi32(draw,
                                                            _mm256_setr_epi32(28, 27, 26, 25, 24, 23, 22, 21)),
                                          _mm256_set1_epi32(INT32_MIN));
    return _mm256_xor_ps(v, _mm256_castsi256_ps(flip));
}

// The ordinates and the widths of their intervals, each as two registers.
struct ClassTables {
    __m256 ord[2], width[2];
};

// The widths of the amplitude classes' intervals, each ordinate less the
// one below it (0 below the first), subtracted here in registers.
inline ClassTables class_tables()
{
    const __m256 lo = _mm256_loadu_ps(ordinateQT), hi = _mm256_loadu_ps(ordinateQT + 8);
    const __m256 below_lo = _mm256_blend_ps(
        _mm256_permutevar8x32_ps(lo, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)), _mm256_setzero_ps(), 1);
    const __m256 below_hi = _mm256_loadu_ps(ordinateQT + 7);
    return {{lo, hi}, {_mm256_sub_ps(lo, below_lo), _mm256_sub_ps(hi, below_hi)}};
}

// Entry idx of a sixteen-entry table held in two registers, where upper
// holds the lanes whose idx is 8 or more.
inline __m256 lookup_half(const __m256 t[2], __m256 upper, __m256i idx)
{
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(t[0], idx), _mm256_permutevar8x32_ps(t[1], idx), upper);
}

// i += step where !(ordinateQT[i + at] > x), lane by lane; i + at is in
// the half of the table that i is in.
inline __m256i search_step(const ClassTables& ct, __m256 upper, __m256i i, __m256 x, int at, int step)
{
    const __m256 o = lookup_half(ct.ord, upper, _mm256_add_epi32(i, _mm256_set1_epi32(at)));
    const __m256i notabove = _mm256_castps_si256(_mm256_cmp_ps(o, x, _CMP_NGT_UQ));
    return _mm256_add_epi32(i, _mm256_and_si256(notabove, _mm256_set1_epi32(step)));
}

// jsf_qt_class of eight coefficients: its four-step search of the
// ordinates (NaN counts all, as there), the slope and width looked up.
// The first step compares every lane with the same ordinate, and its
// answer is the half of the table that every later look-up stays in.
inline __m256i qt_class8(const ClassTables& ct, int r, __m256 x, __m256 q)
{
    const __m256 upper = _mm256_cmp_ps(_mm256_set1_ps(ordinateQT[7]), x, _CMP_NGT_UQ);
    __m256i i = _mm256_and_si256(_mm256_castps_si256(upper), _mm256_set1_epi32(8));
    i = search_step(ct, upper, i, x, 3, 4);
    i = search_step(ct, upper, i, x, 1, 2);
    i = search_step(ct, upper, i, x, 0, 1);
    // slopeTab + 16 idx + i for idx = 8 r + col; four bytes are read, the
    // table's second half keeps the last three inside it
    const __m256i at = _mm256_add_epi32(
        _mm256_setr_epi32(0, 16, 32, 48, 64, 80, 96, 112), _mm256_add_epi32(i, _mm256_set1_epi32(128 * r)));
    const __m256i row = _mm256_and_si256(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(componTabQT), at, 1), _mm256_set1_epi32(255));
    // dividing by 64 is exact, so multiplying by 1/64 is the same
    const __m256 slope = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(row, _mm256_set1_epi32(128))),
                                       _mm256_set1_ps(1.f / 64.f));
    const __m256 t = _mm256_div_ps(_mm256_mul_ps(slope, q), lookup_half(ct.width, upper, i));
    __m256i k = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(6.f), t));
    k = _mm256_blendv_epi8(k, _mm256_set1_epi32(-11),
                           _mm256_castps_si256(_mm256_cmp_ps(t, _mm256_set1_ps(-2.f), _CMP_LE_OQ)));
    return _mm256_blendv_epi8(k, _mm256_set1_epi32(11),
                              _mm256_castps_si256(_mm256_cmp_ps(t, _mm256_set1_ps(2.f), _CMP_GE_OQ)));
}

// Row r's non-zero coefficients, as nonzero_value gives them, over the
// zero coefficients' values in zero.
inline __m256 nonzero_row(const StatBlock& dq, const DcEntry& e, const ClassTables& ct, int r,
                          __m256 zero)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dq.coef + 8 * r));
    const __m256i a = _mm256_cvtepi16_epi32(c);
    const __m256 q1 = _mm256_loadu_ps(dq.qmult + 8 * r);
    const __m256 d = _mm256_mul_ps(_mm256_cvtepi32_ps(a), q1);
    const __m256 x = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.f), d), _mm256_set1_ps(e.invdc));
    const __m256i k = qt_class8(ct, r, x, _mm256_loadu_ps(e.q + 8 * r));
    // only rows with non-zero coefficients need the mod 29 draw
    const RowDraw draw = row_draw(dq.rnd, r);
    const __m256i t = draw_index(_mm256_set1_epi32(static_cast<int>(draw.lo)),
                                 _mm256_set1_epi32(static_cast<int>(draw.hi % 29)), 29);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(k), _mm256_set1_epi32(29)), t);
    const __m256 v = _mm256_mul_ps(_mm256_i32gather_ps(&distLarge[0][0], at, 4), _mm256_set1_ps(JSF_SCALE));
    const __m256 p = _mm256_mul_ps(q1, v);
    // (a < 0) == (k < 0) adds, else subtracts
    const __m256i differ = _mm256_xor_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), a),
                                            _mm256_cmpgt_epi32(_mm256_setzero_si256(), k));
    const __m256 value = _mm256_blendv_ps(_mm256_add_ps(d, p), _mm256_sub_ps(d, p), _mm256_castsi256_ps(differ));
    const __m256i nonzero = _mm256_xor_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
    return _mm256_blendv_ps(zero, value, _mm256_castsi256_ps(nonzero));
}

// Whether the 64 floats at a and b have the same bits, as memcmp sees them.
inline bool same_table(const float* a, const float* b)
{
    __m256i diff = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(x, y));
    }
    return _mm256_testz_si256(diff, diff) != 0;
}

// jsf_dc_slot with its common case, the table and the DC already there,
// checked in registers.
// jsf_dc_cache through a pointer that is constant-initialised, so that
// reading it needs no call.
inline DequantCache& thread_cache()
{
    static thread_local DequantCache* cache = nullptr;
    if (cache == nullptr)
        cache = &jsf_dc_cache();
    return *cache;
}

inline DcEntry dc_entry(DequantCache& c, const float* qmult, int dc, float invdc, bool installed)
{
    const unsigned s = static_cast<unsigned>(dc) % JSF_DC_SLOTS;
    // the table first: the slots of a new cache are not filled yet
    const bool there = c.table == qmult && c.key[s].dc == dc &&
        (installed ? c.epoch == jsf_install_epoch.load(std::memory_order_relaxed) : same_table(c.copy, qmult));
    return jsf_slot_view(c, there ? s : jsf_dc_slot(qmult, dc, invdc), invdc);
}

// Lane col of v set to x: one lane of a sliding window is all ones.
inline __m256 with_lane(__m256 v, int col, float x)
{
    static const int32_t window[15] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 7 - col));
    return _mm256_blendv_ps(v, _mm256_set1_ps(x), _mm256_castsi256_ps(m));
}

// The amplitude class of a non-zero coefficient a at idx (d = a times its
// multiplier), from the entry where it is known there.
inline int amp_class(const DcEntry& e, int idx, int a, float d)
{
    const int m = a < 0 ? -a : a;
    const unsigned char* row = componTabQT + 16 * idx;
    if (m > JSF_KAMPS)
        return jsf_qt_class(row, fabsf(d) * e.invdc, e.q[idx]);
    signed char& k = e.kclass[m - 1][idx];
    if (k == JSF_KUNKNOWN)
        k = static_cast<signed char>(jsf_qt_class(row, fabsf(d) * e.invdc, e.q[idx]));
    return k;
}

// The DC term's draw: its place in distLarge's rows.
inline unsigned dc_draw(const int* rnd)
{
    const RowDraw rd = row_draw(rnd, 0);
    const unsigned t = rd.hi % 29 + rd.lo;
    return t >= 29 ? t - 29 : t;
}

// nonzero_value with the DC term's value from the slot, the class of
// the others from amp_class and the row's draw reduced
// once: base = hi % 29 of the row's RowDraw.
inline float known_value(const StatBlock& b, const DcEntry& e, int idx, unsigned base, unsigned lo)
{
    unsigned t = base + (lo ^ static_cast<unsigned>(idx & 7));
    if (t >= 29)
        t -= 29;
    if (idx == 0)
        return e.dcval[t];
    const int a = b.coef[idx];
    const float q1 = b.qmult[idx];
    const float d = a * q1;
    int k = amp_class(e, idx, a, d);
    const bool kneg = k < 0;
    if (kneg)
        k = -k;
    const float v = distLarge[k][t] * JSF_SCALE;
    return (a < 0) == kneg ? d + q1 * v : d - q1 * v;
}

// jsf_draw_eight with the draws also in a register, lane r holding out[r].
inline __m256i draw_eight(JrState& g, int out[8])
{
    if (g.n > JR_WORDS - 8)
        jr_rewind(g);
    __m128i v_lo, v_hi;
    jsf_make_words(g.r + g.n, &v_lo, &v_hi);
    // the newest word first: each half reversed, the later half low
    const __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(v_hi), v_lo, 1);
    const __m256i d = _mm256_srli_epi32(_mm256_shuffle_epi32(words, _MM_SHUFFLE(0, 1, 2, 3)), 1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), d);
    g.n += 8;
    if (g.n == JR_WORDS)
        jr_rewind(g);
    return d;
}

// nonzero_mask sixteen coefficients a register: bit i set for each
// non-zero coefficient i.
inline uint64_t nonzero_mask16(const JCOEF* coef)
{
    const __m256i z = _mm256_setzero_si256();
    const __m256i* p = reinterpret_cast<const __m256i*>(coef);
    const __m256i a = _mm256_cmpeq_epi16(_mm256_loadu_si256(p), z);
    const __m256i b = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 1), z);
    const __m256i c = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 2), z);
    const __m256i d = _mm256_cmpeq_epi16(_mm256_loadu_si256(p + 3), z);
    // a pack takes eight words of each operand per 128-bit half, so the
    // bytes come as 0-7, 16-23, 8-15, 24-31 and their quarters are swapped
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
    const __m256i cd = _mm256_permute4x64_epi64(_mm256_packs_epi16(c, d), 0xD8);
    const uint64_t zero = static_cast<uint32_t>(_mm256_movemask_epi8(ab)) |
                          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(cd))) << 32;
    return ~zero;
}

// Up to this many non-zero coefficients in a row are valued one by one;
// more take the eight-lane routine.
const int FEW_NONZERO = 2;

// Row r's draw in every lane of out[r], from the draws with lane r holding
// row r's: each half doubled, then one lane of it spread.
inline void spread_draws(__m256i rnd, __m256i out[8])
{
    const __m256i lo = _mm256_permute4x64_epi64(rnd, 0x44), hi = _mm256_permute4x64_epi64(rnd, 0xEE);
    out[0] = _mm256_shuffle_epi32(lo, 0x00), out[1] = _mm256_shuffle_epi32(lo, 0x55);
    out[2] = _mm256_shuffle_epi32(lo, 0xAA), out[3] = _mm256_shuffle_epi32(lo, 0xFF);
    out[4] = _mm256_shuffle_epi32(hi, 0x00), out[5] = _mm256_shuffle_epi32(hi, 0x55);
    out[6] = _mm256_shuffle_epi32(hi, 0xAA), out[7] = _mm256_shuffle_epi32(hi, 0xFF);
}

// A luminance block's coefficients with statistics, rows[r] lane c
// holding coefficient (r, c).
inline void stat_rows(const StatBlock& b, __m256i rnd, const DcEntry& e, __m256 rows[8])
{
    const uint64_t nz = nonzero_mask16(b.coef);
    alignas(32) uint16_t idx[64];
    zero_indices(rnd, e, idx);
    __m256i draw[8];
    spread_draws(rnd, draw);
    // unrolled, the constants stay in registers across the rows
    if (e.flat) {
#pragma GCC unroll 8
        for (int r = 0; r < 8; r++)
            rows[r] = zero_row<true>(b, e, idx, r, draw[r]);
    } else {
#pragma GCC unroll 8
        for (int r = 0; r < 8; r++)
            rows[r] = zero_row<false>(b, e, idx, r, draw[r]);
    }
    if ((nz & ~static_cast<uint64_t>(1)) == 0) {
        // most blocks: at most the DC term
        if (nz != 0)
            rows[0] = _mm256_blend_ps(rows[0], _mm256_set1_ps(e.dcval[dc_draw(b.rnd)]), 1);
        return;
    }
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++) {
        unsigned bits = static_cast<unsigned>(nz >> (8 * r)) & 255;
        if (bits == 0)
            continue;
        if (__builtin_popcount(bits) > FEW_NONZERO) {
            rows[r] = nonzero_row(b, e, class_tables(), r, rows[r]);
            continue;
        }
        const RowDraw rd = row_draw(b.rnd, r);
        const unsigned base = rd.hi % 29;
        for (; bits != 0; bits &= bits - 1) {
            const int col = __builtin_ctz(bits);
            rows[r] = with_lane(rows[r], col, known_value(b, e, 8 * r + col, base, rd.lo));
        }
    }
}

// Ordinary dequantisation: each coefficient times its multiplier.
inline void plain_rows(const JCOEF* coef, const float* qmult, __m256 rows[8])
{
    for (int r = 0; r < 8; r++) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r));
        rows[r] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(c)), _mm256_loadu_ps(qmult + 8 * r));
    }
}

} // namespace

void jsf_idct_avx2(const jpeg_component_info* compptr, const JCOEF* coef, JSAMPARRAY output_buf,
                   JDIMENSION output_col, bool installed)
{
    // constant-initialised, so reading it needs no call
    static thread_local JrState* generator = nullptr;
    if (generator == nullptr)
        generator = &jr_state();
    alignas(32) int rnd[8];
    const __m256i draws = draw_eight(*generator, rnd);
    const float* qmult = static_cast<const float*>(compptr->dct_table);
    __m256 rows[8], ws[8], t[8], out[8];
    const int dc = coef[0];
    const float d = 1024 + dc * qmult[0];
    if (compptr->component_id != JSF_LUMA_ID || d < 1) {
        plain_rows(coef, qmult, rows);
    } else {
        const float invdc = 1 / d;
        DequantCache& c = thread_cache();
        stat_rows({coef, qmult, rnd}, draws, dc_entry(c, qmult, dc, invdc, installed), rows);
    }
    aan_idct8(rows, ws); // ws[r] lane c: column c, output row r
    transpose8(ws, t);
    aan_idct8(t, out); // out[x] lane r: row r, output column x
    store_columns(out, output_buf, output_col);
}

void jsf_installed_avx2(j_decompress_ptr, jpeg_component_info* compptr, JCOEFPTR coef_block, JSAMPARRAY output_buf,
                        JDIMENSION output_col)
{
    jsf_idct_avx2(compptr, coef_block, output_buf, output_col, true);
}

#endif
