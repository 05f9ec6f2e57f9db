// Convolution with a kernel image, and weighted sampling by lists of
// offsets on an affine lattice; both computed in linear float.
#ifndef BV_PCONVOLVE_H
#define BV_PCONVOLVE_H

#include "pimage.h"

struct ImgSampleWeight {
    float weight; // a list ends at the first weight of exactly 0
    int16_t xoff;
    int16_t yoff;
};

// Channel modes of PsampleImage.
enum { PSMred = 0, PSMgreen = 1, PSMblue = 2, PSMlum = 3, PSMall = 4 };

int PconvolveImage(_ImgStruct* dst, const _ImgStruct* src, const _ImgStruct* kernel);
int PsampleImage(_ImgStruct* dst, const _ImgStruct* src, const ImgSampleWeight* const* lists,
                 int nx, int ny, double x0, double y0, const double* xstep,
                 const double* ystep, int mode, ImgPixel background);

#endif
