// Colour conversion of pixels, images and single values.
#include "picolor.h"
#include "colormat.h"

#include "support/msgcapture.h"
#include "sheetview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Record without pixels. A nonzero size is what PnewImage allocates; 0 by 0 lets PmapImage take
// the size of its source.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

// Converts one value through PconvertPixel and returns one channel of the result. All four floats
// are set, so the source may have any number of channels, but both spaces must store floats
// because the value goes in and out through val.f.
float mapOne(const _ImgColorSpace* dst, const _ImgColorSpace* src, float in, int chan = 0)
{
    ImgPixel p = Pblack;
    p.csp = src;
    for (int i = 0; i < 4; i++)
        p.val.f[i] = in;
    ImgPixel q = PconvertPixel(dst, p);
    return q.val.f[chan];
}

TEST(ColorConv, SameSpaceCopiesBytes)
{
    _ImgStruct a = request(256, 1, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&a, 0));
    for (int i = 0; i < 256 * 3; i++)
        a.img[i] = (uchar)(i / 3);
    _ImgStruct b = request(0, 0, &ICS_sRGB);
    ASSERT_TRUE(PmapImage(&b, &a, 1.f));
    // The comparison is exact. Equal spaces with scale 1 must copy the bytes, as decoding and
    // encoding again could shift a code by one.
    EXPECT_EQ(memcmp(a.img, b.img, 256 * 3), 0);
    PfreeImage(&b);
    PfreeImage(&a);
}

TEST(ColorConv, ScaleTwoMergesPowers)
{
    ImgColorConv cv;
    ASSERT_TRUE(setColorConv(&cv, &ICS_sRGB, &ICS_sRGB, 1, 2.f));
    // Decoding, doubling and encoding with the same gamma is (2 * v^2.2)^(1 / 2.2) = 2^(1 / 2.2) *
    // v. Both powers therefore drop out, and the matrix keeps a plain factor of about 1.37 on its
    // diagonal.
    EXPECT_NEAR(cv.srcGamma, 1.f, 1e-5);
    EXPECT_NEAR(cv.dstInvGamma, 1.f, 1e-5);
    EXPECT_EQ(cv.matMode, 1);
    EXPECT_NEAR(cv.mat[0][0], std::pow(2.0, 1 / 2.2), 1e-4);
    EXPECT_NEAR(cv.mat[0][1], 0.f, 1e-6);
    uchar px[6] = {0, 10, 100, 185, 186, 255};
    uchar out[6];
    ASSERT_TRUE(PmapPixels(out, px, 2, &cv));
    for (int i = 0; i < 6; i++) {
        // A code stands for the centre of its step, hence the 0.5. Code 100 gives 1.37 * 100.5 =
        // 137.7, so 137; code 185 still fits at 254, and 255 is held at the top.
        double want = std::min(255.0, std::floor(std::pow(2.0, 1 / 2.2) * (px[i] + 0.5)));
        EXPECT_NEAR(out[i], want, 1) << i;
    }
    EXPECT_EQ(out[5], 255);
}

TEST(ColorConv, ByteToLinearFloat)
{
    ImgColorConv cv;
    ASSERT_TRUE(setColorConv(&cv, &ICS_RGB709, &ICS_sRGB, 1, 1.f));
    // Both spaces share primaries and white, so no matrix is needed and only the gamma is undone.
    EXPECT_EQ(cv.matMode, 0);
    uchar px[3] = {255, 0, 128};
    float out[3];
    ASSERT_TRUE(PmapPixels((uchar*)out, px, 1, &cv));
    EXPECT_NEAR(out[0], std::pow(255.5 / 256, 2.2), 1e-6);
    EXPECT_NEAR(out[1], std::pow(0.5 / 256, 2.2), 1e-9);
    // Code 0 decodes to the centre of its step, 0.5 / 256 before the power, which makes it small
    // but not zero.
    EXPECT_GT(out[1], 0.f);
    EXPECT_NEAR(out[2], std::pow(128.5 / 256, 2.2), 1e-6);
}

