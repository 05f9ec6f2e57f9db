// Whole-file hashes of JPEG-HDR writes over many option combinations,
// recorded from the straightforward encoder: any change to the writer's
// arithmetic, pixel order or random draws shows up here as a new hash.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "jhinternal.h"
#include "fnv1a.h"
#include "jpeghdr.h"
#include "jrandom.h"
#include "jstreamsrc.h"
#include "writejpeg.h"
#include "support/tempfile.h"

namespace {

uint64_t fnv(const std::string& s) { return fnv1a(s.data(), s.size()); }

// Derives the texture from the coordinates alone, with unsigned arithmetic that wraps modulo 2^32.
// It takes nothing from the shared random generator, so building a scene does not shift the draws
// the writer makes. Changing a constant here changes the scenes and with them the recorded hashes.
unsigned hash2(unsigned x, unsigned y)
{
    unsigned h = (x + 0x9E3779B9u) * 0x85EBCA6Bu ^ (y + 0x7F4A7C15u) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x27D4EB2Fu;
    return h ^ (h >> 16);
}

enum Scene { WIDE, NARROW, ODD };

// WIDE: seven decades with texture, saturated patches and a few pixels that
// are NaN, infinite, negative or below black. NARROW: under two decades,
// so the global operator maps linearly. ODD: mostly dark with sparse
// bright spikes.
std::vector<float> make_scene(Scene kind, int w, int h)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned r = hash2(static_cast<unsigned>(x), static_cast<unsigned>(y));
            // The top 12 bits give 0 to 4095, so grain lies in [-0.5, 0.5); a value of 2048 gives
            // exactly 0.
            float grain = static_cast<float>(r >> 20) / 4096.f - 0.5f;
            // A picture one pixel wide or high would divide by zero here, so it takes the middle
            // of the range instead.
            float t = w > 1 ? static_cast<float>(x) / (w - 1) : 0.5f;
            float u = h > 1 ? static_cast<float>(y) / (h - 1) : 0.5f;
            float* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            float Y;
            // WIDE climbs across the width while the sine modulates the rows by 0.5 to 1.5. NARROW
            // uses t * u, so it reaches its full factor of 30 only towards the bottom right
            // corner. ODD makes a pixel a spike when its hash is a multiple of 97, giving 250 to
            // 750 against a background near 0.01.
            if (kind == WIDE)
                Y = 3e-4f * std::pow(1e7f, t) * (1 + 0.4f * grain) * (1 + 0.5f * std::sin(y * 0.3f));
            else if (kind == NARROW)
                Y = 0.2f * std::pow(30.f, t * u) * (1 + 0.1f * grain);
            else
                Y = (r % 97 == 0) ? 500.f * (1 + grain) : 0.01f * (1 + grain);
            // The tint runs from bluish in the top row (0.6, 1, 1.4) to reddish in the bottom row
            // (1.4, 1, 0.6).
            p[0] = Y * (0.6f + 0.8f * u);
            p[1] = Y;
            p[2] = Y * (1.4f - 0.8f * u);
            // Integer division makes blocks 7 wide and 5 high, and the sum picks every eleventh
            // diagonal of blocks.
            if (kind == WIDE && (x / 7 + y / 5) % 11 == 0) { // saturated patches
                p[0] = Y * 3;
                p[1] = Y * 0.05f;
                p[2] = Y * 0.2f;
            }
        }
    }
    // Pictures under 64 pixels, such as the one-pixel and 3x2 cases, are left without the odd
    // values, which would otherwise take up much or all of them.
    if (kind == WIDE && w * h >= 64) {
        const float odd[][3] = {{NAN, 1, 1},   {inf, 2, 2},  {1, -inf, 1}, {-0.5f, 1, 1},
                                {1e-12f, 0, 0}, {0, 0, 0},    {1e30f, 1, 1}, {1, NAN, NAN}};
        for (int i = 0; i < 8; i++) {
            // The positions depend only on i and the picture size. Should two of them coincide,
            // the later entry wins.
            size_t at = (static_cast<size_t>(hash2(i, 99)) % (static_cast<size_t>(w) * h)) * 3;
            for (int c = 0; c < 3; c++)
                px[at + c] = odd[i][c];
        }
    }
    return px;
}

