// Resizing and blurring images with a choice of resampling basis.
#ifndef BV_PIRESAMP_H
#define BV_PIRESAMP_H

#include <functional>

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
// Row y (0 <= y < the source's height) of a source made into out, a row of
// the source's width in the destination's colour space. Called on several
// threads at once for different rows: it may touch no toolkit object and
// report no message. False stops the resize.
typedef std::function<bool(int y, uchar* out)> ProwSource;

// PsizeImage of a w by h source in dst's colour space whose rows come from
// make: the same pixels as resizing the whole made source. A Gaussian
// reduction makes rows as its output rows reach them, a few held at a time,
// so the source is never held whole; other resizes make it all first.
int PsizeRows(_ImgStruct* dst, int w, int h, const ProwSource& make, int basis);
// Blurs src into dst with a Gaussian of the radius in destination pixels.
int PblurImage(_ImgStruct* dst, const _ImgStruct* src, float radius);

#endif
