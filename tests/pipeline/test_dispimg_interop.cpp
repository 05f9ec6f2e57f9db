/*
 * Writes one scene of five grey patches, lets pfstools, ImageMagick and tiffcp convert or map it,
 * and compares the viewer's result with the scene's order or with the tool's own picture. The
 * scene begins as a PFM file, which the tools turn into EXR, Radiance or TIFF. PatchLevels maps a
 * file through the viewer and PpmPatchLevels reads a tool's PPM at matching points, so both give
 * five numbers that can be set side by side. Each test requires its tools and registers the
 * readers before it converts anything.
 */
#include <gtest/gtest.h>

#include "dispimg_util.h"
#include "pimagering.h"
#include "support/tools.h"

using namespace dispt;

namespace {

// Five grey patches from 0.01 to 100 (1:10,000), 20 pixels wide each.
const int kPatch = 20, kW = 5 * kPatch, kH = 8;

// "PF" announces three channels and the negative scale little-endian floats; the floats are
// appended in the host's byte order, so the host must be little-endian too. PFM stores the bottom
// row first, which makes no difference here because the rows are alike.
std::string WritePFM(const bvtest::TempDir& dir)
{
    const std::string p = dir.File("scene.pfm");
    std::string data = "PF\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n-1.0\n";
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            // The integer division gives the patch number: x = 0 to 19 gives 10^-2 = 0.01, and x =
            // 80 to 99 gives 10^2 = 100.
            const float v = (float)std::pow(10.0, x / kPatch - 2);
            for (int c = 0; c < 3; c++)
                data.append(reinterpret_cast<const char*>(&v), 4);
        }
    WriteText(p, data);
    return p;
}

// Mean green byte of each patch's middle, after mapping under Auto.
std::vector<int> PatchLevels(const std::string& path)
{
    PDisplayImage img;
    std::vector<int> levels;
    // An empty result stands for a failed load, a picture that is not HDR or a failed mapping, so
    // callers check for five levels before indexing.
    if (!img.SetImage(RecordOf(path)) || !img.IsHDR())
        return levels;
    _ImgStruct out = {kW, kH, &ICS_sRGB, 0, nullptr, nullptr};
    if (!img.GetSubimage(&out, nullptr, nullptr))
        return levels;
    // Takes the single green byte at each patch's centre. Patch 1 is read in row 4 at x = 30, byte
    // 91 of that row; rows are stepped by rowsize, which need not equal three times the width.
    for (int k = 0; k < 5; k++)
        levels.push_back(out.img[(kH / 2) * out.rowsize + (k * kPatch + kPatch / 2) * 3 + 1]);
    PfreeImage(&out);
    return levels;
}

TEST(DispInterop, PeerHdrFilesMapInPatchOrder)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsin", "pfstools"));
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("tiffcp", "libtiff-tools"));
    RegisterReaders();
    bvtest::TempDir dir;
    const std::string pfm = WritePFM(dir);
    const std::string exr = dir.File("p.exr"), hdr = dir.File("p.hdr");
    const std::string cexr = dir.File("c.exr"), chdr = dir.File("c.hdr");
    const std::string ftif = dir.File("f.tif"), s16 = dir.File("s16.tif");
    const std::string luv = dir.File("luv.tif");
    ASSERT_EQ(bvtest::RunTool({"sh", "-c", "pfsin " + pfm + " | pfsoutexr " + exr}), 0);
    ASSERT_EQ(bvtest::RunTool({"sh", "-c", "pfsin " + pfm + " | pfsoutrgbe " + hdr}), 0);
    ASSERT_EQ(bvtest::RunTool({"convert-im6.q16hdri", pfm, cexr}), 0);
    ASSERT_EQ(bvtest::RunTool({"convert-im6.q16hdri", pfm, chdr}), 0);
    // Writing float TIFF, this ImageMagick warns of tag 317 and exits 1, but
    // the file is sound.
    bvtest::RunTool({"convert-im6.q16hdri", pfm, "-define", "quantum:format=floating-point",
                     "-depth", "32", ftif});
    ASSERT_TRUE(Exists(ftif));
    // Recodes the float TIFF made just above, so that file has to exist first.
    ASSERT_EQ(bvtest::RunTool({"tiffcp", "-c", "sgilog", ftif, luv}), 0);
    // Integers stop at 1: the scene scaled into 1e-4 to 1.
    ASSERT_EQ(bvtest::RunTool({"convert-im6.q16hdri", pfm, "-evaluate", "divide", "100", "-depth",
                               "16", s16}),
              0);
    for (const std::string& f : {exr, hdr, cexr, chdr, ftif, luv, s16}) {
        const std::vector<int> levels = PatchLevels(f);
        ASSERT_EQ(levels.size(), 5u) << f;
        // The 16-bit file reads back with the TIFF reader's gamma 2.2, which
        // stretches the scene far past the display range: ties allowed there.
        const int tie = f == s16 ? 1 : 0;
        bool increasing = true;
        for (int k = 1; k < 5; k++)
            increasing = increasing && levels[k] + tie > levels[k - 1];
        EXPECT_TRUE(increasing) << f << ": " << levels[0] << " " << levels[1] << " "
                                << levels[2] << " " << levels[3] << " " << levels[4];
        EXPECT_LT(levels[0], 128) << f << ": shadows not lifted to white";
        EXPECT_GT(levels[4], 128) << f << ": highlights not crushed";
    }
}

