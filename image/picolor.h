// Colour conversion of pixels, rows and images through CIE XYZ, with a
// process-wide cache of prepared conversions.
#ifndef BV_PICOLOR_H
#define BV_PICOLOR_H

#include "pimage.h"

enum : unsigned {
    ICC_VALID = 0x51F8571Eu,   // conversion complete
    ICC_BUILDING = 0xAE07A8E1u // conversion being built (not valid)
};

struct ImgColorConv;
typedef void ImgDecodeFn(float* out, const uchar* src, int n, const ImgColorConv* cv);
typedef void ImgEncodeFn(uchar* dst, const float* in, int n, const ImgColorConv* cv);

struct ImgColorConv {
    unsigned magic;
    int16_t srcSize;
    int16_t dstSize;
    float srcLogOrig;
    float srcGamma;
    float decodeTab[256];
    int matMode;
    ImgDecodeFn* decode;
    float mat[3][3];
    float dstLogOrig;
    float dstInvGamma;
    uchar encodeTab[1024];
    float logOffset;
    ImgEncodeFn* encode;
};

int setColorConv(ImgColorConv* conv, const _ImgColorSpace* dst,
                 const _ImgColorSpace* src, int whiteAdapt, float scale);
ImgColorConv* PcreateColorConv(const _ImgColorSpace* dst, const _ImgColorSpace* src,
                               int whiteAdapt, float scale);
const ImgColorConv* PgetColorConv(const _ImgColorSpace* dst, const _ImgColorSpace* src);
int PmapPixels(uchar* dst, const uchar* src, int n, const ImgColorConv* conv);
int PmapImage(_ImgStruct* dst, const _ImgStruct* src, float scale);
int PconvertColorSpace(_ImgStruct* im, const _ImgColorSpace* cs, float scale);
// As PconvertColorSpace, but the pixels stay where they are (a view into a
// larger image keeps its place) whenever the pixel size allows; cs must
// stay valid as long as the image, as the label the caller gave it does.
int PconvertInPlace(_ImgStruct* im, const _ImgColorSpace* cs, float scale);

// Row callback: returns a count, or a negative value to stop.
typedef int PconvertRowCB(const uchar* row, int n, int y, void* data);
int PconvertImageCB(const _ImgStruct* im, const _ImgColorSpace* cs,
                    PconvertRowCB* callback, void* data, float scale);
ImgPixel PconvertPixel(const _ImgColorSpace* cs, ImgPixel pixel);
int PautoWhiteBal(_ImgStruct* im, int keepSpace, float amount);

#endif
