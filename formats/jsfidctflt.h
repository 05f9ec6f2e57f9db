// Floating-point inverse DCT with statistical dequantisation of luminance
// blocks: each quantised coefficient is given a value drawn inside or
// around its quantisation interval instead of the interval's centre.
#ifndef BV_JSFIDCTFLT_H
#define BV_JSFIDCTFLT_H

#include <cstdio>

#include <jpeglib.h>

// Model tables (jsfidcttab.cpp, made by tools/gen_idct_tables.py).
extern const float ordinateQT[16];
extern const unsigned char componTabQT[2 * 64 * 16];
extern const unsigned char componTabQT0[2 * 64 * 16];
extern const float distLarge[12][29];
extern const float distSmall[20][37];

// Puts jpeg_sf_idct_float's routine in place for every component decoded
// at full scale with the floating-point method (at the register width in
// use now); call after jpeg_start_decompress. True when every component
// was replaced.
bool jpeg_sf_idct(j_decompress_ptr cinfo);

// Lets jpeg_sf_idct_float use 256-bit AVX2 registers where the processor
// has them (the default) or keeps it to SSE2; both give the same samples.
// Decodes whose routine is already installed keep its width. Returns
// whether AVX2 is in use now.
bool jpeg_sf_idct_wide(bool on);

// Whether component ci decodes through jpeg_sf_idct_float's routine.
bool jpeg_sf_idct_installed(j_decompress_ptr cinfo, int ci);

void jpeg_sf_idct_float(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                        JSAMPARRAY output_buf, JDIMENSION output_col);

// Descales an AAN output (eight times the sample) to a byte.
int byte_range_limit(float v);
// Amplitude class -11..11 of a non-zero coefficient from its slope row.
int getQTindex(const unsigned char* row, float x, float q);

class DCTdequantizer {
public:
    DCTdequantizer(const jpeg_component_info* compptr, const JCOEF* coef)
    {
        SetQuantizer(compptr, coef);
    }
    bool SetQuantizer(const jpeg_component_info* compptr, const JCOEF* coef);
    void SetColumn(int col)
    {
        if (col >= 0 && col <= 7)
            column = col;
    }
    bool StatOK() const { return comp != -1; }
    float GetRowEntry(int row) const;
    // All 64 entries in natural order; the same values as GetRowEntry.
    void GetBlock(float out[64]) const;
    float val(int a, int idx) const;
    float val0(int idx) const { return val0q(idx, qmult[idx] * invdc); }
    float val0q(int idx, float q) const;
    // The distribution of a zero coefficient's draw at relative step q, and
    // in *s the scale of that draw.
    int zeroDist(int idx, float q, float* s) const;
    unsigned tabJump(int idx, unsigned n) const
    {
        return (static_cast<unsigned>(rnd[idx >> 3]) ^ static_cast<unsigned>(idx)) % n;
    }
    bool randNeg(int idx) const { return (rnd[idx >> 3] >> ((idx & 7) + 3)) & 1; }

    int comp;
    const float* qmult;
    const JCOEF* coef;
    float scale;
    float invdc;
    const unsigned char* zeroTab;
    const unsigned char* slopeTab;
    int rnd[8];
    int column;
};

#endif