enum Source { FLOATS, DOUBLES };
// CUSTOM_HISTO also runs the default operator, but with a histogram prepared by the caller.
enum Tmo { DEFAULT_TMO, MULTISCALE_TMO, CUSTOM_HISTO };

struct Case {
    const char* name;
    Scene scene;
    int w, h;
    Source src;
    Tmo tmo;
    int quality, correction; // correction -1: what tone mapping left
    // Copied into the context after tone mapping and before compression.
    float alpha, beta;
    // FNV-1a hash of the complete file; tests that do not read it from here set it to 0.
    uint64_t hash;
};

// The initial values describe a failure: ok turns true only after compression has returned, and
// msg_code is filled in only on the error path.
struct Result {
    bool ok = false;
    int msg_code = 0;
    std::string bytes;
};

// Runs one complete write into memory: create the context, attach the destination and source, tone
// map, override the settings, compress. An error at any of these steps lands in the else branch
// with its message code. The static state means that only one call may be active at a time.
Result write_case(const Case& c, const std::vector<float>& px)
{
    // Automatic variables changed after setjmp are indeterminate once longjmp returns; static ones
    // keep their values, so res and ctx can still be used on the error path.
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static Result res;
    static std::vector<double> dpx;
    // The static result still holds the previous call's values and has to be cleared first.
    res = Result();
    std::ostringstream out;
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof(ctx.cinfo), sizeof ctx);
        jpeg_stream_dest(&ctx.cinfo, out);
        if (c.src == DOUBLES) {
            // Widening float to double is exact, so both source kinds carry the same picture. The
            // static vector also outlives the context's use of its data.
            dpx.assign(px.begin(), px.end());
            jpeghdr_src_doubleRGB(&ctx, dpx.data(), c.w, c.h);
        } else {
            jpeghdr_src_floatRGB(&ctx, px.data(), c.w, c.h);
        }
        ctx.quality = static_cast<int16_t>(c.quality);
        ctx.s2n = 179.f;
        if (c.tmo == MULTISCALE_TMO) {
            jpeghdr_tonemap_multiscale(&ctx);
        } else {
            // The histogram has to exist before the operator runs, since the operator picks it up
            // from the context.
            if (c.tmo == CUSTOM_HISTO)
                jpeghdr_comp_histo(&ctx, 300, 1e-3f, 1e4f);
            jpeghdr_tonemap_default(&ctx);
        }
        // Set after tone mapping, because tone mapping leaves its own value in this field and
        // would replace an earlier setting.
        if (c.correction >= 0)
            ctx.correction = c.correction;
        ctx.alpha = c.alpha;
        ctx.beta = c.beta;
        jpeghdr_do_compress(&ctx);
        res.ok = true;
        res.bytes = out.str();
    } else {
        res.msg_code = jerr.msg_code;
    }
    // Both branches meet here, so the context is released after a failed write as well and the
    // next call can create it anew.
    jpeghdr_destroy_compress(&ctx);
    return res;
}

