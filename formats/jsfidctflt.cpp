#include <atomic>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The inverse-DCT module's record is libjpeg-internal (jpegint.h).
#define JPEG_INTERNALS
#include <jpeglib.h>

#include "jrandom.h"
#include "jsfidctflt.h"
#include "jsfidctint.h"

const float ordinateQT[16] = {
    0.0015399265f, 0.0023713737f, 0.0036517413f, 0.0056234133f, 0.0086596432f, 0.0133352143f,
    0.0205352503f, 0.0316227766f, 0.0486967525f, 0.0749894209f, 0.1154781985f, 0.1778279410f,
    0.2738419634f, 0.4216965034f, 0.6493816316f, 1.0f};

namespace {

#ifdef __x86_64__
bool has_avx2()
{
    __builtin_cpu_init(); // may run before the library's own constructors
    return __builtin_cpu_supports("avx2");
}

// The 256-bit routine where the processor has it: half the instructions.
std::atomic<bool> wide_routine(has_avx2());
#endif

// The routine jpeg_sf_idct installs without AVX2 (jsf_installed_avx2
// with it). libjpeg fills a component's multipliers only where it also
// puts its own routine back, so between two installs a table checked once
// stays as it was.
void installed_idct(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                    JSAMPARRAY output_buf, JDIMENSION output_col)
{
#ifdef __x86_64__
    if (wide_routine.load(std::memory_order_relaxed)) {
        jsf_idct_avx2(compptr, coef_block, output_buf, output_col, true);
        return;
    }
#endif
    jpeg_sf_idct_float(cinfo, compptr, coef_block, output_buf, output_col);
}

#ifdef __x86_64__
const inverse_DCT_method_ptr wide_installed = jsf_installed_avx2;
#else
const inverse_DCT_method_ptr wide_installed = installed_idct;
#endif

} // namespace

std::atomic<unsigned> jsf_install_epoch(1);

int byte_range_limit(float v)
{
    // Out-of-range floats would make the conversion undefined; anything
    // this large clamps the same.
    if (!(v > -1e9f))
        v = -1e9f;
    else if (v > 1e9f)
        v = 1e9f;
    int r = ((static_cast<int>(v) + 4) >> 3) + 128;
    return r < 0 ? 0 : r > 255 ? 255 : r;
}

int getQTindex(const unsigned char* row, float x, float q) { return jsf_qt_class(row, x, q); }


bool DCTdequantizer::SetQuantizer(const jpeg_component_info* compptr, const JCOEF* c)
{
    column = 0;
    invdc = 0;
    jsf_draw_eight(jr_state(), rnd);
    qmult = nullptr;
    coef = c;
    zeroTab = slopeTab = nullptr;
    scale = JSF_SCALE;
    if (compptr == nullptr || c == nullptr) {
        comp = -1;
        return false;
    }
    qmult = static_cast<const float*>(compptr->dct_table);
    if (compptr->component_id != JSF_LUMA_ID) {
        comp = -1;
        return false;
    }
    comp = 0;
    float d = 1024 + c[0] * qmult[0];
    if (d < 1) {
        comp = -1;
        return false;
    }
    invdc = 1 / d;
    zeroTab = componTabQT0;
    slopeTab = componTabQT;
    return true;
}

float DCTdequantizer::GetRowEntry(int row) const
{
    int idx = column + 8 * row;
    int a = coef[idx];
    if (!StatOK())
        return a * qmult[idx];
    return a != 0 ? val(a, idx) : val0(idx);
}

float DCTdequantizer::val(int a, int idx) const
{
    float q1 = qmult[idx];
    float d = a * q1;
    float x = std::fabs(d) * invdc;
    float q = q1 * invdc;
    int k = getQTindex(slopeTab + 16 * idx, x, q);
    bool kneg = k < 0;
    if (kneg)
        k = -k;
    float v = distLarge[k][tabJump(idx, 29)] * scale;
    return (a < 0) == kneg ? d + q1 * v : d - q1 * v;
}

