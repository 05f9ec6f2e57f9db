// Exact frames of whole-picture reads large enough for the reader's
// large-frame path (a frame of several megabytes, in one request): every
// layout, odd sizes, DCT-scaled, grey pictures large enough to be decoded
// in bands, the 8-bit main image of JPEG-HDR, and cut
// and damaged files, each as a hash of the frame with the read's outcome
// and the generator's next number. The frame starts filled with a pattern,
// so that rows a read leaves alone are pinned too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fnv1a.h"
#include "idct_widths.h"
#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "jpegprefault.h"
#include "jrandom.h"
#include "readjpeg.h"
#include "support/tempfile.h"

namespace {

// Seeds the generator both before an HDR file is written and before each read, so draws start from
// the same point on every run.
const unsigned SEED = 6151;

// The first four values index the setups array in shaped(), so their order must match it. HDR8 has
// no entry there and is handled before the lookup.
enum Layout { L420, L444, PROG, RESTART, HDR8 };

// Builds interleaved 8-bit samples with smooth ramps, fine ripple, hard-edged tiles and a black
// corner, so that a frame holds both flat and busy blocks.
std::vector<unsigned char> picture(int w, int h, int comps)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * comps);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < comps; c++) {
                // The terms reach beyond a byte at both ends: about 50 - 35 - 22 = -7 at the
                // lowest, and close to 50 + 140 + 35 + 22 + 45 = 292 with the tile step added.
                // Hence the clamp before the cast. Adding c shifts the slow wave per channel, so
                // colour channels differ.
                float v = 50 + 140.f * x / w + 35 * std::sin(y * 0.021f + c) + 22 * std::sin(x * 0.7f + y * 0.45f);
                // Tiles are 31 by 19 pixels, which do not line up with 8-pixel blocks. In the top
                // row the first brightened tile covers x from 31 to 61.
                if ((x / 31 + y / 19) % 4 == 1)
                    v += 45;
                if (x < 40 && y < 40)
                    v = 0;
                px[(static_cast<size_t>(y) * w + x) * comps + c] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return px;
}

// Leaves libjpeg's defaults alone, which for a YCbCr file means 2x2 luma sampling, that is 4:2:0.
void no_setup(j_compress_ptr) {}
// Equal sampling factors for luma and chroma give 4:4:4. comp_info exists only once
// jpeg_set_defaults has run, so a setup must be called after it.
void h1v1(j_compress_ptr ci) { ci->comp_info[0].h_samp_factor = ci->comp_info[0].v_samp_factor = 1; }
// Asks for a restart marker after every 5 MCU rows, which lets a decoder pick up again after
// damage.
void restarts(j_compress_ptr ci) { ci->restart_in_rows = 5; }

// Turns the 8-bit picture into floating-point light values and returns the JPEG-HDR file written
// from them, or an empty string when the write fails.
std::string hdr_file(int w, int h)
{
    std::vector<unsigned char> b = picture(w, h, 3);
    std::vector<float> px(b.size());
    // The power runs with the position in the row, so its factor climbs from 0.01 at the left
    // through 1 in the middle to nearly 100 at the right. The picture multiplies that by 0.5/64 up
    // to 255.5/64; the added 0.5 keeps black samples above zero.
    for (size_t i = 0; i < px.size(); i++)
        px[i] = 1e-2f * std::pow(1e4f, static_cast<float>(i % (3 * w)) / (3 * w)) * (b[i] + 0.5f) / 64.f;
    jr_srand(SEED);
    jh::Written wr = jh::write_hdr(px, w, h, 85);
    return wr.ok ? wr.bytes : std::string();
}

// One file to build and the result its read must give. The fields up to stray_soi shape the file
// and the request; the last three are compared with the Outcome.
struct Case {
    const char* name;
    Layout layout;
    bool grey;
    // w and h are the size of the stored picture; sub divides it for the read, so 2567 by 1603 at
    // 2 yields a frame of 1283 by 801.
    int w, h, sub;
    bool cut, damage;
    bool stray_soi; // a second start-of-image in the scan: an error near its end
    int code;
    uint64_t hash;
    // The generator's value after the read, which changes if a read draws more or fewer numbers
    // than before.
    int next_draw;
};

