// fuzz-link: bv_app
// The preferences reader over arbitrary bytes: whatever it reads must save
// and read back to the same settings, and no input may raise an "assert".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_db_util.h"
#include "preference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    FreePreferences();
    ReadPreferenceText(reinterpret_cast<const char*>(data), size, "fuzz");
    const std::string first = PreferenceText();
    FreePreferences();
    ReadPreferenceText(first.data(), first.size(), "fuzz");
    const std::string second = PreferenceText();
    FreePreferences();
    if (first != second) {
        std::fprintf(stderr, "saved:\n%s\nread back and saved:\n%s\n", first.c_str(),
                     second.c_str());
        std::abort();
    }
    return 0;
}
