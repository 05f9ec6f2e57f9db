// Radiance pictures written here open in ImageMagick (HDRI build) and
// pictures it writes read back here, pixel for pixel within RGBE precision.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "header.h"
#include "rgbe.h"
#include "support/tools.h"
#include "support/tempfile.h"

namespace {

// An HDRI build is needed because the pattern reaches 1000, and ImageMagick without it would clip
// samples at full scale.
const char kConvert[] = "convert-im6.q16hdri";
const int W = 67, H = 23;

// A high-dynamic-range test pattern over six orders of magnitude.
std::vector<float> pattern()
{
    std::vector<float> px((size_t)W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Red carries the full base, 0.001 at x = 0 and 1000 at x = 66, and is the largest
            // component of each pixel. Green climbs from 0.2 to 1.0 of it down the rows, and blue
            // is zero wherever x + y is a multiple of 5.
            float *p = &px[3 * ((size_t)y * W + x)];
            float base = std::pow(10.f, -3.f + 6.f * x / (W - 1));
            p[0] = base;
            p[1] = base * (0.2f + 0.8f * y / (H - 1));
            p[2] = (x + y) % 5 == 0 ? 0.f : base * 0.5f;
        }
    return px;
}

// The tolerance follows the pixel's largest component because RGBE shares one exponent: with a
// maximum of 1 a mantissa step is 1/128, so 1/64 allows two steps even for a much smaller
// component.
void expectNearRgbe(const std::vector<float> &got, const std::vector<float> &want)
{
    ASSERT_EQ(got.size(), want.size());
    int bad = 0;
    for (size_t i = 0; i < got.size(); i += 3) {
        float mx = std::max({want[i], want[i + 1], want[i + 2]});
        // The counter rises only for components out of tolerance, so the first four are reported
        // in full and the rest are just counted.
        for (int k = 0; k < 3; k++)
            if (std::fabs(got[i + k] - want[i + k]) > mx / 64 && ++bad < 5)
                ADD_FAILURE() << "pixel " << i / 3 << " comp " << k << ": "
                              << got[i + k] << " vs " << want[i + k];
    }
    EXPECT_EQ(bad, 0);
}

// Next header word of a PFM file, skipping comment lines.
std::string pfmWord(FILE *fp)
{
    std::string w;
    int c;
    while ((c = fgetc(fp)) != EOF) {
        if (c == '#' && w.empty()) {
            while ((c = fgetc(fp)) != EOF && c != '\n')
                ;
            continue;
        }
        if (isspace(c)) {
            // Stopping here swallows exactly one whitespace byte after the word. After the scale,
            // that leaves the stream on the first pixel byte; skipping further could eat sample
            // bytes that look like blanks.
            if (!w.empty())
                break;
            continue;
        }
        w += (char)c;
    }
    return w;
}

// PFM: "PF", size, scale (negative: little-endian), rows bottom to top.
bool readPfm(const std::string &path, std::vector<float> &px)
{
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    bool ok = pfmWord(fp) == "PF";
    int w = ok ? atoi(pfmWord(fp).c_str()) : 0;
    int h = ok ? atoi(pfmWord(fp).c_str()) : 0;
    double scale = ok ? atof(pfmWord(fp).c_str()) : 0;
    ok = ok && w == W && h == H && scale != 0;
    px.assign((size_t)W * H * 3, 0.f);
    // The first row in the file belongs at y = 22, so the index runs downwards. A short read
    // clears ok and ends the loop.
    for (int y = H - 1; ok && y >= 0; y--)
        ok = fread(&px[(size_t)y * W * 3], sizeof(float), (size_t)W * 3, fp) ==
             (size_t)W * 3;
    fclose(fp);
    // A positive scale marks big-endian samples, which are swapped for a little-endian host.
    if (scale > 0)
        for (float &f : px) {
            uint32_t u;
            memcpy(&u, &f, 4);
            u = __builtin_bswap32(u);
            memcpy(&f, &u, 4);
        }
    return ok;
}

bool writePfm(const std::string &path, const std::vector<float> &px)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    // The scale of -1.0 declares little-endian data while the floats go out in host order, so the
    // two agree only on a little-endian host.
    fprintf(fp, "PF\n%d %d\n-1.0\n", W, H);
    for (int y = H - 1; y >= 0; y--)
        fwrite(&px[(size_t)y * W * 3], sizeof(float), (size_t)W * 3, fp);
    return fclose(fp) == 0;
}

TEST(RadInterop, OursReadByImageMagick)
{
    ASSERT_TRUE(bvtest::RequireTool(kConvert, "imagemagick-6.q16hdri"));
    bvtest::TempFile hdr(".hdr"), pfm(".pfm");
    std::vector<float> px = pattern();
    FILE *fp = fopen(hdr.path().c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    newheader("RADIANCE", fp);
    fputformat(COLRFMT, fp);
    // The empty line ends the header; the resolution line has to come straight after it.
    putc('\n', fp);
    fputresolu(PIXSTANDARD, W, H, fp);
    for (int y = 0; y < H; y++)
        ASSERT_EQ(fwritescan(reinterpret_cast<const COLOR *>(&px[(size_t)y * W * 3]),
                             W, fp),
                  0);
    ASSERT_EQ(fclose(fp), 0);
    ASSERT_EQ(bvtest::RunTool({kConvert, hdr.path(), pfm.path()}), 0);
    std::vector<float> got;
    ASSERT_TRUE(readPfm(pfm.path(), got));
    // the reference is the RGBE-quantised pattern
    std::vector<float> want(px.size());
    // Coding and decoding the pattern here takes our own rounding out of the comparison.
    for (size_t i = 0; i < px.size(); i += 3) {
        COLR c;
        setcolr(c, px[i], px[i + 1], px[i + 2]);
        colr_color(&want[i], c);
    }
    expectNearRgbe(got, want);
}

TEST(RadInterop, ImageMagickReadHere)
{
    ASSERT_TRUE(bvtest::RequireTool(kConvert, "imagemagick-6.q16hdri"));
    bvtest::TempFile hdr(".hdr"), pfm(".pfm");
    std::vector<float> px = pattern();
    ASSERT_TRUE(writePfm(pfm.path(), px));
    ASSERT_EQ(bvtest::RunTool({kConvert, pfm.path(), hdr.path()}), 0);
    FILE *fp = fopen(hdr.path().c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // The wildcard pattern goes in and the format found comes back in the same array, hence its
    // size. Both rgbe and xyze would match, so the exact name is compared afterwards.
    char fmt[MAXFMTLEN] = "32-bit_rle_???e";
    EXPECT_EQ(checkheader(fp, fmt, nullptr), 1);
    EXPECT_STREQ(fmt, COLRFMT);
    int sl = 0, ns = 0;
    ASSERT_EQ(fgetresolu(&sl, &ns, fp), PIXSTANDARD);
    ASSERT_EQ(sl, W);
    ASSERT_EQ(ns, H);
    std::vector<float> got(px.size());
    for (int y = 0; y < H; y++)
        ASSERT_EQ(freadscan(reinterpret_cast<COLOR *>(&got[(size_t)y * W * 3]), W, fp), 0)
            << y;
    fclose(fp);
    expectNearRgbe(got, px);
}

} // namespace