TEST(ColorConv, RoundTripByteFloatByte)
{
    std::vector<uchar> px(256 * 3);
    for (int i = 0; i < 256 * 3; i++)
        px[i] = (uchar)(i / 3);
    std::vector<float> f(256 * 3);
    std::vector<uchar> back(256 * 3);
    // The destination comes first and the source second, as in an assignment.
    const ImgColorConv* up = PgetColorConv(&ICS_RGB709, &ICS_sRGB);
    const ImgColorConv* down = PgetColorConv(&ICS_sRGB, &ICS_RGB709);
    ASSERT_TRUE(up && down);
    ASSERT_TRUE(PmapPixels((uchar*)f.data(), px.data(), 256, up));
    // Encoding rounds down to a step and decoding used the centre of the step, so codes come back
    // within one.
    ASSERT_TRUE(PmapPixels(back.data(), (uchar*)f.data(), 256, down));
    for (int i = 0; i < 256 * 3; i++)
        EXPECT_NEAR(back[i], px[i], 1) << i;
    EXPECT_EQ(PgetColorConv(&ICS_RGB709, &ICS_sRGB), up); // cached
}

// Every 8-bit code of one gamma re-encoded in another: the code's centre
// raised to the ratio of the gammas, low codes (the steepest part) included.
TEST(ColorConv, EightBitGammaChangesFollowTheFormula)
{
    // Copies of the sRGB description that differ in gamma alone, so the primaries cannot influence
    // the result.
    _ImgColorSpace g18 = ICS_sRGB, linear = ICS_sRGB;
    g18.gamma = 1.8f;
    linear.gamma = 1.f;
    struct Case {
        const char* name;
        const _ImgColorSpace *src, *dst;
    } cases[] = {{"1.8 to 2.2", &g18, &ICS_sRGB}, {"linear to sRGB", &linear, &ICS_sRGB}};
    std::vector<uchar> px(256 * 3);
    for (int i = 0; i < 256 * 3; i++)
        px[i] = (uchar)(i / 3);
    for (const Case& c : cases) {
        ImgColorConv cv;
        ASSERT_TRUE(setColorConv(&cv, c.dst, c.src, 1, 1.f)) << c.name;
        std::vector<uchar> out(256 * 3);
        ASSERT_TRUE(PmapPixels(out.data(), px.data(), 256, &cv)) << c.name;
        const double ratio = (double)c.src->gamma / c.dst->gamma;
        for (int code = 0; code < 256; code++) {
            // From linear to gamma 2.2, code 0 becomes 256 * (0.5 / 256)^(1 / 2.2) = 15.02, so 15.
            // From 1.8 to 2.2, code 10 becomes 18.
            const double want =
                std::min(255.0, std::floor(256 * std::pow((code + 0.5) / 256, ratio)));
            // The lowest codes, where the curve is steepest against a table
            // of 1024 steps, are computed exactly; above them the table may
            // put a value one code off.
            const double tolerance = code < 3 ? 0 : 1;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(out[3 * code + k], want, tolerance) << c.name << " code " << code;
        }
    }
}

// Grey from colour is the luminance Y: saturated red and blue differ
// greatly in X and Z, so taking either shows at once.
TEST(ColorConv, ColourToGreyTakesLuminance)
{
    COLORMAT toXYZ;
    RGBPRIMS prims;
    memcpy(prims, ICS_sRGB.chromaticities, sizeof prims);
    // Row 1 of this matrix is Y, so its first and last entries are the luminance of full red and
    // full blue.
    ASSERT_TRUE(comprgb2xyzWBmat(toXYZ, prims));
    const ImgColorConv* cv = PgetColorConv(&ICS_Y8, &ICS_sRGB);
    ASSERT_NE(cv, nullptr);
    // A byte of 255 decodes to slightly less than 1, and the expected luminance has to be scaled
    // by the same amount.
    const double full = std::pow(255.5 / 256, 2.2);
    struct Case {
        const char* name;
        uchar rgb[3];
        double Y;
    } cases[] = {{"red", {255, 0, 0}, toXYZ[1][0] * full},
                 {"blue", {0, 0, 255}, toXYZ[1][2] * full}};
    for (const Case& c : cases) {
        uchar grey = 0;
        ASSERT_TRUE(PmapPixels(&grey, c.rgb, 1, cv)) << c.name;
        EXPECT_NEAR(grey, 256 * std::pow(c.Y, 1 / 2.2), 1.5) << c.name;
    }
}

