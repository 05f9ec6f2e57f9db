// fuzz-link: bv_db
// Catalog write-lock files: an existing lock of arbitrary bytes is read
// and judged (taken over or refused), then released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "dmessage.h"
#include "lumicorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = [](int, const char*, const char*, int) { return 0xff; };
    static const std::string base = "/tmp/fuzz_lockfile_" + std::to_string(getpid());
    const std::string db = base + ".qvc";
    const std::string lock = base + ".lock";
    FILE* f = std::fopen(lock.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    char held[PCX_PATHLEN] = "";
    PContext::WriteLock(held, db.c_str());
    PContext::WriteLock(held, nullptr);
    std::remove(lock.c_str());
    return 0;
}
