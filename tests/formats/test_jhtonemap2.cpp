/*
 * Tests the multiscale tone-mapping operator on synthetic scenes, from a single pixel up to a full
 * write and read of a file. A Rig owns the pixels and the context, and the codes are read from tmi
 * after the operator returns. An error inside the operator comes back to the test's setjmp as a
 * nonzero value, which the all-black test relies on. The last test hands the operator to the
 * encoder as a callback instead of calling it directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <memory>
#include <vector>

#include "jh_testutil.h"
#include "jpeghdr.h"

namespace {

struct Rig {
    jpeghdr_compress_struct ctx;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    std::vector<float> px;
    int w, h;
    Rig(std::vector<float> p, int w_, int h_) : px(std::move(p)), w(w_), h(h_)
    {
        // The error manager goes in before the create call, which may already use it.
        ctx.cinfo.err = jpeg_stream_error(&jerr);
        ctx.cinfo.client_data = &jump;
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, 11, sizeof ctx.cinfo, sizeof ctx);
        jpeghdr_src_floatRGB(&ctx, px.data(), w, h);
    }
    ~Rig() { jpeghdr_destroy_compress(&ctx); }
    unsigned char code(int x, int y) const { return ctx.tmi[static_cast<size_t>(y) * w + x]; }
};

TEST(JhTonemap2, WideRangeKeepsWhitePointAboveThe98thPercentile)
{
    auto rig = std::make_unique<Rig>(jh::scene(200, 100, 1e-3f, 1e5f), 200, 100);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_multiscale(&rig->ctx);
    ASSERT_NE(rig->ctx.tmi, nullptr);
    int n255 = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++)
            n255 += rig->code(x, y) == 255;
    // This allows 600 of the 20000 pixels, one percentage point more than the 2% above a 98th
    // percentile.
    EXPECT_LE(n255, 200 * 100 * 3 / 100);
    // Brighter across each row, overall.
    for (int y = 0; y < 100; y += 33)
        EXPECT_GT(rig->code(190, y), rig->code(10, y) + 50);
    EXPECT_GT(rig->ctx.hist_nbins, 0);
}

TEST(JhTonemap2, NarrowRangeFallsBackToTheDefaultOperator)
{
    auto rig = std::make_unique<Rig>(jh::scene(64, 16, 1.f, 20.f), 64, 16);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_multiscale(&rig->ctx);
    ASSERT_NE(rig->ctx.tmi, nullptr);
    // The default operator maps this range linearly: code^2.2 tracks Y.
    double a = std::pow((rig->code(10, 8) + 0.5) / 256, 2.2);
    double b = std::pow((rig->code(60, 8) + 0.5) / 256, 2.2);
    // Luminances of a log ramp across 64 columns: about 1.61 at x = 10 and 17.3 at x = 60.
    double ya = 1.f * std::pow(20.f, 10 / 63.f), yb = 1.f * std::pow(20.f, 60 / 63.f);
    EXPECT_NEAR(a / b, ya / yb, 0.05);
}

TEST(JhTonemap2, BlackAndVeryBrightPixels)
{
    std::vector<float> px = jh::scene(64, 64, 1e-2f, 1e4f);
    px[0] = px[1] = px[2] = 0;
    px[3] = px[4] = px[5] = 1e12f;
    auto rig = std::make_unique<Rig>(px, 64, 64);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_multiscale(&rig->ctx);
    EXPECT_EQ(rig->code(1, 0), 255);
    // The black pixel touches the very bright one, yet may exceed its ordinary neighbour by one
    // code at most.
    EXPECT_LE(rig->code(0, 0), rig->code(2, 0) + 1);
}

// A failed ASSERT returns from this helper only, so the other size is still tried.
void tonemap_tiny(int s)
{
    auto rig = std::make_unique<Rig>(jh::scene(s, s, 1e-3f, 1e3f), s, s);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_multiscale(&rig->ctx);
    EXPECT_NE(rig->ctx.tmi, nullptr);
}

TEST(JhTonemap2, TinyImagesUseOneLevel)
{
    tonemap_tiny(1);
    tonemap_tiny(2);
}

TEST(JhTonemap2, AllBlackIsAnErrorExit)
{
    auto rig = std::make_unique<Rig>(std::vector<float>(16 * 16 * 3, 0.f), 16, 16);
    if (setjmp(rig->jump.env) == 0) {
        jpeghdr_tonemap_multiscale(&rig->ctx);
        // Reached only if the operator returns normally; the expected error jumps back to setjmp
        // and skips this block.
        ADD_FAILURE();
    }
    EXPECT_EQ(rig->jerr.msg_code, 54);
}

TEST(JhTonemap2, RoundTripThroughTheCodec)
{
    const int w = 120, h = 80;
    std::vector<float> px = jh::scene(w, h, 1e-2f, 1e4f);
    jh::Written wr = jh::write_hdr(px, w, h, 90, -1, nullptr, jpeghdr_tonemap_multiscale);
    ASSERT_TRUE(wr.ok);
    jh::Read rd = jh::read_hdr(wr.bytes);
    ASSERT_EQ(rd.started, 1);
    // Index of the green sample of pixel (60, 40). The coding is lossy, so the check allows 20%.
    size_t mid = (40 * w + 60) * 3 + 1;
    EXPECT_NEAR(rd.rgb[mid] / px[mid], 1.0, 0.2);
}

} // namespace
