// Exact decoded buffers of the JPEG reader for files of every layout it
// meets (baseline 4:2:0 and 4:4:4, progressive, restart markers, grey,
// RGB-coded, CMYK, black areas), at every DCT scale, and of JPEG-HDR files
// read as floats and as 8-bit, each as a hash of the whole buffer read
// through the reader interface. Rewrites for speed must keep every value.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "jh_testutil.h"
#include "fnv1a.h"
#include "jpeg_testutil.h"
#include "idct_widths.h"
#include "jrandom.h"
#include "jsfidctflt.h"
#include "readjpeg.h"
#include "support/tempfile.h"

namespace {

// Goes to jr_srand before each read and each HDR write. The recorded next_draw values, and any
// buffer whose decoding draws numbers, hold only for this starting point.
const unsigned SEED = 4242;
// 323 is 40 * 8 + 3 and 211 is 26 * 8 + 3, so the last column and row of 8 x 8 blocks hold just 3
// picture samples across. In 16 x 16 units the remainders are 3 as well. The hashes of files made
// from picture() depend on both numbers.
const int W = 323, H = 211; // neither a multiple of 8 nor of 16

unsigned mix(unsigned x, unsigned y)
{
    // Unsigned products wrap, which is well defined, so the value depends on x and y alone and not
    // on the order in which pixels are visited. Callers take the top bits with a shift: >> 28
    // leaves 0 to 15, >> 26 leaves 0 to 63.
    unsigned h = x * 73856093u ^ y * 19349663u;
    return (h ^ (h >> 13)) * 1274126177u;
}

// Photograph-like samples: gradients, hard edges, fine texture, noise, a
// pure black area (blocks whose mean level is the bottom) and a white one.
std::vector<unsigned char> picture(int comps)
{
    std::vector<unsigned char> px(static_cast<size_t>(W) * H * comps);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            for (int c = 0; c < comps; c++) {
                // The base runs from 40 at the left to just under 190 at the right. The component
                // number is added to the phase of the slow sine, so the channels differ and chroma
                // is not flat.
                float v = 40 + 150.f * x / W + 30 * std::sin(y * 0.05f + c);
                // Raises every third tile of a 37 x 23 grid, for example x = 37, y = 46 with 1 + 2
                // = 3. Since 37 and 23 are not multiples of 8, the tile edges fall at varying
                // places inside blocks.
                if ((x / 37 + y / 23) % 3 == 0)
                    v += 60;
                v += 25 * std::sin(x * 0.9f) * std::cos(y * 0.7f);
                // Noise from -8 to 7.
                v += static_cast<float>(mix(static_cast<unsigned>(x + 7 * c), static_cast<unsigned>(y)) >> 28) - 8;
                // The black and white areas replace v after the other terms, so no texture or
                // noise is left in them. Black covers 6 x 5 whole 8 x 8 blocks.
                if (x < 48 && y < 40)
                    v = 0;
                // Covers x 284 to 322 and y 180 to 210, starting in the middle of a block (284 =
                // 35 * 8 + 4), so some blocks hold both the picture and flat white.
                if (x > W - 40 && y > H - 32)
                    v = 255;
                // The terms can add up to about 312 or fall to about -23, so both limits of the
                // clamp are reached by ordinary texture and not only by the flat areas.
                int iv = static_cast<int>(v);
                px[(static_cast<size_t>(y) * W + x) * comps + c] =
                    static_cast<unsigned char>(iv < 0 ? 0 : iv > 255 ? 255 : iv);
            }
        }
    }
    return px;
}

// L420 has no branch of its own in make_file: libjpeg's defaults for RGB input already give YCbCr
// with 2 x 2 luma. PROG and RESTART keep that sampling too.
enum Layout { L420, L444, PROG, RESTART, GREY, RGBCODED, CMYK };

