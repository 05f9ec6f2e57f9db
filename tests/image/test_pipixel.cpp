// Pixel values, fills, copies at an offset, shifts and weighted averages.
#include "pimage.h"
#include "picolor.h"

#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a bare descriptor with no pixels and a row size of 0; PnewImage or PsetImage then
// allocates. The colour space is held by pointer, so it must outlive the image.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

TEST(PixelValue, Makers)
{
    ImgPixel p = PsRGB(300, -5, 0);
    ASSERT_EQ(p.csp, &ICS_sRGB);
    EXPECT_EQ(p.val.b[0], 255);
    EXPECT_EQ(p.val.b[1], 0);
    // A null colour space marks black. For PXYZ a zero Y is enough: (1, 0, 1) gets no space
    // despite its non-zero X and Z.
    EXPECT_EQ(PsRGB(0, 0, 0).csp, nullptr);
    EXPECT_EQ(PXYZ(1, 0, 1).csp, nullptr);
    EXPECT_EQ(PXYZ(1, 2, 3).csp, &ICS_XYZ);
    EXPECT_EQ(PgraY(0).csp, nullptr);
    EXPECT_FLOAT_EQ(PgraY(0.5f).val.f[0], 0.5f);
}

TEST(PixelValue, GetSetAndEqual)
{
    _ImgStruct im = request(3, 2, &ICS_RGB709);
    ASSERT_TRUE(PsetImage(&im, Pblack));
    // In a 3 x 2 image (2, 1) is the last pixel and x = 3 is one past the edge, so the next write
    // must be refused.
    EXPECT_TRUE(PsetPixel(&im, 2, 1, PXYZ(0.2f, 0.3f, 0.4f)));
    EXPECT_FALSE(PsetPixel(&im, 3, 1, PgraY(1)));
    ImgPixel got = PgetPixel(&im, 2, 1);
    EXPECT_EQ(got.csp, &ICS_RGB709);
    EXPECT_TRUE(PequalVal(got, PXYZ(0.2f, 0.3f, 0.4f)));
    EXPECT_EQ(PgetPixel(&im, -1, 0).csp, nullptr);
    EXPECT_TRUE(PequalVal(PgetPixel(&im, 0, 0), Pblack));
    EXPECT_TRUE(PequalVal(Pblack, Pblack));
    // code 255 decodes to (255.5/256)^2.2, not 1
    ImgPixel one = Pblack;
    one.csp = &ICS_RGB709;
    one.val.f[0] = one.val.f[1] = one.val.f[2] = 1.f;
    // The decoded code is about 0.9957, so the tolerance of PequalVal has to be tight enough to
    // tell that from 1.
    EXPECT_FALSE(PequalVal(PsRGB(255, 255, 255), one));
    one.val.f[0] = one.val.f[1] = one.val.f[2] = (float)std::pow(255.5 / 256, 2.2);
    EXPECT_TRUE(PequalVal(PsRGB(255, 255, 255), one));
    // a zero log value is not black
    ImgPixel zlog = Pblack;
    // The scale is 10 * log10(Y), so a stored 0 means Y = 1.
    zlog.csp = &ICS_YdB;
    EXPECT_FALSE(PequalVal(zlog, Pblack));
    PfreeImage(&im);
}

TEST(PixelValue, SetImage)
{
    bvtest::MessageCapture cap;
    _ImgStruct db = request(4, 4, &ICS_YdB);
    ASSERT_TRUE(PsetImage(&db, Pblack));
    EXPECT_TRUE(cap.Has("Clearing log image to zeroes"));
    EXPECT_EQ(((float*)db.img)[15], 0.f);
    _ImgStruct rgb = request(4, 4, &ICS_sRGB);
    ASSERT_TRUE(PsetImage(&rgb, PsRGB(10, 20, 30)));
    // Byte 47 is the blue of the last pixel, provided rows are packed at 12 bytes with no padding.
    EXPECT_EQ(rgb.img[3 * 15 + 2], 30);
    _ImgStruct vec = request(2, 2, &ICS_VEC3);
    EXPECT_FALSE(PsetImage(&vec, PsRGB(1, 2, 3)));
    EXPECT_TRUE(cap.Has("Cannot convert pixel to destination space"));
    EXPECT_NE(vec.img, nullptr); // stays allocated
    PfreeImage(&vec);
    PfreeImage(&rgb);
    PfreeImage(&db);
}

TEST(PixelValue, CopyAtOffset)
{
    _ImgStruct big = request(100, 100, &ICS_Y8), small = request(10, 10, &ICS_Y8);
    ASSERT_TRUE(PsetImage(&big, Pblack));
    ASSERT_TRUE(PnewImage(&small, 0));
    // Values run from 1 to 100, so no copied pixel can be mistaken for the black background.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            small.img[y * 10 + x] = (uchar)(1 + y * 10 + x);
    // Source (5, 5) lands on (0, 0), giving 1 + 50 + 5 = 56, and source (9, 9) lands on (4, 4).
    // Column 5 and row 5 lie just outside the 5 x 5 overlap and stay 0.
    ASSERT_TRUE(PcopyImage(&big, &small, -5, -5));
    EXPECT_EQ(big.img[0], 56);
    EXPECT_EQ(big.img[4 * 100 + 4], 100);
    EXPECT_EQ(big.img[5], 0);
    EXPECT_EQ(big.img[5 * 100], 0);
    // An offset equal to the width leaves no overlap, which is reported as failure.
    EXPECT_FALSE(PcopyImage(&big, &small, 100, 0));
    // with conversion
    _ImgStruct fl = request(10, 10, &ICS_Y);
    ASSERT_TRUE(PsetImage(&fl, PgraY(1.f)));
    ASSERT_TRUE(PcopyImage(&big, &fl, 50, 50));
    EXPECT_EQ(big.img[55 * 100 + 55], 255);
    PfreeImage(&fl);
    PfreeImage(&small);
    PfreeImage(&big);
}