void DCTdequantizer::GetBlock(float out[64]) const
{
    if (!StatOK()) {
        for (int i = 0; i < 64; i++)
            out[i] = coef[i] * qmult[i];
        return;
    }
    for (int i = 0; i < 64; i++) {
        int a = coef[i];
        out[i] = a != 0 ? val(a, i) : val0q(i, qmult[i] * invdc);
    }
}

int DCTdequantizer::zeroDist(int idx, float q, float* s) const
{
    return jsf_zero_dist(zeroTab, scale, idx, q, s);
}

int jsf_zero_dist(const unsigned char* zeroTab, float scale, int idx, float q, float* s)
{
    *s = scale;
    int j;
    if (q >= 0.21f) {
        *s = *s * 0.21f / q;
        j = 15;
    } else {
        j = static_cast<int>(76.1904755f * q);
    }
    const unsigned char* row = zeroTab + 16 * idx;
    int c = row[j];
    if (c > 19) {
        int j1 = j;
        while (j1 > 0 && row[j1] > 19)
            j1--;
        *s = *s * static_cast<float>(j1) / static_cast<float>(j);
        c = row[j1];
    }
    return c;
}

float DCTdequantizer::val0q(int idx, float q) const
{
    float s;
    int c = zeroDist(idx, q, &s);
    float v = distSmall[c][tabJump(idx, 37)] * s;
    return randNeg(idx) ? -v * qmult[idx] : v * qmult[idx];
}

namespace {

// Eight lanes of one butterfly stage: the transform of eight columns (or
// rows) at once, each lane with the scalar operation order and no fused
// multiply-add, so that vector instructions change no result.
#ifdef __SSE2__
struct Lanes {
    __m128 lo, hi; // lanes 0..3 and 4..7
};

inline Lanes operator+(const Lanes& a, const Lanes& b)
{
    return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)};
}

inline Lanes operator-(const Lanes& a, const Lanes& b)
{
    return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)};
}

inline Lanes operator*(const Lanes& a, float k)
{
    const __m128 K = _mm_set1_ps(k);
    return {_mm_mul_ps(a.lo, K), _mm_mul_ps(a.hi, K)};
}

// A product is the same either way round.
inline Lanes operator*(float k, const Lanes& a) { return a * k; }

inline Lanes load_lanes(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }

// Eight coefficients times their multipliers; every JCOEF is exact as a float.
inline Lanes dequant_lanes(const JCOEF* c, const float* q)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    return {_mm_mul_ps(_mm_cvtepi32_ps(lo), _mm_loadu_ps(q)),
            _mm_mul_ps(_mm_cvtepi32_ps(hi), _mm_loadu_ps(q + 4))};
}

inline void transpose4(__m128 q[4]) { _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]); }

// out[c] lane r = in[r] lane c, one 4 x 4 quarter at a time.
inline void transpose_lanes(const Lanes in[8], Lanes out[8])
{
    __m128 tl[4] = {in[0].lo, in[1].lo, in[2].lo, in[3].lo};
    __m128 tr[4] = {in[0].hi, in[1].hi, in[2].hi, in[3].hi};
    __m128 bl[4] = {in[4].lo, in[5].lo, in[6].lo, in[7].lo};
    __m128 br[4] = {in[4].hi, in[5].hi, in[6].hi, in[7].hi};
    transpose4(tl);
    transpose4(tr);
    transpose4(bl);
    transpose4(br);
    for (int k = 0; k < 4; k++) {
        out[k] = {tl[k], bl[k]};
        out[k + 4] = {tr[k], br[k]};
    }
}
#else
struct Lanes {
    float v[8];
};

inline Lanes operator+(const Lanes& a, const Lanes& b)
{
    Lanes r;
    for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

inline Lanes operator-(const Lanes& a, const Lanes& b)
{
    Lanes r;
    for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] - b.v[i];
    return r;
}

