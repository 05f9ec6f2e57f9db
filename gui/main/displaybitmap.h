// The one door from rendered pixels to the screen: every window that
// draws a picture (the thumbnail grid, its info card, the Info dialog's
// preview, the viewer's panels, printouts) renders 8-bit RGB and hands it
// here for a toolkit bitmap.
#ifndef BV_DISPLAYBITMAP_H
#define BV_DISPLAYBITMAP_H

#include "pimage.h"

class wxBitmap;

// A new bitmap of the image at the screen's depth, which the caller
// deletes; the image stays the caller's and is not changed. Rows with
// extra bytes (sub-image views) are packed into a copy first; packed rows
// are wrapped without copying.
// Returns null for an image that is not 8-bit RGB, holds no pixels, is
// empty or too large for the toolkit, or when the copy cannot be made.
wxBitmap* ImageForDisplay(const _ImgStruct& image);

#endif
