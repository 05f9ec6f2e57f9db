// Interoperability with independent tools: tiffinfo, tiffcp and ImageMagick
// read what we write, and we read what they write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/tiff_testfiles.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "readtiff.h"
#include "writetiff.h"

namespace {

// The HDRI build works with floating-point samples, which the float comparisons below depend on.
// The name serves both to run the program and to check that it is installed.
const char* kMagick = "convert-im6.q16hdri";

// A file that cannot be opened gives an empty vector, which the callers notice when they compare
// sizes or contents.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Everything of frame n in the reader's own encoding (or in cs when given).
std::vector<uint8_t> ReadOurs(const std::string& path, int frame = 0,
                              const _ImgColorSpace* cs = nullptr)
{
    // The checks here are EXPECT because ASSERT returns without a value and so needs a void
    // function. A file that does not open therefore gives an empty vector.
    _ImgReader* r = TRopen(path.c_str());
    EXPECT_NE(r, nullptr) << path;
    if (r == nullptr)
        return {};
    EXPECT_EQ(TRseekFrame(r, frame, ISMabsolute), 0);
    _ImgReadBuf rb;
    // The color space and size are taken after the seek, since frames of one file can differ in
    // both, as the tests with several pages show.
    rb.cs = cs ? *cs : r->cs;
    rb.rect = {0, r->xres, 0, r->yres};
    rb.subsample = 1;
    std::vector<uint8_t> buf((size_t)r->xres * r->yres * ImgPixelSize(&rb.cs));
    rb.buf = buf.data();
    EXPECT_EQ(TRreadRec(r, &rb), 0) << r->errmsg;
    // The reader gets a pointer through rb.buf, and what this function returns is buf, so the
    // pixels must have gone there and not to another buffer.
    EXPECT_EQ(rb.buf, buf.data());
    TRclose(r);
    return buf;
}

// Neither 29 nor 17 is a multiple of 16, so 16 by 16 tiles come out two across and two down, with
// the right and bottom ones partly filled.
struct Image {
    int w = 29, h = 17;
    _ImgColorSpace cs;
    std::vector<uint8_t> bytes;
};

// Fills a pattern that depends on column, row and channel, so that swapped planes, shifted rows or
// misplaced tiles change the bytes. Float samples rise from left to right over about two decades
// and stay positive, which the logarithmic encodings need.
Image MakeImage(const _ImgColorSpace& cs)
{
    Image im;
    im.cs = cs;
    int n = ImgPixelLen[cs.format];
    im.bytes.resize((size_t)im.w * im.h * ImgPixelSize(&cs));
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
            for (int c = 0; c < n; ++c) {
                // Counts samples, not bytes, which is why the wider types index through a cast
                // pointer.
                size_t i = ((size_t)y * im.w + x) * n + c;
                // Runs from 0 to 249/250. At x = 1, y = 0, c = 0 it is 9/250 = 0.036, stored as 9
                // in a byte and 2359 in 16 bits.
                double t = (x * 9 + y * 5 + c * 40) % 250 / 250.0;
                if (cs.dtype == IDTubyte)
                    im.bytes[i] = (uint8_t)(t * 255);
                else if (cs.dtype == IDTushort)
                    ((uint16_t*)im.bytes.data())[i] = (uint16_t)(t * 65535);
                else
                    ((float*)im.bytes.data())[i] =
                        (float)(std::pow(10.0, 2.0 * x / im.w - 1) * (0.8 + 0.1 * c + 0.1 * t));
            }
    return im;
}

// Returns the writer's result, which the callers need to be above 0. Together with the color
// space, quality decides which encoding the file gets; see kEncodings.
long WriteOurs(const std::string& path, const Image& im, int quality)
{
    _ImgWriteBuf wb;
    wb.xres = im.w;
    wb.yres = im.h;
    wb.rowsize = im.w * ImgPixelSize(&im.cs);
    wb.pixaspect = 1;
    wb.csp = &im.cs;
    wb.info = defImgInfo;
    wb.info.quality = quality;
    std::strcpy(wb.info.comments, "Nice\n");
    wb.info.stonits = 179;
    // The flags mark which info fields are filled in. They are added to the defaults, so whatever
    // defImgInfo already marks stays marked.
    wb.info.flags |= IIFquality | IIFcomments | IIFstonits;
    wb.img = im.bytes.data();
    return TiffWriteImage(path.c_str(), &wb);
}

// Float samples equal within a relative tolerance (of the sample and of
// the pixel's second sample, Y for XYZ data).
void ExpectNearFloats(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                      double tol, int channels)
{
    ASSERT_EQ(got.size(), want.size());
    const float* g = (const float*)got.data();
    const float* w = (const float*)want.data();
    for (size_t i = 0; i < got.size() / 4; ++i) {
        // LogLuv keeps luminance apart from color, so the error of X or Z follows the pixel's Y
        // and may be large beside a small sample. For i = 5 the index is 5 - 2 + 1 = 4, the second
        // sample of the second pixel.
        double ref = std::fabs(w[i]) + (channels == 3 ? w[i - i % 3 + 1] : 0);
        ASSERT_NEAR(g[i], w[i], tol * ref) << i;
    }
}

struct Encoding {
    const char* name;
    const _ImgColorSpace* cs;
    int quality;
    const char* compression; // as tiffinfo names it
    const char* photometric;
};

_ImgColorSpace Rgb16()
{
    _ImgColorSpace cs = ICS_sRGB;
    cs.dtype = IDTushort;
    return cs;
}
// A named object, because the tables below keep pointers to it.
const _ImgColorSpace kRgb16 = Rgb16();

// Quality selects the file encoding: ICS_sRGB is stored plain at 100 and with LZW at 90, while
// ICS_RGB709 gives floats at 100, 32-bit LogLuv at 90 and 24-bit LogLuv at 50. The names become
// test names, so they must be unique and hold no spaces or dashes.
const Encoding kEncodings[] = {
    {"rgb24", &ICS_sRGB, 100, "None", "RGB color"},
    {"rgblzw", &ICS_sRGB, 90, "LZW", "RGB color"},
    {"gray8", &ICS_Y8, 100, "None", "min-is-black"},
    {"graylzw", &ICS_Y8, 90, "LZW", "min-is-black"},
    {"rgb48", &kRgb16, 90, "None", "RGB color"},
    {"gray16", &ICS_Y16, 90, "None", "min-is-black"},
    {"rgb96", &ICS_RGB709, 100, "None", "RGB color"},
    {"gray32", &ICS_Y, 100, "None", "min-is-black"},
    {"luv24", &ICS_RGB709, 50, "SGILog24", "CIE Log2(L) (u',v')"},
    {"luv32", &ICS_RGB709, 90, "SGILog", "CIE Log2(L) (u',v')"},
    {"xyzluv", &ICS_XYZ, 100, "SGILog", "CIE Log2(L) (u',v')"},
    {"logl", &ICS_Y, 90, "SGILog", "CIE Log2(L)"},
};

// Comparing six characters catches both SGILog and SGILog24. These encodings lose precision, so
// their tests compare within a tolerance instead of byte for byte.
bool IsLog(const Encoding& e)
{
    return std::strncmp(e.compression, "SGILog", 6) == 0;
}

// ImageMagick's raw dump of a file, as 8-bit, 16-bit or float samples.
bool MagickRaw(const std::string& path, const _ImgColorSpace& cs, std::vector<uint8_t>* out,
               bool asFloat8 = false)
{
    // The directory lasts until the function returns, so the raw file has to be read into out
    // before that.
    bvtest::TempDir dir;
    std::string raw = dir.File("magick.raw");
    std::string kind = cs.format == IPFgray ? "gray:" : "rgb:";
    std::vector<std::string> args = {kMagick, path};
    // asFloat8 asks for floats from a file that is rendered in 8 bits, whatever the sample type of
    // cs. The options stand after the input path and so apply to the raw output.
    if (cs.dtype == IDTfloat || asFloat8) {
        args.insert(args.end(), {"-define", "quantum:format=floating-point", "-depth", "32"});
    } else {
        args.insert(args.end(), {"-depth", cs.dtype == IDTushort ? "16" : "8"});
    }
    // Little-endian output, as the callers read the bytes through uint16_t and float pointers in
    // the host's order.
    args.insert(args.end(), {"-endian", "LSB", kind + raw});
    bool ok = bvtest::RunTool(args) == 0;
    *out = ReadFileBytes(raw);
    return ok;
}

class WriterInterop : public ::testing::TestWithParam<Encoding> {};

} // namespace

