// fuzz-link: bv_picture
// BMP decoder over a byte array: open, seek rows in a data-chosen order
// (with and without a seek callback) and decode every pixel.
#include <cstddef>
#include <cstdint>

#include "bmp.h"

namespace {

struct Bytes {
    const uint8_t *p;
    long n, pos;
};

int getByte(void *d)
{
    auto *b = static_cast<Bytes *>(d);
    return b->pos >= 0 && b->pos < b->n ? b->p[b->pos++] : -1;
}

int seekTo(long pos, void *d)
{
    auto *b = static_cast<Bytes *>(d);
    if (pos < 0)
        return -1;
    b->pos = pos;
    return 0;
}

void exercise(const uint8_t *data, size_t size, bool withSeek)
{
    Bytes b{data, (long)size, 0};
    BMPDecoder *br = BMPopenReader(getByte, withSeek ? seekTo : nullptr, &b);
    if (!br)
        return;
    BMPisGrayscale(br->info);
    const int h = br->info->height, w = br->info->width;
    // the last bytes choose rows to visit, out of order
    int visits = 0;
    for (size_t i = size > 8 ? size - 8 : 0; i < size && visits < 8; i++, visits++) {
        int y = (int)(data[i] % (unsigned)(h < 64 ? h : 64));
        if (BMPseekScanline(y, br) == BIR_OK)
            for (int x = -1; x <= (w < 512 ? w : 512); x++)
                BMPdecodePixel(x, br);
    }
    for (int y = 0; y < h && y < 256; y++)
        if (BMPreadScanline(br) != BIR_OK)
            break;
    BMPfreeReader(br);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    exercise(data, size, true);
    exercise(data, size, false);
    return 0;
}
