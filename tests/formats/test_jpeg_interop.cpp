// Interoperability with independent tools: djpeg and ImageMagick read what
// we write; our reader estimates the quality of cjpeg's files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "readjpeg.h"
#include "support/tools.h"
#include "writejpeg.h"
#include "support/tempfile.h"

namespace {

using bvtest::ReadFile;

// Files of one test, each a new name in a folder of its own.
struct Files {
    bvtest::TempDir dir;
    int made = 0;
    // Composes a path and leaves writing the file to the caller. The counter runs across suffixes,
    // so a ".ppm" made first takes f0 and the ".jpg" after it f1.
    std::string make(const char* suffix) { return dir.File("f" + std::to_string(made++) + suffix); }
};

// Returns the path of the written JPEG, or an empty string when JPEGwriteImage gives no positive
// size; callers assert on that before handing the path to a tool.
std::string write_with(const _ImgColorSpace* cs, int w, int h, Files& files)
{
    std::vector<unsigned char> px8 = jt::gradient(w, h, 3);
    std::vector<float> pxf = jh::scene(w, h);
    _ImgWriteBuf wb;
    wb.xres = w;
    wb.yres = h;
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    // The colour space's data type picks the source. Both pictures are built up front and live
    // until the return, because wb.img only points into one of them.
    bool hdr = cs->dtype == IDTfloat;
    // Bytes per row: three floats of 4 bytes or three single bytes per pixel, so a width of 40
    // gives 480 or 120.
    wb.rowsize = hdr ? w * 12 : w * 3;
    wb.img = hdr ? reinterpret_cast<const uchar*>(pxf.data()) : px8.data();
    std::string path = files.make(".jpg");
    return JPEGwriteImage(path.c_str(), &wb) > 0 ? path : std::string();
}

TEST(JpegInterop, DjpegAndImageMagickReadOurFiles)
{
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool("identify", "imagemagick"));
    Files files;
    for (const _ImgColorSpace* cs : {&ICS_sRGB, &ICS_RGB709}) {
        std::string jpg = write_with(cs, 40, 30, files);
        ASSERT_FALSE(jpg.empty());
        std::string ppm;
        ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", jpg}, &ppm), 0);
        // Nine characters hold the colour magic P6 and the size line; the maximum value and the
        // samples after them are not compared.
        EXPECT_EQ(ppm.substr(0, 9), "P6\n40 30\n");
        std::string txt;
        ASSERT_EQ(bvtest::RunTool({"identify", "-format", "%m %wx%h", jpg}, &txt), 0);
        EXPECT_EQ(txt, "JPEG 40x30");
    }
}

// The ratio image is cut out of the written file and stored as a JPEG of its own, so djpeg has to
// decode it without the main picture around it. P5 in the answer means a single grey channel.
TEST(JpegInterop, RatioImageDecodesWithDjpeg)
{
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    Files files;
    std::string jpg = write_with(&ICS_RGB709, 640, 480, files);
    ASSERT_FALSE(jpg.empty());
    std::string ratio = files.make(".jpg");
    bvtest::WriteFile(ratio, jh::ratio_stream(ReadFile(jpg)));
    std::string pgm;
    ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", ratio}, &pgm), 0);
    // Quality 90 writes a full-resolution ratio image.
    EXPECT_EQ(pgm.substr(0, 11), "P5\n640 480\n");
}

TEST(JpegInterop, QualityOfCjpegFiles)
{
    ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    Files files;
    std::string ppm = files.make(".ppm");
    std::vector<unsigned char> px = jt::gradient(32, 32, 3);
    bvtest::WriteFile(ppm, "P6\n32 32\n255\n" + std::string(px.begin(), px.end()));
    // The estimate need not equal the setting: 75 is read as 74 and 95 as 97.
    // JpegReader.QualityEstimate expects the same pairs for files made through the library, so a
    // change to the estimate touches both tables.
    struct Case {
        int q, est;
    } cases[] = {{10, 10}, {50, 50}, {75, 74}, {90, 90}, {95, 97}, {100, 100}};
    for (const Case& c : cases) {
        std::string jpg = files.make(".jpg"), bytes;
        // Without an output name cjpeg writes to standard output, which RunTool collects in bytes;
        // the file is stored from there for JRopen.
        ASSERT_EQ(bvtest::RunTool({"cjpeg", "-quality", std::to_string(c.q), ppm}, &bytes), 0);
        bvtest::WriteFile(jpg, bytes);
        _ImgReader* r = JRopen(jpg.c_str());
        ASSERT_NE(r, nullptr);
        _ImgInfo info;
        ASSERT_EQ(JRgetInfo(r, &info), 0);
        EXPECT_EQ(info.quality, c.est) << c.q;
        JRclose(r);
    }
}

