// Exact outputs of the JPEG-HDR encoder and decoder and of the 8-bit reader
// on fixed synthetic pictures. Speed work must leave every byte and every
// pixel as it was, including the random sequence each path draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "jh_testutil.h"
#include "fnv1a.h"
#include "jpeg_testutil.h"
#include "jrandom.h"
#include "readjpeg.h"
#include "support/tempfile.h"

namespace {

const unsigned SEED = 12345;

// Hashes a position to repeatable noise without drawing from the jr generator, whose sequence is
// under test. Unsigned products wrap by definition, so the result is well defined. Callers take
// the top bits: a shift by 24 gives 0 to 255, by 28 gives 0 to 15.
unsigned mix(unsigned x, unsigned y)
{
    unsigned h = x * 73856093u ^ y * 19349663u;
    return (h ^ (h >> 13)) * 1274126177u;
}

// HDR gradient over five decades with a bright disc, a dark band, hard
// edges, coloured areas and per-pixel noise.
std::vector<float> golden_scene(int w, int h)
{
    std::vector<float> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Dividing by w - 1 makes t reach exactly 1 in the last column, so Y runs from 0.001
            // to 100. Both w and h must be at least 2.
            float t = static_cast<float>(x) / (w - 1);
            float Y = 1e-3f * std::pow(1e5f, t);
            float dx = x - 0.7f * w, dy = y - 0.3f * h;
            // The squared radius is a hundredth of the picture's area: at 257x131 the disc is
            // about 18 pixels in radius.
            if (dx * dx + dy * dy < 0.01f * w * h)
                Y *= 50;
            if (y > h / 2 && y < h / 2 + 9)
                Y *= 0.002f;
            if ((x / 16 + y / 16) % 2 == 0)
                Y *= 1.5f;
            // The factor lies between 0.875 and 1.125.
            float noise = 1 + 0.25f * (static_cast<float>(mix(x, y) >> 24) / 255.f - 0.5f);
            Y *= noise;
            float u = static_cast<float>(y) / (h - 1);
            float* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            // Red gains from 0.5 to 1.5 down the picture while blue falls from 1.5 to 0.5, so the
            // hue changes by row and green stays equal to Y.
            p[0] = Y * (0.5f + 1.0f * u);
            p[1] = Y;
            p[2] = Y * (1.5f - 1.0f * u);
            if (x % 50 < 3)
                p[2] = 0; // saturated blue-free lines
        }
    }
    px[0] = px[1] = px[2] = 0; // one black pixel
    return px;
}

// The first group of fields steers the encoder, scale_denom only the read. That is why "half-read"
// has the file hash of "default-cor1" but different pixel hashes.
struct Case {
    const char* name;
    int w, h, quality, correction;
    bool multiscale;
    float alpha, beta;
    int scale_denom;
    uint64_t file_hash, float_hash, rgb8_hash;
};

const Case CASES[] = {
    {"default-cor1", 257, 131, 90, 1, false, 1, 1, 1,
     0x61105df8ce994170ull, 0x6f5837bf306c6608ull, 0x4c000ca7a8cb3699ull},
    {"default-cor0", 257, 131, 90, 0, false, 1, 1, 1,
     0x31ca555a51eb78f3ull, 0x319e0cb3e375906aull, 0x66b7e3ba2a799569ull},
    {"default-cor2", 257, 131, 80, 2, false, 1, 1, 1,
     0xc2671ac9e7fd670bull, 0x64f8bb3bdd97b8cdull, 0x862bd04fbc263c3aull},
    {"quality95", 257, 131, 95, 1, false, 1, 1, 1,
     0xe37eafd60bfb4307ull, 0x8e68517bf2fd523bull, 0xb7e97adc4355e623ull},
    {"desaturated", 257, 131, 90, 1, false, 0.8f, 1.5f, 1,
     0xadd2a978a3e7c22aull, 0xbdc6d18cedf7bba2ull, 0x3e210386de12c84bull},
    {"multiscale", 257, 131, 90, 1, true, 1, 1, 1,
     0x76ea513f188f8e42ull, 0x559cf5f049b6d3f4ull, 0xf80665d804ea0562ull},
    {"half-read", 257, 131, 90, 1, false, 1, 1, 2,
     0x61105df8ce994170ull, 0xdc7d7c649b401565ull, 0x7ea78b6525083334ull},
    {"sampled-default", 701, 601, 85, 1, false, 1, 1, 1,
     0x3ed47f95aeccbe04ull, 0x2cef3cdace0c9881ull, 0x42d1ca11fbf3f71aull},
    {"sampled-multiscale", 701, 601, 85, 1, true, 0.9f, 1, 1,
     0x866471cc47141babull, 0xce491944243862f6ull, 0xdc5388fcf5da76faull},
};