TEST_P(WriterInterop, TiffinfoListsTags)
{
    // A missing tool makes the test fail; it is not skipped.
    ASSERT_TRUE(bvtest::RequireTool("tiffinfo", "libtiff-tools"));
    const Encoding& e = GetParam();
    Image im = MakeImage(*e.cs);
    bvtest::TempDir dir;
    std::string path = dir.File(std::string(e.name) + ".tif");
    ASSERT_GT(WriteOurs(path, im, e.quality), 0);
    std::string info;
    ASSERT_EQ(bvtest::RunTool({"tiffinfo", path}, &info), 0);
    // The newline after the compression name keeps "SGILog" from matching a file that is really
    // "SGILog24".
    for (std::string want :
         {std::string("Image Width: 29 Image Length: 17"),
          std::string("Compression Scheme: ") + e.compression + "\n",
          std::string("Photometric Interpretation: ") + e.photometric,
          std::string("ImageDescription: Nice"), std::string("Resolution: 72, 72 pixels/inch")})
        EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
    if (!IsLog(e)) {
        // Bits per sample from the pixel size in memory: 16-bit RGB has 6 bytes and 3 samples, so
        // 8 * 6 / 3 = 16. Log files pack a pixel differently, so the sum does not hold for them.
        std::string bits = "Bits/Sample: " + std::to_string(8 * ImgPixelSize(e.cs) /
                                                            ImgPixelLen[e.cs->format]);
        EXPECT_NE(info.find(bits), std::string::npos) << info;
    }
}