// Some rows share a hash on purpose of the data: restart intervals alter the file but not the
// pixels, and grey progressive equals grey baseline. A stray start-of-image gives the same frame
// as a cut, since both fall at half the file's length, but its code is 0 instead of IREtruncated.
const Case CASES[] = {
    {"baseline 4:2:0", L420, false, 1283, 1021, 1, false, false, false, 0, 0xe669371bd389c823ull, 1065790417},
    {"4:4:4", L444, false, 1283, 1021, 1, false, false, false, 0, 0xe4689d55c1ecff4aull, 728967981},
    {"progressive", PROG, false, 1283, 1021, 1, false, false, false, 0, 0x8ba4adacdb7e4b88ull, 1065790417},
    {"restart intervals", RESTART, false, 1283, 1021, 1, false, false, false, 0, 0xe669371bd389c823ull, 1065790417},
    {"grey", L420, true, 1283, 1021, 1, false, false, false, 0, 0xb4d2ac661d01e30eull, 656782210},
    {"grey progressive", PROG, true, 1283, 1021, 1, false, false, false, 0, 0xb4d2ac661d01e30eull, 656782210},
    {"grey, whole blocks across", L420, true, 1280, 1024, 1, false, false, false, 0, 0xcfab49f2d51204eaull, 700188402},
    {"4:2:0 at 1/2", L420, false, 2567, 1603, 2, false, false, false, 0, 0xf92c003b6a0b47b0ull, 1533492062},
    {"4:2:0 at 1/2, even size", L420, false, 2566, 1602, 2, false, false, false, 0, 0xe728ec2f4f1acc6full, 1533492062},
    {"grey at 1/2", L420, true, 2567, 1603, 2, false, false, false, 0, 0x6ac37d0daf22041eull, 1880577111},
    {"grey progressive, whole blocks across", PROG, true, 1280, 1021, 1, false, false, false, 0, 0x76efe75697659a00ull, 700188402},
    {"grey restart intervals, whole blocks across", RESTART, true, 1280, 1021, 1, false, false, false, 0, 0x76efe75697659a00ull, 700188402},
    {"grey at 1/2, whole blocks across", L420, true, 2560, 1603, 2, false, false, false, 0, 0x6dae2c7719adae70ull, 1880577111},
    {"grey at 1/4, whole blocks across", L420, true, 2560, 1603, 4, false, false, false, 0, 0xc1401092f0192cbcull, 1880577111},
    {"grey at 1/8, whole blocks across", L420, true, 2560, 1603, 8, false, false, false, 0, 0x9951f44e96e166bcull, 1880577111},
    {"small grey, whole blocks across", L420, true, 320, 203, 1, false, false, false, 0, 0xc5a2c7501ecf0077ull, 1135755300},
    {"grey cut, whole blocks across", L420, true, 1280, 1021, 1, true, false, false, IREtruncated, 0x4140be6f81e84b06ull, 700188402},
    {"grey progressive cut, whole blocks across", PROG, true, 1280, 1021, 1, true, false, false, IREtruncated, 0x9d8d578bc01c5c64ull, 700188402},
    {"grey damaged, whole blocks across", RESTART, true, 1280, 1021, 1, false, true, false, 0, 0x179f62faca143b17ull, 700188402},
    {"grey in bands", L420, true, 2403, 1781, 1, false, false, false, 0, 0x7ef6aae53ae42b4bull, 789767428},
    {"grey in bands, whole blocks across", L420, true, 2400, 1784, 1, false, false, false, 0, 0x669f07cc1264660ull, 666816105},
    {"grey in bands with restart intervals", RESTART, true, 2403, 1781, 1, false, false, false, 0, 0x7ef6aae53ae42b4bull, 789767428},
    {"grey in bands, cut", L420, true, 2403, 1781, 1, true, false, false, IREtruncated, 0x608dd6fbc733774full, 789767428},
    {"grey in bands, damaged", RESTART, true, 2403, 1781, 1, false, true, false, 0, 0x506e0f03c996483bull, 789767428},
    {"JPEG-HDR 8-bit main image", HDR8, false, 1283, 1021, 1, false, false, false, 0, 0x38576040fb630a0full, 1065790417},
    {"cut in the middle", L420, false, 1283, 1021, 1, true, false, false, IREtruncated, 0x55158eb0c4d38d44ull, 1065790417},
    {"progressive cut", PROG, false, 1283, 1021, 1, true, false, false, IREtruncated, 0x9a86c47bdae8047cull, 1065790417},
    {"grey cut", L420, true, 1283, 1021, 1, true, false, false, IREtruncated, 0x278a42674b3a4ull, 656782210},
    {"damaged scan", L420, false, 1283, 1021, 1, false, true, false, 0, 0xa46380bfa1b76ff3ull, 1065790417},
    {"damaged restart intervals", RESTART, false, 1283, 1021, 1, false, true, false, 0, 0x6e66d105b74dd81ull, 1065790417},
    {"grey damaged", L420, true, 1283, 1021, 1, false, true, false, 0, 0xd65ae30c249c2aaull, 656782210},
    {"stray start of image", L420, false, 1283, 1021, 1, false, false, true, 0, 0x55158eb0c4d38d44ull, 1065790417},
    {"grey stray start of image", L420, true, 1283, 1021, 1, false, false, true, 0, 0x278a42674b3a4ull, 656782210},
};

