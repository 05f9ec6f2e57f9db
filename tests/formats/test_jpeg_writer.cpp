/*
 * Writes pictures through JPEGwriteImage to temporary files and checks the bytes that come out. A
 * request bundles generated pixels with the write settings; tests adjust its info fields and
 * option words, write it, then parse the JFIF and APP11 headers or decode the file again. 8-bit
 * colour spaces lead to ordinary JPEG and floating-point ones to JPEG-HDR. HDR tests seed the
 * shared random generator before each write, so that files can be compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "jrandom.h"
#include "writejpeg.h"
#include "support/tempfile.h"

namespace {

// Owns the pixels that wb.img points to, so wb and any copy of it are usable only while the
// Request lives. The data type of the colour space decides which of the two vectors is filled.
struct Request {
    _ImgWriteBuf wb;
    std::vector<unsigned char> px8;
    std::vector<float> pxf;
    Request(const _ImgColorSpace* cs, int w, int h)
    {
        wb.xres = w;
        wb.yres = h;
        wb.pixaspect = 1;
        wb.csp = cs;
        wb.info = defImgInfo;
        if (cs->dtype == IDTfloat) {
            pxf = jh::scene(w, h);
            // Row size is in bytes: three 4-byte floats per pixel, so a width of 48 gives 576.
            wb.rowsize = w * 12;
            wb.img = reinterpret_cast<const uchar*>(pxf.data());
        } else {
            int comps = cs->format == IPFgray ? 1 : 3;
            px8 = jt::gradient(w, h, comps);
            wb.rowsize = w * comps;
            wb.img = px8.data();
        }
    }
    // Must be called before the write, as the option words travel in wb.info.
    void param(const char* name, const char* value) { SetImgInfoParam(&wb.info, name, value); }
};

struct Hdr {
    // Stays -1 if there is no APP11 segment or the header does not parse as far as its last field.
    int cor = -1;
    float alp = 0, bet = 0;
};

// Reads the parameters from the text of the first APP11 segment.
Hdr header_of(const std::string& f)
{
    Hdr h;
    auto segs = jh::app11_payloads(f);
    if (!segs.empty()) {
        float a, b, c, d;
        int v;
        // The first seven bytes of the payload precede the text. sscanf stops at the first
        // mismatch and cor comes last, so a cor other than -1 also means that alp and bet were
        // read.
        sscanf(segs[0].c_str() + 7, "ver=%d\n ln0=%f, ln1=%f, s2n=%e alp=%f bet=%f cor=%d", &v, &a, &b,
               &c, &h.alp, &h.bet, &h.cor);
        (void)d;
    }
    return h;
}

// X and Y density and unit of the JFIF header.
void jfif_density(const std::string& f, int* unit, int* xd, int* yd)
{
    // The last byte used is at offset 17. The identifier starts at 6, after the start marker, the
    // APP0 marker and the segment length; its length is given explicitly so that the closing NUL
    // is compared too. Densities are big-endian: bytes 1 and 44 make 1*256 + 44 = 300.
    ASSERT_GE(f.size(), 18u);
    ASSERT_EQ(f.substr(6, 5), std::string("JFIF\0", 5));
    *unit = static_cast<unsigned char>(f[13]);
    *xd = (static_cast<unsigned char>(f[14]) << 8) | static_cast<unsigned char>(f[15]);
    *yd = (static_cast<unsigned char>(f[16]) << 8) | static_cast<unsigned char>(f[17]);
}

TEST(JpegWriter, Encodings)
{
    EXPECT_STREQ(JPEGsupportedCS(&ICS_sRGB, 90), "JPEG DCT YCbCr");
    EXPECT_STREQ(JPEGsupportedCS(&ICS_Y8, 90), "JPEG DCT grayscale");
    EXPECT_STREQ(JPEGsupportedCS(&ICS_RGB709, 90), "JPEG HDR YCbCr");
    EXPECT_STREQ(JPEGsupportedCS(&ICS_XYZ, 90), "JPEG HDR YCbCr");
    // Null is the answer for a colour space the writer cannot encode.
    EXPECT_EQ(JPEGsupportedCS(&ICS_RGB709dB, 90), nullptr);
    EXPECT_EQ(JPEGsupportedCS(&ICS_Y16, 90), nullptr);
    EXPECT_STREQ(IWInterfaceJPEG.suffix, "jpg");
    EXPECT_EQ(IWInterfaceJPEG.writeImage, JPEGwriteImage);
}

TEST(JpegWriter, OptionWords)
{
    // The user's word comes first, the full name second. Any case and a shortened word are
    // accepted, but an empty word or one longer than the name is not.
    EXPECT_TRUE(JPEGoptionMatches("prog", "progressive"));
    EXPECT_TRUE(JPEGoptionMatches("OPT", "optimize"));
    EXPECT_FALSE(JPEGoptionMatches("", "optimize"));
    EXPECT_FALSE(JPEGoptionMatches("multiscales", "multiscale"));
    EXPECT_FALSE(JPEGoptionMatches("x", "multiscale"));
}

TEST(JpegWriter, RejectsBadRequests)
{
    Request r(&ICS_sRGB, 8, 8);
    bvtest::TempFile t(".jpg");
    EXPECT_EQ(JPEGwriteImage(nullptr, &r.wb), 0);
    EXPECT_EQ(JPEGwriteImage("", &r.wb), 0);
    EXPECT_EQ(JPEGwriteImage(t.path().c_str(), nullptr), 0);
    EXPECT_EQ(JPEGwriteImage("/nonexistent/dir/x.jpg", &r.wb), 0);
    // Each bad request starts from a fresh copy of the good one, so exactly one field is wrong at
    // a time. The copies share the pixels owned by r.
    _ImgWriteBuf bad = r.wb;
    bad.xres = 0;
    EXPECT_EQ(JPEGwriteImage(t.path().c_str(), &bad), 0);
    bad = r.wb;
    bad.csp = &ICS_Y16;
    EXPECT_EQ(JPEGwriteImage(t.path().c_str(), &bad), 0);
}

TEST(JpegWriter, Writes8BitWithOptions)
{
    for (const _ImgColorSpace* cs : {&ICS_sRGB, &ICS_Y8}) {
        Request r(cs, 40, 30);
        // Only the horizontal density is given; the file must carry 300 in both directions. The
        // flag bit marks the field as set.
        r.wb.info.xdensity = 300;
        r.wb.info.flags |= IIFxdensity;
        r.wb.info.quality = 75;
        r.wb.info.flags |= IIFquality;
        bvtest::TempFile t(".jpg");
        long n = JPEGwriteImage(t.path().c_str(), &r.wb);
        std::string f = t.Read();
        ASSERT_GT(n, 0);
        // The return value is the length of the file in bytes.
        EXPECT_EQ(static_cast<size_t>(n), f.size());
        int unit, xd, yd;
        jfif_density(f, &unit, &xd, &yd);
        EXPECT_EQ(unit, 1);
        EXPECT_EQ(xd, 300);
        EXPECT_EQ(yd, 300);
        jt::Decoded d = jt::decode(f);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, 40);
        EXPECT_EQ(d.comps, cs == &ICS_Y8 ? 1 : 3);
    }
}

TEST(JpegWriter, ProgressiveAndOptimized)
{
    Request plain(&ICS_sRGB, 64, 64), opt(&ICS_sRGB, 64, 64), prog(&ICS_sRGB, 64, 64);
    // Both words are shortened or in another case, so this also covers the matching of option
    // words.
    opt.param("JCent", "opt");
    prog.param("JCscan", "PROG");
    bvtest::TempFile a(".jpg"), b(".jpg"), c(".jpg");
    ASSERT_GT(JPEGwriteImage(a.path().c_str(), &plain.wb), 0);
    ASSERT_GT(JPEGwriteImage(b.path().c_str(), &opt.wb), 0);
    ASSERT_GT(JPEGwriteImage(c.path().c_str(), &prog.wb), 0);
    EXPECT_LT(b.Read().size(), a.Read().size());
    // FF C2 is the frame header marker of progressive JPEG. Inside entropy-coded data an FF byte
    // is followed by 00 or a restart marker, so the pair does not turn up there by chance.
    EXPECT_EQ(a.Read().find("\xFF\xC2"), std::string::npos);
    EXPECT_NE(c.Read().find("\xFF\xC2"), std::string::npos);
    EXPECT_TRUE(jt::decode(c.Read()).ok);
}

// Seeds the generator before writing, so equal requests with equal seeds start from the same
// random state.
long write_hdr_file(Request& r, bvtest::TempFile& t, unsigned seed = 1)
{
    jr_srand(seed);
    return JPEGwriteImage(t.path().c_str(), &r.wb);
}

TEST(JpegWriter, HdrCorrectionChoices)
{
    // Without a word the quality decides: 79 gives 1, while 80 and 90 give 0. "pre" selects 1 even
    // at 90, but "pr" is too short to do so and leaves 0. "post" gives 2 at 90 yet 0 at 95, and
    // "fullsamp" holds 0 even at 79.
    struct Case {
        int quality;
        const char* corr;
        int want;
    } cases[] = {{90, nullptr, 0}, {79, nullptr, 1}, {80, nullptr, 0}, {90, "pre", 1},
                 {79, "pr", 1},    {90, "pr", 0},    {90, "POST", 2},  {90, "full", 0},
                 {79, "fullsamp", 0}, {95, "post", 0}};
    for (const Case& c : cases) {
        Request r(&ICS_RGB709, 48, 32);
        r.wb.info.quality = c.quality;
        r.wb.info.flags |= IIFquality;
        if (c.corr)
            r.param("JHcorr", c.corr);
        bvtest::TempFile t(".jpg");
        ASSERT_GT(write_hdr_file(r, t), 0);
        EXPECT_EQ(header_of(t.Read()).cor, c.want) << c.quality << " " << (c.corr ? c.corr : "");
    }
}

TEST(JpegWriter, XyzSourcesDesaturate)
{
    Request r(&ICS_XYZ, 32, 32);
    bvtest::TempFile t(".jpg");
    ASSERT_GT(write_hdr_file(r, t), 0);
    Hdr h = header_of(t.Read());
    // With no options set, an XYZ source gets these two values; below, a valid word replaces one
    // of them and leaves the other.
    EXPECT_FLOAT_EQ(h.alp, 0.67f);
    EXPECT_FLOAT_EQ(h.bet, 0.75f);
    Request o(&ICS_XYZ, 32, 32);
    o.param("JHalpha", "0.9");
    o.param("JHbeta", "garbage"); // not a positive number: keeps 0.75
    bvtest::TempFile u(".jpg");
    ASSERT_GT(write_hdr_file(o, u), 0);
    h = header_of(u.Read());
    EXPECT_FLOAT_EQ(h.alp, 0.9f);
    EXPECT_FLOAT_EQ(h.bet, 0.75f);
    jh::Read rd = jh::read_hdr(u.Read());
    EXPECT_EQ(rd.started, 1);
}

TEST(JpegWriter, OtherPrimariesGoThroughTheMatrix)
{
    // The same scene in Rec. 709 and converted to Adobe RGB primaries reads
    // back alike.
    Request a(&ICS_RGB709, 32, 16), b(&ICS_RGB98Adobe, 32, 16);
    // Both requests hold the same numbers, since the scene depends only on the size; just the
    // primaries they are labelled with differ.
    bvtest::TempFile ta(".jpg"), tb(".jpg");
    ASSERT_GT(write_hdr_file(a, ta), 0);
    ASSERT_GT(write_hdr_file(b, tb), 0);
    jh::Read ra = jh::read_hdr(ta.Read()), rb = jh::read_hdr(tb.Read());
    ASSERT_EQ(ra.started, 1);
    ASSERT_EQ(rb.started, 1);
    // Adobe green is more saturated: the same numbers give more green.
    size_t mid = (8 * 32 + 16) * 3;
    // The index is the pixel at row 8, column 16, the middle of the picture: (8*32 + 16)*3 = 816.
    // Green is compared relative to red, so overall brightness cancels out, and the factor 0.95
    // leaves room for coding loss.
    EXPECT_GT(rb.rgb[mid + 1] / rb.rgb[mid], ra.rgb[mid + 1] / ra.rgb[mid] * 0.95f);
}

TEST(JpegWriter, HdrDensityAndStonits)
{
    Request r(&ICS_RGB709, 24, 24);
    r.wb.info.xdensity = 300;
    r.wb.info.flags |= IIFxdensity | IIFstonits;
    r.wb.info.stonits = 179;
    bvtest::TempFile t(".jpg");
    ASSERT_GT(write_hdr_file(r, t), 0);
    int unit, xd, yd;
    jfif_density(t.Read(), &unit, &xd, &yd);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(xd, 300);
    EXPECT_EQ(yd, 300);
    // The stonits value given in the request comes back from the reader as s2n.
    EXPECT_FLOAT_EQ(jh::read_hdr(t.Read()).s2n, 179.f);
}

TEST(JpegWriter, ToneMappingOperatorChoice)
{
    // A null word leaves the option unset. All three files use seed 7, so a difference between
    // them comes from the operator and not from the random numbers.
    auto write = [](const char* tmo) {
        Request r(&ICS_RGB709, 64, 48);
        if (tmo)
            r.param("JHtmo", tmo);
        bvtest::TempFile t(".jpg");
        write_hdr_file(r, t, 7);
        return t.Read();
    };
    std::string dflt = write(nullptr), m = write("m"), longer = write("multiscalex");
    ASSERT_FALSE(dflt.empty());
    EXPECT_NE(m, dflt);
    // A word longer than the name matches nothing, and the writer falls back to its default, byte
    // for byte.
    EXPECT_EQ(longer, dflt);
    EXPECT_EQ(jh::read_hdr(m).started, 1);
}

} // namespace
