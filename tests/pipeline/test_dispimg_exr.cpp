// The viewer's frame of an OpenEXR picture is the same whatever the
// file's compression, line order or data window: each file's frame equals
// the one made from an uncompressed twin holding the pixels the library
// decodes from it.
#include <gtest/gtest.h>

#include <cstring>

#include "dispimg_util.h"
#include "frame_bytes.h"
#include "pdispimg.h"
#include "support/exrcases.h"
#include "support/msgcapture.h"

using namespace dispt;

namespace {

// The frame's brightness and colour bytes, row by row.
bool FrameBytes(const std::string& path, std::vector<uchar>* out)
{
    PDisplayImage img;
    return img.SetImage(RecordOf(path)) && img.IsHDR() && dispt::FrameBytes(img, out);
}

class DispEXR : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

// The uncompressed twin: top row first, data window at 0,0.
std::string WriteTwin(const std::string& path, const exrcases::Case& k,
                      const std::vector<Imf::Rgba>& px)
{
    exrcases::Case plain = k;
    plain.order = Imf::INCREASING_Y;
    plain.x0 = plain.y0 = 0;
    exrcases::WriteFile(path, Imf::NO_COMPRESSION, plain, px);
    return path;
}

TEST_F(DispEXR, FrameEqualsTheUncompressedTwinsInEveryCompressionAndLayout)
{
    int n = 0;
    for (const exrcases::Case& k : exrcases::Layouts()) {
        // lossless codings decode to the written pixels: one twin serves them
        std::vector<uchar> plain;
        ASSERT_TRUE(FrameBytes(WriteTwin(dir.File("p.exr"), k, exrcases::Pixels(k)), &plain));
        ASSERT_EQ(plain.size(), (size_t)k.w * k.h * 5);
        for (Imf::Compression c : exrcases::Compressions()) {
            const std::string what = exrcases::Describe(c, k);
            const std::string path = dir.File("c" + std::to_string(n++) + ".exr");
            exrcases::Write(path, c, k);
            std::vector<uchar> got, lossy;
            if (exrcases::Lossy(c)) {
                ASSERT_TRUE(FrameBytes(WriteTwin(dir.File("t.exr"), k, exrcases::Decode(path)), &lossy));
            }
            const std::vector<uchar>& want = exrcases::Lossy(c) ? lossy : plain;
            ASSERT_TRUE(FrameBytes(path, &got)) << what;
            ASSERT_EQ(got.size(), want.size()) << what;
            size_t first = 0;
            while (first < got.size() && got[first] == want[first])
                first++;
            ASSERT_EQ(first, got.size()) << what << ": first difference at byte " << first;
        }
    }
    EXPECT_EQ(msgs.Count(DMCdata), 0);
    EXPECT_EQ(msgs.Count(DMCassert), 0);
}

} // namespace
