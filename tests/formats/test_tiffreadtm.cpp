/*
 * Writes float and 16-bit TIFFs into a temporary directory and reads them back through the reader,
 * asking either for the file's own colour space or for a display space that needs tone mapping.
 * WriteHdr makes most of the inputs, WriteTiffKind the 16-bit and tiled ones, and ReadAs performs
 * whole-picture reads into a guarded buffer. Results are checked against libtiff's own decoding,
 * against other reads from the same reader, or against a twin file. Several tests read more than
 * once through one reader, because the mapping it keeps must not disturb later reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/tiff_testfiles.h"
#include "readtiff.h"
#include "support/tempfile.h"
#include "tonemap.h"
#include "writetiff.h"

namespace {

// A float image with a wide range of moderate colours.
std::vector<float> HdrPixels(int w, int h, int channels)
{
    std::vector<float> v((size_t)w * h * channels);
    // The exponent depends on x alone and runs from -2 to just under 2: with w = 64 the last
    // column has 10^1.9375, about 87, times its colour factor. That factor is 0.7, 0.8 or 0.9 by
    // channel, plus up to 0.2 down the rows.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                v[((size_t)y * w + x) * channels + c] =
                    std::pow(10.0f, 4.0f * x / w - 2.0f) * (0.7f + 0.1f * c + 0.2f * y / h);
    return v;
}

// Pixels are generated as floats while rowsize comes from cs, so cs must be a float space for the
// two to agree. The quality picks the encoding: the callers use 100 for plain floats and lower
// values for the log encodings. Using the same name twice in one directory gives the same path
// again.
std::string WriteHdr(const bvtest::TempDir& dir, const char* name, const _ImgColorSpace* cs,
                     int quality, int w, int h)
{
    std::vector<float> px = HdrPixels(w, h, ImgPixelLen[cs->format]);
    _ImgWriteBuf wb;
    wb.xres = w;
    wb.yres = h;
    wb.rowsize = w * ImgPixelSize(cs);
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.info.quality = quality;
    wb.info.flags |= IIFquality;
    wb.img = (const uchar*)px.data();
    std::string path = dir.File(std::string(name) + ".tif");
    EXPECT_GT(TiffWriteImage(path.c_str(), &wb), 0);
    return path;
}

// Holds what came back, not what was asked for: the reader may change both cs and rect, so tests
// compare them with the request to see whether it was honoured.
struct ReadResult {
    int code;
    _ImgColorSpace cs;
    _ImgRect rect;
    std::vector<uint8_t> bytes;
};

// Reads into a caller buffer guarded by canary bytes.
ReadResult ReadAs(_ImgReader* r, const _ImgColorSpace& cs, int sub = 1)
{
    ReadResult out;
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect = {0, r->xres, 0, r->yres};
    rb.subsample = sub;
    // Both divisions round down, so a 1100 pixel row at a subsample of 3 counts 366 pixels and the
    // remainder is dropped. The 64 extra bytes are the canary.
    size_t n = (size_t)(r->xres / sub) * (r->yres / sub) * ImgPixelSize(&cs);
    std::vector<uint8_t> buf(n + 64, 0xcd);
    rb.buf = buf.data();
    out.code = TRreadRec(r, &rb);
    for (size_t i = n; i < n + 64; ++i)
        EXPECT_EQ(buf[i], 0xcd) << "written past the buffer";
    out.cs = rb.cs;
    out.rect = rb.rect;
    // An unchanged pointer means the data fits the requested layout. Otherwise the reader has put
    // its own allocation in rb.buf, whose size follows from the returned rect and cs, and the
    // caller must release it with free. The vector still owns the first buffer in both cases.
    if (rb.buf == buf.data()) {
        buf.resize(n);
        out.bytes = buf;
    } else {
        size_t m = (size_t)((rb.rect.xright - rb.rect.xleft) / sub) *
                   ((rb.rect.ybottom - rb.rect.ytop) / sub) * ImgPixelSize(&rb.cs);
        out.bytes.assign(rb.buf, rb.buf + m);
        std::free(rb.buf);
    }
    return out;
}

// Compares just the first channel of the first and last pixels, so it does not prove a steady
// rise. The sum is done in int and cannot wrap; a first value above 154 can never pass.
bool Increasing(const std::vector<uint8_t>& px, int w, int channels)
{
    // Along the first row the luminance rises over four decades.
    int first = px[0], last = px[(w - 1) * channels];
    return last > first + 100;
}

std::vector<float> LibtiffFloats(const std::string& path, int samples)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Has to be set before the first scanline is decoded, so that log-encoded pixels arrive as
    // 32-bit floats. The row stride below relies on that, with samples being 3 for colour and 1
    // for luminance.
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    std::vector<float> out((size_t)w * h * samples);
    for (uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(tif, &out[(size_t)y * w * samples], y, 0);
    TIFFClose(tif);
    return out;
}

} // namespace

TEST(TiffToneMap, FloatRGB)
{
    bvtest::TempDir dir;
    std::string path = WriteHdr(dir, "tmf", &ICS_RGB709, 100, 64, 20);
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    ReadResult native1 = ReadAs(r, r->cs);
    ASSERT_EQ(native1.code, 0);
    ReadResult mapped = ReadAs(r, ICS_sRGB);
    ASSERT_EQ(mapped.code, 0) << r->errmsg;
    EXPECT_TRUE(PmatchColorSpace(&mapped.cs, &ICS_sRGB, PICMall));
    EXPECT_TRUE(Increasing(mapped.bytes, 64, 3));
    // The same native read before and after a mapped one must give equal bytes, which shows that
    // mapping works on a copy or leaves the source data as it was.
    ReadResult native2 = ReadAs(r, r->cs);
    EXPECT_EQ(native1.bytes, native2.bytes);
    // An 8-bit read after a copy read maps again, within the caller's buffer.
    ReadResult again = ReadAs(r, ICS_sRGB);
    EXPECT_EQ(again.bytes, mapped.bytes);
    ReadResult half = ReadAs(r, ICS_sRGB, 2);
    EXPECT_EQ(half.code, 0);
    // Byte 3 starts output pixel 1 and byte 6 starts source pixel 2, so a subsample of 2 takes
    // every second pixel's mapped value here and does not blend neighbours.
    EXPECT_EQ(half.bytes[3], mapped.bytes[6]);
    TRclose(r);
}

// Builds the reader class directly so that its kept mapping can be inspected. An equal request
// keeps the same mapping object, other primaries update the stored ones, and new tone mapping
// settings discard it.
TEST(TiffToneMap, MappingReuse)
{
    bvtest::TempDir dir;
    std::string path = WriteHdr(dir, "tmr", &ICS_RGB709, 100, 32, 8);
    TIFFReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    ASSERT_EQ(ReadAs(&r, ICS_sRGB).code, 0);
    TMstruct* first = r.tms;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ReadAs(&r, ICS_sRGB).code, 0);
    EXPECT_EQ(r.tms, first);
    ASSERT_EQ(ReadAs(&r, ICS_AdobeRGB).code, 0);
    // The primaries are stored flat as x, y pairs, so index 2 is the x of the second primary, the
    // same value as row 1, column 0 of the chromaticities.
    EXPECT_FLOAT_EQ(r.tmPrims[2], ICS_AdobeRGB.chromaticities[1][0]);
    TRtoneMapping(&r, 32, 100, 1);
    // The old mapping goes at once, but a new one appears only with the next mapped read, so tms
    // must be expected to be null in between.
    EXPECT_EQ(r.tms, nullptr);
    EXPECT_TRUE(r.humanVision);
    ASSERT_EQ(ReadAs(&r, ICS_sRGB).code, 0);
    ASSERT_NE(r.tms, nullptr);
    EXPECT_TRUE(r.tms->flags & 0x1);
}

TEST(TiffToneMap, LogLuvThenFloat)
{
    bvtest::TempDir dir;
    // Quality 50 selects the 24-bit log encoding and 90 the run-length one. Both passes write to
    // the same path, so each reader is closed before the next pass overwrites its file.
    for (int q : {50, 90}) {
        std::string path = WriteHdr(dir, "tml", &ICS_XYZ, q, 40, 12);
        _ImgReader* r = TRopen(path.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->description, q == 50 ? "24-bit-Log Luv" : "RLE-Log Luv");
        EXPECT_TRUE(PmatchColorSpace(&r->cs, &ICS_XYZ, PICMall));
        ReadResult mapped = ReadAs(r, ICS_sRGB);
        ASSERT_EQ(mapped.code, 0) << r->errmsg;
        EXPECT_TRUE(Increasing(mapped.bytes, 40, 3));
        // The float read deliberately follows the 8-bit one: delivery must return to full floats
        // and match libtiff bit for bit.
        ReadResult xyz = ReadAs(r, r->cs);
        ASSERT_EQ(xyz.code, 0);
        std::vector<float> want = LibtiffFloats(path, 3);
        ASSERT_EQ(xyz.bytes.size(), want.size() * 4);
        EXPECT_EQ(std::memcmp(xyz.bytes.data(), want.data(), xyz.bytes.size()), 0);
        // A request the reader cannot map leaves float delivery intact.
        _ImgColorSpace y16 = ICS_Y16;
        ReadResult other = ReadAs(r, y16);
        EXPECT_TRUE(PmatchColorSpace(&other.cs, &r->cs, PICMall));
        // A pixel is three 4-byte floats, hence 12. The fallback may deliver fewer rows than the
        // picture has, so only the returned length is compared, starting from the first row.
        EXPECT_EQ(other.bytes.size() % 12, 0u);
        EXPECT_EQ(std::memcmp(other.bytes.data(), want.data(), other.bytes.size()), 0);
        TRclose(r);
    }
}

// Single-channel counterpart of the colour case: luminance can be mapped to 8-bit grey, and the
// later float read must still equal libtiff's output.
TEST(TiffToneMap, LogLuminance)
{
    bvtest::TempDir dir;
    std::string path = WriteHdr(dir, "tmy", &ICS_Y, 90, 50, 10);
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->description, "RLE-Log luminance");
    ReadResult gray = ReadAs(r, ICS_Y8);
    ASSERT_EQ(gray.code, 0) << r->errmsg;
    EXPECT_TRUE(Increasing(gray.bytes, 50, 1));
    ReadResult y = ReadAs(r, r->cs);
    std::vector<float> want = LibtiffFloats(path, 1);
    EXPECT_EQ(std::memcmp(y.bytes.data(), want.data(), want.size() * 4), 0);
    // RGB from luminance data is not a mapping the reader offers.
    ReadResult rgb = ReadAs(r, ICS_sRGB);
    EXPECT_TRUE(PmatchColorSpace(&rgb.cs, &r->cs, PICMall));
    TRclose(r);
}

TEST(TiffToneMap, SixteenBit)
{
    bvtest::TempDir dir;
    std::string path = dir.File("tm16.tif");
    TiffKind s;
    s.bps = 16;
    ASSERT_TRUE(WriteTiffKind(path, s));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    ReadResult rgb = ReadAs(r, ICS_sRGB);
    EXPECT_EQ(rgb.code, 0) << r->errmsg;
    EXPECT_TRUE(PmatchColorSpace(&rgb.cs, &ICS_sRGB, PICMall));
    ReadResult gray = ReadAs(r, ICS_Y16);
    EXPECT_TRUE(PmatchColorSpace(&gray.cs, &r->cs, PICMall));
    // The reader then allocates, for the first record only.
    EXPECT_EQ(gray.rect.ybottom, s.rps);
    // Six bytes per pixel are three 16-bit samples, the file's own layout, since the request for
    // 16-bit grey was not met.
    EXPECT_EQ(gray.bytes.size(), (size_t)s.w * s.rps * 6);
    TRclose(r);
    // The first reader is closed before its file is removed, and the path is then reused for a
    // one-sample grey file.
    unlink(path.c_str());
    s.spp = 1;
    s.photometric = PHOTOMETRIC_MINISBLACK;
    ASSERT_TRUE(WriteTiffKind(path, s));
    r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    ReadResult y8 = ReadAs(r, ICS_Y8);
    EXPECT_EQ(y8.code, 0) << r->errmsg;
    EXPECT_TRUE(PmatchColorSpace(&y8.cs, &ICS_Y8, PICMall));
    TRclose(r);
}

TEST(TiffToneMap, LogLuvSeparatePlanesRefused)
{
    bvtest::TempDir dir;
    std::string path = WriteHdr(dir, "tmsep", &ICS_XYZ, 50, 8, 4);
    // Patch PlanarConfiguration to 2 in the first directory.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> b(1 << 16);
    size_t n = std::fread(b.data(), 1, b.size(), f);
    ASSERT_EQ(b[0], 'I');
    // Classic little-endian TIFF keeps the offset of its first directory in bytes 4 to 7. The
    // check for 'I' above guards this byte order, which the reads below depend on too.
    uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
    ASSERT_LT(ifd + 2, n);
    int count = b[ifd] | b[ifd + 1] << 8;
    bool patched = false;
    for (int i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by 12-byte entries, each with its tag at offset 0
        // and its value at offset 8. Tag 284 holds a short stored in place, so writing its low
        // byte is enough to turn 1 into 2.
        uint8_t* e = &b[ifd + 2 + 12 * i];
        if ((e[0] | e[1] << 8) == 284) {
            std::fseek(f, (long)(e + 8 - b.data()), SEEK_SET);
            std::fputc(2, f);
            patched = true;
        }
    }
    // Closing flushes the patched byte, so this must come before the reader opens the file.
    std::fclose(f);
    ASSERT_TRUE(patched);
    TIFFReader r(path.c_str());
    EXPECT_EQ(r.errcode, IREunsupported);
    EXPECT_STREQ(r.errmsg, "LogLuv format must be contiguous");
}

namespace {

// One output row of a tone-mapped read, requested on its own.
std::vector<uint8_t> ReadRow(_ImgReader* r, const _ImgColorSpace& cs, int row, int sub)
{
    _ImgReadBuf rb;
    rb.cs = cs;
    // Covers the sub source rows behind one output row: row 37 at a subsample of 3 asks for source
    // rows 111 up to, but not including, 114.
    rb.rect = {0, r->xres, row * sub, row * sub + sub};
    rb.subsample = sub;
    std::vector<uint8_t> buf((size_t)(r->xres / sub) * ImgPixelSize(&cs));
    rb.buf = buf.data();
    EXPECT_EQ(TRreadRec(r, &rb), 0) << r->errmsg;
    return buf;
}

} // namespace

// A large picture is mapped a band of rows at a time to keep its scratch
// small; the bands must join into exactly what row-by-row reads give.
TEST(TiffToneMap, LargePictureMappedInBands)
{
    bvtest::TempDir dir;
    const int w = 1100, h = 1000;
    // Covers plain floats, run-length log and 24-bit log data in turn, so that each way of
    // decoding is joined across bands.
    for (int q : {100, 90, 50}) {
        std::string path = WriteHdr(dir, "tmband", q == 100 ? &ICS_RGB709 : &ICS_XYZ, q, w, h);
        _ImgReader* r = TRopen(path.c_str());
        ASSERT_NE(r, nullptr);
        for (int sub : {1, 3}) {
            ReadResult whole = ReadAs(r, ICS_sRGB, sub);
            ASSERT_EQ(whole.code, 0) << r->errmsg;
            size_t rowBytes = (size_t)(w / sub) * 3;
            ASSERT_EQ(whole.bytes.size(), rowBytes * (h / sub));
            // At full size the steps end on 27 * 37 = 999, the last row. At a subsample of 3 there
            // are 333 rows and the steps stop at 296, so the last row is checked separately below.
            for (int y = 0; y < h / sub; y += 37) {
                std::vector<uint8_t> row = ReadRow(r, ICS_sRGB, y, sub);
                ASSERT_EQ(std::memcmp(row.data(), &whole.bytes[(size_t)y * rowBytes], rowBytes), 0)
                    << "quality " << q << " subsample " << sub << " row " << y;
            }
            std::vector<uint8_t> last = ReadRow(r, ICS_sRGB, h / sub - 1, sub);
            EXPECT_EQ(std::memcmp(last.data(), &whole.bytes[(size_t)(h / sub - 1) * rowBytes],
                                  rowBytes), 0);
        }
        TRclose(r);
    }
}

// The mapping of a tiled file comes from its pixels alone, not from what
// pads its edge tiles: it equals that of the same pixels in strips.
TEST(TiffToneMap, TiledMapsAsItsStripTwin)
{
    bvtest::TempDir dir;
    const struct {
        const char* name;
        int spp, bps, fmt, planar;
    } cases[] = {
        {"float rgb", 3, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG},
        {"float grey", 1, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG},
        {"16-bit rgb, planes", 3, 16, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffKind s;
        s.w = 37; // two whole tile columns of 16 and 5 pixels of a third
        s.h = 23;
        s.spp = c.spp;
        s.bps = c.bps;
        s.fmt = c.fmt;
        s.photometric = c.spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        const std::string strips = dir.File("s.tif"), tiled = dir.File("t.tif");
        ASSERT_TRUE(WriteTiffKind(strips, s));
        // Changed only after the strip file is written, so both files share size and sample type.
        // The 37 by 23 picture needs 3 by 2 tiles, or 1536 stored pixels for 851 real ones;
        // counting the padding could shift the mapping.
        s.tileW = s.tileH = 16;
        s.planar = c.planar;
        ASSERT_TRUE(WriteTiffKind(tiled, s));
        const _ImgColorSpace& want = c.spp == 1 ? ICS_Y8 : ICS_sRGB;
        _ImgReader* a = TRopen(strips.c_str());
        _ImgReader* b = TRopen(tiled.c_str());
        ASSERT_TRUE(a && b);
        ReadResult fromStrips = ReadAs(a, want), fromTiles = ReadAs(b, want);
        EXPECT_EQ(fromStrips.code, 0) << a->errmsg;
        EXPECT_EQ(fromTiles.code, 0) << b->errmsg;
        EXPECT_TRUE(PmatchColorSpace(&fromTiles.cs, &want, PICMall));
        EXPECT_TRUE(fromTiles.bytes == fromStrips.bytes);
        TRclose(a);
        TRclose(b);
    }
}
