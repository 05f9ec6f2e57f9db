// Finding the same scene point in two small windows of grey pixels, one
// around each of the user's panorama anchors, by brute-force comparison of
// half windows at every relative shift, then a feature point inside the
// best-matching half window.
//
// Invariants:
// 1. Windows are float grey (ICS_Y) images of one size; points are in
//    window pixels.
// 2. The search keeps the first shift of the smallest difference in its
//    fixed order (rows of shifts from the top, left to right in each), so
//    pruning a shift that cannot be strictly better never changes the
//    answer.
#ifndef BV_PPANOALIGN_H
#define BV_PPANOALIGN_H

#include "pimage.h"

// Progress callback of the panorama builder: a message (null: keep the
// last one) and a percentage; returns 0 to stop the operation.
typedef int (*PpanoProgress)(const char* message, int percent);

// Whether a rectangle can be an anchor in an image of w by h: inside it,
// not empty, and at most 8 percent of the width and of the height.
bool PanchorUsable(const _ImgRect* r, int w, int h);

// Side of the square window centred on both anchors (about one and a half
// anchors plus 16 pixels), shrunk until it fits both images; may be 0 or
// less when nothing fits.
int PanchorWindow(const _ImgRect* orig, int ow, int oh, const _ImgRect* dest, int dw, int dh);

// Twice the RMS of (a - b) / (a + b) over the samples where a + b > 0;
// 0.7 when there are none. Both float images of one size and channel count
// (otherwise an internal error and 1).
double imageDiff(const _ImgStruct* a, const _ImgStruct* b);

// The centre of the strongest saddle-shaped feature of a float grey image
// (the image centre when it is smaller than the 21 by 21 kernel). False
// only for an image in another colour space.
bool findPromonotory(int* x, int* y, const _ImgStruct* im);

// Matches two windows of one size: pts gets (x, y) in the first and (x, y)
// in the second of one scene point. False when the best difference exceeds
// 0.7 ("Cannot align image features (%.0f%% RMS error)"), when progress
// answers 0, or for windows of different sizes. With progress set, reports
// (no text) from 60 to 99 percent as rows of shifts finish.
bool matchPoint(int pts[4], const _ImgStruct* a, const _ImgStruct* b, PpanoProgress progress);

#endif
