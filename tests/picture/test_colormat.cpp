/*
 * Checks the colour matrix routines against stored matrices, hand-worked results and identities.
 * Two small helpers carry the shared work: one compares 3x3 matrices element by element, the other
 * fills a primaries array from eight plain floats. Tests build their own arrays and pass the
 * output first, as the library calls expect. Calls that can refuse their input are wrapped in
 * ASSERT where the matrix is used next, so that an unfilled matrix never reaches the later checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "colormat.h"

namespace {

// A tolerance of 0 turns this into an exact comparison. The row and column are printed on a
// mismatch.
void expectMatNear(COLORMAT a, COLORMAT b, float tol)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(a[i][j], b[i][j], tol) << i << "," << j;
}

// An array parameter decays to a pointer, so the size has to come from the type RGBPRIMS; sizeof
// dst would give the size of a pointer.
void copyPrims(RGBPRIMS dst, const float src[8])
{
    std::memcpy(dst, src, sizeof(RGBPRIMS));
}

TEST(ColorPrims, Validation)
{
    // Each row of p holds x,y pairs for red, green, blue and white. A result of 0 rejects the set:
    // here a white x of 0, red equal to green, an x of 3.5, or white lying on red. The set with
    // corners (1,0), (0,1), (0,0) gets its own answer, -1.
    struct Case {
        float p[8];
        int want;
    } cases[] = {
        {{0.64f, 0.33f, 0.29f, 0.6f, 0.15f, 0.06f, 1 / 3.f, 1 / 3.f}, 1},
        {{1, 0, 0, 1, 0, 0, 1 / 3.f, 1 / 3.f}, -1},
        {{0.64f, 0.33f, 0.29f, 0.6f, 0.15f, 0.06f, 0, 0.5f}, 0},
        {{0.64f, 0.33f, 0.64f, 0.33f, 0.15f, 0.06f, 1 / 3.f, 1 / 3.f}, 0},
        {{3.5f, 0.33f, 0.29f, 0.6f, 0.15f, 0.06f, 1 / 3.f, 1 / 3.f}, 0},
        {{0.64f, 0.33f, 0.29f, 0.6f, 0.15f, 0.06f, 0.64f, 0.33f}, 0},
    };
    EXPECT_EQ(colorprimsOK(stdprims), 1);
    for (auto &c : cases) {
        RGBPRIMS pr;
        copyPrims(pr, c.p);
        EXPECT_EQ(colorprimsOK(pr), c.want) << c.p[0] << " " << c.p[6];
    }
}

TEST(ColorPrims, ComputedMatricesMatchStored)
{
    // The copy has the same values at another address. Its matrices are held to a tolerance, while
    // passing stdprims itself further down must give a bitwise match.
    RGBPRIMS copy;
    std::memcpy(copy, stdprims, sizeof copy);
    COLORMAT m;
    ASSERT_EQ(comprgb2xyzmat(m, copy), 1);
    expectMatNear(m, rgb2xyzmat, 2e-4f);
    COLOR white = {1, 1, 1}, xyz;
    colortrans(xyz, m, white);
    EXPECT_NEAR(xyz[1], 1.f, 1e-5f);
    // X / (X + Y + Z) is the x chromaticity, which for RGB (1,1,1) must come back as the white
    // point's 1/3.
    EXPECT_NEAR(xyz[0] / (xyz[0] + xyz[1] + xyz[2]), 1 / 3.f, 1e-5f);
    ASSERT_EQ(compxyz2rgbmat(m, copy), 1);
    expectMatNear(m, xyz2rgbmat, 1e-3f);
    // the very stdprims object takes the stored values exactly
    ASSERT_EQ(comprgb2xyzmat(m, stdprims), 1);
    EXPECT_EQ(std::memcmp(m, rgb2xyzmat, sizeof m), 0);
}

TEST(ColorPrims, RoundTripAndDegenerate)
{
    RGBPRIMS p709 = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f},
                     {0.3127f, 0.3290f}};
    COLORMAT a, b, ab;
    ASSERT_EQ(comprgb2xyzmat(a, p709), 1);
    ASSERT_EQ(compxyz2rgbmat(b, p709), 1);
    // The two matrices must be inverses, so their product is the identity in either order.
    multcolormat(ab, a, b);
    COLORMAT id = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    expectMatNear(ab, id, 1e-5f);

    // All four points lie on the line x = y, so the primaries span no triangle and no matrix can
    // be solved. Each of the three builders has to report 0.
    RGBPRIMS flat = {{0.2f, 0.2f}, {0.4f, 0.4f}, {0.6f, 0.6f}, {0.3f, 0.3f}};
    EXPECT_EQ(comprgb2xyzmat(a, flat), 0);
    EXPECT_EQ(compxyz2rgbmat(a, flat), 0);
    EXPECT_EQ(comprgb2rgbmat(a, flat, p709), 0);
}

TEST(ColorPrims, WhiteBalance)
{
    COLORMAT m, id = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Equal white points in two separate arrays must give the exact identity, so equality has to
    // be judged by value.
    float w1[2] = {0.3127f, 0.3290f}, w2[2] = {0.3127f, 0.3290f};
    ASSERT_EQ(compxyzWBmat(m, w1, w2), 1);
    expectMatNear(m, id, 0);
    ASSERT_EQ(comprgb2rgbWBmat(m, stdprims, stdprims), 1);
    expectMatNear(m, id, 0);
    float zero[2] = {0, 0.3f};
    EXPECT_EQ(compxyzWBmat(m, w1, zero), 0);

    // adapting D65 to the neutral white maps D65 XYZ to equal energy
    ASSERT_EQ(compxyzWBmat(m, w1, xyneu), 1);
    // XYZ from chromaticity with Y = 1 is X = x / y and Z = (1 - x - y) / y, here about 0.950 and
    // 1.089.
    COLOR d65 = {0.3127f / 0.3290f, 1.f, (1 - 0.3127f - 0.3290f) / 0.3290f}, out;
    colortrans(out, m, d65);
    EXPECT_NEAR(out[0], 1.f, 2e-3f);
    EXPECT_NEAR(out[1], 1.f, 2e-3f);
    EXPECT_NEAR(out[2], 1.f, 2e-3f);

    // a D65 white in D65 RGB lands on XYZ (1,1,1) after adaptation
    RGBPRIMS p709 = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f},
                     {0.3127f, 0.3290f}};
    ASSERT_EQ(comprgb2xyzWBmat(m, p709), 1);
    COLOR one = {1, 1, 1};
    colortrans(out, m, one);
    EXPECT_NEAR(out[0], 1.f, 2e-3f);
    EXPECT_NEAR(out[2], 1.f, 2e-3f);
    COLORMAT back, prod;
    ASSERT_EQ(compxyz2rgbWBmat(back, p709), 1);
    multcolormat(prod, m, back);
    expectMatNear(prod, id, 2e-3f);
}

// The output may be the same array as an input, and the operands apply from left to right:
// multcolormat(out, first, second) yields second x first. With these matrices want[0][0] is 1*1 +
// 2*3 = 7, while the opposite order would give 1.
TEST(ColorPrims, MultAndTransAlias)
{
    COLORMAT m1 = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}};
    COLORMAT m2 = {{1, 0, 0}, {3, 1, 0}, {0, 0, 1}};
    COLORMAT want, got;
    // m3 = m1 x m2
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            want[i][j] = 0;
            for (int k = 0; k < 3; k++)
                want[i][j] += m1[i][k] * m2[k][j];
        }
    std::memcpy(got, m2, sizeof got);
    multcolormat(got, got, m1);
    expectMatNear(got, want, 0);
    COLOR c = {1, 2, 3};
    colortrans(c, m1, c);
    // Row 0 gives 1*1 + 2*2 = 5, and row 2 gives 2*3 = 6.
    EXPECT_FLOAT_EQ(c[0], 5);
    EXPECT_FLOAT_EQ(c[1], 2);
    EXPECT_FLOAT_EQ(c[2], 6);
}

TEST(ColorPrims, ClipGamut)
{
    // Flag 1 enforces the lower limit and flag 2 the upper; ret tells which were applied. An
    // out-of-range colour is pulled toward the grey of value brt by one common factor. In the
    // first case the upper limit allows (1 - 0.5) / (1.5 - 0.5) = 0.5 and the lower 0.5 / 0.6 =
    // 0.833; the smaller wins, giving 0.5 - 0.5 * 0.3 = 0.35 for green. With flag 1 alone, 0.833
    // applies and red stays above 1.
    struct Case {
        COLOR in;
        double brt;
        int flags;
        COLOR out;
        int ret;
    } cases[] = {
        {{1.5f, 0.2f, -0.1f}, 0.5, 3, {1.0f, 0.35f, 0.2f}, 3},
        {{0.5f, 0.2f, 0.1f}, 0.3, 3, {0.5f, 0.2f, 0.1f}, 0},
        {{1.5f, 0.2f, -0.1f}, 0.5, 0, {1.5f, 0.2f, -0.1f}, 0},
        {{-0.5f, -0.2f, -0.1f}, -0.2, 1, {0, 0, 0}, 1},
        {{3, 2, 2}, 2.3, 2, {1, 1, 1}, 2},
        {{1.5f, 0.2f, -0.1f}, 0.5, 1, {0.5f + 0.8333333f * 1.0f, 0.5f - 0.8333333f * 0.3f, 0.f}, 1},
    };
    for (auto &c : cases) {
        // clipgamut changes its colour in place, so it works on a copy.
        COLOR col = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(clipgamut(col, c.brt, c.flags, cblack, cwhite), c.ret);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(col[i], c.out[i], 1e-5f);
    }
}

TEST(ColorPrims, Spectrum)
{
    COLOR c;
    spec_cie(c, 380, 770);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(c[i], 2550.5f / 2560.f);
    // An empty band and a reversed one both give exactly zero.
    spec_cie(c, 500, 500);
    EXPECT_EQ(c[0] + c[1] + c[2], 0.f);
    spec_cie(c, 600, 550);
    EXPECT_EQ(c[0] + c[1] + c[2], 0.f);
    spec_cie(c, 900, 1000); // past the table
    EXPECT_LT(c[1], 0.001f);
    spec_cie(c, 540, 560); // green band
    EXPECT_GT(c[1], c[2]);
    spec_rgb(c, 600, 700);
    EXPECT_GT(c[0], c[1]);
    EXPECT_GE(c[1], 0.f);
    EXPECT_GE(c[2], 0.f);
    // A high Y beside small X and Z is a strong green; red and blue must still not come out
    // negative.
    COLOR xyz = {0.1f, 0.5f, 0.1f}, rgb;
    cie_rgb(rgb, xyz);
    EXPECT_GE(rgb[0], 0.f);
    EXPECT_GE(rgb[2], 0.f);
}

} // namespace
