// Resampling and blurring pictures large enough to be spread over threads
// keep the one-thread samples of every pixel type: digests taken from the
// one-thread kernels (BV_PRINT_DIGESTS prints them). Run also with
// BV_ROW_THREADS=1 for the one-thread figures themselves.
#include "piresamp.h"
#include "support/noisyscene.h"
#include "picolor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const _ImgColorSpace ICS_rgb48 = bvtest::Rgb48Space();

// The digests in kExpected belong to exactly this scene. Changing these parameters, or the sizes
// and radius in run, means taking all of them again.
_ImgStruct scene(int w, int h, const _ImgColorSpace* cs)
{
    return bvtest::NoisyScene(w, h, cs, {777, 3, 0.8, 0.2, 5.0});
}

uint64_t digest(const _ImgStruct& im)
{
    return bvtest::RowsDigest(im);
}

struct Space {
    const char* name;
    const _ImgColorSpace* cs;
};
const Space kSpaces[] = {{"Y8", &ICS_Y8},       {"sRGB", &ICS_sRGB}, {"Y16", &ICS_Y16},
                         {"RGB48", &ICS_rgb48}, {"Yfloat", &ICS_Y},  {"RGBfloat", &ICS_RGB709}};

// The values index both kOpNames and the sizes table in run, so all three must keep the same
// order.
enum Op { REDUCE, MILD, ENLARGE, BLUR, TO_BYTES };
const char* const kOpNames[] = {"reduce", "mild", "enlarge", "blur", "to bytes"};

struct Expect {
    const char* space;
    Op op;
    uint64_t hash;
};

// Each of the six spaces has a digest for the first four operations. TO_BYTES appears once, for
// float RGB reduced into sRGB. Space names must match kSpaces, because an entry whose name is not
// found is passed over without a failure.
const Expect kExpected[] = {
    {"Y8", REDUCE, 0xaf3d7067c51ee490ull},
    {"Y8", MILD, 0x76be8bbbc2f2910cull},
    {"Y8", ENLARGE, 0x8f4c25bd7370657bull},
    {"Y8", BLUR, 0xd1f974eaabec8a24ull},
    {"sRGB", REDUCE, 0x8862737ab133a63cull},
    {"sRGB", MILD, 0x1bb2118b0f427b7bull},
    {"sRGB", ENLARGE, 0x4c866e7401b9ba74ull},
    {"sRGB", BLUR, 0xd3eb7d330ff63db9ull},
    {"Y16", REDUCE, 0xd85813fe8f0de030ull},
    {"Y16", MILD, 0xc890ddbc7390281full},
    {"Y16", ENLARGE, 0x6e9105da48124c52ull},
    {"Y16", BLUR, 0x6d46f226f3147a02ull},
    {"RGB48", REDUCE, 0x95cefe179497647eull},
    {"RGB48", MILD, 0xa4af6ecf045b3815ull},
    {"RGB48", ENLARGE, 0xe8d9bafa288e224bull},
    {"RGB48", BLUR, 0x61da0c95cc447325ull},
    {"Yfloat", REDUCE, 0xf933f7a7eda9451dull},
    {"Yfloat", MILD, 0x315f58b264d7b756ull},
    {"Yfloat", ENLARGE, 0x9f3b1db3b1d61c3dull},
    {"Yfloat", BLUR, 0x26261dcf71bbf2b0ull},
    {"RGBfloat", REDUCE, 0x115001043aa834eeull},
    {"RGBfloat", MILD, 0x72cf1a5a2675fa27ull},
    {"RGBfloat", ENLARGE, 0x6dc5b3a5a8e3e5f7ull},
    {"RGBfloat", BLUR, 0x05c9561f867e1044ull},
    {"RGBfloat", TO_BYTES, 0x9e8716b5de6f2fa9ull},
};

