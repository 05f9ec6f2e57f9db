// Helpers shared by the BMP tests: in-memory byte streams, a small BMP
// builder for hand-made files, and reading ImageMagick's PPM output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp.h"
#include "support/tempfile.h"
#include "support/tools.h"

namespace bmptest {

// Byte stream behind the codec's callbacks. Reads and writes share the one position, so a test
// that reads back what it wrote must rewind or copy the bytes to a new stream.
struct MemStream {
    std::vector<uint8_t> bytes;
    long pos = 0;
    bool failWrites = false;
};

inline int memGet(void *d)
{
    auto *m = static_cast<MemStream *>(d);
    if (m->pos < 0 || m->pos >= (long)m->bytes.size())
        return -1;
    // The element type is unsigned, so a byte of 0xff comes back as 255 and cannot be mistaken for
    // the -1 that reports the end.
    return m->bytes[m->pos++];
}

inline int memSeek(long pos, void *d)
{
    auto *m = static_cast<MemStream *>(d);
    if (pos < 0)
        return -1;
    // A position past the end is accepted: a later memGet there returns -1, and a later memPut
    // grows the stream.
    m->pos = pos;
    return 0;
}

inline int memPut(int c, void *d)
{
    auto *m = static_cast<MemStream *>(d);
    if (m->failWrites)
        return -1;
    // After a seek past the end, the gap is filled with zeros. Inside the data the byte is
    // overwritten, so header fields can be patched after the rows are written.
    if (m->pos >= (long)m->bytes.size())
        m->bytes.resize(m->pos + 1);
    m->bytes[m->pos++] = (uint8_t)c;
    return c;
}

inline void put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back(x & 0xff);
    v.push_back((x >> 8) & 0xff);
}

inline void put32(std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, x & 0xffff);
    put16(v, x >> 16);
}

// A hand-made BMP: the 54-byte header, then `table` (palette or masks),
// then `pixels`; the data offset points just after the table unless given.
struct BmpParts {
    uint8_t magic2 = 'M';
    int32_t width = 4, height = 2;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    uint32_t colorsUsed = 0;
    int32_t important = 0;
    uint16_t planes = 1;
    int32_t xDensity = 2835, yDensity = 2835; // pixels per metre
    std::vector<uint8_t> table;
    std::vector<uint8_t> pixels;
    // Negative means 14 + infoSize + table size. A larger value leaves a zero-filled gap before
    // the pixels; a smaller one changes just the header fields, as the table is written whole.
    long dataOffset = -1;
};

// Nothing is checked here, so a test can state sizes and offsets that contradict the bytes that
// follow.
inline std::vector<uint8_t> makeBmp(const BmpParts &s)
{
    std::vector<uint8_t> v;
    uint32_t off = s.dataOffset >= 0 ? (uint32_t)s.dataOffset
                                     : (uint32_t)(14 + s.infoSize + s.table.size());
    v.push_back('B');
    v.push_back(s.magic2);
    put32(v, off + (uint32_t)s.pixels.size());
    put32(v, 0);
    put32(v, off);
    put32(v, s.infoSize);
    put32(v, (uint32_t)s.width);
    put32(v, (uint32_t)s.height);
    put16(v, s.planes);
    put16(v, s.bits);
    put32(v, s.compression);
    put32(v, (uint32_t)s.pixels.size());
    put32(v, (uint32_t)s.xDensity);
    put32(v, (uint32_t)s.yDensity);
    put32(v, s.colorsUsed);
    put32(v, (uint32_t)s.important);
    // Pads info headers longer than 40 bytes. With infoSize 12 the full 54 bytes are still written
    // and only the stated size is short.
    while (v.size() < 14 + s.infoSize)
        v.push_back(0);
    v.insert(v.end(), s.table.begin(), s.table.end());
    while (v.size() < off)
        v.push_back(0);
    v.insert(v.end(), s.pixels.begin(), s.pixels.end());
    return v;
}

// A grey 127 x 64 24-bit BMP of 30,000,000 by 3 pixels per metre, a
// density no device has (as the BMP suite's baddens1).
inline std::vector<uint8_t> absurdDensityBmp()
{
    BmpParts s;
    s.bits = 24;
    s.width = 127;
    s.height = 64;
    s.xDensity = 30000000;
    s.yDensity = 3;
    // Rows are padded to a multiple of four: 3 * 127 = 381 becomes 384 bytes, times 64 rows.
    s.pixels.assign((size_t)((3 * 127 + 3) & ~3) * 64, 120);
    return makeBmp(s);
}

inline std::vector<uint8_t> greyPalette(int n)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < n; i++) {
        // With n = 16 the step is 17, with 256 the grey equals its index, and with 3 the values
        // are 0, 127, 255. The test on n avoids dividing by zero.
        uint8_t g = (uint8_t)(n > 1 ? 255 * i / (n - 1) : 0);
        p.insert(p.end(), {g, g, g, 0});
    }
    return p;
}

inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const std::string &path, const std::vector<uint8_t> &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

// Binary PPM (P6, maxval 255) into RGB bytes.
inline bool readPPM(const std::string &path, int &w, int &h, std::vector<uint8_t> &rgb)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    int maxval = 0;
    // The fgetc takes the single whitespace byte after maxval; without it each sample would be
    // read one byte late.
    bool ok = std::fscanf(fp, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 &&
              std::fgetc(fp) != EOF;
    if (ok) {
        rgb.resize((size_t)w * h * 3);
        ok = std::fread(rgb.data(), 1, rgb.size(), fp) == rgb.size();
    }
    std::fclose(fp);
    return ok;
}

} // namespace bmptest
