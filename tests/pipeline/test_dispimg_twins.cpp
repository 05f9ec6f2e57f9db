// A 16-bit TIFF is shown like an HDR picture, with an exposure of its
// own; at exposure 0 with Auto off it must show the colours of the 8-bit
// TIFF it was made from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dispimg_util.h"
#include "pimagering.h"
#include "support/msgcapture.h"
#include "support/tools.h"

using namespace dispt;

namespace {

const uchar kMatte[3] = {1, 2, 3};

// The picture as the viewer shows it at w x h, with the given exposure
// mode and multiplier.
std::vector<uchar> Shown(const std::string& path, int w, int h, int mode, double m)
{
    PImageRing v(RecordOf(path), nullptr);
    v.SetExposureMode(mode);
    if (!(mode & PEMauto))
        v.SetExposure(m);
    _ImgStruct dst = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_TRUE(v.RenderImage(&dst, kMatte, nullptr)) << path;
    std::vector<uchar> px;
    for (int y = 0; dst.img && y < h; y++)
        px.insert(px.end(), dst.img + (size_t)y * dst.rowsize,
                  dst.img + (size_t)y * dst.rowsize + 3 * w);
    PfreeImage(&dst);
    return px;
}

TEST(DisplayTwins, SixteenBitTiffAtExposureZeroShowsItsEightBitTwin)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    RegisterReaders();
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
    const std::string eight = dir.File("twin8.tif"), sixteen = dir.File("twin16.tif");
    // dark, middle and bright colours, each channel its own ramp
    ASSERT_EQ(bvtest::RunTool({"convert", "-size", "48x24", "gradient:#102040-#f0c080", "(",
                               "-size", "48x24", "gradient:#ff0000-#003010", "-rotate", "90",
                               "-resize", "48x24!", ")", "-compose", "Multiply", "-composite",
                               "-depth", "8", "-compress", "None", "TIFF:" + eight}),
              0);
    ASSERT_EQ(bvtest::RunTool({"convert", eight, "-depth", "16", "-compress", "None",
                               "TIFF:" + sixteen}),
              0);
    const std::vector<uchar> want = Shown(eight, 48, 24, 0, 1.0);
    const std::vector<uchar> got = Shown(sixteen, 48, 24, 0, 1.0);
    ASSERT_EQ(want.size(), got.size());
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < want.size(); i++)
        if (std::abs(want[i] - got[i]) > worst) {
            worst = std::abs(want[i] - got[i]);
            at = i;
        }
    // within two levels: the map's integer steps truncate
    EXPECT_LE(worst, 2) << "byte " << at << ": 8-bit " << int(want[at]) << ", 16-bit "
                        << int(got[at]);
}

} // namespace
