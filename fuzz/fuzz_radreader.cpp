// fuzz-link: bv_formats
// Radiance reader on arbitrary bytes: open, information, records at several
// subsamplings as float and tone-mapped 8-bit, and frame seeks.
#include "fuzz_reader_util.h"
#include "readrad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzutil::scratchFile(data, size);
    _ImgReader* ir = path ? RRopen(path) : nullptr;
    if (!ir)
        return 0;
    if (ir->errcode == 0 && (long long)ir->xres * ir->yres <= (1 << 20)) {
        _ImgInfo info;
        RRgetInfo(ir, &info);
        for (int s : {1, 2, 3}) {
            fuzzutil::readSome(ir, ir->cs, s);
            fuzzutil::readSome(ir, ICS_sRGB, s);
        }
        for (int f : {1, 2, 0})
            if (RRseekFrame(ir, f, ISMabsolute) == 0 &&
                (long long)ir->xres * ir->yres <= (1 << 20))
                fuzzutil::readSome(ir, ir->cs, 1);
        RRseekFrame(ir, -1, ISMrelative);
    }
    RRclose(ir);
    return 0;
}