// The sizes matter as much as the options. 811x503 is 407933 pixels and 640x631 is 403840, both
// just above the 400000 at which jpeghdr_sample_thresh starts to give a threshold, while the other
// cases stay far below it. The hashes hold only for the seed set in the test that reads this
// table.
const Case CASES[] = {
    {"one-pixel", WIDE, 1, 1, FLOATS, DEFAULT_TMO, 90, -1, 1, 1, 0x9fd4eb4ad5d38a9aull},
    {"tiny", WIDE, 3, 2, FLOATS, DEFAULT_TMO, 70, 1, 1, 1, 0x121b09344fc3fdfull},
    {"thin-row", WIDE, 211, 1, FLOATS, DEFAULT_TMO, 75, 1, 1, 1, 0x4532e55bcff9054bull},
    {"thin-column", WIDE, 1, 97, FLOATS, MULTISCALE_TMO, 90, -1, 1, 1, 0x457e4327862d37cull},
    {"small-cor0", WIDE, 67, 45, FLOATS, DEFAULT_TMO, 90, 0, 1, 1, 0xda8fafeaaa4aa58full},
    {"small-cor1", WIDE, 67, 45, FLOATS, DEFAULT_TMO, 60, 1, 1, 1, 0xaaf3c32b4d00536cull},
    {"small-cor2", WIDE, 67, 45, FLOATS, DEFAULT_TMO, 85, 2, 1, 1, 0x1f67a2b7e2646814ull},
    {"small-q97", WIDE, 67, 45, FLOATS, DEFAULT_TMO, 97, 1, 1, 1, 0xcb1c7a3beb04c01dull},
    {"alpha-only", WIDE, 130, 77, FLOATS, DEFAULT_TMO, 80, 1, 0.7f, 1, 0x8196f1efc3a3e79cull},
    {"alpha-beta", WIDE, 130, 77, FLOATS, DEFAULT_TMO, 80, 1, 0.67f, 0.75f, 0x9a1c324763a6aa1aull},
    {"beta-high", WIDE, 130, 77, FLOATS, MULTISCALE_TMO, 88, 2, 1, 1.6f, 0x658c39ce750e442ull},
    {"doubles", WIDE, 130, 77, DOUBLES, DEFAULT_TMO, 78, 1, 1, 1, 0x1c5f77deb30ad9c1ull},
    {"doubles-ms", WIDE, 130, 77, DOUBLES, MULTISCALE_TMO, 90, 0, 0.9f, 0.8f, 0xb4a24c908a004e81ull},
    {"narrow", NARROW, 120, 90, FLOATS, DEFAULT_TMO, 90, 1, 1, 1, 0xd0318c23baf32e34ull},
    {"narrow-ms", NARROW, 120, 90, FLOATS, MULTISCALE_TMO, 90, 1, 1, 1, 0x1a49ad6daf5b4f77ull},
    {"spikes", ODD, 150, 101, FLOATS, DEFAULT_TMO, 70, 1, 1, 1, 0x6ae3be506f4d9dceull},
    {"spikes-ms", ODD, 150, 101, FLOATS, MULTISCALE_TMO, 70, 2, 1, 1, 0xa8c41016386d1dfbull},
    {"custom-histo", WIDE, 150, 101, FLOATS, CUSTOM_HISTO, 85, 1, 1, 1, 0x220096ec05d6379full},
    {"sampled", WIDE, 811, 503, FLOATS, DEFAULT_TMO, 79, 1, 1, 1, 0x51358e3158278ae2ull},
    {"sampled-cor2", WIDE, 811, 503, FLOATS, DEFAULT_TMO, 90, 2, 0.8f, 1.2f, 0x1540cced9188698dull},
    {"sampled-ms", WIDE, 811, 503, FLOATS, MULTISCALE_TMO, 85, 1, 1, 1, 0xd13fb8b842122203ull},
    {"sampled-doubles", WIDE, 640, 631, DOUBLES, DEFAULT_TMO, 95, 1, 1, 1, 0xe772c45bad27165ull},
};

TEST(JhWriteGolden, FileBytesUnchanged)
{
    for (const Case& c : CASES) {
        std::vector<float> px = make_scene(c.scene, c.w, c.h);
        // Seeding again before each write makes a hash independent of the cases before it, so
        // entries can be added or reordered freely.
        jr_srand(777);
        Result r = write_case(c, px);
        // A failed write ends the test, whereas a changed hash is reported and the remaining cases
        // still run.
        ASSERT_TRUE(r.ok) << c.name << " message " << r.msg_code;
        uint64_t h = fnv(r.bytes);
        // The value is printed in the form used in the table.
        EXPECT_EQ(h, c.hash) << c.name << " 0x" << std::hex << h << "ull";
    }
}

