// fuzz-link: bv_gui_viewer
// The false-colour legend's labels for any limits, and its parser of typed
// limits for any text.
//
// Input: the limits' minimum and maximum (two little-endian doubles), then
// the typed text (any bytes, NULs included).
//
// Must hold: eight non-empty labels whatever the limits (NaN, infinities,
// negative, reversed); a parsed limit is finite, and the parser accepts a
// text only when it reads all of it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_db_util.h"
#include "legendlabels.h"

using fuzzutil::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double lim[2] = {0, 0};
    std::memcpy(lim, data, size < sizeof lim ? size : sizeof lim);
    std::string labels[LEGEND_STEPS];
    LegendLabels(lim[0], lim[1], labels);
    for (const std::string& l : labels)
        Check(!l.empty() && l.size() < 64);
    const std::string text = size > sizeof lim
                                 ? std::string((const char*)data + sizeof lim, size - sizeof lim)
                                 : std::string();
    double v = 12345;
    if (ParseLegendLimit(text, &v)) {
        Check(std::isfinite(v));
        Check(text.find('\0') == std::string::npos);
    } else {
        Check(v == 12345);
    }
    return 0;
}
