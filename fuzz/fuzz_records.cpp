// fuzz-link: bv_formats
// Every image reader read record by record as the viewer loads a picture:
// one buffer, kept while the next record fits it (precords.h). The first
// reader that takes the bytes reads them. A walk that ends well must have
// delivered every pixel of the picture exactly once, each record readable
// to its last byte, and its watch of the picture must agree.
#include <cstdlib>
#include <vector>

#include "fuzz_reader_util.h"
#include "precords.h"

namespace {

const IRInterface* const kReaders[] = {&IRInterfaceTIFF, &IRInterfaceJPEG, &IRInterfaceEXR,
                                       &IRInterfaceRad, &IRInterfaceBMP};

_ImgReader* openAny(const char* path)
{
    for (const IRInterface* ri : kReaders) {
        _ImgReader* r = ri->open(path);
        if (r && r->errcode == 0)
            return r;
        if (r)
            ri->close(r);
    }
    return nullptr;
}

// Counts the delivered pixels that lie in the picture; false when one
// comes twice.
bool countRecord(std::vector<uint8_t>& seen, const _ImgReader* r, const _ImgReadBuf& rb)
{
    const _ImgRect& q = rb.rect;
    for (int y = q.ytop < 0 ? 0 : q.ytop; y < q.ybottom && y < r->yres; y++)
        for (int x = q.xleft < 0 ? 0 : q.xleft; x < q.xright && x < r->xres; x++)
            if (seen[(size_t)y * r->xres + x]++)
                return false;
    return true;
}

void walk(_ImgReader* r)
{
    std::vector<uint8_t> seen((size_t)r->xres * r->yres);
    ImgRecordWalk w;
    PstartRecords(&w, r);
    if (!PwatchRecords(&w, {0, r->xres, 0, r->yres}))
        abort(); // a megapixel's bits are at hand
    int got;
    volatile unsigned sum = 0;
    while ((got = PnextRecord(&w)) > 0) {
        const size_t n = PrecordBytes(&w.rb);
        for (size_t i = 0; i < n; i++)
            sum = sum + w.rb.buf[i];
        if (!countRecord(seen, r, w.rb))
            abort(); // a row delivered twice
    }
    const bool covered = PrecordsCovered(&w);
    PendRecords(&w);
    if (got < 0)
        return;
    if (!covered)
        abort(); // ended well with pixels unread
    for (uint8_t k : seen)
        if (k != 1)
            abort(); // a row never delivered
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzutil::scratchFile(data, size);
    _ImgReader* r = path ? openAny(path) : nullptr;
    if (!r)
        return 0;
    if (r->xres > 0 && r->yres > 0 && (long long)r->xres * r->yres <= (1 << 20))
        walk(r);
    r->ri->close(r);
    return 0;
}
