// Files that other programs wrote (tests/data/wild): each is read through
// the reader registry and its pixels compared with an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "colormat.h"
#include "dmessage.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "imgreader.h"
#include "pimage.h"
#include "readjpeg.h"
#include "support/tools.h"

namespace {

// Opens sample files through the reader registry, reads the whole picture and sets it against
// ImageMagick, netpbm, pfstools or djpeg, or against values written down here. A test builds a
// path with wild, opens it with Opened and gets its pixels from readWhole or readRGB8. Where both
// sides are 8-bit RGB, expectNear compares the two interleaved buffers with a tolerance for each
// channel. The last two tests check the message for refused files, partly on damaged copies, and
// that later failures on one reader replace its error code and text.
std::string wild(const char* name)
{
    return std::string(BV_SOURCE_DIR) + "/tests/data/wild/" + name;
}

// Owns the reader for one scope. The destructor closes it, so a test may leave early through a
// failed ASSERT. r stays null when the file is refused, and a caller must check that before using
// it.
struct Opened {
    _ImgReader* r;
    // Tests that count the captured messages pass quiet as 0, so that the open reports them.
    explicit Opened(const std::string& path, int quiet = 1) : r(nullptr)
    {
        // The registry must be filled before the open looks for a reader. This runs for each
        // Opened, so many times in one process.
        PloadStandardReaders();
        r = PopenImageF(path.c_str(), quiet, nullptr);
    }
    ~Opened()
    {
        if (r)
            r->ri->close(r);
    }
};

// The whole picture in the caller's buffer; the read's code in *code.
template <class T>
std::vector<T> readWhole(_ImgReader* r, const _ImgColorSpace& cs, int* code)
{
    // A copy, because cs may be a shared constant such as ICS_sRGB or the reader's own cs, and
    // cstatic is changed for the request.
    _ImgColorSpace want = cs;
    want.cstatic = 0;
    // Counted in elements of T, not bytes: a 3 by 2 RGB picture gets 18. T must match the sample
    // type that cs asks for, since the buffer is handed over as plain bytes.
    std::vector<T> px((size_t)r->xres * r->yres * ImgPixelLen[cs.format]);
    // The rectangle lists x from and to, then y from and to, with the ends exclusive; the 1 after
    // it asks for full resolution.
    _ImgReadBuf rb = {want, {0, r->xres, 0, r->yres}, 1, reinterpret_cast<uchar*>(px.data())};
    *code = r->ri->readRec(r, &rb);
    // A read may leave rb.buf pointing at another buffer. The picture would then not be in px,
    // which would still hold its initial zeros.
    EXPECT_EQ(rb.buf, reinterpret_cast<uchar*>(px.data())) << r->file << ": " << r->errmsg;
    return px;
}

std::vector<uchar> readRGB8(const std::string& path)
{
    Opened o(path);
    // EXPECT with a separate null check, because ASSERT returns without a value and cannot be used
    // in a function that returns one. The empty vector then fails the size check in expectNear.
    EXPECT_NE(o.r, nullptr) << path;
    if (!o.r)
        return {};
    int code = -1;
    std::vector<uchar> px = readWhole<uchar>(o.r, ICS_sRGB, &code);
    EXPECT_EQ(code, 0) << path << ": " << o.r->errmsg;
    return px;
}

// ImageMagick's 8-bit RGB samples of a file.
std::vector<uchar> magickRGB8(const std::string& path)
{
    std::string out;
    // The rgb: format is bare interleaved samples without a header, so the number of bytes is all
    // that can be checked against the picture's size.
    EXPECT_EQ(bvtest::RunTool({"convert-im6.q16hdri", path, "-depth", "8", "rgb:-"}, &out), 0)
        << path;
    return std::vector<uchar>(out.begin(), out.end());
}

// ImageMagick's samples as floats, 1.0 for its full quantum.
std::vector<float> magickFloats(const std::string& path)
{
    std::string out;
    EXPECT_EQ(bvtest::RunTool({"convert-im6.q16hdri", path, "-define",
                               "quantum:format=floating-point", "-depth", "32", "rgb:-"},
                              &out),
              0)
        << path;
    // Division drops a tail shorter than one float. The bytes are copied as they come, so they
    // have to be in the host's byte order.
    std::vector<float> v(out.size() / 4);
    memcpy(v.data(), out.data(), v.size() * 4);
    return v;
}

// bmptopnm's pixels, scaled from its maxval to 0..255 with rounding.
std::vector<uchar> netpbmRGB8(const std::string& path)
{
    std::string out;
    EXPECT_EQ(bvtest::RunTool({"bmptopnm", path}, &out), 0) << path;
    int w = 0, h = 0, maxval = 0, used = 0;
    // %n stores how many characters were consumed and does not count in sscanf's result, hence 3.
    // One whitespace byte follows maxval, so the samples start at used + 1: for a header of "P6",
    // "3 2" and "31" on separate lines, used is 9 and the samples start at 10. A maxval above 255
    // would mean two bytes per sample, which the loop below does not handle.
    if (sscanf(out.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval < 1 ||
        maxval > 255 || out.size() < (size_t)used + 1 + 3u * w * h) {
        ADD_FAILURE() << "unexpected bmptopnm output for " << path;
        return {};
    }
    std::vector<uchar> px(3u * w * h);
    // Adding half of maxval makes the division round to nearest: with maxval 31, a sample of 16
    // gives (4080 + 15) / 31 = 132. The inner cast keeps bytes above 127 from turning negative
    // where char is signed.
    for (size_t i = 0; i < px.size(); i++)
        px[i] = (uchar)(((uchar)out[used + 1 + i] * 255 + maxval / 2) / maxval);
    return px;
}

// Both buffers hold interleaved RGB, so i % 3 selects the channel's tolerance. A size mismatch
// returns from this function only; the calling test goes on.
void expectNear(const std::vector<uchar>& ours, const std::vector<uchar>& theirs,
                const int tolerance[3], const char* who, const std::string& file)
{
    ASSERT_EQ(ours.size(), theirs.size()) << who << " " << file;
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_LE(std::abs(ours[i] - theirs[i]), tolerance[i % 3])
            << who << " " << file << " sample " << i << ": " << (int)ours[i] << " vs "
            << (int)theirs[i];
}

// ---------------------------------------------------------------- BMP

TEST(WildBmp, OddRle4RunsReadAsImageMagickReadsThem)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    const std::string f = wild("rle4_odd.bmp");
    const int exact[3] = {0, 0, 0};
    expectNear(readRGB8(f), magickRGB8(f), exact, "ImageMagick", f);
}

// Palette bytes taken for pixels would shift the samples, so exact agreement with two independent
// readers shows that the pixel data was found at the right place.
TEST(WildBmp, PaletteInTrueColourFileIsSkipped)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("bmptopnm", "netpbm"));
    const std::string f = wild("palette24.bmp");
    const std::vector<uchar> ours = readRGB8(f);
    const int exact[3] = {0, 0, 0};
    expectNear(ours, magickRGB8(f), exact, "ImageMagick", f);
    expectNear(ours, netpbmRGB8(f), exact, "bmptopnm", f);
}