// Writes draw on one shared sequence: a second write without reseeding
// continues where the first stopped.
TEST(JhWriteGolden, ConsecutiveWritesContinueTheSequence)
{
    // With 421301 pixels the first write is large enough to be sampled. Its hash field is 0
    // because the expected values are written out below.
    const Case a = {"first", WIDE, 701, 601, FLOATS, DEFAULT_TMO, 79, 1, 1, 1, 0};
    const Case b = {"second", WIDE, 130, 77, FLOATS, MULTISCALE_TMO, 70, 1, 1, 1, 0};
    std::vector<float> pa = make_scene(a.scene, a.w, a.h), pb = make_scene(b.scene, b.w, b.h);
    jr_srand(4242);
    Result ra = write_case(a, pa);
    Result rb = write_case(b, pb);
    ASSERT_TRUE(ra.ok && rb.ok);
    EXPECT_EQ(fnv(ra.bytes), 0x2cae9e92ec68d3cbull) << std::hex << fnv(ra.bytes);
    EXPECT_EQ(fnv(rb.bytes), 0x1e7c2903bcc952bdull) << std::hex << fnv(rb.bytes);
    // The next draw reveals how many numbers both writes consumed, so an extra or missing draw is
    // noticed even if the bytes of both files stay the same.
    EXPECT_EQ(jr_rand(), 1222509902) << "next draw";
}

TEST(JhWriteGolden, NothingAboveTheFloorIsRefused)
{
    const Case c = {"black", WIDE, 40, 30, FLOATS, DEFAULT_TMO, 90, 1, 1, 1, 0};
    std::vector<float> px(static_cast<size_t>(c.w) * c.h * 3, 0.f);
    jr_srand(1);
    Result r = write_case(c, px);
    EXPECT_FALSE(r.ok);
    // A nonzero code shows that the refusal came through the error handler.
    EXPECT_NE(r.msg_code, 0);
}

// The writer record's route: rows with padding, other primaries through a
// colour matrix, XYZ, options from parameter lines, and 8-bit pictures.
struct WriterCase {
    const char* name;
    const _ImgColorSpace* cs;
    // pad is the number of extra bytes at the end of each row.
    int w, h, pad;
    int quality; // 0: default
    // A null tmo or corr leaves that parameter unset, so the writer uses its default.
    const char* tmo;
    const char* corr;
    uint64_t hash;
};

// Builds a write buffer in the case's colour space, sends it through JPEGwriteImage to a temporary
// file and returns the bytes of that file. An empty string stands for failure, which the caller
// tests before hashing.
std::string write_record(const WriterCase& c)
{
    _ImgWriteBuf wb;
    wb.xres = c.w;
    wb.yres = c.h;
    wb.pixaspect = 1;
    wb.csp = c.cs;
    // Starts from the defaults; a field such as quality counts only when its flag is set, so
    // quality 0 leaves both untouched.
    wb.info = defImgInfo;
    if (c.quality > 0) {
        wb.info.flags |= IIFquality;
        wb.info.quality = c.quality;
    }
    wb.info.flags |= IIFstonits;
    wb.info.stonits = 100.f;
    if (c.tmo != nullptr)
        SetImgInfoParam(&wb.info, "JHtmo", c.tmo);
    if (c.corr != nullptr)
        SetImgInfoParam(&wb.info, "JHcorr", c.corr);
    std::vector<float> px = make_scene(WIDE, c.w, c.h);
    std::vector<unsigned char> buf;
    if (c.cs->dtype == IDTfloat) {
        // Three floats take 12 bytes, so 97 pixels with a pad of 20 make rows of 1184 bytes. The
        // rows are copied one at a time because the source is packed and the target is not.
        wb.rowsize = c.w * 12 + c.pad;
        buf.resize(static_cast<size_t>(wb.rowsize) * c.h);
        for (int y = 0; y < c.h; y++)
            std::memcpy(&buf[static_cast<size_t>(y) * wb.rowsize], &px[static_cast<size_t>(y) * c.w * 3],
                        static_cast<size_t>(c.w) * 12);
    } else {
        int comps = c.cs->format == IPFgray ? 1 : 3;
        wb.rowsize = c.w * comps + c.pad;
        buf.resize(static_cast<size_t>(wb.rowsize) * c.h);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w * comps; x++) {
                // A grey row takes the first w floats of the interleaved source row, so it walks
                // through red, green and blue in turn. The recorded grey hash depends on this
                // pattern.
                float v = px[static_cast<size_t>(y) * c.w * 3 + x % (c.w * 3)];
                // Written as !(v > 0) so that NaN becomes 0 together with zero and negative
                // values. Infinity takes the 255 branch, and the rest is truncated: 0.5 gives 127.
                buf[static_cast<size_t>(y) * wb.rowsize + x] =
                    static_cast<unsigned char>(!(v > 0) ? 0 : v >= 1 ? 255 : 255 * v);
            }
    }
    // The record only points at the pixels, so buf has to live until the write has returned.
    wb.img = buf.data();
    bvtest::TempFile file(".jpg");
    if (file.path().empty())
        return "";
    long n = JPEGwriteImage(file.c_str(), &wb);
    return n > 0 ? file.Read() : "";
}

