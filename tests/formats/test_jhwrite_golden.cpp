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

#include "jpeghdr.h"
#include "jrandom.h"
#include "jstreamsrc.h"
#include "writejpeg.h"

namespace {

uint64_t fnv(const std::string& s)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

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
            float grain = static_cast<float>(r >> 20) / 4096.f - 0.5f;
            float t = w > 1 ? static_cast<float>(x) / (w - 1) : 0.5f;
            float u = h > 1 ? static_cast<float>(y) / (h - 1) : 0.5f;
            float* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            float Y;
            if (kind == WIDE)
                Y = 3e-4f * std::pow(1e7f, t) * (1 + 0.4f * grain) * (1 + 0.5f * std::sin(y * 0.3f));
            else if (kind == NARROW)
                Y = 0.2f * std::pow(30.f, t * u) * (1 + 0.1f * grain);
            else
                Y = (r % 97 == 0) ? 500.f * (1 + grain) : 0.01f * (1 + grain);
            p[0] = Y * (0.6f + 0.8f * u);
            p[1] = Y;
            p[2] = Y * (1.4f - 0.8f * u);
            if (kind == WIDE && (x / 7 + y / 5) % 11 == 0) { // saturated patches
                p[0] = Y * 3;
                p[1] = Y * 0.05f;
                p[2] = Y * 0.2f;
            }
        }
    }
    if (kind == WIDE && w * h >= 64) {
        const float odd[][3] = {{NAN, 1, 1},   {inf, 2, 2},  {1, -inf, 1}, {-0.5f, 1, 1},
                                {1e-12f, 0, 0}, {0, 0, 0},    {1e30f, 1, 1}, {1, NAN, NAN}};
        for (int i = 0; i < 8; i++) {
            size_t at = (static_cast<size_t>(hash2(i, 99)) % (static_cast<size_t>(w) * h)) * 3;
            for (int c = 0; c < 3; c++)
                px[at + c] = odd[i][c];
        }
    }
    return px;
}

enum Source { FLOATS, DOUBLES };
enum Tmo { DEFAULT_TMO, MULTISCALE_TMO, CUSTOM_HISTO };

struct Case {
    const char* name;
    Scene scene;
    int w, h;
    Source src;
    Tmo tmo;
    int quality, correction; // correction -1: what tone mapping left
    float alpha, beta;
    uint64_t hash;
};

struct Result {
    bool ok = false;
    int msg_code = 0;
    std::string bytes;
};

Result write_case(const Case& c, const std::vector<float>& px)
{
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static Result res;
    static std::vector<double> dpx;
    res = Result();
    std::ostringstream out;
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof(ctx.cinfo), sizeof ctx);
        jpeg_stream_dest(&ctx.cinfo, out);
        if (c.src == DOUBLES) {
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
            if (c.tmo == CUSTOM_HISTO)
                jpeghdr_comp_histo(&ctx, 300, 1e-3f, 1e4f);
            jpeghdr_tonemap_default(&ctx);
        }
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
    jpeghdr_destroy_compress(&ctx);
    return res;
}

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
        jr_srand(777);
        Result r = write_case(c, px);
        ASSERT_TRUE(r.ok) << c.name << " message " << r.msg_code;
        uint64_t h = fnv(r.bytes);
        EXPECT_EQ(h, c.hash) << c.name << " 0x" << std::hex << h << "ull";
    }
}

// Writes draw on one shared sequence: a second write without reseeding
// continues where the first stopped.
TEST(JhWriteGolden, ConsecutiveWritesContinueTheSequence)
{
    const Case a = {"first", WIDE, 701, 601, FLOATS, DEFAULT_TMO, 79, 1, 1, 1, 0};
    const Case b = {"second", WIDE, 130, 77, FLOATS, MULTISCALE_TMO, 70, 1, 1, 1, 0};
    std::vector<float> pa = make_scene(a.scene, a.w, a.h), pb = make_scene(b.scene, b.w, b.h);
    jr_srand(4242);
    Result ra = write_case(a, pa);
    Result rb = write_case(b, pb);
    ASSERT_TRUE(ra.ok && rb.ok);
    EXPECT_EQ(fnv(ra.bytes), 0x2cae9e92ec68d3cbull) << std::hex << fnv(ra.bytes);
    EXPECT_EQ(fnv(rb.bytes), 0x1e7c2903bcc952bdull) << std::hex << fnv(rb.bytes);
    EXPECT_EQ(jr_rand(), 1222509902) << "next draw";
}

TEST(JhWriteGolden, NothingAboveTheFloorIsRefused)
{
    const Case c = {"black", WIDE, 40, 30, FLOATS, DEFAULT_TMO, 90, 1, 1, 1, 0};
    std::vector<float> px(static_cast<size_t>(c.w) * c.h * 3, 0.f);
    jr_srand(1);
    Result r = write_case(c, px);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.msg_code, 0);
}

// The writer record's route: rows with padding, other primaries through a
// colour matrix, XYZ, options from parameter lines, and 8-bit pictures.
struct WriterCase {
    const char* name;
    const _ImgColorSpace* cs;
    int w, h, pad;
    int quality; // 0: default
    const char* tmo;
    const char* corr;
    uint64_t hash;
};

std::string write_record(const WriterCase& c)
{
    _ImgWriteBuf wb;
    wb.xres = c.w;
    wb.yres = c.h;
    wb.pixaspect = 1;
    wb.csp = c.cs;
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
                float v = px[static_cast<size_t>(y) * c.w * 3 + x % (c.w * 3)];
                buf[static_cast<size_t>(y) * wb.rowsize + x] =
                    static_cast<unsigned char>(!(v > 0) ? 0 : v >= 1 ? 255 : 255 * v);
            }
    }
    wb.img = buf.data();
    char name[] = "/tmp/bvjhgXXXXXX.jpg";
    int fd = mkstemps(name, 4);
    if (fd < 0)
        return "";
    close(fd);
    long n = JPEGwriteImage(name, &wb);
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    remove(name);
    return n > 0 ? s.str() : "";
}

TEST(JhWriteGolden, WriterRecordBytesUnchanged)
{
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

} // namespace
