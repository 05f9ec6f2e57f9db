// Resizing and blurring images with a choice of resampling basis.
#ifndef BV_PIRESAMP_H
#define BV_PIRESAMP_H

#include "pimage.h"

enum ImgResampleBasis {
    IRBfast = 0,
    IRBbest,
    IRBnearest,
    IRBbox,
    IRBgaussian,
    IRBlinear,
    IRBcubic
};

extern const char basisNam[7][10];

// Resizes src to the size and colour space of dst.
int PsizeImage(_ImgStruct* dst, const _ImgStruct* src, int basis);
// Blurs src into dst with a Gaussian of the radius in destination pixels.
int PblurImage(_ImgStruct* dst, const _ImgStruct* src, float radius);

#endif
