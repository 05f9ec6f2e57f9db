/*
 * Turns a rendered image into a toolkit bitmap by way of a wxImage that borrows the pixel memory.
 */
#include "displaybitmap.h"

#include <climits>
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/image.h>

#include "picolor.h"

wxBitmap* ImageForDisplay(const _ImgStruct& image)
{
    // The size is computed in 64 bits because an int would overflow: 30000 x 30000 x 3 is
    // 2700000000, above INT_MAX.
    if (!image.csp || image.csp->dtype != IDTubyte || image.csp->format != IPFrgb || !image.img ||
        image.xres <= 0 || image.yres <= 0 || (int64_t)image.xres * image.yres * 3 > INT_MAX)
        return nullptr;
    _ImgStruct packed = {};
    if ((int64_t)image.rowsize == (int64_t)image.xres * 3) {
        if (!PlinkSubimage(&packed, &image, nullptr))
            return nullptr;
    } else {
        packed.csp = image.csp;
        if (!PmapImage(&packed, &image, 1.0f))
            return nullptr;
    }
    wxBitmap* bitmap = nullptr;
    {
        // The last argument, true, leaves the pixels with packed. The block ends the wxImage
        // before PfreeImage releases them.
        wxImage wrapped(packed.xres, packed.yres, packed.img, true);
        if (wrapped.IsOk())
            bitmap = new wxBitmap(wrapped);
    }
    PfreeImage(&packed);
    if (bitmap && !bitmap->IsOk()) {
        delete bitmap;
        bitmap = nullptr;
    }
    return bitmap;
}
