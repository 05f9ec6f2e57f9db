// Image records, colour-space descriptions, views, fills and channel copies.
#include "pimage.h"

#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cstring>
#include <string>

namespace {

// Record without pixels, ready for PnewImage. With 0 by 0 and no colour space it serves as an
// empty record that PlinkSubimage or PlinkCoverage fills in.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

// The size is channels times bytes per sample, so three floats take 12. ICS_ENORM is the
// exception, packing a whole direction into one 4-byte code.
TEST(ColorSpace, PixelSizes)
{
    struct Case {
        const _ImgColorSpace* cs;
        int bpp;
    } cases[] = {{&ICS_sRGB, 3},  {&ICS_RGB709, 12}, {&ICS_Y8, 1},
                 {&ICS_Y16, 2},   {&ICS_LogL16, 2},  {&ICS_XYZ, 12},
                 {&ICS_ENORM, 4}, {&ICS_Alpha, 4},   {&ICS_VEC3, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgPixelSize(c.cs), c.bpp) << PdescribeCS(c.cs, nullptr);
}

TEST(ColorSpace, Describe)
{
    struct Case {
        const _ImgColorSpace* cs;
        const char* text;
    } cases[] = {{&ICS_sRGB, "gamma 2.20 8-bit/sample RGB"},
                 {&ICS_XYZ, "linear 32-bit/float XYZ"},
                 {&ICS_Y8, "gamma 2.20 8-bit/sample Gray"},
                 {&ICS_RGB709dB, "log 32-bit/float RGB"},
                 {&ICS_Y16, "linear 16-bit/sample Gray"},
                 {&ICS_ENORM, "linear 32-bit/sample Normal"},
                 {nullptr, "NULL colorspace"}};
    for (const Case& c : cases) {
        // The text goes into the caller's buffer if there is one; with null the function uses
        // storage of its own.
        char buf[64];
        EXPECT_STREQ(PdescribeCS(c.cs, buf), c.text);
        EXPECT_STREQ(PdescribeCS(c.cs, nullptr), c.text);
    }
    _ImgColorSpace bad = ICS_sRGB;
    // Not a known pixel format, so the description must not index a name with it.
    bad.format = 11;
    EXPECT_STREQ(PdescribeCS(&bad, nullptr), "BAD colorspace");
    // Printed with two decimals this gamma has 31 digits before the point. The text has to stay
    // within 63 characters and a terminator.
    bad.gamma = 1e30f;
    bad.format = IPFrgb;
    std::string big = PdescribeCS(&bad, nullptr);
    EXPECT_LE(big.size(), 63u);
}

TEST(ColorSpace, Match)
{
    _ImgColorSpace rgba = ICS_RGB709;
    rgba.format = IPFrgba;
    // A gray space has no colour to compare, so a different white point still counts as a match
    // with another gray space.
    _ImgColorSpace y8white = ICS_Y8;
    y8white.chromaticities[0][0] = 0.3127f;
    y8white.chromaticities[0][1] = 0.329f;
    _ImgColorSpace srgbCopy = ICS_sRGB;
    srgbCopy.cstatic = 0;
    // Off by 0.00005, which is within the tolerance for gamma. The permanent flag differs as well
    // and is not part of the comparison.
    srgbCopy.gamma = 2.20005f;
    struct Case {
        const _ImgColorSpace *a, *b;
        int flags;
        // Only the properties named by the flags are compared, so RGB and RGBA match on primaries
        // but not once the format is asked for. A null space matches nothing, even with no flags
        // set.
        int want;
    } cases[] = {
        {&ICS_sRGB, &ICS_AdobeRGB, PICMptype, 1},
        {&ICS_sRGB, &ICS_AdobeRGB, PICMall, 0},
        {&ICS_RGB709, &rgba, PICMprims, 1},
        {&ICS_RGB709, &rgba, PICMprims | PICMformat, 0},
        {&ICS_RGB709, &rgba, PICMwhite, 1},
        {&ICS_Y8, &y8white, PICMwhite, 1},
        {&ICS_Y8, &ICS_Y, PICMwhite, 1}, // data types not asked
        {&ICS_sRGB, &srgbCopy, PICMall, 1},
        {&ICS_RGB709, &ICS_RGB709dB, PICMgamma, 0},
        {&ICS_sRGB, nullptr, 0, 0},
        {&ICS_XYZ, &ICS_XYZ, PICMall, 1},
        {&ICS_RGB709, &ICS_RGBradiance, PICMwhite, 0},
        {&ICS_RGB709, &ICS_sRGB, PICMprims | PICMwhite, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PmatchColorSpace(c.a, c.b, c.flags), c.want)
            << PdescribeCS(c.a, nullptr) << " flags " << c.flags;
}

TEST(Rect, SetAndClip)
{
    _ImgRect r;
    // The arguments are two opposite corner pixels in any order, both included. From (5, 9) and
    // (2, 3) the left is 2 and the right is 5 + 1 = 6, since right and bottom are stored as one
    // past the last pixel.
    PsetRect(&r, 5, 9, 2, 3);
    EXPECT_EQ(r.xleft, 2);
    EXPECT_EQ(r.xright, 6);
    EXPECT_EQ(r.ytop, 3);
    EXPECT_EQ(r.ybottom, 10);
    EXPECT_EQ(PsetRect(nullptr, 0, 0, 0, 0), nullptr);
    _ImgRect clip = {4, 100, 0, 5};
    // The result is the intersection, written back into r: columns 4 to 6 and rows 3 to 5.
    EXPECT_TRUE(PclipRect(&r, &clip));
    EXPECT_EQ(r.xleft, 4);
    EXPECT_EQ(r.ybottom, 5);
    _ImgRect far = {50, 60, 50, 60};
    EXPECT_FALSE(PclipRect(&r, &far));
    // The same rectangle may be passed as both arguments.
    EXPECT_TRUE(PclipRect(&clip, &clip));
    EXPECT_FALSE(PclipRect(nullptr, &clip));
}

TEST(Image, SizeOK)
{
    // About 120 GB is accepted, so the product must be formed in 64 bits; only sizes beyond the
    // address space are refused.
    EXPECT_TRUE(PsizeOK(100000, 100000, 12));
    EXPECT_FALSE(PsizeOK(2147483647, 2147483647, 12));
    // A row wider than an int can describe is refused.
    EXPECT_FALSE(PsizeOK(200000000, 1, 12));
    // The widest row of 12-byte pixels whose length still fits an int: 178956970 * 12 =
    // 2147483640.
    EXPECT_TRUE(PsizeOK(INT_MAX / 12, 1, 12));
    EXPECT_FALSE(PsizeOK(0, 10, 3));
}

TEST(Image, AspectTrim)
{
    // The aspect is height over width, and the requested size is a box to fit into: 1000 by 1000
    // at 0.75 becomes 1000 by 750. One pixel off, as with 751, is left alone, and so is the box
    // when the aspect is 0, 0.01 or not finite. At 45 / 4000 the height comes to 0.45 and is
    // raised to 1.
    struct Case {
        int w, h;
        double aspect;
        int ww, wh;
    } cases[] = {
        {1000, 1000, 0.75, 1000, 750}, {1000, 751, 0.75, 1000, 751},
        {1000, 1000, 0.01, 1000, 1000}, {1000, 1000, 0.0, 1000, 1000},
        {400, 400, 3000.0 / 4000, 400, 300}, {400, 100, 1.0, 100, 100},
        // a very flat picture never trims a side to 0
        {40, 40, 45.0 / 4000, 40, 1}, {40, 40, 1e9, 1, 40},
        {40, 40, std::numeric_limits<double>::infinity(), 40, 40},
        {40, 40, std::numeric_limits<double>::quiet_NaN(), 40, 40},
    };
    for (const Case& c : cases) {
        _ImgStruct im = request(c.w, c.h, &ICS_Y8);
        ASSERT_TRUE(PnewImage(&im, c.aspect));
        EXPECT_EQ(im.xres, c.ww) << c.w << "x" << c.h << " @" << c.aspect;
        EXPECT_EQ(im.yres, c.wh) << c.w << "x" << c.h << " @" << c.aspect;
        PfreeImage(&im);
    }
}

// Sides at INT_MAX, as a hostile header gives them: the trim's arithmetic
// stays in range (the sanitizer build checks it) and a side that needs no
// trim keeps its length.  The buffer is given, so nothing is allocated.
TEST(Image, AspectTrimAtIntMax)
{
    // In the second case the width would come to INT_MAX - 0.25. Less than one pixel is too little
    // to trim, so it stays at INT_MAX.
    struct Case {
        const char* why;
        int w, h;
        double aspect;
        int ww, wh;
    } cases[] = {
        {"tall, aspect as the picture's", 6, INT_MAX, INT_MAX / 6.0, 6, INT_MAX},
        {"wide, aspect a hair above the picture's", INT_MAX, INT_MAX / 50,
         (INT_MAX / 50) / (INT_MAX - 0.25), INT_MAX, INT_MAX / 50},
        {"tall, trimmed", 6, INT_MAX, 1.0, 6, 6},
        {"wide, trimmed", INT_MAX, 6, 1.0, 6, 6},
    };
    // One byte is enough because PnewImage checks and trims a given buffer without touching its
    // pixels. The row size of INT_MAX passed with it covers the widest row.
    uchar pixel[1];
    for (const Case& c : cases) {
        _ImgStruct im = {c.w, c.h, &ICS_Y8, INT_MAX, nullptr, pixel};
        EXPECT_TRUE(PnewImage(&im, c.aspect)) << c.why;
        EXPECT_EQ(im.xres, c.ww) << c.why;
        EXPECT_EQ(im.yres, c.wh) << c.why;
    }
}

TEST(Image, NewFreeAndReuse)
{
    bvtest::MessageCapture cap;
    _ImgStruct im = request(100, 50, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&im, 0));
    EXPECT_EQ(im.rowsize, 300);
    EXPECT_NE(im.mobj, nullptr);
    EXPECT_EQ(im.csp, &ICS_sRGB);
    PfreeImage(&im);
    EXPECT_EQ(im.img, nullptr);
    EXPECT_EQ(im.mobj, nullptr);
    EXPECT_EQ(im.csp, &ICS_sRGB); // permanent space survives
    // The size also survives, so the same record can be allocated again.
    EXPECT_EQ(im.xres, 100);

    uchar buf[300 * 2];
    _ImgStruct given = {100, 2, &ICS_sRGB, 300, nullptr, buf};
    EXPECT_TRUE(PnewImage(&given, 0));
    // 101 pixels need 303 bytes per row, and the given buffer has rows of 300.
    given.xres = 101;
    EXPECT_FALSE(PnewImage(&given, 0));

    _ImgStruct huge = request(2147483647, 2147483647, &ICS_RGB709);
    EXPECT_FALSE(PnewImage(&huge, 0));
    EXPECT_TRUE(cap.Has("2147483647x2147483647 image too big for address space"));
    _ImgStruct none = request(0, 5, &ICS_sRGB);
    EXPECT_FALSE(PnewImage(&none, 0));
    EXPECT_FALSE(PnewImage(nullptr, 0));
}

TEST(Image, TransientColorSpaceLivesInBlock)
{
    _ImgColorSpace cs = ICS_RGB709;
    // Not permanent, so the image cannot keep pointing at it and needs a copy that lives as long
    // as the pixels.
    cs.cstatic = 0;
    cs.gamma = 1.8f;
    _ImgStruct im = request(4, 3, &cs);
    ASSERT_TRUE(PnewImage(&im, 0));
    EXPECT_NE(im.csp, &cs);
    EXPECT_EQ(im.csp->cstatic, 0);
    EXPECT_FLOAT_EQ(im.csp->gamma, 1.8f);
    // The copy sits in the same allocation, directly in front of the first pixel. One release
    // therefore frees both.
    EXPECT_EQ((const void*)im.csp, (const void*)(im.img - sizeof(_ImgColorSpace)));
    _ImgStruct view = request(0, 0, nullptr);
    ASSERT_TRUE(PlinkSubimage(&view, &im, nullptr));
    EXPECT_EQ(view.csp, im.csp);
    PfreeImage(&im);
    // The pointer led into the block that this record has let go, so it is cleared, unlike a
    // permanent space.
    EXPECT_EQ(im.csp, nullptr);
    // the view still holds the block and its colour space
    EXPECT_FLOAT_EQ(view.csp->gamma, 1.8f);
    PfreeImage(&view);
}

TEST(Image, Subimage)
{
    // Each pixel holds its own position, row * 10 + column, so the first byte of a view tells
    // where it starts.
    _ImgStruct im = request(10, 8, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++)
            im.img[y * 10 + x] = (uchar)(y * 10 + x);
    struct Case {
        // Left, right, top, bottom, with right and bottom excluded. The rectangle must lie inside
        // the image and must not be empty, so 3 to 3 is refused.
        _ImgRect r;
        bool ok;
    } cases[] = {{{0, 10, 0, 8}, true}, {{0, 11, 0, 8}, false}, {{0, 10, -1, 8}, false},
                 {{3, 3, 0, 8}, false}, {{2, 5, 1, 4}, true}};
    for (const Case& c : cases) {
        _ImgStruct v = request(0, 0, nullptr);
        EXPECT_EQ(PlinkSubimage(&v, &im, &c.r) != 0, c.ok);
        if (c.ok) {
            EXPECT_EQ(v.xres, c.r.xright - c.r.xleft);
            EXPECT_EQ(v.img[0], c.r.ytop * 10 + c.r.xleft);
            // A view keeps the row size of its parent, because its rows lie that far apart.
            EXPECT_EQ(v.rowsize, 10);
            PfreeImage(&v);
        }
    }
    // narrowing onto itself adds no reference
    _ImgStruct copy = request(0, 0, nullptr);
    ASSERT_TRUE(PlinkSubimage(&copy, &im, nullptr));
    _ImgRect r = {1, 3, 1, 3};
    // Source and destination are the same record here. It already holds its reference, so a single
    // PfreeImage afterwards has to balance it.
    ASSERT_TRUE(PlinkSubimage(&copy, &copy, &r));
    EXPECT_EQ(copy.img[0], 11);
    PfreeImage(&copy);
    PfreeImage(&im); // last release frees (ASan would catch a leak or double free)
}

TEST(Image, Coverage)
{
    _ImgStruct a = request(20, 20, &ICS_Y8), b = request(10, 10, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&a, 0));
    ASSERT_TRUE(PnewImage(&b, 0));
    _ImgStruct va = request(0, 0, nullptr), vb = request(0, 0, nullptr);
    // b is laid over a at column -3, row 15. Its first 3 columns fall off the left, leaving 7, and
    // of its 10 rows 5 fit above the bottom edge at 20. Both views show the same area, each in its
    // own image.
    ASSERT_TRUE(PlinkCoverage(&va, &vb, &a, &b, -3, 15));
    EXPECT_EQ(vb.xres, 7);
    EXPECT_EQ(vb.yres, 5);
    EXPECT_EQ(vb.img, b.img + 3);
    EXPECT_EQ(va.xres, 7);
    EXPECT_EQ(va.yres, 5);
    EXPECT_EQ(va.img, a.img + 15 * 20);
    PfreeImage(&va);
    PfreeImage(&vb);
    EXPECT_FALSE(PlinkCoverage(&va, &vb, &a, &b, 30, 0));
    // At -10 the 10 columns of b end exactly at the left edge of a, so nothing overlaps.
    EXPECT_FALSE(PlinkCoverage(&va, &vb, &a, &b, -10, 0));
    PfreeImage(&a);
    PfreeImage(&b);
}

TEST(Image, PixPosBottomUp)
{
    _ImgStruct im = request(5, 4, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&im, 0));
    _ImgStruct up = im;
    up.img = im.img + 3 * im.rowsize;
    // With a negative row size, img is the row highest in memory and row numbers count towards
    // lower addresses. The record is a plain copy without a reference, so it is not freed.
    up.rowsize = -im.rowsize;
    up.mobj = nullptr;
    int x, y;
    ASSERT_TRUE(PpixPos(&x, &y, &up, up.img));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    const uchar* last = up.img + 3 * up.rowsize + 4 * 3;
    ASSERT_TRUE(PpixPos(&x, &y, &up, last));
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    // One row beyond img in memory is outside a bottom-up image.
    EXPECT_FALSE(PpixPos(&x, &y, &up, up.img + 15));
    // Any byte of a pixel will do: byte 7 of the row belongs to pixel 2, which covers bytes 6 to
    // 8.
    ASSERT_TRUE(PpixPos(&x, &y, &im, im.img + 2 * 15 + 7));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    EXPECT_FALSE(PpixPos(&x, &y, &im, im.img - 1));
    PfreeImage(&im);
}

