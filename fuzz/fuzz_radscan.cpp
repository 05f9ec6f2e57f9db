// fuzz-link: bv_picture
// Run-length scanline reading: the first two bytes choose the scanline
// length, the rest is read as scanlines of 4-byte pixels and of floats.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rgbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    int len = (data[0] << 8 | data[1]) % 40000 + 1;
    std::vector<uint8_t> body(data + 2, data + size);
    std::vector<COLR> colrs((size_t)len);
    std::vector<COLOR> cols((size_t)len);
    FILE *fp = fmemopen(body.data(), body.size(), "rb");
    if (fp == nullptr)
        return 0;
    for (int row = 0; row < 64; row++) {
        int r = row & 1 ? freadscan(cols.data(), len, fp)
                        : freadcolrs(colrs.data(), len, fp);
        if (r < 0)
            break;
    }
    fclose(fp);
    return 0;
}
