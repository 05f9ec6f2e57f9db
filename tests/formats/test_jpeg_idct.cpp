/*
 * Checks the float inverse DCT and the statistics behind it in layers: constant tables, small
 * helpers, the dequantizer alone, then whole grey pictures decoded through libjpeg with the
 * routine installed. The pictures are coded in memory, and their decoded bytes are compared with a
 * double precision model, with libjpeg's own routine or with another run. Each dequantizer takes
 * draws from one shared generator, so tests that compare two statistical decodes seed it alike
 * before each. Component id 1 turns the statistics on, and the test against the plain formula
 * therefore codes its picture with id 5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "idct_widths.h"
#include "jpeg_testutil.h"
#include "jrandom.h"
#include "jsfidctflt.h"

namespace {

// Expected row 1 of the slope table as signed numbers. The table itself stores bytes with 128
// added, so -38 is held as 90.
const int TOLD_SLOPE1[16] = {-38, -14, -21, -19, -17, -17, -20, -23,
                             -26, -29, -32, -39, -47, -59, -75, 0};
const int TOLD_ZERO1[16] = {2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4};

TEST(JpegIdct, TellingRowsAreExact)
{
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(componTabQT[16 + i] - 128, TOLD_SLOPE1[i]) << i;
        EXPECT_EQ(componTabQT0[16 + i], TOLD_ZERO1[i]) << i;
        EXPECT_EQ(componTabQT0[63 * 16 + i], i == 0 ? 12 : 20) << i;
        // Row 0 belongs to the DC coefficient and is all zeros in both tables.
        EXPECT_EQ(componTabQT[i], 0);
        EXPECT_EQ(componTabQT0[i], 0);
        // The ordinates grow by a constant factor of about 1.54, from about 0.00154 at index 0 up
        // to 1 at index 15.
        EXPECT_NEAR(ordinateQT[i], std::pow(10.0, 0.1875 * (i - 15)), 1e-6);
    }
}

TEST(JpegIdct, TablesKeepTheirRanges)
{
    for (int r = 0; r < 64; r++) {
        EXPECT_LE(componTabQT0[r * 16], 19) << r;
        for (int j = 0; j < 16; j++) {
            int s = componTabQT[r * 16 + j] - 128;
            if (r > 0) {
                EXPECT_GE(s, -128);
                // The largest stored byte is thus 245, which is 117 once 128 is taken off.
                EXPECT_LE(s, 117);
            }
            EXPECT_LE(componTabQT0[r * 16 + j], 20);
        }
    }
    for (int k = 0; k < 12; k++) {
        double mean = 0;
        for (int j = 0; j < 29; j++) {
            EXPECT_GE(distLarge[k][j], -0.5f);
            EXPECT_LE(distLarge[k][j], 0.5f);
            mean += distLarge[k][j] / 29;
        }
        if (k == 0) {
            // Row 0 is the flat distribution: 29 offsets spaced 1/29 apart and centred on zero.
            // The other rows are skewed, so their mean must be above zero.
            EXPECT_NEAR(mean, 0, 1e-6);
            EXPECT_NEAR(distLarge[0][28] - distLarge[0][27], 1.0 / 29, 1e-5);
        } else {
            EXPECT_GT(mean, 0); // leans to positive offsets
        }
    }
    for (int c = 0; c < 20; c++) {
        double mean = 0;
        for (int j = 0; j < 37; j++) {
            EXPECT_GE(distSmall[c][j], 0.f);
            EXPECT_LE(distSmall[c][j], 0.5f);
            mean += distSmall[c][j] / 37;
        }
        if (c == 0) {
            // Row 0 is flat here too, and an even spread over 0 to 0.5 has the mean 0.25.
            EXPECT_NEAR(mean, 0.25, 1e-6);
        } else {
            EXPECT_LT(mean, 0.25); // crowds toward 0
        }
    }
}

// The expected bytes fit this rule: cut to an integer toward zero, add 4, shift right by 3, add
// 128 and clamp to 0..255. So -4.5 becomes -4 and gives 128, while -5 gives -1 after the shift and
// so 127. Values far beyond the integer range must clamp to the proper end, and NaN gives 0.
TEST(JpegIdct, ByteRangeLimit)
{
    struct Case {
        float v;
        int want;
    } cases[] = {{-4.5f, 128}, {0, 128},   {3.9f, 128}, {4, 129},   {-5, 127},
                 {1019, 255}, {1020, 255}, {-1030, 0}, {1e20f, 255}, {-1e20f, 0}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(byte_range_limit(c.v), c.want) << c.v;
}

TEST(JpegIdct, AmplitudeClass)
{
    const unsigned char* row1 = componTabQT + 16;
    EXPECT_EQ(getQTindex(row1, 0.003f, 0.0001f), 0);
    // 0.003 lies between the ordinates 0.00237 and 0.00365, where the slope is -21 / 64. Times
    // 0.002 over the interval's width of 0.00128 this is about -0.51, and six times that, cut
    // toward zero, is -3. The quotient in the next check is far below -2, where the class stops at
    // -11.
    EXPECT_EQ(getQTindex(row1, 0.003f, 0.002f), -3);
    EXPECT_EQ(getQTindex(row1, 0.003f, 1.f), -11);
    unsigned char steep[16];
    std::memset(steep, 255, sizeof steep);
    EXPECT_EQ(getQTindex(steep, 5.f, 1.f), 11); // past the last ordinate
    // A stored 128 is slope zero, so the class is 0 whatever the quantiser.
    std::memset(steep, 128, sizeof steep);
    EXPECT_EQ(getQTindex(steep, 0.1f, 1.f), 0);
}

// A luminance component record with a flat float table.
struct FakeComp {
    jpeg_component_info info;
    float table[64];
    explicit FakeComp(int id, float q = 16)
    {
        std::memset(&info, 0, sizeof info);
        info.component_id = id;
        for (float& t : table)
            t = q;
        info.dct_table = table;
    }
};

TEST(JpegIdct, DequantizerDrawsEightAndChoosesStatistics)
{
    FakeComp luma(1), chroma(2);
    JCOEF block[64] = {};
    jr_srand(5);
    for (int i = 0; i < 8; i++)
        jr_rand();
    // The draw that must come next if a dequantizer takes exactly eight.
    int ninth = jr_rand();
    jr_srand(5);
    // Even without a component or a block the eight draws are taken, which keeps the generator's
    // sequence independent of what a block holds.
    DCTdequantizer none(nullptr, nullptr);
    EXPECT_FALSE(none.StatOK());
    EXPECT_EQ(jr_rand(), ninth);
    EXPECT_FALSE(DCTdequantizer(&chroma.info, block).StatOK());
    EXPECT_TRUE(DCTdequantizer(&luma.info, block).StatOK());
    block[0] = -64; // 1024 - 64 * 16 = 0: a black block
    DCTdequantizer black(&luma.info, block);
    EXPECT_FALSE(black.StatOK());
    // Set after the dequantizer was built, and still seen: coefficients are read from the block
    // later than the constructor. Index 9 is column 1, row 1, and without statistics the value is
    // exactly 3 * 16 = 48.
    block[9] = 3;
    black.SetColumn(1);
    EXPECT_EQ(black.GetRowEntry(1), 48.f);
}

TEST(JpegIdct, StatisticalValuesStayNearTheirInterval)
{
    FakeComp luma(1, 10);
    JCOEF block[64];
    // Mixes zeros, 2 and -1 over all positions, so that both the zero and the non-zero paths are
    // taken in every column.
    for (int i = 0; i < 64; i++)
        block[i] = static_cast<JCOEF>(i % 3 == 0 ? 0 : (i % 2 ? 2 : -1));
    block[0] = 20;
    for (int trial = 0; trial < 50; trial++) {
        // Each trial builds a new dequantizer and so works with fresh draws; the generator is not
        // seeded, as the bounds must hold for any sequence.
        DCTdequantizer dq(&luma.info, block);
        ASSERT_TRUE(dq.StatOK());
        for (int col = 0; col < 8; col++) {
            dq.SetColumn(col);
            for (int row = 0; row < 8; row++) {
                int idx = col + 8 * row;
                float v = dq.GetRowEntry(row);
                float d = block[idx] * 10.f;
                // The value may leave the plain product by at most 0.67 of half a quantisation
                // step, here 3.35 for a step of 10.
                EXPECT_LE(std::fabs(v - d), 0.5f * 0.67f * 10.f + 1e-4f) << idx;
                // A zero coefficient has no sign of its own, so randNeg supplies it. A drawn value
                // of exactly zero shows no sign and is left out.
                if (block[idx] == 0 && v != 0) {
                    EXPECT_EQ(v < 0, dq.randNeg(idx));
                }
            }
        }
    }
}

// Keeps the pixels from before compression next to the file, so a test can measure the error
// against the true picture.
struct Coded {
    std::string bytes;
    std::vector<unsigned char> px;
    int w, h;
};

// A gray JPEG of a smooth pattern whose component carries `id`.
Coded gray_file(int w, int h, int id, int quality)
{
    Coded c{std::string(), std::vector<unsigned char>(static_cast<size_t>(w) * h), w, h};
    // The pattern stays within 28 to 234, so the cast to a byte cannot wrap.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            c.px[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(
                128 + 100 * std::sin(x * 0.21) * std::cos(y * 0.13) + (x * y) % 7);
    static jpeg_compress_struct ci;
    static jpeg_error_mgr jerr;
    std::ostringstream out;
    ci.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&ci);
    jpeg_stream_dest(&ci, out);
    ci.image_width = static_cast<JDIMENSION>(w);
    ci.image_height = static_cast<JDIMENSION>(h);
    ci.input_components = 1;
    ci.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, quality, TRUE);
    // Must follow jpeg_set_defaults, which fills in the component records with id 1, and come
    // before jpeg_start_compress, which writes the headers.
    ci.comp_info[0].component_id = id;
    jpeg_start_compress(&ci, TRUE);
    for (int y = 0; y < h; y++) {
        JSAMPROW row = &c.px[static_cast<size_t>(y) * w];
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    c.bytes = out.str();
    return c;
}

// `replaced` is what the installing call returned, and `ours` is what the decoder reports for
// component 0 afterwards. They are kept apart so that a test can check one against the other.
struct Decode {
    std::vector<unsigned char> px;
    bool replaced = false;
    bool ours = false;
};

Decode decode_gray(const std::string& bytes, int denom, bool install)
{
    static jpeg_decompress_struct ci;
    static jpeg_error_mgr jerr;
    Decode d;
    std::istringstream in(bytes);
    ci.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&ci);
    jpeg_stream_src(&ci, in);
    jpeg_read_header(&ci, TRUE);
    // The method and the scale must be set before jpeg_start_decompress, which picks the transform
    // and works out the output size from them.
    ci.dct_method = JDCT_FLOAT;
    ci.scale_num = 1;
    ci.scale_denom = static_cast<unsigned>(denom);
    jpeg_start_decompress(&ci);
    // Installed after the start, since the start is what chooses libjpeg's routine for each
    // component, and before the first scanline is decoded.
    if (install)
        d.replaced = jpeg_sf_idct(&ci);
    d.ours = jpeg_sf_idct_installed(&ci, 0);
    d.px.resize(static_cast<size_t>(ci.output_width) * ci.output_height);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = &d.px[static_cast<size_t>(ci.output_scanline) * ci.output_width];
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return d;
}

// The transform's formula in double precision: the exact inverse DCT of the
// dequantised coefficients, descaled as byte_range_limit does.
std::vector<unsigned char> reference_gray(const std::string& bytes, int w, int h)
{
    static jpeg_decompress_struct ci;
    static jpeg_error_mgr jerr;
    std::istringstream in(bytes);
    ci.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&ci);
    jpeg_stream_src(&ci, in);
    jpeg_read_header(&ci, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&ci);
    jpeg_component_info* comp = &ci.comp_info[0];
    const UINT16* q = comp->quant_table->quantval;
    std::vector<unsigned char> out(static_cast<size_t>(w) * h);
    double cosv[8][8];
    // The cosine basis with the DC term scaled by the square root of one half, applied once per
    // direction in the sum below.
    for (int x = 0; x < 8; x++)
        for (int u = 0; u < 8; u++)
            cosv[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16);
    for (JDIMENSION by = 0; by < comp->height_in_blocks; by++) {
        JBLOCKARRAY rows = (*ci.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&ci),
                                                        arrays[0], by, 1, FALSE);
        for (JDIMENSION bx = 0; bx < comp->width_in_blocks; bx++) {
            const JCOEF* blk = rows[0][bx];
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    double f = 0;
                    for (int v = 0; v < 8; v++)
                        for (int u = 0; u < 8; u++)
                            f += cosv[x][u] * cosv[y][v] * blk[u + 8 * v] * q[u + 8 * v];
                    int px = static_cast<int>(bx) * 8 + x, py = static_cast<int>(by) * 8 + y;
                    // Blocks at the right and bottom edges may reach past the picture; their
                    // surplus pixels are dropped.
                    if (px < w && py < h)
                        out[static_cast<size_t>(py) * w + px] =
                            static_cast<unsigned char>(byte_range_limit(static_cast<float>(2 * f)));
                }
            }
        }
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return out;
}

TEST(JpegIdct, OrdinaryBlocksFollowTheFormula)
{
    for (int quality : {50, 90}) {
        Coded c = gray_file(64, 40, 5, quality);
        Decode d = decode_gray(c.bytes, 1, true);
        ASSERT_TRUE(d.replaced);
        ASSERT_TRUE(d.ours);
        std::vector<unsigned char> ref = reference_gray(c.bytes, c.w, c.h);
        size_t exact = 0;
        for (size_t i = 0; i < ref.size(); i++) {
            ASSERT_NEAR(d.px[i], ref[i], 1) << i;
            exact += d.px[i] == ref[i];
        }
        // Float and double may round a borderline value differently, so a difference of one level
        // is allowed, but of the 2560 pixels at most 25 may show it.
        EXPECT_GT(exact, ref.size() * 99 / 100) << quality;
    }
}

// At reduced scales libjpeg uses smaller transforms than 8 by 8, so the installer must decline and
// leave them in place.
TEST(JpegIdct, ReducedScalesKeepLibjpegRoutines)
{
    Coded c = gray_file(64, 64, 1, 80);
    for (int denom : {2, 4, 8}) {
        Decode d = decode_gray(c.bytes, denom, true);
        EXPECT_FALSE(d.replaced) << denom;
        EXPECT_FALSE(d.ours) << denom;
    }
}

TEST(JpegIdct, InstalledRoutineAtEitherWidth)
{
    Coded c = gray_file(96, 64, 1, 70);
    std::vector<unsigned char> first;
    AtEachIdctWidth([&](bool wide) {
        jr_srand(3);
        Decode d = decode_gray(c.bytes, 1, true);
        EXPECT_TRUE(d.replaced) << wide;
        EXPECT_TRUE(d.ours) << wide;
        // The first width run supplies the picture that every later one must equal. The seed is
        // set again inside the lambda, so each run begins with the same draws.
        if (first.empty())
            first = d.px;
        EXPECT_EQ(d.px, first) << wide;
    });
}

TEST(JpegIdct, NextDecodeSeesItsOwnTable)
{
    // One decoder struct after another: the second's multipliers sit where
    // the first's were, with other values. Mid-grey makes every DC term 0
    // under both tables, so both use the same cache slot. The 128-bit
    // routine compares the table at every block, so it tells what the
    // second decode must give.
    if (!jpeg_sf_idct_wide(true))
        GTEST_SKIP() << "no AVX2";
    const std::vector<unsigned char> grey(96 * 64, 128);
    const std::string fine = jt::make_jpeg(grey, 96, 64, 1, 92), coarse = jt::make_jpeg(grey, 96, 64, 1, 25);
    jr_srand(5);
    Decode first = decode_gray(fine, 1, true);
    jr_srand(5);
    Decode second = decode_gray(coarse, 1, true);
    // The reference is made with the narrow routine from the same seed, and the wide one is
    // switched on again afterwards.
    jpeg_sf_idct_wide(false);
    jr_srand(5);
    Decode want = decode_gray(coarse, 1, true);
    jpeg_sf_idct_wide(true);
    EXPECT_NE(want.px, first.px); // the tables differ where it shows
    EXPECT_EQ(second.px, want.px);
}

TEST(JpegIdct, LuminanceStatisticsStayCloseAndRepeat)
{
    Coded c = gray_file(96, 64, 1, 60);
    jr_srand(42);
    Decode a = decode_gray(c.bytes, 1, true);
    jr_srand(42);
    Decode b = decode_gray(c.bytes, 1, true);
    EXPECT_EQ(a.px, b.px);
    // The same file through libjpeg's own float transform, with no statistics.
    Decode plain = decode_gray(c.bytes, 1, false);
    double diff = 0, err_stat = 0, err_plain = 0;
    for (size_t i = 0; i < a.px.size(); i++) {
        diff += std::abs(a.px[i] - plain.px[i]);
        err_stat += std::abs(a.px[i] - c.px[i]);
        err_plain += std::abs(plain.px[i] - c.px[i]);
    }
    // Only `diff` becomes a mean per pixel. The two error sums cover the same number of pixels, so
    // they can be compared as they are.
    diff /= a.px.size();
    EXPECT_GT(diff, 0.0);  // statistics changed something
    // Values are drawn within about a third of a quantisation step, so the
    // picture stays within the quantisation noise of the ordinary decode.
    EXPECT_LT(diff, 6.0);
    EXPECT_LT(err_stat, err_plain * 2);
}

} // namespace
