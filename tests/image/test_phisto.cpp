// Histograms and percentiles.
#include "phisto.h"
#include "picolor.h"

#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Image record without pixels; PnewImage or PsetImage supplies them. The unnamed namespace keeps
// it apart from helpers of the same name in other test sources.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

TEST(Histo, ByteAllSamples)
{
    _ImgStruct im = request(16, 4, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&im, 0));
    // The image has 192 samples, so i % 200 does not wrap here: values 0 to 191 occur once each
    // and 192 to 199 not at all.
    for (int i = 0; i < 16 * 4 * 3; i++)
        im.img[i] = (uchar)(i % 200);
    uchar range[2] = {0, 255};
    std::vector<uint64_t> counts(256, 0);
    // With 256 bins over 0 to 255 each value has its own bin. The return value is the number of
    // samples counted, three per pixel.
    EXPECT_EQ(PcomputeHisto(range, counts.data(), 256, &im, PHCall), 16 * 4 * 3);
    for (int v = 0; v < 200; v++)
        EXPECT_EQ(counts[v], v < 192 ? 1u : 0u) << v; // i % 200 over 192 samples
    PfreeImage(&im);
}

TEST(Histo, ByteBinsAndChannels)
{
    // Over 64 bins each bin takes four byte values: 255 / 4 is bin 63, 4 / 4 is bin 1 and 3 / 4 is
    // bin 0, so 3 and 4 sit on either side of an edge.
    _ImgStruct im = request(3, 1, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    im.img[0] = 255;
    im.img[1] = 4;
    im.img[2] = 3;
    uchar range[2] = {0, 255};
    // A range that is already set adds to the bins, so they must be zeroed before the first call.
    uint64_t counts[64] = {0};
    EXPECT_EQ(PcomputeHisto(range, counts, 64, &im, PHCgreen), 3); // gray: the last channel
    EXPECT_EQ(counts[63], 1u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[0], 1u);
    // a set range accumulates
    EXPECT_EQ(PcomputeHisto(range, counts, 64, &im, PHCred), 3);
    EXPECT_EQ(counts[63], 2u);
    bvtest::MessageCapture cap;
    uchar r3[6] = {0, 255, 0, 255, 0, 255};
    uint64_t c3[3 * 4];
    // Three separate histograms need three colour channels; a gray image is refused with a count
    // of 0.
    EXPECT_EQ(PcomputeHisto(r3, c3, 4, &im, PHCrgb3), 0);
    EXPECT_TRUE(cap.Has("Bad color space for PHCrgb3"));
    PfreeImage(&im);
}

TEST(Histo, RangeOnlyAndConstant)
{
    _ImgStruct im = request(5, 5, &ICS_Y);
    ASSERT_TRUE(PsetImage(&im, PgraY(0.7f)));
    // A minimum above the maximum asks for the range to be computed from the data and written
    // back.
    float range[2] = {1, 0};
    // Without bins there are no samples to count, so 1 only reports that the range was found.
    EXPECT_EQ(PcomputeHisto(range, nullptr, 0, &im, PHCred), 1);
    EXPECT_FLOAT_EQ(range[0], 0.7f);
    EXPECT_FLOAT_EQ(range[1], 0.7f);
    float set[2] = {0, 1};
    EXPECT_EQ(PcomputeHisto(set, nullptr, 0, &im, PHCred), 0); // set range, no bins
    float r2[2] = {1, 0};
    // Left without initial values, because a call that computes the range also starts the bins
    // from zero.
    uint64_t counts[10];
    EXPECT_EQ(PcomputeHisto(r2, counts, 10, &im, PHCred), 25);
    // Every sample equals the minimum and the range has no width. They all go to the first bin
    // instead of being divided by zero.
    EXPECT_EQ(counts[0], 25u);
    PfreeImage(&im);
}

TEST(Histo, FloatTopAndNonFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    _ImgStruct im = request(6, 1, &ICS_Y);
    ASSERT_TRUE(PnewImage(&im, 0));
    // Only 1e30, 0 and 5e29 are finite. The other three must affect neither the range nor the
    // count.
    const float v[6] = {1e30f, 0.f, nan, inf, -inf, 5e29f};
    memcpy(im.img, v, sizeof v);
    float range[2] = {1, 0};
    uint64_t counts[16];
    EXPECT_EQ(PcomputeHisto(range, counts, 16, &im, PHCred), 3);
    EXPECT_FLOAT_EQ(range[0], 0.f);
    EXPECT_FLOAT_EQ(range[1], 1e30f);
    EXPECT_EQ(counts[15], 1u); // the top value in the last bin
    EXPECT_EQ(counts[0], 1u);
    // Half of the range over 16 bins: 5e29 / 1e30 * 16 = 8.
    EXPECT_EQ(counts[8], 1u);
    PfreeImage(&im);
}

// A range computed from the data: integer samples lo..hi fill hi - lo + 1
// values split evenly over the bins, so with ten values in four bins the
// edges fall at 2.5, 5 and 7.5 and 5 opens the third bin.
TEST(Histo, RangeFromTheData)
{
    struct Case {
        const char* name;
        const _ImgColorSpace* cs;
        std::vector<int> values; // one row, in scan order
        int nbins;
        int lo, hi;
        // The bin is (value - lo) * nbins / (hi - lo + 1), rounded down. For 1000 to 1005 in four
        // bins the offsets 0 to 5 times 4 / 6 give bins 0, 0, 1, 2, 2, 3, hence 2, 1, 2, 1. For 3
        // to 200 the value 50 gives 47 * 4 / 198 = 0.95, still bin 0, and 101 gives 1.98, bin 1.
        std::vector<uint64_t> counts;
    } cases[] = {
        {"flat 8-bit", &ICS_Y8, {77, 77, 77, 77}, 4, 77, 77, {4, 0, 0, 0}},
        {"flat 16-bit", &ICS_Y16, {40000, 40000, 40000}, 4, 40000, 40000, {3, 0, 0, 0}},
        {"largest first 8-bit", &ICS_Y8, {200, 3, 50, 101}, 4, 3, 200, {2, 1, 0, 1}},
        {"largest first 16-bit", &ICS_Y16, {60000, 1000, 30500}, 2, 1000, 60000, {2, 1}},
        {"edges 8-bit", &ICS_Y8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 0, 9, {3, 2, 3, 2}},
        {"edges 16-bit", &ICS_Y16, {1000, 1001, 1002, 1003, 1004, 1005}, 4, 1000, 1005,
         {2, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = (int)c.values.size();
        _ImgStruct im = request(n, 1, c.cs);
        ASSERT_TRUE(PnewImage(&im, 0));
        // The data type of the space decides both how samples are stored and which range array is
        // passed, since the range is read and written in the sample type.
        const bool wide = c.cs->dtype == IDTushort;
        for (int x = 0; x < n; x++) {
            if (wide)
                ((uint16_t*)im.img)[x] = (uint16_t)c.values[x];
            else
                im.img[x] = (uchar)c.values[x];
        }
        uchar r8[2] = {1, 0};
        uint16_t r16[2] = {1, 0};
        void* range = wide ? (void*)r16 : (void*)r8;
        // Starting from 99 shows any bin that the call fails to clear.
        std::vector<uint64_t> counts((size_t)c.nbins, 99);
        EXPECT_EQ(PcomputeHisto(range, counts.data(), c.nbins, &im, PHCred), n);
        EXPECT_EQ(wide ? r16[0] : r8[0], c.lo);
        EXPECT_EQ(wide ? r16[1] : r8[1], c.hi);
        EXPECT_EQ(counts, c.counts);
        PfreeImage(&im);
    }
}

TEST(Histo, LinearLuminanceInDecibels)
{
    _ImgStruct im = request(2, 1, &ICS_RGB709);
    ASSERT_TRUE(PnewImage(&im, 0));
    float* f = (float*)im.img;
    // Equal red, green and blue make two neutral pixels, with luminance 0.01 and 100. That is -20
    // and +20 decibels, the two ends of the histogram.
    for (int i = 0; i < 3; i++) {
        f[i] = 0.01f;
        f[3 + i] = 100.f;
    }
    float range[2] = {1, 0};
    std::vector<uint64_t> counts(1024);
    EXPECT_EQ(PcomputeHisto(range, counts.data(), 1024, &im, PHClum), 2);
    // The range comes back as linear luminance, not as decibels.
    EXPECT_NEAR(range[0], 0.01f, 1e-4);
    EXPECT_NEAR(range[1], 100.f, 0.05);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1023], 1u);
    // geometric median of the decibel bins
    float pct[3] = {0.f, 50.f, 100.f};
    float out[3];
    ASSERT_TRUE(PcomputePercentiles(out, pct, 3, &im, PHClum));
    EXPECT_NEAR(out[0], 0.01f, 1e-4);
    EXPECT_NEAR(out[2], 100.f, 0.2);
    PfreeImage(&im);
}

TEST(Percentile, ByteImage)
{
    _ImgStruct im = request(191, 1, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    // Values run from 10 to 200, one pixel each.
    for (int i = 0; i < 191; i++)
        im.img[i] = (uchar)(10 + i);
    // Percentiles need not be sorted; results come back in the order asked.
    float pct[3] = {0.f, 100.f, 50.f};
    uchar out[3];
    ASSERT_TRUE(PcomputePercentiles(out, pct, 3, &im, PHCred));
    // For bytes the 0th percentile is 0, the bottom of the type's range, and not the smallest
    // sample, 10. The 16-bit case below does return its smallest sample.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 200);
    // Half of 191 samples is about 95, and 10 + 95 = 105.
    EXPECT_NEAR(out[2], 105, 1);
    bvtest::MessageCapture cap;
    float bad[1] = {101.f};
    EXPECT_FALSE(PcomputePercentiles(out, bad, 1, &im, PHCred));
    EXPECT_TRUE(cap.Has("Illegal percentile: 101.000000"));
    PfreeImage(&im);
}

TEST(Percentile, ShortAndRGB3)
{
    _ImgStruct im = request(100, 1, &ICS_Y16);
    ASSERT_TRUE(PnewImage(&im, 0));
    // The largest sample is 1000 + 10 * 99 = 1990.
    for (int i = 0; i < 100; i++)
        ((uint16_t*)im.img)[i] = (uint16_t)(1000 + 10 * i);
    float pct[2] = {0.f, 100.f};
    uint16_t out[2];
    ASSERT_TRUE(PcomputePercentiles(out, pct, 2, &im, PHCred));
    EXPECT_EQ(out[0], 1000);
    EXPECT_NEAR(out[1], 1990, 2);
    PfreeImage(&im);
    // three histograms: each percentile walks its own
    _ImgStruct rgb = request(10, 10, &ICS_sRGB);
    ASSERT_TRUE(PsetImage(&rgb, PsRGB(50, 100, 150)));
    float p100[1] = {100.f};
    // One percentile over three histograms gives three results, one for each channel, so the
    // output must have three times as many places as there are percentiles.
    uchar o3[3];
    ASSERT_TRUE(PcomputePercentiles(o3, p100, 1, &rgb, PHCrgb3));
    EXPECT_EQ(o3[0], 50);
    EXPECT_EQ(o3[1], 100);
    EXPECT_EQ(o3[2], 150);
    PfreeImage(&rgb);
}

} // namespace