TEST(JpegGolden, HdrBytesAndPixelsUnchanged)
{
    for (const Case& c : CASES) {
        std::vector<float> px = golden_scene(c.w, c.h);
        jr_srand(SEED);
        float alpha = c.alpha, beta = c.beta;
        jh::Written wr = jh::write_hdr(
            px, c.w, c.h, c.quality, -1,
            [&](jpeghdr_compress_ptr ctx) {
                ctx->correction = c.correction;
                ctx->alpha = alpha;
                ctx->beta = beta;
            },
            c.multiscale ? jpeghdr_tonemap_multiscale : jpeghdr_tonemap_default);
        ASSERT_TRUE(wr.ok) << c.name;
        // Seeded again so that the decoded pixels do not depend on how many numbers the encoder
        // drew.
        jr_srand(SEED);
        jh::Read rd = jh::read_hdr(wr.bytes, c.scale_denom);
        ASSERT_EQ(rd.started, 1) << c.name;
        uint64_t fh = fnv1a(wr.bytes.data(), wr.bytes.size());
        // Hashes the bytes of the floats, so a change in the last bit of one sample fails the
        // test; there is no tolerance.
        uint64_t ph = fnv1a(rd.rgb.data(), rd.rgb.size() * sizeof(float));
        uint64_t bh = fnv1a(rd.rgb8.data(), rd.rgb8.size());
        // On a mismatch the message prints the hash that was computed, in the same hex form as the
        // table.
        EXPECT_EQ(fh, c.file_hash) << c.name << " file 0x" << std::hex << fh;
        EXPECT_EQ(ph, c.float_hash) << c.name << " float 0x" << std::hex << ph;
        EXPECT_EQ(bh, c.rgb8_hash) << c.name << " rgb8 0x" << std::hex << bh;
    }
}

struct PlainCase {
    int sub;
    uint64_t hash;
};

TEST(JpegGolden, EightBitReadUnchanged)
{
    const int w = 259, h = 133;
    std::vector<unsigned char> src(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 3; k++) {
                // The remainder wraps the ramp and so makes hard edges: x = 258, k = 2, y = 0
                // gives 254 + 160 + 0 = 414, which becomes 158. The noise then adds -8 to 7, so v
                // can leave the byte range and is clamped below.
                int v = (x * 255 / w + (k * 80) + ((x / 9 + y / 7) % 2) * 60) % 256;
                v += static_cast<int>(mix(x + k, y) >> 28) - 8;
                src[(static_cast<size_t>(y) * w + x) * 3 + k] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    std::string bytes = jt::make_jpeg(src, w, h, 3, 88);
    bvtest::TempFile file(".jpg", bytes);
    ASSERT_FALSE(file.path().empty());
    const char* name = file.c_str();
    const PlainCase cases[] = {{1, 0x4b5e6f6abf6c93edull}, {2, 0xc71e181c5bde8a8full}, {8, 0xd93ddd89f780c7d5ull}};
    for (const PlainCase& pc : cases) {
        // Seeded before the open, so draws made at any point from there on are covered by the
        // hash.
        jr_srand(SEED);
        _ImgReader* r = JRopen(name);
        ASSERT_NE(r, nullptr);
        // Sizes round up, so a partial last cell still yields a pixel: at 8, 259x133 becomes
        // 33x17. The rectangle below stays in full-size pixels for each reduction.
        int ow = (w + pc.sub - 1) / pc.sub, oh = (h + pc.sub - 1) / pc.sub;
        std::vector<uchar> out(static_cast<size_t>(ow) * oh * 3);
        _ImgReadBuf rb;
        rb.cs = ICS_sRGB;
        rb.rect = {0, w, 0, h};
        rb.subsample = pc.sub;
        rb.buf = out.data();
        EXPECT_EQ(JRreadRec(r, &rb), 0) << r->errmsg;
        JRclose(r);
        uint64_t hh = fnv1a(out.data(), out.size());
        EXPECT_EQ(hh, pc.hash) << "sub " << pc.sub << " 0x" << std::hex << hh;
    }
}

} // namespace
