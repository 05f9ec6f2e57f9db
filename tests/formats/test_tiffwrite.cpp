/*
 * Checks the TIFF writer from the choice of encoding to the finished file. Pixels builds a
 * patterned image with its write buffer, TiffWriteImage stores it in a temporary file, and libtiff
 * reopens that file to check tags and samples. Encoding names and the software text are tested by
 * direct calls without a file. The metadata test also reads its tags back through the EXIF code,
 * so writer and reader must agree on how each field is stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "colormat.h"
#include "exif.h"
#include "tiffin.h"
#include "tiffmsg.h"
#include "writetiff.h"
#include "support/tempfile.h"

namespace {

// Owns the samples and a write buffer that points into them. A copy's wb.img would still point at
// the first object's bytes, and csp keeps the caller's pointer, so the colour space must outlive
// this object.
struct Pixels {
    std::vector<uint8_t> bytes;
    _ImgWriteBuf wb;
    Pixels(int w, int h, const _ImgColorSpace* cs)
    {
        int pb = ImgPixelSize(cs);
        bytes.resize((size_t)w * h * pb);
        // The sum is cut to its low byte: i = 7 gives 259 + 1 = 260, stored as 4. The i / 7 term
        // keeps the pattern from being a plain ramp.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (uint8_t)(i * 37 + i / 7);
        if (cs->dtype == IDTfloat) {
            // Replaces the byte pattern, which could form unusable floats. The exponent changes
            // every three values and cycles from -3 to 1, while the factor lies between 0.8 and
            // 1.2: i = 4 gives 10^-2 * 1.04 = 0.0104.
            float* f = (float*)bytes.data();
            // Moderate colours over a wide range of levels.
            for (size_t i = 0; i < bytes.size() / 4; ++i)
                f[i] = std::pow(10.0f, (float)((i / 3) % 5) - 3) * (0.8f + 0.04f * (i * 7 % 11));
        }
        wb.xres = w;
        wb.yres = h;
        wb.rowsize = w * pb;
        wb.pixaspect = 1;
        wb.csp = cs;
        wb.info = defImgInfo;
        wb.img = bytes.data();
    }
    // Sets the value together with its flag; without this call the info keeps its defaults.
    void Quality(int q)
    {
        wb.info.quality = q;
        wb.info.flags |= IIFquality;
    }
};

// Returns -1 when the file cannot be examined, which no successful write length can equal.
long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// TIFFGetField writes through an untyped argument, so T must be exactly the type libtiff uses for
// the tag, such as uint16_t for compression and uint32_t for rows per strip. An absent tag without
// a default leaves the fallback in place.
template <typename T> T Tag(TIFF* tif, uint32_t tag, T fallback)
{
    T v = fallback;
    TIFFGetField(tif, tag, &v);
    return v;
}

// Changes the sample type and layout of a copy, so primaries and gamma stay those of the base.
_ImgColorSpace Space(const _ImgColorSpace& base, int dtype, int format)
{
    _ImgColorSpace cs = base;
    cs.dtype = dtype;
    cs.format = format;
    return cs;
}

} // namespace

TEST(TiffWrite, EncodingNames)
{
    _ImgColorSpace rgb16 = Space(ICS_sRGB, IDTushort, IPFrgb);
    _ImgColorSpace gray16 = ICS_Y16;
    _ImgColorSpace rgba = Space(ICS_sRGB, IDTubyte, IPFrgba);
    _ImgColorSpace cmyk = Space(ICS_sRGB, IDTubyte, IPFcmyk);
    struct Case { const _ImgColorSpace* cs; int q; const char* want; };
    // For 8-bit data only 100 in this table avoids LZW, while 16-bit data stays uncompressed even
    // at 10. Float RGB switches at 50, 51 and 100 between 24-bit log, run-length log and plain
    // floats, but XYZ stays run-length at 100. A null name means the space cannot be written.
    const Case cases[] = {
        {&ICS_sRGB, 100, "TIFF 24-bit RGB"},
        {&ICS_sRGB, 99, "TIFF LZW RGB"},
        {&ICS_sRGB, -1, "TIFF LZW RGB"},
        {&ICS_Y8, 100, "TIFF 8-bit grayscale"},
        {&ICS_Y8, 0, "TIFF LZW grayscale"},
        {&rgb16, 10, "TIFF 48-bit RGB"},
        {&gray16, 100, "TIFF 16-bit grayscale"},
        {&ICS_RGB709, 100, "TIFF 96-bit RGB"},
        {&ICS_Y, 100, "TIFF 32-bit grayscale"},
        {&ICS_RGB709, 50, "TIFF 24-bit-Log Luv"},
        {&ICS_RGB709, 51, "TIFF RLE-Log Luv"},
        {&ICS_XYZ, 50, "TIFF 24-bit-Log Luv"},
        {&ICS_XYZ, 100, "TIFF RLE-Log Luv"},
        {&ICS_Y, 99, "TIFF RLE-Log luminance"},
        {&ICS_RGB709dB, 100, nullptr},
        {&ICS_LogL16, 100, nullptr},
        {&rgba, 100, nullptr},
        {&cmyk, 100, nullptr},
        {&ICS_ENORM, 100, nullptr},
        {nullptr, 100, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = TiffSupportedCS(c.cs, c.q);
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr) << c.q;
        else
            EXPECT_STREQ(got, c.want);
    }
}

// Covers the uncompressed and the LZW path, both of which must return the samples unchanged.
TEST(TiffWrite, EightBitRGB)
{
    for (int q : {100, 99}) {
        Pixels px(40, 30, &ICS_AdobeRGB);
        px.Quality(q);
        bvtest::TempFile file(".tif");
        const std::string path = file.path();
        long len = TiffWriteImage(path.c_str(), &px.wb);
        ASSERT_GT(len, 0) << TiffMessageBuffer;
        // The returned length must be that of the complete file on disk, so it has to include the
        // directory and not just the pixel data.
        EXPECT_EQ(len, FileSize(path));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // In the TIFF standard, compression 1 is none and 5 is LZW; photometric 2 is RGB.
        EXPECT_EQ(Tag<uint16_t>(tif, TIFFTAG_COMPRESSION, 0), q == 100 ? 1 : 5);
        EXPECT_EQ(Tag<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0), 2);
        // libtiff hands out pointers to its own arrays, so they must be used before TIFFClose. The
        // primaries are x, y pairs for red, green and blue, which makes index 2 the x of green.
        float* prims = nullptr;
        float* white = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &prims));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white));
        EXPECT_FLOAT_EQ(prims[2], 0.21f);
        EXPECT_FLOAT_EQ(white[1], 0.329f);
        std::vector<uint8_t> row(40 * 3);
        for (int y = 0; y < 30; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
            ASSERT_EQ(std::memcmp(row.data(), px.bytes.data() + y * 120, 120), 0);
        }
        TIFFClose(tif);
    }
}

TEST(TiffWrite, RowsPerStrip)
{
    struct Case { int w, h; uint32_t want; };
    // The counts match strips of up to 8192 bytes with at least one row. A 100 pixel row takes 300
    // bytes, so 27 rows make 8100 and a 28th would not fit; 2000 pixels take 6000 bytes, leaving
    // one row; ten short rows are limited by the image height.
    const Case cases[] = {{2000, 3, 1}, {100, 10, 10}, {100, 50, 27}};
    for (const Case& c : cases) {
        Pixels px(c.w, c.h, &ICS_sRGB);
        bvtest::TempFile file(".tif");
        const std::string path = file.path();
        ASSERT_GT(TiffWriteImage(path.c_str(), &px.wb), 0);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        EXPECT_EQ(Tag<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, 0), c.want) << c.w;
        TIFFClose(tif);
    }
}

// The log encodings store XYZ, so the test converts the RGB source with the same primaries and
// compares that with libtiff's decoded floats.
TEST(TiffWrite, LogLuvFromRGB)
{
    for (int q : {50, 51}) {
        Pixels px(33, 7, &ICS_RGB709);
        px.Quality(q);
        bvtest::TempFile file(".tif");
        const std::string path = file.path();
        ASSERT_GT(TiffWriteImage(path.c_str(), &px.wb), 0) << TiffMessageBuffer;
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // 34677 is the 24-bit log compression and 34676 the run-length one; both carry the LogLuv
        // photometric value 32845.
        EXPECT_EQ(Tag<uint16_t>(tif, TIFFTAG_COMPRESSION, 0), q == 50 ? 34677 : 34676);
        EXPECT_EQ(Tag<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0), 32845);
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        RGBPRIMS prims;
        std::memcpy(prims, ICS_RGB709.chromaticities, sizeof prims);
        COLORMAT mat;
        ASSERT_TRUE(comprgb2xyzWBmat(mat, prims));
        std::vector<float> row(33 * 3);
        const float* src = (const float*)px.bytes.data();
        // The 24-bit form has coarser steps, so it gets twice the tolerance. Adding the luminance
        // xyz[1] to the component below keeps the limit from shrinking to nothing where X or Z is
        // small: with X = 0.9 and Y = 1 it is 0.04 * 1.9 = 0.076.
        double tol = q == 50 ? 0.04 : 0.02;
        for (int y = 0; y < 7; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
            for (int x = 0; x < 33; ++x) {
                COLOR xyz;
                colortrans(xyz, mat, src + (y * 33 + x) * 3);
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(row[x * 3 + i], xyz[i], tol * (std::fabs(xyz[i]) + xyz[1])) << x << " " << y;
            }
        }
        TIFFClose(tif);
    }
}

TEST(TiffWrite, NoEncoding)
{
    _ImgColorSpace rgba = Space(ICS_sRGB, IDTubyte, IPFrgba);
    Pixels px(4, 4, &rgba);
    bvtest::TempFile file(".tif");
    const std::string path = file.path();
    EXPECT_EQ(TiffWriteImage(path.c_str(), &px.wb), 0);
    // A writable image, so that the path or the null argument is the only reason for the next
    // failures. Its pixel pointer is cleared last because the earlier calls need it.
    Pixels ok(4, 4, &ICS_sRGB);
    EXPECT_EQ(TiffWriteImage("/nonexistent/dir/x.tif", &ok.wb), 0);
    EXPECT_EQ(TiffWriteImage("", &ok.wb), 0);
    EXPECT_EQ(TiffWriteImage(path.c_str(), nullptr), 0);
    ok.wb.img = nullptr;
    EXPECT_EQ(TiffWriteImage(path.c_str(), &ok.wb), 0);
}

// The text is the version when source information is present. Without it, linear 16-bit data still
// gets a fixed name, while other data gets none.
TEST(TiffWrite, SoftwareText)
{
    _ImgColorSpace lin16 = Space(ICS_sRGB, IDTushort, IPFrgb);
    lin16.gamma = 1;
    _ImgColorSpace gam16 = Space(ICS_sRGB, IDTushort, IPFrgb);
    struct Case { const _ImgColorSpace* cs; const char* version; const char* want; };
    const Case cases[] = {
        {&lin16, nullptr, "dcraw"},
        {&lin16, "dcraw 9.28", "dcraw 9.28"},
        {&gam16, "MyCam 1.0", "MyCam 1.0"},
        {&gam16, nullptr, nullptr},
        {&ICS_sRGB, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Pixels px(2, 2, c.cs);
        // Make, model and version share one flag, so they are filled in together before it is set.
        if (c.version) {
            std::strcpy(px.wb.info.make, "Make");
            std::strcpy(px.wb.info.model, "Model");
            std::strcpy(px.wb.info.version, c.version);
            px.wb.info.flags |= IIFsource;
        }
        const char* got = gammaHack(&px.wb);
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.want);
    }
}

TEST(TiffWrite, MetadataTags)
{
    Pixels px(8, 4, &ICS_sRGB);
    _ImgInfo& info = px.wb.info;
    std::strcpy(info.params, "a=1\n");
    std::strcpy(info.comments, "Nice\n");
    std::strcpy(info.make, "Maker");
    std::strcpy(info.model, "Model X");
    std::strcpy(info.version, "fw 2");
    std::strcpy(info.capdate, "2011:02:03 04:05:06");
    std::strcpy(info.owner, "Jo");
    info.stonits = 179.5f;
    info.xdensity = 300;
    info.orient = 6;
    // Every optional field needs its flag as well as its value.
    info.flags |= IIFparams | IIFcomments | IIFsource | IIFcapdate | IIFowner | IIFstonits |
                  IIFxdensity | IIForient;
    px.wb.pixaspect = 2;
    bvtest::TempFile file(".tif");
    const std::string path = file.path();
    ASSERT_GT(TiffWriteImage(path.c_str(), &px.wb), 0);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The newline inside the joined text becomes a semicolon and the final one is dropped. Reading
    // back must split the text again and restore both newlines.
    EXPECT_STREQ(Tag<const char*>(tif, TIFFTAG_IMAGEDESCRIPTION, ""), "a=1;Nice");
    // The vertical density is the horizontal one times the pixel aspect: 300 * 2 = 600.
    EXPECT_EQ(Tag<float>(tif, TIFFTAG_YRESOLUTION, 0), 600.0f);
    EXPECT_EQ(Tag<uint16_t>(tif, TIFFTAG_ORIENTATION, 0), 6);
    double nits = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_STONITS, &nits));
    // Exact comparison works because 179.5 has an exact binary form, both as the float in info and
    // as the double read from the tag.
    EXPECT_EQ(nits, 179.5);
    TIFFClose(tif);
    // The EXIF mapping reads the same tags back.
    TIFFin fin;
    ASSERT_TRUE(fin.OpenFile(path.c_str()));
    // Starts from the defaults rather than from info, so the values checked below have to come
    // from the file.
    _ImgInfo back = defImgInfo;
    GetExifInfo(&back, &fin);
    EXPECT_STREQ(back.params, "a=1\n");
    EXPECT_STREQ(back.comments, "Nice\n");
    EXPECT_STREQ(back.make, "Maker");
    EXPECT_STREQ(back.version, "fw 2");
    EXPECT_STREQ(back.capdate, "2011:02:03 04:05:06");
    EXPECT_STREQ(back.owner, "Jo");
    EXPECT_EQ(back.stonits, 179.5f);
    EXPECT_EQ(back.xdensity, 300.0f);
    EXPECT_EQ(back.orient, 6);
}
