#include "histogramstats.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Format(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The lower edge of the bin in which the running count first passes half
// the total. The counter is signed, as the walk stops once it goes below 0.
int MedianPosition(const uint64_t* counts, uint64_t total)
{
    int64_t left = (int64_t)(total / 2);
    int i = 0;
    while (i < HISTOGRAM_BINS && left >= 0) {
        const uint64_t c = counts[i++];
        left = c > (uint64_t)left ? -1 : left - (int64_t)c;
    }
    return i - 1;
}

} // namespace

double HistogramValue(double lo, double hi, bool log, double position)
{
    const double f = position / HISTOGRAM_BINS;
    return log ? lo * std::pow(hi / lo, f) : lo + (hi - lo) * f;
}

bool ComputeHistogramStats(const uint64_t* counts, double lo, double hi, bool log,
                           HistogramStats* out)
{
    uint64_t n = 0, peak = 0;
    double s1 = 0, s2 = 0;
    int first = -1, last = -1;
    for (int i = 0; i < HISTOGRAM_BINS; ++i) {
        const uint64_t c = counts[i];
        if (c == 0)
            continue;
        n = SaturatingAdd(n, c);
        s1 += (double)i * (double)c;
        s2 += (double)i * i * (double)c;
        peak = c > peak ? c : peak;
        first = first < 0 ? i : first;
        last = i;
    }
    out->peak = peak;
    if (n == 0)
        return false;
    const double dn = (double)n;
    // The mean of the bins' centres: the lower edge of the mean's whole
    // bin would read up to two levels low on byte data.
    const double meanPos = std::fmin(std::fmax(s1 / dn, 0.0), HISTOGRAM_BINS - 1.0) + 0.5;
    out->mean = Format("%.3g", HistogramValue(lo, hi, log, meanPos));
    // Rounding can make the variance slightly negative; one count has none.
    const double var = n < 2 ? 0 : std::fmax(0.0, (s2 - s1 * s1 / dn) / (dn - 1));
    const double sd = std::sqrt(var) / HISTOGRAM_BINS;
    out->sdev = log ? Format("%.2gx", std::pow(hi / lo, sd)) : Format("%.3g", (hi - lo) * sd);
    out->median = Format("%.3g", HistogramValue(lo, hi, log, MedianPosition(counts, n)));
    out->min = Format("%.3g", HistogramValue(lo, hi, log, first));
    out->max = Format("%.3g", HistogramValue(lo, hi, log, last + 1));
    out->rangeMin = Format("%.3g", lo);
    out->rangeMax = Format("%.3g", hi);
    return true;
}

std::vector<int> HistogramTicks(double lo, double hi)
{
    std::vector<int> ticks;
    if (!(lo > 0 && lo < hi && std::isfinite(hi)))
        return ticks;
    const double decades = std::log10(hi / lo);
    if (!(decades > 0) || !std::isfinite(decades))
        return ticks;
    // Doubles span about 630 decades, so there are at most that many ticks.
    const double step = HISTOGRAM_BINS / decades;
    const double l = std::log10(lo);
    for (double x = (std::ceil(l) - l) * step; x <= HISTOGRAM_BINS - 1; x += step)
        ticks.push_back((int)std::lround(x));
    return ticks;
}

int HistogramBarTop(uint64_t count, uint64_t peak, int h)
{
    if (peak == 0 || h < 3)
        return 0;
    return (int)std::lround((1 - (double)count / (double)peak) * (h - 3));
}
