// Shared by the reader fuzz targets: the input goes to one scratch file
// per process (readers open paths), and records are read through the
// reader's own interface.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imgreader.h"

namespace fuzzutil {

// Writes the input to the scratch file and returns its path, or NULL.
inline const char* scratchFile(const uint8_t* data, size_t size)
{
    static char path[] = "/tmp/fuzz_readerXXXXXX";
    static bool made = false;
    if (!made) {
        int fd = mkstemp(path);
        if (fd < 0)
            return nullptr;
        close(fd);
        atexit([] { unlink(path); });
        made = true;
    }
    FILE* fp = fopen(path, "wb");
    if (!fp)
        return nullptr;
    fwrite(data, 1, size, fp);
    fclose(fp);
    return path;
}

// Reads the top-left corner into a buffer of ours, then a record the reader
// allocates at the bottom right.
inline void readSome(_ImgReader* ir, const _ImgColorSpace& cs, int s)
{
    const int w = ir->xres < 64 ? ir->xres : 64, h = ir->yres < 64 ? ir->yres : 64;
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect = {0, w, 0, h};
    rb.subsample = s;
    std::vector<uint8_t> buf((size_t)12 * (w / s + 1) * (h / s + 1));
    rb.buf = buf.data();
    ir->ri->readRec(ir, &rb);
    if (rb.buf != buf.data())
        free(rb.buf);
    rb.cs = cs;
    rb.rect = {ir->xres - 1, ir->xres, ir->yres - 1, ir->yres};
    rb.subsample = s;
    rb.buf = nullptr;
    ir->ri->readRec(ir, &rb);
    free(rb.buf);
}

} // namespace fuzzutil
