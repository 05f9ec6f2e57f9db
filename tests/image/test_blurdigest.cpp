// Blurred and Gaussian-reduced pixels are pinned by digests, so faster
// kernels must give exactly the same samples for every pixel type.
#include "piresamp.h"
#include "support/noisyscene.h"
#include "picolor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes each row of kExpected in turn: the row's name picks a colour space from kSpaces, run()
// makes a noisy scene in it and blurs or reduces that, and digest() turns the result into 64 bits
// to compare with the pinned hash. The scene settings, the image sizes and the digest basis all
// feed the hashes, so the table holds only for these values. The comparison has no tolerance, not
// even for the float spaces.
const _ImgColorSpace ICS_rgb48 = bvtest::Rgb48Space();

_ImgStruct scene(int w, int h, const _ImgColorSpace* cs)
{
    return bvtest::NoisyScene(w, h, cs, {12345, 2, 0.7, 0.3, 3.0});
}

uint64_t digest(const _ImgStruct& im)
{
    // The basis the pinned digests were recorded with.
    return bvtest::RowsDigest(im, 1469598103934665603ull);
}

struct Space {
    const char* name;
    const _ImgColorSpace* cs;
};
const Space kSpaces[] = {{"Y8", &ICS_Y8},   {"sRGB", &ICS_sRGB}, {"Y16", &ICS_Y16},
                         {"RGB48", &ICS_rgb48}, {"Yfloat", &ICS_Y}, {"RGBfloat", &ICS_RGB709}};

struct Expect {
    const char* space;
    float radius; // 0: a Gaussian reduction instead of a blur
    uint64_t hash;
};

// Each space has six blur radii and one 0 row for the reduction, 42 rows in all. A row must spell
// its space as kSpaces does, since the test pairs them with strcmp and computes nothing for a name
// it does not find.
const Expect kExpected[] = {
    {"Y8", 0.3f, 0x15730229c1e0a524ull},
    {"Y8", 0.6f, 0x4a8131252d9737a6ull},
    {"Y8", 1.7f, 0x87e2549e69294da5ull},
    {"Y8", 3.0f, 0x028e3de363a1462aull},
    {"Y8", 5.5f, 0xc0808da7271410d8ull},
    {"Y8", 8.0f, 0x3b21183dc846b4aaull},
    {"Y8", 0.0f, 0x25a8c7484ae572adull},
    {"sRGB", 0.3f, 0x9b2541934068e3ecull},
    {"sRGB", 0.6f, 0x41b92be861d8aef2ull},
    {"sRGB", 1.7f, 0x1a308e6c8e4bd9edull},
    {"sRGB", 3.0f, 0x5b3baa2958ea000cull},
    {"sRGB", 5.5f, 0xe0e0daadaddb2c10ull},
    {"sRGB", 8.0f, 0x8735610a3e9574e1ull},
    {"sRGB", 0.0f, 0xb5e962124910d084ull},
    {"Y16", 0.3f, 0x81b1d833339be618ull},
    {"Y16", 0.6f, 0x4c8ebcc7810d7e0dull},
    {"Y16", 1.7f, 0xd63584dc38186b90ull},
    {"Y16", 3.0f, 0x1e14ddecaebda96full},
    {"Y16", 5.5f, 0x15fa43b395b7c532ull},
    {"Y16", 8.0f, 0x228be7f709c45c2full},
    {"Y16", 0.0f, 0x78347c7c969bf003ull},
    {"RGB48", 0.3f, 0x0c3212d457b45511ull},
    {"RGB48", 0.6f, 0x470a52f1cf03ef6bull},
    {"RGB48", 1.7f, 0xca38e539227cfaabull},
    {"RGB48", 3.0f, 0x3be06c65a247de1dull},
    {"RGB48", 5.5f, 0x82d79505e67c22ebull},
    {"RGB48", 8.0f, 0x5c242533aca444c9ull},
    {"RGB48", 0.0f, 0x5ba68d9e213d0ceeull},
    {"Yfloat", 0.3f, 0x2bd6ba9b045cc873ull},
    {"Yfloat", 0.6f, 0x42d3c2a2b6ba0595ull},
    {"Yfloat", 1.7f, 0xb11abaeac4b23747ull},
    {"Yfloat", 3.0f, 0xb50f173cfb258f8dull},
    {"Yfloat", 5.5f, 0x693a2053193f9a12ull},
    {"Yfloat", 8.0f, 0x166af07cba765110ull},
    {"Yfloat", 0.0f, 0xae41463d58bb734aull},
    {"RGBfloat", 0.3f, 0xb911e32be7440130ull},
    {"RGBfloat", 0.6f, 0x498ceca7cde5e840ull},
    {"RGBfloat", 1.7f, 0x7f5ca5ee5ab3659full},
    {"RGBfloat", 3.0f, 0xdf4cd675c405223eull},
    {"RGBfloat", 5.5f, 0x03b73b58f5adc2d6ull},
    {"RGBfloat", 8.0f, 0x335ad239c493e90cull},
    {"RGBfloat", 0.0f, 0x73066a8a8e631166ull},
};

uint64_t run(const _ImgColorSpace* cs, float radius)
{
    _ImgStruct src = scene(97, 61, cs);
    // A blur keeps the source's 97 by 61; the reduction goes to 41 by 29, a factor of about 0.42
    // across and 0.48 down, so the two axes need different kernels.
    _ImgStruct dst = {radius > 0 ? 97 : 41, radius > 0 ? 61 : 29, cs, 0, nullptr, nullptr};
    bool ok = radius > 0 ? PblurImage(&dst, &src, radius) : PsizeImage(&dst, &src, IRBgaussian);
    EXPECT_TRUE(ok);
    // A failed call yields 0 without reading dst's pixels, and both images are still freed below.
    uint64_t h = ok ? digest(dst) : 0;
    PfreeImage(&dst);
    PfreeImage(&src);
    return h;
}

TEST(BlurDigest, EveryTypeAndRadiusKeepsItsSamples)
{
    // Setting the variable to any value prints every row in the syntax of kExpected, ready to
    // paste there. Radii print with one decimal, so one such as 0.25 would come out changed.
    bool print = std::getenv("BV_PRINT_DIGESTS") != nullptr;
    for (const Expect& e : kExpected)
        for (const Space& s : kSpaces)
            if (!strcmp(s.name, e.space)) {
                uint64_t h = run(s.cs, e.radius);
                if (print)
                    printf("    {\"%s\", %.1ff, 0x%016llxull},\n", e.space, (double)e.radius,
                           (unsigned long long)h);
                EXPECT_EQ(h, e.hash) << e.space << " radius " << e.radius;
            }
}

} // namespace