TEST(ColorConv, GrayToRGBAdaptsWhite)
{
    ImgPixel g = Pblack;
    g.csp = &ICS_Y8;
    g.val.b[0] = 200;
    // With white adaptation a neutral grey stays neutral: all three channels keep the code 200 to
    // within one.
    ImgPixel rgb = PconvertPixel(&ICS_sRGB, g);
    ASSERT_EQ(rgb.csp, &ICS_sRGB);
    EXPECT_NEAR(rgb.val.b[0], 200, 1);
    EXPECT_NEAR(rgb.val.b[1], 200, 1);
    EXPECT_NEAR(rgb.val.b[2], 200, 1);
    // Without adaptation the equal-energy grey is not neutral in sRGB.
    ImgColorConv cv;
    // The fourth argument switches the white adaptation; 0 leaves it out.
    ASSERT_TRUE(setColorConv(&cv, &ICS_sRGB, &ICS_Y8, 0, 1.f));
    uchar out[3];
    ASSERT_TRUE(PmapPixels(out, &g.val.b[0], 1, &cv));
    EXPECT_GT(std::abs(out[0] - out[2]), 3);
}

// Decibel spaces hold 10 * log10 of the linear value, so 20 stands for 100 and 1000 becomes 30.
// Zero and negative values have no logarithm and are held at -300.
TEST(ColorConv, LogSpaces)
{
    struct Case {
        const _ImgColorSpace *dst, *src;
        float in, want;
        double tol;
    } cases[] = {
        {&ICS_Y, &ICS_YdB, 20.f, 100.f, 1e-3},
        {&ICS_YdB, &ICS_Y, 0.f, -300.f, 1e-3},
        {&ICS_YdB, &ICS_Y, -5.f, -300.f, 1e-3},
        {&ICS_YdB, &ICS_Y, 1000.f, 30.f, 1e-3},
        {&ICS_YdB, &ICS_XYZdB, 7.f, 7.f, 1e-4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(mapOne(c.dst, c.src, c.in), c.want, c.tol);
    ImgColorConv cv;
    // Multiplying by 10 in linear terms is adding 10 in decibels. The scale becomes an offset and
    // no matrix is needed to take Y from XYZ.
    ASSERT_TRUE(setColorConv(&cv, &ICS_YdB, &ICS_XYZdB, 1, 10.f));
    EXPECT_EQ(cv.matMode, 0);
    EXPECT_NEAR(cv.logOffset, 10.f, 1e-4); // log10(10) / 0.1
    // RGB to XYZ mixes channels, which has to happen on linear values, so a matrix is required
    // even between two log spaces.
    ASSERT_TRUE(setColorConv(&cv, &ICS_XYZdB, &ICS_RGB709dB, 1, 1.f));
    EXPECT_EQ(cv.matMode, 1);
    // White at 10 dB in every channel keeps its luminance, and channel 1 is Y.
    EXPECT_NEAR(mapOne(&ICS_XYZdB, &ICS_RGB709dB, 10.f, 1), 10.f, 1e-3);
}

TEST(ColorConv, UnsupportedAndVectors)
{
    bvtest::MessageCapture cap;
    _ImgColorSpace rgba = ICS_sRGB, cmyk = ICS_sRGB, uv = ICS_RGB709;
    rgba.format = IPFrgba;
    cmyk.format = IPFcmyk;
    uv.format = IPFuv;
    struct Case {
        const _ImgColorSpace *dst, *src;
        int ok;
    } cases[] = {{&ICS_sRGB, &rgba, 0},       {&rgba, &ICS_sRGB, 0},     {&cmyk, &ICS_RGB709, 0},
                 {&ICS_Y, &uv, 0},            {&ICS_ENORM, &ICS_VEC3, 1}, {&ICS_VEC3, &ICS_ENORM, 1},
                 {&ICS_RGB709, &ICS_VEC3, 0}, {&ICS_ENORM, &ICS_Y, 0}};
    for (const Case& c : cases) {
        // Cleared for each case, otherwise the message of an earlier refusal would satisfy the
        // check.
        cap.Clear();
        ImgColorConv cv;
        EXPECT_EQ(setColorConv(&cv, c.dst, c.src, 1, 1.f), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(cap.Has("Unsupported color space conversion"));
            // A refused setup must not leave the record marked valid, because PmapPixels goes by
            // that mark.
            EXPECT_NE(cv.magic, ICC_VALID);
        }
    }
    // vectors through direction codes and back
    float v[3] = {0.f, 0.6f, 0.8f};
    int32_t code;
    float back[3];
    const ImgColorConv* enc = PgetColorConv(&ICS_ENORM, &ICS_VEC3);
    const ImgColorConv* dec = PgetColorConv(&ICS_VEC3, &ICS_ENORM);
    ASSERT_TRUE(PmapPixels((uchar*)&code, (uchar*)v, 1, enc));
    ASSERT_TRUE(PmapPixels((uchar*)back, (uchar*)&code, 1, dec));
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(back[i], v[i], 1e-3);
    // The zero vector has no direction; code 0 stands for it.
    float zero[3] = {0, 0, 0};
    ASSERT_TRUE(PmapPixels((uchar*)&code, (uchar*)zero, 1, enc));
    EXPECT_EQ(code, 0);
}

TEST(ColorConv, IllegalScaleAndGamma)
{
    bvtest::MessageCapture cap;
    ImgColorConv cv;
    // A negative scale cannot pass through the power that encodes sRGB, so it is an error here.
    // Between the two linear float spaces below the same factor is accepted and 2 becomes -2.
    EXPECT_FALSE(setColorConv(&cv, &ICS_sRGB, &ICS_RGB709, 1, -1.f));
    EXPECT_TRUE(cap.Has("Illegal scale factor (-1.000000e+00)"));
    // A scale of zero has no logarithm, so a decibel destination refuses it.
    EXPECT_FALSE(setColorConv(&cv, &ICS_YdB, &ICS_Y, 1, 0.f));
    ASSERT_TRUE(setColorConv(&cv, &ICS_RGB709, &ICS_RGB709, 1, -1.f));
    float in[3] = {0.5f, 1.f, 2.f}, out[3];
    ASSERT_TRUE(PmapPixels((uchar*)out, (uchar*)in, 1, &cv));
    EXPECT_FLOAT_EQ(out[2], -2.f);
    _ImgColorSpace g0 = ICS_Y;
    // Encoding uses the inverse of gamma, which does not exist for 0.
    g0.gamma = 0;
    EXPECT_FALSE(setColorConv(&cv, &g0, &ICS_Y, 1, 1.f));
    EXPECT_TRUE(cap.Has("Illegal gamma"));
    cap.Clear();
    // The record was usable after the setup with scale -1. The failed setup since then has made it
    // invalid, so it must not be used with its former contents.
    EXPECT_FALSE(PmapPixels((uchar*)out, (uchar*)in, 1, &cv));
    EXPECT_TRUE(cap.Has("Invalid color conversion"));
}

TEST(ColorConv, BadPrimariesFallBack)
{
    bvtest::MessageCapture cap;
    _ImgColorSpace bad = ICS_RGB709;
    // Marks the copy as not permanent, since its description is changed here and lives on the
    // stack.
    bad.cstatic = 0;
    memset(bad.chromaticities, 0, sizeof bad.chromaticities);
    ImgColorConv cv;
    // Primaries that are all zero give no usable matrix. The setup still succeeds and reports the
    // problem, with a message of its own for the source side and for the destination side.
    EXPECT_TRUE(setColorConv(&cv, &ICS_XYZ, &bad, 1, 1.f));
    EXPECT_TRUE(cap.Has("Bad color conversion from source"));
    EXPECT_TRUE(setColorConv(&cv, &bad, &ICS_XYZ, 1, 1.f));
    EXPECT_TRUE(cap.Has("Bad color conversion to destination"));
}

TEST(ColorConv, InPlaceLimits)
{
    bvtest::MessageCapture cap;
    const ImgColorConv* cv = PgetColorConv(&ICS_RGB709, &ICS_Y8);
    ASSERT_NE(cv, nullptr);
    // Sized for the result: a gray byte grows to three floats, 12 bytes.
    std::vector<uchar> buf(5000 * 12);
    for (int i = 0; i < 5000; i++)
        buf[i] = (uchar)i;
    // Results larger than their input overwrite pixels not yet read, so mapping in place works up
    // to a limited count. 4000 pixels are accepted and 5000 are refused.
    EXPECT_FALSE(PmapPixels(buf.data(), buf.data(), 5000, cv));
    EXPECT_TRUE(cap.Has("Cannot map pixel buffer onto itself"));
    ASSERT_TRUE(PmapPixels(buf.data(), buf.data(), 4000, cv));
    const float* f = (const float*)buf.data();
    EXPECT_NEAR(f[3 * 7 + 1], std::pow(7.5 / 256, 2.2), 1e-5);
    // The last pixel shows whether the input survived to the end. Its byte is 3999 % 256 = 159, as
    // the fill wraps every 256 pixels.
    EXPECT_NEAR(f[3 * 3999], std::pow((3999 % 256 + 0.5) / 256, 2.2), 1e-4);
    // No pixels is a success with nothing to do; a negative count is an error.
    EXPECT_TRUE(PmapPixels(buf.data(), buf.data(), 0, cv));
    EXPECT_FALSE(PmapPixels(buf.data(), buf.data(), -1, cv));
}

TEST(ColorConv, NonFiniteFloatsEncodeSafely)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Two RGB pixels. The first has a NaN, a positive and a negative infinity in its channels; the
    // second mixes a finite value with both kinds.
    float in[6] = {nan, inf, -inf, 0.5f, nan, inf};
    struct Case {
        const _ImgColorSpace* dst;
    } cases[] = {{&ICS_sRGB}, {&ICS_Y8}, {&ICS_Y16}, {&ICS_LogL16}, {&ICS_YdB}, {&ICS_RGB709}};
    for (const Case& c : cases) {
        ImgColorConv cv;
        ASSERT_TRUE(setColorConv(&cv, c.dst, &ICS_RGB709, 1, 1.f));
        // Twelve bytes is the largest pixel among these destinations, three floats.
        uchar out[2 * 12];
        ASSERT_TRUE(PmapPixels(out, (const uchar*)in, 2, &cv));
        if (c.dst == &ICS_sRGB) {
            EXPECT_EQ(out[0], 0);   // NaN
            EXPECT_EQ(out[1], 255); // +Inf
            EXPECT_EQ(out[2], 0);   // -Inf
        }
        // Source and destination are the same float space here. NaN still becomes 0, while an
        // infinity can be represented and passes through.
        if (c.dst == &ICS_RGB709) {
            const float* f = (const float*)out;
            EXPECT_EQ(f[0], 0.f);
            EXPECT_EQ(f[1], inf);
        }
    }
    // 8-bit from float with an exact +Inf in green only
    float g[3] = {0.f, inf, 0.f};
    uchar y;
    ImgColorConv toY;
    ASSERT_TRUE(setColorConv(&toY, &ICS_Y8, &ICS_Y, 1, 1.f));
    // The address of one float serves as a whole pixel, since the source space has a single
    // channel.
    ASSERT_TRUE(PmapPixels(&y, (const uchar*)&g[1], 1, &toY));
    EXPECT_EQ(y, 255);
    ASSERT_TRUE(PmapPixels(&y, (const uchar*)&in[0], 1, &toY));
    EXPECT_EQ(y, 0);
}

TEST(ColorConv, MapImageChecks)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = request(4, 4, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&src, 0));
    PclearImage(&src, nullptr);
    _ImgStruct dst = request(4, 4, &ICS_RGB709);
    ASSERT_TRUE(PnewImage(&dst, 0));
    // A bottom-up view of dst: it starts at the last row and steps backwards. Its memory object is
    // cleared because the record holds no reference of its own and is not freed.
    _ImgStruct up = dst;
    up.mobj = nullptr;
    up.img = dst.img + 3 * dst.rowsize;
    up.rowsize = -dst.rowsize;
    // Size and space match dst, which is accepted below; what differs is the bottom-up layout, and
    // that is refused for a destination.
    EXPECT_FALSE(PmapImage(&up, &src, 1.f));
    EXPECT_TRUE(cap.Has("New pixel size does not fit"));
    _ImgStruct small = request(3, 4, &ICS_RGB709);
    ASSERT_TRUE(PnewImage(&small, 0));
    EXPECT_FALSE(PmapImage(&small, &src, 1.f));
    EXPECT_TRUE(cap.Has("Mismatched image dimensions"));
    ASSERT_TRUE(PmapImage(&dst, &src, 1.f));
    EXPECT_NEAR(((float*)dst.img)[0], std::pow(0.5 / 256, 2.2), 1e-9);
    // zero scale clears, warning for a log destination
    _ImgStruct db = request(0, 0, &ICS_RGB709dB);
    ASSERT_TRUE(PmapImage(&db, &dst, 0.f));
    EXPECT_TRUE(cap.Has("Scaling log image by zero"));
    // The samples are set to 0, which in decibels stands for the value 1 and not for black; hence
    // the message.
    EXPECT_EQ(((float*)db.img)[5], 0.f);
    PfreeImage(&db);
    PfreeImage(&small);
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(ColorConv, ConvertInPlace)
{
    // same pixel size, permanent space: in place
    _ImgStruct im = request(2, 2, &ICS_RGB709);
    ASSERT_TRUE(PnewImage(&im, 0));
    float* f = (float*)im.img;
    for (int i = 0; i < 12; i++)
        f[i] = 0.25f;
    // Kept to tell whether the conversion reused the buffer. RGB and XYZ floats both take 12 bytes
    // per pixel.
    uchar* pixels = im.img;
    ASSERT_TRUE(PconvertColorSpace(&im, &ICS_XYZ, 1.f));
    EXPECT_EQ(im.img, pixels);
    EXPECT_EQ(im.csp, &ICS_XYZ);
    EXPECT_NEAR(((float*)im.img)[1], 0.25f, 1e-3); // white keeps its luminance
    // to a smaller pixel: new buffer
    ASSERT_TRUE(PconvertColorSpace(&im, &ICS_Y8, 1.f));
    EXPECT_EQ(im.csp, &ICS_Y8);
    // Two pixels of one byte: the new buffer has rows of its own length, not the 24 bytes of the
    // float rows.
    EXPECT_EQ(im.rowsize, 2);
    // transient target into an image with a transient slot
    _ImgColorSpace t = ICS_Y8;
    // A space that is not permanent is copied into the image's own block by PnewImage, so g.csp
    // points there and not at t.
    t.cstatic = 0;
    t.gamma = 1.f;
    _ImgStruct g = request(3, 1, &t);
    ASSERT_TRUE(PnewImage(&g, 0));
    g.img[0] = 10;
    g.img[1] = 128;
    g.img[2] = 250;
    _ImgColorSpace t2 = t;
    t2.gamma = 2.f;
    const _ImgColorSpace* slot = g.csp;
    ASSERT_TRUE(PconvertColorSpace(&g, &t2, 1.f));
    // The description is overwritten where it lies, so the address stays while the gamma changes
    // to 2.
    EXPECT_EQ(g.csp, slot);
    EXPECT_FLOAT_EQ(g.csp->gamma, 2.f);
    // From linear to gamma 2 is a square root: 256 * sqrt(128.5 / 256) is about 181.
    EXPECT_NEAR(g.img[1], 256 * std::sqrt(128.5 / 256), 1.5);
    PfreeImage(&g);
    PfreeImage(&im);
}

