// fuzz-link: bv_picture
// Run-length scanline reading: the first two bytes choose the scanline
// length, the rest is read as scanlines of 4-byte pixels and of floats,
// then again into fixed and growing buffers side by side, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    FILE *a = fmemopen(body.data(), body.size(), "rb");
    FILE *b = fmemopen(body.data(), body.size(), "rb");
    COLR *grown = nullptr;
    int cap = 0;
    for (int row = 0; a != nullptr && b != nullptr && row < 64; row++) {
        int fixed = freadcolrs(colrs.data(), len, a);
        int growing = freadcolrsgrow(&grown, &cap, len, b);
        if (fixed != growing || ftell(a) != ftell(b) ||
            (fixed == 0 && memcmp(grown, colrs.data(), sizeof(COLR) * (size_t)len)))
            abort();
        if (fixed < 0)
            break;
    }
    free(grown);
    if (a != nullptr)
        fclose(a);
    if (b != nullptr)
        fclose(b);
    return 0;
}
