// Blending the overlap of two panorama pieces. Each piece's overlap is
// split into a low band (the overlap shrunk to 1/16 and enlarged again) and
// a high band (the detail, as a ratio to the low band), so that the piece
// equals low x high. The low bands are cross-faded over the whole overlap;
// the high band switches from one piece to the other at a seam chosen line
// by line where both pieces show strong edges, starting at the anchor and
// following the previous line's seam.
//
// Invariants:
// 1. The working bands and the blend result are packed float XYZ images of
//    the overlap's size, so one row size serves all five.
// 2. A line runs from the first piece's side of the overlap to the second's;
//    its pixels lie `stride` floats apart, each with its channels together.
// 3. Band samples stay finite: where the low band is at most a tiny epsilon
//    (black) the high band is 1.
#ifndef BV_PBLENDPANO_H
#define BV_PBLENDPANO_H

#include "pimage.h"

// Blends the overlap of placed image A and new image B. The rectangle is in
// A's frame: left and top are the anchor point, right and bottom are B's
// right and bottom edges, so B's top left lies at (right - B width,
// bottom - B height). result has a colour space and no pixels. Returns true
// with the overlap (max(right - B width, 0), max(bottom - B height, 0)) to
// (min(right, A width), min(bottom, A height)) in result's colour space;
// false, with result's pixels released, when there is no overlap or
// memory runs out. An overlap too narrow for a seam is cross-faded.
bool PblendPano(_ImgStruct* result, const _ImgRect* r, const _ImgStruct* placed,
                const _ImgStruct* added);

// The overlap of a blend rectangle in A's frame; false when it is empty.
bool PblendOverlap(_ImgRect* overlap, const _ImgRect* r, const _ImgStruct* placed,
                   const _ImgStruct* added);

// Splits src into float XYZ bands of its size with src = low x high; the
// low band is src shrunk 16 times (to at least one pixel each way) and
// enlarged again. Returns false (both released) for an empty source.
bool sepFreq(_ImgStruct* high, _ImgStruct* low, const _ImgStruct* src);

// Normalised edge response of n samples lying stride floats apart; returns
// the number of strong edges (|response| > 0.75). Positions within 12 of
// either end answer 0.
int compEdge(float* out, const float* in, int stride, int n);

// Modes of blendInto.
enum {
    PBImultiply = 1, // multiply into the output instead of assigning
    PBIsecond = 2,   // the source is the second piece (its side is the end)
    PBIhalf = 4      // square root in seam mode, half weight when fading
};

// Writes the source line, resampled for the shift, into the output line:
// with seam >= 0 pixels before the seam (first piece) or from it (second),
// with seam -1 the whole line to a falling (first) or rising (second)
// weight. Assigning sets every pixel outside the written range to 1.
void blendInto(float* out, int mode, const float* src, int channels, int stride, int n, int shift,
               int seam);

// Blends one line of the two pieces' bands into out, carrying the seam
// (-1: none) and the shift to the next line. False only when memory runs
// out ("malloc() failed").
bool blendLine3(float* out, int* seam, int* shift, const float* high1, const float* low1,
                const float* high2, const float* low2, int stride, int n);

// out = (1 - t) a + t b over count samples.
void linInterp(float* out, const float* a, const float* b, int count, float t);

// Multiplies every sample of a float image by factor; for other images warns
// "Uncorrected exposure difference (%f)" and returns false.
bool adjustExposure(_ImgStruct* im, float factor);

#endif
