// JPEG-HDR codec: an ordinary JPEG of a tone-mapped rendering plus a
// log-ratio image in APP11 segments, built on libjpeg.
//
// Compression: error manager, jpeghdr_CreateCompress, destination manager,
// source, options, tone mapping, jpeghdr_do_compress, jpeghdr_destroy_compress.
// Decompression: error manager, jpeghdr_CreateDecompress, source manager,
// jpeghdr_read_header; for JPEG-HDR (3) jpeghdr_start_decompress and
// jpeghdr_read_scanline per row; jpeghdr_destroy_decompress.
// Failures are libjpeg error exits through the caller's error manager;
// nested libjpeg objects inherit the context's client_data (jump target).
#ifndef BV_JPEGHDR_H
#define BV_JPEGHDR_H

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

enum { JPEGHDR_VERSION = 11, JPEGHDR_HEADER_HDR = 3, JPEGHDR_MAXSEG = 65280 };

struct hdr_image_s;
// Fetches pixel (x, y) as linear Rec. 709 RGB.
typedef void (*hdr_getval_f)(float rgb[3], const hdr_image_s* im, int x, int y);

struct hdr_image_s {
    const unsigned char* base;
    int xstride;
    int ystride;
    hdr_getval_f getval;
    void* userdata;
};

// Working state that an error exit may leave behind; destroy frees it.
struct jpeghdr_comp_work {
    struct jpeg_compress_struct* sub; // ratio-image compressor
    FILE* tmp;                        // compressed ratio image
    unsigned char* ratio;             // full-resolution ratio image
    unsigned char* small;             // reduced ratio image
    unsigned char* segbuf;
    unsigned char* rowbuf;
};

struct jpeghdr_decomp_work {
    struct jpeg_decompress_struct* sub; // ratio-image decompressor
    unsigned char* blur;
    unsigned char* scratch;
};

struct jpeghdr_compress_struct {
    struct jpeg_compress_struct cinfo;
    hdr_image_s image;
    uint64_t* histo;
    int hist_nbins;
    float hist_lmin, hist_lmax;
    uint64_t hist_total;
    unsigned char* tmi;
    float gamma;
    int16_t quality;
    int correction;
    float alpha, beta;
    float s2n;
    jpeghdr_comp_work work;
};

struct jpeghdr_decompress_struct {
    struct jpeg_decompress_struct cinfo;
    int version;
    int nsegments;
    FILE* ratio_file;
    unsigned char* ratio_image;
    float ratio_table[256];
    unsigned char* planes[3];
    unsigned char* rowbuf;
    int cur_row;
    int correction;
    float alpha, beta;
    float s2n;
    jpeghdr_decomp_work work;
};

typedef jpeghdr_compress_struct* jpeghdr_compress_ptr;
typedef jpeghdr_decompress_struct* jpeghdr_decompress_ptr;

// Luminance of linear Rec. 709 RGB; at or below this a colour is black.
inline float jpeghdr_lum(const float rgb[3])
{
    return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
}
const float JPEGHDR_BLACK = 1e-10f;

// --- compressor (jhcomp) ---
void jpeghdr_CreateCompress(jpeghdr_compress_ptr ctx, int libjpeg_version, int jpeghdr_version,
                            size_t libjpeg_size, size_t ctx_size);
void jpeghdr_src_floatRGB(jpeghdr_compress_ptr ctx, const float* rgb, int w, int h);
void jpeghdr_src_doubleRGB(jpeghdr_compress_ptr ctx, const double* rgb, int w, int h);
void jpeghdr_do_compress(jpeghdr_compress_ptr ctx);
void jpeghdr_destroy_compress(jpeghdr_compress_ptr ctx);
void jpeghdr_desaturate(jpeghdr_compress_ptr ctx, float rgb[3]);
void jpeghdr_rgb2ycc(const float rgb[3], unsigned char ycc[3]);
int jpeghdr_in_gamut(jpeghdr_compress_ptr ctx, const float rgb[3]);
long jpeghdr_write_memory(const char* path, const float* rgb, int w, int h, int quality,
                          int correction, float alpha, float beta, float s2n);
// Ratio-image size for correction != 0 (the scale clamped to [0.25, 0.8]).
void jpeghdr_ratio_size(int w, int h, int quality, int* sw, int* sh);
// Ratio-image quality from the main quality, sizes and log range.
int jpeghdr_ratio_quality(int quality, int w, int sw, float ln0, float ln1);

// --- tone mapping (jhtonemap, jhtonemap2) ---
void jpeghdr_comp_histo(jpeghdr_compress_ptr ctx, int nbins, float ymin, float ymax);
void jpeghdr_alloc_tmi(jpeghdr_compress_ptr ctx);
void jpeghdr_free_tmi(jpeghdr_compress_ptr ctx);
void jpeghdr_tonemap_default(jpeghdr_compress_ptr ctx);
void jpeghdr_tonemap_multiscale(jpeghdr_compress_ptr ctx);
// Threshold on jr_rand() that samples about 400000 of w * h pixels; -1 when
// every pixel is used.
long jpeghdr_sample_thresh(int w, int h);

// --- decompressor (jhdecomp) ---
void jpeghdr_CreateDecompress(jpeghdr_decompress_ptr ctx, int libjpeg_version, int jpeghdr_version,
                              size_t libjpeg_size, size_t ctx_size);
int jpeghdr_read_header(jpeghdr_decompress_ptr ctx);
int jpeghdr_start_decompress(jpeghdr_decompress_ptr ctx);
int jpeghdr_read_scanline(jpeghdr_decompress_ptr ctx, float* rgb);
void jpeghdr_scan_ycc(jpeghdr_decompress_ptr ctx, unsigned char ycc[3], int x);
void jpeghdr_scan_rgb24(jpeghdr_decompress_ptr ctx, unsigned char rgb[3], int x);
void jpeghdr_ycc2rgb(const unsigned char ycc[3], float rgb[3]);
void jpeghdr_resaturate(jpeghdr_decompress_ptr ctx, float rgb[3]);
boolean jpeghdr_finish_decompress(jpeghdr_decompress_ptr ctx);
void jpeghdr_abort_decompress(jpeghdr_decompress_ptr ctx);
void jpeghdr_destroy_decompress(jpeghdr_decompress_ptr ctx);
int jpeghdr_load_memory(const char* path, float** hdr, unsigned char** ldr, int dims[2],
                        float* s2n);

// --- 8-bit plane resampling (jhresamp) ---
void jpeghdr_resample8(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw,
                       int dh);
void jpeghdr_resample8orig(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw,
                           int dh);

#endif
