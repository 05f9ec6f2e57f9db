// A view of a rectangle of a larger image in a space of its own, as a
// contact sheet's cell: the sheet, the view, and what was written outside
// the view.
#ifndef BV_TESTS_IMAGE_SHEETVIEW_H
#define BV_TESTS_IMAGE_SHEETVIEW_H

#include <cstring>

#include "pimage.h"

// 8-bit RGB with other primaries and white than sRGB's, not permanent:
// what a sheet works in after a wide-gamut picture.
inline _ImgColorSpace WideSpace()
{
    _ImgColorSpace cs = ICS_sRGB;
    const float prims[4][2] = {{0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.3457f, 0.3585f}};
    std::memcpy(cs.chromaticities, prims, sizeof prims);
    cs.cstatic = 0;
    return cs;
}

// A w by h sRGB sheet of one grey level and a view of r in it labelled cs.
struct SheetView {
    static const uchar kFill = 127;
    _ImgStruct sheet = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgRect r;

    SheetView(int w, int h, const _ImgRect& rect, const _ImgColorSpace* cs) : r(rect)
    {
        sheet = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
        if (!PnewImage(&sheet, 0))
            return;
        std::memset(sheet.img, kFill, (size_t)sheet.rowsize * sheet.yres);
        if (PlinkSubimage(&view, &sheet, &r))
            view.csp = cs;
    }
    ~SheetView()
    {
        PfreeImage(&view);
        PfreeImage(&sheet);
    }
    SheetView(const SheetView&) = delete;
    SheetView& operator=(const SheetView&) = delete;

    uchar* Cell() const { return sheet.img + (size_t)r.ytop * sheet.rowsize + (size_t)r.xleft * 3; }
    // Bytes outside the first w by h pixels of the view that changed.
    int TouchedOutside(int w, int h) const
    {
        int touched = 0;
        for (int y = 0; y < sheet.yres; y++)
            for (int x = 0; x < sheet.xres * 3; x++) {
                const bool inside = y >= r.ytop && y < r.ytop + h && x >= 3 * r.xleft && x < 3 * (r.xleft + w);
                touched += !inside && sheet.img[(size_t)y * sheet.rowsize + x] != kFill;
            }
        return touched;
    }
    // Rows of the cell that differ from im's first rows.
    int RowsDiffering(const _ImgStruct& im) const
    {
        int differ = 0;
        for (int y = 0; y < im.yres; y++)
            differ += std::memcmp(Cell() + (size_t)y * sheet.rowsize, im.img + (size_t)y * im.rowsize,
                                  (size_t)im.xres * 3) != 0;
        return differ;
    }
};

#endif
