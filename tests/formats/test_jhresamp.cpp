/*
 * Checks the 8-bit plane resampler through its two entry points, the current one and the older
 * variant selected by the orig flag. Most tests build a small source plane, pass it through
 * resample and compare the returned plane with a result that can be worked out by hand. The
 * bad-argument test calls the entry points directly instead, because it has to look at a
 * destination it filled itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "jpeghdr.h"
#include "jrandom.h"

namespace {

using Plane = std::vector<unsigned char>;

Plane resample(const Plane& src, int sw, int sh, int dw, int dh, bool orig = false)
{
    // The fill of 7 makes a pixel that was never written stand out, since 7 is outside the
    // tolerance of the constant levels tested below.
    Plane dst(static_cast<size_t>(dw) * dh, 7);
    if (orig)
        jpeghdr_resample8orig(src.data(), sw, sh, dst.data(), dw, dh);
    else
        jpeghdr_resample8(src.data(), sw, sh, dst.data(), dw, dh);
    return dst;
}

TEST(JhResamp, OneRowEnlargementRepeatsTheRow)
{
    Plane row = {10, 60, 200, 90, 30};
    Plane out = resample(row, 5, 1, 10, 6);
    // Row 0 is the reference, so the test says nothing about the horizontal filter, only that the
    // rows agree.
    for (int y = 1; y < 6; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_NEAR(out[y * 10 + x], out[x], 1) << x << "," << y;
}

TEST(JhResamp, EnlargementIsRepeatable)
{
    Plane src(9 * 7);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<unsigned char>(i * 37);
    Plane a = resample(src, 9, 7, 31, 23);
    // Reseeding the shared generator between the calls would expose an enlargement that draws
    // random numbers from it.
    jr_srand(12345);
    Plane b = resample(src, 9, 7, 31, 23);
    EXPECT_EQ(a, b);
}

TEST(JhResamp, SinglePixelFillsTheDestination)
{
    for (bool orig : {false, true}) {
        Plane out = resample({123}, 1, 1, 17, 5, orig);
        for (unsigned char v : out)
            EXPECT_NEAR(v, 123, 1);
    }
}

TEST(JhResamp, EqualSizesStayNearlyTheSame)
{
    Plane src(12 * 12);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<unsigned char>((i * 13) % 256);
    Plane out = resample(src, 12, 12, 12, 12);
    for (size_t i = 0; i < src.size(); i++)
        EXPECT_NEAR(out[i], src[i], 1);
}

TEST(JhResamp, ReductionAverages)
{
    Plane src(64 * 64);
    // Each 4x4 source block holds eight samples of 100 and eight of 200, hence the mean of 150.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            src[y * 64 + x] = ((x + y) & 1) ? 200 : 100;
    Plane out = resample(src, 64, 64, 16, 16);
    for (unsigned char v : out)
        EXPECT_NEAR(v, 150, 2);
}

// Constant planes through every mix of reduction and enlargement, including
// a direction enlarged more than threefold (radius 0 unguarded) and bright
// samples that overflow 32-bit sums.
TEST(JhResamp, ConstantPlanesStayConstant)
{
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{2, 100, 10, 20}, {100, 2, 20, 10}, {100, 100, 110, 50},
                 {100, 100, 50, 110}, {40, 40, 10, 10}, {3, 3, 1, 1}};
    for (unsigned char level : {255, 1, 128}) {
        for (const Case& c : cases) {
            Plane src(static_cast<size_t>(c.sw) * c.sh, level);
            Plane out = resample(src, c.sw, c.sh, c.dw, c.dh);
            for (unsigned char v : out)
                ASSERT_NEAR(v, level, 1) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
        }
    }
}

TEST(JhResamp, BadArgumentsLeaveDestination)
{
    Plane dst(4, 9);
    jpeghdr_resample8(nullptr, 2, 2, dst.data(), 2, 2);
    unsigned char s = 5;
    jpeghdr_resample8(&s, 0, 1, dst.data(), 2, 2);
    jpeghdr_resample8orig(&s, 1, 1, dst.data(), 0, 2);
    EXPECT_EQ(dst, Plane(4, 9));
}

TEST(JhResamp, OlderEnlargementHasNoShift)
{
    // Without the half-pixel shift the first destination pixel is the first
    // source pixel exactly.
    Plane src = {0, 100, 200, 250};
    Plane out = resample(src, 4, 1, 8, 1, true);
    // Doubling the width puts destination x at source x/2, so pixels 0, 2 and 4 hit samples 0, 1
    // and 2.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[4], 200);
}

} // namespace
