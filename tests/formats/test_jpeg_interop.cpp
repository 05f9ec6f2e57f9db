// Interoperability with independent tools: djpeg and ImageMagick read what
// we write; our reader estimates the quality of cjpeg's files.
#include <gtest/gtest.h>

#include <unistd.h>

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
    std::string make(const char* suffix) { return dir.File("f" + std::to_string(made++) + suffix); }
};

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
    bool hdr = cs->dtype == IDTfloat;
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
        EXPECT_EQ(ppm.substr(0, 9), "P6\n40 30\n");
        std::string txt;
        ASSERT_EQ(bvtest::RunTool({"identify", "-format", "%m %wx%h", jpg}, &txt), 0);
        EXPECT_EQ(txt, "JPEG 40x30");
    }
}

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
    struct Case {
        int q, est;
    } cases[] = {{10, 10}, {50, 50}, {75, 74}, {90, 90}, {95, 97}, {100, 100}};
    for (const Case& c : cases) {
        std::string jpg = files.make(".jpg"), bytes;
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

} // namespace
