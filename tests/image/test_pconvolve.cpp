// Convolution with kernel images and weighted sampling by lists.
#include "pconvolve.h"
#include "picolor.h"

#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Fills an image record by position: width, height, colour space, row size, memory object, pixels.
// The last three are zero or null, so whoever receives the record has to allocate. A size of 0 by
// 0 leaves the dimensions to the operation that fills it.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

// Allocates a w by h float image and copies v into it as one block, which relies on rows without
// padding and on v holding at most w * h values. The caller frees the result. A failed allocation
// is reported with EXPECT because the fatal ASSERT macros need a function that returns void.
_ImgStruct floatImage(int w, int h, const std::vector<float>& v)
{
    _ImgStruct im = request(w, h, &ICS_Y);
    EXPECT_TRUE(PnewImage(&im, 0));
    memcpy(im.img, v.data(), sizeof(float) * v.size());
    return im;
}

// The row size counts bytes, so the row is found on the byte pointer before the cast to float.
// Widening y first keeps the product out of int range trouble.
float at(const _ImgStruct& im, int x, int y)
{
    return ((const float*)(im.img + (ptrdiff_t)y * im.rowsize))[x];
}

TEST(Convolve, Kernels)
{
    // Rows 2 and 3 keep the value 9, which is far from the expected results, so a kernel reaching
    // too far down would show.
    std::vector<float> px(20, 9.f);
    const float rows[10] = {0, 4, 8, 4, 0, 1, 2, 3, 4, 5};
    std::copy(rows, rows + 10, px.begin());
    _ImgStruct src = floatImage(5, 4, px);
    struct Case {
        std::vector<float> k;
        int kw, kh;
        // Weights apply without mirroring and edge pixels repeat outwards. With 0.25, 0.5, 0.25
        // over 0 4 8 4 0, x = 0 gives 0.25 * 0 + 0.5 * 0 + 0.25 * 4 = 1, and x = 2 gives 1 + 4 + 1
        // = 6.
        std::vector<float> want; // first row
    } cases[] = {
        {{0.25f, 0.5f, 0.25f}, 3, 1, {1, 4, 6, 4, 1}},
        {{0, 0, 1}, 3, 1, {4, 8, 4, 0, 0}},  // moves left, last column repeats
        {{1, 0, 0}, 3, 1, {0, 0, 4, 8, 4}},
        {{0, 1, 0}, 1, 3, {0, 4, 8, 4, 0}},
        {{0, 0, 1}, 1, 3, {1, 2, 3, 4, 5}},  // takes the row below
    };
    for (const Case& c : cases) {
        _ImgStruct k = floatImage(c.kw, c.kh, c.k);
        _ImgStruct dst = request(0, 0, &ICS_Y);
        ASSERT_TRUE(PconvolveImage(&dst, &src, &k));
        for (int x = 0; x < 5; x++)
            EXPECT_NEAR(at(dst, x, 0), c.want[x], 1e-5) << x;
        PfreeImage(&dst);
        PfreeImage(&k);
    }
    PfreeImage(&src);
}

TEST(Convolve, Refusals)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = floatImage(3, 3, std::vector<float>(9, 1.f));
    // A kernel with even sides has no centre pixel and is refused.
    _ImgStruct k2 = floatImage(2, 2, {1, 1, 1, 1});
    _ImgStruct dst = request(0, 0, &ICS_Y);
    EXPECT_FALSE(PconvolveImage(&dst, &src, &k2));
    _ImgStruct kwide = floatImage(3, 1, {1, 1, 1});
    EXPECT_FALSE(PconvolveImage(&dst, &src, &kwide)); // as wide as the source
    // Both refusals so far return false without a message, unlike the two that follow.
    EXPECT_TRUE(cap.All().empty());
    _ImgStruct src5 = floatImage(5, 5, std::vector<float>(25, 1.f));
    _ImgStruct wrong = request(4, 5, &ICS_Y);
    ASSERT_TRUE(PnewImage(&wrong, 0));
    EXPECT_FALSE(PconvolveImage(&wrong, &src5, &kwide));
    EXPECT_TRUE(cap.Has("Mismatched image dimensions"));
    // The failed call must leave the caller's own buffer in place, since it is freed below.
    EXPECT_NE(wrong.img, nullptr);
    // A 3 by 1 kernel fits a 5 by 5 image, so the shared source and destination is what gets this
    // refused.
    EXPECT_FALSE(PconvolveImage(&src5, &src5, &kwide));
    EXPECT_TRUE(cap.Has("Cannot convolve image onto itself"));
    PfreeImage(&wrong);
    PfreeImage(&src5);
    PfreeImage(&kwide);
    PfreeImage(&k2);
    PfreeImage(&src);
}