// byRows: the source's rows made on request, as the viewer maps them.
uint64_t run(const _ImgColorSpace* cs, Op op, bool byRows = false)
{
    const int W = 1300, H = 900;
    _ImgStruct src = scene(op == ENLARGE ? 500 : W, op == ENLARGE ? 350 : H, cs);
    const int sizes[][2] = {{410, 283}, {1000, 692}, {1280, 896}, {W, H}, {611, 423}};
    const _ImgColorSpace* to = op == TO_BYTES ? &ICS_sRGB : cs;
    _ImgStruct dst = {sizes[op][0], sizes[op][1], to, 0, nullptr, nullptr};
    // IRBbest gives REDUCE and MILD different kernels: 410/1300 = 0.32 falls on the Gaussian side
    // of its switch, 1000/1300 = 0.77 on the cubic side. ENLARGE takes a smaller 500x350 source
    // and asks for linear, which adds a third kernel.
    const int basis = op == ENLARGE ? IRBlinear : IRBbest;
    const size_t bytes = (size_t)src.xres * ImgPixelSize(cs);
    bool ok;
    // Blurring comes first and ignores byRows, as PblurImage takes a whole image.
    if (op == BLUR)
        ok = PblurImage(&dst, &src, 1.7f) != 0;
    else if (byRows)
        ok = PsizeRows(&dst, src.xres, src.yres,
                       [&](int y, uchar* out) {
                           // Only the samples of the row are copied; rowsize serves to find where
                           // row y starts.
                           std::memcpy(out, src.img + (size_t)y * src.rowsize, bytes);
                           return true;
                       },
                       basis) != 0;
    else
        ok = PsizeImage(&dst, &src, basis) != 0;
    EXPECT_TRUE(ok);
    // After a failure there may be no pixels to read, so the digest is 0 and the comparison fails
    // as well.
    const uint64_t h = ok ? digest(dst) : 0;
    PfreeImage(&dst);
    PfreeImage(&src);
    return h;
}

TEST(ResampBands, EveryTypeKeepsItsOneThreadSamples)
{
    const bool print = std::getenv("BV_PRINT_DIGESTS") != nullptr;
    for (const Expect& e : kExpected)
        for (const Space& s : kSpaces)
            if (!std::strcmp(s.name, e.space)) {
                const uint64_t h = run(s.cs, e.op);
                if (print)
                    std::printf("    {\"%s\", %s, 0x%016llxull},\n", e.space, kOpNames[e.op],
                                (unsigned long long)h);
                EXPECT_EQ(h, e.hash) << e.space << " " << kOpNames[e.op];
            }
}

// The same resizes with the source's rows made on request: the same
// samples as resizing the whole source.
TEST(ResampBands, RowsMadeOnRequestGiveTheSameSamples)
{
    // These are the same digests as for whole images, so both ways of supplying the source are
    // held to identical samples. BLUR has no row form, and TO_BYTES is left out.
    for (const Expect& e : kExpected) {
        if (e.op != REDUCE && e.op != MILD && e.op != ENLARGE)
            continue;
        for (const Space& s : kSpaces)
            if (!std::strcmp(s.name, e.space)) {
                EXPECT_EQ(run(s.cs, e.op, true), e.hash) << e.space << " " << kOpNames[e.op];
            }
    }
}

// A row that cannot be made fails the resize, whichever kernel reads it.
TEST(ResampBands, ARowThatCannotBeMadeFailsTheResize)
{
    // The two sizes are those of REDUCE and MILD, so the failure is tried with the Gaussian and
    // the cubic kernel.
    const int sizes[][2] = {{410, 283}, {1000, 692}};
    for (const auto& size : sizes) {
        _ImgStruct dst = {size[0], size[1], &ICS_sRGB, 0, nullptr, nullptr};
        // The counter is atomic because rows may be requested from several threads at once.
        std::atomic<int> made{0};
        const int ok = PsizeRows(&dst, 1300, 900,
                                 [&](int y, uchar* out) {
                                     std::memset(out, 7, 1300 * 3);
                                     made++;
                                     // Only row 555 fails, well inside the source, so the resize
                                     // has already started and must still report the failure.
                                     return y != 555;
                                 },
                                 IRBbest);
        EXPECT_EQ(ok, 0) << size[0];
        // This rules out a refusal made before any row was asked for.
        EXPECT_GT(made.load(), 0);
        PfreeImage(&dst);
    }
}

// Each source row is made about once however many output rows take it.
TEST(ResampBands, AReductionMakesEachRowAboutOnce)
{
    _ImgStruct dst = {410, 283, &ICS_sRGB, 0, nullptr, nullptr};
    std::atomic<int> made{0};
    ASSERT_NE(PsizeRows(&dst, 1300, 900,
                        [&](int y, uchar* out) {
                            std::memset(out, y & 255, 1300 * 3);
                            made++;
                            return true;
                        },
                        IRBbest),
              0);
    // 900 calls is one per source row. The ceiling of 1350 leaves room for some rows to be made
    // twice, but not for making them afresh for each output row that needs them.
    EXPECT_GE(made.load(), 900);
    EXPECT_LT(made.load(), 900 * 3 / 2);
    PfreeImage(&dst);
}

} // namespace
