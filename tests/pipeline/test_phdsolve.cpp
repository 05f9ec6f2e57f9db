/*
 * Exercises the route from bracketed exposures to a fitted response curve. Channel levels are
 * taken from an image first, the levels then decide which pixels are usable, and image, map,
 * levels and offset together form the source from which patches are measured. Each exposure adds
 * one column to a patch set, and the fits work on those columns together with a range of exposure
 * factors. The fit tests skip the image stages and fill the patch set from a known response, so
 * the result can be compared with the truth. Random patch positions and synthetic radiances start
 * from fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "dbase.h"
#include "support/msgcapture.h"
#include "phdsolve.h"
#include "test_hdr_scene.h"

namespace {

// Owns its pixels from constructor to destructor, so a test that leaves early through a failed
// ASSERT still releases them.
struct Img {
    _ImgStruct im;
    Img(int w, int h) : im{w, h, &ICS_sRGB, 0, nullptr, nullptr} { PnewImage(&im, 0); }
    ~Img() { PfreeImage(&im); }
    // Rows are rowsize bytes apart, which need not equal three times the width, so the row step
    // must come from the image.
    uchar* At(int x, int y) { return im.img + ptrdiff_t(y) * im.rowsize + x * 3; }
    void Fill(int v) { PclearImage(&im, PsRGB(v, v, v).val.b); }
};

PHDSoln identity()
{
    PHDSoln s;
    s.Init();
    return s;
}

} // namespace

TEST(Polynomial, EvaluatesAndDifferentiatesByHorner)
{
    // Coefficients run from the constant upwards: 1 + 2x + 4x^3. At 0.5 the value is 1 + 1 + 0.5 =
    // 2.5 and the slope 2 + 12 * 0.25 = 5; the zero in the middle checks that a missing power is
    // stepped over.
    PPolynomial p = {3, {1, 2, 0, 4, 0, 0}};
    EXPECT_DOUBLE_EQ(p.Eval(0.5), 1 + 1 + 0.5);
    EXPECT_DOUBLE_EQ(p.Deriv(0.5), 2 + 12 * 0.25);
    PPolynomial k = {0, {3, 0, 0, 0, 0, 0}};
    EXPECT_DOUBLE_EQ(k.Deriv(0.7), 0);
    EXPECT_DOUBLE_EQ(linearPoly1.Eval(0.3), 0.3);
}

TEST(Polynomial, SetsFromOneToSixFloatsAndWritesThemBack)
{
    // n floats give degree n - 1. With 0 or 7 floats Set fails and leaves degree -1, and Get then
    // refuses that polynomial as well.
    struct Case {
        int n;
        bool ok;
        int degree;
    } cases[] = {{0, false, -1}, {1, true, 0}, {4, true, 3}, {6, true, 5}, {7, false, -1}};
    const float v[7] = {0.5f, 0.25f, -0.125f, 2, 3, 4, 5};
    for (const Case& c : cases) {
        DBField f;
        f.Set(v, c.n);
        // Starting from a valid polynomial shows that a refused Set does not keep the old one.
        PPolynomial p = linearPoly1;
        EXPECT_EQ(p.Set(f), c.ok) << c.n;
        EXPECT_EQ(p.degree, c.degree) << c.n;
        DBField back;
        EXPECT_EQ(p.Get(&back), c.ok) << c.n;
        if (c.ok) {
            ASSERT_EQ(back.GetNV(), c.n);
            for (int i = 0; i < c.n; i++)
                EXPECT_EQ(back.GetFloat(i), v[i]);
        }
    }
}

TEST(Levels, FollowTheHistogramTailsMedianAndSixths)
{
    // Every level occurs in 4 of the 1024 pixels. A sixth of them (170.7) is reached after 42.7
    // levels, half after 128 and five sixths after 213.3, which gives the middle rows 43, 128 and
    // 213.
    Img ramp(256, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 256; x++)
            ramp.At(x, y)[0] = ramp.At(x, y)[1] = ramp.At(x, y)[2] = uchar(x);
    // With a single level the second row comes out as 101, above the median of 100.
    // PHDcomputeLevels still succeeds, but PHDlevelsComputed answers false, so the two results are
    // checked separately.
    Img flat(32, 32);
    flat.Fill(100);
    struct Case {
        const char* name;
        const _ImgStruct* im;
        int rows[5];
        bool computed;
    } cases[] = {
        {"ramp", &ramp.im, {2, 43, 128, 213, 239}, true},
        {"flat", &flat.im, {100, 101, 100, 100, 100}, false},
    };
    for (const Case& c : cases) {
        PHDLevels t;
        PHDclearLevels(t);
        ASSERT_TRUE(PHDcomputeLevels(t, c.im)) << c.name;
        for (int r = 0; r < 5; r++)
            for (int ch = 0; ch < 3; ch++)
                EXPECT_EQ(t[r][ch], c.rows[r]) << c.name << " row " << r;
        EXPECT_EQ(PHDlevelsComputed(t), c.computed) << c.name;
    }
}

TEST(Levels, RefuseImagesOtherThan24BitRGB)
{
    _ImgStruct grey = {8, 8, &ICS_Y8, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&grey, 0));
    PHDLevels t;
    // The table is cleared first, so the later check shows that the refused call left it not
    // computed.
    PHDclearLevels(t);
    EXPECT_FALSE(PHDcomputeLevels(t, &grey));
    EXPECT_FALSE(PHDlevelsComputed(t));
    ABitMap2 map;
    EXPECT_FALSE(PHDmarkUsable(&map, &grey, t));
    PfreeImage(&grey);
}

TEST(Levels, UsableMapClearsPixelsWithAChannelOutOfRange)
{
    Img im(3, 1);
    const uchar px[3][3] = {{50, 60, 70}, {50, 9, 70}, {50, 60, 250}};
    for (int x = 0; x < 3; x++)
        for (int c = 0; c < 3; c++)
            im.At(x, 0)[c] = px[x][c];
    // The first and last rows are the bounds, here 10 to 240. Green 9 rules out the second pixel
    // and blue 250 the third, although their other two channels are in range.
    PHDLevels t = {{10, 10, 10}, {0}, {0}, {0}, {240, 240, 240}};
    ABitMap2 map;
    ASSERT_TRUE(PHDmarkUsable(&map, &im.im, t));
    EXPECT_TRUE(map.Check(0, 0));
    EXPECT_FALSE(map.Check(1, 0));
    EXPECT_FALSE(map.Check(2, 0));
}

TEST(Levels, CaughtHighlightsAndShadowsNeedAllThreeChannels)
{
    // Both limits are inclusive: 32 and 216 still count as caught. One channel at 31 or 217 is
    // enough to lose the shadow or the highlight.
    PHDLevels t = {{32, 32, 32}, {0}, {0}, {0}, {216, 216, 216}};
    EXPECT_TRUE(caughtHighlight(t));
    EXPECT_TRUE(caughtShadow(t));
    t[4][2] = 217;
    t[0][1] = 31;
    EXPECT_FALSE(caughtHighlight(t));
    EXPECT_FALSE(caughtShadow(t));
}

TEST(Patches, BrightnessAndOverlap)
{
    const uchar white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
    // The weights are in 256ths and add up to 256, so white keeps 255. Red gives 54 * 255 = 13770,
    // which shifts down to 53.
    EXPECT_EQ(rgb_bright(white), 256 * 255 >> 8);
    EXPECT_EQ(rgb_bright(red), 54 * 255 >> 8);
    // Rectangles are left, right, top, bottom with right and bottom exclusive. Two that meet at 12
    // share nothing, while one starting at 11 shares the single pixel (11, 11).
    _ImgRect a = {0, 12, 0, 12}, touching = {12, 24, 0, 12}, inside = {11, 23, 11, 23};
    EXPECT_FALSE(patchOverlap(a, touching));
    EXPECT_TRUE(patchOverlap(a, inside));
}

TEST(Patches, AverageNeedsMoreThanHalfInsideAndEveryPixelUsable)
{
    Img im(40, 40);
    im.Fill(100);
    im.At(30, 30)[1] = 110;
    ABitMap2 usable(40, 40, true);
    // The map is in the exposure's own coordinates. The last case's rectangle moves to x 2 to 14,
    // y 28 to 40 and so takes in this pixel.
    usable.Reset(5, 35);
    PHDLevels t = {{0, 0, 0}, {0}, {0}, {0}, {255, 255, 255}};
    PHDPatchSource e = {&im.im, &usable, t, 2, -2};
    // A patch has 12 * 12 = 144 pixels and needs more than 72 of them in the image. Shifted by 2,
    // columns 31 to 43 become 33 to 45, of which 7 lie inside: 84 pixels, accepted. Rows -4 to 8
    // become -6 to 6: exactly 72, refused.
    struct Case {
        const char* name;
        _ImgRect r; // reference coordinates; the exposure is at (+2, -2)
        bool ok;
        int green;
    } cases[] = {
        {"inside", {10, 22, 10, 22}, true, 100},
        {"one brighter pixel", {20, 32, 22, 34}, true, 100}, // (110 - 100) / 144 rounds away
        {"84 inside at the right", {31, 43, 10, 22}, true, 100},
        {"72 inside at the top", {10, 22, -4, 8}, false, 0},
        {"unusable pixel", {0, 12, 30, 42}, false, 0},
    };
    for (const Case& c : cases) {
        uchar rgb[3] = {0, 0, 0};
        EXPECT_EQ(PHDavgPatch(rgb, e, c.r), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(rgb[1], c.green) << c.name;
        }
    }
}

TEST(Patches, ImagesUnder24PixelsDrawNothing)
{
    Img im(23, 100);
    im.Fill(128);
    ABitMap2 usable(23, 100, true);
    PHDLevels t = {{0, 0, 0}, {0}, {0}, {0}, {250, 250, 250}};
    PHDPatchSource e = {&im.im, &usable, t, 0, 0};
    std::unique_ptr<PPatchSet> ps(new PPatchSet);
    // Seeding twice with the same number repeats the sequence. If the search had drawn a random
    // position, the rand() after it would no longer equal first.
    srand(5);
    int first = rand();
    srand(5);
    uchar rgb[3];
    _ImgRect r;
    EXPECT_FALSE(PHDnewLightPatch(rgb, &r, e, ps.get(), 0));
    EXPECT_EQ(rand(), first);
}

TEST(Patches, AddingAnExposureFillsItsColumnAndAddsFlatPatches)
{
    hdrtest::Scene scene(240, 240, 24, 0.05);
    _ImgStruct a = hdrtest::renderExposure(scene, hdrtest::cubicResponse, 1.0);
    PHDLevels t;
    ABitMap2 usable;
    // Order matters: the usable map is made from the levels, and the patch source needs both.
    ASSERT_TRUE(PHDcomputeLevels(t, &a));
    ASSERT_TRUE(PHDmarkUsable(&usable, &a, t));
    PHDPatchSource e = {&a, &usable, t, 0, 0};
    std::unique_ptr<PPatchSet> ps(new PPatchSet);
    srand(1);
    int added = PHDadd2Patches(ps.get(), e);
    EXPECT_EQ(ps->nexp, 1);
    EXPECT_GT(added, 10);
    EXPECT_EQ(ps->npatch, added);
    for (int p = 0; p < ps->npatch; p++) {
        EXPECT_EQ(ps->samp[p][0].valid, 1);
        for (int q = 0; q < p; q++)
            EXPECT_FALSE(patchOverlap(ps->prect[p], ps->prect[q]));
    }
    // A second identical column measures every patch again and finds the
    // same means.
    PHDadd2Patches(ps.get(), e);
    EXPECT_EQ(ps->nexp, 2);
    // Only the patches of the first call are compared, since the second call may append more of
    // its own.
    for (int p = 0; p < added; p++) {
        EXPECT_EQ(ps->samp[p][1].valid, 1);
        EXPECT_EQ(ps->samp[p][1].rgb[1], ps->samp[p][0].rgb[1]);
    }
    PfreeImage(&a);
}

TEST(Fits, MaximumExposureAdjustment)
{
    const float nan = std::nanf("");
    // Equal settings give 1.04. A differing first value adds 0.04, a differing second value 0.25,
    // and both together give 1.33. A zero, negative or NaN setting gives 1.12.
    struct Case {
        float ta, aa, tb, ab;
        double L;
    } cases[] = {
        {0.01f, 8, 0.01f, 8, 1.04},  {0.01f, 8, 0.04f, 8, 1.08}, {0.01f, 8, 0.01f, 16, 1.29},
        {0.01f, 8, 0.04f, 16, 1.33}, {0, 8, 0.04f, 8, 1.12},     {0.01f, -1, 0.01f, 8, 1.12},
        {0.01f, nan, 0.01f, 8, 1.12},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PHDmaxExpAdj(c.ta, c.aa, c.tb, c.ab), c.L);
}

TEST(Fits, SamePolyComparesDegreesAndRelativeValues)
{
    PPolynomial a = linearPoly1, b = linearPoly1;
    EXPECT_TRUE(samePoly(a, b, 0.005));
    b.c[1] = 1.004; // 0.4% everywhere
    EXPECT_TRUE(samePoly(a, b, 0.005));
    b.c[1] = 1.006;
    EXPECT_FALSE(samePoly(a, b, 0.005));
    b = linearPoly1;
    // Only the degree changes here, and that is enough to make the two differ.
    b.degree = 2;
    EXPECT_FALSE(samePoly(a, b, 0.005));
}

namespace {

// Patch means of log-spread radiances seen through a curve by exposures
// of the given factors, as the patch search would gather them.
void syntheticPatches(PPatchSet* ps, PHDFitRange* fr, hdrtest::Response f, const float* stonits,
                      int n)
{
    std::vector<double> edges = hdrtest::responseEdges(f);
    // The generator's fixed seed gives every run the same radiances.
    hdrtest::Lcg g(3);
    ps->npatch = 300;
    ps->nexp = n;
    fr->ustart = 0;
    fr->uend = n;
    for (int k = 0; k < n; k++) {
        fr->stonits[k] = stonits[k];
        fr->maxadj[k] = 1.04;
    }
    for (int p = 0; p < ps->npatch; p++) {
        // As Next() goes from 0 to 1, L falls geometrically from the largest factor to a hundredth
        // of the smallest, for factors 1 to 64 from 64 down to 0.01.
        double top = stonits[n - 1], bottom = 0.01 * stonits[0];
        double L = top * std::exp(std::log(bottom / top) * g.Next());
        for (int k = 0; k < n; k++) {
            PPatchSample& s = ps->samp[p][k];
            for (int c = 0; c < 3; c++)
                s.rgb[c] = uchar(hdrtest::quantize(edges, L / stonits[k]));
            // Green alone decides validity, so a patch usually counts in some columns and not in
            // others.
            s.valid = s.rgb[1] >= 32 && s.rgb[1] <= 216;
        }
    }
}

} // namespace

// Four exposures two stops apart seen through the cubic.
class CubicPatches : public ::testing::Test {
protected:
    void SetUp() override
    {
        const float stonits[4] = {1, 4, 16, 64};
        syntheticPatches(ps.get(), &fr, hdrtest::cubicResponse, stonits, 4);
    }
    std::unique_ptr<PPatchSet> ps{new PPatchSet};
    PHDFitRange fr;
};

TEST_F(CubicPatches, PolynomialFitRecoversTheCurve)
{
    PHDSoln s = identity();
    ASSERT_TRUE(PHDfindPoly(&s, 3, ps.get(), fr));
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(s.poly[c].degree, 3);
        // The curve is scaled to reach 1 at full input, which holds far more tightly than its
        // shape.
        EXPECT_NEAR(s.poly[c].Eval(1.0), 1.0, 1e-9);
        EXPECT_LT(hdrtest::worstError(s.poly[c], hdrtest::cubicResponse), 0.01) << c;
    }
    EXPECT_LT(PHDcompErr(&s, ps.get(), fr), 0.02);
}

// The alternating fit trades a little curve shape against the multipliers
// (a power of the curve fits nearly as well), within the multipliers' limit.
TEST_F(CubicPatches, AlternatingFitSettlesNearTheTruth)
{
    PHDSoln s = identity();
    bvtest::MessageCapture msgs;
    ASSERT_TRUE(PHDfindSoln(&s, 3, ps.get(), fr));
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(s.poly[c].Eval(1.0), 1.0, 1e-9);
        EXPECT_LT(hdrtest::worstError(s.poly[c], hdrtest::cubicResponse), 0.05) << c;
    }
    // The first exposure is the reference: its multiplier stays exactly 1 and the others are
    // relative to it.
    EXPECT_EQ(s.expmult[0], 1.0f);
    for (int k = 1; k < 4; k++)
        EXPECT_NEAR(s.expmult[k], 1.0, 0.0401) << k;
    EXPECT_LT(PHDcompErr(&s, ps.get(), fr), 0.02);
}

TEST(Fits, MultipliersAreClampedAndNeighboursWithoutSharedPatchesGiveNaN)
{
    std::unique_ptr<PPatchSet> ps(new PPatchSet);
    PHDFitRange fr;
    // The patches want 4.4 / 4 = 1.1 for the middle exposure, but maxadj stops its multiplier at
    // 1.04.
    const float stonits[3] = {1, 4, 16};
    // Nominal factors off by 10% against patches of the true ones.
    const float truth[3] = {1, 4.4f, 16};
    syntheticPatches(ps.get(), &fr, hdrtest::cubicResponse, truth, 3);
    for (int k = 0; k < 3; k++)
        fr.stonits[k] = stonits[k];
    PHDSoln s = identity();
    s.poly[0] = s.poly[1] = s.poly[2] = {3, {0, 0.2, 0.3, 0.5, 0, 0}};
    ASSERT_TRUE(PHDfindExposures(&s, ps.get(), fr));
    EXPECT_FLOAT_EQ(s.expmult[0], 1.0f);
    EXPECT_FLOAT_EQ(s.expmult[1], 1.04f);
    // Without the middle column neither neighbouring pair, 0 and 1 or 1 and 2, has a patch valid
    // in both, so there is no error to average.
    for (int p = 0; p < ps->npatch; p++)
        ps->samp[p][1].valid = 0;
    EXPECT_TRUE(std::isnan(PHDcompErr(&s, ps.get(), fr)));
}

TEST(Fits, RefuseColumnsThatDoNotMatchTheRange)
{
    std::unique_ptr<PPatchSet> ps(new PPatchSet);
    PHDFitRange fr;
    const float stonits[3] = {1, 4, 16};
    syntheticPatches(ps.get(), &fr, hdrtest::cubicResponse, stonits, 3);
    // The set still has three columns while the range now covers two. The fits refuse by returning
    // false, the error by returning NaN.
    fr.uend = 2;
    PHDSoln s = identity();
    EXPECT_FALSE(PHDfindPoly(&s, 2, ps.get(), fr));
    EXPECT_FALSE(PHDfindExposures(&s, ps.get(), fr));
    EXPECT_TRUE(std::isnan(PHDcompErr(&s, ps.get(), fr)));
    fr.uend = 3;
    // A polynomial has room for six coefficients, so 5 is the highest degree, and a constant
    // cannot describe a curve.
    EXPECT_FALSE(PHDfindPoly(&s, 0, ps.get(), fr));
    EXPECT_FALSE(PHDfindPoly(&s, 6, ps.get(), fr));
}
