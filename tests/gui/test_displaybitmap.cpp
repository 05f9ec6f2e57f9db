// Rendered pixels to toolkit bitmaps: packed images, sub-image views of a
// wider image, and the images that must give null (wrong encoding, no
// pixels, sizes the toolkit cannot hold).

#include <climits>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/image.h>

#include "displaybitmap.h"
#include "pimage.h"
#include "support/wxtestapp.h"

namespace {

class DisplayBitmapTest : public bvtest::WxTest {};

// A w by h sRGB image whose pixel (x, y) is (x, y, x + y).
_ImgStruct Gradient(int w, int h)
{
    // Zeroing the struct first leaves no field undefined for PnewImage, which supplies the pixels
    // that the loop below fills.
    _ImgStruct im = {};
    im.xres = w;
    im.yres = h;
    im.csp = &ICS_sRGB;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(PnewImage(&im, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are found through rowsize and not through the width, since a row may take more
            // bytes than its pixels need.
            uchar* p = im.img + y * im.rowsize + x * 3;
            p[0] = uchar(x);
            p[1] = uchar(y);
            // The sum must stay below 256 or it would wrap and miss the plain int the tests
            // expect. The sizes used here reach 68 at most, such as 39 + 29.
            p[2] = uchar(x + y);
        }
    return im;
}

void ExpectPixel(const wxImage& shown, int x, int y, int r, int g, int b)
{
    EXPECT_EQ(shown.GetRed(x, y), r) << x << "," << y;
    EXPECT_EQ(shown.GetGreen(x, y), g) << x << "," << y;
    EXPECT_EQ(shown.GetBlue(x, y), b) << x << "," << y;
}

TEST_F(DisplayBitmapTest, OnePixelGivesOnePixelOfItsColour)
{
    _ImgStruct im = {};
    im.xres = im.yres = 1;
    im.csp = &ICS_sRGB;
    ASSERT_TRUE(PnewImage(&im, 0));
    im.img[0] = 200;
    im.img[1] = 30;
    im.img[2] = 90;
    std::unique_ptr<wxBitmap> bitmap(ImageForDisplay(im));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 1);
    EXPECT_EQ(bitmap->GetHeight(), 1);
    ExpectPixel(bitmap->ConvertToImage(), 0, 0, 200, 30, 90);
    EXPECT_EQ(im.img[0], 200) << "the image stays the caller's";
    PfreeImage(&im);
}

TEST_F(DisplayBitmapTest, PackedImageKeepsEveryPixelAndTheImage)
{
    _ImgStruct im = Gradient(40, 30);
    // One run of 3600 bytes covers the image only if its 30 rows of 120 bytes follow each other
    // without gaps.
    uchar before[40 * 30 * 3];
    std::memcpy(before, im.img, sizeof before);
    std::unique_ptr<wxBitmap> bitmap(ImageForDisplay(im));
    ASSERT_TRUE(bitmap);
    const wxImage shown = bitmap->ConvertToImage();
    ASSERT_EQ(shown.GetWidth(), 40);
    ASSERT_EQ(shown.GetHeight(), 30);
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 9)
            ExpectPixel(shown, x, y, x, y, x + y);
    EXPECT_EQ(std::memcmp(before, im.img, sizeof before), 0);
    EXPECT_NE(im.mobj, nullptr) << "the caller's reference survives";
    PfreeImage(&im);
}

TEST_F(DisplayBitmapTest, SubImageViewGivesTheViewAlone)
{
    _ImgStruct wide = Gradient(50, 20);
    _ImgStruct view = {};
    // The right and bottom edges are exclusive: x runs from 10 to 16 and y from 5 to 8, which
    // gives 7 by 4 pixels.
    const _ImgRect r = {10, 17, 5, 9};
    ASSERT_TRUE(PlinkSubimage(&view, &wide, &r));
    // Seven pixels need 21 bytes, but the view steps by the wide image's rows. Without this gap
    // the test could not catch code that treats the rows as packed.
    ASSERT_GT(view.rowsize, view.xres * 3);
    std::unique_ptr<wxBitmap> bitmap(ImageForDisplay(view));
    ASSERT_TRUE(bitmap);
    const wxImage shown = bitmap->ConvertToImage();
    ASSERT_EQ(shown.GetWidth(), 7);
    ASSERT_EQ(shown.GetHeight(), 4);
    // The view's pixel (0, 0) is (10, 5) in the wide image and so holds (10, 5, 15), while (6, 3)
    // holds (16, 8, 24).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            ExpectPixel(shown, x, y, x + 10, y + 5, x + y + 15);
    PfreeImage(&view);
    PfreeImage(&wide);
}

TEST_F(DisplayBitmapTest, ImagesTheToolkitCannotShowGiveNull)
{
    // The buffer covers the small cases but is far shorter than the huge ones claim. For 46341
    // squared even the pixel count, 2147488281, is past the int limit of 2147483647.
    static uchar pixels[64];
    struct Case {
        const char* why;
        const _ImgColorSpace* csp;
        int xres, yres, rowsize;
        uchar* img;
    };
    const Case cases[] = {
        {"grey", &ICS_Y8, 2, 2, 2, pixels},
        {"floating-point RGB", &ICS_RGB709, 1, 1, 12, pixels},
        {"no colour space", nullptr, 2, 2, 6, pixels},
        {"no pixels", &ICS_sRGB, 2, 2, 6, nullptr},
        {"zero width", &ICS_sRGB, 0, 2, 0, pixels},
        {"negative height", &ICS_sRGB, 2, -3, 6, pixels},
        // The byte count overflows int; nothing may be read or allocated.
        {"46341 squared", &ICS_sRGB, 46341, 46341, 46341 * 3, pixels},
        {"int-max wide", &ICS_sRGB, INT_MAX, 1, INT_MAX, pixels},
        {"int-max high", &ICS_sRGB, 1, INT_MAX, 3, pixels},
    };
    for (const Case& c : cases) {
        // The struct is filled by hand around a static buffer, so it owns nothing and must not go
        // to PfreeImage.
        _ImgStruct im = {};
        im.csp = c.csp;
        im.xres = c.xres;
        im.yres = c.yres;
        im.rowsize = c.rowsize;
        im.img = c.img;
        std::unique_ptr<wxBitmap> bitmap(ImageForDisplay(im));
        EXPECT_FALSE(bitmap) << c.why;
    }
}

} // namespace
