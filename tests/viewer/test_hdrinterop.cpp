// The temporary results of Make HDR and Make Panorama as independent
// tools read them: tiffinfo's tags, and ImageMagick's HDRI build and
// pfstools reading the merged pixels.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogcheck.h"
#include "hdrcommand.h"
#include "main.h"
#include "panocommand.h"
#include "pipeline/test_hdr_bracket.h"
#include "support/tools.h"
#include "viewer_fixture.h"

namespace {

using bvtest::RequireTool;
using bvtest::RunTool;
using bvtest::WhenShown;

// The header tokens of a PFM, comments skipped; *end is where the data
// starts (after the one blank that ends the header).
std::vector<std::string> pfmHeader(const std::string& pfm, size_t* end)
{
    // Stops after four tokens, since the bytes that follow are pixels. For "PF\n240 180\n-1.0\n"
    // the tokens are PF, 240, 180 and -1.0, the scan halts at byte 15 and the data starts at 16.
    // Just one blank is passed over, because a pixel's first byte may itself look like a blank.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (tokens.size() < 4 && i < pfm.size()) {
        if (pfm[i] == '#') {
            i = pfm.find('\n', i);
            i = i == std::string::npos ? pfm.size() : i + 1;
        } else if (std::isspace((unsigned char)pfm[i])) {
            i++;
        } else {
            const size_t start = i;
            while (i < pfm.size() && !std::isspace((unsigned char)pfm[i]))
                i++;
            tokens.push_back(pfm.substr(start, i - start));
        }
    }
    *end = i + 1;
    return tokens;
}

// The pixels of a colour PFM (bottom row first, little-endian floats),
// top row first; empty when it is not one.
std::vector<float> parsePfm(const std::string& pfm, int* w, int* h)
{
    // A negative scale in the header marks little-endian floats, so zero or more is refused. The
    // bytes are then copied as they are, which relies on the machine being little-endian too.
    size_t start = 0;
    const std::vector<std::string> t = pfmHeader(pfm, &start);
    if (t.size() != 4 || t[0] != "PF" || std::atof(t[3].c_str()) >= 0)
        return {};
    *w = std::atoi(t[1].c_str());
    *h = std::atoi(t[2].c_str());
    const size_t n = size_t(*w) * *h * 3;
    // Tested before the vector is made, so a bad size cannot ask for a huge one. For 240 by 180
    // the data needs 518400 bytes after the header.
    if (*w <= 0 || *h <= 0 || pfm.size() < start + n * 4)
        return {};
    std::vector<float> px(n);
    // Turns the picture over: row 0 of the file lands in row 179 of 180.
    for (int y = 0; y < *h; y++)
        std::memcpy(&px[size_t(*h - 1 - y) * *w * 3], pfm.data() + start + size_t(y) * *w * 12,
                    size_t(*w) * 12);
    return px;
}

