// Histograms of image channels or luminance, and percentiles.
#ifndef BV_PHISTO_H
#define BV_PHISTO_H

#include "pimage.h"

enum PHistoChan { PHCred = 0, PHCgreen, PHCblue, PHClum, PHCall, PHCrgb3 };

// range: (min, max) pairs of the image's sample type, one per histogram;
// read when set (min < max), else computed and written. counts: nbins
// counters per histogram (three for PHCrgb3).
long PcomputeHisto(void* range, uint64_t* counts, int nbins, const _ImgStruct* im, int chan);
// out: n values per histogram, of the image's sample type.
int PcomputePercentiles(void* out, const float* pct, int n, const _ImgStruct* im, int chan);

#endif