TEST(WildBmp, BitFieldsScaleEachWidthToFullRange)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("bmptopnm", "netpbm"));
    struct Case {
        const char* file;
        int bits[3];  // channel widths
        bool netpbm;  // bmptopnm takes bytes, not fields, from 32-bit pixels
    };
    const Case cases[] = {
        {"rgb555.bmp", {5, 5, 5}, true},
        {"rgb565.bmp", {5, 6, 5}, true},
        {"bitfields16.bmp", {4, 4, 1}, true},
        {"bitfields32.bmp", {12, 8, 4}, false},
    };
    // One level of slack, for scaling that rounds differently.
    const int nearly[3] = {1, 1, 1};
    for (const Case& c : cases) {
        const std::string f = wild(c.file);
        const std::vector<uchar> ours = readRGB8(f);
        // Six pixels of three samples, top row first. The rows are three pixels wide, so the
        // bottom left pixel starts at index 9.
        ASSERT_EQ(ours.size(), 18u) << c.file;
        // every file holds white at the bottom left
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(ours[9 + k], 255) << c.file;
        if (c.netpbm)
            expectNear(ours, netpbmRGB8(f), nearly, "bmptopnm", f);
        // ImageMagick shifts narrow fields up rather than scaling them
        int shifted[3];
        // Shifting a field of b bits up leaves its maximum short of 255 by 256 / 2^b - 1. Five
        // bits give 31 << 3 = 248, which is 7 short with 8 allowed; one bit gives 128, which is
        // 127 short with 128 allowed. Fields of 8 bits or more differ by rounding only.
        for (int k = 0; k < 3; k++)
            shifted[k] = c.bits[k] >= 8 ? 1 : 256 >> c.bits[k];
        expectNear(ours, magickRGB8(f), shifted, "ImageMagick", f);
    }
}

// ---------------------------------------------------------------- HDR

