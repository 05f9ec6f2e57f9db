/*
 * Writes float pictures as JPEG files whose APP11 segments carry an HDR ratio image, then checks
 * both the bytes and the picture that comes back. Pixels go through jh::write_hdr, and the
 * resulting bytes are either read again with jh::read_hdr or taken apart: first_header parses the
 * text of the first segment, while jh::ratio_stream and jt::decode recover the embedded ratio
 * image. Tests of refused calls drive the library directly and return through setjmp, where the
 * message code left in the error manager tells which check fired. The sizing and colour functions
 * are tested on plain numbers without a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <jerror.h>

#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "jpeghdr.h"

namespace {

// Luminance with the Rec. 709 weights, which sum to 1, so a grey pixel's luminance is its own
// sample value.
float lum(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// The -1 defaults can't come from a valid header, so a missing segment or a failed parse shows up
// as a mismatch in the test.
struct Header {
    int ver = -1, cor = -1;
    float ln0 = 0, ln1 = 0, s2n = 0, alp = 0, bet = 0;
};

Header first_header(const std::string& file)
{
    Header hd;
    auto segs = jh::app11_payloads(file);
    if (segs.empty())
        return hd;
    // The offset skips the seven characters of "HDR_RI ". The NUL that ends the text also ends the
    // C string, so sscanf never runs into the binary ratio data behind it.
    sscanf(segs[0].c_str() + 7, "ver=%d\n ln0=%f, ln1=%f, s2n=%e alp=%f bet=%f cor=%d\n~", &hd.ver,
           &hd.ln0, &hd.ln1, &hd.s2n, &hd.alp, &hd.bet, &hd.cor);
    return hd;
}

// Median relative luminance error and the share of pixels within `tol`.
void compare(const std::vector<float>& a, const std::vector<float>& b, double* median,
             double* within, double tol)
{
    // Errors are relative to `a`, so `a` must be the reference picture, with at least one pixel
    // and no black ones. For an even count the median is the upper of the two middle values.
    std::vector<double> errs;
    size_t ok = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        double la = lum(&a[i]), lb = lum(&b[i]);
        double e = std::fabs(lb - la) / la;
        errs.push_back(e);
        if (e <= tol)
            ok++;
    }
    std::sort(errs.begin(), errs.end());
    *median = errs[errs.size() / 2];
    *within = static_cast<double>(ok) / errs.size();
}

TEST(JhCodec, RoundTripKeepsLuminance)
{
    const int w = 96, h = 64;
    std::vector<float> px = jh::scene(w, h);
    // The same scene must survive under all three correction modes, and the mode asked for must be
    // the one read back.
    for (int cor : {0, 1, 2}) {
        jh::Written wr = jh::write_hdr(px, w, h, 90, cor);
        ASSERT_TRUE(wr.ok) << cor;
        jh::Read rd = jh::read_hdr(wr.bytes);
        ASSERT_EQ(rd.header, JPEGHDR_HEADER_HDR);
        ASSERT_EQ(rd.started, 1);
        EXPECT_EQ(rd.correction, cor);
        EXPECT_EQ(rd.version, 11);
        ASSERT_EQ(rd.w, w);
        double median, within;
        compare(px, rd.rgb, &median, &within, 0.25);
        EXPECT_LT(median, 0.06) << "correction " << cor;
        EXPECT_GT(within, 0.95) << "correction " << cor;
    }
}

TEST(JhCodec, FileIsAnOrdinaryJpeg)
{
    std::vector<float> px = jh::scene(40, 30);
    jh::Written wr = jh::write_hdr(px, 40, 30);
    ASSERT_TRUE(wr.ok);
    const std::string& f = wr.bytes;
    // SOI, JFIF APP0, then the first ratio segment.
    ASSERT_GT(f.size(), 40u);
    EXPECT_EQ(f.substr(0, 4), std::string("\xFF\xD8\xFF\xE0", 4));
    // The big-endian length at bytes 4 and 5 counts itself but not the marker before it, so the
    // next marker sits at 4 + length: a length of 16 puts it at byte 20. The casts keep bytes
    // above 127 from turning negative.
    size_t app0 = (static_cast<unsigned char>(f[4]) << 8) | static_cast<unsigned char>(f[5]);
    size_t seg = 4 + app0;
    EXPECT_EQ(f.substr(seg, 2), std::string("\xFF\xEB", 2));
    EXPECT_EQ(f.substr(seg + 4, 11), "HDR_RI ver=");
    jt::Decoded d = jt::decode(f);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.w, 40);
    EXPECT_EQ(d.comps, 3);
}

TEST(JhCodec, HeaderTextAndRatioStream)
{
    const int w = 640, h = 480;
    std::vector<float> px = jh::scene(w, h);
    // Values other than the defaults are set here, so finding them in the header proves that the
    // fields are written out and not replaced by constants.
    jh::Written wr = jh::write_hdr(px, w, h, 90, 1, [](jpeghdr_compress_ptr c) {
        c->s2n = 179.f;
        c->alpha = 0.67f;
        c->beta = 0.75f;
    });
    ASSERT_TRUE(wr.ok);
    Header hd = first_header(wr.bytes);
    EXPECT_EQ(hd.ver, 11);
    EXPECT_EQ(hd.cor, 1);
    EXPECT_FLOAT_EQ(hd.s2n, 179.f);
    EXPECT_FLOAT_EQ(hd.alp, 0.67f);
    EXPECT_FLOAT_EQ(hd.bet, 0.75f);
    EXPECT_LT(hd.ln0, hd.ln1);
    // The logs may span at most 16. The small allowance covers float arithmetic and the six
    // decimals kept in the text.
    EXPECT_LE(hd.ln1 - hd.ln0, 16.0001f);
    std::string payload = jh::app11_payloads(wr.bytes)[0];
    char want[200];
    snprintf(want, sizeof want, "HDR_RI ver=11\n ln0=%f, ln1=%f, s2n=%e alp=%f bet=%f cor=1\n~",
             hd.ln0, hd.ln1, 179.0, 0.67f * 1.0, 0.75f * 1.0);
    // One character more than strlen is compared, so the terminating NUL has to be in the payload
    // too.
    EXPECT_EQ(payload.substr(0, std::strlen(want) + 1), std::string(want, std::strlen(want) + 1));
    jt::Decoded ri = jt::decode(jh::ratio_stream(wr.bytes));
    ASSERT_TRUE(ri.ok);
    EXPECT_EQ(ri.comps, 1);
    // At quality 90 with correction 1 the ratio image shrinks to 0.8 of each side: 640 x 480
    // becomes 512 x 384.
    EXPECT_EQ(ri.w, 512);
    EXPECT_EQ(ri.h, 384);
}

TEST(JhCodec, HighQualityForcesFullSampling)
{
    std::vector<float> px = jh::scene(120, 80);
    jh::Written wr = jh::write_hdr(px, 120, 80, 95, 2);
    ASSERT_TRUE(wr.ok);
    // Correction 2 was asked for, but quality 95 overrides it: the header says 0 and the ratio
    // image keeps the full 120 x 80.
    EXPECT_EQ(first_header(wr.bytes).cor, 0);
    jt::Decoded ri = jt::decode(jh::ratio_stream(wr.bytes));
    EXPECT_EQ(ri.w, 120);
    EXPECT_EQ(ri.h, 80);
}

TEST(JhCodec, LargeRatioImageSpansNumberedSegments)
{
    const int w = 400, h = 400;
    std::vector<float> px(static_cast<size_t>(w) * h * 3);
    unsigned s = 1;
    for (size_t i = 0; i < px.size(); i += 3) {
        // A fixed unsigned generator gives the same noise on each run. Its logs run from -4 to
        // 5.99, and such noise compresses so badly that the ratio image can't fit into one
        // segment.
        s = s * 1103515245u + 12345u;
        float Y = std::exp(static_cast<float>((s >> 8) % 1000) / 100.f - 4.f);
        px[i] = px[i + 1] = px[i + 2] = Y;
    }
    jh::Written wr = jh::write_hdr(px, w, h, 100);
    ASSERT_TRUE(wr.ok);
    auto segs = jh::app11_payloads(wr.bytes);
    ASSERT_GE(segs.size(), 2u);
    EXPECT_EQ(segs[0].size(), static_cast<size_t>(JPEGHDR_MAXSEG));
    for (size_t i = 1; i < segs.size(); i++) {
        char want[32];
        // snprintf returns the length without the NUL, hence n + 1 in the comparison below.
        // Continuations count from 1, matching their index in the list.
        int n = snprintf(want, sizeof want, "HDR_RI ext=%zu\n~", i);
        EXPECT_EQ(segs[i].substr(0, static_cast<size_t>(n) + 1), std::string(want, n + 1));
        // The last segment may be short, so it is left out. Below 10 the prefix is 15 bytes, 14
        // characters such as "HDR_RI ext=1\n~" and the NUL; a second digit would make it 16.
        if (i + 1 < segs.size() && i < 10) {
            EXPECT_EQ(segs[i].size() - 15, static_cast<size_t>(JPEGHDR_MAXSEG - 15));
        }
    }
    jt::Decoded ri = jt::decode(jh::ratio_stream(wr.bytes));
    ASSERT_TRUE(ri.ok);
    EXPECT_EQ(ri.w, w);
    jh::Read rd = jh::read_hdr(wr.bytes);
    EXPECT_EQ(rd.header, JPEGHDR_HEADER_HDR);
    EXPECT_EQ(rd.started, 1);
}

TEST(JhCodec, TinyImagesWrite)
{
    // A single pixel is the smallest picture there is, so any reduction in size must still leave
    // at least one ratio sample.
    std::vector<float> one = {2.f, 1.f, 0.5f};
    jh::Written wr = jh::write_hdr(one, 1, 1);
    ASSERT_TRUE(wr.ok);
    jh::Read rd = jh::read_hdr(wr.bytes);
    ASSERT_EQ(rd.started, 1);
    EXPECT_NEAR(lum(rd.rgb.data()) / lum(one.data()), 1.0, 0.1);
}

TEST(JhCodec, BlackImageFails)
{
    // With no luminance above zero there is no log range to store, so the write is refused with an
    // error code instead of producing a file.
    std::vector<float> px(16 * 16 * 3, 0.f);
    jh::Written wr = jh::write_hdr(px, 16, 16);
    EXPECT_FALSE(wr.ok);
    EXPECT_EQ(wr.msg_code, JERR_CONVERSION_NOTIMPL);
}

TEST(JhCodec, NonFiniteSamplesStayDefined)
{
    // The bad samples land in different channels: red of pixel 0, blue of pixel 1 and green of
    // pixel 33. No values are compared afterwards; the file just has to be written and start
    // decoding.
    std::vector<float> px = jh::scene(32, 32);
    px[0] = NAN;
    px[5] = INFINITY;
    px[100] = -INFINITY;
    jh::Written wr = jh::write_hdr(px, 32, 32);
    ASSERT_TRUE(wr.ok);
    EXPECT_EQ(jh::read_hdr(wr.bytes).started, 1);
}

TEST(JhCodec, NarrowRangeIsWidenedTo2_5)
{
    std::vector<float> px = jh::scene(64, 64, 1.f, 1.5f);
    jh::Written wr = jh::write_hdr(px, 64, 64);
    ASSERT_TRUE(wr.ok);
    Header hd = first_header(wr.bytes);
    // The tolerance allows for both logs having been rounded to six decimals in the text. The
    // widened range must also take in 0, the log of a ratio of 1.
    EXPECT_NEAR(hd.ln1 - hd.ln0, 2.5f, 2e-5f);
    EXPECT_LE(hd.ln0, 0.f);
    EXPECT_GE(hd.ln1, 0.f);
}

TEST(JhCodec, VersionAndSizeChecks)
{
    // These are static because a longjmp leaves changed automatic variables indeterminate, and the
    // message code is read after the jump.
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    // The first return of setjmp is 0 and enters the block; a library error jumps back with a
    // nonzero value and skips it. ADD_FAILURE is thus reached only if the refused call returns.
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, 12, sizeof ctx.cinfo, sizeof ctx);
        ADD_FAILURE();
    }
    EXPECT_EQ(jerr.msg_code, JERR_BAD_LIB_VERSION);
    if (setjmp(jump.env) == 0) {
        // The version is right this time, so the structure size is what gets refused.
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, 11, sizeof ctx.cinfo, sizeof ctx - 8);
        ADD_FAILURE();
    }
    EXPECT_EQ(jerr.msg_code, JERR_BAD_STRUCT_SIZE);
    static jpeghdr_decompress_struct dctx;
    dctx.cinfo.err = &jerr;
    dctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        // Version 10 is refused here as the caller's library version, although files marked
        // version 10 can be read.
        jpeghdr_CreateDecompress(&dctx, JPEG_LIB_VERSION, 10, sizeof dctx.cinfo, sizeof dctx);
        ADD_FAILURE();
    }
    EXPECT_EQ(jerr.msg_code, JERR_BAD_LIB_VERSION);
}

TEST(JhCodec, EmptySourceFails)
{
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, 11, sizeof ctx.cinfo, sizeof ctx);
        jpeghdr_src_floatRGB(&ctx, nullptr, 4, 4);
        ADD_FAILURE();
    }
    // Creation succeeded before the null source was refused, so the context still has to be
    // destroyed after the jump.
    EXPECT_EQ(jerr.msg_code, JERR_EMPTY_IMAGE);
    jpeghdr_destroy_compress(&ctx);
}

TEST(JhCodec, RatioSizeAndQuality)
{
    // Expected sizes at quality 90. 512 * 0.8 = 409.6 rounds to 410, while the large picture is
    // cut further, to 0.357 of each side, with its 4:3 shape kept.
    struct Case {
        int w, h, sw, sh;
    } cases[] = {{512, 512, 410, 410}, {4000, 3000, 1428, 1071}, {640, 480, 512, 384}};
    for (const Case& c : cases) {
        int sw, sh;
        jpeghdr_ratio_size(c.w, c.h, 90, &sw, &sh);
        EXPECT_EQ(sw, c.sw) << c.w;
        EXPECT_EQ(sh, c.sh) << c.w;
    }
    EXPECT_EQ(jpeghdr_ratio_quality(90, 512, 410, -2.f, 2.f), 90);
    // The log range is the same as above; the stronger reduction from 4000 to 1428 alone raises
    // the quality to 100.
    EXPECT_EQ(jpeghdr_ratio_quality(90, 4000, 1428, -2.f, 2.f), 100);
}

TEST(JhCodec, ReducedReadsDecode)
{
    const int w = 200, h = 120;
    std::vector<float> px = jh::scene(w, h);
    jh::Written wr = jh::write_hdr(px, w, h, 90, 2);
    ASSERT_TRUE(wr.ok);
    for (int denom : {2, 4, 8}) {
        jh::Read rd = jh::read_hdr(wr.bytes, denom);
        ASSERT_EQ(rd.started, 1) << denom;
        EXPECT_EQ(rd.w, (w + denom - 1) / denom);
        // Middle pixel of the reduced image near the source's.
        int x = rd.w / 2, y = rd.h / 2;
        // The pixel is scaled back to its source position: at 1/8 the picture is 25 x 15, its
        // middle (12, 7), and the source pixel (96, 56). The wide tolerance is needed because one
        // reduced pixel stands for a whole block.
        float got = lum(&rd.rgb[(static_cast<size_t>(y) * rd.w + x) * 3]);
        float want = lum(&px[(static_cast<size_t>(y * denom) * w + x * denom) * 3]);
        EXPECT_NEAR(got / want, 1.0, 0.3) << denom;
    }
}

TEST(JhCodec, ColourCoding)
{
    // Grey 0.5 linear: sRGB 0.7354 -> Y' 188, chroma centred.
    float grey[3] = {0.5f, 0.5f, 0.5f};
    unsigned char ycc[3];
    jpeghdr_rgb2ycc(grey, ycc);
    EXPECT_EQ(ycc[0], 188);
    EXPECT_EQ(ycc[1], 128);
    EXPECT_EQ(ycc[2], 128);
    float back[3];
    jpeghdr_ycc2rgb(ycc, back);
    EXPECT_NEAR(back[0], 0.5f, 0.01f);
    // Blue reaches 480 for Y = Cb = 255; the table covers it.
    const unsigned char hi[3] = {255, 255, 128};
    jpeghdr_ycc2rgb(hi, back);
    EXPECT_FLOAT_EQ(back[2], std::pow((480 / 256.f + 0.055f) * 0.947867334f, 2.4f));
    // With Y and Cb both 0, blue falls to about -227 on the code scale. The result must stay
    // negative rather than be clamped to 0.
    const unsigned char lo[3] = {0, 0, 128};
    jpeghdr_ycc2rgb(lo, back);
    EXPECT_LT(back[2], 0.f);
}

TEST(JhCodec, ResaturationUndoesDesaturation)
{
    // Neither context is created through the library; zeroed static storage with alpha and beta
    // filled in is all that these two functions are given.
    static jpeghdr_compress_struct c;
    static jpeghdr_decompress_struct d;
    struct AB {
        float a, b;
    } abs[] = {{0.67f, 0.75f}, {0.8f, 1.f}, {1.f, 1.f}};
    for (const AB& ab : abs) {
        c.alpha = d.alpha = ab.a;
        c.beta = d.beta = ab.b;
        float rgb[3] = {0.9f, 0.3f, 0.1f};
        float orig[3] = {rgb[0], rgb[1], rgb[2]};
        jpeghdr_desaturate(&c, rgb);
        // Desaturation may move colour but not luminance, since the ratio image depends on it. The
        // loop below then checks that the inverse restores each channel.
        EXPECT_NEAR(lum(rgb), lum(orig), 1e-5f);
        jpeghdr_resaturate(&d, rgb);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k], orig[k], 1e-4f) << ab.a << " " << ab.b;
    }
}

} // namespace
