// fuzz-link: bv_gui_viewer
// The histogram window's statistics under any counts and range: empty,
// single and saturated counts up to 2^64 - 1, ranges that are 0,
// negative, equal, reversed, infinite or NaN.
//
// Input: the range minimum and maximum (two little-endian doubles), a
// flags byte (bit 0: logarithmic axis), a panel height byte, then up to
// 256 little-endian 64-bit counts (missing ones are 0).
//
// Must hold: no overflow or undefined conversion; an empty histogram has
// no statistics; ticks lie on the 256 columns and are few; bars stay in
// the panel.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_db_util.h"
#include "histogramstats.h"

using fuzzutil::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double range[2] = {0, 0};
    const size_t head = sizeof range + 2;
    std::memcpy(range, data, size < sizeof range ? size : sizeof range);
    const bool log = size > 16 && (data[16] & 1);
    const int h = size > 17 ? data[17] : 150;
    uint64_t counts[HISTOGRAM_BINS] = {};
    if (size > head)
        std::memcpy(counts, data + head, std::min(size - head, sizeof counts));
    bool any = false;
    for (uint64_t c : counts)
        any = any || c != 0;
    HistogramStats s;
    const bool ok = ComputeHistogramStats(counts, range[0], range[1], log, &s);
    Check(ok == any);
    if (ok)
        Check(!s.mean.empty() && !s.sdev.empty() && !s.median.empty() && !s.min.empty() &&
              !s.max.empty() && s.peak > 0);
    for (int x : HistogramTicks(range[0], range[1]))
        Check(x >= 0 && x < HISTOGRAM_BINS);
    Check(HistogramTicks(range[0], range[1]).size() <= 700);
    for (uint64_t c : counts) {
        const int top = HistogramBarTop(c, s.peak, h);
        Check(top >= 0 && (h < 3 || top <= h - 3));
    }
    return 0;
}
