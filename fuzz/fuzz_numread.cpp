// fuzz-link: bv_app
// The checked number reader under every set of rules: the first byte picks
// the rules, the rest is the text. The reader stops inside the text, takes
// the whole of it when told to, and what it reads reads back the same from
// its own span of the text and from the number printed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_db_util.h"
#include "numread.h"

using fuzzutil::Check;

static NumberRules rulesOf(uint8_t b)
{
    NumberRules r;
    r.before = NumberBlanks(b % 3);
    r.after = NumberBlanks(b / 3 % 3);
    r.wholeText = b / 9 % 2;
    r.fraction = NumberFraction(b / 18 % 3);
    return r;
}

static const char* read(bool real, const char* text, const NumberRules& rules, double* v)
{
    if (real)
        return readReal(text, rules, v);
    int n = 0;
    const char* rest = readInteger(text, rules, &n);
    if (rest)
        *v = n;
    return rest;
}

// Same value (NaN as NaN, -0 apart from 0) and bits.
static bool same(double a, double b)
{
    return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
}

static void checkOne(bool real, const std::string& text, const NumberRules& rules)
{
    double v = 12345;
    const char* rest = read(real, text.c_str(), rules, &v);
    if (!rest) {
        Check(v == 12345);
        return;
    }
    const size_t used = rest - text.c_str();
    Check(used <= std::strlen(text.c_str()));
    Check(!rules.wholeText || !*rest);
    Check(std::isfinite(v) || (real && rules.fraction == NF_ANY));
    NumberRules whole = rules;
    whole.wholeText = true;
    double again = 0;
    const std::string span = text.substr(0, used);
    Check(read(real, span.c_str(), whole, &again) == span.c_str() + used && same(again, v));
    if (!std::isfinite(v))
        return;
    char printed[64];
    std::snprintf(printed, sizeof printed, real ? "%.17g" : "%.0f", v);
    Check(read(real, printed, NumberRules(), &again) && same(again, v));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const NumberRules rules = rulesOf(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkOne(false, text, rules);
    checkOne(true, text, rules);
    return 0;
}
