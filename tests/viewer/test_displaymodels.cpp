// The viewer's display arithmetic without a window: zoom levels and their
// steps, the exposure stepper, Sync View's size rule, the histogram's
// statistics and ticks, and the legend's labels and typed limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "histogramstats.h"
#include "legendlabels.h"
#include "viewerexposure.h"
#include "viewersync.h"
#include "viewerzoom.h"

namespace {

// Every threshold of the three rules: the level just below it, and the
// level at it (and just above it).
struct Threshold {
    // The sign picks one of the three rules of ClosestZoomIndex, and the table has ten rows for
    // each rule. Twelve indices less Fit leave eleven real levels, hence ten boundaries between
    // neighbours.
    int dir;
    double at;
    // Neighbouring level indices. They differ by one except across Fit, where 5 (2/3) is followed
    // by 7 (100%), so a rule that returned 6 would fail its row.
    int below, atOrAbove;
};

// Read with the first group, the levels are 0 = 1/8, 1 = 1/6, 2 = 1/4 and so on to 11 = 4. A new
// level shifts the indices in all three groups.
const Threshold kThresholds[] = {
    // dir < 0: the largest level not above the zoom.
    {-1, 1. / 6, 0, 1}, {-1, 1. / 4, 1, 2}, {-1, 1. / 3, 2, 3}, {-1, 1. / 2, 3, 4},
    {-1, 2. / 3, 4, 5}, {-1, 1, 5, 7}, {-1, 3. / 2, 7, 8}, {-1, 2, 8, 9},
    {-1, 3, 9, 10}, {-1, 4, 10, 11},
    // dir > 0: the smallest level not below it; "at" belongs below.
    {1, 1. / 8, 0, 1}, {1, 1. / 6, 1, 2}, {1, 1. / 4, 2, 3}, {1, 1. / 3, 3, 4},
    {1, 1. / 2, 4, 5}, {1, 2. / 3, 5, 7}, {1, 1, 7, 8}, {1, 3. / 2, 8, 9},
    {1, 2, 9, 10}, {1, 3, 10, 11},
    // dir 0: the nearest level by fixed thresholds.
    {0, 0.145, 0, 1}, {0, 0.204, 1, 2}, {0, 0.287, 2, 3}, {0, 0.406, 3, 4},
    {0, 0.579, 4, 5}, {0, 0.819, 5, 7}, {0, 1.22, 7, 8}, {0, 1.73, 8, 9},
    {0, 2.45, 9, 10}, {0, 3.46, 10, 11},
};

TEST(ZoomLevels, ClosestIndexFollowsEachThreshold)
{
    for (const Threshold& t : kThresholds) {
        // The adjacent doubles on either side of the threshold tell a "less than" from a "less
        // than or equal"; a coarser offset would let a wrong comparison pass.
        const double below = std::nextafter(t.at, 0.0);
        const double above = std::nextafter(t.at, 100.0);
        // Up, "at most" includes the threshold itself in the lower level.
        const int atWant = t.dir > 0 ? t.below : t.atOrAbove;
        EXPECT_EQ(ClosestZoomIndex(below, t.dir), t.below) << t.dir << " below " << t.at;
        EXPECT_EQ(ClosestZoomIndex(t.at, t.dir), atWant) << t.dir << " at " << t.at;
        EXPECT_EQ(ClosestZoomIndex(above, t.dir), t.atOrAbove) << t.dir << " above " << t.at;
    }
    // Zoom 0 lies below the smallest level and 1000 above the largest, so all three rules have to
    // stop at the ends of the table.
    for (int dir : {-1, 0, 1}) {
        EXPECT_EQ(ClosestZoomIndex(0, dir), 0);
        EXPECT_EQ(ClosestZoomIndex(1000, dir), 11);
        // NaN fails every ordered comparison, so the level it falls to is left open here. It must
        // only not be Fit, which has no ratio.
        EXPECT_NE(ClosestZoomIndex(std::nan(""), dir), ZOOM_FIT_INDEX);
    }
}

TEST(ZoomLevels, EnlargeAndReduceSkipFitAndStopAtTheEnds)
{
    // The effective zoom decides the outcome when the step starts at Fit. At 0.4 the next level up
    // is 1/2 (index 4) and the next down 1/3 (index 3); at 0.5 both directions give index 4, which
    // is that zoom exactly.
    const struct {
        const char* name;
        int from, dir;
        double effective;
        int want;
    } kRows[] = {
        {"enlarge at 400%", 11, 1, 4, 11},
        {"reduce at 12.5%", 0, -1, 0.125, 0},
        {"enlarge from 67% skips Fit", 5, 1, 0.667, 7},
        {"reduce from 100% skips Fit", 7, -1, 1, 5},
        {"enlarge from 50%", 4, 1, 0.5, 5},
        {"enlarge from Fit at 0.4", ZOOM_FIT_INDEX, 1, 0.4, 4},
        {"reduce from Fit at 0.4", ZOOM_FIT_INDEX, -1, 0.4, 3},
        {"enlarge from Fit at 0.5", ZOOM_FIT_INDEX, 1, 0.5, 4},
        {"reduce from Fit at 0.5", ZOOM_FIT_INDEX, -1, 0.5, 4},
        {"reduce from Fit at 2.5", ZOOM_FIT_INDEX, -1, 2.5, 9},
    };
    for (const auto& r : kRows)
        EXPECT_EQ(StepZoomIndex(r.from, r.dir, r.effective), r.want) << r.name;
    // Each real level steps towards Fit: those below it go up, those above it go down. Only the
    // two neighbours, 5 and 7, could land on it.
    for (int i = 0; i < ZOOM_LEVEL_COUNT; ++i) {
        if (i == ZOOM_FIT_INDEX)
            continue;
        EXPECT_NE(StepZoomIndex(i, i < ZOOM_FIT_INDEX ? 1 : -1, 1), ZOOM_FIT_INDEX) << i;
    }
}

TEST(ZoomLevels, RatiosMatchTheLabels)
{
    // A ratio is a numerator and a denominator; Fit carries a zero numerator because its zoom
    // depends on the window and the image.
    EXPECT_EQ(kZoomRatios[ZOOM_FIT_INDEX][0], 0);
    EXPECT_EQ(kZoomRatios[ZOOM_100_INDEX][0], kZoomRatios[ZOOM_100_INDEX][1]);
    for (int i = 0; i + 1 < ZOOM_LEVEL_COUNT; ++i) {
        if (i == ZOOM_FIT_INDEX || i + 1 == ZOOM_FIT_INDEX)
            continue;
        // Cross-multiplying compares a/b < c/d without dividing, so no rounding enters. The pairs
        // touching Fit are skipped, which means 2/3 against 100% is not compared here.
        EXPECT_LT(kZoomRatios[i][0] * kZoomRatios[i + 1][1],
                  kZoomRatios[i + 1][0] * kZoomRatios[i][1]) << i;
    }
}

TEST(ExposureStepper, ThirdsTextAndWheel)
{
    // The result is 3 times log2 of the multiplier: 2 is one stop, or 3 thirds, and 0.5 is -3.
    EXPECT_EQ(ExposureThirds(1), 0);
    EXPECT_EQ(ExposureThirds(2), 3);
    EXPECT_EQ(ExposureThirds(std::exp2(4 / 3.0)), 4);
    EXPECT_EQ(ExposureThirds(0.5), -3);
    // Zero, negative, infinite and NaN multipliers have no finite logarithm; they all count as no
    // exposure change instead of reaching a conversion to int.
    EXPECT_EQ(ExposureThirds(0), 0);
    EXPECT_EQ(ExposureThirds(-1), 0);
    EXPECT_EQ(ExposureThirds(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(ExposureThirds(std::nan("")), 0);
    // The text is the thirds divided by 3, with a sign and one decimal: 4/3 gives +1.3 and -5/3
    // gives -1.7. Zero takes a plus sign.
    EXPECT_EQ(ExposureText(4), "+1.3");
    EXPECT_EQ(ExposureText(0), "+0.0");
    EXPECT_EQ(ExposureText(-5), "-1.7");

    // The new value is value + rotation / delta in whole steps, held to -100..100. For example -99
    // + (-1200 / 120) is -109, which is clamped to -100.
    const struct {
        const char* name;
        int value, rotation, delta, want;
    } kWheel[] = {
        {"one step up", 0, 120, 120, 1},
        {"one step down", 2, -120, 120, 1},
        {"a partial step truncates toward zero", 0, 100, 120, 0},
        {"two steps at once", 0, 240, 120, 2},
        {"a zero delta is ignored", 7, 120, 0, 7},
        {"clamped at the top", 100, 120, 120, 100},
        {"clamped at the bottom", -99, -1200, 120, -100},
        {"a huge rotation stays in range", 0, 2147483647, 1, 100},
    };
    for (const auto& w : kWheel)
        EXPECT_EQ(WheelStepperValue(w.value, w.rotation, w.delta), w.want) << w.name;
}

// The stepper shows the nearest third of a stop, each way from zero:
// log2(m) times 3, rounded.
TEST(ExposureStepper, MultipliersRoundToTheNearestThird)
{
    const struct {
        double multiplier;
        int thirds;
        const char* text;
    } kRows[] = {
        {0.7, -2, "-0.7"},  // log2 0.7 = -0.515, thirds -1.54
        {0.85, -1, "-0.3"}, // -0.234, -0.70
        {0.95, 0, "+0.0"},  // -0.074, -0.22
        {1.1, 0, "+0.0"},   // 0.138, 0.41
        {1.2, 1, "+0.3"},   // 0.263, 0.79
        {1.5, 2, "+0.7"},   // 0.585, 1.75
        {3, 5, "+1.7"},     // 1.585, 4.75
        {0.3, -5, "-1.7"},  // -1.737, -5.21
    };
    for (const auto& r : kRows) {
        EXPECT_EQ(ExposureThirds(r.multiplier), r.thirds) << r.multiplier;
        // The text is made from the rounded thirds, not from the multiplier. 1.5 is 0.585 stops,
        // yet it shows +0.7 because it rounds to 2 thirds.
        EXPECT_EQ(ExposureText(ExposureThirds(r.multiplier)), r.text) << r.multiplier;
    }
}

TEST(ExposureStepper, MultiplierFromTheControls)
{
    // The stepper moved away from the image: its value counts.
    std::string text = "+0.0";
    // Multiplier 1 corresponds to 0 thirds, but the stepper says 4, so the user must have moved
    // it. The text is then rewritten to match.
    EXPECT_DOUBLE_EQ(ControlsMultiplier(1, 4, &text), std::exp2(4 / 3.0));
    EXPECT_EQ(text, "+1.3");
    // The stepper still shows the image: the text holds the multiplier.
    text = "+1.0";
    // Multiplier 2 is 3 thirds, equal to the stepper, so the text is read as stops: 2 to the power
    // 1.0 is 2.
    EXPECT_DOUBLE_EQ(ControlsMultiplier(2, 3, &text), 2);
    EXPECT_EQ(text, "+1.0");
    // Text that is not a finite number falls back to the stepper, here 3 thirds or a multiplier of
    // 2, and is replaced by the stepper's own text.
    text = "nan";
    EXPECT_DOUBLE_EQ(ControlsMultiplier(2, 3, &text), 2);
    EXPECT_EQ(text, "+1.0");
    text = "+1.0junk";
    // Accepting the leading number would give 2; the expected 1 shows that trailing characters
    // make the whole entry invalid.
    EXPECT_DOUBLE_EQ(ControlsMultiplier(1, 0, &text), 1);
}

TEST(ExposureStepper, TypedStopsOutOfADoublesReachCountAsTheStepper)
{
    // The length of 9 is needed for the last row: four characters, the NUL and "junk". Built from
    // a plain C string it would end at the NUL and be a valid +1.0.
    const struct {
        const char* what;
        std::string typed;
    } kRows[] = {
        {"overflows to infinity", "2000"},
        {"underflows to zero", "-2000"},
        {"junk after a NUL", std::string("+1.0\0junk", 9)},
    };
    for (const auto& r : kRows) {
        std::string text = r.typed;
        const double m = ControlsMultiplier(1, 0, &text);
        EXPECT_DOUBLE_EQ(m, 1) << r.what;
        EXPECT_EQ(text, "+0.0") << r.what;
    }
    std::string text = "-1000";
    // 2 to the power -1000 is still a normal double, so the entry is kept; only a result of
    // exactly zero or infinity is refused.
    EXPECT_DOUBLE_EQ(ControlsMultiplier(1, 0, &text), std::exp2(-1000)) << "tiny but positive";
}

TEST(SyncView, SizesWithinATenth)
{
    // The difference must be less than a tenth of the earlier size, in width and in height. For
    // 100 the tenth is 10, so 109 passes and 110 fails; for 80 it is 8, so 87 passes and 88 fails.
    // At 9 the integer tenth is 0, and even equal sizes fail.
    const struct {
        int cw, ch, lw, lh;
        bool want;
    } kRows[] = {
        {100, 80, 100, 80, true},  {109, 80, 100, 80, true},  {110, 80, 100, 80, false},
        {91, 80, 100, 80, true},   {90, 80, 100, 80, false},  {100, 87, 100, 80, true},
        {100, 88, 100, 80, false}, {9, 9, 9, 9, false}, // under ten pixels a tenth is 0
    };
    for (const auto& r : kRows)
        EXPECT_EQ(SyncSizesClose(r.cw, r.ch, r.lw, r.lh), r.want)
            << r.cw << "x" << r.ch << " after " << r.lw << "x" << r.lh;
}

// ------------------------------------------------------------ histogram

struct Counts {
    // Zeroed at construction, so a test sets just the bins it is about.
    uint64_t c[HISTOGRAM_BINS] = {};
};

TEST(HistogramStatistics, ByteHistogramFromZeroTo255)
{
    Counts h;
    h.c[0] = 1;
    h.c[255] = 1;
    h.c[100] = 2;
    HistogramStats s;
    // Bin edges are 255/256 apart: Min is bin 0's lower edge, Max bin 255's upper.
    ASSERT_TRUE(ComputeHistogramStats(h.c, 0, 255, false, &s));
    EXPECT_EQ(s.min, "0");
    EXPECT_EQ(s.max, "255");
    EXPECT_EQ(s.median, "99.6"); // bin 100's lower edge
    EXPECT_EQ(s.mean, "114");    // 113.75: at bin position 113.75 + 0.5, a bin's centre
    EXPECT_EQ(s.rangeMin, "0");
    EXPECT_EQ(s.rangeMax, "255");
    EXPECT_EQ(s.peak, 2u);
    // sd of {0, 100, 100, 255} in bins, as a fraction of the range, times it.
    const double mean = 455 / 4.0;
    // The sample variance: the sum of count times position squared, less n times the mean squared,
    // over n - 1. Here (85025 - 51756.25) / 3 is about 11090.
    const double var = (0 + 2 * 100 * 100 + 255 * 255 - 4 * mean * mean) / 3;
    char want[32];
    // The square root, about 105.3 bins, times the bin width 255/256 gives about 104.9, which
    // prints as 105 in three digits.
    std::snprintf(want, sizeof want, "%.3g", 255 * std::sqrt(var) / 256);
    EXPECT_EQ(s.sdev, want);
}

// The median is read in the bin where the running count passes half the
// total; with the counts split evenly that is the upper group's bin.
TEST(HistogramStatistics, MedianIsWhereTheCountPassesHalf)
{
    // With {10: 2, 20: 2} half the total is 2; after bin 10 the count equals it but does not pass
    // it, so the median moves on to bin 20. With {10: 3, 20: 2} the count 3 already passes 2.5.
    const struct {
        const char* name;
        std::vector<std::pair<int, uint64_t>> bins;
        const char* median;
    } kRows[] = {
        {"even split, two bins", {{10, 2}, {20, 2}}, "20"},
        {"even split, many each side", {{3, 5}, {4, 5}, {200, 7}, {201, 3}}, "200"},
        {"odd count", {{10, 1}, {20, 1}, {30, 1}}, "20"},
        {"half reached inside a bin", {{10, 1}, {20, 3}}, "20"},
        {"more than half in the first bin", {{10, 3}, {20, 2}}, "10"},
    };
    for (const auto& r : kRows) {
        Counts h;
        for (const auto& b : r.bins)
            h.c[b.first] = b.second;
        HistogramStats s;
        // A range of 0 to 256 makes the bins one unit wide, so the text of the median is simply
        // the bin's number.
        ASSERT_TRUE(ComputeHistogramStats(h.c, 0, 256, false, &s)) << r.name;
        EXPECT_EQ(s.median, r.median) << r.name;
    }
}

TEST(HistogramStatistics, OneBinHasNoSpread)
{
    Counts h;
    h.c[40] = 1000;
    HistogramStats s;
    ASSERT_TRUE(ComputeHistogramStats(h.c, 0, 256, false, &s));
    EXPECT_EQ(s.sdev, "0");
    EXPECT_EQ(s.min, "40");
    EXPECT_EQ(s.max, "41");
    EXPECT_EQ(s.median, "40");
    // On a log scale the spread is a factor, marked with x. No spread in the logarithm is a factor
    // of 1, not 0.
    ASSERT_TRUE(ComputeHistogramStats(h.c, 1, 1e8, true, &s));
    EXPECT_EQ(s.sdev, "1x");
}

TEST(HistogramStatistics, EmptyAndSingleCounts)
{
    Counts h;
    HistogramStats s;
    EXPECT_FALSE(ComputeHistogramStats(h.c, 0, 256, false, &s)) << "no counts: Error";
    h.c[7] = 1;
    ASSERT_TRUE(ComputeHistogramStats(h.c, 0, 256, false, &s));
    EXPECT_EQ(s.sdev, "0") << "one count: the variance formula would divide by zero";
}

TEST(HistogramStatistics, HostileCountsAndRanges)
{
    // The sum of 256 such counts is far beyond 64 bits, so the totals and the running count cannot
    // be plain integer sums.
    Counts full;
    for (uint64_t& c : full.c)
        c = UINT64_MAX;
    HistogramStats s;
    ASSERT_TRUE(ComputeHistogramStats(full.c, 0, 256, false, &s));
    EXPECT_EQ(s.peak, UINT64_MAX);
    EXPECT_EQ(s.min, "0");
    EXPECT_EQ(s.max, "256");
    Counts h;
    h.c[0] = UINT64_MAX;
    h.c[255] = UINT64_MAX;
    ASSERT_TRUE(ComputeHistogramStats(h.c, 0, 256, false, &s));
    EXPECT_EQ(s.median, "0") << "the signed median counter must not wrap";
    const double nan = std::nan("");
    // The limits include equal, reversed and NaN pairs, and log scales from zero or below. Only
    // the success of the call is checked, since such ranges have no meaningful statistics.
    for (double lo : {0.0, -5.0, 3.0, nan})
        for (double hi : {0.0, -1.0, 3.0, nan})
            for (bool log : {false, true})
                EXPECT_TRUE(ComputeHistogramStats(h.c, lo, hi, log, &s));
}

TEST(HistogramStatistics, LogValuesAndDecadeTicks)
{
    // The log scale multiplies: 1 times 1e4 to the power 128/256 is 100. The linear one adds: 100
    // times 64/256 is 25.
    EXPECT_DOUBLE_EQ(HistogramValue(1, 1e4, true, 128), 100);
    EXPECT_DOUBLE_EQ(HistogramValue(0, 100, false, 64), 25);
    // 1 to 1e4: four decades of 64 pixels, ticks at 0, 64, 128, 192.
    EXPECT_EQ(HistogramTicks(1, 1e4), (std::vector<int>{0, 64, 128, 192}));
    // 0.5 to 50: the first power of ten is 1, log10(2) of a decade in.
    const std::vector<int> t = HistogramTicks(0.5, 50);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], (int)std::lround(std::log10(2.0) * 128));
    EXPECT_EQ(t[1], t[0] + 128);
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // These ranges have no usable logarithm or no positive width, so no tick is returned and a
    // loop over the decades has a finite end.
    for (auto lohi : {std::pair<double, double>{0, 10}, {-1, 10}, {5, 5}, {10, 1}, {nan, 10},
                      {1, nan}, {1, inf}})
        EXPECT_TRUE(HistogramTicks(lohi.first, lohi.second).empty())
            << lohi.first << " " << lohi.second;
    // The range runs from the smallest subnormal almost to the largest double, about 632 powers of
    // ten, so the list must stay near that length.
    EXPECT_LE(HistogramTicks(4.9e-324, 1.7e308).size(), 700u);
}

TEST(HistogramStatistics, BarsReachTheTop)
{
    EXPECT_EQ(HistogramBarTop(50, 50, 150), 0);
    EXPECT_EQ(HistogramBarTop(25, 50, 150), 74); // round(0.5 * 147) = 73.5 -> 74
    // A peak of 0 would make the height a division by zero; the bar is drawn to the top, row 0,
    // instead.
    EXPECT_EQ(HistogramBarTop(1, 0, 150), 0);
}

// ------------------------------------------------------------ legend

TEST(LegendLabels, LinearAndLogFormats)
{
    // The eight labels divide the range into seven steps, so 40 gives 40/7 = 5.7. The upper limit
    // sets the format: one decimal for 40, none for 400, exponents for 5000. From 1 to 1e7 the
    // steps are factors of ten, but a lower limit of 1e-9 below 40 is shown as 0 on a linear
    // scale.
    const struct {
        double lo, hi;
        const char* want[LEGEND_STEPS];
    } kRows[] = {
        {0, 40, {"0", "5.7", "11.4", "17.1", "22.9", "28.6", "34.3", "40.0"}},
        {0, 400, {"0", "57", "114", "171", "229", "286", "343", "400"}},
        {0, 5000, {"0", "7.1e+02", "1.4e+03", "2.1e+03", "2.9e+03", "3.6e+03", "4.3e+03",
                   "5.0e+03"}},
        {1, 1e7, {"1", "10", "1e+02", "1e+03", "1e+04", "1e+05", "1e+06", "1e+07"}},
        {1e-9, 40, {"0", "5.7", "11.4", "17.1", "22.9", "28.6", "34.3", "40.0"}},
    };
    for (const auto& r : kRows) {
        std::string got[LEGEND_STEPS];
        LegendLabels(r.lo, r.hi, got);
        for (int i = 0; i < LEGEND_STEPS; ++i)
            EXPECT_EQ(got[i], r.want[i]) << r.lo << ".." << r.hi << " step " << i;
    }
}

TEST(LegendLabels, TypedLimitsAreFiniteNumbersOnly)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } kRows[] = {
        {"40", true, 40}, {" 1e3 ", true, 1000}, {"-2.5", true, -2.5}, {"0", true, 0},
        {"", false, 0},   {"abc", false, 0},     {"12x", false, 0},    {"inf", false, 0},
        {"nan", false, 0}, {"1e999", false, 0},  {"3 4", false, 0},
    };
    for (const auto& r : kRows) {
        // The preset -7 shows that a refused text leaves the caller's value alone, so a bad entry
        // cannot disturb the limit in use.
        double v = -7;
        EXPECT_EQ(ParseLegendLimit(r.text, &v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : -7) << r.text;
    }
    double v = -7;
    // The length of 6 counts the 5, the NUL and "junk"; a parser that stopped at the NUL would
    // accept it as 5.
    EXPECT_FALSE(ParseLegendLimit(std::string("5\0junk", 6), &v)) << "an embedded NUL";
}

} // namespace
