// fuzz-link: bv_formats
// OpenEXR reader on arbitrary bytes: open, information, float and 8-bit
// records at several subsamplings.
#include "fuzz_reader_util.h"
#include "readexr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzutil::scratchFile(data, size);
    _ImgReader* ir = path ? ERopen(path) : nullptr;
    if (!ir)
        return 0;
    if (ir->errcode == 0 && (long long)ir->xres * ir->yres <= (1 << 20)) {
        _ImgInfo info;
        ERgetInfo(ir, &info);
        for (int s : {1, 2}) {
            fuzzutil::readSome(ir, ir->cs, s);
            fuzzutil::readSome(ir, ir->cs.format == IPFgray ? ICS_Y8 : ICS_sRGB, s);
        }
    }
    ERclose(ir);
    return 0;
}
