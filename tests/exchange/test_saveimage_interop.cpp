// Files the image writer makes, read by independent tools: every writer's
// file opens in its format's tool and in exiftool, and float pictures (a
// baked exposure past 1 included) read back through ImageMagick's HDR
// build and pfstools within the format's precision.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagewrite.h"
#include "pipeline/dispimg_util.h"
#include "saveimage.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/tools.h"

namespace {

const int kW = 24, kH = 8;

// Values from 0.001 to 40 across, channels apart.
float Value(int x, int y, int c)
{
    return (float)(0.001 * std::pow(40000.0, x / (kW - 1.0)) * (1 + 0.1 * c) * (1 + 0.02 * y));
}

// Samples of a PFM (top row first); empty when it cannot be read. Header
// lines beginning with '#' (ImageMagick copies comments there) are skipped.
std::vector<float> ReadPfm(const std::string& bytes, int* w, int* h)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < 4 && at < bytes.size()) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            return {};
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    if (words.size() != 4 || words[0] != "PF")
        return {};
    *w = std::atoi(words[1].c_str());
    *h = std::atoi(words[2].c_str());
    if (*w <= 0 || *h <= 0 || *w > 4096 || *h > 4096)
        return {};
    const size_t n = (size_t)*w * *h * 3, row = (size_t)*w * 3;
    if (bytes.size() < at + n * 4)
        return {};
    // PFM stores the bottom row first.
    std::vector<float> top(n);
    for (int y = 0; y < *h; ++y)
        std::memcpy(&top[(size_t)y * row], bytes.data() + at + (size_t)(*h - 1 - y) * row * 4,
                    row * 4);
    return top;
}

class SavedFileInterop : public ::testing::Test {
protected:
    void SetUp() override { dispt::RegisterReaders(); }

public:
    // The float picture written with the writer whose suffix is given.
    std::string WriteFloat(const std::string& suffix, int quality = 100)
    {
        _ImgStruct im = dispt::MakeImage<float>(kW, kH, &ICS_RGB709, Value);
        DBRecord rec(&PDBFInfo);
        _ImgInfo info = SaveInfo(rec);
        std::string path;
        info.quality = quality;
        for (const WriterOffer& o : OfferWriters(im.csp, quality)) {
            if (o.suffix != suffix)
                continue;
            path = dir.File("f." + suffix);
            if (o.writer == &IWInterfaceJPEG)
                AddJpegParams(&info);
            EXPECT_TRUE(WriteImageFile(&rec, &im, nullptr, &info, o, path)) << suffix;
        }
        PfreeImage(&im);
        return path;
    }
    void ExpectClose(const std::vector<float>& got, int w, int h, double tolerance,
                     const std::string& what)
    {
        ASSERT_EQ(w, kW) << what;
        ASSERT_EQ(h, kH) << what;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double want = Value(x, y, c);
                    const double v = got[((size_t)y * kW + x) * 3 + c];
                    ASSERT_NEAR(v, want, want * tolerance) << what << " at " << x << "," << y;
                }
    }

protected:
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

TEST_F(SavedFileInterop, EveryWritersFileOpensInItsTool)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffinfo", "libtiff-tools"));
    ASSERT_TRUE(bvtest::RequireTool("exrheader", "openexr"));
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    // Float TIFF at full quality, LogLuv below it.
    const struct {
        const char* suffix;
        int quality;
        std::vector<std::string> tool;
    } files[] = {{"tif", 100, {"tiffinfo"}},
                 {"tif", 90, {"tiffinfo"}},
                 {"hdr", 90, {}},
                 {"exr", 90, {"exrheader"}},
                 {"jpg", 90, {"djpeg", "-outfile", "/dev/null"}}};
    for (const auto& f : files) {
        const std::string path = WriteFloat(f.suffix, f.quality);
        ASSERT_FALSE(path.empty()) << f.suffix;
        if (!f.tool.empty()) {
            std::vector<std::string> args = f.tool;
            args.push_back(path);
            EXPECT_EQ(bvtest::RunTool(args), 0) << path;
        }
        std::string out;
        EXPECT_EQ(bvtest::RunTool({"exiftool", "-q", "-ImageSize", path}, &out), 0) << path;
        EXPECT_NE(out.find(std::to_string(kW) + "x" + std::to_string(kH)), std::string::npos)
            << path << ": " << out;
    }
    // And 8-bit pictures: TIFF and JPEG.
    _ImgStruct im = dispt::MakeImage<uint8_t>(kW, kH, &ICS_sRGB,
                                              [](int x, int y, int c) { return x * 9 + y + c; });
    for (const WriterOffer& o : OfferWriters(&ICS_sRGB, 85)) {
        DBRecord rec(&PDBFInfo);
        _ImgInfo info = SaveInfo(rec);
        const std::string path = dir.File("b." + o.suffix);
        ASSERT_TRUE(WriteImageFile(&rec, &im, nullptr, &info, o, path));
        EXPECT_EQ(bvtest::RunTool({"exiftool", "-q", path}), 0) << path;
        EXPECT_EQ(bvtest::RunTool(o.suffix == "tif"
                                      ? std::vector<std::string>{"tiffinfo", path}
                                      : std::vector<std::string>{"djpeg", "-outfile",
                                                                 "/dev/null", path}),
                  0)
            << path;
    }
    PfreeImage(&im);
}

// Each float file converted to PFM by the tool's command (the file and
// the PFM path follow it) and compared within the format's precision.
void ExpectReadBack(SavedFileInterop* test, const std::vector<std::string>& command)
{
    const struct {
        const char* suffix;
        double tolerance;
    } files[] = {{"tif", 1e-5}, {"hdr", 0.01}, {"exr", 1e-3}};
    for (const auto& f : files) {
        const std::string path = test->WriteFloat(f.suffix), pfm = path + ".pfm";
        ASSERT_FALSE(path.empty());
        std::vector<std::string> args = command;
        args.insert(args.end(), {path, pfm});
        std::string err;
        // ImageMagick exits 1 on harmless TIFF tag warnings: the PFM decides.
        bvtest::RunTool(args, nullptr, &err);
        int w = 0, h = 0;
        const std::vector<float> got = ReadPfm(bvtest::ReadFile(pfm), &w, &h);
        ASSERT_FALSE(got.empty()) << path << ": " << err;
        test->ExpectClose(got, w, h, f.tolerance, path);
    }
}

TEST_F(SavedFileInterop, FloatFilesReadBackThroughImageMagick)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireMagickCoder("EXR", "libmagickcore-6.q16hdri-6-extra"));
    ExpectReadBack(this, {"sh", "-c", "convert-im6.q16hdri \"$1\" -endian LSB \"$2\"", "sh"});
}

TEST_F(SavedFileInterop, FloatFilesReadBackThroughPfstools)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsin", "pfstools"));
    ExpectReadBack(this, {"sh", "-c", "pfsin \"$1\" | pfsout \"$2\"", "sh"});
}

} // namespace
