// A plain model of the statistical float IDCT: the dequantiser's own
// per-coefficient values (no cache), the scalar butterfly on columns then
// rows, and byte_range_limit.
#ifndef BV_TEST_IDCT_MODEL_H
#define BV_TEST_IDCT_MODEL_H

#include <cstring>

#include <jpeglib.h>

#include "jsfidctflt.h"

// Gives a slow, readable reference for the 8 x 8 inverse transform and a wrapper that runs the
// real routine on the same block. The model dequantises, applies the one-dimensional butterfly to
// columns and then to rows, and clamps each result to a byte. The wrapper fills the same 64-byte
// row-major layout, so a test can compare the two outputs directly.
inline void model_butterfly(const float in[8], float out[8])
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
    // These three build on each other, so their order matters: tmp5 needs the new tmp6, and tmp4
    // the new tmp5.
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

// Columns, then rows, each value through byte_range_limit.
inline void model_block(const jpeg_component_info* comp, const JCOEF* block, unsigned char out[64])
{
    DCTdequantizer dq(comp, block);
    float in[64], ws[64];
    dq.GetBlock(in);
    // Column values lie eight apart and must be gathered first; the row pass can read ws directly.
    for (int c = 0; c < 8; c++) {
        float v[8], o[8];
        for (int r = 0; r < 8; r++)
            v[r] = in[c + 8 * r];
        model_butterfly(v, o);
        for (int r = 0; r < 8; r++)
            ws[c + 8 * r] = o[r];
    }
    for (int r = 0; r < 8; r++) {
        float o[8];
        model_butterfly(ws + 8 * r, o);
        for (int x = 0; x < 8; x++)
            out[8 * r + x] = static_cast<unsigned char>(byte_range_limit(o[x]));
    }
}

// The routine as libjpeg calls it, into an 8 x 8 block.
inline void routine_block(jpeg_component_info* comp, JCOEF* block, unsigned char out[64])
{
    // libjpeg writes through an array of row pointers, so the rows are contiguous here and can be
    // copied out in one go.
    unsigned char rows[8][8];
    JSAMPROW ptrs[8];
    for (int r = 0; r < 8; r++)
        ptrs[r] = rows[r];
    jpeg_sf_idct_float(nullptr, comp, block, ptrs, 0);
    std::memcpy(out, rows, 64);
}

#endif
