// Address-space limits for tests that must show a reader fails without
// claiming memory its input cannot fill. Use only in a child process (a
// death test): the limit cannot be raised again.
#pragma once

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace memlimit {

// Limits this process's address space to what it maps now plus headroom.
inline bool limitAddressSpace(size_t headroom)
{
    FILE* fp = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (fp == nullptr)
        return false;
    const bool ok = std::fscanf(fp, "%lu", &pages) == 1;
    std::fclose(fp);
    const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + headroom;
    struct rlimit rl = {limit, limit};
    return ok && setrlimit(RLIMIT_AS, &rl) == 0;
}

} // namespace memlimit
