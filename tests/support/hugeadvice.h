// Whether the memory at an address is advised for huge pages: the "hg"
// flag of its mapping in /proc/self/smaps, set by madvise(MADV_HUGEPAGE)
// whatever the system's setting for transparent huge pages.
#ifndef BV_TESTS_SUPPORT_HUGEADVICE_H
#define BV_TESTS_SUPPORT_HUGEADVICE_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace bvtest {

inline bool AdvisedHuge(const void* p)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        // a mapping's line starts with its range; its fields' lines with a name and ':'
        if (line.find(' ') < line.find(':')) {
            if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
                inside = lo <= at && at < hi;
                continue;
            }
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return (line + " ").find(" hg ") != std::string::npos;
    }
    return false;
}

} // namespace bvtest

#endif
