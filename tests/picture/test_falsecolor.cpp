/*
 * Checks the false colour mapping from encoded brightness to RGB bytes. A state is created with a
 * scale, given a level map by a fixed range or from a histogram, and then used to map pixels;
 * mapping before a range exists is refused. The level map turns a brightness into a position from
 * 0 to 255, and the scale turns that position into a colour. Each state and histogram is released
 * by the test that uses it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "falsecolor.h"

namespace {

TEST(FalseColor, DefaultScaleAnchors)
{
    // Anchors sit at every 16th entry from 0 to 240, plus the last entry, 255.
    struct Row {
        int i, r, g, b;
    } rows[] = {{0, 111, 8, 132},  {16, 36, 0, 164},   {32, 0, 31, 181},
                {48, 1, 97, 187},  {64, 7, 154, 178},  {80, 13, 176, 111},
                {96, 37, 166, 55}, {112, 92, 139, 69}, {128, 137, 105, 80},
                {144, 149, 80, 69}, {160, 155, 53, 53}, {176, 161, 29, 37},
                {192, 185, 3, 21}, {208, 224, 20, 11}, {224, 248, 102, 0},
                {240, 255, 187, 13}, {255, 254, 252, 40}};
    for (auto &r : rows) {
        EXPECT_EQ(fcDefaultScale[r.i][0], r.r) << r.i;
        EXPECT_EQ(fcDefaultScale[r.i][1], r.g) << r.i;
        EXPECT_EQ(fcDefaultScale[r.i][2], r.b) << r.i;
    }
    // smooth between anchors
    for (int i = 1; i < 256; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_LE(std::abs(fcDefaultScale[i][k] - fcDefaultScale[i - 1][k]), 7);
}

TEST(FalseColor, FixedLinear)
{
    FalseColorState *fc = fcInit(nullptr);
    ASSERT_NE(fc, nullptr);
    // The result is -1 while no map is set, 0 for a linear map and 1 for a logarithmic one.
    EXPECT_EQ(fcIsLogMap(fc), -1);
    uint8_t px[3 * 4];
    // The four pixels are the top of the range, a value 256 times darker, no brightness at all,
    // and a value ten times over the top.
    TMBrightness ls[4] = {tmCvLuminance(100), tmCvLuminance(100 / 256.), TM_NOBRT,
                          tmCvLuminance(1000)};
    EXPECT_EQ(fcMapPixels(fc, px, ls, 4), TM_E_ILLEGAL);
    EXPECT_EQ(fcFixedLinear(fc, 1e-8), TM_E_ILLEGAL);
    EXPECT_EQ(fcFixedLinear(nullptr, 100), TM_E_ILLEGAL);
    ASSERT_EQ(fcFixedLinear(fc, 100), TM_E_OK);
    // levelMap starts at mapMin, so that offset has to be subtracted from a brightness before
    // indexing.
    EXPECT_EQ(fc->levelMap[tmCvLuminance(100) - fc->mapMin], 255);
    EXPECT_LE(fc->levelMap[0], 1);
    ASSERT_EQ(fcMapPixels(fc, px, ls, 4), TM_E_OK);
    EXPECT_EQ(px[0], fcDefaultScale[255][0]);
    // With three bytes per pixel, px[6] opens the third pixel and px[9] the fourth. A missing
    // brightness takes the bottom colour and one above the range takes the top colour.
    EXPECT_EQ(px[6], fcDefaultScale[0][0]);
    EXPECT_EQ(px[7], fcDefaultScale[0][1]);
    EXPECT_EQ(px[9], fcDefaultScale[255][0]);
    EXPECT_EQ(fcIsLogMap(fc), 0);
    // halfway in luminance is halfway up the scale
    EXPECT_NEAR(fc->levelMap[tmCvLuminance(50) - fc->mapMin], 128, 1);
    fcDone(fc);
}

TEST(FalseColor, FixedLog)
{
    FalseColorState *fc = fcInit(nullptr);
    EXPECT_EQ(fcFixedLog(fc, 1, 1), TM_E_ILLEGAL);
    // A refused range must leave the state without a map.
    EXPECT_EQ(fc->levelMap, nullptr);
    EXPECT_EQ(fcFixedLog(fc, 0, 1), TM_E_ILLEGAL);
    EXPECT_EQ(fcFixedLog(fc, 10, 1), TM_E_ILLEGAL);
    // within one brightness step: no range
    EXPECT_EQ(fcFixedLog(fc, 1, 1.001), TM_E_ILLEGAL);
    EXPECT_EQ(fc->levelMap, nullptr);
    ASSERT_EQ(fcFixedLog(fc, 0.01, 100), TM_E_OK);
    int n = fc->mapMax - fc->mapMin;
    EXPECT_EQ(fc->levelMap[0], 0);
    // The levels are spread over n + 1 steps with integer division, so the top one stays below
    // 256: n = 1000 gives 256000 / 1001 = 255.
    EXPECT_EQ(fc->levelMap[n], 256 * n / (n + 1));
    EXPECT_EQ(fcIsLogMap(fc), 1);
    FalseColorState *d = fcDup(fc);
    ASSERT_NE(d, nullptr);
    // The duplicate owns its own level map, so both states have to be released.
    EXPECT_NE(d->levelMap, fc->levelMap);
    EXPECT_EQ(d->mapMax, fc->mapMax);
    EXPECT_EQ(fcIsLogMap(d), 1);
    fcDone(d);
    fcDone(fc);
    fcDone(nullptr);
    EXPECT_EQ(fcDup(nullptr), nullptr);
}

// The caller owns the returned histogram and must pass it to tmDone.
TMstruct *histogramOf(const std::vector<TMBrightness> &ls)
{
    TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    tmAddHisto(t, ls.data(), (int)ls.size(), 1);
    return t;
}

TEST(FalseColor, MappingsFromHistogram)
{
    std::vector<TMBrightness> ls;
    // Each brightness from -1000 to 1999 occurs once, so 10 percent is 300 values and the expected
    // ends can be read off directly.
    for (int b = -1000; b < 2000; b++)
        ls.push_back((TMBrightness)b);
    TMstruct *t = histogramOf(ls);
    FalseColorState *fc = fcInit(nullptr);
    // Cutting 50 percent from both ends would leave no range, so it is refused, as are a negative
    // share and a missing histogram.
    EXPECT_EQ(fcLinearMapping(fc, t, 50), TM_E_ILLEGAL);
    EXPECT_EQ(fcLinearMapping(fc, t, -1), TM_E_ILLEGAL);
    EXPECT_EQ(fcLinearMapping(fc, nullptr, 5), TM_E_ILLEGAL);
    ASSERT_EQ(fcLinearMapping(fc, t, 10), TM_E_OK);
    // the top 10% (300 values) lie above the range's top
    EXPECT_NEAR(fc->mapMax, 2000 - 300, 16);
    EXPECT_EQ(fcIsLogMap(fc), 0);
    // The same state is mapped again; the new map has to replace the linear one.
    ASSERT_EQ(fcLogMapping(fc, t, 10), TM_E_OK);
    EXPECT_NEAR(fc->mapMin, -1000 + 300, 16);
    EXPECT_NEAR(fc->mapMax, 2000 - 300, 16);
    EXPECT_EQ(fcIsLogMap(fc), 1);
    tmDone(t);

    // A thousand equal values form a histogram without any spread, which reports TM_E_TMFAIL. A
    // histogram that was never filled reports TM_E_ILLEGAL instead.
    TMstruct *one = histogramOf(std::vector<TMBrightness>(1000, 500));
    EXPECT_EQ(fcLinearMapping(fc, one, 5), TM_E_TMFAIL);
    EXPECT_EQ(fcLogMapping(fc, one, 5), TM_E_TMFAIL);
    tmDone(one);
    TMstruct *none = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    EXPECT_EQ(fcLogMapping(fc, none, 5), TM_E_ILLEGAL);
    tmDone(none);
    fcDone(fc);
}

// A quarter percent leaves two outliers at each end outside the range;
// no margin at all keeps them in.
TEST(FalseColor, FractionalPercentageClipsOutliers)
{
    // There are 1004 values in all, so 0.25 percent is about 2.5. That is more than the two
    // outliers at an end, and the cut falls inside the block from 0 to 999.
    std::vector<TMBrightness> ls(2, (TMBrightness)-3000);
    ls.insert(ls.end(), 2, (TMBrightness)3000);
    for (int b = 0; b < 1000; b++)
        ls.push_back((TMBrightness)b);
    TMstruct *t = histogramOf(ls);
    FalseColorState *fc = fcInit(nullptr);
    ASSERT_EQ(fcLogMapping(fc, t, 0.0), TM_E_OK);
    EXPECT_NEAR(fc->mapMin, -3000, 16);
    EXPECT_NEAR(fc->mapMax, 3000, 16);
    ASSERT_EQ(fcLogMapping(fc, t, 0.25), TM_E_OK);
    EXPECT_NEAR(fc->mapMin, 0, 16);
    EXPECT_NEAR(fc->mapMax, 1000, 16);
    ASSERT_EQ(fcLinearMapping(fc, t, 0.25), TM_E_OK);
    EXPECT_NEAR(fc->mapMax, 1000, 16);
    // Ordered comparisons with NaN are false, so a check that merely looks for too small or too
    // large would let it through.
    EXPECT_EQ(fcLinearMapping(fc, t, std::nan("")), TM_E_ILLEGAL);
    tmDone(t);
    fcDone(fc);
}

TEST(FalseColor, CallerScale)
{
    static uint8_t grey[256][3];
    // Entry i of this scale is the grey i, so an output byte shows the chosen level directly.
    for (int i = 0; i < 256; i++)
        grey[i][0] = grey[i][1] = grey[i][2] = (uint8_t)i;
    FalseColorState *fc = fcInit(grey);
    ASSERT_EQ(fcFixedLog(fc, 1, 1000), TM_E_OK);
    TMBrightness b = tmCvLuminance(1000);
    uint8_t px[3];
    ASSERT_EQ(fcMapPixels(fc, px, &b, 1), TM_E_OK);
    EXPECT_GE(px[0], 254);
    EXPECT_EQ(px[0], px[2]);
    fcDone(fc);
}

} // namespace