TEST(Convolve, ByteImageThroughLinear)
{
    _ImgStruct src = request(4, 4, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&src, 0));
    // Here i / 3 is the pixel number, so with four pixels to a row every row reads 0, 255, 0, 255.
    for (int i = 0; i < 48; i++)
        src.img[i] = (i / 3) % 2 ? 255 : 0;
    _ImgStruct k = floatImage(3, 1, {0.25f, 0.5f, 0.25f});
    _ImgStruct dst = request(0, 0, &ICS_sRGB);
    ASSERT_TRUE(PconvolveImage(&dst, &src, &k));
    // an inner pixel of value 0 between two 255s gets half the linear light
    double lin = 0.5 * std::pow(255.5 / 256, 2.2) + 0.5 * std::pow(0.5 / 256, 2.2);
    // Pixel 2 is black between two white ones. Its linear sum is about 0.498, which encodes to
    // about 186; averaging the bytes directly would land near 128.
    EXPECT_NEAR(dst.img[3 * 2], 256 * std::pow(lin, 1 / 2.2), 2);
    PfreeImage(&dst);
    PfreeImage(&k);
    PfreeImage(&src);
}

TEST(Sample, ListsAndBackground)
{
    _ImgStruct src = floatImage(4, 4, std::vector<float>(16, 2.f));
    // A list ends at the entry whose weight is 0, so this one holds a single sample at offset 0,
    // 0.
    ImgSampleWeight self[] = {{1.f, 0, 0}, {0, 0, 0}};
    // Ten columns to the left is outside the 4 by 4 source from any pixel, so the background
    // stands in with the same weight: 0.5 * 3 = 1.5.
    ImgSampleWeight outside[] = {{0.5f, -10, 0}, {0, 0, 0}};
    ImgSampleWeight empty[] = {{0, 0, 0}};
    struct Case {
        const ImgSampleWeight* list;
        ImgPixel bg;
        float want;
    } cases[] = {{self, Pblack, 2.f},        {empty, Pblack, 0.f}, {nullptr, Pblack, 0.f},
                 {outside, Pblack, 0.f},     {outside, PgraY(3.f), 1.5f}};
    for (const Case& c : cases) {
        const ImgSampleWeight* lists[1] = {c.list};
        _ImgStruct dst = request(4, 4, &ICS_Y);
        ASSERT_TRUE(PsampleImage(&dst, &src, lists, 1, 1, 0, 0, nullptr, nullptr, PSMall, c.bg));
        EXPECT_NEAR(at(dst, 1, 2), c.want, 1e-5);
        PfreeImage(&dst);
    }
    PfreeImage(&src);
}

TEST(Sample, GreenIntoGray)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = request(2, 2, &ICS_RGB709);
    ASSERT_TRUE(PnewImage(&src, 0));
    float* f = (float*)src.img;
    // Three different channel values, so the result tells which channel was read.
    for (int i = 0; i < 4; i++) {
        f[3 * i] = 0.1f;
        f[3 * i + 1] = 0.6f;
        f[3 * i + 2] = 0.9f;
    }
    ImgSampleWeight self[] = {{1.f, 0, 0}, {0, 0, 0}};
    const ImgSampleWeight* lists[1] = {self};
    _ImgStruct gray = request(2, 2, &ICS_Y);
    ASSERT_TRUE(PsampleImage(&gray, &src, lists, 1, 1, 0, 0, nullptr, nullptr, PSMgreen, Pblack));
    EXPECT_NEAR(at(gray, 1, 1), 0.6f, 1e-5);
    EXPECT_TRUE(cap.Notices().empty());
    _ImgStruct g2 = request(2, 2, &ICS_Y);
    _ImgStruct gsrc = floatImage(2, 2, {1, 2, 3, 4});
    // Picking the red channel needs an RGB source; a gray one fails with a message.
    EXPECT_FALSE(PsampleImage(&g2, &gsrc, lists, 1, 1, 0, 0, nullptr, nullptr, PSMred, Pblack));
    EXPECT_TRUE(cap.Has("PsampleImage() expects RGB image"));
    PfreeImage(&gsrc);
    PfreeImage(&gray);
    PfreeImage(&src);
}

TEST(Sample, NonFiniteLatticeIsBackground)
{
    _ImgStruct src = floatImage(4, 4, std::vector<float>(16, 2.f));
    ImgSampleWeight self[] = {{1.f, 0, 0}, {0, 0, 0}};
    const ImgSampleWeight* lists[1] = {self};
    // With a step that is not a number no sample position can be worked out. The background 5 has
    // to appear, although the list by itself would give the source's 2.
    double step[2] = {std::nan(""), 0};
    _ImgStruct dst = request(2, 2, &ICS_Y);
    ASSERT_TRUE(PsampleImage(&dst, &src, lists, 1, 1, 0, 0, step, nullptr, PSMall, PgraY(5.f)));
    EXPECT_FLOAT_EQ(at(dst, 0, 0), 5.f);
    PfreeImage(&dst);
    PfreeImage(&src);
}

} // namespace