struct Strips {
    std::vector<_ImgRect> r;
};

// Copies the rectangle by value, so the list does not depend on the caller's storage after the
// callback returns.
void collect(_ImgStruct*, const _ImgRect* r, void* d) { ((Strips*)d)->r.push_back(*r); }

TEST(PixelValue, Shift)
{
    _ImgStruct im = request(4, 10, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 4; x++)
            im.img[y * 4 + x] = (uchar)y;
    Strips s;
    ASSERT_TRUE(PshiftImageCB(&im, 0, 3, collect, &s));
    for (int y = 3; y < 10; y++)
        EXPECT_EQ(im.img[y * 4 + 1], y - 3);
    ASSERT_EQ(s.r.size(), 1u);
    EXPECT_EQ(s.r[0].ytop, 0);
    EXPECT_EQ(s.r[0].ybottom, 3);
    EXPECT_EQ(s.r[0].xright, 4);
    s.r.clear();
    // Two edges are uncovered: the bottom rows from 8, then column 3. The second strip ends at row
    // 8, where the first begins, so the corner is not reported twice.
    ASSERT_TRUE(PshiftImageCB(&im, -1, -2, collect, &s));
    ASSERT_EQ(s.r.size(), 2u);
    EXPECT_EQ(s.r[0].ytop, 8);
    EXPECT_EQ(s.r[1].xleft, 3);
    EXPECT_EQ(s.r[1].xright, 4);
    EXPECT_EQ(s.r[1].ytop, 0);
    EXPECT_EQ(s.r[1].ybottom, 8);
    s.r.clear();
    // A shift beyond the width of 4 keeps nothing, so a single rectangle spans the image. Without
    // a callback the same shift fails, whereas a zero shift succeeds.
    ASSERT_TRUE(PshiftImageCB(&im, 20, 0, collect, &s));
    ASSERT_EQ(s.r.size(), 1u);
    EXPECT_EQ(s.r[0].xright, 4);
    EXPECT_EQ(s.r[0].ybottom, 10);
    EXPECT_FALSE(PshiftImageCB(&im, 20, 0, nullptr, nullptr));
    EXPECT_TRUE(PshiftImageCB(&im, 0, 0, nullptr, nullptr));
    PfreeImage(&im);
}

double zeroWeight(int, int, void*) { return 0; }
double leftOnly(int x, int, void*) { return x == 0 ? 1 : 0; }

TEST(PixelValue, WeightedAverage)
{
    _ImgStruct im = request(2, 2, &ICS_Y);
    ASSERT_TRUE(PnewImage(&im, 0));
    float* f = (float*)im.img;
    f[0] = 1;
    f[1] = 3;
    f[2] = 5;
    f[3] = 7;
    EXPECT_FLOAT_EQ(PweightedAverageCB(&im, nullptr, nullptr, nullptr).val.f[0], 4.f);
    // Column 0 holds 1 and 5, so the mean is 3.
    EXPECT_FLOAT_EQ(PweightedAverageCB(&im, nullptr, leftOnly, nullptr).val.f[0], 3.f);
    // A weight sum of zero has no average; the result is a pixel with a null colour space.
    EXPECT_EQ(PweightedAverageCB(&im, nullptr, zeroWeight, nullptr).csp, nullptr);
    // geometric mean in a log space
    ImgPixel g = PweightedAverageCB(&im, &ICS_YdB, nullptr, nullptr);
    ASSERT_EQ(g.csp, &ICS_YdB);
    // Averaging the logs gives about 5.05 dB (Y near 3.2); the log of the arithmetic mean 4 would
    // be about 6.02.
    EXPECT_NEAR(g.val.f[0], 10 * std::log10(std::pow(1.0 * 3 * 5 * 7, 0.25)), 1e-3);
    // weight image, 8-bit: converted to linear gray
    _ImgStruct w = request(2, 2, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&w, 0));
    w.img[0] = 255;
    w.img[1] = w.img[2] = w.img[3] = 0;
    ImgPixel a = PweightedAverage(&im, &w, nullptr);
    EXPECT_NEAR(a.val.f[0], 1.f, 0.05f);
    _ImgStruct wf = request(2, 2, &ICS_Y);
    ASSERT_TRUE(PsetImage(&wf, PgraY(2.f)));
    // The weights are divided out by their sum: (2 + 6 + 10 + 14) / 8 = 4, so a uniform weight
    // changes nothing.
    EXPECT_FLOAT_EQ(PweightedAverage(&im, &wf, nullptr).val.f[0], 4.f);
    bvtest::MessageCapture cap;
    _ImgStruct bad = request(3, 2, &ICS_Y);
    ASSERT_TRUE(PnewImage(&bad, 0));
    EXPECT_EQ(PweightedAverage(&im, &bad, nullptr).csp, nullptr);
    EXPECT_TRUE(cap.Has("Weight image dimensions do not match"));
    PfreeImage(&bad);
    PfreeImage(&wf);
    PfreeImage(&w);
    PfreeImage(&im);
}

} // namespace
