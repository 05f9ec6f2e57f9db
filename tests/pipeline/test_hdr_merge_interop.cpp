// A merged HDR image written as Radiance and OpenEXR and read back by
// pfstools and exrheader (pfstools, openexr), and displayed as a record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgreader.h"
#include "pdispimg.h"
#include "support/msgcapture.h"
#include "support/tools.h"
#include "test_hdr_bracket.h"
#include "test_hdr_merge.h"
#include "writeexr.h"
#include "writerad.h"

namespace {

// A PFM file's pixels, top row first; empty when unreadable.
std::vector<float> readPFM(const std::string& path, int* w, int* h)
{
    // A file that cannot be opened returns this empty and leaves *w and *h as the caller set them.
    std::vector<float> px;
    FILE* fp = std::fopen(path.c_str(), "rb");
    float scale = 0;
    if (!fp)
        return px;
    // The single fgetc eats the one whitespace byte that ends the header, so the raw floats start
    // at the next byte. A negative scale marks little-endian data, which fread can put straight
    // into floats on a little-endian host. The bound of 4096 keeps a damaged header from asking
    // for a huge buffer.
    if (std::fscanf(fp, "PF %d %d %f", w, h, &scale) == 3 && std::fgetc(fp) != EOF &&
        *w > 0 && *h > 0 && *w <= 4096 && *h <= 4096 && scale < 0) {
        px.resize(size_t(*w) * *h * 3);
        std::vector<float> row(size_t(*w) * 3);
        // PFM stores the bottom row first: with 120 rows, the first one read goes to y = 119.
        for (int y = *h - 1; y >= 0; y--) {
            if (std::fread(row.data(), sizeof(float), row.size(), fp) != row.size()) {
                px.clear();
                break;
            }
            std::copy(row.begin(), row.end(), px.begin() + size_t(y) * *w * 3);
        }
    }
    std::fclose(fp);
    return px;
}

// Largest difference of a channel relative to the pixel's largest channel.
double worstDifference(const _ImgStruct& im, const std::vector<float>& px)
{
    double worst = 0;
    for (int y = 0; y < im.yres; y++) {
        const float* p = reinterpret_cast<const float*>(im.img + ptrdiff_t(y) * im.rowsize);
        for (int x = 0; x < im.xres; x++, p += 3) {
            const float* q = &px[(size_t(y) * im.xres + x) * 3];
            // RGBE shares one exponent among the channels, so a small channel errs in proportion
            // to the largest. In a pixel (1, 0.01, 0.01), an error of 0.004 in the last channel
            // counts as 0.004, not 0.4.
            const double big = std::max(p[0], std::max(p[1], p[2]));
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::fabs(p[c] - q[c]) / big);
        }
    }
    return worst;
}

} // namespace

TEST(HDRMergeInterop, ResultReadsBackThroughPeerToolsAndDisplays)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsin", "pfstools"));
    ASSERT_TRUE(bvtest::RequireTool("exrheader", "openexr"));
    if (!PIReaderI[0])
        PloadStandardReaders();
    hdrtest::Scene scene(160, 120, 8, 0.02);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    PHDImageMaker mk;
    b.AddAdopted(&mk, HDRSghosts);
    bvtest::MessageCapture msgs;
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr));
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &hdr);
    // The factor goes out with both files, the flag marking it as set; toOurs below takes it out
    // again.
    wb.info.stonits = mk.GetStoNits(-1);
    wb.info.flags |= IIFstonits;
    const std::string rad = b.dir.File("merged.hdr"), exr = b.dir.File("merged.exr");
    ASSERT_GT(RadWriteImage(rad.c_str(), &wb), 0);
    ASSERT_GT(ExrWriteImage(exr.c_str(), &wb), 0);

    std::string listing;
    ASSERT_EQ(bvtest::RunTool({"exrheader", exr}, &listing), 0);
    EXPECT_NE(listing.find("dataWindow"), std::string::npos) << listing;
    // The window's bounds are inclusive, so 160 by 120 pixels end at (159 119).
    EXPECT_NE(listing.find("(0 0) - (159 119)"), std::string::npos) << listing;

    // pfsin gives cd/m2 from the EXR's whiteLuminance and W/sr/m2 from the
    // Radiance EXPOSURE (179 lm/W). Half floats keep 11 bits; RGBE 8 bits of
    // the largest channel.
    const float stonits = mk.GetStoNits(-1);
    // The EXR comes back as our value times stonits, the Radiance file as that divided by 179, and
    // toOurs undoes each. The largest channel's RGBE mantissa lies in 128 to 255, so one step is
    // at most 1/128 of it.
    const struct {
        std::string path;
        float toOurs;
        double tolerance;
    } files[] = {{exr, 1 / stonits, 1.0 / 1024}, {rad, 179 / stonits, 1.0 / 128}};
    for (const auto& f : files) {
        const std::string pfm = f.path + ".pfm";
        // sh takes the first argument after the script as $0 and the next as $1; the quotes keep
        // each path one word.
        ASSERT_EQ(bvtest::RunTool({"sh", "-c", "pfsin \"$0\" | pfsoutpfm \"$1\"", f.path, pfm}), 0)
            << f.path;
        int w = 0, h = 0;
        std::vector<float> px = readPFM(pfm, &w, &h);
        ASSERT_EQ(w, 160) << f.path;
        ASSERT_EQ(h, 120) << f.path;
        for (float& v : px)
            v *= f.toOurs;
        EXPECT_LE(worstDifference(hdr, px), f.tolerance) << f.path;
    }

    // The EXR as a catalog record, mapped under Auto: neither end clipped
    // wholesale.
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, exr.c_str());
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(rec));
    EXPECT_TRUE(img.IsHDR());
    _ImgStruct out = {160, 120, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    int black = 0, white = 0;
    for (int y = 0; y < out.yres; y++)
        for (int x = 0; x < out.xres; x++) {
            // Green stands for the pixel. Each count must stay under 4800 of the 19200 pixels.
            const uchar g = out.img[y * out.rowsize + 3 * x + 1];
            black += g == 0;
            white += g == 255;
        }
    EXPECT_LT(black, 160 * 120 / 4);
    EXPECT_LT(white, 160 * 120 / 4);
    PfreeImage(&out);
    PfreeImage(&hdr);
    mk.Done();
}