TEST_P(WriterInterop, TiffcpCopiesEqual)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffcp", "libtiff-tools"));
    const Encoding& e = GetParam();
    Image im = MakeImage(*e.cs);
    bvtest::TempDir dir;
    std::string path = dir.File(std::string(e.name) + ".tif"), copy = dir.File("copy.tif");
    ASSERT_GT(WriteOurs(path, im, e.quality), 0);
    if (std::strcmp(e.compression, "SGILog24") == 0) {
        // tiffcp cannot copy 24-bit LogLuv as it stands (its own files
        // neither); re-coded as 32-bit LogLuv the values stay.
        ASSERT_EQ(bvtest::RunTool({"tiffcp", "-c", "sgilog", path, copy}), 0);
        // Re-coding from 24 to 32 bits rounds the values again, so 1.5 percent is allowed,
        // measured by ExpectNearFloats against sample plus Y.
        ExpectNearFloats(ReadOurs(copy), ReadOurs(path), 0.015, 3);
    } else {
        ASSERT_EQ(bvtest::RunTool({"tiffcp", path, copy}), 0);
        EXPECT_EQ(ReadOurs(copy), ReadOurs(path));
    }
    // The other encodings are lossless, float ones included, so our reader must give back exactly
    // the bytes that were written.
    if (!IsLog(e)) {
        EXPECT_EQ(ReadOurs(path), im.bytes);
    }
}

// libtiff's own 8-bit view of LogLuv data, which ImageMagick uses: a fixed
// XYZ to RGB matrix and gamma 2.
uint8_t LibtiffLuvByte(const float* xyz, int c)
{
    // Each row sums to 1, so a pixel with X = Y = Z stays grey.
    static const double m[3][3] = {
        {2.690, -1.276, -0.414}, {-1.022, 1.978, 0.044}, {0.061, -0.224, 1.163}};
    double v = m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2];
    // Gamma 2 is a square root: v = 0.25 gives 256 * 0.5 = 128. Clamping first keeps negative
    // values, which saturated colors produce, away from the root, and values from 1 up at 255.
    return (uint8_t)(v <= 0 ? 0 : v >= 1 ? 255 : (int)(256 * std::sqrt(v)));
}