TEST(Image, Overlap)
{
    _ImgStruct im = request(10, 10, &ICS_Y8), other = request(10, 10, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    ASSERT_TRUE(PnewImage(&other, 0));
    _ImgStruct left = request(0, 0, nullptr), right = request(0, 0, nullptr),
               mid = request(0, 0, nullptr);
    _ImgRect rl = {0, 5, 0, 10}, rr = {5, 10, 0, 10}, rm = {3, 7, 2, 6};
    ASSERT_TRUE(PlinkSubimage(&left, &im, &rl));
    ASSERT_TRUE(PlinkSubimage(&right, &im, &rr));
    ASSERT_TRUE(PlinkSubimage(&mid, &im, &rm));
    // The two halves interleave in memory, since each row of one lies between rows of the other.
    // Comparing address ranges alone would call this an overlap, so columns have to be compared
    // too.
    EXPECT_FALSE(PimagesOverlap(&left, &right));
    EXPECT_TRUE(PimagesOverlap(&left, &mid));
    EXPECT_TRUE(PimagesOverlap(&im, &im));
    EXPECT_FALSE(PimagesOverlap(&im, &other));
    // A bottom-up record of the same pixels. It copies the memory object without adding a
    // reference, so it must not be freed.
    _ImgStruct up = im;
    up.img = im.img + 9 * 10;
    up.rowsize = -10;
    EXPECT_TRUE(PimagesOverlap(&up, &mid));
    PfreeImage(&left);
    PfreeImage(&right);
    PfreeImage(&mid);
    PfreeImage(&im);
    PfreeImage(&other);
}

TEST(Image, ClearAndRect)
{
    _ImgStruct im = request(4, 3, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&im, 0));
    const uchar px[3] = {1, 2, 3};
    PclearImage(&im, px);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(im.img[i * 3 + 1], 2);
    // Three equal bytes allow a plain byte fill, while the pixel above has to be repeated as a
    // pattern.
    const uchar run[3] = {7, 7, 7};
    PclearImage(&im, run);
    EXPECT_EQ(im.img[35], 7);
    _ImgRect r = {1, 3, 1, 2};
    PclearRect(&im, &r, nullptr);
    // The rectangle covers columns 1 and 2 of row 1, which are bytes 3 to 8 of that row. Byte 9 is
    // the first one that must keep its value.
    EXPECT_EQ(im.img[12 + 3], 0);
    EXPECT_EQ(im.img[12 + 8], 0);
    EXPECT_EQ(im.img[12 + 9], 7);
    EXPECT_EQ(im.img[3], 7);
    // The right edge 9 lies beyond the width of 4. The rectangle is ignored as a whole, not
    // clipped.
    _ImgRect bad = {0, 9, 0, 1};
    PclearRect(&im, &bad, nullptr); // nothing happens
    EXPECT_EQ(im.img[0], 7);
    PclearImage(&im, nullptr);
    EXPECT_EQ(im.img[35], 0);
    PfreeImage(&im);
}

