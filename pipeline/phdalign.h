// Alignment of bracketed exposures with median threshold bitmaps: each
// image becomes one bit per pixel (above a level chosen at the same scene
// brightness in both), and the translation is searched coarse to fine on an
// image pyramid after a small rotation is measured from opposite regions.
//
// Design rules:
// 1. Images are 8-bit RGB (the green sample is used) or 8-bit grey.
// 2. shiftImage and shiftRotImage return shifts in doubled pixels of the
//    images given (3 means 1.5 pixels): image a matches image b at
//    a(x) ~ b(x + shift / 2).
// 3. Angles are degrees, positive turning a clockwise on screen onto b.
#ifndef BV_PHDALIGN_H
#define BV_PHDALIGN_H

#include "abitmap.h"
#include "phdsolve.h"
#include "pimage.h"

enum { HDR_MAXLEVELS = 6 }; // pyramid levels below the full image

// Lowers *levels so that the level t keeps its distance from the usable
// range [lo, hi] on every level; false when t lies too near an end
// (alignment is then skipped).
bool limitShift(int* levels, int lo, int t, int hi);
// The threshold levels of a and b and the pyramid depth for aligning two
// exposures from their levels; false when a level is too extreme.
bool PHDalignLevels(int* ta, int* tb, int* levels, const PHDLevels a, const PHDLevels b);

// dst (freed first) = 8-bit grey of half src's size, 2 x 2 means; false
// unless src is 8-bit RGB or grey.
bool shrinkImage(_ImgStruct* dst, const _ImgStruct* src);
// tb: set above level; eb: cleared within 3 of level, set elsewhere.
bool thresholdImage(ABitMap2* tb, ABitMap2* eb, const _ImgStruct* src, int level);
// dst (freed first) = src turned about its centre, black background.
bool fastRotate(_ImgStruct* dst, const _ImgStruct* src, double degrees);

// Translation of a onto b, images of one size; false on a failed step.
bool shiftImage(int shift[2], const _ImgStruct* a, const _ImgStruct* b, short ta, short tb,
                int levels);
// Rotation from the shifts of rectangle r and its mirror about the centre;
// false when the two shifts are not a pure rotation or a view fails.
bool getRotation(float* angle, const _ImgStruct* a, const _ImgStruct* b, short ta, short tb,
                 int levels, const _ImgRect* r);
// Mean of n angles; false for none or for angles that matter of both signs.
bool avgAngle(float* avg, const float* angles, int n);
// Rotation (measured with 3 levels or more) and then translation.
bool shiftRotImage(int shift[2], float* angle, const _ImgStruct* a, const _ImgStruct* b,
                   short ta, short tb, int levels);

#endif
