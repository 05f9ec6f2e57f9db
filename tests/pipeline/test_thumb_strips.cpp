// A TIFF of a few hundred kilobytes may hold a strip of a pixel by
// hundreds of millions. Its thumbnail must be its one-pixel line, made
// without holding the strip: the peak resident memory of the visit is
// watched (the kernel's high-water mark, reset before it).
#include "test_thumb_util.h"

#include <fstream>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

using namespace thumbt;

const double kMiB = 1024.0 * 1024.0;
// Far above a thumbnail's reads, far below the strip's grid (600 MB).
const double kGrowthLimit = 64 * kMiB;

// A Deflate grey TIFF of w x h whose strips of rps rows each hold one
// value, 10 per strip from 0: the line is dark at the top, light below.
bool WriteStrip(const std::string& path, int w, int h, int rps)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)rps);
    std::vector<uint8_t> rows((size_t)w * rps);
    bool ok = true;
    for (uint32_t k = 0; ok && (int64_t)k * rps < h; k++) {
        const int64_t n = std::min<int64_t>(rps, h - (int64_t)k * rps);
        std::fill(rows.begin(), rows.end(), (uint8_t)(10 * k));
        ok = TIFFWriteEncodedStrip(tif, k, rows.data(), (tmsize_t)(n * w)) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The process's peak resident bytes since the last reset.
double HighWater()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6) * 1024.0;
    return -1;
}

bool ResetHighWater()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return !clear.fail();
}

using StripThumb = ThumbTest;

TEST_F(StripThumb, ATallStripGivesItsLineWithoutHoldingTheStrip)
{
    const struct {
        int w, h;
    } cases[] = {{1, 200000000}, {4, 50000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::string path = dir.File("strip" + std::to_string(c.w) + ".tif");
        const int rps = 8000000 / c.w;
        ASSERT_TRUE(WriteStrip(path, c.w, c.h, rps));
        const int strips = (c.h + rps - 1) / rps;
        const std::string folder = dir.File("cache" + std::to_string(c.w));
        mkdir(folder.c_str(), 0755);
        PThumbnailer tn(folder.c_str());
        const DBRecord rec = RecordOf(path);
        Request rq(160);
        ASSERT_TRUE(ResetHighWater());
        const double before = HighWater();
        EXPECT_EQ(tn.GetThumbnail(&rq.im, rec), PTSdone) << msgs.Dump();
        const double peak = HighWater();
        EXPECT_LT(peak - before, kGrowthLimit) << "peak " << peak / kMiB << " MiB from " << before / kMiB;
        ASSERT_NE(rq.im.img, nullptr);
        EXPECT_EQ(rq.im.xres, 1);
        EXPECT_EQ(rq.im.yres, 160);
        EXPECT_EQ(rq.At(0, 0)[0], 0);
        EXPECT_EQ(rq.At(0, rq.im.yres - 1)[1], 10 * (strips - 1));
        for (int y = 1; y < rq.im.yres; y++)
            ASSERT_GE(rq.At(0, y)[0] + 2, rq.At(0, y - 1)[0]) << "row " << y;
    }
}

} // namespace
