// The histogram window's numbers without a window: the value at a bin
// boundary, the statistics texts, the decade ticks of a logarithmic axis
// and the bar heights. 256 bins; counts may be anything up to 2^64 - 1
// and the range anything, NaN included: texts may then read "nan" or
// "inf", but nothing overflows.
#ifndef BV_HISTOGRAMSTATS_H
#define BV_HISTOGRAMSTATS_H

#include <cstdint>
#include <string>
#include <vector>

enum { HISTOGRAM_BINS = 256 };

// The value at bin boundary position (0 to 256) of the range lo..hi:
// geometric on a logarithmic axis, else linear.
double HistogramValue(double lo, double hi, bool log, double position);

// The texts of the window, each "%.3g" but sdev ("%.2gx" on a log axis).
struct HistogramStats {
    std::string mean, sdev, median, min, max, rangeMin, rangeMax;
    uint64_t peak = 0;
};

// False for an empty histogram (no counts), which has no statistics.
// A single count has a spread of 0.
bool ComputeHistogramStats(const uint64_t* counts, double lo, double hi, bool log,
                           HistogramStats* out);

// The x positions (0 to 255) of the ticks at each power of ten of a
// logarithmic axis; none unless 0 < lo < hi, both finite.
std::vector<int> HistogramTicks(double lo, double hi);

// The top y of a bin's bar in a panel of height h: the peak bin reaches 0.
int HistogramBarTop(uint64_t count, uint64_t peak, int h);

#endif