std::string make_file(Layout layout, int quality)
{
    int comps = layout == GREY ? 1 : layout == CMYK ? 4 : 3;
    std::vector<unsigned char> px = picture(comps);
    // Static, because automatic variables changed between setjmp and longjmp have indeterminate
    // values after the jump, and the error path still has to destroy ci. The function is therefore
    // not reentrant.
    static jpeg_compress_struct ci;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    std::ostringstream out;
    // Set before jpeg_create_compress, which can itself report errors through this manager.
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    // A libjpeg error comes back here and yields an empty string. The vector and the stream are
    // built earlier, so the jump skips no destructor of this function.
    if (setjmp(jump.env) != 0) {
        jpeg_destroy_compress(&ci);
        return std::string();
    }
    jpeg_create_compress(&ci);
    jpeg_stream_dest(&ci, out);
    ci.image_width = W;
    ci.image_height = H;
    ci.input_components = comps;
    ci.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 4 ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so the input format must be set by now. It also resets quality,
    // sampling and restart settings, so the changes per layout have to follow it.
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, quality, TRUE);
    if (layout == RGBCODED)
        jpeg_set_colorspace(&ci, JCS_RGB);
    // The chroma components are 1 x 1 by default, so lowering the first one to 1 x 1 is enough for
    // 4:4:4.
    if (layout == L444)
        ci.comp_info[0].h_samp_factor = ci.comp_info[0].v_samp_factor = 1;
    // The scan script is built from the component count and the colour space in force, so this
    // comes after any change of colour space.
    if (layout == PROG)
        jpeg_simple_progression(&ci);
    // Counted in rows of MCUs: at 4:2:0 a marker comes after every 32 picture rows, or 2 * 21 = 42
    // MCUs at this width.
    if (layout == RESTART)
        ci.restart_in_rows = 2;
    jpeg_start_compress(&ci, TRUE);
    for (int y = 0; y < H; y++) {
        JSAMPROW row = &px[static_cast<size_t>(y) * W * comps];
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    return out.str();
}

// Reads W / sub x H / sub pixels at `sub` in `cs`, row band by row band
// when `rows` (as the renderer does), else in one request.
std::vector<unsigned char> read_buf(const std::string& path, const _ImgColorSpace& cs, int sub,
                                    bool rows, std::string* err)
{
    // Seeding before the open means draws made by opening, reading or closing all count from the
    // same start.
    jr_srand(SEED);
    std::vector<unsigned char> out;
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr) {
        *err = "cannot open";
        return out;
    }
    // Rounds down: at 1/8 the output is 40 x 26, and the 3 columns and 3 rows left over at the
    // right and bottom are never asked for.
    int ow = r->xres / sub, oh = r->yres / sub;
    size_t rowbytes = static_cast<size_t>(ow) * ImgPixelSize(&cs);
    // Zero-filled, so the rows after a failed request hash as zeros and not as leftover memory.
    out.resize(rowbytes * oh);
    for (int y = 0; y < (rows ? oh : 1); y++) {
        _ImgReadBuf rb;
        rb.cs = cs;
        // The rectangle is half open and in full-size coordinates whatever the scale. Output row 3
        // at 1/8 asks for picture rows 24 to 32.
        rb.rect = rows ? _ImgRect{0, ow * sub, y * sub, y * sub + sub} : _ImgRect{0, ow * sub, 0, oh * sub};
        rb.subsample = sub;
        rb.buf = out.data() + (rows ? y * rowbytes : 0);
        // The reader may put a buffer of its own in rb.buf. That counts as an error here, and the
        // replacement is freed because out owns only its own storage.
        unsigned char* want = rb.buf;
        if (JRreadRec(r, &rb) != 0 || rb.buf != want) {
            *err = rb.buf != want ? "buffer replaced" : r->errmsg;
            if (rb.buf != want)
                free(rb.buf);
            break;
        }
    }
    JRclose(r);
    return out;
}

// Reads in row bands only. If the file cannot be opened this is the hash of an empty buffer, so
// callers check err as well.
uint64_t read_hash(const std::string& path, const _ImgColorSpace& cs, int sub, std::string* err)
{
    std::vector<unsigned char> b = read_buf(path, cs, sub, true, err);
    return fnv1a(b.data(), b.size());
}

_ImgColorSpace float_rgb()
{
    // Changes a copy, so the library's constant stays as it was. read_buf sizes its buffer with
    // ImgPixelSize and so follows the new sample type.
    _ImgColorSpace cs = ICS_RGB709;
    cs.dtype = IDTfloat;
    return cs;
}

_ImgColorSpace cmyk8()
{
    _ImgColorSpace cs = ICS_sRGB;
    cs.format = IPFcmyk;
    return cs;
}

