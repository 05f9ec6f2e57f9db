// fuzz-link: bv_picture
// Whole-picture loading into the tone mapper from a memory stream, followed
// by the mapping steps a viewer runs on the result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tmload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> buf(data, data + size);
    FILE *fp = fmemopen(buf.data(), buf.size(), "rb");
    if (fp == nullptr)
        return 0;
    TMstruct *tms = tmInit(TM_F_NOSTDERR | (data[0] & 0x83), nullptr, 2.2);
    TMBrightness *ls = nullptr;
    uint8_t *cs = nullptr;
    int x = 0, y = 0;
    if (tmLoadPicture(tms, &ls, &cs, &x, &y, nullptr, fp) == 0) {
        int n = x * y;
        if (tmAddHisto(tms, ls, n, 1) == 0 && tmComputeMapping(tms, 0, 0, 0) == 0)
            tmMapPixels(tms, cs, ls, cs, n);
    }
    free(ls);
    free(cs);
    tmDone(tms);
    fclose(fp);
    return 0;
}
