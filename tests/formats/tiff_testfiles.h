// Writes TIFF files of chosen layouts through libtiff for the reader tests,
// with a known value at every sample.
#ifndef BV_TEST_TIFF_TESTFILES_H
#define BV_TEST_TIFF_TESTFILES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

// Describes a TIFF layout and writes a file in that layout through libtiff, in strips or tiles,
// with channels interleaved or in separate planes. For each page WriteTiffKind sets the tags, then
// has TiffBlock fill one strip or tile after another with values from TiffSampleValue. That
// function depends only on the layout and the position, so a test can call it for the value it
// should read back. A tileW above 0 selects tiles, and tileH must then be positive too, or the
// loop over rows would not advance.
struct TiffKind {
    int w = 37, h = 23;
    int spp = 3, bps = 8, fmt = SAMPLEFORMAT_UINT;
    int photometric = PHOTOMETRIC_RGB;
    int planar = PLANARCONFIG_CONTIG;
    int tileW = 0, tileH = 0; // 0: strips
    int rps = 5;
    int compression = COMPRESSION_NONE;
    int pages = 1;
    const char* software = nullptr;
    double stonits = 0;
};

// The sample stored at (x, y), channel c, page p, as a double.
inline double TiffSampleValue(const TiffKind& s, int x, int y, int c, int p)
{
    // Different steps for column, row, channel and page make a mix-up between them show: at x = 1,
    // y = 0 on page 0, channel 0 holds 7 and channel 1 holds 57. The mask wraps the sum into a
    // byte.
    int v = (x * 7 + y * 13 + c * 50 + p * 31) & 255;
    // Float samples go well past 1, grow with the channel and are never zero: v = 4 in channel 1
    // gives 0.001 + 4 * 2 * 0.25 = 2.001.
    if (s.fmt == SAMPLEFORMAT_IEEEFP)
        return 0.001 + v * (1 + c) * 0.25;
    if (s.bps == 16)
        return v * 257 + (x & 3);
    return v;
}

// Writes in the host's byte order, as libtiff expects from its callers. A float format writes four
// bytes whatever bps says, so such a layout needs bps 32 to fit TiffBlock's spacing.
inline void TiffPutSample(const TiffKind& s, uint8_t* dst, double v)
{
    if (s.fmt == SAMPLEFORMAT_IEEEFP) {
        float f = (float)v;
        std::memcpy(dst, &f, 4);
    } else if (s.bps == 16) {
        uint16_t u = (uint16_t)v;
        std::memcpy(dst, &u, 2);
    } else {
        *dst = (uint8_t)v;
    }
}

// Fills a block of the image (or one plane of it) with the known values;
// samples outside the image stay zero.
inline std::vector<uint8_t> TiffBlock(const TiffKind& s, int x0, int y0, int bw, int bh,
                                      int plane, int page)
{
    int bytes = (s.bps + 7) / 8; // sub-byte depths only serve refusal tests
    // Samples stored per pixel in one block: all channels when interleaved, one when each plane is
    // separate.
    int per = s.planar == PLANARCONFIG_CONTIG ? s.spp : 1;
    std::vector<uint8_t> out((size_t)bw * bh * per * bytes, 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            for (int k = 0; k < per; ++k) {
                // Tiles at the right and bottom edges can reach past the image: with a width of 37
                // and tiles of 16, the third starts at 32 and has 5 columns to fill.
                if (x0 + x >= s.w || y0 + y >= s.h)
                    continue;
                // An interleaved image with one sample also comes here, and its plane is 0 because
                // WriteTiffKind then has a single plane.
                int c = per == 1 ? plane : k;
                size_t at = (((size_t)y * bw + x) * per + k) * bytes;
                TiffPutSample(s, &out[at], TiffSampleValue(s, x0 + x, y0 + y, c, page));
            }
    return out;
}

inline void TiffSetTags(TIFF* tif, const TiffKind& s)
{
    // TIFFSetField takes variable arguments and converts nothing, so each cast must give the type
    // libtiff reads for that tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)s.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)s.h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)s.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)s.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, (uint16_t)s.fmt);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, (uint16_t)s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, (uint16_t)s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, (uint16_t)s.compression);
    // With 2 or 4 samples, the last one is declared as alpha that the colours are not multiplied
    // by.
    if (s.spp == 4 || s.spp == 2) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (s.software)
        TIFFSetField(tif, TIFFTAG_SOFTWARE, s.software);
    if (s.stonits > 0)
        TIFFSetField(tif, TIFFTAG_STONITS, s.stonits);
    if (s.tileW > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, (uint32_t)s.tileW);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, (uint32_t)s.tileH);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)s.rps);
    }
}

// Writes every page; pages after the first are one pixel wider each.
inline bool WriteTiffKind(const std::string& path, TiffKind s)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    int planes = s.planar == PLANARCONFIG_CONTIG ? 1 : s.spp;
    bool ok = true;
    int w0 = s.w;
    for (int p = 0; p < s.pages && ok; ++p) {
        // s is the function's own copy, so the caller's width stays as it was. Tags and blocks
        // both use the new width: 37, 38, 39 for three pages.
        s.w = w0 + p;
        TiffSetTags(tif, s);
        for (int pl = 0; pl < planes && ok; ++pl) {
            if (s.tileW > 0) {
                for (int y = 0; y < s.h; y += s.tileH)
                    for (int x = 0; x < s.w; x += s.tileW) {
                        std::vector<uint8_t> b = TiffBlock(s, x, y, s.tileW, s.tileH, pl, p);
                        uint32_t t = TIFFComputeTile(tif, x, y, 0, (uint16_t)pl);
                        // Testing ok first means that nothing more is written after a failure,
                        // while control still reaches TIFFClose.
                        ok = ok && TIFFWriteEncodedTile(tif, t, b.data(), (tmsize_t)b.size()) >= 0;
                    }
            } else {
                for (int y = 0; y < s.h; y += s.rps) {
                    // The last strip holds only the rows that are left: 23 rows at 5 per strip
                    // make four strips of 5 and one of 3.
                    int rows = std::min(s.rps, s.h - y);
                    std::vector<uint8_t> b = TiffBlock(s, 0, y, s.w, rows, pl, p);
                    uint32_t st = TIFFComputeStrip(tif, y, (uint16_t)pl);
                    ok = ok && TIFFWriteEncodedStrip(tif, st, b.data(), (tmsize_t)b.size()) >= 0;
                }
            }
        }
        // Finishes the page and starts an empty directory, which is why the tags are set again for
        // each page.
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

#endif
