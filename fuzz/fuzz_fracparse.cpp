// fuzz-link: bv_app
// The checked number parse of typed field values, and fracEval: any text
// gives an answer without reading past its end, and an accepted number
// reads back as itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_db_util.h"
#include "psetfield.h"

static void checkInt(const char* text)
{
    int v = 0;
    if (!ParseFieldInt(text, &v))
        return;
    char back[16];
    std::snprintf(back, sizeof back, "%d", v);
    int again = 0;
    if (!ParseFieldInt(back, &again) || again != v)
        std::abort();
}

static void checkReal(const char* text)
{
    float v = 0;
    if (!ParseFieldReal(text, &v))
        return;
    // Two finite numbers divide to a number or an infinity, never NaN,
    // except 0/0.
    if (std::isnan(v) && !std::isnan(fracEval(text)))
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkInt(text.c_str());
    checkReal(text.c_str());
    (void)fracEval(text.c_str());
    return 0;
}