TEST(JhWriteGolden, WriterRecordBytesUnchanged)
{
    // The pads differ so that rows are read by rowsize and not by width. The 700x600 case has
    // 420000 pixels and so takes the sampled route as well.
    const WriterCase cases[] = {
        {"rgb709-padded", &ICS_RGB709, 97, 61, 20, 0, nullptr, nullptr, 0x7c393a8ba6484316ull},
        {"rgb709-ms-post", &ICS_RGB709, 97, 61, 0, 75, "multiscale", "post", 0x432c9b83752ef4f9ull},
        {"xyz", &ICS_XYZ, 97, 61, 8, 85, nullptr, nullptr, 0x214404ada6e1394eull},
        {"adobe", &ICS_AdobeRGB, 97, 61, 0, 70, nullptr, nullptr, 0x55d2694f75a2504bull},
        {"xyz-sampled-ms", &ICS_XYZ, 700, 600, 4, 80, "multi", "pre", 0x1b6ca37d4818f29cull},
        {"rgb8", &ICS_sRGB, 97, 61, 3, 88, nullptr, nullptr, 0x2490d619f07a81a6ull},
        {"gray8", &ICS_Y8, 97, 61, 1, 0, nullptr, nullptr, 0x402e80526ef405a7ull},
    };
    for (const WriterCase& c : cases) {
        jr_srand(31337);
        std::string bytes = write_record(c);
        ASSERT_FALSE(bytes.empty()) << c.name;
        uint64_t h = fnv(bytes);
        EXPECT_EQ(h, c.hash) << c.name << " 0x" << std::hex << h << "ull";
    }
}

