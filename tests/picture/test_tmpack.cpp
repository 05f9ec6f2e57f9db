/*
 * Checks the converters that turn packed pixel formats (COLR, 32-bit and 24-bit Luv, 16-bit log
 * and grey, 48-bit RGB) into brightness values and chroma bytes. Most tests make a state, choose
 * an input space with tmSetSpace where the default does not fit, convert a few hand-picked pixels
 * and compare them with tmCvLuminance or a formula written out in the test. The Luv tests set the
 * input primaries to null, which means XYZ, because those converters refuse RGB input. The
 * remaining tests cover the package data that conversions hang on the state and the range of the
 * chroma weights.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "logluv.h"
#include "tmpack.h"

namespace {

// The caller owns the result and ends it with tmDone. TM_F_NOSTDERR is added to whatever flags are
// asked for, so errors provoked on purpose do not print.
TMstruct *quietInit(TMFlags f = 0)
{
    return tmInit(f | TM_F_NOSTDERR, nullptr, 2.2);
}

TEST(TmPack, ColrsBrightnessAndChroma)
{
    TMstruct *t = quietInit();
    COLR px[4] = {{0, 0, 0, 0}, {128, 128, 128, 129}, {200, 200, 200, 120},
                  {250, 40, 10, 130}};
    TMBrightness ls[4];
    uint8_t cs[12];
    ASSERT_EQ(tmCvColrs(t, ls, cs, px, 4), TM_E_OK);
    // An all-zero pixel still gets a finite brightness here, not TM_NOBRT: 256 * ln(179 * 0.5 /
    // 2^136) = -22982.
    EXPECT_EQ(ls[0], -22982);
    for (int i = 1; i < 4; i++) {
        COLOR c;
        colr_color(c, px[i]);
        double lum = 179 * (t->lumCoef[0] * c[0] + t->lumCoef[1] * c[1] +
                            t->lumCoef[2] * c[2]);
        EXPECT_NEAR(ls[i], tmCvLuminance(lum), 3) << i;
    }
    // equal mantissas give the same grey chroma whatever the exponent
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(cs[3 + k], cs[6 + k]);
    EXPECT_GT(cs[9], cs[3]);  // the red pixel
    EXPECT_LT(cs[11], cs[5]);
    EXPECT_EQ(tmCvColrs(t, nullptr, cs, px, 4), TM_E_ILLEGAL);
    EXPECT_EQ(tmCvColrs(nullptr, ls, cs, px, 4), TM_E_TMINVAL);

    // XYZE input goes through the fixed-point matrix
    ASSERT_EQ(tmSetSpace(t, nullptr, 179, nullptr), TM_E_OK);
    COLR xyz[1] = {{128, 128, 128, 129}}; // X = Y = Z: equal-energy white
    ASSERT_EQ(tmCvColrs(t, ls, cs, xyz, 1), TM_E_OK);
    // 1.0039 is the decoded component: (128 + 0.5) / 256 * 2^(129 - 128).
    EXPECT_NEAR(ls[0], tmCvLuminance(179 * 1.0039), 3);
    tmDone(t);
}

TEST(TmPack, Luv32)
{
    TMstruct *t = quietInit();
    ASSERT_EQ(tmSetSpace(t, nullptr, 179, nullptr), TM_E_OK);
    float white[3] = {1, 1, 1}, dim[3] = {0.02f, 0.01f, 0.03f};
    // The third word has the sign bit set and no luminance bits, and keeps white's chroma in its
    // low 16 bits.
    uint32_t words[3] = {luv32FromXYZ(white), luv32FromXYZ(dim),
                         0x80000000u | (luv32FromXYZ(white) & 0xffff)};
    TMBrightness ls[3];
    uint8_t cs[9] = {0};
    ASSERT_EQ(tmCvLuv32(t, ls, cs, words, 3), TM_E_OK);
    EXPECT_NEAR(ls[0], tmCvLuminance(179), 2);
    EXPECT_NEAR(ls[1], tmCvLuminance(179 * 0.01), 2);
    EXPECT_EQ(ls[2], TM_NOBRT);
    // the negative word still gets the chroma of its colour
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(cs[6 + k], cs[k]);
    // equal-energy white converts to near-equal display weights
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(cs[k], 256 * pow(t->lumCoef[k], 1 / 2.2), 6) << k;

    // RGB input is refused with an error, the process goes on
    ASSERT_EQ(tmSetSpace(t, stdprims, 179, nullptr), TM_E_OK);
    EXPECT_EQ(tmCvLuv32(t, ls, cs, words, 3), TM_E_ILLEGAL);
    EXPECT_STREQ(t->errorFunction, "tmCvLuv32");
    EXPECT_EQ(tmCvLuv24(t, ls, cs, words, 3), TM_E_ILLEGAL);
    tmDone(t);
}

TEST(TmPack, Luv24)
{
    TMstruct *t = quietInit();
    ASSERT_EQ(tmSetSpace(t, nullptr, 179, nullptr), TM_E_OK);
    float white[3] = {1, 1, 1}, red[3] = {0.6f, 0.3f, 0.05f};
    uint32_t words[3] = {luv24FromXYZ(white), luv24FromXYZ(red), 0};
    TMBrightness ls[3];
    uint8_t cs[9];
    ASSERT_EQ(tmCvLuv24(t, ls, cs, words, 3), TM_E_OK);
    // One luminance step of the 24-bit form is 1/64 of a doubling, 256 * ln 2 / 64 = 2.8
    // brightness units, so the tolerance is wider than for 32 bits.
    EXPECT_NEAR(ls[0], tmCvLuminance(179), 3);
    EXPECT_NEAR(ls[1], tmCvLuminance(179 * 0.3), 3);
    EXPECT_NE(ls[2], TM_NOBRT); // the 24-bit form has no such value
    EXPECT_GT(cs[3], cs[0]);
    EXPECT_LT(cs[5], cs[2]);
    tmDone(t);
}

TEST(TmPack, LuvMesopicAndGrey)
{
    TMstruct *t = quietInit(TM_F_MESOPIC);
    ASSERT_EQ(tmSetSpace(t, nullptr, 179, nullptr), TM_E_OK);
    // Both colours have the same proportions, so a difference in chroma comes from luminance
    // alone. The dark one is at 179 * 0.3e-6, about 5e-5 cd/m2.
    float dark[3] = {0.6e-6f, 0.3e-6f, 0.05e-6f}, bright[3] = {0.6f, 0.3f, 0.05f};
    uint32_t w32[2] = {luv32FromXYZ(dark), luv32FromXYZ(bright)};
    TMBrightness ls[2];
    uint8_t cs[6];
    ASSERT_EQ(tmCvLuv32(t, ls, cs, w32, 2), TM_E_OK);
    uint8_t neutral[3];
    // The middle of the quantised cell that holds equal-energy white: u' = 4/19 = 0.2105 falls in
    // step 86, v' = 9/19 = 0.4737 in step 194.
    double uv[2] = {(86 + .5) / 409.6, (194 + .5) / 409.6};
    uv2rgb(neutral, t, uv);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(cs[k], neutral[k]);
    EXPECT_GT(cs[3], cs[5]);
    uint32_t w24[2] = {luv24FromXYZ(dark), luv24FromXYZ(bright)};
    ASSERT_EQ(tmCvLuv24(t, ls, cs, w24, 2), TM_E_OK);
    EXPECT_GT(cs[3], cs[5]);
    tmDone(t);

    TMstruct *g = quietInit(TM_F_BW);
    ASSERT_EQ(tmSetSpace(g, nullptr, 179, nullptr), TM_E_OK);
    ASSERT_EQ(tmCvLuv32(g, ls, cs, w32, 2), TM_E_OK);
    EXPECT_EQ(cs[3], cs[0]);
    tmDone(g);
}

TEST(TmPack, Compmeshift)
{
    tmMkMesofact();
    double uv[2] = {0.3, 0.5};
    EXPECT_EQ(compmeshift(500, uv), 500);
    EXPECT_EQ(uv[0], 0.3);
    // Brightness -2000 is exp(-7.8), about 0.0004 cd/m2. The call overwrites uv with white's
    // (4/19, 9/19) and returns the shifted brightness.
    int b = compmeshift(-2000, uv);
    EXPECT_NEAR(uv[0], 0.210526316, 1e-9);
    EXPECT_NEAR(uv[1], 0.473684211, 1e-9);
    // r for (0.3, 0.5) = (0.767676768 - 0.51178451) / 0.3 - 0.343434343
    double r = (0.767676768 - 1.02356902 * 0.5) / 0.3 - 0.343434343, x = r - 1;
    // With r = 0.5095 and x = -0.4905 the polynomial gives -0.657, close to ln r, so b is -2000 -
    // 168 = -2168.
    EXPECT_EQ(b, -2000 + (int)std::lround(256 * (x - x * x / 2 + x * x * x / 3 -
                                                 x * x * x * x / 8)));
}

TEST(TmPack, L16AndGray16)
{
    TMstruct *t = quietInit();
    // The sign bit alone means no brightness. 64 * 256 encodes a luminance of 1 before scaling,
    // and 256 more is one doubling, 256 * ln 2 = 177 units.
    uint16_t l16[3] = {0x8000, 64 * 256, 64 * 256 + 256};
    TMBrightness ls[3];
    ASSERT_EQ(tmCvL16(t, ls, l16, 3), TM_E_OK);
    EXPECT_EQ(ls[0], TM_NOBRT);
    EXPECT_NEAR(ls[1], tmCvLuminance(179), 1);
    EXPECT_NEAR(ls[2] - ls[1], 177, 1);

    uint16_t g16[3] = {65535, 0, 32768};
    ASSERT_EQ(tmCvGray16(t, ls, g16, 3, 1.0), TM_E_OK);
    // The expected value uses the top twelve bits of the sample: 65535 / 16 gives 4095 of 4096.
    EXPECT_EQ(ls[0], (int)std::lround(256 * log(179 * 4095.0 / 4096)));
    EXPECT_EQ(ls[1], TM_NOBRT);
    EXPECT_NEAR(ls[2], 256 * log(179 * 0.5), 1);
    ASSERT_EQ(tmCvGray16(t, ls, g16, 3, 0), TM_E_OK); // 2.2
    EXPECT_NEAR(ls[2], 256 * (2.2 * log(0.5) + log(179)), 1);
    EXPECT_EQ(tmCvGray16(t, ls, nullptr, 3, 1), TM_E_ILLEGAL);
    tmDone(t);
}

TEST(TmPack, Rgb48FastAndSlowAgree)
{
    TMstruct *fast = quietInit();
    TMstruct *slow = quietInit();
    RGBPRIMS other = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f},
                      {1 / 3.f, 1 / 3.f}};
    // These primaries differ from the display's, so this state has to convert colours where the
    // other one merely scales them. Greys must agree between the two.
    ASSERT_EQ(tmSetSpace(slow, other, 179, nullptr), TM_E_OK);
    uint16_t px[4][3] = {{0, 0, 0}, {30000, 30000, 30000}, {65535, 65535, 65535},
                         {1000, 1000, 1000}};
    TMBrightness lf[4], lsl[4];
    uint8_t cf[12], csl[12];
    ASSERT_EQ(tmCvRGB48(fast, lf, cf, px, 4, 2.2), TM_E_OK);
    ASSERT_EQ(tmCvRGB48(slow, lsl, csl, px, 4, 2.2), TM_E_OK);
    EXPECT_EQ(lf[0], TM_NOBRT);
    EXPECT_EQ(lsl[0], TM_NOBRT);
    for (int i = 1; i < 4; i++) {
        EXPECT_NEAR(lf[i], lsl[i], 4) << i;
        double want = 256 * (2.2 * log(px[i][0] / 65536.0) + log(179));
        EXPECT_NEAR(lf[i], want, 4) << i;
    }
    // greys give grey chroma on both paths
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(cf[3 + k], csl[3 + k], 3) << k;
    // The same state now gets another gamma. Sample 30000 must move from about 888 to about 1128,
    // which fails if values worked out for 2.2 are reused.
    ASSERT_EQ(tmCvRGB48(fast, lf, cf, px, 4, 1.0), TM_E_OK);
    EXPECT_NEAR(lf[1], 256 * log(179 * 30000 / 65536.0), 4);
    tmDone(fast);
    tmDone(slow);
}

TEST(TmPack, ReleasedWithState)
{
    TMstruct *t = quietInit();
    ASSERT_EQ(tmSetSpace(t, nullptr, 179, nullptr), TM_E_OK);
    const float white[3] = {1, 1, 1};
    uint32_t w = luv32FromXYZ(white);
    TMBrightness l;
    uint8_t c[3];
    ASSERT_EQ(tmCvLuv32(t, &l, c, &w, 1), TM_E_OK);
    TMstruct *d = tmDup(t);
    // The duplicate starts without package data. Had it shared the pointers, both tmDone calls
    // would release the same memory.
    for (int i = 0; i < TM_MAXPKG; i++)
        EXPECT_EQ(d->packageData[i], nullptr);
    ASSERT_EQ(tmCvLuv32(d, &l, c, &w, 1), TM_E_OK);
    tmDone(d);
    tmDone(t); // ASan checks the package data goes with it
}

} // namespace

namespace {

TEST(TmPack, SaturatedPrimaryChromaStaysInRange)
{
    // 2745 x 255 x 4096 passes 32 bits: the weight is formed in 64 bits
    TMstruct *t = quietInit();
    // The product 2,867,097,600 is above 2^31 - 1, the largest signed 32-bit value.
    COLR px[3] = {{0, 255, 0, 140}, {255, 0, 0, 140}, {0, 0, 255, 140}};
    TMBrightness ls[3];
    uint8_t cs[9];
    ASSERT_EQ(tmCvColrs(t, ls, cs, px, 3), TM_E_OK);
    // For a pure primary the weighted component equals the whole luminance, so the ratio is 1 and
    // 256 is clamped to 255.
    EXPECT_EQ(cs[1], 255);
    EXPECT_EQ(cs[0], cs[2]); // both zero components get the bottom entry
    EXPECT_EQ(cs[3], 255);
    EXPECT_EQ(cs[8], 255);
    tmDone(t);
}

} // namespace