// A view into a larger image, with a label of the caller's that is not
// permanent, converted where it lies: the pixels around it stay, and the
// label is the one given. A pixel of another size needs new pixels.
TEST(ColorConv, ConvertViewWhereItLies)
{
    // The view ends up pointing at this very description, so it must outlive the view. It is
    // declared before sv and is therefore destroyed after it.
    const _ImgColorSpace wide = WideSpace();
    // The rectangle is left, right, top, bottom with right and bottom excluded: a view 3 pixels
    // wide and 2 high in a 6 by 4 image.
    SheetView sv(6, 4, {2, 5, 1, 3}, &ICS_sRGB);
    ASSERT_NE(sv.view.img, nullptr);
    _ImgStruct& view = sv.view;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 9; x++)
            view.img[(size_t)y * view.rowsize + x] = (uchar)(30 + 20 * x + 7 * y);
    _ImgStruct expected = request(3, 2, &ICS_sRGB);
    // The reference is a separate copy of the pixels, taken before the view changes and converted
    // by the other function.
    ASSERT_TRUE(PmapImage(&expected, &view, 1.f));
    ASSERT_TRUE(PconvertColorSpace(&expected, &wide, 1.f));
    ASSERT_TRUE(PconvertInPlace(&view, &wide, 1.f));
    EXPECT_EQ(view.img, sv.Cell());
    EXPECT_EQ(view.csp, &wide);
    EXPECT_EQ(sv.RowsDiffering(expected), 0);
    EXPECT_EQ(sv.TouchedOutside(3, 2), 0);
    ASSERT_TRUE(PconvertInPlace(&view, &ICS_Y8, 1.f));
    // One byte per pixel instead of three does not fit the existing layout, so the view moves to
    // pixels of its own.
    EXPECT_NE(view.img, sv.Cell());
    EXPECT_EQ(view.csp, &ICS_Y8);
    PfreeImage(&expected);
}

