// Shared by the catalog fuzz targets.
#pragma once

#include <cstdlib>

#include "dmessage.h"

namespace fuzzutil {

// Outside bytes must never cause an "assert" message (it ends the program):
// one aborts, so the fuzzer reports it; every other message is kept as usual.
inline int abortOnAssert(int cls, const char*, const char*, int)
{
    if (cls == DMCassert)
        std::abort();
    return DMFkeep | DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
}

} // namespace fuzzutil
