/*
 * Compares pictures mapped by PImageRing with what outside command-line tools make of the same
 * files. Each test writes a generated picture into a temporary folder, has a tool turn or shrink
 * it into headerless samples, and maps the same file through a ring built from its record. Mapped
 * strips row padding and ReadAll loads the tool's output, so both sides are plain strings of three
 * bytes per pixel. RegisterReaders is called before the ring opens a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "dispimg_util.h"
#include "pimagering.h"
#include "support/tools.h"
#include "writejpeg.h"
#include "writetiff.h"

using namespace dispt;

namespace {

// A file that cannot be opened yields an empty string, which the comparisons then reject.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The view mapped at its display size (and zoom), packed rows.
std::string Mapped(PImageRing* v, int w, int h)
{
    // The target starts with no pixels and a row size of 0; after a successful MapImage both are
    // read from it and the image is released here.
    _ImgStruct dst = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    std::string out;
    if (!v->MapImage(&dst, nullptr, nullptr))
        return out;
    // Rows may be longer than w * 3 bytes, so each is copied from its own start.
    for (int y = 0; y < h; y++)
        out.append(reinterpret_cast<const char*>(dst.img + (ptrdiff_t)y * dst.rowsize),
                   (size_t)w * 3);
    PfreeImage(&dst);
    return out;
}

TEST(RingInterop, TiffOrientationsMatchImageMagickAutoOrient)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffset", "libtiff-tools"));
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    RegisterReaders();
    bvtest::TempDir dir;
    // Unequal sides make a missing swap of width and height show up in the size.
    _ImgStruct im = MakeImage<uint8_t>(37, 23, &ICS_sRGB, [](int x, int y, int c) {
        return (x * 7 + y * 13 + c * 50) & 255;
    });
    for (int code = 1; code <= 8; code++) {
        SCOPED_TRACE(code);
        const std::string tif = dir.File("o" + std::to_string(code) + ".tif");
        const std::string raw = dir.File("o" + std::to_string(code) + ".rgb");
        ASSERT_TRUE(WritePicture(IWInterfaceTIFF, tif, im));
        // Tag 274 is TIFF's Orientation; the stored pixels stay the same for the eight codes.
        ASSERT_EQ(bvtest::RunTool({"tiffset", "-s", "274", std::to_string(code), tif}), 0);
        ASSERT_EQ(bvtest::RunTool({"convert-im6.q16hdri", tif, "-auto-orient", "-depth", "8",
                                   "rgb:" + raw}),
                  0);
        PImageRing v(RecordOf(tif), nullptr);
        ASSERT_TRUE(v.Ready());
        EXPECT_EQ(PorientCode(v.GetOrientation()), code);
        // At 1:1 nothing is resampled, so exact equality can be asked for.
        v.SetZoomRatio(1, 1);
        // Codes 5 to 8 swap the sides, giving 23 x 37 instead of 37 x 23.
        const POrient& o = v.GetOrientation();
        const std::string ours = Mapped(&v, o.GetWidth(), o.GetHeight());
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == ReadAll(raw)) << "byte for byte";
    }
    PfreeImage(&im);
}

// Unequal or empty inputs give 1e9, which fails an upper limit on the difference.
double MeanDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += std::abs((int)(uchar)a[i] - (int)(uchar)b[i]);
    return sum / a.size();
}

TEST(RingInterop, FittedTurnedJpegMatchesVipsResizeAndRot)
{
    ASSERT_TRUE(bvtest::RequireTool("vips", "libvips-tools"));
    RegisterReaders();
    bvtest::TempDir dir;
    // Smooth shading with some texture, like a photograph.
    _ImgStruct im = MakeImage<uint8_t>(1200, 800, &ICS_sRGB, [](int x, int y, int c) {
        const double v = 110 + 60 * std::sin(x / 97.0 + c) + 40 * std::cos(y / 61.0) +
                         15 * std::sin((x + 2 * y) / 9.0) + 0.04 * x;
        // The sum can reach about 273 or fall to about -5, so it is clamped to the byte range.
        return std::max(0.0, std::min(255.0, v));
    });
    const std::string jpg = dir.File("photo.jpg");
    ASSERT_TRUE(WritePicture(IWInterfaceJPEG, jpg, im, 90));
    PfreeImage(&im);

    DBRecord rec = RecordOf(jpg);
    // Turned by 90, 1200 x 800 becomes 800 x 1200, which fits 400 x 600 at a zoom of exactly 0.5.
    SetInts(&rec, PDBForient, {90});
    PImageRing v(rec, nullptr);
    const std::string ours = Mapped(&v, 400, 600);
    EXPECT_DOUBLE_EQ(v.GetZoom(nullptr), 0.5);

    const std::string half = dir.File("half.v");
    ASSERT_EQ(bvtest::RunTool({"vips", "resize", jpg, half, "0.5"}), 0);
    // Both turns give 400 x 600, so the size cannot tell them apart and the samples must.
    for (const char* turn : {"d90", "d270"}) {
        const std::string turned = dir.File(std::string(turn) + ".v");
        const std::string raw = dir.File(std::string(turn) + ".raw");
        ASSERT_EQ(bvtest::RunTool({"vips", "rot", half, turned, turn}), 0);
        ASSERT_EQ(bvtest::RunTool({"vips", "rawsave", turned, raw}), 0);
        const double diff = MeanDifference(ours, ReadAll(raw));
        if (std::string(turn) == "d90")
            EXPECT_LT(diff, 3.0) << "levels";
        else
            EXPECT_GT(diff, 10.0) << "the wrong turn must show";
    }
}

} // namespace