TEST_P(WriterInterop, MagickReadsEqual)
{
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick-6.q16hdri"));
    const Encoding& e = GetParam();
    Image im = MakeImage(*e.cs);
    bvtest::TempDir dir;
    std::string path = dir.File(std::string(e.name) + ".tif");
    ASSERT_GT(WriteOurs(path, im, e.quality), 0);
    std::vector<uint8_t> ours = ReadOurs(path);
    std::vector<uint8_t> theirs;
    if (!IsLog(e)) {
        ASSERT_TRUE(MagickRaw(path, *e.cs, &theirs));
        if (e.cs->dtype != IDTfloat) {
            EXPECT_EQ(theirs, ours);
        } else {
            ASSERT_EQ(theirs.size(), ours.size());
            const float* a = (const float*)theirs.data();
            const float* b = (const float*)ours.data();
            // Floats pass through another program's arithmetic, so they are compared within a
            // relative 1e-6, while integer samples above must be identical.
            for (size_t i = 0; i < ours.size() / 4; ++i)
                ASSERT_NEAR(a[i], b[i], 1e-6 * std::fabs(b[i])) << i;
        }
    } else if (std::strcmp(e.photometric, "CIE Log2(L)") != 0) {
        // ImageMagick takes libtiff's 8-bit RGB rendering of LogLuv.
        ASSERT_TRUE(MagickRaw(path, ICS_RGB709, &theirs, true));
        ASSERT_EQ(theirs.size(), ours.size());
        const float* got = (const float*)theirs.data();
        // Our reader returns these LogLuv files as XYZ floats, the input that LibtiffLuvByte
        // expects.
        const float* xyz = (const float*)ours.data();
        for (size_t i = 0; i < ours.size() / 4; ++i) {
            // i / 3 * 3 is the first sample of the pixel and i % 3 the channel: i = 5 takes the
            // XYZ values from index 3 and computes blue.
            int want = LibtiffLuvByte(xyz + i / 3 * 3, (int)(i % 3));
            // One step of 255 is allowed for rounding, with a little more for the float
            // arithmetic.
            ASSERT_NEAR(got[i] * 255, want, 1.01) << i;
        }
    } else {
        // LogL: ImageMagick's rendering rises with the luminance we read.
        ASSERT_TRUE(MagickRaw(path, ICS_Y, &theirs, true));
        ASSERT_EQ(theirs.size(), ours.size());
        const float* got = (const float*)theirs.data();
        // Compares both ends of the first row, where MakeImage puts about 0.08 on the left and 6.8
        // on the right. The exact rendering is not checked.
        EXPECT_LT(got[0], got[im.w - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, WriterInterop, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& i) { return i.param.name; });

namespace {

// The options go to tiffcp between its name and the two files; base describes the source file it
// copies.
struct Variant {
    const char* name;
    TiffKind base;
    std::vector<std::string> options;
};

// fmt is the TIFF sample format, 1 for unsigned integers and 3 for floats. Fields not set here
// keep the defaults of TiffKind.
TiffKind Base(int bps, int fmt, int spp)
{
    TiffKind s;
    s.bps = bps;
    s.fmt = fmt;
    s.spp = spp;
    s.photometric = spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    return s;
}

std::vector<Variant> TiffcpVariants()
{
    // The variants change compression, tiling, planes or strip height but not the samples, so the
    // copy must read the same as its source. The -w and -l values are the tile width and length,
    // -r the rows per strip.
    return {
        {"lzw8", Base(8, 1, 3), {"-c", "lzw"}},
        {"zip16", Base(16, 1, 3), {"-c", "zip"}},
        {"lzwfloat", Base(32, 3, 3), {"-c", "lzw"}},
        {"packgray", Base(8, 1, 1), {"-c", "packbits"}},
        {"tiles", Base(8, 1, 3), {"-t", "-w", "16", "-l", "16"}},
        {"tiles16gray", Base(16, 1, 1), {"-t", "-w", "32", "-l", "16", "-c", "lzw"}},
        {"separate", Base(8, 1, 3), {"-p", "separate"}},
        // tiffcp changes the planes of 8-bit data only.
        {"septiles", Base(8, 1, 3), {"-p", "separate", "-t", "-w", "16", "-l", "16"}},
        {"rows1", Base(8, 1, 3), {"-r", "1"}},
    };
}

class TiffcpFiles : public ::testing::TestWithParam<Variant> {};

} // namespace

TEST_P(TiffcpFiles, ReadEqual)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffcp", "libtiff-tools"));
    const Variant& v = GetParam();
    bvtest::TempDir dir;
    std::string src = dir.File("src.tif"), dst = dir.File(std::string(v.name) + ".tif");
    ASSERT_TRUE(WriteTiffKind(src, v.base));
    std::vector<std::string> args = {"tiffcp"};
    args.insert(args.end(), v.options.begin(), v.options.end());
    args.insert(args.end(), {src, dst});
    ASSERT_EQ(bvtest::RunTool(args), 0);
    // Both sides come from our reader, so this checks that the layout makes no difference; the
    // source's pixel values themselves are not tested here.
    EXPECT_EQ(ReadOurs(dst), ReadOurs(src));
}

INSTANTIATE_TEST_SUITE_P(Variants, TiffcpFiles, ::testing::ValuesIn(TiffcpVariants()),
                         [](const ::testing::TestParamInfo<Variant>& i) { return i.param.name; });

TEST(TiffcpFile, SeveralPages)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffcp", "libtiff-tools"));
    bvtest::TempDir dir;
    std::string a = dir.File("pa.tif"), b = dir.File("pb.tif"), both = dir.File("pab.tif");
    TiffKind sb = Base(16, 1, 1);
    // The second page differs in width, depth and channels, so taking the size or color space from
    // the other page would show up in the comparison.
    sb.w = 11;
    ASSERT_TRUE(WriteTiffKind(a, Base(8, 1, 3)));
    ASSERT_TRUE(WriteTiffKind(b, sb));
    ASSERT_EQ(bvtest::RunTool({"tiffcp", a, b, both}), 0);
    EXPECT_EQ(ReadOurs(both, 0), ReadOurs(a));
    EXPECT_EQ(ReadOurs(both, 1), ReadOurs(b));
}