// Row callback for PconvertImageCB. It stores the first sample of each row in the vector passed as
// data and returns the pixel count to go on; at row 2 it returns a negative value, which ends the
// conversion.
int countRows(const uchar* row, int n, int y, void* data)
{
    std::vector<float>* v = (std::vector<float>*)data;
    v->push_back(((const float*)row)[0]);
    return y == 2 ? -7 : n;
}

TEST(ColorConv, RowCallback)
{
    _ImgStruct im = request(5, 4, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&im, 0));
    for (int i = 0; i < 20; i++)
        im.img[i] = (uchar)(i * 10);
    std::vector<float> seen;
    // Rows 0, 1 and 2 are delivered, then the callback's -7 stops the loop and becomes the result.
    // Row 3 is not seen.
    EXPECT_EQ(PconvertImageCB(&im, &ICS_Y, countRows, &seen, 1.f), -7);
    ASSERT_EQ(seen.size(), 3u);
    // Row 1 begins at pixel 5, whose byte is 50.
    EXPECT_NEAR(seen[1], std::pow(50.5 / 256, 2.2), 1e-5);
    EXPECT_EQ(PconvertImageCB(&im, nullptr, countRows, &seen, 1.f), -1);
    PfreeImage(&im);
}

TEST(ColorConv, PixelValues)
{
    // A result without a colour space signals failure. Here the source pixel names no space; at
    // the end of the test it is the destination that is missing.
    EXPECT_EQ(PconvertPixel(&ICS_sRGB, Pblack).csp, nullptr);
    ImgPixel p = Pblack;
    p.csp = &ICS_XYZ;
    p.val.f[0] = 0.9505f;
    p.val.f[1] = 1.f;
    p.val.f[2] = 1.089f;
    ImgPixel q = PconvertPixel(&ICS_RGB709, p);
    ASSERT_EQ(q.csp, &ICS_RGB709);
    // D65 white in XYZ with the equal-energy hub white is adapted: stays neutral-ish
    EXPECT_GT(q.val.f[0], 0.5f);
    EXPECT_EQ(PconvertPixel(nullptr, p).csp, nullptr);
}

