/*
 * Checks the packing of a direction into a 32-bit code and the vector helpers that go with it. The
 * direction tests encode a vector, look at selected bits or decode it again, and bound the error
 * that the packing brings in. The vector tests compare with results worked out by hand, including
 * zero, parallel and opposite inputs and outputs that overwrite an input. Several helpers return
 * squared distances, so the expected numbers are squares.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dircode.h"

namespace {

TEST(DirCode, TableCases)
{
    // bitsMask picks the low bits that are compared. For +Z only bits 3 and 4 are, which leaves
    // the lowest three free.
    struct Case {
        FVECT v;
        unsigned bitsMask, bitsWant;
    } cases[] = {
        {{0, 0, 1}, 0x18, 0x08},
        {{-1, 0, 0}, 0x1f, 0x11},
        {{0, -1, 0}, 0x1f, 0x1a},
        {{0, 0, -1}, 0x1f, 0x0c},
    };
    for (auto &c : cases) {
        int32 code = encodedir(c.v);
        // Code 0 is reserved for the zero vector, so no real direction may produce it.
        EXPECT_NE(code, 0);
        EXPECT_EQ((unsigned)code & c.bitsMask, c.bitsWant);
        FVECT d;
        decodedir(d, code);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(d[i], c.v[i], 1e-9);
    }
    FVECT zcode = {0, 0, 1};
    // The 26 bits above the low five must be clear for +Z. The cast to unsigned keeps the shift
    // from copying the sign bit down.
    EXPECT_EQ(((unsigned)encodedir(zcode) >> 5) & 0x3ffffff, 0u);
    // d starts as ones to prove that decoding 0 really writes zeros.
    FVECT zero = {0, 0, 0}, d = {1, 1, 1};
    EXPECT_EQ(encodedir(zero), 0);
    decodedir(d, 0);
    EXPECT_EQ(d[0] + d[1] + d[2], 0.0);
}

TEST(DirCode, RoundTripSweep)
{
    double worst = 0;
    for (int i = 0; i < 60; i++)
        for (int j = 0; j < 120; j++) {
            // The half step keeps the polar angle off the poles: it runs from 1.5 to 178.5
            // degrees, with the azimuth in steps of 3 degrees.
            double th = M_PI * (i + 0.5) / 60, ph = 2 * M_PI * j / 120;
            FVECT v = {sin(th) * cos(ph), sin(th) * sin(ph), cos(th)}, d;
            decodedir(d, encodedir(v));
            for (int k = 0; k < 3; k++)
                worst = std::fmax(worst, std::fabs(d[k] - v[k]));
        }
    EXPECT_LT(worst, 1e-4);
}

TEST(DirCode, Differences)
{
    FVECT a = {0, 0.6, 0.8}, b = {0, -0.6, -0.8};
    int32 ca = encodedir(a), cb = encodedir(b);
    EXPECT_EQ(dir2diff(ca, ca), 0.0);
    // Opposite unit vectors are 2 apart, and the result is the squared distance, 4.
    EXPECT_NEAR(dir2diff(ca, cb), 4.0, 1e-6);
    EXPECT_NEAR(fdir2diff(ca, a), 0.0, 1e-6);
}

TEST(Vectors, Basics)
{
    FVECT v = {0, 3, 4};
    // normalize scales the vector in place and returns its former length, or 0 for a zero vector.
    EXPECT_DOUBLE_EQ(normalize(v), 5.0);
    EXPECT_DOUBLE_EQ(v[1], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    FVECT z = {0, 0, 0};
    EXPECT_EQ(normalize(z), 0.0);
    FVECT nearly = {1.0000001, 0, 0};
    EXPECT_NEAR(normalize(nearly), 1.0000001, 1e-12);

    FVECT x = {1, 0, 0}, y = {0, 1, 0}, r;
    fcross(r, x, y);
    EXPECT_EQ(r[2], 1.0);
    FVECT a = {1, 2, 3};
    fcross(a, a, y); // aliasing the output
    EXPECT_EQ(a[0], -3.0);
    // This term needs the original a[0] = 1. Writing -3 into a[0] before reading it would spoil
    // the result.
    EXPECT_EQ(a[2], 1.0);
    fvsum(r, x, y, 2);
    EXPECT_EQ(r[1], 2.0);
    EXPECT_EQ(fdot(x, y), 0.0);
    EXPECT_EQ(dist2(x, y), 2.0);
}

TEST(Vectors, LinesAndSegments)
{
    FVECT p = {0, 1, 0}, a = {-1, 0, 0}, b = {1, 0, 0}, far = {5, 1, 0};
    EXPECT_NEAR(dist2line(p, a, b), 1.0, 1e-12);
    EXPECT_NEAR(dist2lseg(p, a, b), 1.0, 1e-12);
    EXPECT_NEAR(dist2line(far, a, b), 1.0, 1e-12);
    // The nearest segment point is the end (1,0,0), so the squared distance is 4*4 + 1*1 = 17. The
    // endless line passes at a distance of 1.
    EXPECT_NEAR(dist2lseg(far, a, b), 17.0, 1e-12);

    // The x axis and a line along y at height z = 1 come closest at (0,0,0) and (0,0,1). The
    // second point is p1 - d1, hence t[1] = -1. Parallel lines return 0 and clear both parameters.
    FVECT p0 = {0, 0, 0}, d0 = {1, 0, 0}, p1 = {0, 1, 1}, d1 = {0, 1, 0};
    double t[2];
    ASSERT_EQ(closestapproach(t, p0, d0, p1, d1), 1);
    EXPECT_NEAR(t[0], 0.0, 1e-12);
    EXPECT_NEAR(t[1], -1.0, 1e-12);
    EXPECT_EQ(closestapproach(t, p0, d0, p1, d0), 0);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 0.0);
}

TEST(Vectors, PerpendicularSpinGeodesic)
{
    FVECT v = {0, 0, 1}, vp;
    for (int rnd = 0; rnd < 2; rnd++) {
        ASSERT_EQ(getperpendicular(vp, v, rnd), 1);
        EXPECT_NEAR(fdot(vp, v), 0.0, 1e-12);
        EXPECT_NEAR(fdot(vp, vp), 1.0, 1e-12);
    }
    FVECT x = {1, 0, 0}, axis = {0, 0, 1}, r;
    spinvector(r, x, axis, M_PI / 2);
    EXPECT_NEAR(r[0], 0.0, 1e-12);
    EXPECT_NEAR(r[1], 1.0, 1e-12);
    spinvector(r, x, axis, 0);
    EXPECT_EQ(r[0], 1.0);

    // The result keeps the length of a, which is also returned. GEOD_REL 0.5 takes half of the 90
    // degree turn, GEOD_ABS 1.0 is an arc length, which at radius 2 means 0.5 radian, and GEOD_RAD
    // gives the angle directly.
    FVECT a = {2, 0, 0}, target = {0, 1, 0};
    EXPECT_DOUBLE_EQ(geodesic(r, a, target, 0.5, GEOD_REL), 2.0);
    EXPECT_NEAR(r[0], 2 * cos(M_PI / 4), 1e-12);
    EXPECT_NEAR(r[1], 2 * sin(M_PI / 4), 1e-12);
    EXPECT_DOUBLE_EQ(geodesic(r, a, target, 1.0, GEOD_ABS), 2.0);
    EXPECT_NEAR(r[1], 2 * sin(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(geodesic(r, a, target, 0.3, GEOD_RAD), 2.0);
    EXPECT_NEAR(r[1], 2 * sin(0.3), 1e-12);
    FVECT opp = {-1, 0, 0};
    // Opposite vectors fix no plane to turn in, so the call fails with 0. The same holds for an
    // angle from a vector to itself, whereas a fraction of a zero turn is still well defined and
    // succeeds.
    EXPECT_EQ(geodesic(r, a, opp, 0.5, GEOD_REL), 0.0);
    EXPECT_EQ(geodesic(r, a, a, 0.5, GEOD_RAD), 0.0);
    EXPECT_EQ(geodesic(r, a, a, 0.5, GEOD_REL), 2.0);
    EXPECT_DOUBLE_EQ(geodesic(r, a, target, 0, GEOD_REL), 2.0);

    // Arguments outside -1..1 are clamped instead of giving NaN.
    EXPECT_EQ(Acos(-1.5), M_PI);
    EXPECT_EQ(Acos(1.0), 0.0);
    EXPECT_EQ(Asin(-2.0), -M_PI / 2);
    EXPECT_EQ(Asin(1.0), M_PI / 2);
    EXPECT_NEAR(Acos(0.5), M_PI / 3, 1e-12);
}

} // namespace