inline Lanes operator*(const Lanes& a, float k)
{
    Lanes r;
    for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] * k;
    return r;
}

inline Lanes operator*(float k, const Lanes& a) { return a * k; }

inline Lanes load_lanes(const float* p)
{
    Lanes l;
    std::memcpy(l.v, p, sizeof l.v);
    return l;
}

inline Lanes dequant_lanes(const JCOEF* c, const float* q)
{
    Lanes l;
    for (int i = 0; i < 8; i++)
        l.v[i] = c[i] * q[i];
    return l;
}

inline void transpose_lanes(const Lanes in[8], Lanes out[8])
{
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            out[c].v[r] = in[r].v[c];
}
#endif

// aan_idct8 on eight lanes: in[n] holds input n of every lane.
inline void aan_idct8_lanes(const Lanes in[8], Lanes out[8])
{
    Lanes tmp10 = in[0] + in[4];
    Lanes tmp11 = in[0] - in[4];
    Lanes tmp13 = in[2] + in[6];
    Lanes tmp12 = (in[2] - in[6]) * 1.414213562f - tmp13;
    Lanes tmp0 = tmp10 + tmp13;
    Lanes tmp3 = tmp10 - tmp13;
    Lanes tmp1 = tmp11 + tmp12;
    Lanes tmp2 = tmp11 - tmp12;

    Lanes z13 = in[5] + in[3];
    Lanes z10 = in[5] - in[3];
    Lanes z11 = in[1] + in[7];
    Lanes z12 = in[1] - in[7];
    Lanes tmp7 = z11 + z13;
    Lanes t11 = (z11 - z13) * 1.414213562f;
    Lanes z5 = (z10 + z12) * 1.847759065f;
    Lanes t10 = 1.082392200f * z12 - z5;
    Lanes t12 = -2.613125930f * z10 + z5;
    Lanes tmp6 = t12 - tmp7;
    Lanes tmp5 = t11 - tmp6;
    Lanes tmp4 = t10 + tmp5;

    out[0] = tmp0 + tmp7;
    out[7] = tmp0 - tmp7;
    out[1] = tmp1 + tmp6;
    out[6] = tmp1 - tmp6;
    out[2] = tmp2 + tmp5;
    out[5] = tmp2 - tmp5;
    out[4] = tmp3 + tmp4;
    out[3] = tmp3 - tmp4;
}

// byte_range_limit without branches, so that eight lanes convert at once.
// Every value at or below -1028 gives 0 there and every value at or above
// 1019 gives 255, so clamping to that range first (NaN going low, as
// there) leaves nothing to clamp after the descaling. The model of the SSE2
// path, and the path itself where SSE2 is missing.
[[maybe_unused]] inline unsigned char limit_byte(float v)
{
    float c = v > -1028.f ? v : -1028.f;
    c = c < 1019.f ? c : 1019.f;
    return static_cast<unsigned char>(((static_cast<int>(c) + 4) >> 3) + 128);
}

#ifdef __SSE2__
// Eight lanes of limit_byte: the same clamps (maxps yields its second
// operand for NaN), truncation, descaling and a pack that never saturates.
inline __m128i limit_lanes(const Lanes& l)
{
    const __m128 lo = _mm_set1_ps(-1028.f), hi = _mm_set1_ps(1019.f);
    const __m128i four = _mm_set1_epi32(4), mid = _mm_set1_epi32(128);
    __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(l.lo, lo), hi));
    __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(l.hi, lo), hi));
    a = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(a, four), 3), mid);
    b = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(b, four), 3), mid);
    __m128i w = _mm_packs_epi32(a, b);
    return _mm_packus_epi16(w, w); // low eight bytes: lanes 0..7
}

