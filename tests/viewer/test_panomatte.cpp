// The panorama canvas treatments on small canvases of both sample types:
// geometry, trimming, matte colours, filling and the border.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panomatte.h"
#include "picolor.h"
#include "pipeline/dispimg_util.h"
#include "support/msgcapture.h"

namespace {

// Restores the shared corner radius after each test.
class PanoMatte : public ::testing::Test {
protected:
    // TrimCornerRad is a global that these tests overwrite directly, so the value in force
    // beforehand is kept here and a test may set any radius without affecting the next one.
    void SetUp() override { saved = TrimCornerRad; }
    void TearDown() override { TrimCornerRad = saved; }
    int saved = 0;
};

// Covers the rectangle [x0, x1) x [y0, y1).
void cover(ABitMap2* m, int x0, int x1, int y0, int y1)
{
    // Only sets bits and never clears them, so successive calls add up to a union of rectangles.
    // An empty range such as x0 == x1 sets nothing.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            m->Set(x, y);
}

ImgPixel pixel(const _ImgStruct& im, int x, int y) { return PgetPixel(&im, x, y); }

// ---------------------------------------------------------------- geometry

TEST_F(PanoMatte, CanvasGeometryScalesAndAddsTheBorder)
{
    struct Case {
        const char* why;
        int64_t w, h;
        int pct;
        bool expand;
        bool ok;
        // Expected canvas sides and border, compared only when ok is true. For 1000 x 600 at 100
        // percent the border is 600 / 20 = 30, and each side grows by two of them: 1000 + 60 =
        // 1060 and 600 + 60 = 660. At 25 percent, 4000 x 2400 first scales to 1000 x 600, so the
        // border follows the scaled size. At 50 percent, 1001 gives 500.5, which rounds up to 501.
        int64_t cw, ch, border;
    } cases[] = {
        {"full size, border of a twentieth", 1000, 600, 100, true, true, 1060, 660, 30},
        {"half size rounds", 1001, 601, 50, false, true, 501, 301, 0},
        {"a quarter with border", 4000, 2400, 25, true, true, 1060, 660, 30},
        {"zero percent is empty", 1000, 600, 0, false, false, 0, 0, 0},
        {"rounds to nothing", 1, 1, 1, false, false, 0, 0, 0},
        {"too wide for an int", 3000000000LL, 10, 100, false, false, 0, 0, 0},
        {"border pushes past an int", 2147483000LL, 2147483000LL, 100, true, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PanoCanvasGeometry g;
        ASSERT_EQ(panoCanvasGeometry(c.w, c.h, c.pct, c.expand, &g), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(g.width, c.cw);
        EXPECT_EQ(g.height, c.ch);
        EXPECT_EQ(g.border, c.border);
        // The picture sits inside the border on a canvas that already includes it: from 30 to 1060
        // - 30 = 1030 leaves the 1000 columns of the scaled picture.
        EXPECT_EQ(g.picture.xleft, c.border);
        EXPECT_EQ(g.picture.xright, c.cw - c.border);
        EXPECT_EQ(g.picture.ybottom, c.ch - c.border);
    }
}

// ---------------------------------------------------------------- trimming

TEST_F(PanoMatte, TestPatternIsTheCentreAndBothDiagonals)
{
    // A radius of 2 gives the centre plus two steps along each of four diagonal arms, 1 + 4 * 2 =
    // 9 offsets, listed arm by arm from the centre outwards.
    TrimCornerRad = 2;
    const int want[][2] = {{0, 0}, {1, 1}, {2, 2}, {1, -1}, {2, -2},
                           {-1, 1}, {-2, 2}, {-1, -1}, {-2, -2}};
    int d[2];
    for (int i = 0; i < 9; i++) {
        ASSERT_TRUE(trimTest(d, i)) << i;
        EXPECT_EQ(d[0], want[i][0]) << i;
        EXPECT_EQ(d[1], want[i][1]) << i;
    }
    // Index 9 is the first one past the pattern, and the false return marks its end.
    EXPECT_FALSE(trimTest(d, 9));
}

TEST_F(PanoMatte, CornersLieAlongTheLongAxis)
{
    TrimCornerRad = 3;
    // On a wide 60 x 20 image only x decides: 3 and 57 (60 - 3) are inside the end zones, 4 and 56
    // just outside, whatever y is. On a tall 20 x 60 image the same limits apply to y.
    struct Case {
        int x, y, w, h;
        bool corner;
    } cases[] = {
        {3, 10, 60, 20, true},   {4, 0, 60, 20, false},  {57, 5, 60, 20, true},
        {56, 19, 60, 20, false}, {10, 3, 20, 60, true},  {0, 4, 20, 60, false},
        {19, 57, 20, 60, true},  {5, 56, 20, 60, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inImgCorner(c.x, c.y, c.w, c.h), c.corner) << c.x << "," << c.y;
}

TEST_F(PanoMatte, TrimCutsAThinSpurButNotTheBody)
{
    TrimCornerRad = 3;
    ABitMap2 m(60, 20, false);
    cover(&m, 0, 30, 5, 15);
    cover(&m, 30, 45, 9, 10); // a one-pixel spur to the right
    m.Set(40, 2);             // a lone pixel above
    trimPano(&m);
    // Starts at 31 because column 30 touches the body, whose pixels are its diagonal neighbours.
    for (int x = 31; x < 45; x++)
        EXPECT_FALSE(m.Check(x, 9)) << x;
    EXPECT_FALSE(m.Check(40, 2));
    // The body spans columns 0 to 29 and rows 5 to 14. The check keeps clear of its top, bottom
    // and right rims, where trimming may also cut.
    for (int y = 7; y < 13; y++)
        for (int x = 0; x < 26; x++)
            ASSERT_TRUE(m.Check(x, y)) << x << "," << y;
}

TEST_F(PanoMatte, TrimLeavesTheEndsOfTheLongAxis)
{
    TrimCornerRad = 3;
    ABitMap2 m(60, 20, false);
    cover(&m, 10, 50, 5, 15);
    m.Set(2, 2);  // within the radius of the left end
    m.Set(58, 1); // within the radius of the right end
    m.Set(20, 1); // the same, away from the ends
    trimPano(&m);
    EXPECT_TRUE(m.Check(2, 2));
    EXPECT_TRUE(m.Check(58, 1));
    EXPECT_FALSE(m.Check(20, 1));
}

TEST_F(PanoMatte, CoveredRowStartClearsTheRowsLastPixel)
{
    // A radius of 0 trims nothing, which leaves the row-end rule alone.
    TrimCornerRad = 0;
    ABitMap2 m(8, 4, false);
    cover(&m, 0, 8, 0, 3);
    // Row 3 starts uncovered at x = 0, so it is the one row that keeps its pixel at x = 7.
    cover(&m, 1, 8, 3, 4);
    trimPano(&m);
    for (int y = 0; y < 3; y++) {
        EXPECT_FALSE(m.Check(7, y)) << y;
        for (int x = 0; x < 7; x++)
            EXPECT_TRUE(m.Check(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(m.Check(7, 3));
}

TEST_F(PanoMatte, TrimOnTinyAndEmptyMaps)
{
    // The radius of 50 is larger than either side of these maps, and the default-constructed map
    // has no pixels at all; trimPano must return normally for both.
    for (int r : {0, 1, 50}) {
        TrimCornerRad = r;
        ABitMap2 one(1, 1, true), empty;
        trimPano(&one);
        trimPano(&empty);
        // With a width of 1, the first pixel of a row is also its last, so the row-end rule clears
        // the very pixel that triggers it.
        ABitMap2 col(1, 9, true);
        trimPano(&col);
        EXPECT_FALSE(col.Check(0, 0)) << "the last pixel of a covered row";
    }
}

// ---------------------------------------------------------------- matte colour

_ImgStruct byteCanvas(int w, int h, int r, int g, int b)
{
    return dispt::MakeImage<uint8_t>(w, h, &ICS_sRGB, [=](int x, int, int c) {
        // The right half is a bright colour the matte must not see.
        if (x >= w / 2)
            return 250;
        return c == 0 ? r : c == 1 ? g : b;
    });
}

_ImgStruct floatCanvas(int w, int h, const float rgb[3])
{
    // The 1000 in the right half would swamp the average if uncovered pixels were counted. The
    // caller releases the image with PfreeImage.
    return dispt::MakeImage<float>(w, h, &ICS_RGB709, [=](int x, int, int c) {
        return x >= w / 2 ? 1000.0f : rgb[c];
    });
}

TEST_F(PanoMatte, MatteOnEightBitCanvas)
{
    _ImgStruct im = byteCanvas(16, 8, 200, 100, 50);
    ABitMap2 cov(16, 8, false);
    // Coverage must end at column 8, half the width, because byteCanvas switches to the bright
    // colour there.
    cover(&cov, 0, 8, 0, 8);
    // Index 1 is black, 6 white and 3 the average of the covered pixels. Indexes 4 and 5 rotate
    // the average's channels: 200, 100, 50 becomes 100, 50, 200 and then 50, 200, 100. The
    // tolerance of 1 allows for rounding.
    struct Case {
        int index;
        int rgb[3];
        int tolerance;
    } cases[] = {
        {1, {0, 0, 0}, 0},        {6, {255, 255, 255}, 0},  {3, {200, 100, 50}, 1},
        {4, {100, 50, 200}, 1},   {5, {50, 200, 100}, 1},
    };
    for (const Case& c : cases) {
        ImgPixel p = getMatteColor(&im, cov, c.index);
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(p.val.b[ch], c.rgb[ch], c.tolerance) << c.index << " ch " << ch;
    }
    // The grey is a weighted mix of the three channels, so it must lie between the smallest, 50,
    // and the largest, 200.
    ImgPixel grey = getMatteColor(&im, cov, 2);
    EXPECT_EQ(grey.val.b[0], grey.val.b[1]);
    EXPECT_EQ(grey.val.b[1], grey.val.b[2]);
    EXPECT_GT(grey.val.b[0], 50);
    EXPECT_LT(grey.val.b[0], 200);
    PfreeImage(&im);
}

TEST_F(PanoMatte, MatteOnFloatCanvasFollowsTheAverage)
{
    const float rgb[3] = {0.5f, 0.25f, 0.125f};
    _ImgStruct im = floatCanvas(20, 10, rgb);
    ABitMap2 cov(20, 10, false);
    cover(&cov, 0, 10, 0, 10);
    // The grey mattes are the library's luminance of the average, back in RGB.
    ImgPixel avg = Pblack;
    avg.csp = &ICS_RGB709;
    std::memcpy(avg.val.f, rgb, sizeof rgb);
    const float lum = PconvertPixel(&ICS_Y, avg).val.f[0];
    const float Y = PconvertPixel(&ICS_RGB709, PgraY(lum)).val.f[0];
    // Unlike the byte canvas, the float canvas has no fixed black or white: indexes 1 and 6 are
    // multiples of the average's luminance, the first tiny but above zero.
    struct Case {
        int index;
        float want[3];
    } cases[] = {
        {1, {Y * 1e-8f, Y * 1e-8f, Y * 1e-8f}},
        {2, {Y, Y, Y}},
        {3, {rgb[0], rgb[1], rgb[2]}},
        {4, {rgb[1], rgb[2], rgb[0]}},
        {5, {rgb[2], rgb[0], rgb[1]}},
        {6, {Y * 5.5555553f, Y * 5.5555553f, Y * 5.5555553f}},
    };
    for (const Case& c : cases) {
        ImgPixel p = getMatteColor(&im, cov, c.index);
        for (int ch = 0; ch < 3; ch++) {
            EXPECT_TRUE(std::isfinite(p.val.f[ch]));
            // The tolerance is relative because index 1 expects a value near 1e-9, where an
            // ordinary absolute tolerance would also accept zero.
            EXPECT_NEAR(p.val.f[ch], c.want[ch], std::fabs(c.want[ch]) * 0.001 + 1e-12)
                << c.index << " ch " << ch;
        }
    }
    PfreeImage(&im);
}

TEST_F(PanoMatte, BadIndexAndNoCoverageGiveBlack)
{
    const float rgb[3] = {1, 1, 1};
    _ImgStruct im = floatCanvas(4, 4, rgb);
    ABitMap2 none(4, 4, false), all(4, 4, true);
    bvtest::MessageCapture msgs;
    for (int index : {0, 7, -3}) {
        ImgPixel p = getMatteColor(&im, all, index);
        EXPECT_EQ(std::memcmp(p.val.b, Pblack.val.b, sizeof p.val.b), 0);
        // The message contains the index, so each pass counts only its own report.
        EXPECT_EQ(msgs.Count(DMCparameter, "Illegal matte index (" + std::to_string(index) + ")"),
                  1);
    }
    // Index 3 is legal, but there is no covered pixel to average; the result must be zero, not the
    // NaN that 0 / 0 would give.
    ImgPixel p = getMatteColor(&im, none, 3);
    EXPECT_EQ(p.val.f[0], 0.0f);
    PfreeImage(&im);
}

// ---------------------------------------------------------------- filling

TEST_F(PanoMatte, PlainFillCopiesTheMatteIntoUncoveredPixelsOnly)
{
    _ImgStruct im = byteCanvas(12, 6, 10, 20, 30);
    ABitMap2 cov(12, 6, false);
    cover(&cov, 0, 6, 0, 6);
    const uchar matte[16] = {1, 2, 3};
    // With true as the last argument each uncovered pixel takes the matte directly; the later
    // tests pass false to have the fill look for nearby content first.
    fillMatte(&im, cov, matte, true);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++) {
            ImgPixel p = pixel(im, x, y);
            EXPECT_EQ(p.val.b[0], x < 6 ? 10 : 1) << x << "," << y;
            EXPECT_EQ(p.val.b[2], x < 6 ? 30 : 3) << x << "," << y;
        }
    PfreeImage(&im);
}

TEST_F(PanoMatte, FillTakesNearbyContentAndTheMatteOutOfReach)
{
    seedMatteFill(5);
    TrimCornerRad = 2;
    const float rgb[3] = {0.5f, 0.5f, 0.5f};
    _ImgStruct im = floatCanvas(400, 8, rgb);
    ABitMap2 cov(400, 8, false);
    // Columns 0 to 19 are covered, 20 to 199 are uncovered but hold 0.5, and 200 to 399 hold 1000.
    // The matte of -1 occurs nowhere on the canvas, so it cannot be mistaken for content.
    cover(&cov, 0, 20, 0, 8);
    // Uncovered content must come from the covered part, never from the
    // uncovered right half's own values.
    const float matte[4] = {-1, -1, -1, 0};
    fillMatte(&im, cov, reinterpret_cast<const uchar*>(matte), false);
    for (int y = 0; y < 8; y++) {
        for (int x = 20; x < 24; x++)
            EXPECT_EQ(pixel(im, x, y).val.f[0], 0.5f) << x << "," << y;
        // Column 399 lies 380 columns beyond the last covered one, too far for the search, so it
        // falls back to the matte.
        EXPECT_EQ(pixel(im, 399, y).val.f[0], -1.0f) << y;
    }
    // A remaining 1000 would mean a pixel was skipped or was copied from an uncovered one.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 400; x++)
            ASSERT_NE(pixel(im, x, y).val.f[0], 1000.0f) << x << "," << y;
    PfreeImage(&im);
}

TEST_F(PanoMatte, FillWithNoRadiusStillSearches)
{
    seedMatteFill(9);
    TrimCornerRad = 0; // a picture side under 20 pixels
    _ImgStruct im = byteCanvas(10, 10, 40, 40, 40);
    ABitMap2 cov(10, 10, false);
    cover(&cov, 0, 5, 0, 10);
    const uchar matte[16] = {7, 7, 7};
    fillMatte(&im, cov, matte, false);
    int content = 0;
    for (int y = 0; y < 10; y++)
        for (int x = 5; x < 10; x++) {
            // Uncovered pixels start at 250, so a value other than 40 (content) or 7 (matte) shows
            // one that was not filled properly.
            const int v = pixel(im, x, y).val.b[0];
            ASSERT_TRUE(v == 40 || v == 7) << x << "," << y;
            // Adds 1 only for column 5, which has ten rows; the search may miss in some, so the
            // test asks for 7 rather than 10.
            content += x == 5 && v == 40;
        }
    EXPECT_GE(content, 7) << "the column beside the content is mostly filled from it";
    PfreeImage(&im);
}

// ---------------------------------------------------------------- border

TEST_F(PanoMatte, BorderFillsTheFourBands)
{
    const float rgb[3] = {2, 2, 2};
    _ImgStruct im = dispt::MakeImage<float>(12, 10, &ICS_RGB709, [](int, int, int) {
        return 2.0f;
    });
    // The right and bottom limits are exclusive: columns 2 to 9 and rows 3 to 7 stay, leaving
    // bands of 2 columns on each side, 3 rows on one edge and 2 on the other.
    const _ImgRect inner = {2, 10, 3, 8};
    const float matte[4] = {0.25f, 0.25f, 0.25f, 0};
    addMatteBorder(&im, inner, reinterpret_cast<const uchar*>(matte));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            const bool in = x >= 2 && x < 10 && y >= 3 && y < 8;
            EXPECT_EQ(pixel(im, x, y).val.f[1], in ? rgb[1] : 0.25f) << x << "," << y;
        }
    // This rectangle lies wholly off the 12 x 10 canvas, so everything counts as border and takes
    // the new matte of 2. Pixel (0, 0) shows it, having held 0.25 since the first call.
    const _ImgRect outside = {20, 30, 20, 30};
    addMatteBorder(&im, outside, reinterpret_cast<const uchar*>(rgb));
    EXPECT_EQ(pixel(im, 5, 5).val.f[0], 2.0f);
    EXPECT_EQ(pixel(im, 0, 0).val.f[0], 2.0f);
    PfreeImage(&im);
}

} // namespace