// Builds the file for a case, then applies the cut, the damage or the stray marker to the finished
// bytes.
std::string shaped(const Case& c)
{
    std::string bytes;
    if (c.layout == HDR8) {
        bytes = hdr_file(c.w, c.h);
    } else {
        const int comps = c.grey ? 1 : 3;
        // Indexed by Layout, in the order L420, L444, PROG, RESTART.
        void (*const setups[])(j_compress_ptr) = {no_setup, h1v1, jpeg_simple_progression, restarts};
        bytes = jt::make_jpeg(picture(c.w, c.h, comps), c.w, c.h, comps, 88, JCS_RGB, {}, setups[c.layout]);
    }
    if (c.cut)
        bytes.resize(bytes.size() / 2);
    // Alters 12 bytes, five apart, starting a third of the way in. XOR with a nonzero value is
    // certain to change each of them, and the file keeps its length.
    if (c.damage)
        for (size_t at = bytes.size() / 3; at < bytes.size() / 3 + 60; at += 5)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x3c);
    // Overwrites two bytes instead of inserting them, so everything after the marker stays at its
    // old offset.
    if (c.stray_soi) {
        bytes[bytes.size() / 2] = static_cast<char>(0xff);
        bytes[bytes.size() / 2 + 1] = static_cast<char>(0xd8);
    }
    return bytes;
}

// The initial values stand when the file cannot be opened; code -1 then differs from every
// expected code that is 0.
struct Outcome {
    int code = -1;
    uint64_t hash = 0;
    int next_draw = 0;
};

// The whole picture at c.sub in one request into a frame filled with a
// pattern beforehand.
Outcome read_whole(const std::string& path, const Case& c)
{
    // Seeding comes before the open, so draws made while opening, reading or closing all show in
    // next_draw.
    jr_srand(SEED);
    Outcome o;
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr)
        return o;
    const _ImgColorSpace cs = c.grey ? ICS_Y8 : ICS_sRGB;
    // Integer division drops a partial last column or row.
    const int ow = r->xres / c.sub, oh = r->yres / c.sub;
    const size_t size = static_cast<size_t>(ow) * oh * ImgPixelSize(&cs);
    std::vector<unsigned char> frame(size);
    // 151 is odd, so the pattern runs through all 256 byte values before it repeats: 3, 154, 49
    // and so on. A row left unwritten therefore keeps contents that the hash can tell from zeros.
    for (size_t i = 0; i < size; i++)
        frame[i] = static_cast<unsigned char>(i * 151 + 3);
    _ImgReadBuf rb;
    rb.cs = cs;
    // The rectangle is in full-size pixels, left, right, top, bottom. Multiplying back makes it an
    // exact multiple of the step: 2567 at 2 gives 0 to 2566.
    rb.rect = _ImgRect{0, ow * c.sub, 0, oh * c.sub};
    rb.subsample = c.sub;
    rb.buf = frame.data();
    o.code = JRreadRec(r, &rb);
    // The reader may hand back a buffer of its own. That one has to be freed here, and -2 makes
    // the case fail, because the frame hashed below would not be the one it filled.
    if (rb.buf != frame.data()) {
        free(rb.buf);
        o.code = -2;
    }
    JRclose(r);
    o.hash = fnv1a(frame.data(), frame.size());
    o.next_draw = jr_rand();
    return o;
}

TEST(JpegWholeHash, LargeFramesUnchanged)
{
    // The whole table runs at each IDCT width, and within that with and without the helper thread.
    // All combinations are held to the same hashes, so neither choice may alter a pixel or the
    // number of draws.
    AtEachIdctWidth([&](bool) {
        for (bool helpers : {true, false}) {
            // The call returns the previous setting, which is put back after the table has run.
            const bool was = jpeg_read_helpers(helpers);
            for (const Case& c : CASES) {
                SCOPED_TRACE(std::string(c.name) + (helpers ? ", helper thread" : ", one thread"));
                // The file is built before read_whole reseeds, so numbers drawn by the HDR writer
                // cannot shift next_draw.
                bvtest::TempFile f(".jpg", shaped(c));
                ASSERT_FALSE(f.path().empty());
                const Outcome o = read_whole(f.path(), c);
                EXPECT_EQ(o.code, c.code);
                EXPECT_EQ(o.hash, c.hash) << "0x" << std::hex << o.hash;
                EXPECT_EQ(o.next_draw, c.next_draw);
            }
            jpeg_read_helpers(was);
        }
    });
}

} // namespace
