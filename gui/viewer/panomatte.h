// The canvas treatments of a panorama build, display-free: the canvas
// geometry, trimming the ragged ends of covered runs, the matte colour,
// filling the uncovered area and the matte border. They work on any pixel
// type the image library holds (8-bit and float canvases alike).
//
// Rules:
// 1. The coverage map has the picture's size; a set bit is a pixel that
//    some member covers. Trimming clears bits; filling only reads them,
//    so a filled pixel never serves as a source.
// 2. TrimCornerRad is set by each build to a twentieth of the picture's
//    smaller side; trimming never acts within it of the ends of the long
//    axis, and the fill's random search starts from it (at least 1).
// 3. Sizes are computed in 64 bits; a canvas that does not fit an image
//    record is refused like a failed allocation.
#ifndef BV_PANOMATTE_H
#define BV_PANOMATTE_H

#include <cstdint>

#include "abitmap.h"
#include "pimage.h"

extern int TrimCornerRad;

// The canvas of a build: the picture scaled to pct percent (rounded),
// plus a border of a twentieth of its smaller side on each edge when
// expand is on.
struct PanoCanvasGeometry {
    int64_t width, height; // the canvas, border included
    int64_t border;
    _ImgRect picture; // the rendered picture inside the canvas
};

// false when the canvas is empty or its sides do not fit an int.
bool panoCanvasGeometry(int64_t fullWidth, int64_t fullHeight, int pct, bool expand,
                        PanoCanvasGeometry* out);

// The i-th point of the X-shaped test pattern (centre and both diagonals
// to TrimCornerRad); false past the last point.
bool trimTest(int offset[2], int i);
// Whether (x, y) lies within TrimCornerRad of an end of the long axis.
bool inImgCorner(int x, int y, int width, int height);
// Clears (x, y) in coverage when fewer than half the pattern's points are
// covered in initial; true when it did.
bool doTrim(ABitMap2* coverage, const ABitMap2& initial, int x, int y);
void trimPano(ABitMap2* coverage);

// The matte pixel in the picture's colour space for index 1 black,
// 2 grey, 3 average, 4 and 5 the average's channel rotations, 6 white.
// Pblack for another index (reported) or when nothing is covered.
ImgPixel getMatteColor(const _ImgStruct* picture, const ABitMap2& coverage, int index);

// Gives every uncovered pixel the matte (plain) or a covered pixel found
// nearby at random, the matte when 24 tries miss.
void fillMatte(_ImgStruct* picture, const ABitMap2& coverage, const uchar* matte, bool plain);

// Starts the fill's random sequence again from seed.
void seedMatteFill(uint64_t seed);

// Fills the canvas outside inner with the matte.
void addMatteBorder(_ImgStruct* canvas, const _ImgRect& inner, const uchar* matte);

#endif