// libjpeg turns this flag on itself when it sets up a CMYK file, so the hook works only if it runs
// after those defaults and before compression starts.
void without_adobe_marker(j_compress_ptr ci) { ci->write_Adobe_marker = FALSE; }

// Inks that cover the range: each of C, M and Y rises along its own
// direction, black in three bands.
std::vector<unsigned char> inks(int w, int h)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Dividing by w - 1 brings the last column to exactly 255 (47 * 255 / 47), so w and h
            // must be at least 2.
            p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
            p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
            p[2] = static_cast<unsigned char>((x + y) * 255 / (w + h - 2));
            // At a width of 48 the bands change at columns 16 and 32: 250, then 160, then 30.
            p[3] = static_cast<unsigned char>(x < w / 3 ? 250 : x < 2 * w / 3 ? 160 : 30);
        }
    return px;
}

// CMYK JPEGs are read as RGB, as ImageMagick shows them without a colour
// profile (inks stored inverted, as Adobe's programs write them), whether
// or not the file has Adobe's marker; a render at the grid's scale is made.
TEST(JpegInterop, CmykReadAsImageMagickShowsIt)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    Files files;
    const int w = 48, h = 32;
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "with Adobe's marker" : "without a marker");
        const std::string path = files.make(".jpg");
        bvtest::WriteFile(path, jt::make_jpeg(inks(w, h), w, h, 4, 95, JCS_CMYK, {},
                                              adobe ? nullptr : without_adobe_marker));
        std::string ppm;
        // The 8-bit depth gives one byte per sample, which lets the output be compared with px
        // index by index once its header is skipped.
        ASSERT_EQ(bvtest::RunTool({"convert", path, "-colorspace", "sRGB", "-depth", "8", "ppm:-"}, &ppm), 0);
        const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        ASSERT_EQ(ppm.substr(0, head.size()), head);
        _ImgReader* r = JRopen(path.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->errcode, 0) << r->errmsg;
        EXPECT_STREQ(r->description, "DCT CMYK");
        std::vector<uchar> px(static_cast<size_t>(w) * h * 3);
        _ImgReadBuf rb;
        rb.cs = ICS_sRGB;
        // The loop below compares w * h pixels, so this rectangle has to cover the whole picture.
        PsetRect(&rb.rect, 0, 0, w - 1, h - 1);
        rb.subsample = 1;
        rb.buf = px.data();
        ASSERT_EQ(JRreadRec(r, &rb), 0) << r->errmsg;
        EXPECT_EQ(rb.cs.format, IPFrgb);
        // our inverse DCT and ImageMagick's round apart by a level, the
        // conversion by another
        int worst = 0;
        double sum = 0;
        for (size_t i = 0; i < px.size(); i++) {
            const int d = std::abs(px[i] - static_cast<unsigned char>(ppm[head.size() + i]));
            worst = std::max(worst, d);
            sum += d;
        }
        EXPECT_LE(worst, 2);
        // The mean catches what the limit on the worst sample lets through: a shift of one level
        // over the whole picture would pass the first check but not this one.
        EXPECT_LT(sum / static_cast<double>(px.size()), 0.5);
        _ImgStruct thumb;
        std::memset(&thumb, 0, sizeof thumb);
        thumb.csp = &ICS_sRGB;
        // A quarter of each side, 12 by 8, so the render can use a reduced read of the file.
        thumb.xres = w / 4;
        thumb.yres = h / 4;
        ASSERT_TRUE(PnewImage(&thumb, 0));
        EXPECT_TRUE(PrenderImageR(&thumb, r, 1)) << r->errmsg;
        PfreeImage(&thumb);
        JRclose(r);
    }
}

} // namespace