TEST(WildHdr, ZeroPrimariesMeanTheStandardOnesWithAWarning)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    const std::string f = wild("zero_primaries.hdr");
    // The capture has to exist before the open, because the warning is raised while the file is
    // being opened.
    bvtest::MessageCapture cap;
    Opened o(f, 0);
    ASSERT_NE(o.r, nullptr);
    ASSERT_EQ(cap.Notices().size(), 1u);
    EXPECT_EQ(cap.Notices()[0].cls, DMCwarning);
    EXPECT_EQ(cap.Notices()[0].text, f + ": degenerate color primaries, standard ones assumed");
    // A warning alone is not enough: the reader's colour space must really hold the standard
    // values in place of the file's zeros.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++)
            EXPECT_FLOAT_EQ(o.r->cs.chromaticities[i][j], stdprims[i][j]);
    int code = -1;
    // Asking for the reader's own space keeps a colour conversion out of the comparison, which is
    // about decoding.
    std::vector<float> ours = readWhole<float>(o.r, o.r->cs, &code);
    EXPECT_EQ(code, 0) << o.r->errmsg;
    std::vector<float> theirs = magickFloats(f);
    ASSERT_EQ(ours.size(), theirs.size());
    // RGBE keeps 8 bits below a pixel's largest channel; Radiance decodes a
    // code at the middle of its step, ImageMagick at its bottom
    for (size_t i = 0; i < ours.size(); i++) {
        // The first sample of the pixel that sample i belongs to: for i = 7 this is 6, and top is
        // the largest of samples 6, 7 and 8.
        const size_t p = i - i % 3;
        const float top = std::max(theirs[p], std::max(theirs[p + 1], theirs[p + 2]));
        // The largest channel's code lies in 128..255, so one step is at most top / 128, and the
        // half step between the two decoders stays inside it. For top = 1.0 the code is 128, a
        // step is 0.0078 and the expected difference 0.0039. The small constant leaves room for
        // rounding where top is 0.
        EXPECT_NEAR(ours[i], theirs[i], top / 128 + 1e-6) << i;
    }
}

// A picture without light offers no level to scale the exposure from, so each format's 8-bit read
// must still succeed and give plain zeros.
TEST(WildHdr, PicturesWithoutLightMapToBlack)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireMagickCoder("EXR", "libmagickcore-6.q16hdri-6-extra"));
    const char* files[] = {"black.exr", "black.hdr", "black_float.tif", "black16.tif",
                           "black_logluv.tif"};
    for (const char* name : files) {
        const std::string f = wild(name);
        Opened o(f);
        ASSERT_NE(o.r, nullptr) << name;
        // Grey files are requested as grey and the rest as sRGB, both with 8-bit samples, so one
        // loop can check either.
        const _ImgColorSpace& cs = o.r->cs.format == IPFgray ? ICS_Y8 : ICS_sRGB;
        int code = -1;
        std::vector<uchar> ours = readWhole<uchar>(o.r, cs, &code);
        ASSERT_EQ(code, 0) << name << ": " << o.r->errmsg;
        for (uchar v : ours)
            ASSERT_EQ(v, 0) << name;
        // the independent reader sees black too
        if (std::string(name) != "black_logluv.tif") {
            // ImageMagick writes three samples per pixel for grey files too. The count differs
            // from ours, but that does not matter when each sample only has to be zero.
            for (uchar v : magickRGB8(f))
                ASSERT_EQ(v, 0) << name;
        }
    }
}

// RGB of Rec. 709 primaries to XYZ as pfstools converts it.
void rgbToXYZ(const float* rgb, double* xyz)
{
    // Rows give X, Y and Z; columns weigh R, G and B. The middle row sums to 1, so white at 1, 1,
    // 1 has a Y of 1. More exact figures would not help, since the test compares with pfstools'
    // own result to one part in ten thousand.
    static const double m[3][3] = {{0.412424, 0.357579, 0.180464},
                                   {0.212656, 0.715158, 0.0721856},
                                   {0.0193324, 0.119193, 0.950444}};
    for (int i = 0; i < 3; i++)
        xyz[i] = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
}

// pfsin's channels X, Y and Z of a file, planar.
std::vector<float> pfsXYZ(const std::string& path, int w, int h)
{
    std::string out;
    EXPECT_EQ(bvtest::RunTool({"pfsin", path}, &out), 0);
    // The text header ends with ENDH and the binary floats follow directly, hence end + 4. A 3 by
    // 2 picture needs 18 floats, or 72 bytes, after it.
    const size_t end = out.find("ENDH");
    const size_t n = 3u * w * h;
    if (end == std::string::npos || out.size() < end + 4 + 4 * n) {
        ADD_FAILURE() << "unexpected pfsin output";
        return {};
    }
    std::vector<float> v(n);
    memcpy(v.data(), out.data() + end + 4, 4 * n);
    return v;
}