TEST(Image, CopyComponent)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = request(3, 2, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&src, 0));
    for (int i = 0; i < 18; i++)
        src.img[i] = (uchar)i;
    _ImgStruct gray = request(0, 0, &ICS_Y8);
    ASSERT_TRUE(PcopyComponent(&gray, 0, &src, 1));
    EXPECT_EQ(gray.xres, 3);
    // Channel 1 of pixel i is byte i * 3 + 1, and the fill made each byte equal to its index.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(gray.img[i], i * 3 + 1);
    // Gray has one channel, so 0 is the only valid number.
    EXPECT_FALSE(PcopyComponent(&gray, 1, &src, 1));
    EXPECT_TRUE(cap.Has("Illegal channel in PcopyComponent()"));
    // Same size as the source, but float against byte: samples are copied and not converted.
    _ImgStruct fl = request(3, 2, &ICS_Y);
    EXPECT_FALSE(PcopyComponent(&fl, 0, &src, 0));
    EXPECT_TRUE(cap.Has("Mismatched data types in PcopyComponent()"));
    _ImgStruct small = request(2, 2, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&small, 0));
    EXPECT_FALSE(PcopyComponent(&small, 0, &src, 0));
    EXPECT_TRUE(cap.Has("Mismatched dimensions in PcopyComponent()"));
    // Different channels of one image share no bytes, so copying red into blue in place is
    // allowed.
    EXPECT_TRUE(PcopyComponent(&src, 2, &src, 0)); // different channels of itself
    EXPECT_EQ(src.img[2], 0);
    EXPECT_TRUE(PcopyComponent(&src, 1, &src, 1)); // same start: nothing to do
    _ImgStruct view = request(0, 0, nullptr);
    _ImgRect r = {1, 3, 0, 2};
    ASSERT_TRUE(PlinkSubimage(&view, &src, &r));
    _ImgStruct view2 = request(0, 0, nullptr);
    _ImgRect r2 = {0, 2, 0, 2};
    ASSERT_TRUE(PlinkSubimage(&view2, &src, &r2));
    // The views are one column apart, so writing channel 0 of one would overwrite channel 0 of
    // pixels the other has yet to deliver.
    EXPECT_FALSE(PcopyComponent(&view, 0, &view2, 0));
    EXPECT_TRUE(cap.Has("Copy on same channel to self"));
    PfreeImage(&view);
    PfreeImage(&view2);
    PfreeImage(&small);
    PfreeImage(&gray);
    PfreeImage(&src);
}

