/*
 * Checks the LogLuv pixel conversions against libtiff, which serves as the reference. For
 * encoding, float XYZ is written to a temporary TIFF and read back as raw codes, which must equal
 * the local ones exactly. For decoding, raw codes are written and read back as floats, which must
 * agree within a small tolerance. The last test checks the luminance codes alone at their limits.
 * Pixel lists are padded to whole rows before they are written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <tiffio.h>

#include "logluv.h"
#include "support/tempfile.h"

namespace {

// Writes rows of pixels in the given data format and reads them back in another.
template <typename In, typename Out>
bool roundTrip(int compression, int writeFmt, const std::vector<In> &in,
               int width, int readFmt, std::vector<Out> &out, int outPerPixel)
{
    bvtest::TempFile tmp(".tif");
    // Float data has three values per pixel and raw codes have one. The division drops an
    // incomplete last row, so callers have to pad their data to full rows.
    int rows = (int)(in.size() / (sizeof(In) == 4 && writeFmt == SGILOGDATAFMT_FLOAT ? 3 : 1)) / width;
    TIFF *t = TIFFOpen(tmp.path().c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGLUV);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The SGILOG tags belong to the codec, so COMPRESSION must be set before them. This one tells
    // libtiff the layout of the caller's pixels in memory, and it overrides the 16-bit samples set
    // above.
    TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, writeFmt);
    // Dithering would add random variation to the codes and make an exact comparison impossible.
    TIFFSetField(t, TIFFTAG_SGILOGENCODE, SGILOGENCODE_NODITHER);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    int per = (int)(in.size() / (size_t)(rows * width));
    for (int r = 0; r < rows; r++)
        if (TIFFWriteScanline(t, (void *)(in.data() + (size_t)r * width * per), r, 0) < 0) {
            TIFFClose(t);
            return false;
        }
    // The file must be closed before it is opened again, as closing writes out the remaining data
    // and the directory.
    TIFFClose(t);
    t = TIFFOpen(tmp.path().c_str(), "r");
    if (!t)
        return false;
    // The layout in memory is not stored in the file, so it has to be chosen again before the
    // first scanline is read.
    TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, readFmt);
    out.assign((size_t)rows * width * outPerPixel, Out());
    for (int r = 0; r < rows; r++)
        if (TIFFReadScanline(t, out.data() + (size_t)r * width * outPerPixel, r, 0) < 0) {
            TIFFClose(t);
            return false;
        }
    TIFFClose(t);
    return true;
}

// A dense sweep of colours: chromaticities over and beyond the gamut at many
// luminances, plus black, negative and extreme values.
std::vector<float> colourSweep(int &width)
{
    std::vector<float> xyz;
    const double lums[] = {1e-4, 0.00030, 0.01, 0.37, 1.0, 3.3, 15.0, 100.0,
                           1e4, 1e12};
    for (double Y : lums)
        for (int a = 0; a < 130; a++)
            for (int b = 0; b < 130; b++) {
                // u runs from -0.05 to about 0.685 and v from 0.002 to about 0.660. v must stay
                // above zero because the next lines divide by it.
                double u = -0.05 + a * 0.0057, v = 0.002 + b * 0.0051;
                // This inverts the CIE 1976 chromaticities: X = 9u / 4v * Y and Z = (12 - 3u -
                // 20v) / 4v * Y.
                xyz.push_back((float)(9 * u / (4 * v) * Y));
                xyz.push_back((float)Y);
                xyz.push_back((float)((12 - 3 * u - 20 * v) / (4 * v) * Y));
            }
    const float specials[][3] = {{0, 0, 0}, {1, -1, 1}, {-1, -2, -1},
                                 {1e30f, 1e30f, 1e30f}, {0.5f, 1e-25f, 0.2f},
                                 {0, 1, 0}, {5, 1, 0}, {0, 1, 5}};
    // Eight colours repeated 130 times fill exactly eight rows. The sweep itself is a whole number
    // of rows too, so the padding below matters only if these counts change.
    for (int rep = 0; rep < 130; rep++)
        for (auto &s : specials)
            xyz.insert(xyz.end(), s, s + 3);
    width = 130;
    while (xyz.size() % (3 * width))
        xyz.push_back(0.f);
    return xyz;
}

void expectEncodeMatches(int compression, uint32_t (*encode)(const float *))
{
    int width;
    std::vector<float> xyz = colourSweep(width);
    std::vector<uint32_t> codes;
    ASSERT_TRUE(roundTrip(compression, SGILOGDATAFMT_FLOAT, xyz, width,
                          SGILOGDATAFMT_RAW, codes, 1));
    int mismatches = 0;
    for (size_t i = 0; i < codes.size(); i++) {
        // Pixel i starts at float 3 * i but has a single code.
        uint32_t ours = encode(&xyz[3 * i]);
        // The counter goes up only on a difference, and the first nine are printed so that a broad
        // failure does not flood the log.
        if (ours != codes[i] && ++mismatches < 10)
            ADD_FAILURE() << "pixel " << i << " XYZ " << xyz[3 * i] << ","
                          << xyz[3 * i + 1] << "," << xyz[3 * i + 2] << " ours "
                          << ours << " libtiff " << codes[i];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LogLuv, EncodeMatchesLibtiff24)
{
    expectEncodeMatches(COMPRESSION_SGILOG24, luv24FromXYZ);
}

TEST(LogLuv, EncodeMatchesLibtiff32)
{
    expectEncodeMatches(COMPRESSION_SGILOG, luv32FromXYZ);
}

void expectDecodeMatches(const std::vector<uint32_t> &raw,
                         const std::vector<float> &tiffXYZ,
                         void (*decode)(uint32_t, float *))
{
    int mismatches = 0;
    for (size_t i = 0; i < raw.size(); i++) {
        float ours[3];
        decode(raw[i], ours);
        for (int k = 0; k < 3; k++) {
            // The tolerance is relative, since the values span many orders of magnitude. The tiny
            // absolute term keeps it above zero when libtiff returns 0.
            float want = tiffXYZ[3 * i + k];
            if (std::fabs(ours[k] - want) > 1e-5f * std::fabs(want) + 1e-30f &&
                ++mismatches < 10)
                ADD_FAILURE() << "code " << raw[i] << " comp " << k << " ours "
                              << ours[k] << " libtiff " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LogLuv, DecodeEveryIndex24)
{
    std::vector<uint32_t> raw;
    // A 24-bit code is a 10-bit luminance above a 14-bit colour index. The inner loop runs through
    // all 16384 values of that index.
    for (uint32_t le : {1u, 300u, 768u, 1023u})
        for (uint32_t c = 0; c < 16384; c++)
            raw.push_back(le << 14 | c);
    raw.push_back(0); // zero luminance
    // The four sweeps fill 64 rows of 1024 exactly; the extra zero code opens one more row, which
    // has to be filled up.
    while (raw.size() % 1024)
        raw.push_back(768u << 14);
    std::vector<float> xyz;
    ASSERT_TRUE(roundTrip(COMPRESSION_SGILOG24, SGILOGDATAFMT_RAW, raw, 1024,
                          SGILOGDATAFMT_FLOAT, xyz, 3));
    expectDecodeMatches(raw, xyz, luv24ToXYZ);

    double u, v;
    EXPECT_EQ(luvUVdecode(&u, &v, -1), -1);
    EXPECT_EQ(luvUVdecode(&u, &v, LUV_NCODES), -1);
    // The neutral point need not lie at the centre of its cell, so decoding returns it only to
    // within 0.0025.
    ASSERT_EQ(luvUVdecode(&u, &v, luvUVencode(LUV_U_NEU, LUV_V_NEU)), 0);
    EXPECT_NEAR(u, LUV_U_NEU, 0.0025);
    EXPECT_NEAR(v, LUV_V_NEU, 0.0025);
    EXPECT_EQ(luvUVencode(NAN, 0.3), -1);
    // every index's centre encodes back to itself
    for (int c = 0; c < LUV_NCODES; c++) {
        ASSERT_EQ(luvUVdecode(&u, &v, c), 0);
        ASSERT_EQ(luvUVencode(u, v), c);
    }
}

TEST(LogLuv, DecodeEveryUV32)
{
    std::vector<uint32_t> raw;
    // A 32-bit code is a sign bit and 15 bits of luminance above two 8-bit colour values. 0x4000
    // stands for a luminance of about 1 and gets the full colour sweep; the others take every
    // seventh value. 0xc000 is the same luminance with the sign set.
    for (uint32_t le : {1u, 0x3fffu, 0x4000u, 0x7fffu, 0xc000u})
        for (uint32_t c = 0; c < 65536; c += (le == 0x4000u ? 1 : 7))
            raw.push_back(le << 16 | c);
    while (raw.size() % 1024)
        raw.push_back(0x4000u << 16);
    std::vector<float> xyz;
    ASSERT_TRUE(roundTrip(COMPRESSION_SGILOG, SGILOGDATAFMT_RAW, raw, 1024,
                          SGILOGDATAFMT_FLOAT, xyz, 3));
    expectDecodeMatches(raw, xyz, luv32ToXYZ);
}

TEST(LogLuv, LuminanceCodes)
{
    // The 16-bit code has 256 steps per doubling with an offset of 64 doublings, so Y = 1 gives 64
    // * 256. Values too large stop at 0x7fff, and bit 0x8000 carries the sign.
    EXPECT_EQ(luvL16fromY(1.0), 64 * 256);
    EXPECT_EQ(luvL16fromY(0.0), 0);
    EXPECT_EQ(luvL16fromY(1e30), 0x7fff);
    EXPECT_EQ(luvL16fromY(-1.0), 0x8000 | 64 * 256);
    // One step is a factor of 2^(1/256), about 0.27 percent, which is what the tolerance of 0.003
    // allows.
    EXPECT_NEAR(luvL16toY(64 * 256), 1.0, 0.003);
    EXPECT_LT(luvL16toY(0x8000 | 64 * 256), 0.0);
    // The 10-bit code has 64 steps per doubling with an offset of 12, so 64 * 12 = 768. It has no
    // sign, so negative luminance becomes 0, and 100 already exceeds the top code of 1023.
    EXPECT_EQ(luvL10fromY(1.0), 768);
    EXPECT_EQ(luvL10fromY(-1.0), 0);
    EXPECT_EQ(luvL10fromY(100.0), 1023);
    EXPECT_EQ(luvL10toY(0), 0.0);
}

} // namespace
