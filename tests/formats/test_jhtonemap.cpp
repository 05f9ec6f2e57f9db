/*
 * Tests the default tone-mapping operator, its luminance histogram, the sampling threshold and the
 * table that turns a tone-mapped value into an 8-bit code. A Rig holds float pixels and a
 * compression context that reads them; once the operator has run, the codes are read back from
 * tmi. Errors jump through the Rig's jump buffer, so setjmp has to come before the operator or the
 * histogram is called. The table tests need no context and compare lookups with the power formula
 * and with a full search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <vector>

#include "jh_testutil.h"
#include "jpeghdr.h"

namespace {

// A compression context over rgb, ready for tone mapping.
struct Rig {
    jpeghdr_compress_struct ctx;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    // The context keeps reading through px.data() during tone mapping, so this vector must not be
    // resized or freed before the context is done.
    std::vector<float> px;
    int w, h;
    Rig(std::vector<float> p, int w_, int h_) : px(std::move(p)), w(w_), h(h_)
    {
        // libjpeg needs the error manager in place before the create call, which can already
        // report an error.
        ctx.cinfo.err = jpeg_stream_error(&jerr);
        ctx.cinfo.client_data = &jump;
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, 11, sizeof ctx.cinfo, sizeof ctx);
        jpeghdr_src_floatRGB(&ctx, px.data(), w, h);
    }
    ~Rig() { jpeghdr_destroy_compress(&ctx); }
    unsigned char code(int x, int y) const { return ctx.tmi[static_cast<size_t>(y) * w + x]; }
};

// Spaces the greys evenly in log luminance, from lo at x = 0 to hi at x = w - 1. The width must be
// at least 2, because the exponent divides by w - 1.
std::vector<float> grey_ramp(int w, float lo, float hi)
{
    std::vector<float> px(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; x++)
        px[3 * x] = px[3 * x + 1] = px[3 * x + 2] = lo * std::pow(hi / lo, x / (w - 1.f));
    return px;
}

TEST(JhTonemap, NarrowRangeIsLinear)
{
    // Being on the heap, the rig keeps defined contents after a longjmp, unlike automatic
    // variables changed since setjmp.
    auto rig = std::make_unique<Rig>(grey_ramp(256, 1.f, 20.f), 256, 1);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_default(&rig->ctx);
    ASSERT_NE(rig->ctx.tmi, nullptr);
    // The brightest pixel maps near 0.7 before the gamma.
    int top = rig->code(255, 0);
    // 0.7^(1/2.2) is about 0.850, so the expected code is about 218.
    EXPECT_NEAR(top, 256 * std::pow(0.7, 1 / 2.2), 3);
    // Linear: code^2.2 proportional to luminance.
    double a = std::pow((rig->code(128, 0) + 0.5) / 256, 2.2);
    // Adding 0.5 takes the middle of the interval that truncation maps to one code.
    double b = std::pow((top + 0.5) / 256, 2.2);
    EXPECT_NEAR(a / b, rig->px[3 * 128] / rig->px[3 * 255], 0.03);
}

TEST(JhTonemap, BrightOutlierGets255AndBlackGets0)
{
    // One outlier among 4000 pixels falls outside the top cut, so the
    // mapping stays linear and the outlier must clip, not wrap.
    std::vector<float> px = grey_ramp(4000, 1.f, 20.f);
    px[0] = px[1] = px[2] = 0.f;
    px[3 * 3999] = px[3 * 3999 + 1] = px[3 * 3999 + 2] = 1e8f;
    auto rig = std::make_unique<Rig>(px, 4000, 1);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_default(&rig->ctx);
    EXPECT_EQ(rig->code(0, 0), 0);
    EXPECT_EQ(rig->code(3999, 0), 255);
    // The brightest ordinary pixel has to stay well short of clipping, which shows that the
    // outlier did not drag the scale with it.
    EXPECT_LT(rig->code(3998, 0), 230);
}

TEST(JhTonemap, WideRangeIsCompressedMonotonically)
{
    auto rig = std::make_unique<Rig>(grey_ramp(1000, 1e-3f, 1e4f), 1000, 1);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_tonemap_default(&rig->ctx);
    // Neighbours may be equal, since 1000 pixels share at most 256 codes.
    for (int x = 1; x < 1000; x++)
        ASSERT_GE(rig->code(x, 0), rig->code(x - 1, 0));
    EXPECT_GT(rig->code(999, 0), 200);
    EXPECT_LT(rig->code(0, 0), 20);
}

TEST(JhTonemap, SaturatedColoursLowerTheFactor)
{
    // Pure blue cannot be coded bright; a grey image of the same luminance can.
    std::vector<float> blue(64 * 3), grey(64 * 3);
    for (int x = 0; x < 64; x++) {
        float Y = 1 + x * 0.1f;
        // Dividing by the Rec. 709 blue weight gives blue the luminance of the grey: at x = 63, Y
        // is 7.3 and blue is about 101.
        blue[3 * x + 2] = Y / 0.0722f;
        grey[3 * x] = grey[3 * x + 1] = grey[3 * x + 2] = Y;
    }
    auto rb = std::make_unique<Rig>(blue, 64, 1);
    ASSERT_EQ(setjmp(rb->jump.env), 0);
    jpeghdr_tonemap_default(&rb->ctx);
    auto rg = std::make_unique<Rig>(grey, 64, 1);
    ASSERT_EQ(setjmp(rg->jump.env), 0);
    jpeghdr_tonemap_default(&rg->ctx);
    EXPECT_LT(rb->code(63, 0), rg->code(63, 0));
    // Never below the factor 0.4 for one pixel's sake.
    EXPECT_GE(std::pow((rb->code(63, 0) + 1) / 256.0, 2.2),
              0.4 * 0.97 * std::pow(rg->code(63, 0) / 256.0, 2.2));
}

TEST(JhTonemap, HistogramCountsAndFrees)
{
    auto rig = std::make_unique<Rig>(grey_ramp(100, 1.f, 100.f), 100, 1);
    ASSERT_EQ(setjmp(rig->jump.env), 0);
    jpeghdr_comp_histo(&rig->ctx, 10, 1.f, 10.f);
    ASSERT_EQ(rig->ctx.hist_nbins, 10);
    // The ramp is 100^(x/99), which reaches 10 at x = 49.5, so pixels 0 to 49 are counted.
    EXPECT_EQ(rig->ctx.hist_total, 50u); // Y in [1, 10)
    EXPECT_FLOAT_EQ(rig->ctx.hist_lmax, std::log(10.f));
    jpeghdr_comp_histo(&rig->ctx, 0, 0, 0);
    EXPECT_EQ(rig->ctx.hist_nbins, 0);
    EXPECT_EQ(rig->ctx.histo, nullptr);
    // Equal limits leave an empty range, for which no histogram is made.
    jpeghdr_comp_histo(&rig->ctx, 10, 5.f, 5.f);
    EXPECT_EQ(rig->ctx.histo, nullptr);
}

TEST(JhTonemap, SamplingThreshold)
{
    // 360000 pixels are below the 400000 used in the next check and give -1 instead of a
    // threshold.
    EXPECT_EQ(jpeghdr_sample_thresh(600, 600), -1);
    EXPECT_EQ(jpeghdr_sample_thresh(640, 640), static_cast<long>(400000 * 2147483647.0 / (640.0 * 640)));
    // Huge images do not overflow the product.
    EXPECT_GT(jpeghdr_sample_thresh(65000, 65000), 0);
}

} // namespace

#include "jhinternal.h"

namespace {

TEST(JhTonemap, CodeTableMatchesThePowerFormula)
{
    JhCodeTable tab;
    jh_code_table(&tab, 2.2);
    int differ = 0, n = 0;
    for (double t = 1e-9; t < 3; t *= 1.0007, n++) {
        double v = 256 * std::pow(t, 1 / 2.2);
        int want = v > 255 ? 255 : static_cast<int>(v);
        int got = jh_code(tab, t);
        // Rounding right at a code boundary may move a value by one code; the count below keeps
        // such cases under about one in a thousand.
        ASSERT_LE(std::abs(got - want), 1) << t;
        differ += got != want;
    }
    EXPECT_LT(differ, n / 1000 + 1);
    EXPECT_EQ(jh_code(tab, 0), 0);
    EXPECT_EQ(jh_code(tab, 1e30), 255);
}

TEST(JhTonemap, BucketLookupEqualsFullSearch)
{
    for (double gamma : {0.5, 1.0, 2.2, 3.0, 8.0}) {
        JhCodeTable tab;
        jh_code_table(&tab, gamma);
        std::vector<double> ts = {0.0, -0.0, -1.0, 1e-300, 5e-324, 1e300, HUGE_VAL, -HUGE_VAL, NAN};
        for (int k = 1; k < 256; k++) {
            double th = tab.th[k];
            // The code changes at a threshold, so the value itself and its nearest neighbours are
            // where a wrong bucket would show.
            ts.push_back(th);
            ts.push_back(std::nextafter(th, 0.0));
            ts.push_back(std::nextafter(th, 2.0));
        }
        for (double t = 1e-25; t < 1e25; t *= 1.0031)
            ts.push_back(t);
        for (double t : ts)
            ASSERT_EQ(jh_code(tab, t), jh_code_search(tab, t)) << gamma << " " << t;
    }
}

} // namespace
