// fuzz-link: bv_pipeline
// Record fields from arbitrary bytes: the first byte picks the suffix (and
// so the standard reader), the rest is the file; the record then goes back
// into writer information and an orientation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fuzz_db_util.h"
#include "picache.h"

namespace {

const char* const suffixes[] = {".tif", ".jpg", ".hdr", ".exr", ".bmp"};
enum { NSUFFIX = sizeof suffixes / sizeof suffixes[0] };

char paths[NSUFFIX][32];

void removeScratch()
{
    for (char* p : paths)
        if (p[0])
            unlink(p);
}

// One scratch file per suffix, made on first use.
const char* scratch(int k)
{
    if (!paths[k][0]) {
        std::snprintf(paths[k], sizeof paths[k], "/tmp/fuzz_pgrokXXXXXX%s", suffixes[k]);
        int fd = mkstemps(paths[k], 4);
        if (fd < 0) {
            paths[k][0] = '\0';
            return nullptr;
        }
        close(fd);
    }
    return paths[k];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dmessage_call = fuzzutil::abortOnAssert;
    dmessage_class_flags[DMCwarning] = dmessage_class_flags[DMCdata] = 0;
    PloadStandardReaders();
    atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* path = scratch(data[0] % NSUFFIX);
    FILE* fp = path ? std::fopen(path, "wb") : nullptr;
    if (!fp)
        return 0;
    std::fwrite(data + 1, 1, size - 1, fp);
    std::fclose(fp);
    DBRecord rec;
    PgrokFile(&rec, path);
    _ImgInfo info;
    PsetInfo(&info, rec);
    POrient orient(&rec);
    int x, y;
    orient.MapToCorrect(&x, &y, 0, 0);
    orient.MapToOrig(&x, &y, x, y);
    return 0;
}
