/*
 * Checks how two exposures of one scene are brought into register, from the small rules up to
 * whole searches on rendered pictures. In a full run PHDcomputeLevels() measures each picture,
 * PHDalignLevels() picks a threshold for each and the number of pyramid levels, and
 * shiftRotImage() uses these to find shift and turn. Shifts come back in half pixels. Pictures
 * made by PnewImage() or the renderer belong to the test, which frees them itself or through
 * Owned.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/msgcapture.h"
#include "phdalign.h"
#include "test_hdr_scene.h"

namespace {

// Takes over the memory of the image it is given and frees it at the end of the scope. The caller
// must not free that image too, and an Owned must not be copied.
struct Owned {
    _ImgStruct im;
    explicit Owned(_ImgStruct i) : im(i) {}
    ~Owned() { PfreeImage(&im); }
};

// The green level with half the pixels above it.
short medianGreen(const _ImgStruct& im)
{
    // Row 2 of the table is the median and column 1 is green, the layout written out in the level
    // tables below.
    PHDLevels t;
    PHDcomputeLevels(t, &im);
    return short(t[2][1]);
}

} // namespace

TEST(Align, LimitShiftKeepsTheThresholdAwayFromTheEnds)
{
    // The distance of t to the nearer end counts as a share of the range. At 3 of 100 the pyramid
    // is cut to 3 levels, at 2 of 100 to 1, and 98 of 100 is treated like 2. At 3 of 200, or 1.5
    // percent, the threshold is refused. A refusal leaves the level count at the 6 passed in.
    struct Case {
        int lo, t, hi;
        bool ok;
        int levels;
    } cases[] = {
        {0, 50, 100, true, 6},  {0, 3, 100, true, 3},  {0, 2, 100, true, 1},
        {0, 98, 100, true, 1},  {0, 3, 200, false, 6}, {0, 1, 100, false, 6},
        {50, 60, 50, false, 6}, {60, 55, 50, false, 6},
    };
    for (const Case& c : cases) {
        int levels = 6;
        EXPECT_EQ(limitShift(&levels, c.lo, c.t, c.hi), c.ok) << c.lo << " " << c.t << " " << c.hi;
        EXPECT_EQ(levels, c.levels) << c.lo << " " << c.t << " " << c.hi;
    }
}

TEST(Align, AverageAngleRefusesDisagreementThatMatters)
{
    // The spread alone does not decide: 0.1 to 0.3 and -0.1 to 0.1 are equally wide, but only the
    // pair pulling in opposite directions is refused. At 0.06 either way the disagreement is small
    // enough to average to 0. Entries past n are filler.
    struct Case {
        float a[3];
        int n;
        bool ok;
        float avg;
    } cases[] = {
        {{0.1f, 0.2f, 0.3f}, 3, true, 0.2f}, {{0.1f, -0.1f, 0}, 2, false, 0},
        {{0.06f, -0.06f, 0}, 2, true, 0},    {{0, 0, 0}, 0, false, 0},
        {{-0.5f, 0, 0}, 1, true, -0.5f},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so the check also shows that a refusal sets the
        // average to 0.
        float avg = 9;
        EXPECT_EQ(avgAngle(&avg, c.a, c.n), c.ok);
        EXPECT_NEAR(avg, c.avg, 1e-6);
    }
}

TEST(Align, LevelsPickSixthsWhenOneExposureHasLittleHeadroom)
{
    // Green columns: lowest, lower sixth, median, upper sixth, highest.
    PHDLevels bright = {{0, 10, 0}, {0, 200, 0}, {0, 225, 0}, {0, 230, 0}, {0, 235, 0}};
    // The 35 is this table's lower sixth less its lowest level, 40 - 5. The 10 is the bright
    // table's highest level less its median, 235 - 225.
    PHDLevels dark = {{0, 5, 0}, {0, 40, 0}, {0, 90, 0}, {0, 150, 0}, {0, 200, 0}};
    int ta, tb, levels;
    // head 10 < footsix 35: both lower sixths.
    ASSERT_TRUE(PHDalignLevels(&ta, &tb, &levels, bright, dark));
    EXPECT_EQ(ta, 200);
    EXPECT_EQ(tb, 40);
    // Now the median has 115 levels above it, more than the 35, so both medians serve. They lie
    // far from the ends, and all 6 levels remain.
    PHDLevels mid = {{0, 10, 0}, {0, 60, 0}, {0, 120, 0}, {0, 180, 0}, {0, 235, 0}};
    ASSERT_TRUE(PHDalignLevels(&ta, &tb, &levels, mid, dark));
    EXPECT_EQ(ta, 120);
    EXPECT_EQ(tb, 90);
    EXPECT_EQ(levels, 6);
}

TEST(Align, ShrinkAndThresholdUseTheGreenSample)
{
    _ImgStruct rgb = {4, 2, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&rgb, 0));
    const uchar green[2][4] = {{10, 20, 100, 104}, {30, 40, 96, 100}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            uchar* p = rgb.img + y * rgb.rowsize + 3 * x;
            // Red and blue sit at opposite extremes, so using either of them would upset the
            // results below.
            p[0] = 255, p[1] = green[y][x], p[2] = 0;
        }
    _ImgStruct half = {};
    ASSERT_TRUE(shrinkImage(&half, &rgb));
    EXPECT_EQ(half.xres, 2);
    EXPECT_EQ(half.yres, 1);
    // Each output pixel is the mean of a 2 by 2 block of green: (10 + 20 + 30 + 40) / 4 = 25 and
    // (100 + 104 + 96 + 100) / 4 = 100. The result has one byte a pixel.
    EXPECT_EQ(half.img[0], 25);
    EXPECT_EQ(half.img[1], 100);
    ABitMap2 tb, eb;
    // tb marks pixels above the level. eb marks those far enough from it to be trusted in a
    // comparison, so noise around the threshold does not count as a mismatch.
    ASSERT_TRUE(thresholdImage(&tb, &eb, &rgb, 97));
    EXPECT_FALSE(tb.Check(0, 0));
    EXPECT_TRUE(tb.Check(2, 0));
    EXPECT_FALSE(eb.Check(2, 0)); // 100 lies within 3 of the level
    EXPECT_FALSE(eb.Check(2, 1)); // 96
    EXPECT_TRUE(eb.Check(3, 0));  // 104
    EXPECT_FALSE(eb.Check(3, 1)); // 100
    _ImgStruct xyz = {2, 2, &ICS_XYZ, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&xyz, 0));
    EXPECT_FALSE(shrinkImage(&half, &xyz));
    EXPECT_FALSE(thresholdImage(&tb, &eb, &xyz, 10));
    PfreeImage(&xyz);
    PfreeImage(&half);
    PfreeImage(&rgb);
}

TEST(Align, IdenticalImagesGiveNoShiftAndNoRotation)
{
    hdrtest::Scene scene(400, 300, 20, 0.05);
    Owned a(hdrtest::renderExposure(scene, hdrtest::cubicResponse, 4));
    short t = medianGreen(a.im);
    // The starting values are wrong on purpose, so zeros afterwards must have been written by the
    // search.
    int s[2] = {9, 9};
    float angle = 9;
    ASSERT_TRUE(shiftRotImage(s, &angle, &a.im, &a.im, t, t, 6));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(angle, 0);
}

TEST(Align, TinyImagesAreSearchedWithoutAPyramid)
{
    hdrtest::Scene scene(16, 16, 4, 0.05);
    Owned a(hdrtest::renderExposure(scene, hdrtest::cubicResponse, 4));
    // Right and bottom are exclusive, so the view is 15 by 15: an odd size whose rows have gaps,
    // next to the 16 by 16 whole.
    _ImgRect r = {0, 15, 0, 15};
    _ImgStruct v = {};
    ASSERT_TRUE(PlinkSubimage(&v, &a.im, &r));
    int s[2];
    short t = medianGreen(a.im);
    EXPECT_TRUE(shiftImage(s, &a.im, &a.im, t, t, 6));
    EXPECT_TRUE(shiftImage(s, &v, &v, t, t, 6));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    _ImgStruct one = {1, 1, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&one, 0));
    EXPECT_TRUE(shiftImage(s, &one, &one, 0, 0, 6));
    float angle;
    bvtest::MessageCapture msgs;
    // A turn that cannot be measured is reported but does not fail the call; the shift alone is
    // enough for success.
    EXPECT_TRUE(shiftRotImage(s, &angle, &one, &one, 0, 0, 6));
    EXPECT_TRUE(msgs.Has("Rotational alignment failed"));
    // Pictures of different sizes are refused.
    EXPECT_FALSE(shiftImage(s, &one, &a.im, 0, 0, 6));
    PfreeImage(&one);
    PfreeImage(&v);
}

// Pairs of exposures two stops apart: the first shifted and turned. Shifts
// of 100 pixels leave a third of each measured region unshared, so their
// angle is not checked.
TEST(Align, RecoversWholePixelShiftsAndSmallTurns)
{
    struct Case {
        double dx, dy, deg;
        bool angle;
    } cases[] = {
        {0, 0, 0, true},      {7, -3, 0, true},    {-100, 60, 0, false}, {100, -100, 0, false},
        {12, 5, 0.2, true},   {-9, 4, -0.2, true}, {3, 11, 0.5, true},   {-6, -8, -1, true},
        {20, -15, 1, true},
    };
    const int margin = 120;
    // The scene reaches 120 pixels past the 1200 by 800 picture on each side, more than the
    // largest shift of 100.
    hdrtest::Scene scene(1200 + 2 * margin, 800 + 2 * margin, 24, 0.02);
    // One unshifted picture is the reference for all cases.
    Owned b(hdrtest::renderExposure(scene, hdrtest::cubicResponse, 1, 0, 0, 0, margin));
    for (const Case& c : cases) {
        Owned a(hdrtest::renderExposure(scene, hdrtest::cubicResponse, 4, c.dx, c.dy, c.deg,
                                        margin));
        PHDLevels la, lb;
        ASSERT_TRUE(PHDcomputeLevels(la, &a.im));
        ASSERT_TRUE(PHDcomputeLevels(lb, &b.im));
        int ta, tb, levels;
        ASSERT_TRUE(PHDalignLevels(&ta, &tb, &levels, la, lb));
        int s[2];
        float angle;
        bvtest::MessageCapture msgs;
        ASSERT_TRUE(shiftRotImage(s, &angle, &a.im, &b.im, short(ta), short(tb), levels));
        // a turned back matches b at a(x) = b(x + s / 2), that is s / 2 = -(dx, dy).
        EXPECT_NEAR(-s[0] / 2.0, c.dx, 1.0) << c.dx << "," << c.dy << " " << c.deg;
        EXPECT_NEAR(-s[1] / 2.0, c.dy, 1.0) << c.dx << "," << c.dy << " " << c.deg;
        // The turn has the opposite sign, as the shift has: 0.5 is expected back as -0.5. Turns of
        // up to 0.07 degrees are expected as 0.
        double expect = std::fabs(c.deg) > 0.07 ? -c.deg : 0;
        if (c.angle) {
            EXPECT_NEAR(angle, expect, 0.05) << c.dx << "," << c.dy << " " << c.deg;
        }
    }
}
