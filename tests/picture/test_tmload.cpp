/*
 * Tests loading Radiance pictures and TIFF files into brightness and chroma arrays, and mapping
 * them to display bytes. Picture inputs are built in memory by pictureBytes or bigPicture and
 * mostly loaded through loadBytes, which copies the results and the colour-space settings out of
 * the TMstruct before releasing it. TIFF inputs are written to temporary files by writeTiff or
 * assembled tag by tag. Failed loads must give an error code and cleared outputs. The low-memory
 * tests load in a child process, because the address-space limit stays in force for the process
 * that sets it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/tiff_builder.h"
#include "header.h"
#include "memory_limit.h"
#include "rgbe.h"
#include "support/tempfile.h"
#include "tmload.h"
#include "tmpack.h"

#include <unistd.h>

namespace {

// Nine pixels is just wide enough for rows to be run-length coded, which starts at eight.
const int W = 9, H = 4;

// Builds a complete picture in memory, or a damaged one on request. Without withResolu the size
// line is missing, and with fewer rows than H the size line still promises H, which gives a
// truncated file. headerLines must end each line with its own newline, because the empty line
// written after it closes the header.
std::string pictureBytes(const std::string &headerLines, bool withResolu = true,
                         int rows = H)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    fputs("#?RADIANCE\n", fp);
    fputs(headerLines.c_str(), fp);
    putc('\n', fp);
    if (withResolu)
        fputresolu(PIXSTANDARD, W, H, fp);
    std::vector<float> row(W * 3);
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < W; x++) {
            // Red climbs along the row and green down the columns. The first pixel is (0.1, 0.05,
            // 0.02), which the luminance checks rely on.
            row[3 * x] = 0.1f * (x + 1);
            row[3 * x + 1] = 0.05f * (y + 1);
            row[3 * x + 2] = 0.02f;
        }
        fwritescan(reinterpret_cast<const COLOR *>(row.data()), W, fp);
    }
    fclose(fp);
    // The length is passed along because the coded pixels can contain zero bytes.
    std::string s(buf, size);
    free(buf);
    return s;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), fp);
    fclose(fp);
}

struct Loaded {
    // The starting values of -1 differ from both a successful load and the zeros expected after a
    // failure, so an output left untouched is noticed.
    int err = -1, x = -1, y = -1;
    std::vector<TMBrightness> ls;
    std::vector<uint8_t> cs;
    // Meaningful only after a failed load; a successful one leaves it true.
    bool nullOnError = true;
    // Kept for comparing addresses only: the TMstruct it was read from has been released by the
    // time the caller sees it.
    RGBPRIMSP inputPrimaries = nullptr;
    double inputScale = 0;
};

Loaded loadBytes(const std::string &bytes, TMFlags flags = 0)
{
    Loaded r;
    TMstruct *t = tmInit(flags | TM_F_NOSTDERR, nullptr, 2.2);
    // fmemopen wants writable memory, so the stream runs over a private copy that outlives it.
    std::string copy = bytes;
    FILE *fp = fmemopen(&copy[0], copy.size(), "rb");
    TMBrightness *ls = nullptr;
    uint8_t *cs = nullptr;
    // With a null path the picture is read from the stream, which remains the caller's to close.
    // The two arrays also pass to the caller and are released with free.
    r.err = tmLoadPicture(t, &ls, &cs, &r.x, &r.y, nullptr, fp);
    fclose(fp);
    if (r.err == 0) {
        r.ls.assign(ls, ls + r.x * r.y);
        r.cs.assign(cs, cs + 3 * r.x * r.y);
    } else
        r.nullOnError = ls == nullptr && cs == nullptr && r.x == 0 && r.y == 0;
    // These settings live in the TMstruct and must be read before tmDone.
    r.inputPrimaries = t->inputPrimaries;
    r.inputScale = t->inputScale;
    free(ls);
    free(cs);
    tmDone(t);
    return r;
}

// The exposure overflow case uses two factors that are finite alone, but their product of 1e600
// exceeds a double. The degenerate primaries put all four points at the same place, and the short
// ones give two of the eight numbers. The truncated picture promises four rows and holds two. A
// header with no FORMAT line is accepted.
TEST(TmLoad, PictureCases)
{
    struct Case {
        const char *name;
        std::string bytes;
        int err;
    } cases[] = {
        {"rgbe", pictureBytes("FORMAT=32-bit_rle_rgbe\n"), 0},
        {"no format", pictureBytes(""), 0},
        {"xyze", pictureBytes("FORMAT=32-bit_rle_xyze\n"), 0},
        {"other format", pictureBytes("FORMAT=32-bit_rle_abcd\n"), 5},
        {"exposure zero", pictureBytes("EXPOSURE=0\n"), 5},
        {"exposure negative", pictureBytes("EXPOSURE=-2\n"), 5},
        {"exposure nan", pictureBytes("EXPOSURE=nan\n"), 5},
        {"exposure inf", pictureBytes("EXPOSURE=inf\n"), 5},
        {"exposure overflow", pictureBytes("EXPOSURE=1e300\nEXPOSURE=1e300\n"), 5},
        {"primaries nan",
         pictureBytes("PRIMARIES= nan .33 .29 .6 .15 .06 .333 .333\n"), 5},
        {"primaries degenerate",
         pictureBytes("PRIMARIES= .3 .3 .3 .3 .3 .3 .3 .3\n"), 5},
        {"primaries short", pictureBytes("PRIMARIES= .64 .33\n"), 5},
        {"no resolution", pictureBytes("", false), 5},
        {"truncated", pictureBytes("", true, 2), 5},
        {"not a picture", std::string("\x01\x02 junk"), 5},
    };
    for (auto &c : cases) {
        Loaded r = loadBytes(c.bytes);
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.err) {
            EXPECT_TRUE(r.nullOnError) << c.name;
            continue;
        }
        EXPECT_EQ(r.x, W) << c.name;
        EXPECT_EQ(r.y, H) << c.name;
    }
}

TEST(TmLoad, ExposureAndSpace)
{
    Loaded plain = loadBytes(pictureBytes(""));
    // Several EXPOSURE lines multiply: 2 * 0.5 = 1, so the brightness values must equal those of
    // the plain picture exactly.
    Loaded twice = loadBytes(pictureBytes("EXPOSURE=2\nEXPOSURE=0.5\n"));
    ASSERT_EQ(plain.err, 0);
    ASSERT_EQ(twice.err, 0);
    EXPECT_EQ(plain.ls, twice.ls);
    EXPECT_DOUBLE_EQ(plain.inputScale, 179.0);
    Loaded bright = loadBytes(pictureBytes("EXPOSURE=2\n"));
    // The exposure is divided back out of the scale, so doubling it halves 179 to 89.5.
    EXPECT_DOUBLE_EQ(bright.inputScale, 179.0 / 2);
    // Brightness is a natural logarithm in steps of 1/256, so halving the scale lowers it by 256 *
    // ln 2, about 177.
    EXPECT_NEAR(bright.ls[0], plain.ls[0] - 256 * log(2.0), 2);
    // the pixel (0.1, 0.05, 0.02) in cd/m2
    EXPECT_NEAR(plain.ls[0], tmCvLuminance(179 * (0.2651 * 0.1 + 0.6701 * 0.05 +
                                                  0.0648 * 0.02)),
                3);

    Loaded xyz = loadBytes(pictureBytes("FORMAT=32-bit_rle_xyze\n"));
    ASSERT_EQ(xyz.err, 0);
    // Null primaries mean the input is already XYZ. Its scale is 1, not 179, and the luminance is
    // simply the second component, 0.05.
    EXPECT_EQ(xyz.inputPrimaries, nullptr);
    EXPECT_DOUBLE_EQ(xyz.inputScale, 1.0);
    // A difference of 3 brightness steps is about 1.2 percent, which leaves room for the rounding
    // of the RGBE mantissas.
    EXPECT_NEAR(xyz.ls[0], tmCvLuminance(0.05), 3);
    EXPECT_NE(xyz.cs, plain.cs);

    Loaded own = loadBytes(pictureBytes(
        "PRIMARIES= 0.7 0.3 0.2 0.7 0.15 0.05 0.3127 0.329\n"));
    ASSERT_EQ(own.err, 0);
    EXPECT_NE(own.inputPrimaries, (RGBPRIMSP)stdprims);
}

// A picture of w x h pixels that vary along both axes.
std::string bigPicture(int w, int h)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    fputs("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", fp);
    fputresolu(PIXSTANDARD, w, h, fp);
    std::vector<float> row(3 * (size_t)w);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Red changes with each column and green with each row, so pixels stored at the wrong
            // place show up in the comparison. Blue changes in blocks of 64 columns, which
            // provides runs as well.
            row[3 * x] = 0.001f * (x % 997 + 1);
            row[3 * x + 1] = 0.01f * (y % 89 + 1);
            row[3 * x + 2] = (x / 64 + y) % 3 ? 0.5f : 4.f;
        }
        fwritescan(reinterpret_cast<const COLOR *>(row.data()), w, fp);
    }
    fclose(fp);
    std::string s(buf, size);
    free(buf);
    return s;
}

TEST(TmLoad, LargePicturesMatchRowByRowConversion)
{
    // more pixels than the first output allocation holds; a width beyond
    // run-length coding
    const struct {
        int w, h;
    } sizes[] = {{1200, 1000}, {40000, 3}};
    for (auto sz : sizes) {
        const std::string bytes = bigPicture(sz.w, sz.h);
        Loaded got = loadBytes(bytes);
        ASSERT_EQ(got.err, 0) << sz.w;
        ASSERT_EQ(got.x, sz.w);
        ASSERT_EQ(got.y, sz.h);

        TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
        // Sets by hand what the loader chooses for a picture without PRIMARIES or EXPOSURE lines:
        // the standard primaries and a scale of 179. Any other setting would make the two
        // conversions differ.
        ASSERT_EQ(tmSetSpace(t, stdprims, 179., nullptr), 0);
        std::string copy = bytes;
        FILE *fp = fmemopen(&copy[0], copy.size(), "rb");
        int w, h;
        // The stream has to be consumed in this order: header, resolution line, then one scanline
        // at a time.
        ASSERT_EQ(getheader(fp, nullptr, nullptr), 0);
        ASSERT_GE(fgetresolu(&w, &h, fp), 0);
        std::vector<COLR> scan((size_t)w);
        std::vector<TMBrightness> ls((size_t)w * h);
        std::vector<uint8_t> cs(3 * ls.size());
        for (int y = 0; y < h; y++) {
            ASSERT_EQ(freadcolrs(scan.data(), w, fp), 0);
            // The chroma index is three times the brightness index, since each pixel has three
            // chroma bytes and one brightness value.
            ASSERT_EQ(tmCvColrs(t, &ls[(size_t)y * w], &cs[3 * (size_t)y * w],
                                scan.data(), w),
                      0);
        }
        fclose(fp);
        tmDone(t);
        EXPECT_TRUE(got.ls == ls) << sz.w;
        EXPECT_TRUE(got.cs == cs) << sz.w;
    }
}

// In a child process: loads the bytes with 256 MB of address space to
// spare and exits 0 when the load fails cleanly as a bad file.
void loadWithLittleMemory(const std::string &bytes)
{
    std::string copy = bytes;
    FILE *fp = fmemopen(&copy[0], copy.size(), "rb");
    // The flags leave out TM_F_NOSTDERR because the calling test matches the message printed on
    // stderr.
    TMstruct *t = tmInit(0, nullptr, 2.2);
    // The limit is applied after the stream and the TMstruct exist, so that only the load itself
    // has to live within it. Exit code 3 marks a failed setup, apart from 1 for a wrong result.
    if (fp == nullptr || t == nullptr || !memlimit::limitAddressSpace((size_t)256 << 20))
        _exit(3);
    TMBrightness *ls = nullptr;
    uint8_t *cs = nullptr;
    int x, y;
    const int err = tmLoadPicture(t, &ls, &cs, &x, &y, nullptr, fp);
    // _exit does not flush stdio buffers, so the message is pushed out first.
    fflush(stderr);
    _exit(err == TM_E_BADFILE && ls == nullptr && cs == nullptr ? 0 : 1);
}

TEST(TmLoad, HugeHeaderOverLittleDataFailsWithoutClaimingTheRaster)
{
    // Both declare just under the pixel cap; the whole raster would take
    // over 1.2 GB, the data present is a few bytes.
    const std::string pixels = "\x10\x20\x30\x81\x11\x21\x31\x81\x12\x22\x32";
    // The first width is far too large for run-length coding, so its data is read as flat pixels.
    // The second picture's data opens with a run-length header for 16000 (0x3e80) and a run of
    // five, so it takes the coded path and runs dry there.
    const std::string cases[] = {
        "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 3 +X 88888888\n" + pixels,
        "#?RADIANCE\n\n-Y 16000 +X 16000\n\x02\x02\x3e\x80\x85\x01" + pixels,
    };
    // The statement runs in a child process, so neither the memory limit nor _exit reaches the
    // test program itself.
    for (const std::string &bytes : cases)
        EXPECT_EXIT(loadWithLittleMemory(bytes), ::testing::ExitedWithCode(0),
                    "tmLoadPicture: file cannot be opened or is the wrong type");
}

TEST(TmLoad, ArgumentErrors)
{
    TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    TMBrightness *ls;
    int x, y;
    EXPECT_EQ(tmLoadPicture(nullptr, &ls, nullptr, &x, &y, "x", nullptr), TM_E_TMINVAL);
    // Neither a path nor a stream is given here, and the next call has nowhere to put the
    // brightness array. The null chroma pointer is allowed, as the calls after it get as far as
    // opening the file.
    EXPECT_EQ(tmLoadPicture(t, &ls, nullptr, &x, &y, nullptr, nullptr), TM_E_ILLEGAL);
    EXPECT_EQ(tmLoadPicture(t, nullptr, nullptr, &x, &y, "x", nullptr), TM_E_ILLEGAL);
    EXPECT_EQ(tmLoadPicture(t, &ls, nullptr, &x, &y, "/nonexistent/p.hdr", nullptr),
              TM_E_BADFILE);
    // For a file that cannot be opened, errorFunction holds the path instead of a function name.
    EXPECT_STREQ(t->errorFunction, "/nonexistent/p.hdr");
    EXPECT_EQ(tmLoadTIFF(t, &ls, nullptr, &x, &y, "/nonexistent/p.tif", nullptr),
              TM_E_BADFILE);
    tmDone(t);
}

TEST(TmLoad, PictureFromFile)
{
    bvtest::TempFile p(".hdr");
    writeFile(p.path(), pictureBytes("FORMAT=32-bit_rle_rgbe\n"));
    TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    TMBrightness *ls;
    int x, y;
    // No chroma is requested, so only the brightness array has to be freed.
    ASSERT_EQ(tmLoadPicture(t, &ls, nullptr, &x, &y, p.path().c_str(), nullptr), 0);
    EXPECT_EQ(x * y, W * H);
    free(ls);
    tmDone(t);

    uint8_t *ps;
    // The three numeric settings may be passed as 0. The pixel array belongs to the caller.
    ASSERT_EQ(tmMapPicture(&ps, &x, &y, TM_F_BW, stdprims, 0, 0, 0, p.path().c_str(),
                           nullptr),
              0);
    EXPECT_EQ(x, W);
    free(ps);
}

TEST(TmLoad, PcondMissingFailsCleanly)
{
    bvtest::TempFile p(".hdr");
    writeFile(p.path(), pictureBytes(""));
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent-bin", 1);
    // The outputs start out non-null and nonzero, so the checks below can tell that the failing
    // call cleared them.
    uint8_t *ps = reinterpret_cast<uint8_t *>(1);
    int x = 5, y = 5;
    // With TM_F_VEIL the mapping depends on an outside program looked up through PATH, which now
    // names no usable directory.
    int err = tmMapPicture(&ps, &x, &y, TM_F_VEIL | TM_F_NOSTDERR, stdprims, 2.2, 32,
                           100, p.path().c_str(), nullptr);
    // PATH is restored before the checks, so a failed expectation cannot leave later tests without
    // their tools.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(err, TM_E_BADFILE);
    EXPECT_EQ(ps, nullptr);
    EXPECT_EQ(x, 0);
}

// ---- TIFF ----

struct TiffSpec {
    uint16_t phot, comp, fmt, bits, spp, planar;
    bool prims;
    double stonits; // 0: none
};

std::string writeTiff(const TiffSpec &s, bvtest::TempFile &p)
{
    TIFF *t = TIFFOpen(p.path().c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.phot);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.comp);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.fmt);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    if (s.prims) {
        // TIFFSetField is variadic and converts nothing: these tags take pointers to float, while
        // the stonits value below goes in as a double.
        float pr[6] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f}, wp[2] = {0.3127f, 0.329f};
        TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, pr);
        TIFFSetField(t, TIFFTAG_WHITEPOINT, wp);
    }
    // NaN compares unequal to 0, so the NaN case does get its tag written.
    if (s.stonits != 0)
        TIFFSetField(t, TIFFTAG_STONITS, s.stonits);
    bool luv = s.phot == PHOTOMETRIC_LOGLUV || s.phot == PHOTOMETRIC_LOGL;
    // Lets the log codec take float rows and encode them itself. The tag belongs to that codec, so
    // it can be set only after the compression.
    if (luv)
        TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    // Separate planes are written one sample per pixel each, so planar 16-bit RGB makes three
    // passes of 9 samples, where contiguous RGB makes one pass of 27. LogLuv rows hold three
    // floats per pixel and LogL rows one.
    int planes = s.planar == PLANARCONFIG_SEPARATE ? s.spp : 1;
    int per = planes > 1 ? 1 : (luv ? (s.phot == PHOTOMETRIC_LOGL ? 1 : 3) : s.spp);
    // The row starts as zeros, and sample sizes that the loop below does not fill, 8 and 64 bits,
    // are written that way.
    std::vector<uint8_t> row((size_t)W * per * (luv ? 4 : s.bits / 8) + 16);
    for (int plane = 0; plane < planes; plane++)
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W * per; x++) {
                if (luv || s.bits == 32) {
                    // x counts samples, so with three per pixel x % 3 is the component. The first
                    // pixel is (0.25, 0.35, 0.45), and its middle value is the Y expected for the
                    // LogLuv cases.
                    float v = 0.25f + 0.1f * (x % 3) + 0.01f * y;
                    memcpy(&row[4 * x], &v, 4);
                } else if (s.bits == 16) {
                    // The largest value is 20000 + 6000 + 300 = 26300, which fits in 16 bits.
                    uint16_t v = (uint16_t)(20000 + 3000 * (x % 3) + 100 * y);
                    memcpy(&row[2 * x], &v, 2);
                }
            }
            TIFFWriteScanline(t, row.data(), y, plane);
        }
    TIFFClose(t);
    return p.path();
}

TEST(TmLoad, TiffKinds)
{
    struct Case {
        const char *name;
        TiffSpec spec;
        int err;
        // Whether a chroma array is expected back. Grey input loads without one and leaves the
        // pointer null, even though the caller asked for chroma.
        bool chroma;
    } cases[] = {
        {"luv32", {PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG, 1, 16, 3, 1, false, 0}, 0, true},
        {"luv24", {PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG24, 1, 16, 3, 1, false, 0}, 0, true},
        {"logl", {PHOTOMETRIC_LOGL, COMPRESSION_SGILOG, 1, 16, 1, 1, false, 0}, 0, false},
        {"float grey", {PHOTOMETRIC_MINISBLACK, 1, 3, 32, 1, 1, false, 0}, 0, false},
        {"float rgb", {PHOTOMETRIC_RGB, 1, 3, 32, 3, 1, false, 0}, 0, true},
        {"float rgb prims", {PHOTOMETRIC_RGB, 1, 3, 32, 3, 1, true, 2.0}, 0, true},
        {"grey16", {PHOTOMETRIC_MINISBLACK, 1, 1, 16, 1, 1, false, 0}, 0, false},
        {"rgb48", {PHOTOMETRIC_RGB, 1, 1, 16, 3, 1, false, 0}, 0, true},
        {"rgb48 planar", {PHOTOMETRIC_RGB, 1, 1, 16, 3, 2, false, 0}, 5, false},
        {"grey16 planar", {PHOTOMETRIC_MINISBLACK, 1, 1, 16, 2, 2, false, 0}, 5, false},
        {"float rgba", {PHOTOMETRIC_RGB, 1, 3, 32, 4, 1, false, 0}, 5, false},
        {"grey16 two samples", {PHOTOMETRIC_MINISBLACK, 1, 1, 16, 2, 1, false, 0}, 5, false},
        {"8-bit rgb", {PHOTOMETRIC_RGB, 1, 1, 8, 3, 1, false, 0}, 5, false},
        {"float 64", {PHOTOMETRIC_MINISBLACK, 1, 3, 64, 1, 1, false, 0}, 5, false},
        {"stonits nan", {PHOTOMETRIC_RGB, 1, 3, 32, 3, 1, false, NAN}, 5, false},
        {"stonits negative", {PHOTOMETRIC_RGB, 1, 3, 32, 3, 1, false, -1}, 5, false},
    };
    for (auto &c : cases) {
        bvtest::TempFile p(".tif");
        writeTiff(c.spec, p);
        TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
        TMBrightness *ls = nullptr;
        uint8_t *cs = nullptr;
        int x = -1, y = -1;
        int err = tmLoadTIFF(t, &ls, &cs, &x, &y, p.path().c_str(), nullptr);
        EXPECT_EQ(err, c.err) << c.name;
        if (err == 0) {
            EXPECT_EQ(x, W) << c.name;
            EXPECT_EQ(y, H) << c.name;
            EXPECT_EQ(cs != nullptr, c.chroma) << c.name;
            EXPECT_NE(ls[0], TM_NOBRT) << c.name;
        } else {
            EXPECT_EQ(ls, nullptr) << c.name;
            EXPECT_EQ(cs, nullptr) << c.name;
            EXPECT_EQ(x, 0) << c.name;
        }
        // Without a primaries tag the input shares the display's primaries, down to the same
        // pointer. With the tag it gets its own, and stonits becomes the input scale.
        if (!strcmp(c.name, "float rgb")) {
            EXPECT_EQ(t->inputPrimaries, t->displayPrimaries);
        }
        if (!strcmp(c.name, "float rgb prims")) {
            EXPECT_NE(t->inputPrimaries, t->displayPrimaries);
            EXPECT_DOUBLE_EQ(t->inputScale, 2.0);
        }
        if (!strcmp(c.name, "luv32") || !strcmp(c.name, "luv24")) {
            // LogLuv data is already XYZ, shown by the null primaries.
            EXPECT_EQ(t->inputPrimaries, nullptr);
            EXPECT_NEAR(ls[0], tmCvLuminance(0.35), 4) << c.name; // Y of pixel 0
        }
        free(ls);
        free(cs);
        tmDone(t);
    }
}

TEST(TmLoad, MapTiffGreyAndColour)
{
    bvtest::TempFile p(".tif");
    writeTiff({PHOTOMETRIC_RGB, 1, 3, 32, 3, 1, false, 0}, p);
    for (int grey : {0, 1}) {
        uint8_t *ps = nullptr;
        int x, y;
        ASSERT_EQ(tmMapTIFF(&ps, &x, &y, grey ? TM_F_BW : 0, stdprims, 0, 0, 0,
                            p.path().c_str(), nullptr),
                  0);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(x, W);
        // Grey output has one byte per pixel and colour three, so 36 or 108 bytes here.
        size_t bytes = (size_t)W * H * (grey ? 1 : 3);
        int sum = 0;
        for (size_t i = 0; i < bytes; i++)
            sum += ps[i];
        EXPECT_GT(sum, 0);
        free(ps);
    }
    uint8_t *ps;
    int x, y;
    // The file is good, so the error comes from the null display primaries.
    EXPECT_EQ(tmMapTIFF(&ps, &x, &y, TM_F_NOSTDERR, nullptr, 0, 0, 0, p.path().c_str(),
                        nullptr),
              TM_E_ILLEGAL);
}

} // namespace

// In a child process with 48 MB of address space to spare: exits 0 when
// loading fails cleanly as a bad file.
void loadTiffWithLittleMemory(const std::string &path)
{
    TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    // As in the picture version, the TMstruct is created before the limit applies, and exit code 3
    // means the setup failed.
    if (t == nullptr || !memlimit::limitAddressSpace((size_t)48 << 20))
        _exit(3);
    TMBrightness *ls = nullptr;
    uint8_t *cs = nullptr;
    int x, y;
    const int err = tmLoadTIFF(t, &ls, &cs, &x, &y, path.c_str(), nullptr);
    _exit(err == TM_E_BADFILE && ls == nullptr ? 0 : 1);
}

TEST(TmLoad, UncompressedTiffRowBeyondFileFailsWithoutClaimingIt)
{
    // a float RGB row of 240 MB in a file of a few hundred bytes
    TiffBuilder tb;
    int d = tb.AddIfd();
    // 20000000 pixels of three 4-byte floats make the 240 MB row, five times the memory the child
    // may claim. The loader therefore has to notice that the data is too short before it allocates
    // the row.
    tb.Longs(d, 256, {20000000});
    tb.Longs(d, 257, {1});
    tb.Shorts(d, 258, {32, 32, 32});
    tb.Shorts(d, 259, {COMPRESSION_NONE});
    tb.Shorts(d, 262, {PHOTOMETRIC_RGB});
    // The single strip holds 64 bytes and its byte count below says so too. Only the size of the
    // row contradicts it.
    tb.BlobOffset(d, 273, std::vector<uint8_t>(64, 0x40));
    tb.Shorts(d, 277, {3});
    tb.Longs(d, 278, {1});
    tb.Longs(d, 279, {64});
    // The tags have been added in ascending order, as a TIFF directory requires.
    tb.Shorts(d, 339, {SAMPLEFORMAT_IEEEFP, SAMPLEFORMAT_IEEEFP, SAMPLEFORMAT_IEEEFP});
    bvtest::TempFile p(".tif");
    const std::vector<uint8_t> bytes = tb.Build();
    writeFile(p.path(), std::string(bytes.begin(), bytes.end()));
    EXPECT_EXIT(loadTiffWithLittleMemory(p.path()), ::testing::ExitedWithCode(0), "");
}

