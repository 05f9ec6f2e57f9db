// The process's memory for benchmarks that show it stays flat: resident
// MiB now and the high-water mark, which can be reset to start a pass.
#ifndef BV_BENCH_BENCHMEMORY_H
#define BV_BENCH_BENCHMEMORY_H

#include <cstdio>
#include <cstring>

namespace bvbench {

// The MiB of a field of /proc/self/status ("VmRSS", "VmHWM"); 0 when it
// cannot be read.
inline double statusMiB(const char* field)
{
    FILE* fp = std::fopen("/proc/self/status", "r");
    char line[256];
    double kb = 0;
    const size_t n = std::strlen(field);
    while (fp && std::fgets(line, sizeof line, fp))
        if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, ": %lf", &kb) == 1)
            break;
    if (fp)
        std::fclose(fp);
    return kb / 1024;
}

// VmHWM starts again from the resident memory now.
inline void resetPeak()
{
    if (FILE* fp = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", fp);
        std::fclose(fp);
    }
}

} // namespace bvbench

#endif