struct PlainCase {
    const char* name;
    Layout layout;
    int quality;
    // Chosen apart from the layout: "420-as-grey" reads the same file as "420-q88" but asks for
    // grey.
    int out; // 0 RGB, 1 grey, 2 CMYK
    uint64_t hash[4]; // at 1, 2, 4, 8
};

const PlainCase PLAIN[] = {
    {"420-q88", L420, 88, 0, {0x75aa7383a5effa1eull, 0xc2baeeda55bdeb49ull, 0xc014b5edc4ca337ull, 0x8fc37322c115447aull}},
    {"420-q50", L420, 50, 0, {0xc4d449aaff2a55f2ull, 0x4b756853489be2b1ull, 0x696e70961ddc14afull, 0x5d2990a17f600f14ull}},
    {"444-q95", L444, 95, 0, {0xb28511115b3d5eb9ull, 0x19d1cf81d3b47a50ull, 0xc01ef97404d00010ull, 0xe59ae84a7924c4a9ull}},
    {"progressive-q75", PROG, 75, 0, {0x4419558ad2bc1a94ull, 0xc865e5fc55c664d9ull, 0x68acd26935ec14f1ull, 0x28b7a05e7914cf15ull}},
    {"restart-q90", RESTART, 90, 0, {0xab65f16b8dd1ac9ull, 0x440865262b54658eull, 0x584b3168352b20f9ull, 0x54263f0cec5017ull}},
    {"grey-q90", GREY, 90, 1, {0xff7ec24f3d484678ull, 0xc83afb5ef4551b8bull, 0xcf7bd914fc6b0cffull, 0x62c9f2d84a1fcc3full}},
    {"grey-q20", GREY, 20, 1, {0xd6ea05275284848aull, 0x5df63edd8d886adull, 0x8bd595a9539e05ebull, 0x922932e9da788a99ull}},
    {"rgb-coded-q90", RGBCODED, 90, 0, {0xedf17154bf5430dcull, 0x3897d27bc515935cull, 0xa1b81dcb650083b5ull, 0x9a9a4499c1d0e642ull}},
    {"cmyk-q85", CMYK, 85, 2, {0xe4b46cb8ec9668edull, 0x5d2421663c55aa0cull, 0xc7107dbbe9f0ffc0ull, 0x656ce1b0fab8e44aull}},
    {"420-as-grey", L420, 88, 1, {0xaad9bd267c2c95c1ull, 0x1fdb12c6f0b39221ull, 0x1254ae00e33c447aull, 0xa98c43885343986ull}},
};

TEST(JpegReadHash, EightBitBuffersUnchanged)
{
    // Both register widths, where the processor has the wider one.
    AtEachIdctWidth([&](bool) {
        for (const PlainCase& pc : PLAIN) {
            bvtest::TempFile f(".jpg", make_file(pc.layout, pc.quality));
            ASSERT_FALSE(f.path().empty()) << pc.name;
            _ImgColorSpace cs = pc.out == 0 ? ICS_sRGB : pc.out == 1 ? ICS_Y8 : cmyk8();
            const int subs[] = {1, 2, 4, 8};
            for (int i = 0; i < 4; i++) {
                // row band by row band, as the renderer reads, and the whole
                // picture in one request, as the viewer asks for it
                for (bool bands : {true, false}) {
                    // Declared afresh for each read, because read_buf sets it on failure but never
                    // clears it.
                    std::string err;
                    std::vector<unsigned char> b = read_buf(f.path(), cs, subs[i], bands, &err);
                    uint64_t h = fnv1a(b.data(), b.size());
                    const char* how = bands ? " in row bands" : " in one request";
                    EXPECT_TRUE(err.empty()) << pc.name << " 1/" << subs[i] << how << ": " << err;
                    // Both ways of reading are held to the same constant, so one hash also proves
                    // that they agree. A mismatch prints the hash found in hexadecimal.
                    EXPECT_EQ(h, pc.hash[i]) << pc.name << " 1/" << subs[i] << how << " 0x" << std::hex << h;
                }
            }
        }
    });
}

TEST(JpegReadHash, OneRequestEqualsRowBands)
{
    bvtest::TempFile f(".jpg", make_file(L420, 88));
    ASSERT_FALSE(f.path().empty());
    for (int sub : {1, 2, 8}) {
        std::string err1, err2;
        std::vector<unsigned char> whole = read_buf(f.path(), ICS_sRGB, sub, false, &err1);
        std::vector<unsigned char> bands = read_buf(f.path(), ICS_sRGB, sub, true, &err2);
        // Checked before the comparison, since two reads failing in the same way would leave equal
        // buffers.
        EXPECT_TRUE(err1.empty() && err2.empty()) << err1 << err2;
        EXPECT_EQ(whole, bands) << sub;
    }
}

