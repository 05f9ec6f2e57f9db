// fuzz-link: bv_formats
// TIFF reader on arbitrary bytes: open, information and thumbnail, records
// in the file's encoding and as 8-bit at several subsamplings, frame seeks.
#include "fuzz_reader_util.h"
#include "readtiff.h"

namespace {

void readFrame(_ImgReader* ir)
{
    // Tone mapping reads the whole frame first: keep big frames cheap.
    bool small = (long long)ir->xres * ir->yres <= (1 << 18);
    for (int s : {1, 2, 3}) {
        fuzzutil::readSome(ir, ir->cs, s);
        if (small)
            fuzzutil::readSome(ir, ir->cs.format == IPFgray ? ICS_Y8 : ICS_sRGB, s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzutil::scratchFile(data, size);
    _ImgReader* ir = path ? TRopen(path) : nullptr;
    if (!ir)
        return 0;
    _ImgInfo info;
    TRgetInfo(ir, &info);
    _ImgStruct thumb = {32, 32, &ICS_sRGB, 0, nullptr, nullptr};
    TRgetThumbnail(ir, &thumb);
    PfreeImage(&thumb);
    readFrame(ir);
    for (int n : {1, 1, -1}) {
        if (TRseekFrame(ir, n, ISMrelative) == 0)
            readFrame(ir);
        else
            TRseekFrame(ir, 0, ISMabsolute);
    }
    TRclose(ir);
    return 0;
}
