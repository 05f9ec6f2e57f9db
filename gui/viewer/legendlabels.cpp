/*
 * Formats the values along a legend bar and parses a typed limit, using only the C and C++
 * standard libraries.
 */
#include "legendlabels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Format(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Picks the format from the top value, so 20 prints as "20.0" and 200 as "200".
const char* LinearFormat(double hi)
{
    return hi < 50 ? "%.1f" : hi < 500 ? "%.0f" : "%.1e";
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void LegendLabels(double lo, double hi, std::string labels[LEGEND_STEPS])
{
    const int top = LEGEND_STEPS - 1;
    // With limits 0.01 and 100 step 0 is lo and step 7 is hi; on the linear scale hi = 70 puts 30
    // at step 3.
    const bool log = lo > kLegendLogMin;
    const char* linear = LinearFormat(hi);
    for (int i = top; i >= 0; --i) {
        if (log)
            labels[i] = Format("%.2g", lo * std::pow(hi / lo, (double)i / top));
        else
            labels[i] = i > 0 ? Format(linear, hi * i / top) : std::string("0");
    }
}

bool ParseLegendLimit(const std::string& text, double* value)
{
    const char* s = text.c_str();
    char* end = nullptr;
    // strtod also accepts "inf" and "nan", hence the finite test below.
    const double v = std::strtod(s, &end);
    if (end == s)
        return false;
    while (IsBlank(*end))
        ++end;
    // strtod stops at an embedded NUL too: the whole text must be read.
    if (*end != '\0' || end != s + text.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}