TEST(JpegReadHash, LargeRequestEqualsRowBands)
{
    // Large enough that its pages are faulted in before decoding.
    const int w = 1200, h = 900;
    bvtest::TempFile f(".jpg", jt::make_jpeg(jt::gradient(w, h, 3), w, h, 3, 85));
    ASSERT_FALSE(f.path().empty());
    std::string err1, err2;
    std::vector<unsigned char> whole = read_buf(f.path(), ICS_sRGB, 1, false, &err1);
    std::vector<unsigned char> bands = read_buf(f.path(), ICS_sRGB, 1, true, &err2);
    EXPECT_TRUE(err1.empty() && err2.empty()) << err1 << err2;
    // Without the size check two empty buffers from failed opens would compare equal. The expected
    // size is 3,240,000 bytes.
    ASSERT_EQ(whole.size(), static_cast<size_t>(w) * h * 3);
    EXPECT_EQ(whole, bands);
}

// Blocks at 256 levels, so that DC values share the per-DC cache's slots
// in turn, with sharp texture for large coefficients; colour 4:2:0 and
// grey, fine and coarse tables.
std::string level_file(int comps, int quality)
{
    const int w = 640, h = 480;
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * comps);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < comps; c++) {
                // Each block starts from one flat level. A step right adds 37 modulo 256, so
                // neighbours differ widely: block 6 has 222 and block 7 has 259 - 256 = 3.
                int v = ((x / 8) * 37 + (y / 8) * 11 + 50 * c) % 256;
                // Adds -32 to 31 on every fifth diagonal, which puts high frequencies on top of
                // the block's level.
                if ((x + y + c) % 5 == 0)
                    v += static_cast<int>(mix(static_cast<unsigned>(x), static_cast<unsigned>(y + c)) >> 26) - 32;
                px[(static_cast<size_t>(y) * w + x) * comps + c] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return jt::make_jpeg(px, w, h, comps, quality);
}

struct LevelCase {
    int comps, quality;
    uint64_t hash;
    int next_draw; // the generator's next number after the read
};

// The next draw is the same at both qualities of a component count, so here the amount of numbers
// drawn does not follow the tables or coefficients.
const LevelCase LEVELS[] = {
    {3, 95, 0x693934d0318d711ull, 1126427110},
    {3, 30, 0xe83d1a9c1a822475ull, 1126427110},
    {1, 97, 0x3d19982a57d6188eull, 1599568303},
    {1, 40, 0xc68370959387804bull, 1599568303},
};

TEST(JpegReadHash, ManyBlockLevelsUnchanged)
{
    // Both register widths, where the processor has the wider one.
    AtEachIdctWidth([&](bool) {
        for (const LevelCase& lc : LEVELS) {
            bvtest::TempFile f(".jpg", level_file(lc.comps, lc.quality));
            ASSERT_FALSE(f.path().empty());
            std::string err;
            std::vector<unsigned char> b = read_buf(f.path(), lc.comps == 1 ? ICS_Y8 : ICS_sRGB, 1, false, &err);
            // Taken straight after read_buf has closed the reader, before anything else can draw,
            // so it covers draws made while closing too.
            const int next = jr_rand();
            uint64_t h = fnv1a(b.data(), b.size());
            EXPECT_TRUE(err.empty()) << lc.comps << " q" << lc.quality << ": " << err;
            EXPECT_EQ(h, lc.hash) << lc.comps << " q" << lc.quality << " 0x" << std::hex << h;
            EXPECT_EQ(next, lc.next_draw) << lc.comps << " q" << lc.quality;
        }
    });
}

struct HdrCase {
    const char* name;
    int quality, correction;
    float alpha, beta;
    uint64_t float_hash[4]; // at 1, 2, 4, 8
    uint64_t rgb8_hash;
};