// A binary PPM's size and the green byte at the middle of each patch.
bool PpmPatchLevels(const std::string& path, int* w, int* h, std::vector<int>* levels)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int maxval = 0;
    // The fgetc takes the one whitespace byte that ends a PPM header; without it the pixels would
    // be read one byte off. The size limit keeps the buffer to about 50 MB however large the
    // header's numbers are.
    const bool head = std::fscanf(f, "P6 %d %d %d", w, h, &maxval) == 3 && maxval == 255 &&
                      std::fgetc(f) != EOF && *w > 0 && *h > 0 && *w <= 4096 && *h <= 4096;
    std::vector<uchar> px(head ? (size_t)*w * *h * 3 : 0);
    const bool body = head && std::fread(px.data(), 1, px.size(), f) == px.size();
    std::fclose(f);
    // Patch positions are counted in scene pixels, so another width would sample the wrong
    // patches. The height may differ, as the middle row is used.
    if (!body || *w != kW)
        return false;
    for (int k = 0; k < 5; k++)
        levels->push_back(px[((size_t)(*h / 2) * *w + k * kPatch + kPatch / 2) * 3 + 1]);
    return true;
}

std::string Levels(const std::vector<int>& v)
{
    std::string s;
    for (int l : v)
        s += std::to_string(l) + " ";
    return s;
}

// Patches in order, neither end clipped wholesale: at most one patch at
// black and at most one at white.
void ExpectSpread(const std::vector<int>& levels, const std::string& who)
{
    // A fatal check leaves only this helper, but that is enough to keep the indexing below in
    // range.
    ASSERT_EQ(levels.size(), 5u) << who;
    int black = 0, white = 0;
    for (int k = 0; k < 5; k++) {
        if (k > 0) {
            EXPECT_GT(levels[k], levels[k - 1]) << who << ": " << Levels(levels);
        }
        // Counted apart from the order check, which does not stop the loop. Levels 0 0 90 200 255
        // give black = 2 and fail, while one patch at 0 and one at 255 are accepted.
        black += levels[k] == 0;
        white += levels[k] == 255;
    }
    EXPECT_LE(black, 1) << who << ": " << Levels(levels);
    EXPECT_LE(white, 1) << who << ": " << Levels(levels);
}

// The scene in OpenEXR as pfstools writes it (scene.pfm beside it); empty
// when that fails.
std::string SceneExr(const bvtest::TempDir& dir)
{
    const std::string exr = dir.File("p.exr");
    const int rc = bvtest::RunTool({"sh", "-c", "pfsin " + WritePFM(dir) + " | pfsoutexr " + exr});
    return rc == 0 ? exr : "";
}

// The two mappings use different curves, so their levels are not compared with each other; each
// must pass ExpectSpread by itself.
TEST(DispInterop, AutoMappingAgreesInKindWithDrago)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsin", "pfstools"));
    ASSERT_TRUE(bvtest::RequireTool("pfstmo_drago03", "pfstmo"));
    RegisterReaders();
    bvtest::TempDir dir;
    const std::string exr = SceneExr(dir), ppm = dir.File("drago.ppm");
    ASSERT_FALSE(exr.empty());
    ASSERT_EQ(bvtest::RunTool({"sh", "-c",
                               "pfsin " + exr + " | pfstmo_drago03 | pfsoutppm " + ppm}),
              0);
    int w = 0, h = 0;
    std::vector<int> drago;
    ASSERT_TRUE(PpmPatchLevels(ppm, &w, &h, &drago));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    ExpectSpread(drago, "pfstmo_drago03");
    ExpectSpread(PatchLevels(exr), "ours");
}

// Both sides should show min(1, v * m)^(1/2.2) in 8 bits. With m = 0.5 the patch of value 1 gives
// 0.7297 * 255, about 186, and the patches of 10 and 100 stop at 255. Three levels of difference
// are allowed.
TEST(DispInterop, ManualExposureMatchesImageMagickMultiply)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsin", "pfstools"));
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    RegisterReaders();
    bvtest::TempDir dir;
    // The PFM named here is the one SceneExr has just written in the same directory.
    const std::string exr = SceneExr(dir), pfm = dir.File("scene.pfm");
    ASSERT_FALSE(exr.empty());
    for (double m : {0.02, 0.5, 3.0}) {
        SCOPED_TRACE(m);
        const std::string ppm = dir.File("im.ppm");
        // The display's gamma 2.2 is ImageMagick's -gamma 2.2 (v to the 1/2.2).
        ASSERT_EQ(bvtest::RunTool({"convert-im6.q16hdri", pfm, "-evaluate", "multiply",
                                   std::to_string(m), "-gamma", "2.2", "-depth", "8", ppm}),
                  0);
        int w = 0, h = 0;
        std::vector<int> im;
        ASSERT_TRUE(PpmPatchLevels(ppm, &w, &h, &im));

        PImageRing view(RecordOf(exr), nullptr);
        // One view pixel per picture pixel, so the patch centres fall where PpmPatchLevels reads
        // them.
        view.SetZoomRatio(1, 1);
        view.SetExposure(m);
        _ImgStruct out = {kW, kH, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(view.RenderImage(&out, nullptr, nullptr));
        for (int k = 0; k < 5; k++)
            EXPECT_NEAR(out.img[(kH / 2) * out.rowsize + (k * kPatch + kPatch / 2) * 3 + 1], im[k],
                        3)
                << "patch " << k << ", ImageMagick " << Levels(im);
        PfreeImage(&out);
    }
}

} // namespace