TEST(WildHdr, FloatExrChannelsKeepFullPrecision)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsin", "pfstools"));
    const std::string f = wild("float32.exr");
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    // The tables and index sums below are written for 3 by 2 pixels, so another size must stop the
    // test here.
    ASSERT_EQ(o.r->xres, 3);
    ASSERT_EQ(o.r->yres, 2);
    int code = -1;
    std::vector<float> ours = readWhole<float>(o.r, o.r->cs, &code);
    ASSERT_EQ(code, 0) << o.r->errmsg;
    // values as written: beyond half's range, and finer than its steps
    const float want[18] = {1e6f, 2e5f,       5e9f, 0.1234567f, 0.7654321f, 0.5f,
                            70000.f, 1.f,     2.f,  0.f,        0.f,        0.f,
                            3.3333333f, 65504.f, 0.0009765625f, 1e-6f, 123456.7f, 7.25f};
    // Equality without a tolerance, since no arithmetic should touch the samples when they are
    // read in the file's own space.
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(ours[i], want[i]) << i;
    std::vector<float> xyz = pfsXYZ(f, 3, 2);
    ASSERT_EQ(xyz.size(), 18u);
    // ours is interleaved while xyz holds one plane of six values after another. Pixel 4 has its
    // RGB at ours[12] onwards, but its Y at xyz[1 * 6 + 4], which is xyz[10].
    for (int p = 0; p < 6; p++) {
        double mine[3];
        rgbToXYZ(&ours[3 * p], mine);
        // The relative part suits samples from 1e-6 up to 5e9. The absolute part is for pixel 3,
        // which is black and would otherwise get a tolerance of zero.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(mine[c], xyz[c * 6 + p], 1e-4 * std::fabs(mine[c]) + 1e-9)
                << "pixel " << p << " channel " << c;
    }
    // 8-bit requests still tone-map the float data
    std::vector<uchar> rgb8 = readWhole<uchar>(o.r, ICS_sRGB, &code);
    // This is a second read on the same open reader in a different space. Its outcome is checked,
    // not its pixel values.
    EXPECT_EQ(code, 0) << o.r->errmsg;
}

// ---------------------------------------------------------------- TIFF, JPEG

TEST(WildTiff, UntypedSamplesReadAsUnsigned)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    const std::string f = wild("void.tif");
    // No tolerance, because a signed reading would alter the samples that have their top bit set.
    const int exact[3] = {0, 0, 0};
    expectNear(readRGB8(f), magickRGB8(f), exact, "ImageMagick", f);
}

TEST(WildJpeg, TruncatedFileKeepsItsRowsAndSaysSo)
{
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    const std::string f = wild("cut.jpg");
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    int code = -1;
    std::vector<uchar> ours = readWhole<uchar>(o.r, ICS_sRGB, &code);
    // Truncation is reported through the code, yet the buffer still holds a usable picture, which
    // is compared with djpeg's below.
    EXPECT_EQ(code, IREtruncated);
    EXPECT_STREQ(o.r->errmsg, "Premature end of JPEG file");
    // djpeg warns and fails, but writes the same rows
    std::string out, err;
    // djpeg exits with 2 when it finished with warnings. The float DCT is chosen to match the kind
    // the reader uses, which keeps the differences small.
    EXPECT_EQ(bvtest::RunTool({"djpeg", "-dct", "float", "-ppm", f}, &out, &err), 2);
    EXPECT_NE(err.find("Premature end of JPEG file"), std::string::npos) << err;
    int w = 0, h = 0, maxval = 0, used = 0;
    ASSERT_EQ(sscanf(out.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used), 3);
    // Widening w first makes the whole product size_t, the type of ours.size(). The sizes must
    // agree before the loop below indexes both buffers.
    ASSERT_EQ((size_t)w * h * 3, ours.size());
    std::vector<uchar> theirs(out.begin() + used + 1, out.end());
    // the two float inverse DCTs round differently: a few levels at edges
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        const int d = std::abs(ours[i] - theirs[i]);
        worst = std::max(worst, d);
        sum += d;
    }
    // The two limits catch different errors: the first bounds a single bad sample, the second a
    // general drift. A constant offset of 2 levels would pass the first and fail the second.
    EXPECT_LE(worst, 6);
    EXPECT_LT(sum / ours.size(), 1.0);
}

// ---------------------------------------------------------------- reasons