// out[x].v[r] to bytes, transposed so that row r is stored whole.
void store_rows(const Lanes out[8], JSAMPARRAY output_buf, JDIMENSION output_col)
{
    __m128i X[8];
    for (int x = 0; x < 8; x++)
        X[x] = limit_lanes(out[x]);
    __m128i a0 = _mm_unpacklo_epi8(X[0], X[1]), a1 = _mm_unpacklo_epi8(X[2], X[3]);
    __m128i a2 = _mm_unpacklo_epi8(X[4], X[5]), a3 = _mm_unpacklo_epi8(X[6], X[7]);
    __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    __m128i rows[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                       _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
    for (int k = 0; k < 4; k++) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output_buf[2 * k] + output_col), rows[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output_buf[2 * k + 1] + output_col),
                         _mm_srli_si128(rows[k], 8));
    }
}
#else
void store_rows(const Lanes out[8], JSAMPARRAY output_buf, JDIMENSION output_col)
{
    for (int r = 0; r < 8; r++) {
        JSAMPROW o = output_buf[r] + output_col;
        for (int x = 0; x < 8; x++)
            o[x] = limit_byte(out[x].v[r]);
    }
}
#endif

// Column pass then row pass of a dequantised block, rows[r] lane c holding
// coefficient (r, c), into eight output rows.
void idct_block(const Lanes rows[8], JSAMPARRAY output_buf, JDIMENSION output_col)
{
    Lanes ws[8], t[8], out[8];
    aan_idct8_lanes(rows, ws); // ws[r] lane c: column c, output row r
    transpose_lanes(ws, t);
    aan_idct8_lanes(t, out); // out[x] lane r: row r, output column x
    store_rows(out, output_buf, output_col);
}

void fill_slot(DequantCache& c, unsigned s, const float* qmult, int dc, float invdc)
{
    DcKey& key = c.key[s];
    key.dc = dc;
    key.flat = true;
    for (int idx = 0; idx < 64; idx++) {
        float q = qmult[idx] * invdc;
        float scale;
        int dist = jsf_zero_dist(componTabQT0, JSF_SCALE, idx, q, &scale);
        c.q[s][idx] = q;
        c.zscale[s][idx] = scale;
        c.zdist[s][idx] = static_cast<unsigned char>(dist);
        // bit for bit, as the flat scales are used in its place
        key.flat = key.flat && std::memcmp(&scale, &JSF_SCALE, sizeof scale) == 0;
    }
    // as nonzero_value gives the DC term at draw t
    const float q1 = qmult[0];
    const float d = dc * q1;
    int k = jsf_qt_class(componTabQT, std::fabs(d) * invdc, c.q[s][0]);
    const bool kneg = k < 0;
    if (kneg)
        k = -k;
    for (int t = 0; t < 29; t++) {
        const float v = distLarge[k][t] * JSF_SCALE;
        c.dcval[s][t] = (dc < 0) == kneg ? d + q1 * v : d - q1 * v;
    }
    std::memset(c.kclass[s], JSF_KUNKNOWN, sizeof c.kclass[s]);
}

} // namespace

const float jsf_flat_scale[64] = {
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE,
    JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE, JSF_SCALE};

DequantCache::DequantCache()
{
    for (int d = 0; d < 20; d++)
        for (int t = 0; t < JSF_ROW; t++) {
            small_wide[d][t] = t < JSF_WIDE ? distSmall[d][t % 37] : 0.f;
            small_scaled[d][t] = small_wide[d][t] * JSF_SCALE;
        }
}

// The table is compared by value, so a table refilled at the same address
// is never mistaken for the old one.
DequantCache& jsf_dc_cache()
{
    thread_local std::unique_ptr<DequantCache> cache;
    if (!cache)
        cache.reset(new DequantCache);
    return *cache;
}