const HdrCase HDR[] = {
    {"cor0", 90, 0, 1, 1, {0x94f7923d14dd23cbull, 0xfed636d1d2481031ull, 0xe4f1de5f52172d1ull, 0x72d8a742c1d159ddull},
     0x2a881f8a8b838d7ull},
    {"cor1", 85, 1, 1, 1, {0x8e247e0c37a7e589ull, 0xf6ddd370e4d839e7ull, 0x706c61e030b81839ull, 0x859da5a31fc0ed9ull},
     0xffacebb16ad1b4daull},
    {"cor2", 75, 2, 1, 1, {0xa3c68e64442094ebull, 0x9679c7f428a173fbull, 0x1c44907a5de6ef84ull, 0xd3c1b79176b3fcd9ull},
     0x8a4a045c975505d1ull},
    {"desaturated", 90, 1, 0.8f, 1.5f, {0x82072173e8a13704ull, 0xf55720a5f6b190aull, 0xa92f4635e3e8ca01ull, 0x54713339a0e48227ull},
     0xc7603b4ccb3ef177ull},
    // A quarter-size ratio image: post-correction looks 3 rows away.
    {"cor2-q30", 30, 2, 1, 1, {0x1e548b8144e535daull, 0xe0e0ae0652a5e47ull, 0x2f5efa3b89767ccbull, 0x82da83f9cadd1dd8ull},
     0x7de7a157a23bd21dull},
    {"alpha-only", 90, 1, 0.7f, 1, {0x8d3b6d601bcd20e8ull, 0xdac53b1d6489c38aull, 0xd6fd886c97058a3ull, 0x5c01529bcaf304aull},
     0x8c3209ba91f8fd98ull},
};

std::vector<float> hdr_picture()
{
    std::vector<float> px(static_cast<size_t>(W) * H * 3);
    std::vector<unsigned char> b = picture(3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float* p = &px[(static_cast<size_t>(y) * W + x) * 3];
            const unsigned char* s = &b[(static_cast<size_t>(y) * W + x) * 3];
            // Rises from 0.01 at the left edge to nearly 100 at the right, four decades across the
            // width.
            float gain = 1e-2f * std::pow(1e4f, static_cast<float>(x) / W);
            // The added 0.5 keeps the black area above zero; the smallest value is 0.01 * 0.5 /
            // 64, about 0.00008.
            for (int c = 0; c < 3; c++)
                p[c] = gain * (s[c] + 0.5f) / 64.f;
        }
    return px;
}

TEST(JpegReadHash, HdrBuffersUnchanged)
{
    // Both register widths, where the processor has the wider one.
    AtEachIdctWidth([&](bool) {
        std::vector<float> px = hdr_picture();
        for (const HdrCase& hc : HDR) {
            // Gives each file the same generator start, whatever the cases before it have drawn.
            jr_srand(SEED);
            float alpha = hc.alpha, beta = hc.beta;
            int cor = hc.correction;
            jh::Written wr = jh::write_hdr(px, W, H, hc.quality, -1, [&](jpeghdr_compress_ptr ctx) {
                ctx->correction = cor;
                ctx->alpha = alpha;
                ctx->beta = beta;
            });
            ASSERT_TRUE(wr.ok) << hc.name;
            bvtest::TempFile f(".jpg", wr.bytes);
            ASSERT_FALSE(f.path().empty());
            const int subs[] = {1, 2, 4, 8};
            for (int i = 0; i < 4; i++) {
                std::string err;
                uint64_t h = read_hash(f.path(), float_rgb(), subs[i], &err);
                EXPECT_TRUE(err.empty()) << hc.name << " 1/" << subs[i] << ": " << err;
                EXPECT_EQ(h, hc.float_hash[i]) << hc.name << " float 1/" << subs[i] << " 0x" << std::hex << h;
            }
            std::string err;
            uint64_t h8 = read_hash(f.path(), ICS_sRGB, 1, &err);
            EXPECT_TRUE(err.empty()) << hc.name << ": " << err;
            EXPECT_EQ(h8, hc.rgb8_hash) << hc.name << " rgb8 0x" << std::hex << h8;
            // Uses the err of the row read above without clearing it, so an error there is
            // reported by the check below as well.
            std::vector<unsigned char> whole = read_buf(f.path(), ICS_sRGB, 1, false, &err);
            EXPECT_TRUE(err.empty()) << hc.name << ": " << err;
            EXPECT_EQ(fnv1a(whole.data(), whole.size()), hc.rgb8_hash) << hc.name << " rgb8 in one request";
        }
    });
}

} // namespace
