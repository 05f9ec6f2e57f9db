/*
 * Checks the tone-mapping path from luminance to display bytes. Colours become brightness, 256
 * times the natural logarithm of luminance with TM_NOBRT for no light, plus chroma bytes;
 * tmAddHisto counts the brightnesses, tmComputeMapping or tmFixedMapping builds a map over their
 * range, and tmMapPixels looks pixels up in it. These steps share the TMstruct, so their order
 * matters: computing without a histogram, or mapping pixels without a map, is an error. Expected
 * values come from formulas written out in the tests, with separate checks for errors, copying,
 * package callbacks and exact integer quotients.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tmpack.h"
#include "tonemap.h"

namespace {

// Flags are passed on with TM_F_NOSTDERR added, since several tests provoke errors. The caller
// must end the state with tmDone.
TMstruct *quietInit(TMFlags f = 0)
{
    return tmInit(f | TM_F_NOSTDERR, nullptr, 2.2);
}

TEST(ToneMap, CvLuminance)
{
    // Results are rounded to nearest: 0.6 gives 1, where truncation would give 0, and -1.6 gives
    // -2. Zero, negative, tiny, infinite and NaN luminances share the lowest value, -32768.
    struct Case {
        double L;
        int want;
    } cases[] = {{1.0, 0},        {M_E, 256},   {0.0, -32768}, {-1.0, -32768},
                 {1e-18, -32768}, {INFINITY, -32768}, {NAN, -32768},
                 {1.0 / M_E, -256}, {exp(0.6 / 256), 1}, {exp(-1.6 / 256), -2}};
    for (auto &c : cases)
        EXPECT_EQ(tmCvLuminance(c.L), c.want) << c.L;
}

TEST(ToneMap, InitFlagsAndDefaults)
{
    TMstruct *t = tmInit(TM_F_BW | TM_F_MESOPIC | TM_F_VEIL, nullptr, 0.5);
    ASSERT_NE(t, nullptr);
    // Black and white leaves no colour to shift, so the mesopic flag is dropped, and the veil flag
    // does not stay set either. The gamma of 0.5 is replaced by 2.2.
    EXPECT_EQ(t->flags, TM_F_BW);
    EXPECT_EQ(t->displayGamma, 2.2);
    EXPECT_EQ(t->displayPrimaries, (RGBPRIMSP)stdprims);
    EXPECT_EQ(t->inputScale, 179.0);
    // The matrix carries the input scale. Input and display primaries are the same here, so the
    // diagonal is the scale itself.
    EXPECT_EQ(t->colourMatrix[1][1], 179.f);
    EXPECT_EQ(t->histMin, 10);
    // A minimum above the maximum marks a brightness range that holds nothing yet.
    EXPECT_EQ(t->histMax, -10);
    EXPECT_STREQ(t->errorFunction, "NoErr");
    EXPECT_EQ(t->chromaDiv[1], (int)(256 * pow(rgb2xyzmat[1][1], 1 / 2.2)));
    tmDone(t);

    // display primaries with a zero luminance weight keep a usable divisor
    RGBPRIMS odd = {{0.7f, 0.0f}, {0.2f, 0.7f}, {0.15f, 0.06f}, {0.3f, 0.3f}};
    t = tmInit(TM_F_NOSTDERR, odd, 2.2);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_GT(t->chromaDiv[i], 0);
    tmDone(t);
}

TEST(ToneMap, SetSpaceErrors)
{
    TMstruct *t = quietInit();
    EXPECT_EQ(tmSetSpace(nullptr, nullptr, 1, nullptr), TM_E_TMINVAL);
    for (double sf : {0.0, -1.0, 1e-13, (double)NAN, (double)INFINITY}) {
        EXPECT_EQ(tmSetSpace(t, nullptr, sf, nullptr), TM_E_ILLEGAL) << sf;
        EXPECT_EQ(t->errorCode, TM_E_ILLEGAL);
        EXPECT_STREQ(t->errorFunction, "tmSetSpace");
    }
    // The three primaries lie on the line x = y, so they span no triangle and no conversion matrix
    // exists.
    RGBPRIMS flat = {{0.2f, 0.2f}, {0.4f, 0.4f}, {0.6f, 0.6f}, {0.3f, 0.3f}};
    EXPECT_EQ(tmSetSpace(t, flat, 1, nullptr), TM_E_ILLEGAL);
    // equal values in another object are taken as the display primaries
    RGBPRIMS copy;
    memcpy(copy, stdprims, sizeof copy);
    EXPECT_EQ(tmSetSpace(t, copy, 2, nullptr), TM_E_OK);
    // The state points to its own display primaries, not to the caller's array, so the local copy
    // may go out of scope.
    EXPECT_EQ(t->inputPrimaries, t->displayPrimaries);
    EXPECT_FLOAT_EQ(t->colourMatrix[0][0], 2.f);
    EXPECT_EQ(tmSetSpace(t, nullptr, 179, nullptr), TM_E_OK);
    EXPECT_EQ(t->inputPrimaries, nullptr);
    tmDone(t);
}

TEST(ToneMap, ErrorReturnPrints)
{
    TMstruct *t = tmInit(0, nullptr, 2.2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tmErrorReturn("myfunc", t, TM_E_TMFAIL), TM_E_TMFAIL);
    // Without a state there is no flag to consult, so the message is printed.
    EXPECT_EQ(tmErrorReturn("nostate", nullptr, TM_E_TMINVAL), TM_E_TMINVAL);
    t->flags |= TM_F_NOSTDERR;
    EXPECT_EQ(tmErrorReturn("quiet", t, TM_E_NOMEM), TM_E_NOMEM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "myfunc: cannot compute tone mapping!\n"
              "nostate: invalid tone mapping!\n");
    // TM_F_NOSTDERR silences the output but the error is still recorded in the state.
    EXPECT_STREQ(t->errorFunction, "quiet");
    EXPECT_EQ(t->errorCode, TM_E_NOMEM);
    tmDone(t);
}

TEST(ToneMap, CvColorsAndGrays)
{
    TMstruct *t = quietInit();
    ASSERT_EQ(tmSetSpace(t, stdprims, 1, nullptr), TM_E_OK);
    // With an input scale of 1 the colour values are luminances, so 1 gives brightness 0 and e
    // gives 256. The third pixel mixes NaN, a negative and infinity and must come out as no
    // brightness.
    COLOR px[4] = {{1, 1, 1}, {0, 0, 0}, {NAN, -1, INFINITY}, {M_E, M_E, M_E}};
    TMBrightness ls[4];
    uint8_t cs[12];
    ASSERT_EQ(tmCvColors(t, ls, cs, px, 4), TM_E_OK);
    EXPECT_NEAR(ls[0], 0, 1);
    EXPECT_EQ(ls[1], TM_NOBRT);
    EXPECT_EQ(ls[2], TM_NOBRT);
    EXPECT_NEAR(ls[3], 256, 1);
    // white has chroma equal to the display weights
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(cs[i], 256 * pow(t->lumCoef[i], 1 / 2.2), 1.5);
    EXPECT_EQ(tmCvColors(t, ls, cs, nullptr, 4), TM_E_ILLEGAL);
    EXPECT_EQ(tmCvColors(t, ls, cs, px, -1), TM_E_ILLEGAL);
    EXPECT_EQ(tmCvColors(nullptr, ls, cs, px, 1), TM_E_TMINVAL);

    // tmCvGrays applies the scale of 179, so 1/179 becomes luminance 1 and brightness 0.
    float grays[3] = {1.f / 179.f, 0.f, 1.f};
    ASSERT_EQ(tmSetSpace(t, stdprims, 179, nullptr), TM_E_OK);
    ASSERT_EQ(tmCvGrays(t, ls, grays, 3), TM_E_OK);
    EXPECT_NEAR(ls[0], 0, 1);
    EXPECT_EQ(ls[1], TM_NOBRT);
    EXPECT_NEAR(ls[2], tmCvLuminance(179), 1);
    // tmCvLums takes no state and applies no scale: the same 1.f that gave about 1328 above now
    // gives 0.
    EXPECT_EQ(tmCvLums(ls, grays, 3), TM_E_OK);
    EXPECT_NEAR(ls[2], 0, 1);
    EXPECT_EQ(tmCvLums(ls, nullptr, 3), TM_E_ILLEGAL);
    tmDone(t);
}

TEST(ToneMap, MesopicChroma)
{
    TMstruct *t = quietInit(TM_F_MESOPIC);
    ASSERT_EQ(tmSetSpace(t, stdprims, 1, nullptr), TM_E_OK);
    // The second pixel is the first times 10000, so the proportions are equal and a difference in
    // chroma must come from the mesopic treatment.
    COLOR px[2] = {{0.002f, 0.0005f, 0.0005f}, {20.f, 5.f, 5.f}};
    TMBrightness ls[2];
    uint8_t cs[6];
    ASSERT_EQ(tmCvColors(t, ls, cs, px, 2), TM_E_OK);
    // the dim red pixel (about 0.001 cd/m2) is grey: its chroma is in the
    // proportions of white's
    TMstruct *w = quietInit();
    COLOR white = {1, 1, 1};
    uint8_t wc[3];
    TMBrightness wl;
    ASSERT_EQ(tmCvColors(w, &wl, wc, &white, 1), TM_E_OK);
    // Grey is judged by proportions: one common factor against white's chroma is allowed, taken
    // from green, and the other channels must share it.
    double ratio = (double)cs[1] / wc[1];
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(cs[i] / (double)wc[i], ratio, 0.03) << i;
    // the bright one keeps its colour
    EXPECT_GT(cs[3], wc[0] + 20);
    EXPECT_LT(cs[4], wc[1]);
    tmDone(w);
    tmDone(t);
}

TEST(ToneMap, HistogramGrowth)
{
    TMstruct *t = quietInit();
    // -5000 lies below the histogram's floor and 100 above it, so 100 alone sets the range and
    // TM_NOBRT is skipped.
    TMBrightness a[3] = {TM_NOBRT, 100, -5000};
    ASSERT_EQ(tmAddHisto(t, a, 3, 1), TM_E_OK);
    EXPECT_EQ(t->histMin, 100);
    EXPECT_EQ(t->histMax, 100);
    TMBrightness b[2] = {-4000, 2000};
    ASSERT_EQ(tmAddHisto(t, b, 2, 2), TM_E_OK);
    EXPECT_EQ(t->histMin, -4000);
    EXPECT_EQ(t->histMax, 2000);
    // Bin 0 of the histogram belongs to histMin, so a brightness is found at HISTI(b) minus the
    // bin number of the minimum.
    int orig = HISTI(-4000);
    EXPECT_EQ(t->histogram[HISTI(100) - orig], 1);
    EXPECT_EQ(t->histogram[0], 2);
    EXPECT_EQ(t->histogram[HISTI(2000) - orig], 2);
    EXPECT_EQ(tmAddHisto(t, b, -1, 1), TM_E_ILLEGAL);
    EXPECT_EQ(tmAddHisto(nullptr, b, 1, 1), TM_E_TMINVAL);
    // weight 0 only widens the range
    TMBrightness c[1] = {3000};
    ASSERT_EQ(tmAddHisto(t, c, 1, 0), TM_E_OK);
    EXPECT_EQ(t->histMax, 3000);
    EXPECT_EQ(t->histogram[HISTI(3000) - orig], 0);
    // Clearing drops the counts but keeps the brightness range.
    tmClearHisto(t);
    EXPECT_EQ(t->histogram, nullptr);
    EXPECT_EQ(t->histMax, 3000);
    tmDone(t);
}

// Sums the bins from histMin's to histMax's, both included. The state must hold a histogram: the
// pointer is null before light is added and after tmClearHisto.
int64_t histTotal(const TMstruct *t)
{
    int64_t n = 0;
    for (int i = 0; i <= HISTI(t->histMax) - HISTI(t->histMin); i++)
        n += t->histogram[i];
    return n;
}

// Light that lies wholly below the histogram's floor is still light: the
// histogram holds it until light at or above the floor arrives, which then
// counts alone, in whichever order the rows come.
TEST(ToneMap, LightBelowTheFloorCountsUntilBrighterLightArrives)
{
    // The three lit values are all below the floor, which the tests place between -4097 and -4000.
    // They are counted for now, as nothing brighter has arrived.
    const TMBrightness dim[4] = {-6247, TM_NOBRT, -4331, -5000};
    const TMBrightness lit[2] = {-100, -4200};
    TMstruct *t = quietInit();
    ASSERT_EQ(tmAddHisto(t, dim, 4, 1), TM_E_OK);
    ASSERT_NE(t->histogram, nullptr);
    EXPECT_EQ(t->histMin, -6247);
    EXPECT_EQ(t->histMax, -4331);
    EXPECT_EQ(histTotal(t), 3);
    EXPECT_EQ(t->histogram[HISTI(-5000) - HISTI(-6247)], 1);
    // -100 is above the floor, so the three dim counts are discarded, and -4200 from the same row
    // is not counted. The total falls from 3 to 1.
    ASSERT_EQ(tmAddHisto(t, lit, 2, 1), TM_E_OK);
    ASSERT_EQ(tmAddHisto(t, dim, 4, 1), TM_E_OK);
    EXPECT_EQ(t->histMin, -100);
    EXPECT_EQ(t->histMax, -100);
    EXPECT_EQ(histTotal(t), 1);
    // The second state gets the bright row first and must end with the same range and total.
    TMstruct *u = quietInit();
    ASSERT_EQ(tmAddHisto(u, lit, 2, 1), TM_E_OK);
    ASSERT_EQ(tmAddHisto(u, dim, 4, 1), TM_E_OK);
    EXPECT_EQ(u->histMin, t->histMin);
    EXPECT_EQ(u->histMax, t->histMax);
    EXPECT_EQ(histTotal(u), 1);
    tmDone(t);
    tmDone(u);
}

// The brightness of 16-bit grey samples 0 to 30 of 65535 at gamma 2.2 and
// a scale of 1, every value that many times (a dark scan).
std::vector<TMBrightness> darkSixteenBit()
{
    std::vector<uint16_t> raw;
    // Sample 0 appears 40 times, sample 30 ten times, 775 samples in all.
    for (int v = 0; v <= 30; v++)
        raw.insert(raw.end(), 40 - v, (uint16_t)v);
    std::vector<TMBrightness> ls(raw.size());
    TMstruct *t = quietInit();
    // The scale of 1 keeps all the light below the floor: sample 30 gives 256 * 2.2 * ln(30 /
    // 65535), about -4331. The default 179 would add 1328 and lift it above.
    EXPECT_EQ(tmSetSpace(t, nullptr, 1, nullptr), TM_E_OK);
    EXPECT_EQ(tmCvGray16(t, ls.data(), raw.data(), (int)raw.size(), 2.2), TM_E_OK);
    tmDone(t);
    return ls;
}

// Pictures with little or no light still map: the computed mapping of
// every kind and a fixed exposure give a valid curve over all their
// light, a lit pixel shows, a brighter one never shows darker, and more
// exposure never darkens.
TEST(ToneMap, NearDegeneratePicturesMapToAPicture)
{
    struct Case {
        const char *name;
        std::vector<TMBrightness> ls;
    } cases[] = {
        {"dark 16-bit", darkSixteenBit()},
        {"constant below the floor", std::vector<TMBrightness>(500, -6000)},
        {"constant", std::vector<TMBrightness>(500, 300)},
        {"one dim pixel", {TM_NOBRT, TM_NOBRT, -5000, TM_NOBRT}},
        {"one pixel", {TM_NOBRT, 0, TM_NOBRT}},
        {"two values below the floor", {-6247, -4331, -6247, -4331, TM_NOBRT}},
        {"narrow just below the floor", {-4100, -4097, -4099, -4098}},
    };
    for (const Case &c : cases) {
        for (TMFlags f : {0, TM_F_HCONTR | TM_F_MESOPIC, TM_F_LINEAR}) {
            TMstruct *t = quietInit(f);
            std::vector<TMBrightness> lit;
            // The lit values are sorted, so the front is the darkest, the back the brightest, and
            // neighbours in the output can be compared by position.
            for (TMBrightness b : c.ls)
                if (b != TM_NOBRT)
                    lit.push_back(b);
            std::sort(lit.begin(), lit.end());
            ASSERT_EQ(tmAddHisto(t, c.ls.data(), (int)c.ls.size(), 1), TM_E_OK) << c.name;
            ASSERT_EQ(tmComputeMapping(t, 2.2, 32, 100), TM_E_OK) << c.name << " " << f;
            // The map must cover the dimmest and the brightest light, including what lies below
            // the floor, or such pixels would be clamped or turn black.
            EXPECT_LE(t->mapMin, lit.front()) << c.name;
            EXPECT_GE(t->mapMax, lit.back()) << c.name;
            for (int k = 1; k <= t->mapMax - t->mapMin; k++)
                ASSERT_GE(t->brightnessMap[k], t->brightnessMap[k - 1]) << c.name;
            std::vector<uint8_t> out(lit.size());
            ASSERT_EQ(tmMapPixels(t, out.data(), lit.data(), nullptr, (int)lit.size()), TM_E_OK);
            if (!(f & TM_F_HCONTR)) {
                EXPECT_GT(out.back(), 0) << c.name << " " << f;
            }
            // Exp +: a fixed exposure that brings the brightest to half
            // scale, then twice that
            const double m = t->inputScale * pow(0.5, 2.2) / exp(lit.back() / 256.);
            int before = -1;
            for (double e : {m, 2 * m}) {
                ASSERT_EQ(tmFixedMapping(t, e, 2.2), TM_E_OK) << c.name;
                ASSERT_EQ(tmMapPixels(t, out.data(), lit.data(), nullptr, (int)lit.size()),
                          TM_E_OK);
                EXPECT_NEAR(out.back(), e == m ? 128 : 175, 2) << c.name;
                EXPECT_GT(out.back(), before) << c.name;
                before = out.back();
            }
            tmDone(t);
        }
    }
}

// A fixed exposure of a picture without light is black, not a lack of
// memory. Below the brightness of TM_NOLUM is no light, as the RGBE
// converter's brightness of a pixel of 0.
TEST(ToneMap, FixedMappingWithoutLightIsBlack)
{
    TMstruct *t = quietInit();
    // None of the three counts as light, so the histogram stays null and the mapping has to work
    // without a brightness range.
    const TMBrightness dark[3] = {TM_NOBRT, -22982, NOLUMBRT - 1};
    ASSERT_EQ(tmAddHisto(t, dark, 3, 1), TM_E_OK);
    EXPECT_EQ(t->histogram, nullptr);
    for (double e : {1.0, 1e6}) {
        ASSERT_EQ(tmFixedMapping(t, e, 2.2), TM_E_OK) << e;
        EXPECT_EQ(t->errorCode, TM_E_OK);
        // The bytes start at 7, so a 0 afterwards shows that tmMapPixels wrote them.
        uint8_t out[3] = {7, 7, 7};
        ASSERT_EQ(tmMapPixels(t, out, dark, nullptr, 3), TM_E_OK);
        for (uint8_t v : out)
            EXPECT_EQ(v, 0);
    }
    tmDone(t);
}

TEST(ToneMap, ComputeMappingErrors)
{
    TMstruct *t = quietInit();
    // No histogram exists yet, which makes the state itself invalid for computing a map.
    EXPECT_EQ(tmComputeMapping(t, 0, 0, 0), TM_E_TMINVAL);
    TMBrightness b[2] = {0, 2000};
    // Weight 0 creates the bins but leaves every count at 0. With a histogram and a total of zero
    // the error is TM_E_TMFAIL instead.
    ASSERT_EQ(tmAddHisto(t, b, 2, 0), TM_E_OK);
    EXPECT_EQ(tmComputeMapping(t, 0, 0, 0), TM_E_TMFAIL);
    EXPECT_STREQ(t->errorFunction, "tmComputeMapping");
    uint8_t out[2];
    // The failed computation left no map behind, so pixels cannot be mapped.
    EXPECT_EQ(tmMapPixels(t, out, b, nullptr, 2), TM_E_TMINVAL);
    tmDone(t);
}

// Linear mapping value for brightness b (the test's own reading of the rule).
double linearValue(int b, double factor, double Ldmax, double gam)
{
    // Equal to 256 * (L * factor / Ldmax)^(1/gam) with L = exp(b / 256). Brightness 0 with factor
    // equal to Ldmax gives 256, full scale.
    return 256. * exp((b / 256. + log(factor / Ldmax)) / gam);
}

TEST(ToneMap, SingleValueMapsLinearly)
{
    TMstruct *t = quietInit();
    std::vector<TMBrightness> ls(100000, 1000);
    ASSERT_EQ(tmAddHisto(t, ls.data(), (int)ls.size(), 1), TM_E_OK);
    ASSERT_EQ(tmComputeMapping(t, 2.2, 32, 100), TM_E_OK);
    ASSERT_EQ(t->mapMin, 1000);
    ASSERT_EQ(t->mapMax, 1000);
    // The average is taken from the histogram, so it is the value that HISTV gives for the bin,
    // not the exact 1000 of the pixels.
    double Lwavg = exp(HISTV(HISTI(1000)) / 256.);
    // The average is placed at the geometric mean of the display range, from 100 / 32 = 3.125 to
    // 100, which is 17.7 cd/m2.
    double factor = sqrt(100. * 100. / 32.) / Lwavg;
    EXPECT_EQ(t->brightnessMap[0], (int)linearValue(1000, factor, 100, 2.2));
    tmDone(t);
}

TEST(ToneMap, NarrowSceneMapsLinearlyAndDefaultsApply)
{
    TMstruct *t = quietInit();
    std::vector<TMBrightness> ls;
    // Brightness 0 to 799 spans a luminance ratio of exp(799 / 256) = 22.7. That fits the
    // display's contrast of 32, so no compression is needed.
    for (int i = 0; i < 20000; i++)
        ls.push_back((TMBrightness)(i % 800));
    ASSERT_EQ(tmAddHisto(t, ls.data(), (int)ls.size(), 1), TM_E_OK);
    ASSERT_EQ(tmComputeMapping(t, 0, 0, 0), TM_E_OK);
    // The entries are copied because the next computation replaces the map. Passing zeros must
    // give the same map as 2.2, 32 and 100.
    std::vector<uint16_t> m0(t->brightnessMap, t->brightnessMap + 800);
    ASSERT_EQ(tmComputeMapping(t, 2.2, 32, 100), TM_E_OK);
    std::vector<uint16_t> m1(t->brightnessMap, t->brightnessMap + 800);
    EXPECT_EQ(m0, m1);
    // linear: successive entries keep a fixed ratio
    double r = (double)m1[799] / m1[0];
    EXPECT_NEAR(r, exp(799 / 256. / 2.2), r * 0.01);
    tmDone(t);
}

TEST(ToneMap, FlatHistogramFollowsLogLinearCurve)
{
    TMstruct *t = quietInit();
    std::vector<TMBrightness> ls;
    // Both ends fall on bin borders, so the bins all get 160 counts and the histogram is exactly
    // flat.
    const int lo = -1600, hi = lo + 16 * 300 - 1; // 300 whole bins
    for (int rep = 0; rep < 10; rep++)
        for (int b = lo; b <= hi; b++)
            ls.push_back((TMBrightness)b);
    ASSERT_EQ(tmAddHisto(t, ls.data(), (int)ls.size(), 1), TM_E_OK);
    ASSERT_EQ(tmComputeMapping(t, 2.2, 32, 100), TM_E_OK);
    ASSERT_EQ(t->mapMin, lo);
    ASSERT_EQ(t->mapMax, hi);
    int m = hi - lo;
    for (int k : {0, m / 4, m / 2, 3 * m / 4, m}) {
        // A flat histogram has a straight cumulative curve, so display luminance rises evenly in
        // the logarithm from 3.125 to 100. The next line takes off the black level and applies the
        // gamma: halfway, Ld is 17.7 and the entry about 108.
        double Ld = 100. / 32. * pow(32., (double)k / m);
        double want = 256. * pow((Ld - 100. / 32.) / (100. - 100. / 32.), 1 / 2.2);
        EXPECT_NEAR(t->brightnessMap[k], want, 1.0) << k;
    }
    // pixels: clamped above, zero below and for no brightness, grey capped at 255
    TMBrightness px[4] = {TM_NOBRT, (TMBrightness)(lo - 5), (TMBrightness)(hi + 100),
                          (TMBrightness)(lo + m / 2)};
    uint8_t out[4];
    ASSERT_EQ(tmMapPixels(t, out, px, nullptr, 4), TM_E_OK);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], std::min(255, (int)t->brightnessMap[m / 2]));
    tmDone(t);
}

TEST(ToneMap, SpikeIsCapped)
{
    // A broad background with two thirds of the pixels in one bin: plain
    // histogram equalisation would give that bin most of the display range.
    for (TMFlags f : {0, TM_F_HCONTR}) {
        TMstruct *t = quietInit(f);
        std::vector<TMBrightness> ls;
        for (int rep = 0; rep < 20; rep++)
            for (int b = -2000; b < 3000; b++)
                ls.push_back((TMBrightness)b);
        // 200000 pixels at one brightness join 100000 spread evenly over 5000 values.
        ls.insert(ls.end(), 200000, (TMBrightness)504);
        ASSERT_EQ(tmAddHisto(t, ls.data(), (int)ls.size(), 1), TM_E_OK);
        ASSERT_EQ(tmComputeMapping(t, 2.2, 32, 100), TM_E_OK);
        int m = t->mapMax - t->mapMin;
        for (int k = 1; k <= m; k++)
            ASSERT_GE(t->brightnessMap[k], t->brightnessMap[k - 1]);
        EXPECT_EQ(t->brightnessMap[0], 0);
        EXPECT_EQ(t->brightnessMap[m], 256); // histogram-adjusted, not linear
        // The window of 32 units around the spike is a scene contrast of exp(32 / 256) = 1.13. The
        // cap keeps the displayed contrast near that, however many pixels the spike holds.
        int across = t->brightnessMap[520 - t->mapMin] - t->brightnessMap[488 - t->mapMin];
        EXPECT_LT(across, 15) << f;
        tmDone(t);
    }
}

TEST(ToneMap, LinearFlagAndFixedMapping)
{
    TMstruct *t = quietInit(TM_F_LINEAR);
    std::vector<TMBrightness> ls;
    // The scene spans exp(4999 / 256), far more than the display's 32, so without TM_F_LINEAR the
    // curve would be compressed.
    for (int i = 0; i < 40000; i++)
        ls.push_back((TMBrightness)(-2000 + i % 5000));
    ASSERT_EQ(tmAddHisto(t, ls.data(), (int)ls.size(), 1), TM_E_OK);
    ASSERT_EQ(tmComputeMapping(t, 2.2, 32, 100), TM_E_OK);
    // Entries are whole numbers, so the ratio is taken in the upper part of the map, where
    // truncation matters little. 1000 units apart gives exp(1000 / 256 / 2.2) = 5.9.
    double r = (double)t->brightnessMap[4999] / t->brightnessMap[3999];
    EXPECT_NEAR(r, exp(1000 / 256. / 2.2), r * 0.01);
    ASSERT_EQ(tmFixedMapping(t, 0, 0), TM_E_OK); // 1 and the display gamma
    // The map starts at -2000, so entry 2000 is brightness 0: 256 * (1 / 179)^(1/2.2) = 24.
    EXPECT_EQ(t->brightnessMap[2000 - 0],
              (uint16_t)std::min(65535., 256. * exp((0 / 256. + log(1 / 179.)) / 2.2)));
    // Map entries may pass 255: brightness 2999 gives about 4975. The limit on an entry is that of
    // 16 bits, and tmMapPixels does the clamping to a byte.
    EXPECT_EQ(t->brightnessMap[t->mapMax - t->mapMin],
              (uint16_t)std::min(65535., linearValue(2999, 1, 179, 2.2)));
    tmDone(t);
}

TEST(ToneMap, MapPixelsWithChromaInPlace)
{
    TMstruct *t = quietInit();
    TMBrightness b[1] = {0};
    ASSERT_EQ(tmAddHisto(t, b, 1, 1), TM_E_OK);
    ASSERT_EQ(tmFixedMapping(t, 179, 1.0), TM_E_OK); // entry = 256
    ASSERT_EQ(t->brightnessMap[0], 256);
    // A chroma byte equal to its divisor reproduces the mapped brightness, here 256, clamped to
    // 255. Half the divisor gives about half of that.
    uint8_t cs[3] = {(uint8_t)t->chromaDiv[0], (uint8_t)(t->chromaDiv[1] / 2), 0};
    // Output and chroma are the same array, so each chroma byte must be read before its place is
    // written.
    ASSERT_EQ(tmMapPixels(t, cs, b, cs, 1), TM_E_OK);
    EXPECT_EQ(cs[0], 255);
    EXPECT_EQ(cs[1], 256 * (t->chromaDiv[1] / 2) / t->chromaDiv[1]);
    EXPECT_EQ(cs[2], 0);
    uint8_t grey;
    ASSERT_EQ(tmMapPixels(t, &grey, b, nullptr, 1), TM_E_OK);
    EXPECT_EQ(grey, 255);
    EXPECT_EQ(tmMapPixels(t, nullptr, b, nullptr, 1), TM_E_ILLEGAL);
    tmDone(t);
}

// A map that gives every brightness b the value b + 32768; tmDone frees it.
const uint16_t *identityMap(TMstruct *t)
{
    uint16_t *map = static_cast<uint16_t *>(malloc(65536 * sizeof *map));
    if (map == nullptr)
        return nullptr;
    for (int i = 0; i < 65536; i++)
        map[i] = (uint16_t)i;
    t->brightnessMap = map;
    // The range covers all 16-bit brightnesses, so no pixel is clamped or treated as below the
    // map, and the index b - mapMin equals the stored value.
    t->mapMin = -32768;
    t->mapMax = 32767;
    return map;
}

// Every mapped value and chroma byte gives the quotient of the plain
// division, clamped, for the divisors the display weights make and the
// extremes beside them (the largest go through the division itself).
TEST(ToneMap, MapPixelsChromaQuotientsAreExact)
{
    TMstruct *t = quietInit();
    const int n = 65536;
    const uint16_t *map = identityMap(t);
    ASSERT_NE(map, nullptr);
    std::vector<TMBrightness> ls;
    std::vector<uint8_t> cs;
    // Map values up to 1023 are all tried, larger ones in steps of 61. Small values are where a
    // quotient often stays under 255 and an error of one would show.
    for (int v = 0; v < n; v += v < 1024 ? 1 : 61)
        for (int c = 0; c < 256; c += 5) {
            ls.push_back((TMBrightness)(v - 32768));
            cs.insert(cs.end(), {(uint8_t)c, (uint8_t)(255 - c), (uint8_t)(c ^ 0x5a)});
        }
    // The largest product, 65535 * 255 = 16711425, is added by hand because the steps of 61 need
    // not land on the last value.
    ls.push_back(32767);
    cs.insert(cs.end(), {255, 254, 1});
    const int len = (int)ls.size();
    std::vector<uint8_t> out(3 * ls.size());
    for (int d : {1, 2, 3, 7, 100, 181, 217, 255, 256, 1000, 32767, 32768, 40000}) {
        // The three channels get different divisors, so a mix-up between them would show.
        t->chromaDiv[0] = d;
        t->chromaDiv[1] = d + 1;
        t->chromaDiv[2] = 2 * d - 1;
        ASSERT_EQ(tmMapPixels(t, out.data(), ls.data(), cs.data(), len), TM_E_OK);
        // Mismatches are counted and checked once, so a failure prints one line for a divisor and
        // not one for each pixel.
        int wrong = 0;
        for (int i = 0; i < len; i++) {
            const unsigned v = map[ls[i] + 32768];
            for (int k = 0; k < 3; k++) {
                const unsigned q = v * cs[3 * i + k] / (unsigned)t->chromaDiv[k];
                wrong += out[3 * i + k] != (q > 255 ? 255 : q);
            }
        }
        EXPECT_EQ(wrong, 0) << "divisor " << d;
    }
    tmDone(t);
}

// Every map value with every chroma byte, for divisors up to the largest
// the single-precision form takes and just beyond it.
TEST(ToneMap, MapPixelsEveryValueAndByteGiveExactQuotients)
{
    TMstruct *t = quietInit();
    const int n = 65536;
    const uint16_t *map = identityMap(t);
    ASSERT_NE(map, nullptr);
    const int perValue = 86; // 3 * 86 bytes cover 0 to 255
    std::vector<TMBrightness> ls((size_t)n * perValue);
    std::vector<uint8_t> cs(3 * ls.size()), out(3 * ls.size());
    for (size_t i = 0; i < ls.size(); i++) {
        // The subtraction wraps in size_t for the first half of the values, and the cast to
        // TMBrightness brings back the negative number: i = 0 gives -32768.
        ls[i] = (TMBrightness)(i / perValue - 32768);
        // Pixel j of a value gets bytes 3j, 3j + 1 and 3j + 2. The last one, j = 85, would run
        // from 255 to 257 and is capped at 255.
        for (int k = 0; k < 3; k++)
            cs[3 * i + k] = (uint8_t)std::min<size_t>(255, 3 * (i % perValue) + k);
    }
    for (int d : {1, 5, 127, 4095, 5461, 6553, 8191, 8192, 8193, 9000}) {
        for (int k = 0; k < 3; k++)
            t->chromaDiv[k] = d;
        ASSERT_EQ(tmMapPixels(t, out.data(), ls.data(), cs.data(), (int)ls.size()), TM_E_OK);
        size_t wrong = 0;
        for (size_t i = 0; i < ls.size(); i++) {
            const unsigned v = map[ls[i] + 32768];
            for (int k = 0; k < 3; k++) {
                // The product stays below 2^24, so single precision can hold it exactly; the
                // quotient is where rounding could go wrong.
                const unsigned q = v * cs[3 * i + k] / (unsigned)d;
                wrong += out[3 * i + k] != (q > 255 ? 255 : q);
            }
        }
        EXPECT_EQ(wrong, 0u) << "divisor " << d;
    }
    tmDone(t);
}

// An unsaturated colour keeps its hue: each display value is the mapped
// brightness times (channel / luminance) to the display gamma's root.
TEST(ToneMap, UnsaturatedColourMapsByItsChroma)
{
    TMstruct *t = quietInit();
    ASSERT_EQ(tmSetSpace(t, stdprims, 1, nullptr), TM_E_OK);
    COLOR px = {0.005f, 0.004f, 0.0016f};
    TMBrightness b;
    uint8_t cs[3];
    ASSERT_EQ(tmCvColors(t, &b, cs, &px, 1), TM_E_OK);
    ASSERT_EQ(tmAddHisto(t, &b, 1, 1), TM_E_OK);
    // The map's gamma is 1, so the entry is proportional to luminance. The chroma bytes keep the
    // display gamma of 2.2.
    ASSERT_EQ(tmFixedMapping(t, 179, 1.0), TM_E_OK);
    const unsigned v = t->brightnessMap[b - t->mapMin];
    uint8_t rgb[3];
    ASSERT_EQ(tmMapPixels(t, rgb, &b, cs, 1), TM_E_OK);
    const double lum = t->lumCoef[0] * px[0] + t->lumCoef[1] * px[1] + t->lumCoef[2] * px[2];
    for (int i = 0; i < 3; i++) {
        // The luminance weight cancels: the chroma byte is 256 * (weight * channel / lum)^(1/2.2)
        // and the divisor 256 * weight^(1/2.2). The tolerance allows for both being cut to whole
        // numbers and then scaled by v.
        const double want = v * std::pow(px[i] / lum, 1 / 2.2);
        ASSERT_LT(want, 250) << i; // unsaturated
        EXPECT_NEAR(rgb[i], want, 2.5) << i;
    }
    EXPECT_GT(rgb[0], rgb[2] + 40);
    tmDone(t);
}

TEST(ToneMap, DupCopiesHistogramAndMap)
{
    TMstruct *t = quietInit();
    TMBrightness b[2] = {0, 3000};
    ASSERT_EQ(tmAddHisto(t, b, 2, 1), TM_E_OK);
    ASSERT_EQ(tmFixedMapping(t, 1, 2.2), TM_E_OK);
    TMstruct *d = tmDup(t);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->histogram, t->histogram);
    EXPECT_NE(d->brightnessMap, t->brightnessMap);
    EXPECT_EQ(d->brightnessMap[3000], t->brightnessMap[3000]);
    EXPECT_EQ(d->histogram[HISTI(3000) - HISTI(0)], 1);
    // The original goes first. The copy must still be releasable, so neither array may be shared.
    tmDone(t);
    tmDone(d);
    EXPECT_EQ(tmDup(nullptr), nullptr);
    tmDone(nullptr);
}

// Counts from program start and is not reset, so the numbers below hold for a single run of the
// test in a process.
int newSpaceCalls;
void *countInit(TMstruct *) { return nullptr; }
void countNewSpace(TMstruct *) { newSpaceCalls++; }
// Does nothing, because the test's package data is a local variable that must not be freed.
void countRelease(void *) {}

TEST(ToneMap, UnchangedSpaceDoesNotTellPackages)
{
    static const TMPackage pkg = {countInit, countNewSpace, countRelease};
    int idx = tmRegPkg(&pkg);
    ASSERT_GE(idx, 0);
    TMstruct *t = quietInit();
    int dummy;
    // Non-null data makes the package active on this state, so tmSetSpace has someone to tell.
    t->packageData[idx] = &dummy;
    ASSERT_EQ(tmSetSpace(t, nullptr, 100, nullptr), TM_E_OK);
    EXPECT_EQ(newSpaceCalls, 1);
    // A relative change of 1e-8 in the scale counts as no change.
    ASSERT_EQ(tmSetSpace(t, nullptr, 100 + 1e-6, nullptr), TM_E_OK);
    EXPECT_EQ(newSpaceCalls, 1);
    // Scale and primaries are as before, but the new last argument alone counts as a change of
    // space.
    ASSERT_EQ(tmSetSpace(t, nullptr, 100, &dummy), TM_E_OK);
    EXPECT_EQ(newSpaceCalls, 2);
    tmDone(t);
}

TEST(ToneMap, HumanThresholdContrast)
{
    // The five luminances fall on different pieces of the threshold curve, and the expected values
    // have log10 of La already put in. For 0.01 that is -2: 0.79^2.18 - 2.86 = -2.26, a threshold
    // of 0.0055.
    struct Case {
        double La, want;
    } cases[] = {
        {1e-5, 0.00138},
        {0.01, pow(10., pow(0.405 * -2 + 1.6, 2.18) - 2.86)},
        {0.1, pow(10., -1 - 0.395)},
        {10, pow(10., pow(0.249 + 0.65, 2.7) - 0.72)},
        {1000, pow(10., 3 - 1.255)},
    };
    for (auto &c : cases)
        EXPECT_NEAR(tmHumanDeltaL(c.La), c.want, c.want * 1e-9) << c.La;
}

} // namespace

namespace {

TEST(ToneMap, TableBrightnessMatchesLogarithm)
{
    std::vector<float> vals;
    // Steps of 1.37 cover the float range in about 400 values, and since 1.37 is no power of two
    // the mantissas vary, which exercises many table entries.
    for (double L = 1.1e-17; L < 3e38; L *= 1.37)
        vals.push_back((float)L);
    vals.push_back(INFINITY);
    vals.push_back(-5.f);
    std::vector<TMBrightness> ls(vals.size());
    ASSERT_EQ(tmCvLums(ls.data(), vals.data(), (int)vals.size()), TM_E_OK);
    // The last two values, infinity and a negative, are left out here and must give TM_NOBRT.
    for (size_t i = 0; i + 2 < vals.size(); i++)
        EXPECT_NEAR(ls[i], tmCvLuminance(vals[i]), 1) << vals[i];
    EXPECT_EQ(ls[vals.size() - 2], TM_NOBRT);
    EXPECT_EQ(ls[vals.size() - 1], TM_NOBRT);
}

} // namespace