namespace {

unsigned slot_in(DequantCache& c, const float* qmult, int dc, float invdc)
{
    if (c.table != qmult || std::memcmp(c.copy, qmult, sizeof c.copy) != 0) {
        c.table = qmult;
        std::memcpy(c.copy, qmult, sizeof c.copy);
        for (DcKey& k : c.key)
            k.dc = INT_MIN;
    }
    c.epoch = jsf_install_epoch.load(std::memory_order_relaxed);
    const unsigned s = static_cast<unsigned>(dc) % JSF_DC_SLOTS;
    if (c.key[s].dc != dc)
        fill_slot(c, s, qmult, dc, invdc);
    return s;
}

} // namespace

unsigned jsf_dc_slot(const float* qmult, int dc, float invdc) { return slot_in(jsf_dc_cache(), qmult, dc, invdc); }

DcEntry jsf_dc_entry(const DCTdequantizer& dq)
{
    DequantCache& c = jsf_dc_cache();
    return jsf_slot_view(c, slot_in(c, dq.qmult, dq.coef[0], dq.invdc), dq.invdc);
}

namespace {

#ifdef __SSE2__
// Every column of row r as a zero coefficient: its draw from its
// distribution, scaled, with the sign the draw bits give. (-v) * q1 is
// -(v * q1) bit for bit, so the sign bit is flipped.
inline void zero_row(const DCTdequantizer& dq, const DcEntry& e, int r, float* orow)
{
    const RowDraw rd = row_draw(dq, r);
    const __m128i cols = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i t = _mm_add_epi16(_mm_xor_si128(cols, _mm_set1_epi16(static_cast<short>(rd.lo))),
                              _mm_set1_epi16(static_cast<short>(rd.hi % 37)));
    t = _mm_sub_epi16(t, _mm_and_si128(_mm_cmpgt_epi16(t, _mm_set1_epi16(36)), _mm_set1_epi16(37)));
    const __m128i dist = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e.zdist + 8 * r)),
                                           _mm_setzero_si128());
    t = _mm_add_epi16(t, _mm_slli_epi16(dist, 6));
    static_assert(JSF_ROW == 1 << 6, "a row's start is a shift");
    // where flat, the table holds the draws times the scale already
    const float* small = e.wide;
    __m128 g0 = _mm_setr_ps(small[_mm_extract_epi16(t, 0)], small[_mm_extract_epi16(t, 1)],
                            small[_mm_extract_epi16(t, 2)], small[_mm_extract_epi16(t, 3)]);
    __m128 g1 = _mm_setr_ps(small[_mm_extract_epi16(t, 4)], small[_mm_extract_epi16(t, 5)],
                            small[_mm_extract_epi16(t, 6)], small[_mm_extract_epi16(t, 7)]);
    if (!e.flat) {
        g0 = _mm_mul_ps(g0, _mm_loadu_ps(e.zscale + 8 * r));
        g1 = _mm_mul_ps(g1, _mm_loadu_ps(e.zscale + 8 * r + 4));
    }
    const float* q = dq.qmult + 8 * r;
    const __m128 v0 = _mm_mul_ps(g0, _mm_loadu_ps(q));
    const __m128 v1 = _mm_mul_ps(g1, _mm_loadu_ps(q + 4));
    const unsigned R = static_cast<unsigned>(dq.rnd[r]);
    const __m128i bits = _mm_set1_epi32(static_cast<int>((R >> 3) & 255));
    const __m128i c0 = _mm_setr_epi32(1, 2, 4, 8), c1 = _mm_setr_epi32(16, 32, 64, 128);
    const __m128i sign = _mm_set1_epi32(INT_MIN);
    const __m128i f0 = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(bits, c0), c0), sign);
    const __m128i f1 = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(bits, c1), c1), sign);
    _mm_storeu_ps(orow, _mm_xor_ps(v0, _mm_castsi128_ps(f0)));
    _mm_storeu_ps(orow + 4, _mm_xor_ps(v1, _mm_castsi128_ps(f1)));
}