TEST(TiffcpFile, LogLuv)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffcp", "libtiff-tools"));
    // tiffcp codes float samples as they are: they come back as CIE XYZ.
    bvtest::TempDir dir;
    std::string src = dir.File("lsrc.tif"), dst = dir.File("lluv.tif");
    Image im = MakeImage(ICS_RGB709);
    // Quality 100 stores plain float RGB, so the logarithmic coding below is done by tiffcp and
    // not by our writer.
    ASSERT_GT(WriteOurs(src, im, 100), 0);
    ASSERT_EQ(bvtest::RunTool({"tiffcp", "-c", "sgilog", src, dst}), 0);
    _ImgReader* r = TRopen(dst.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(PmatchColorSpace(&r->cs, &ICS_XYZ, PICMall));
    EXPECT_STREQ(r->description, "RLE-Log Luv");
    TRclose(r);
    // The RGB numbers are compared directly with the XYZ ones: tiffcp did no color conversion, so
    // the same three numbers return under another name, within 1 percent.
    ExpectNearFloats(ReadOurs(dst), im.bytes, 0.01, 3);
    // Our 8-bit rendering of it works too.
    EXPECT_EQ(ReadOurs(dst, 0, &ICS_sRGB).size(), (size_t)im.w * im.h * 3);
}

namespace {

struct MagickCase {
    const char* name;
    const _ImgColorSpace* cs;
    std::vector<std::string> options;
};

// cs describes both the raw input and the encoding expected back. The options choose compression,
// tiles or separate planes for the output and leave the sample values alone.
std::vector<MagickCase> MagickCases()
{
    return {
        {"rgb8", &ICS_sRGB, {}},
        {"lzw", &ICS_sRGB, {"-compress", "lzw"}},
        {"zip16", &kRgb16, {"-compress", "zip"}},
        {"gray8", &ICS_Y8, {}},
        {"gray16tiles", &ICS_Y16, {"-define", "tiff:tile-geometry=16x16"}},
        {"tiles", &ICS_sRGB, {"-define", "tiff:tile-geometry=16x16"}},
        {"planes", &ICS_sRGB, {"-interlace", "plane"}},
        {"planes16", &kRgb16, {"-interlace", "plane", "-compress", "lzw"}},
        {"float", &ICS_RGB709, {"-compress", "zip"}},
        {"floatgray", &ICS_Y, {"-compress", "zip"}},
    };
}

class MagickFiles : public ::testing::TestWithParam<MagickCase> {};

} // namespace

