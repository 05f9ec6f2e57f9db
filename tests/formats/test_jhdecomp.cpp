/*
 * Builds JPEG files by hand around a chosen APP11 header text and a flat ratio image, and checks
 * how the decoder takes them. Crafted makes the main picture and the ratio image, payload wraps
 * text and data into a segment, and jh::read_hdr reports the header result, whether decoding
 * started and whether an error jumped out. A bad header text or segment sequence turns the file
 * into a plain JPEG at the header stage, while a bad ratio image passes that stage and fails
 * later. The last tests call the library directly, including the loader that reads from a path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <jerror.h>

#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "jpeghdr.h"
#include "support/tempfile.h"

namespace {

// Natural logs from -2 to 2 with neutral exponents and no correction, so the expected ratios can
// be worked out by hand.
const char* const GOOD_TEXT = "ver=11\n ln0=-2.000000, ln1=2.000000, s2n=1.790000e+02 alp=1.000000 "
                              "bet=1.000000 cor=0\n~";

// The NUL between text and data is added as a one-character string, because inside a literal it
// would cut the text short.
std::string payload(const std::string& text, const std::string& data)
{
    return "HDR_RI " + text + std::string(1, '\0') + data;
}

// A main image of w x h in YCbCr and a grey ratio image of rw x rh at `v`.
struct Crafted {
    int w = 16, h = 16, rw = 16, rh = 16;
    // `y` is the luma of the main image and `v` the code of the ratio image, both uniform over the
    // picture.
    unsigned char y = 128, v = 128;
    std::string ratio() const
    {
        // A flat image at quality 95 comes back almost unchanged, so a test can predict the ratio
        // from `v`.
        std::vector<unsigned char> px(static_cast<size_t>(rw) * rh, v);
        return jt::make_jpeg(px, rw, rh, 1, 95);
    }
    std::string file(const std::vector<jt::Segment>& segs) const
    {
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
        // Chroma 128 is neutral, which makes the main image a grey set by `y` alone.
        for (size_t i = 0; i < px.size(); i += 3) {
            px[i] = y;
            px[i + 1] = px[i + 2] = 128;
        }
        return jt::make_jpeg(px, w, h, 3, 95, JCS_YCbCr, segs);
    }
    std::string hdr_file(const std::string& text = GOOD_TEXT) const
    {
        return file({{JPEG_APP0 + 11, payload(text, ratio())}});
    }
};

TEST(JhDecomp, CraftedFileReads)
{
    Crafted c;
    jh::Read rd = jh::read_hdr(c.hdr_file());
    ASSERT_EQ(rd.header, JPEGHDR_HEADER_HDR);
    ASSERT_EQ(rd.started, 1);
    EXPECT_FLOAT_EQ(rd.s2n, 179.f);
    // Code 128 stands for exp(-2 + 128.5 / 256 * 4).
    float r = std::exp(-2.f + 128.5f / 256 * 4);
    float base[3];
    const unsigned char ycc[3] = {128, 128, 128};
    jpeghdr_ycc2rgb(ycc, base);
    EXPECT_NEAR(rd.rgb[0] / base[0], r, r * 0.05f);
}

TEST(JhDecomp, MalformedFirstSegmentsReadAsPlainJpeg)
{
    Crafted c;
    std::string ratio = c.ratio();
    // One fault in each text. scanf accepts "nan" and "inf", so such values have to be refused
    // after parsing. In the 3e38 case both ends are finite but their difference overflows a float.
    const char* texts[] = {
        "ver=11\n ln0=nan, ln1=2.0, s2n=0 alp=1 bet=1 cor=0\n~",
        "ver=11\n ln0=-inf, ln1=2.0, s2n=0 alp=1 bet=1 cor=0\n~",
        "ver=11\n ln0=2.0, ln1=-2.0, s2n=0 alp=1 bet=1 cor=0\n~",
        "ver=11\n ln0=1.0, ln1=1.0, s2n=0 alp=1 bet=1 cor=0\n~",
        "ver=11\n ln0=-2.0, ln1=2.0, s2n=0 alp=0 bet=1 cor=0\n~",
        "ver=11\n ln0=-2.0, ln1=2.0, s2n=0 alp=1 bet=-1 cor=0\n~",
        "ver=11\n ln0=-2.0, ln1=2.0, s2n=inf alp=1 bet=1 cor=0\n~",
        "ver=11\n ln0=-3e38, ln1=3e38, s2n=0 alp=1 bet=1 cor=0\n~",
        "ver=20\n ln0=-2.0, ln1=2.0, s2n=0 alp=1 bet=1 cor=0\n~",
        "ver=11\n ln0=-2.0, ln1=2.0\n~",
        "garbage",
    };
    for (const char* t : texts) {
        // The ratio image itself is sound, so the text alone decides that the file reads as plain.
        std::string f = c.file({{JPEG_APP0 + 11, payload(t, ratio)}});
        EXPECT_EQ(jh::read_hdr(f).header, JPEG_HEADER_OK) << t;
    }
    // Tag only, tag and one byte, no NUL within the first 511 bytes.
    std::vector<std::string> raw = {"HDR_RI ", "HDR_RI", "HDR_RI v",
                                    "HDR_RI " + std::string(600, 'x')};
    for (const std::string& p : raw) {
        std::string f = c.file({{JPEG_APP0 + 11, p}});
        EXPECT_EQ(jh::read_hdr(f).header, JPEG_HEADER_OK) << p.size();
    }
}

TEST(JhDecomp, VersionsUpTo19Accepted)
{
    Crafted c;
    // The ratio image is half the size of the main image on each side, which correction 1 allows.
    c.rw = c.rh = 8;
    for (int ver : {10, 11, 19}) {
        char text[200];
        snprintf(text, sizeof text, "ver=%d\n ln0=-2, ln1=2, s2n=0 alp=1 bet=1 cor=1\n~", ver);
        jh::Read rd = jh::read_hdr(c.hdr_file(text));
        EXPECT_EQ(rd.header, JPEGHDR_HEADER_HDR) << ver;
        EXPECT_EQ(rd.started, 1) << ver;
        EXPECT_EQ(rd.version, ver);
    }
}

TEST(JhDecomp, ForeignApp11BeforeRatioSegmentIsSkipped)
{
    Crafted c;
    // A foreign segment is harmless before the first ratio segment; between ratio segments it ends
    // the HDR part, as the Continuations test shows.
    std::string f = c.file({{JPEG_APP0 + 11, "OTHER application data"},
                            {JPEG_APP0 + 11, payload(GOOD_TEXT, c.ratio())}});
    jh::Read rd = jh::read_hdr(f);
    EXPECT_EQ(rd.header, JPEGHDR_HEADER_HDR);
    EXPECT_EQ(rd.started, 1);
}

TEST(JhDecomp, Continuations)
{
    Crafted c;
    std::string ratio = c.ratio();
    // The stream is cut at its middle byte without regard to JPEG structure, so it decodes only if
    // the reader joins the pieces exactly.
    std::string a = ratio.substr(0, ratio.size() / 2), b = ratio.substr(ratio.size() / 2);
    std::string good = c.file({{JPEG_APP0 + 11, payload(GOOD_TEXT, a)},
                               {JPEG_APP0 + 11, payload("ext=1\n~", b)}});
    EXPECT_EQ(jh::read_hdr(good).started, 1);
    // The first continuation must be number 1: 2 leaves a gap, 0 is below the start and "x" is no
    // number.
    for (const char* ext : {"ext=2\n~", "ext=0\n~", "ext=x"}) {
        std::string bad = c.file({{JPEG_APP0 + 11, payload(GOOD_TEXT, a)},
                                  {JPEG_APP0 + 11, payload(ext, b)}});
        EXPECT_EQ(jh::read_hdr(bad).header, JPEG_HEADER_OK) << ext;
    }
    // Once dropped, a later segment cannot revive the HDR part.
    std::string dropped = c.file({{JPEG_APP0 + 11, payload(GOOD_TEXT, a)},
                                  {JPEG_APP0 + 11, "foreign"},
                                  {JPEG_APP0 + 11, payload("ext=0\n~", b)}});
    EXPECT_EQ(jh::read_hdr(dropped).header, JPEG_HEADER_OK);
}

TEST(JhDecomp, RatioImageShapeMustFit)
{
    Crafted c;
    // Both images hold 128 pixels, so comparing pixel counts alone would let this pair through.
    // The header still reads as HDR because the ratio image's size is judged at the start of
    // decoding.
    c.w = 16;
    c.h = 8;
    c.rw = 8;
    c.rh = 16; // same product, taller than the main image
    jh::Read rd = jh::read_hdr(c.hdr_file());
    EXPECT_EQ(rd.header, JPEGHDR_HEADER_HDR);
    EXPECT_EQ(rd.started, 0);
    // Here the height matches but the ratio image is twice as wide as the main image.
    c.rw = 32;
    c.rh = 8;
    EXPECT_EQ(jh::read_hdr(c.hdr_file()).started, 0);
    // Post-correction with a smaller ratio image of another shape.
    c.rw = 4;
    c.rh = 8;
    rd = jh::read_hdr(c.hdr_file("ver=11\n ln0=-2, ln1=2, s2n=0 alp=1 bet=1 cor=2\n~"));
    // Correction 2 accepts 4 x 8 against 16 x 8, since neither side is larger than the main
    // image's, and the output keeps the main image's width.
    EXPECT_EQ(rd.started, 1);
    EXPECT_EQ(rd.w, 16);
}

TEST(JhDecomp, CorruptRatioImageLandsAtTheJumpTarget)
{
    Crafted c;
    std::string ratio = c.ratio();
    // Keep the ratio image's headers, replace its scan data with a bad marker.
    size_t sos = ratio.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // The length 4 is given because the marker bytes contain a NUL, at which a plain C string
    // would stop.
    std::string broken = ratio.substr(0, sos) + std::string("\xFF\xC3\x00\x02", 4);
    jh::Read rd = jh::read_hdr(c.file({{JPEG_APP0 + 11, payload(GOOD_TEXT, broken)}}));
    EXPECT_EQ(rd.header, JPEGHDR_HEADER_HDR);
    // The failure may come out as a jump or as a start that returns without success; both count as
    // refused.
    EXPECT_TRUE(rd.jumped || rd.started == 0);
    // Not a JPEG at all.
    rd = jh::read_hdr(c.file({{JPEG_APP0 + 11, payload(GOOD_TEXT, "not a jpeg at all")}}));
    EXPECT_TRUE(rd.jumped || rd.started == 0);
}

TEST(JhDecomp, PostCorrectionWithBlackLumaStaysFinite)
{
    Crafted c;
    c.w = c.h = 32;
    c.rw = c.rh = 8;
    c.y = 0; // blurred luma 0 everywhere
    c.v = 200;
    jh::Read rd = jh::read_hdr(c.hdr_file("ver=11\n ln0=-2, ln1=2, s2n=0 alp=1 bet=1 cor=2\n~"));
    ASSERT_EQ(rd.started, 1);
    // The test is about the absence of infinities and NaNs, so all three channels are checked and
    // no brightness is expected.
    for (float v : rd.rgb)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(JhDecomp, RatioAtOutputSizeIsUsedAsIs)
{
    Crafted c;
    c.v = 77;
    jh::Read rd = jh::read_hdr(c.hdr_file("ver=11\n ln0=-2, ln1=2, s2n=0 alp=1 bet=1 cor=2\n~"));
    ASSERT_EQ(rd.started, 1);
    float base[3];
    const unsigned char ycc[3] = {128, 128, 128};
    jpeghdr_ycc2rgb(ycc, base);
    // Correction 2 is asked for, but the ratio image already has the output's 16 x 16 size, so the
    // plain formula must hold: exp(-2 + 77.5 / 64) is about 0.454 times the base. The loop checks
    // the green samples.
    float want = base[1] * std::exp(-2.f + 77.5f / 256 * 4);
    for (size_t i = 1; i < rd.rgb.size(); i += 3)
        ASSERT_NEAR(rd.rgb[i], want, want * 0.03f);
}

TEST(JhDecomp, ScanYccBeforeFirstRowLeavesOutput)
{
    static jpeghdr_decompress_struct ctx;
    // A zeroed context stands for a decoder that has not delivered a row, so there is nothing to
    // copy and the caller's bytes must stay.
    std::memset(&ctx, 0, sizeof ctx);
    unsigned char ycc[3] = {1, 2, 3};
    jpeghdr_scan_ycc(&ctx, ycc, 0);
    EXPECT_EQ(ycc[0], 1);
    EXPECT_EQ(ycc[2], 3);
}

TEST(JhDecomp, PlainJpegStartIsAnError)
{
    Crafted c;
    std::string plain = c.file({});
    static jpeghdr_decompress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    // The stream is constructed before setjmp, so the jump doesn't skip its destructor.
    std::istringstream in(plain);
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateDecompress(&ctx, JPEG_LIB_VERSION, 11, sizeof ctx.cinfo, sizeof ctx);
        jpeg_stream_src(&ctx.cinfo, in);
        EXPECT_EQ(jpeghdr_read_header(&ctx), JPEG_HEADER_OK);
        // Reading the header of a plain JPEG succeeds, but the HDR start must not follow it: the
        // call jumps out with a bad-state error.
        jpeghdr_start_decompress(&ctx);
        ADD_FAILURE();
    }
    EXPECT_EQ(jerr.msg_code, JERR_BAD_STATE);
    jpeghdr_destroy_decompress(&ctx);
}

TEST(JhDecomp, LoadMemory)
{
    std::vector<float> px = jh::scene(64, 48);
    jh::Written wr = jh::write_hdr(px, 64, 48);
    ASSERT_TRUE(wr.ok);
    bvtest::TempFile file(".jpg", wr.bytes);
    ASSERT_FALSE(file.path().empty());
    const char* path = file.c_str();
    // Null pointers and zero dimensions ask the loader to allocate both pictures at full size. The
    // caller then owns them and releases them with free.
    float* hdr = nullptr;
    unsigned char* ldr = nullptr;
    int dims[2] = {0, 0};
    // Starts at -1 so that the 0 expected below proves the loader stored a value.
    float s2n = -1;
    EXPECT_EQ(jpeghdr_load_memory(path, &hdr, &ldr, dims, &s2n), JPEGHDR_HEADER_HDR);
    EXPECT_EQ(dims[0], 64);
    EXPECT_EQ(dims[1], 48);
    EXPECT_EQ(s2n, 0.f);
    ASSERT_NE(hdr, nullptr);
    ASSERT_NE(ldr, nullptr);
    free(hdr);
    free(ldr);
    // Reduced into the caller's buffers.
    std::vector<float> fb(20 * 20 * 3, -1.f);
    hdr = fb.data();
    // Given dimensions are a box to fit in: 64 x 48 halves to 32 x 24, still too large, and at a
    // quarter gives 16 x 12, which is written back. `hdr` now points into the vector and must not
    // be freed.
    int small[2] = {20, 20};
    EXPECT_EQ(jpeghdr_load_memory(path, &hdr, nullptr, small, nullptr), JPEGHDR_HEADER_HDR);
    EXPECT_EQ(small[0], 16);
    EXPECT_EQ(small[1], 12);
    int bad[2] = {10, 0};
    EXPECT_EQ(jpeghdr_load_memory(path, &hdr, nullptr, bad, nullptr), -1);
    // Even the 1/8 reduction, 8 x 6, doesn't fit into 4 x 4, so the call fails.
    int tiny[2] = {4, 4};
    EXPECT_EQ(jpeghdr_load_memory(path, &hdr, nullptr, tiny, nullptr), -1);
}

} // namespace