std::vector<uchar> fileBytes(const std::string& path)
{
    std::vector<uchar> v;
    // A file that does not open gives an empty vector, which the test below catches by its size
    // check or its failed search.
    FILE* fp = fopen(path.c_str(), "rb");
    for (int c; fp && (c = getc(fp)) != EOF;)
        v.push_back((uchar)c);
    if (fp)
        fclose(fp);
    return v;
}

TEST(WildOpen, RefusedFilesReportTheReadersReason)
{
    // a 2-bit BMP: a depth the format once allowed
    std::vector<uchar> bmp2 = fileBytes(wild("rgb555.bmp"));
    ASSERT_GT(bmp2.size(), 30u);
    // Byte 28 is the low byte of the bit depth: 14 bytes of file header, then 14 into the info
    // header.
    bmp2[28] = 2;
    // an OpenEXR file with a compression the library does not know
    std::vector<uchar> exr = fileBytes(wild("float32.exr"));
    // The length is passed because the text contains zero bytes, where a plain C string would end.
    // Name and type take 12 bytes each with their terminators, which makes 24.
    const std::string attr("compression\0compression\0", 24);
    auto at = std::search(exr.begin(), exr.end(), attr.begin(), attr.end());
    ASSERT_NE(at, exr.end());
    // A four-byte size stands between the type and the value, so the value is at 24 + 4 = 28 from
    // the match.
    at[attr.size() + 4] = 99;
    std::vector<uchar> bmpCut = fileBytes(wild("rgb555.bmp"));
    // Forty bytes end inside the info header, which starts at byte 14 and is itself at least 40
    // bytes long.
    bmpCut.resize(40);
    struct Case {
        std::string path;
        std::string expect; // after "<path>: "
        // When true, only the start of the message is compared, and more than five further
        // characters must follow it as the actual reason.
        bool prefixOnly;
    };
    // Named objects, so that the temporary files last until the loop has opened them by path.
    const bvtest::TempFile bmpFile(".bmp", std::string(bmp2.begin(), bmp2.end()));
    const bvtest::TempFile exrFile(".exr", std::string(exr.begin(), exr.end()));
    const bvtest::TempFile cutFile(".bmp", std::string(bmpCut.begin(), bmpCut.end()));
    const std::string& bmpPath = bmpFile.path();
    const std::string& exrPath = exrFile.path();
    const std::string& cutPath = cutFile.path();
    const Case cases[] = {
        {wild("palette.tif"),
         "Unsupported feature: palette (indexed) colour (photometric interpretation 3)", false},
        {bmpPath,
         "Unsupported feature: BMP of a depth other than 1, 4, 8, 16, 24 or 32 bits (such as "
         "2-bit)",
         false},
        {cutPath, "Truncated file: Truncated BMP image", false},
        {exrPath, "Format error: ", true},
    };
    for (const Case& c : cases) {
        // A new capture for each case, made before the open, keeps the expected count at one
        // message per file.
        bvtest::MessageCapture cap;
        Opened o(c.path, 0);
        EXPECT_EQ(o.r, nullptr) << c.path;
        ASSERT_EQ(cap.Notices().size(), 1u) << c.path;
        const std::string text = cap.Notices()[0].text;
        const std::string want = c.path + ": " + c.expect;
        if (c.prefixOnly) {
            EXPECT_GT(text.size(), want.size() + 5) << text;
        }
        EXPECT_EQ(c.prefixOnly ? text.substr(0, want.size()) : text, want);
    }
}

// Puts one reader through three failures in a row. The expected texts differ from step to step, so
// a message left over from the previous failure would show.
TEST(WildOpen, FailedRenderSetsAFreshCodeAndText)
{
    Opened o(wild("cut.jpg"));
    ASSERT_NE(o.r, nullptr);
    _ImgStruct thumb = {};
    thumb.csp = &ICS_sRGB;
    EXPECT_EQ(JRgetThumbnail(o.r, &thumb), IREunsupported);
    EXPECT_STREQ(o.r->errmsg, "no thumbnail");
    bvtest::MessageCapture cap;
    _ImgStruct im = {8, 8, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_EQ(PrenderImageR(&im, o.r, 1), 0);
    EXPECT_EQ(o.r->errcode, IREtruncated);
    EXPECT_STREQ(o.r->errmsg, "Premature end of JPEG file");
    // A width of zero is refused for its size, and that must replace the truncation code and text
    // left by the render above.
    _ImgStruct none = {0, 8, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_EQ(PrenderImageR(&none, o.r, 1), 0);
    EXPECT_EQ(o.r->errcode, IREunknown);
    EXPECT_STREQ(o.r->errmsg, "Illegal output resolution");
    // im went in without a buffer and may have been given one before the render failed, so it is
    // released although the call returned 0.
    PfreeImage(&im);
}

} // namespace