TEST(ColorConv, AutoWhiteBalance)
{
    bvtest::MessageCapture cap;
    _ImgStruct im = request(40, 40, &ICS_RGB709);
    ASSERT_TRUE(PnewImage(&im, 0));
    float* f = (float*)im.img;
    for (int i = 0; i < 1600; i++) { // a warm cast on a grey scene
        f[3 * i] = 0.55f;
        f[3 * i + 1] = 0.5f;
        f[3 * i + 2] = 0.42f;
    }
    ASSERT_TRUE(PautoWhiteBal(&im, 1, 1.f));
    EXPECT_EQ(im.csp, &ICS_RGB709);
    // Read again from the record, because a conversion may have replaced the buffer.
    float* g = (float*)im.img;
    // The cast put red 0.13 above blue, and balancing must narrow that gap.
    EXPECT_LT(std::fabs(g[0] - g[2]), 0.55f - 0.42f);
    EXPECT_TRUE(PautoWhiteBal(&im, 0, 0.f));
    _ImgStruct gray = request(4, 4, &ICS_Y);
    ASSERT_TRUE(PsetImage(&gray, PgraY(1.f)));
    EXPECT_FALSE(PautoWhiteBal(&gray, 1, 1.f));
    EXPECT_TRUE(cap.Has("Input to PautoWhiteBalance not in color"));
    // reallocated in its own space with the new white
    ASSERT_TRUE(PautoWhiteBal(&im, 0, 0.5f));
    EXPECT_NE(im.csp, &ICS_RGB709);
    EXPECT_EQ(im.csp->cstatic, 0);
    PfreeImage(&gray);
    PfreeImage(&im);
}

} // namespace