TEST_P(MagickFiles, ReadEqual)
{
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick-6.q16hdri"));
    const MagickCase& c = GetParam();
    Image im = MakeImage(*c.cs);
    bvtest::TempDir dir;
    std::string raw = dir.File("in.raw"), out = dir.File(std::string(c.name) + ".tif");
    {
        // The block closes the stream, and so flushes it, before ImageMagick opens the file.
        std::ofstream f(raw, std::ios::binary);
        f.write((const char*)im.bytes.data(), (std::streamsize)im.bytes.size());
    }
    bool isFloat = c.cs->dtype == IDTfloat;
    // A raw file has no header, so its size, byte order and sample format must be given ahead of
    // its name.
    std::vector<std::string> args = {kMagick, "-size", std::to_string(im.w) + "x" + std::to_string(im.h),
                                     "-endian", "LSB"};
    if (isFloat)
        args.insert(args.end(), {"-define", "quantum:format=floating-point", "-depth", "32"});
    else
        args.insert(args.end(), {"-depth", c.cs->dtype == IDTushort ? "16" : "8"});
    args.push_back((c.cs->format == IPFgray ? "gray:" : "rgb:") + raw);
    // Asks for a grey picture, so that the file has one sample per pixel and its size matches
    // im.bytes.
    if (c.cs->format == IPFgray)
        args.insert(args.end(), {"-colorspace", "gray"});
    // These follow the input name, so they act on the file being written.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(out);
    ASSERT_EQ(bvtest::RunTool(args), 0);
    std::vector<uint8_t> ours = ReadOurs(out);
    ASSERT_EQ(ours.size(), im.bytes.size());
    if (!isFloat) {
        EXPECT_EQ(ours, im.bytes);
    } else {
        const float* a = (const float*)ours.data();
        const float* b = (const float*)im.bytes.data();
        for (size_t i = 0; i < ours.size() / 4; ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6 * std::fabs(b[i])) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MagickFiles, ::testing::ValuesIn(MagickCases()),
                         [](const ::testing::TestParamInfo<MagickCase>& i) { return i.param.name; });

TEST(MagickFile, SeveralPages)
{
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick-6.q16hdri"));
    bvtest::TempDir dir;
    std::string a = dir.File("ma.tif"), b = dir.File("mb.tif"), both = dir.File("mab.tif");
    ASSERT_TRUE(WriteTiffKind(a, Base(8, 1, 3)));
    TiffKind sb = Base(8, 1, 3);
    // A width of its own tells the second page apart from the first by size as well.
    sb.w = 13;
    ASSERT_TRUE(WriteTiffKind(b, sb));
    ASSERT_EQ(bvtest::RunTool({kMagick, a, b, "-depth", "8", both}), 0);
    EXPECT_EQ(ReadOurs(both, 0), ReadOurs(a));
    EXPECT_EQ(ReadOurs(both, 1), ReadOurs(b));
}

TEST(TiffcpFile, JpegYCbCr)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffcp", "libtiff-tools"));
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick-6.q16hdri"));
    bvtest::TempDir dir;
    std::string src = dir.File("jsrc.tif"), dst = dir.File("jycc.tif");
    Image im = MakeImage(ICS_sRGB);
    // The source is stored without loss, so the JPEG step of tiffcp accounts for the difference
    // from im.bytes measured below.
    ASSERT_GT(WriteOurs(src, im, 100), 0);
    // Strips of 16 rows hold whole 8 by 8 blocks even when the chroma is halved in height. With 17
    // rows the image also gets a second strip of a single row.
    ASSERT_EQ(bvtest::RunTool({"tiffcp", "-c", "jpeg:95", "-r", "16", src, dst}), 0);
    TIFFReader r(dst.c_str());
    ASSERT_TRUE(r.IsOpen()) << r.errmsg;
    EXPECT_STREQ(r.description, "DCT YCbCr");
    std::vector<uint8_t> got = ReadOurs(dst);
    ASSERT_EQ(got.size(), im.bytes.size());
    // Lossy: near the source, and as ImageMagick decodes the same file.
    double diff = 0;
    for (size_t i = 0; i < got.size(); ++i)
        diff += std::abs(got[i] - im.bytes[i]);
    // The mean difference per sample, not the largest: the pattern jumps from near 254 back to 0
    // where it wraps, and JPEG blurs such edges.
    EXPECT_LT(diff / got.size(), 16.0);
    std::vector<uint8_t> theirs;
    ASSERT_TRUE(MagickRaw(dst, ICS_sRGB, &theirs));
    ASSERT_EQ(theirs.size(), got.size());
    double d2 = 0;
    for (size_t i = 0; i < got.size(); ++i)
        d2 += std::abs(got[i] - theirs[i]);
    // Both programs decode the same file, so the coding loss cancels out and the limit can be much
    // tighter, leaving room for rounding and chroma interpolation.
    EXPECT_LT(d2 / got.size(), 1.0);
}