class HDRResultInterop : public bvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // Same starting state as the command's own tests, so the default boxes, and with them the
        // steps of the merge, are known.
        hdrRememberedOptions() = -13;
        gCamResponse.Init(&CDBFInfo);
    }
    void TearDown() override
    {
        gCamResponse.Init(nullptr);
        ViewerTest::TearDown();
    }
    // Merges a small bracket; the result's path and its pixels as merged.
    std::string Merge(Bracket* b, _ImgStruct* merged)
    {
        ctx()->Clear(nullptr);
        for (const DBRecord& r : b->recs)
            ctx()->Display().NewRecord() = r;
        ctx()->SelectAll();
        // Has to exist before makeHDR() shows its options dialog, and accepts the boxes as they
        // stand.
        WhenShown ok([](wxDialog* d) { d->EndModal(wxID_OK); });
        srand(11);
        if (!makeHDR())
            return "";
        PHDImageMaker mk;
        b->AddTo(&mk);
        // Repeats the merge with the same inputs, steps and seed, which gives the pixels without
        // going through a file. The caller frees them with PfreeImage. An empty path means that
        // the command failed and merged was not filled.
        mk.wanted = HDRSresponse | HDRSexposures | HDRSalign;
        srand(11);
        EXPECT_TRUE(mk.GetHDImage(merged, nullptr));
        mk.Done();
        // The image stays open on return, and it must: closing it would delete the file before the
        // tools have read it.
        const DBRecord& rec = port.GetCurrentIR()->GetRec();
        return b->dir.File(PDBgetField(rec, PDBFfile).GetString(0));
    }
    // The largest difference relative to the value (plus floor) over px.
    static double worst(const std::vector<float>& px, const _ImgStruct& im, double floor)
    {
        // The floor keeps the division finite for black pixels and eases the test near zero. With
        // a floor of 1e-6, 0.500004 against 0.5 gives about 8e-6. The caller makes sure beforehand
        // that px has as many samples as the image.
        double w = 0;
        for (int y = 0; y < im.yres; y++) {
            const float* row = reinterpret_cast<const float*>(im.img + size_t(y) * im.rowsize);
            for (int x = 0; x < im.xres * 3; x++) {
                const double a = px[size_t(y) * im.xres * 3 + x], b = row[x];
                w = std::max(w, std::fabs(a - b) / (std::fabs(b) + floor));
            }
        }
        return w;
    }
};

TEST_F(HDRResultInterop, MergedTiffIs32BitIEEEAndReadsTheSameElsewhere)
{
    ASSERT_TRUE(RequireTool("tiffinfo", "libtiff-tools"));
    ASSERT_TRUE(RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(RequireTool("pfsin", "pfstools"));
    hdrtest::Scene scene(240, 180, 12, 0.02);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    _ImgStruct merged = {240, 180, &ICS_RGB709, 0, nullptr, nullptr};
    const std::string path = Merge(&b, &merged);
    ASSERT_FALSE(path.empty()) << msgs.Dump();

    std::string info;
    ASSERT_EQ(RunTool({"tiffinfo", path}, &info), 0);
    EXPECT_NE(info.find("Image Width: 240 Image Length: 180"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 32"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Format: IEEE floating point"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("RGB color"), std::string::npos) << info;

    std::string pfm;
    // Floating point at 32 bits keeps the samples from being rounded to integers on their way out,
    // which the tight limit of 1e-5 below depends on.
    ASSERT_EQ(RunTool({"convert-im6.q16hdri", path, "-define", "quantum:format=floating-point",
                       "-depth", "32", "pfm:-"},
                      &pfm),
              0);
    int w = 0, h = 0;
    std::vector<float> im = parsePfm(pfm, &w, &h);
    ASSERT_EQ(im.size(), size_t(240) * 180 * 3) << pfm.substr(0, 24) << " " << pfm.size();
    EXPECT_LT(worst(im, merged, 1e-6), 1e-5) << "ImageMagick reads our pixels";

    std::string pfs;
    const std::string out = b.dir.File("pfs.pfm");
    // The paths are passed as $1 and $2, with "sh" taking the place of $0, so the shell does not
    // interpret characters in them. The exit status is that of pfsout, the last command in the
    // pipe; trouble in pfsin shows in the size check of the pixels.
    ASSERT_EQ(RunTool({"sh", "-c", "pfsin \"$1\" | pfsout \"$2\"", "sh", path, out}, nullptr,
                      &pfs),
              0)
        << pfs;
    std::ifstream f(out, std::ios::binary);
    const std::string pfmOut((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> viaPfs = parsePfm(pfmOut, &w, &h);
    ASSERT_EQ(viaPfs.size(), size_t(240) * 180 * 3);
    // The limit is looser here because pfstools carries colour as XYZ, so the pixels are converted
    // there and back with some rounding.
    EXPECT_LT(worst(viaPfs, merged, 1e-3), 1e-3) << "pfstools reads our pixels";
    PfreeImage(&merged);
}

} // namespace
