#include <cmath>
#include <cstdio>
#include <cstdlib>

// The inverse-DCT module's record is libjpeg-internal (jpegint.h).
#define JPEG_INTERNALS
#include <jpeglib.h>

#include "jrandom.h"
#include "jsfidctflt.h"

const float ordinateQT[16] = {
    0.0015399265f, 0.0023713737f, 0.0036517413f, 0.0056234133f, 0.0086596432f, 0.0133352143f,
    0.0205352503f, 0.0316227766f, 0.0486967525f, 0.0749894209f, 0.1154781985f, 0.1778279410f,
    0.2738419634f, 0.4216965034f, 0.6493816316f, 1.0f};

namespace {

// The AAN inverse butterfly of one column or row; output in natural order.
inline void aan_idct8(const float in[8], float out[8])
{
    float tmp0 = in[0], tmp1 = in[2], tmp2 = in[4], tmp3 = in[6];
    float tmp10 = tmp0 + tmp2;
    float tmp11 = tmp0 - tmp2;
    float tmp13 = tmp1 + tmp3;
    float tmp12 = (tmp1 - tmp3) * 1.414213562f - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;

    float tmp4 = in[1], tmp5 = in[3], tmp6 = in[5], tmp7 = in[7];
    float z13 = tmp6 + tmp5;
    float z10 = tmp6 - tmp5;
    float z11 = tmp4 + tmp7;
    float z12 = tmp4 - tmp7;
    tmp7 = z11 + z13;
    tmp11 = (z11 - z13) * 1.414213562f;
    float z5 = (z10 + z12) * 1.847759065f;
    tmp10 = 1.082392200f * z12 - z5;
    tmp12 = -2.613125930f * z10 + z5;
    tmp6 = tmp12 - tmp7;
    tmp5 = tmp11 - tmp6;
    tmp4 = tmp10 + tmp5;

    out[0] = tmp0 + tmp7;
    out[7] = tmp0 - tmp7;
    out[1] = tmp1 + tmp6;
    out[6] = tmp1 - tmp6;
    out[2] = tmp2 + tmp5;
    out[5] = tmp2 - tmp5;
    out[4] = tmp3 + tmp4;
    out[3] = tmp3 - tmp4;
}

const int LUMA_ID = 1;

// One column (stride 8) through the butterfly into the work array.
inline void column_pass(const float* in, float* ws)
{
    float v[8], out[8];
    for (int r = 0; r < 8; r++)
        v[r] = in[8 * r];
    aan_idct8(v, out);
    for (int r = 0; r < 8; r++)
        ws[8 * r] = out[r];
}

} // namespace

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

int getQTindex(const unsigned char* row, float x, float q)
{
    int i = 0;
    while (i < 15 && !(ordinateQT[i] > x))
        i++;
    float slope = (row[i] - 128) / 64.f;
    float width = ordinateQT[i] - (i > 0 ? ordinateQT[i - 1] : 0.f);
    float t = slope * q / width;
    if (t <= -2)
        return -11;
    if (t >= 2)
        return 11;
    return static_cast<int>(6 * t);
}

bool DCTdequantizer::SetQuantizer(const jpeg_component_info* compptr, const JCOEF* c)
{
    column = 0;
    invdc = 0;
    for (int i = 7; i >= 0; i--)
        rnd[i] = jr_rand();
    qmult = nullptr;
    coef = c;
    zeroTab = slopeTab = nullptr;
    scale = 0.67f;
    if (compptr == nullptr || c == nullptr) {
        comp = -1;
        return false;
    }
    qmult = static_cast<const float*>(compptr->dct_table);
    if (compptr->component_id != LUMA_ID) {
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

float DCTdequantizer::val0q(int idx, float q) const
{
    float s = scale;
    int j;
    if (q >= 0.21f) {
        s = s * 0.21f / q;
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
        s = s * static_cast<float>(j1) / static_cast<float>(j);
        c = row[j1];
    }
    float v = distSmall[c][tabJump(idx, 37)] * s;
    return randNeg(idx) ? -v * qmult[idx] : v * qmult[idx];
}

void jpeg_sf_idct_float(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                        JSAMPARRAY output_buf, JDIMENSION output_col)
{
    (void)cinfo;
    DCTdequantizer dq(compptr, coef_block);
    const float* qm = static_cast<const float*>(compptr->dct_table);
    float ws[64];
    if (dq.StatOK()) {
        float in[64];
        dq.GetBlock(in);
        for (int col = 0; col < 8; col++)
            column_pass(in + col, ws + col);
    } else {
        float in[64];
        for (int col = 0; col < 8; col++) {
            const JCOEF* c = coef_block + col;
            if ((c[8] | c[16] | c[24] | c[32] | c[40] | c[48] | c[56]) == 0) {
                float dc = c[0] * qm[col];
                for (int r = 0; r < 8; r++)
                    ws[col + 8 * r] = dc;
                continue;
            }
            for (int r = 0; r < 8; r++)
                in[col + 8 * r] = c[8 * r] * qm[col + 8 * r];
            column_pass(in + col, ws + col);
        }
    }
    for (int r = 0; r < 8; r++) {
        float out[8];
        aan_idct8(ws + 8 * r, out);
        JSAMPROW o = output_buf[r] + output_col;
        for (int x = 0; x < 8; x++)
            o[x] = static_cast<JSAMPLE>(byte_range_limit(out[x]));
    }
}

bool jpeg_sf_idct(j_decompress_ptr cinfo)
{
    if (cinfo == nullptr || cinfo->idct == nullptr)
        return false;
    bool all = true;
    jpeg_component_info* compptr = cinfo->comp_info;
    for (int ci = 0; ci < cinfo->num_components; ci++, compptr++) {
        // The installed float routine may be an unexported SIMD one, so the
        // method and scale decide, not the routine's address.
        if (cinfo->dct_method == JDCT_FLOAT && compptr->DCT_scaled_size == DCTSIZE)
            cinfo->idct->inverse_DCT[ci] = jpeg_sf_idct_float;
        else
            all = false;
    }
    return all;
}

bool jpeg_sf_idct_installed(j_decompress_ptr cinfo, int ci)
{
    return cinfo != nullptr && cinfo->idct != nullptr && ci >= 0 && ci < cinfo->num_components &&
           cinfo->idct->inverse_DCT[ci] == jpeg_sf_idct_float;
}
