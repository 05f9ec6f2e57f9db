// Mesh warping and rotation.
#include "piwarp.h"
#include "picolor.h"
#include "piresamp.h"

#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Leaves the pixel pointer null, so the call that receives the image allocates.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

// Neighbouring columns differ by 16 and neighbouring rows by 1, so a shifted sample shows in its
// value. The cast wraps at 256, so in images wider than 16 pixels the columns repeat.
_ImgStruct pattern(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = request(w, h, cs);
    EXPECT_TRUE(PnewImage(&im, 0));
    int n = ImgPixelLen[cs->format];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < n; c++)
                im.img[y * im.rowsize + x * n + c] = (uchar)(x * 16 + y + c);
    return im;
}

TEST(Warp, IdentityGridNearestReproduces)
{
    for (int basis : {IRBnearest, IRBfast}) {
        _ImgStruct src = pattern(12, 9, &ICS_sRGB);
        // The grid holds one x, y pair per mesh vertex, row by row, in source coordinates. These
        // are the four corners of the 12x9 source, so each destination pixel maps to itself.
        float grid[8] = {0, 0, 12, 0, 0, 9, 12, 9};
        _ImgStruct dst = request(12, 9, &ICS_sRGB);
        ASSERT_TRUE(PwarpImage(&dst, &src, grid, 2, 2, basis, Pblack));
        EXPECT_EQ(memcmp(dst.img, src.img, 12 * 9 * 3), 0);
        PfreeImage(&dst);
        PfreeImage(&src);
    }
}