// The sRGB-encoded YCbCr bytes by the plain formula with a float power per
// channel: the fast path must give these bytes for every input.
float ref_encode(float c)
{
    // The curve is mirrored for negative input, and both break points themselves belong to the
    // linear part. NaN fails both comparisons, reaches the last power and stays NaN.
    if (c < -0.0031308f)
        return 0.055f - 1.055f * std::pow(-c, 0.41666666f);
    if (c <= 0.0031308f)
        return 12.92f * c;
    return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

// Scales by 256 and rounds down, so 0.5 gives 128 and values just below 1 give 255. The negated
// test sends NaN to 0 along with zero and negative sums.
unsigned char ref_byte(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<unsigned char>(std::floor(256 * v));
}

void ref_ycc(const float rgb[3], unsigned char ycc[3])
{
    float r = ref_encode(rgb[0]), g = ref_encode(rgb[1]), b = ref_encode(rgb[2]);
    ycc[0] = ref_byte(0.299f * r + 0.587f * g + 0.114f * b);
    // The chroma weights add up to zero, so a grey leaves just the offset of 0.5, the middle of
    // the byte range.
    ycc[1] = ref_byte(-0.16874f * r - 0.33126f * g + 0.5f * b + 0.5f);
    ycc[2] = ref_byte(0.5f * r - 0.41869f * g - 0.08131f * b + 0.5f);
}

// A failed ASSERT leaves only this helper, so the calling loops go on to the next colour. The
// casts to int print the bytes as numbers, not characters.
void expect_same_ycc(const float rgb[3])
{
    unsigned char want[3], got[3];
    ref_ycc(rgb, want);
    jpeghdr_rgb2ycc(rgb, got);
    ASSERT_TRUE(want[0] == got[0] && want[1] == got[1] && want[2] == got[2])
        << rgb[0] << " " << rgb[1] << " " << rgb[2] << ": " << int(want[0]) << "," << int(want[1])
        << "," << int(want[2]) << " vs " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
}

TEST(JhWriteGolden, YccBytesMatchThePowerFormula)
{
    // A private generator state with a fixed seed repeats the same colours in each run and leaves
    // the shared sequence alone.
    JrState rng;
    jr_seed(rng, 2024);
    auto uniform = [&] { return static_cast<float>(jr_next(rng)) / 2147483648.f; };
    // Colours over many decades and both signs.
    for (int i = 0; i < 3000000; i++) {
        float rgb[3];
        for (float& c : rgb) {
            // Magnitudes spread evenly in the exponent from 1e-7 to 1e3, and about one channel in
            // ten is then made negative.
            c = std::pow(10.f, -7 + 10 * uniform());
            if (uniform() < 0.1f)
                c = -c;
        }
        expect_same_ycc(rgb);
    }
    // Greys and near-greys just around every byte boundary of every sum.
    for (int k = -2; k <= 258; k++) {
        double target = k / 256.0;
        // Inverts the power part of the curve to find the linear grey that encodes to k/256. For k
        // = 128 this is (0.555 / 1.055)^2.4, about 0.214.
        double lin = target + 0.055 > 0 ? std::pow((target + 0.055) / 1.055, 2.4) : 0;
        for (float tint : {1.f, 1.01f, 0.97f, 1.3f}) {
            float c = static_cast<float>(lin);
            // Moves 40 representable floats below the boundary; the 80 steps that follow then
            // cover both sides of it one float at a time.
            for (int step = 0; step < 40; step++)
                c = std::nextafter(c, 0.f);
            for (int step = 0; step < 80; step++) {
                float rgb[3] = {c, c * tint, c / tint};
                expect_same_ycc(rgb);
                // The second colour adds a negative blue, so the mirrored part of the curve is
                // tried near the boundaries too.
                float rgb2[3] = {c * tint, c, -c * 0.01f};
                expect_same_ycc(rgb2);
                c = std::nextafter(c, 10.f);
            }
        }
    }
    // Curve ends, tiny, huge and non-finite channels.
    const float inf = std::numeric_limits<float>::infinity();
    // These include both sides of the curve's break points, subnormals and values near the float
    // limit. Infinities can also cancel: with red and green both infinite, the third sum is
    // infinity minus infinity, a NaN, and its byte must be 0.
    const float odd[] = {0.f,      -0.f,      0.0031308f, -0.0031308f, std::nextafter(0.0031308f, 1.f),
                         std::nextafter(-0.0031308f, -1.f), 1e-40f, -1e-40f, 1.f,
                         1e17f,    1e19f,     -1e19f,     3e38f,       inf,  -inf,  NAN};
    for (float a : odd)
        for (float b : odd)
            for (float c : {0.5f, -0.2f, 2.f}) {
                float rgb[3] = {a, b, c};
                unsigned char want[3], got[3];
                ref_ycc(rgb, want);
                jpeghdr_rgb2ycc(rgb, got);
                EXPECT_TRUE(want[0] == got[0] && want[1] == got[1] && want[2] == got[2])
                    << a << " " << b << " " << c;
            }
}

TEST(JhWriteGolden, QuickCodeMatchesTheWalk)
{
    JrState rng;
    jr_seed(rng, 9);
    for (double gamma : {1.0, 1.8, 2.2, 2.6, 4.0}) {
        JhCodeTable tab;
        jh_code_table(&tab, gamma);
        // Tries each threshold and the doubles right next to it, where the quick lookup and
        // jh_code are most likely to part.
        for (int k = 1; k < 256; k++)
            for (double t : {tab.th[k], std::nextafter(tab.th[k], 0.0), std::nextafter(tab.th[k], 2.0)})
                ASSERT_EQ(jh_code_quick(tab, t), jh_code(tab, t)) << gamma << " " << t;
        for (int i = 0; i < 200000; i++) {
            // The exponent runs from -25 to 2, so the values reach far below the first code and
            // well above 1.
            double t = std::pow(10.0, -25 + 27 * (jr_next(rng) / 2147483648.0));
            ASSERT_EQ(jh_code_quick(tab, t), jh_code(tab, t)) << gamma << " " << t;
        }
        for (double t : {0.0, -1.0, 1e-300, 1e300, HUGE_VAL, -HUGE_VAL, static_cast<double>(NAN)})
            EXPECT_EQ(jh_code_quick(tab, t), jh_code(tab, t)) << gamma << " " << t;
    }
}

// A caller's own fetch that returns the channels in reverse order, so its result differs from the
// built-in one. Both strides count bytes, and the ptrdiff_t casts keep the offset products from
// overflowing int.
void swap_rb(float rgb[3], const hdr_image_s* im, int x, int y)
{
    const float* p = reinterpret_cast<const float*>(im->base + static_cast<ptrdiff_t>(y) * im->ystride +
                                                    static_cast<ptrdiff_t>(x) * im->xstride);
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

// Rows read at once hold what pixel-by-pixel fetches give, for the float
// and double sources, a padded stride and a caller's own fetch.
TEST(JhWriteGolden, RowFetchMatchesPixelFetch)
{
    const int w = 37, h = 5;
    std::vector<float> px = make_scene(WIDE, w, h);
    const float inf = std::numeric_limits<float>::infinity();
    // Indices count samples: 4 is the green of pixel 1, 10 the green of pixel 3 and 20 the blue of
    // pixel 6. They are set before the copy to doubles, so both sources contain them.
    px[4] = NAN;
    px[10] = inf;
    px[20] = -inf;
    std::vector<double> dpx(px.begin(), px.end());
    dpx[30] = 1e300; // overflows the float
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    // The standard manager ends the process on an error, so no setjmp is needed here.
    ctx.cinfo.err = jpeg_std_error(&jerr);
    jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof(ctx.cinfo), sizeof ctx);
    // Kind 0 reads floats, 1 doubles, 2 floats with padded rows, and 3 the padded rows through
    // swap_rb. One context serves them all, each source call replacing the previous picture.
    for (int kind = 0; kind < 4; kind++) {
        std::vector<float> padded;
        if (kind == 0) {
            jpeghdr_src_floatRGB(&ctx, px.data(), w, h);
        } else if (kind == 1) {
            jpeghdr_src_doubleRGB(&ctx, dpx.data(), w, h);
        } else {
            // The padding is three pixels of 7 per row, so a reader that ignored the stride would
            // pick up 7s from the second row on.
            padded.assign(static_cast<size_t>(w + 3) * 3 * h, 7.f);
            for (int y = 0; y < h; y++)
                std::memcpy(&padded[static_cast<size_t>(y) * (w + 3) * 3], &px[static_cast<size_t>(y) * w * 3],
                            sizeof(float) * 3 * w);
            jpeghdr_src_floatRGB(&ctx, padded.data(), w, h);
            // Set after the source call, which is told only the width and height and so describes
            // packed rows.
            ctx.image.ystride = static_cast<int>(sizeof(float)) * 3 * (w + 3);
            if (kind == 3)
                ctx.image.getval = swap_rb;
        }
        std::vector<float> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; y++) {
            jh_fetch_row(&ctx, y, row.data());
            for (int x = 0; x < w; x++) {
                float one[3];
                jh_fetch(&ctx, x, y, one);
                // Compares bit patterns, because NaN is unequal to itself and a plain comparison
                // would also treat 0 and -0 as the same.
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(std::memcmp(&row[static_cast<size_t>(x) * 3 + c], &one[c], sizeof(float)), 0)
                        << kind << " " << x << "," << y << " " << c;
            }
        }
    }
    jpeghdr_destroy_compress(&ctx);
}

} // namespace
