// Reduced renders that never hold the reader's whole subsampled grid: for
// pictures whose grid is large, or far larger than the target one way (a
// strip of a pixel by millions), the grid is read a row at a time.
#ifndef BV_PIRENDERBAND_H
#define BV_PIRENDERBAND_H

#include "imgreader.h"

// Whether a render of a w x h grid into a tw x th target goes band by band.
bool PwantsBands(int w, int h, int tw, int th);

// Renders r, read with subsampling s in space req, into im (allocated,
// trimmed to the picture's shape): each row of the grid averaged in groups
// across, one row per group down, into a grid of at most twice the
// target's size each way, which the resampler finishes. 0 on failure, with
// the reader's error set.
int PrenderBands(_ImgStruct* im, _ImgReader* r, const _ImgColorSpace& req, int s, int quiet);

#endif