TEST(Warp, IdentityGridLinearReproduces)
{
    _ImgStruct src = pattern(12, 9, &ICS_Y8);
    // cells split the destination at whole pixels: rows [0, 4) and [4, 9)
    float grid[18] = {0, 0, 6, 0, 12, 0, 0, 4, 6, 4, 12, 4, 0, 9, 6, 9, 12, 9};
    _ImgStruct dst = request(12, 9, &ICS_Y8);
    ASSERT_TRUE(PwarpImage(&dst, &src, grid, 3, 3, IRBlinear, Pblack));
    for (int i = 0; i < 12 * 9; i++)
        EXPECT_NEAR(dst.img[i], src.img[i], 1) << i;
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Rotate, QuarterTurnAndCorners)
{
    _ImgStruct src = pattern(8, 8, &ICS_Y8);
    _ImgStruct dst = request(8, 8, &ICS_Y8);
    // The turn is clockwise: row 7, column 0 moves to the top left and row 0, column 0 to the top
    // right.
    ASSERT_TRUE(ProtateImage(&dst, &src, IRBfast, 90, Pblack));
    // the source's bottom-left pixel lands top-left
    EXPECT_EQ(dst.img[0], src.img[7 * 8]);
    EXPECT_EQ(dst.img[7], src.img[0]);
    PfreeImage(&dst);
    // PfreeImage leaves the size and space in dst, so the same request serves again. At 45 degrees
    // the corners look outside the source and take the white background.
    ASSERT_TRUE(ProtateImage(&dst, &src, IRBcubic, 45, PgraY(1.f)));
    EXPECT_EQ(dst.img[0], 255); // background corner
    PfreeImage(&dst);
    ASSERT_TRUE(ProtateImage(&dst, &src, IRBnearest, 0, Pblack));
    EXPECT_EQ(memcmp(dst.img, src.img, 64), 0);
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Warp, FastNeverInterpolates)
{
    _ImgStruct src = pattern(10, 10, &ICS_Y8);
    _ImgStruct dst = request(7, 7, &ICS_Y8);
    ASSERT_TRUE(ProtateImage(&dst, &src, IRBfast, 17, PgraY(1.f)));
    // Source values are 16 * x + y with y below 10, which leaves gaps such as 10 to 15. A blended
    // sample would often land in a gap and match neither a source pixel nor the background.
    for (int i = 0; i < 49; i++) {
        bool found = dst.img[i] == 255;
        for (int k = 0; k < 100 && !found; k++)
            found = dst.img[i] == src.img[k];
        EXPECT_TRUE(found) << i;
    }
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Warp, CollapsedCellIsBackground)
{
    _ImgStruct src = pattern(10, 10, &ICS_Y8);
    // All four vertices sit at (5, 5), so the cell covers no source area. The result is
    // background, not copies of the pixel at that point.
    float grid[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    _ImgStruct dst = request(4, 4, &ICS_Y8);
    ASSERT_TRUE(PwarpImage(&dst, &src, grid, 2, 2, IRBlinear, PgraY(1.f)));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(dst.img[i], 255);
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Warp, ClampsAndFloat)
{
    // a sharp edge with cubic taps: bytes stay in range
    _ImgStruct src = request(8, 1, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&src, 0));
    const uchar e[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    memcpy(src.img, e, 8);
    float grid[8] = {0, 0, 8, 0, 0, 1, 8, 1};
    _ImgStruct dst = request(29, 1, &ICS_Y8);
    ASSERT_TRUE(PwarpImage(&dst, &src, grid, 2, 2, IRBcubic, Pblack));
    EXPECT_EQ(dst.img[0], 0);
    PfreeImage(&dst);
    // another data type warps through a converted copy
    _ImgStruct fd = request(8, 1, &ICS_Y);
    ASSERT_TRUE(PwarpImage(&fd, &src, grid, 2, 2, IRBlinear, Pblack));
    EXPECT_EQ(fd.csp, &ICS_Y);
    // The last byte, 255, decodes to (255.5 / 256) ^ 2.2, about 0.996, so the values were
    // converted to linear light and not merely divided by 255.
    EXPECT_NEAR(((float*)fd.img)[7], std::pow(255.5 / 256, 2.2), 1e-3);
    PfreeImage(&fd);
    PfreeImage(&src);
}

TEST(Warp, Refusals)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = pattern(8, 8, &ICS_Y8);
    float grid[8] = {0, 0, 8, 0, 0, 8, 8, 8};
    EXPECT_FALSE(PwarpImage(&src, &src, grid, 2, 2, IRBlinear, Pblack));
    EXPECT_TRUE(cap.Has("Cannot warp image onto itself"));
    _ImgStruct dst = request(8, 8, &ICS_Y8);
    // A mesh one vertex wide encloses no cell, so it is refused.
    EXPECT_FALSE(PwarpImage(&dst, &src, grid, 1, 2, IRBlinear, Pblack));
    _ImgColorSpace rgba = ICS_sRGB;
    rgba.format = IPFrgba;
    _ImgStruct s4 = request(8, 8, &rgba), d4 = request(8, 8, &rgba);
    ASSERT_TRUE(PnewImage(&s4, 0));
    EXPECT_FALSE(PwarpImage(&d4, &s4, grid, 2, 2, IRBnearest, Pblack));
    EXPECT_TRUE(cap.Has("Unsupported pixel type"));
    EXPECT_EQ(d4.img, nullptr);
    PfreeImage(&s4);
    PfreeImage(&src);
}

TEST(Warp, StrongReductionPreShrinks)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = pattern(64, 64, &ICS_Y8);
    // The whole source goes into an eighth of its width and height, enough for the warp to resize
    // the source first.
    float grid[8] = {0, 0, 64, 0, 0, 64, 64, 64};
    _ImgStruct dst = request(8, 8, &ICS_Y8);
    ASSERT_TRUE(PwarpImage(&dst, &src, grid, 2, 2, IRBbest, Pblack));
    bool resized = false;
    // The warp's own trace could name the same sizes, so messages containing "Warping" do not
    // count as proof of a separate resize.
    for (const auto& m : cap.All())
        resized |= m.text.find("64x64 to 8x8") != std::string::npos &&
                   m.text.find("Warping") == std::string::npos;
    EXPECT_TRUE(resized);
    PfreeImage(&dst);
    PfreeImage(&src);
}

} // namespace