#else
inline void zero_row(const DCTdequantizer& dq, const DcEntry& e, int r, float* orow)
{
    const RowDraw rd = row_draw(dq, r);
    const unsigned base = rd.hi % 37;
    const unsigned R = static_cast<unsigned>(dq.rnd[r]);
    for (int col = 0; col < 8; col++) {
        unsigned t = base + (rd.lo ^ static_cast<unsigned>(col));
        t = t >= 37 ? t - 37 : t;
        int idx = 8 * r + col;
        float v = distSmall[e.zdist[idx]][t] * e.zscale[idx];
        orow[col] = (R >> (col + 3)) & 1 ? -v * dq.qmult[idx] : v * dq.qmult[idx];
    }
}
#endif

// DCTdequantizer::GetBlock for a block with statistics, with the per-table
// parts looked up: every coefficient as a zero one, then the non-zero ones
// over them.
void stat_block(const DCTdequantizer& dq, float out[64])
{
    const DcEntry e = jsf_dc_entry(dq);
    for (int r = 0; r < 8; r++)
        zero_row(dq, e, r, out + 8 * r);
    for (uint64_t nz = nonzero_mask(dq.coef); nz != 0; nz &= nz - 1) {
        const int idx = __builtin_ctzll(nz);
        out[idx] = nonzero_value(stat_of(dq), e, idx);
    }
}

} // namespace

void jpeg_sf_idct_float(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                        JSAMPARRAY output_buf, JDIMENSION output_col)
{
    (void)cinfo;
#ifdef __x86_64__
    if (wide_routine.load(std::memory_order_relaxed)) {
        jsf_idct_avx2(compptr, coef_block, output_buf, output_col, false);
        return;
    }
#endif
    DCTdequantizer dq(compptr, coef_block);
    Lanes rows[8];
    if (dq.StatOK()) {
        float in[64];
        stat_block(dq, in);
        for (int r = 0; r < 8; r++)
            rows[r] = load_lanes(in + 8 * r);
    } else {
        // Ordinary dequantisation. A column with only its DC term gives
        // that term in all eight rows through the butterfly too (every
        // other input is +0), so the full transform serves every column.
        const float* qm = static_cast<const float*>(compptr->dct_table);
        for (int r = 0; r < 8; r++)
            rows[r] = dequant_lanes(coef_block + 8 * r, qm + 8 * r);
    }
    idct_block(rows, output_buf, output_col);
}

bool jpeg_sf_idct_wide(bool on)
{
#ifdef __x86_64__
    wide_routine.store(on && has_avx2(), std::memory_order_relaxed);
    return wide_routine.load(std::memory_order_relaxed);
#else
    (void)on;
    return false;
#endif
}

bool jpeg_sf_idct(j_decompress_ptr cinfo)
{
    if (cinfo == nullptr || cinfo->idct == nullptr)
        return false;
    bool all = true;
    jsf_install_epoch.fetch_add(1, std::memory_order_relaxed);
#ifdef __x86_64__
    const bool wide = wide_routine.load(std::memory_order_relaxed);
#else
    const bool wide = false;
#endif
    jpeg_component_info* compptr = cinfo->comp_info;
    for (int ci = 0; ci < cinfo->num_components; ci++, compptr++) {
        // The installed float routine may be an unexported SIMD one, so the
        // method and scale decide, not the routine's address.
        if (cinfo->dct_method == JDCT_FLOAT && compptr->DCT_scaled_size == DCTSIZE)
            cinfo->idct->inverse_DCT[ci] = wide ? wide_installed : installed_idct;
        else
            all = false;
    }
    return all;
}

bool jpeg_sf_idct_installed(j_decompress_ptr cinfo, int ci)
{
    return cinfo != nullptr && cinfo->idct != nullptr && ci >= 0 && ci < cinfo->num_components &&
           (cinfo->idct->inverse_DCT[ci] == installed_idct || cinfo->idct->inverse_DCT[ci] == wide_installed ||
            cinfo->idct->inverse_DCT[ci] == jpeg_sf_idct_float);
}
