// Contact sheets and thumbnails beside independent tools: djpeg and
// ImageMagick read our sheets, we read a cjpeg sheet at every scale as
// djpeg -scale does, and thumbnails agree with vipsthumbnail and with
// ImageMagick's -auto-orient for an EXIF-turned picture.
#include "test_thumb_util.h"

#include <cmath>
#include <sstream>

#include "support/tempfile.h"
#include "support/tools.h"

using namespace thumbt;

namespace {

const char kMagick[] = "convert-im6.q16";
const char kIdentify[] = "identify-im6.q16";

class ThumbInterop : public ThumbTest {};

// A smooth picture: resamplers agree on it up to rounding.
std::string WriteSmoothJpeg(const std::string& path, int w, int h)
{
    _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB, [w, h](int x, int y, int c) {
        const double u = (double)x / w, v = (double)y / h;
        return (int)(127.5 + 100 * std::sin(6.28 * (u * (1 + c) + v * (2 - c) * 0.7)) *
                                 std::cos(3.14 * v));
    });
    EXPECT_TRUE(WritePicture(IWInterfaceJPEG, path, im, 95));
    PfreeImage(&im);
    return path;
}

// A binary PPM (P6, maxval 255) as an 8-bit sRGB image; empty on failure.
struct Ppm {
    std::string bytes;
    _ImgStruct im = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    explicit Ppm(const std::string& data) : bytes(data)
    {
        std::istringstream in(bytes);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic;
        for (int* v : {&w, &h, &maxval}) {
            while ((in >> std::ws).peek() == '#')
                in.ignore(1 << 20, '\n');
            in >> *v;
        }
        in.get();
        const size_t at = (size_t)in.tellg();
        if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0 ||
            bytes.size() < at + (size_t)w * h * 3)
            return;
        im = {w, h, &ICS_sRGB, 3 * w, nullptr, (uchar*)&bytes[at]};
    }
};

TEST_F(ThumbInterop, ToolsReadOurSheetsAtTheirSizeAndQuality)
{
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool(kIdentify, "imagemagick"));
    std::vector<DBRecord> recs = MakeRecords(dir, 2);
    {
        PThumbnailer tn(dir.path().c_str());
        for (const DBRecord& r : recs) {
            Request rq;
            ASSERT_EQ(tn.GetThumbnail(&rq.im, r), PTSdone);
        }
    }
    const std::string sheet = SheetName(dir.path(), 1);
    std::string out;
    ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", sheet}, &out), 0);
    Ppm ppm(out);
    EXPECT_EQ(ppm.im.xres, 960);
    EXPECT_EQ(ppm.im.yres, 640);
    ASSERT_EQ(bvtest::RunTool({kIdentify, "-format", "%w %h %Q", sheet}, &out), 0);
    EXPECT_EQ(out, "960 640 75");
}

TEST_F(ThumbInterop, CjpegSheetReadsBackAtEachScaleAsDjpegScales)
{
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    const std::string src = WriteSmoothJpeg(dir.File("src.jpg"), 960, 640);
    std::string ppm;
    ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", src}, &ppm), 0);
    WriteText(dir.File("src.ppm"), ppm);
    ASSERT_EQ(bvtest::RunTool({"cjpeg", "-quality", "75", "-outfile", SheetName(dir.path(), 1),
                               dir.File("src.ppm")}),
              0);
    const int whole[4] = {0, 0, 960, 640};
    // At full size our decoder's float inverse DCT differs a little more.
    for (int d : {1, 2, 4, 8}) {
        SCOPED_TRACE(d);
        std::string out;
        ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", "-scale", "1/" + std::to_string(d),
                                   SheetName(dir.path(), 1)},
                                  &out),
                  0);
        Ppm theirs(out);
        PThumbList list(1, dir.path().c_str(), d);
        Request ours(960 / d, 640 / d);
        ASSERT_EQ(list.GetThumb(&ours.im, whole), PTLok);
        EXPECT_LE(MeanDiff(ours.im, theirs.im), d == 1 ? 2.0 : 1.0);
        EXPECT_GE(MeanDiff(ours.im, theirs.im), 0.0);
    }
}

TEST_F(ThumbInterop, ThumbnailMatchesVipsthumbnail)
{
    ASSERT_TRUE(bvtest::RequireTool("vipsthumbnail", "libvips-tools"));
    const std::string src = WriteSmoothJpeg(dir.File("pic.jpg"), 1600, 1200);
    ASSERT_EQ(bvtest::RunTool({"vipsthumbnail", src, "-s", "320x320", "-o",
                               dir.File("vips.ppm")}),
              0);
    Ppm theirs(bvtest::ReadFile(dir.File("vips.ppm")));
    ASSERT_EQ(theirs.im.xres, 320);
    PThumbnailer tn(dir.path().c_str());
    Request ours;
    ASSERT_EQ(tn.GetThumbnail(&ours.im, RecordOf(src)), PTSdone);
    const double diff = MeanDiff(ours.im, theirs.im);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 3);
}

TEST_F(ThumbInterop, TurnedThumbnailMatchesImageMagickAutoOrient)
{
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick"));
    const std::string src = WriteSmoothJpeg(dir.File("turned.jpg"), 1200, 800);
    ASSERT_EQ(bvtest::RunTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6",
                               src}),
              0);
    std::string out;
    ASSERT_EQ(bvtest::RunTool({kMagick, src, "-auto-orient", "-thumbnail", "320x320", "ppm:-"},
                              &out),
              0);
    Ppm theirs(out);
    ASSERT_EQ(theirs.im.xres, 213);
    ASSERT_EQ(theirs.im.yres, 320);
    PThumbnailer tn(dir.path().c_str());
    tn.SetOrientFixing(true);
    Request ours;
    ASSERT_EQ(tn.GetThumbnail(&ours.im, RecordOf(src)), PTSdone);
    const double diff = MeanDiff(ours.im, theirs.im);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 3);
}

} // namespace
