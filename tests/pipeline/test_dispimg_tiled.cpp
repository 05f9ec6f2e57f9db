// The viewer's frame of a tiled TIFF equals the frame of the same pixels in
// strips, in every tile layout and sample type. Each tiled file loads where
// another picture's frame of the same size was just freed, so pixels that
// no record delivered would show; a load whose records end early fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispimg_util.h"
#include "formats/tiff_testfiles.h"
#include "frame_bytes.h"
#include "pdispimg.h"
#include "support/msgcapture.h"

using namespace dispt;

namespace {

class DispTiled : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

TiffKind Kind(int spp, int bps, int fmt, int w, int h, int tw, int th, int planar)
{
    TiffKind s;
    s.spp = spp;
    s.bps = bps;
    s.fmt = fmt;
    s.photometric = spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    s.w = w;
    s.h = h;
    s.tileW = tw;
    s.tileH = th;
    s.planar = planar;
    if (bps == 16)
        s.software = "dcraw"; // linear: read record by record
    return s;
}

bool Frame(const std::string& path, std::vector<uchar>* out)
{
    PDisplayImage img;
    return img.SetImage(RecordOf(path)) && FrameBytes(img, out);
}

// Loads and frees the frame of a made-up picture of the kind's size and
// sample type, whose pixels differ from the TIFF's.
void LoadAndFreeAnother(const bvtest::TempDir& dir, const TiffKind& k)
{
    FakeSpec s;
    s.w = k.w;
    s.h = k.h;
    s.dtype = k.fmt == SAMPLEFORMAT_IEEEFP ? IDTfloat : k.bps == 16 ? IDTushort : IDTubyte;
    s.format = k.spp == 1 ? IPFgray : IPFrgb;
    std::vector<uchar> other;
    ASSERT_TRUE(Frame(WriteFake(dir, "other.bvfake", s), &other));
}

TEST_F(DispTiled, FrameEqualsTheStripTwin)
{
    const int C = PLANARCONFIG_CONTIG, S = PLANARCONFIG_SEPARATE, F = SAMPLEFORMAT_IEEEFP,
              U = SAMPLEFORMAT_UINT;
    const struct {
        const char* name;
        TiffKind tiled;
    } cases[] = {
        {"float rgb, partial edge tiles", Kind(3, 32, F, 37, 23, 16, 16, C)},
        {"float rgb, planes", Kind(3, 32, F, 70, 40, 32, 16, S)},
        {"float grey", Kind(1, 32, F, 50, 33, 16, 32, C)},
        {"linear 16-bit rgb, planes", Kind(3, 16, U, 40, 35, 16, 16, S)},
        {"linear 16-bit grey", Kind(1, 16, U, 64, 48, 32, 16, C)},
        {"8-bit rgb", Kind(3, 8, U, 37, 23, 16, 16, C)},
        {"8-bit grey, planes", Kind(1, 8, U, 48, 20, 16, 16, S)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffKind strips = c.tiled;
        strips.tileW = strips.tileH = 0;
        strips.rps = 7;
        const std::string tiledPath = dir.File("tiled.tif"), stripPath = dir.File("strips.tif");
        ASSERT_TRUE(WriteTiffKind(tiledPath, c.tiled));
        ASSERT_TRUE(WriteTiffKind(stripPath, strips));
        std::vector<uchar> want, got;
        ASSERT_TRUE(Frame(stripPath, &want));
        LoadAndFreeAnother(dir, c.tiled);
        ASSERT_TRUE(Frame(tiledPath, &got));
        ASSERT_EQ(got.size(), want.size());
        size_t first = 0;
        while (first < got.size() && got[first] == want[first])
            first++;
        EXPECT_EQ(first, got.size()) << "first difference at byte " << first;
    }
    EXPECT_EQ(msgs.Count(DMCdata), 0);
}

// Records that end before the picture does leave no frame, and say why.
TEST_F(DispTiled, RecordsEndingEarlyFailTheLoad)
{
    FakeSpec s;
    s.w = 40;
    s.h = 30;
    s.dtype = IDTfloat;
    s.tilew = s.tileh = 16;
    s.failRead = 2;
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(WriteFake(dir, "short.bvfake", s))));
    EXPECT_FALSE(img.CheckLoad());
    EXPECT_EQ(img.CurrentFrame()->GetSize(), 0u);
    EXPECT_EQ(img.CurrentFrame()->tms, nullptr);
    int said = 0;
    for (const bvtest::Message& m : msgs.All())
        said += m.cls == DMCdata && m.text.find("records end before the picture does") !=
                                        std::string::npos;
    EXPECT_EQ(said, 1);
}

} // namespace
