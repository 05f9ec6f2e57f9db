// Shared by the catalog fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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

// A property the target promises failed: abort, so the fuzzer keeps the input.
inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The next line of data .. end, without its newline and cut at a NUL;
// data moves past the line (to end when no newline follows).
inline std::string Line(const uint8_t*& data, const uint8_t* end)
{
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data, '\n', (size_t)(end - data)));
    const uint8_t* stop = nl ? nl : end;
    std::string line(reinterpret_cast<const char*>(data), (size_t)(stop - data));
    data = nl ? nl + 1 : end;
    return line.substr(0, line.find('\0'));
}

// A fresh folder /tmp/<prefix>XXXXXX, removed (links not followed) when
// the run ends; a target makes one at most.
inline std::string ScratchDir(const char* prefix)
{
    static std::string dir;
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    Check(mkdtemp(&pattern[0]) != nullptr);
    dir = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
    return dir;
}

} // namespace fuzzutil