TEST(Image, ByteExpansionsInPlace)
{
    uchar buf[12] = {10, 20, 30, 40};
    // The output outgrows the input in the same buffer. Going forwards, pixel 1 would write bytes
    // 3 to 5 and destroy the gray 40 in byte 3 before it is read, so the result depends on working
    // from the end.
    PgetRGB24fromY8(buf, buf, 4);
    const uchar want[12] = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    EXPECT_EQ(memcmp(buf, want, 12), 0);
    uchar rgba[8] = {1, 2, 3, 4, 5, 6};
    // The same hazard: the opaque alpha of pixel 0 goes to byte 3, where the red of pixel 1 lies.
    PgetRGBA32fromRGB24(rgba, rgba, 2);
    const uchar want2[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(memcmp(rgba, want2, 8), 0);
    uchar y[8] = {9, 8};
    PgetRGBA32fromY8(y, y, 2);
    const uchar want3[8] = {9, 9, 9, 255, 8, 8, 8, 255};
    EXPECT_EQ(memcmp(y, want3, 8), 0);
    // The first three bytes are all 10; the fourth is 20 and ends the run.
    EXPECT_TRUE(isByteRun(want, 3));
    EXPECT_FALSE(isByteRun(want, 4));
}

TEST(Image, DelinkCompacts)
{
    _ImgStruct im = request(6, 4, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    for (int i = 0; i < 24; i++)
        im.img[i] = (uchar)i;
    _ImgStruct v = request(0, 0, nullptr);
    _ImgRect r = {2, 5, 1, 3};
    ASSERT_TRUE(PlinkSubimage(&v, &im, &r));
    // Dropping this reference makes v the sole holder, which lets the pixels be moved within the
    // block.
    PfreeImage(&im); // v is now the only user
    ASSERT_TRUE(PdelinkImage(&v));
    // Rows of 6 bytes close up to 3. The view began at byte 1 * 6 + 2 = 8 and its second row at
    // 14.
    EXPECT_EQ(v.rowsize, 3);
    const uchar want[6] = {8, 9, 10, 14, 15, 16};
    EXPECT_EQ(memcmp(v.img, want, 6), 0);
    // shared: gets its own buffer
    _ImgStruct w = request(0, 0, nullptr);
    ASSERT_TRUE(PlinkSubimage(&w, &v, nullptr));
    _ImgRect r2 = {1, 3, 0, 2};
    ASSERT_TRUE(PlinkSubimage(&w, &w, &r2));
    ASSERT_TRUE(PdelinkImage(&w));
    // The block is still used by v, so w must receive a copy instead of moving the shared pixels.
    EXPECT_NE(w.mobj, v.mobj);
    EXPECT_EQ(w.rowsize, 2);
    // Columns 1 and 2 of v, whose rows are 8 9 10 and 14 15 16.
    const uchar want2[4] = {9, 10, 15, 16};
    EXPECT_EQ(memcmp(w.img, want2, 4), 0);
    PfreeImage(&w);
    PfreeImage(&v);
}

} // namespace
