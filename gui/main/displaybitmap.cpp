/*
 * Checks the image, gets a view or copy of it whose rows follow each other without gaps, and makes
 * a bitmap from that through a temporary wxImage.
 */
#include "displaybitmap.h"

#include <climits>
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/image.h>

#include "picolor.h"

namespace {

// wxImage sizes its buffer in int: the byte count must fit.
bool DisplayableSize(const _ImgStruct& image)
{
    if (image.xres <= 0 || image.yres <= 0)
        return false;
    // For example, 30000 by 30000 pixels need 2,700,000,000 bytes, more than INT_MAX.
    const int64_t bytes = int64_t(image.xres) * int64_t(image.yres) * 3;
    return bytes <= INT_MAX;
}

bool IsRGB8(const _ImgStruct& image)
{
    return image.csp && image.csp->dtype == IDTubyte && image.csp->format == IPFrgb;
}

} // namespace

wxBitmap* ImageForDisplay(const _ImgStruct& image)
{
    if (!IsRGB8(image) || !image.img || !DisplayableSize(image))
        return nullptr;
    _ImgStruct packed = {};
    // A width of 100 is packed when rowsize is 300.
    const bool isPacked = int64_t(image.rowsize) == int64_t(image.xres) * 3;
    if (isPacked) {
        if (!PlinkSubimage(&packed, &image, nullptr))
            return nullptr;
    } else {
        packed.csp = image.csp;
        if (!PmapImage(&packed, &image, 1.0f))
            return nullptr;
    }
    // The toolkit image borrows the pixels; the bitmap takes its own copy.
    wxBitmap* bitmap = nullptr;
    {
        // The last argument keeps wxImage from freeing the pixels, which PfreeImage releases
        // below; the block ends the wrapper before that.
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
