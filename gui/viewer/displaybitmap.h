// Rendered 8-bit RGB pixels to a toolkit bitmap, for the viewer's panels.
#ifndef BV_DISPLAYBITMAP_H
#define BV_DISPLAYBITMAP_H

#include "pimage.h"

class wxBitmap;

// A new bitmap of the image, which the caller deletes; the image stays
// the caller's. Rows with extra bytes are packed into a copy first.
// Returns null for an image that is not 8-bit RGB, holds no pixels, is
// empty or too large for the toolkit, or when the copy cannot be made.
wxBitmap* ImageForDisplay(const _ImgStruct& image);

#endif
