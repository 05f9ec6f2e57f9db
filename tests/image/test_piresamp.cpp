// Resizing with each basis, basis choice, blurring.
#include "piresamp.h"
#include "picolor.h"

#include "support/msgcapture.h"
#include "sheetview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sets only the size and the space; the pixel pointer stays null, so the call that receives the
// image has to allocate. The image keeps the address of cs, so a locally built space must outlive
// it.
_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

// Makes a diagonal gray ramp. x / n turns a byte index into a pixel index, so the channels of one
// pixel are equal. The largest sum is w + h - 2, which keeps values below 255: at 8x8 the last
// pixel is 14 * 255 / 16 = 223. Samples are written as single bytes, so cs must be an 8-bit space.
_ImgStruct ramp8(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = request(w, h, cs);
    EXPECT_TRUE(PnewImage(&im, 0));
    int n = ImgPixelLen[cs->format];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w * n; x++)
            im.img[y * im.rowsize + x] = (uchar)((x / n + y) * 255 / (w + h));
    return im;
}

// The trace text naming the kernel that ran.
std::string kernelTrace(const bvtest::MessageCapture& cap)
{
    // The first match wins, so a capture that spans several resizes must be cleared before the one
    // of interest. Conversion traces can mention an image too and are passed over. Without a match
    // the empty string fails the caller's comparison.
    for (const auto& m : cap.All())
        if (m.cls == DMCtrace && m.text.find(" image") != std::string::npos &&
            m.text.find("Converting") == std::string::npos)
            return m.text;
    return "";
}

TEST(Resample, BasisChoice)
{
    // Only the width changes, so the horizontal ratio alone picks the kernel. The first two cases
    // bracket the switch of IRBbest: 100/162 = 0.617 still gets cubic, 100/163 = 0.613 gets
    // Gaussian. Several others show a request being replaced, such as a box reduction by 1.5 that
    // runs as nearest neighbor.
    struct Case {
        int sw, dw, basis;
        const char* trace;
    } cases[] = {
        {162, 100, IRBbest, "Cubic interpolation of 162x10 to 100x10 byte Y image"},
        {163, 100, IRBbest, "Gaussian resample of 163x10 to 100x10 byte Y image"},
        {100, 150, IRBgaussian, "Linear interpolation of 100x10 to 150x10 byte Y image"},
        {150, 100, IRBgaussian, "Gaussian resample of 150x10 to 100x10 byte Y image"},
        {150, 100, IRBbox, "Nearest neighbor resample of 150x10 to 100x10 image"},
        {400, 100, IRBbox, "Box downsample of 400x10 to 100x10 image"},
        {400, 100, IRBfast, "Nearest neighbor resample of 400x10 to 100x10 image"},
        {120, 100, IRBlinear, "Linear interpolation of 120x10 to 100x10 byte Y image"},
        {400, 100, IRBlinear, "Gaussian resample of 400x10 to 100x10 byte Y image"},
        {80, 100, IRBcubic, "Cubic interpolation of 80x10 to 100x10 byte Y image"},
    };
    for (const Case& c : cases) {
        bvtest::MessageCapture cap;
        _ImgStruct src = ramp8(c.sw, 10, &ICS_Y8);
        _ImgStruct dst = request(c.dw, 10, &ICS_Y8);
        ASSERT_TRUE(PsizeImage(&dst, &src, c.basis)) << c.trace;
        EXPECT_EQ(kernelTrace(cap), c.trace);
        PfreeImage(&dst);
        PfreeImage(&src);
    }
}

TEST(Resample, EqualSizeAndRefusals)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = ramp8(8, 8, &ICS_sRGB);
    _ImgStruct dst = request(8, 8, &ICS_sRGB);
    ASSERT_TRUE(PsizeImage(&dst, &src, 99)); // equal sizes: copy, any basis
    EXPECT_EQ(memcmp(dst.img, src.img, 8 * 8 * 3), 0);
    EXPECT_TRUE(PsizeImage(&src, &src, IRBbest));
    // The basis matters only once the sizes differ: 99 passed above, while 7 is refused here.
    _ImgStruct d2 = request(4, 4, &ICS_sRGB);
    EXPECT_FALSE(PsizeImage(&d2, &src, 7));
    EXPECT_TRUE(cap.Has("Unknown resampling basis"));
    _ImgStruct view = request(0, 0, nullptr);
    // Rectangles are given as left, right, top, bottom, so the view is the top left 4x4 corner of
    // src and shares its pixels. Resizing into it would overwrite samples that are still to be
    // read.
    _ImgRect r = {0, 4, 0, 4};
    ASSERT_TRUE(PlinkSubimage(&view, &src, &r));
    EXPECT_FALSE(PsizeImage(&view, &src, IRBbest));
    EXPECT_TRUE(cap.Has("Cannot resample image onto itself"));
    _ImgStruct zero = request(0, 4, &ICS_sRGB);
    EXPECT_FALSE(PsizeImage(&zero, &src, IRBbest));
    PfreeImage(&view);
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Resample, BoxAveragesInLinearLight)
{
    _ImgStruct src = request(4, 2, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&src, 0));
    const uchar px[8] = {0, 255, 10, 10, 255, 0, 10, 10};
    memcpy(src.img, px, 8);
    _ImgStruct dst = request(2, 1, &ICS_Y8);
    ASSERT_TRUE(PsizeImage(&dst, &src, IRBbox));
    // Bytes decode as ((v + 0.5) / 256) ^ 2.2. The left block is half black and half white, about
    // 0.498 in linear light, which encodes to about 186. Averaging the bytes themselves would give
    // 127 and miss the tolerance.
    double lin = 0.5 * (std::pow(0.5 / 256, 2.2) + std::pow(255.5 / 256, 2.2));
    EXPECT_NEAR(dst.img[0], 256 * std::pow(lin, 1 / 2.2), 1);
    EXPECT_NEAR(dst.img[1], 10, 1);
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Resample, CubicOvershootClamps)
{
    // a sharp edge enlarged: bytes clamp, floats overshoot below 0
    _ImgStruct b = request(4, 1, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&b, 0));
    const uchar e[4] = {0, 0, 255, 255};
    memcpy(b.img, e, 4);
    _ImgStruct bd = request(16, 1, &ICS_Y8);
    ASSERT_TRUE(PsizeImage(&bd, &b, IRBcubic));
    for (int i = 0; i < 16; i++) {
        EXPECT_GE(bd.img[i], 0);
        EXPECT_LE(bd.img[i], 255);
    }
    EXPECT_EQ(bd.img[0], 0);
    EXPECT_EQ(bd.img[15], 255);
    _ImgStruct f = request(4, 1, &ICS_Y);
    ASSERT_TRUE(PnewImage(&f, 0));
    const float fe[4] = {0, 0, 1, 1};
    memcpy(f.img, fe, sizeof fe);
    _ImgStruct fd = request(16, 1, &ICS_Y);
    ASSERT_TRUE(PsizeImage(&fd, &f, IRBcubic));
    // Starting at 0 means only a negative sample can lower the minimum, so the check below needs a
    // real undershoot and would fail if floats were clamped like bytes.
    float lo = 0;
    for (int i = 0; i < 16; i++)
        lo = std::min(lo, ((float*)fd.img)[i]);
    EXPECT_LT(lo, 0.f);
    PfreeImage(&fd);
    PfreeImage(&f);
    PfreeImage(&bd);
    PfreeImage(&b);
}

TEST(Resample, OnePixelSourceIsConstant)
{
    const _ImgColorSpace* spaces[] = {&ICS_Y8, &ICS_sRGB, &ICS_Y16, &ICS_RGB709, &ICS_Y};
    for (const _ImgColorSpace* cs : spaces) {
        _ImgStruct src = request(1, 1, cs);
        ImgPixel v = PgraY(0.5f);
        ASSERT_TRUE(PsetImage(&src, v));
        // With a single source pixel, each neighbouring tap falls outside the image and has to be
        // clamped back to that pixel.
        for (int basis : {IRBlinear, IRBcubic, IRBbest}) {
            _ImgStruct dst = request(7, 5, cs);
            ASSERT_TRUE(PsizeImage(&dst, &src, basis));
            // fixed-point cubic weights need not sum to exactly 256: up to
            // 2/256 off after both passes
            ImgPixel a = PgetPixel(&src, 0, 0);
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 7; x++) {
                    ImgPixel b = PgetPixel(&dst, x, y);
                    // Linear weights must reproduce an integer constant exactly, hence the
                    // tolerance of 0; the other bases get the slack explained above.
                    if (cs->dtype == IDTfloat)
                        EXPECT_NEAR(b.val.f[0], a.val.f[0], 1e-6);
                    else if (cs->dtype == IDTushort)
                        EXPECT_NEAR(b.val.s[0], a.val.s[0], basis == IRBlinear ? 0 : 260);
                    else
                        EXPECT_NEAR(b.val.b[0], a.val.b[0], basis == IRBlinear ? 0 : 1);
                }
            PfreeImage(&dst);
        }
        PfreeImage(&src);
    }
}

TEST(Resample, AllPixelTypesReduceSmoothly)
{
    const _ImgColorSpace* spaces[] = {&ICS_Y8, &ICS_sRGB, &ICS_Y16, &ICS_RGB709, &ICS_Y};
    for (const _ImgColorSpace* cs : spaces)
        for (int basis : {IRBbest, IRBlinear, IRBgaussian, IRBnearest, IRBbox}) {
            // Neither 60 to 13 nor 40 to 9 is a whole ratio, so output pixels cover fractions of
            // source pixels. On a flat source any properly normalised weights give the input back,
            // so one expected value serves all bases.
            _ImgStruct src = request(60, 40, cs);
            ASSERT_TRUE(PsetImage(&src, PgraY(0.25f)));
            _ImgStruct dst = request(13, 9, cs);
            ASSERT_TRUE(PsizeImage(&dst, &src, basis));
            ImgPixel a = PgetPixel(&src, 0, 0), b = PgetPixel(&dst, 6, 4);
            if (cs->dtype == IDTfloat)
                EXPECT_NEAR(b.val.f[0], a.val.f[0], 1e-4) << basis;
            else if (cs->dtype == IDTushort)
                EXPECT_NEAR(b.val.s[0], a.val.s[0], 2) << basis;
            else
                EXPECT_NEAR(b.val.b[0], a.val.b[0], 1) << basis;
            PfreeImage(&dst);
            PfreeImage(&src);
        }
}

TEST(Resample, FourChannelsOnlyNearest)
{
    bvtest::MessageCapture cap;
    // Both images keep a pointer to this local copy, so it has to stay in scope until they are
    // freed.
    _ImgColorSpace rgba = ICS_sRGB;
    rgba.format = IPFrgba;
    _ImgStruct src = request(8, 8, &rgba);
    ASSERT_TRUE(PnewImage(&src, 0));
    PclearImage(&src, nullptr);
    _ImgStruct dst = request(5, 5, &rgba);
    EXPECT_FALSE(PsizeImage(&dst, &src, IRBlinear));
    EXPECT_TRUE(cap.Has("Unsupported pixel type"));
    // A refusal leaves dst without pixels, so the same request can be handed to the nearest
    // neighbor call that follows.
    EXPECT_EQ(dst.img, nullptr);
    EXPECT_TRUE(PsizeImage(&dst, &src, IRBnearest));
    PfreeImage(&dst);
    PfreeImage(&src);
}

// Halving takes, for destination pixel j, the source pixel under its
// centre: (j + 0.5) * 2 = column 2j + 1 (and row 1 of 2).
TEST(Resample, NearestHalvingTakesTheCentreColumn)
{
    _ImgStruct src = request(8, 2, &ICS_Y8);
    ASSERT_TRUE(PnewImage(&src, 0));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++)
            src.img[y * src.rowsize + x] = (uchar)(100 * y + 10 * x + 5);
    _ImgStruct dst = request(4, 1, &ICS_Y8);
    ASSERT_TRUE(PsizeImage(&dst, &src, IRBnearest));
    // Pixel 0 takes column 1 of row 1: 100 + 10 + 5 = 115. Picking column 0 would give 105, and
    // picking row 0 would give 15.
    const uchar want[4] = {115, 135, 155, 175};
    for (int j = 0; j < 4; j++)
        EXPECT_EQ(dst.img[j], want[j]) << j;
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Resample, FloatReducedBeforeConversion)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = request(40, 40, &ICS_RGB709);
    ASSERT_TRUE(PsetImage(&src, PgraY(0.5f)));
    _ImgStruct dst = request(10, 10, &ICS_sRGB);
    ASSERT_TRUE(PsizeImage(&dst, &src, IRBbest));
    EXPECT_EQ(dst.csp, &ICS_sRGB);
    // The trace proves the order: had the conversion come first, a byte kernel would have been
    // named instead.
    EXPECT_NE(kernelTrace(cap).find("float 3-channel"), std::string::npos);
    ImgPixel p = PgetPixel(&dst, 5, 5);
    EXPECT_NEAR(p.val.b[1], 256 * std::pow(0.5, 1 / 2.2), 2);
    PfreeImage(&dst);
    PfreeImage(&src);
}

TEST(Resample, DifferentPrimariesConvertAfter)
{
    _ImgStruct src = request(20, 20, &ICS_RGB709);
    ASSERT_TRUE(PsetImage(&src, PXYZ(0.3f, 0.5f, 0.2f)));
    _ImgStruct dst = request(10, 10, &ICS_XYZ);
    ASSERT_TRUE(PsizeImage(&dst, &src, IRBlinear));
    EXPECT_EQ(dst.csp, &ICS_XYZ);
    ImgPixel p = PgetPixel(&dst, 3, 3);
    EXPECT_NEAR(p.val.f[1], 0.5f, 1e-3);
    PfreeImage(&dst);
    PfreeImage(&src);
}

// A view of a larger image, labelled with a space of the caller's that is
// not permanent (other primaries), is filled where it lies.
TEST(Resample, IntoAViewInAnotherSpace)
{
    const _ImgColorSpace wide = WideSpace();
    // Against the 20x20 view, 9 enlarges, 31 reduces and 20 leaves only the change of space to do.
    for (int side : {9, 31, 20}) {
        SCOPED_TRACE(side);
        _ImgStruct src = request(side, side, &ICS_sRGB);
        ASSERT_TRUE(PnewImage(&src, 0));
        for (int y = 0; y < side; y++)
            for (int x = 0; x < 3 * side; x++)
                src.img[(size_t)y * src.rowsize + x] = (uchar)(40 + (x * 7 + y * 3) % 170);
        SheetView sv(40, 30, {12, 32, 5, 25}, &wide);
        ASSERT_NE(sv.view.img, nullptr);
        ASSERT_TRUE(PsizeImage(&sv.view, &src, IRBbest));
        // An unchanged pointer shows that the view was filled in place; a newly allocated buffer
        // would leave the sheet without the result.
        EXPECT_EQ(sv.view.img, sv.Cell());
        EXPECT_EQ(sv.view.csp, &wide);
        _ImgStruct own = request(20, 20, &wide);
        ASSERT_TRUE(PsizeImage(&own, &src, IRBbest));
        EXPECT_EQ(sv.RowsDiffering(own), 0);
        EXPECT_EQ(sv.TouchedOutside(20, 20), 0);
        PfreeImage(&own);
        PfreeImage(&src);
    }
}

TEST(Blur, Paths)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = ramp8(100, 100, &ICS_Y8);
    _ImgStruct dst = request(100, 100, &ICS_Y8);
    // This radius on this size is blurred in two stages, a Gaussian reduction to 36x36 and a
    // linear enlargement back. The 20x20 image below gets the same radius in a single pass.
    ASSERT_TRUE(PblurImage(&dst, &src, 8.f));
    bool twoStage = false, linear = false;
    for (const auto& m : cap.All()) {
        twoStage |= m.text == "Gaussian resample of 100x100 to 36x36 byte Y image";
        linear |= m.text == "Linear interpolation of 36x36 to 100x100 byte Y image";
    }
    EXPECT_TRUE(twoStage);
    EXPECT_TRUE(linear);
    PfreeImage(&dst);
    cap.Clear();
    _ImgStruct s20 = ramp8(20, 20, &ICS_Y8);
    _ImgStruct d20 = request(20, 20, &ICS_Y8);
    ASSERT_TRUE(PblurImage(&d20, &s20, 8.f));
    EXPECT_EQ(kernelTrace(cap), "Gaussian resample of 20x20 to 20x20 byte Y image");
    cap.Clear();
    // A radius of 0.3 draws a message but still succeeds, whereas 0 is refused. d20 still holds
    // the pixels of the previous blur and is reused as it is.
    ASSERT_TRUE(PblurImage(&d20, &s20, 0.3f));
    EXPECT_TRUE(cap.Has("Non-blurring radius (0.300000)"));
    EXPECT_FALSE(PblurImage(&d20, &s20, 0.f));
    // blurring onto itself goes through a copy
    ASSERT_TRUE(PblurImage(&s20, &s20, 1.5f));
    PfreeImage(&d20);
    PfreeImage(&s20);
    PfreeImage(&src);
}

TEST(Blur, KeepsMeanOfConstant)
{
    for (const _ImgColorSpace* cs : {&ICS_sRGB, &ICS_Y16, &ICS_RGB709}) {
        _ImgStruct src = request(30, 30, cs);
        ASSERT_TRUE(PsetImage(&src, PgraY(0.3f)));
        _ImgStruct dst = request(30, 30, cs);
        ASSERT_TRUE(PblurImage(&dst, &src, 1.7f));
        ImgPixel a = PgetPixel(&src, 15, 15), b = PgetPixel(&dst, 15, 15);
        EXPECT_TRUE(PequalVal(a, b) || std::abs((int)a.val.b[0] - (int)b.val.b[0]) <= 1)
            << PdescribeCS(cs, nullptr);
        PfreeImage(&dst);
        PfreeImage(&src);
    }
}

TEST(Resample, NonFiniteFloatsStayContained)
{
    // Index 40 is row 4, column 4, the centre of the 9x9 image, and 41 lies beside it, so both
    // feed the middle of the 3x3 result.
    _ImgStruct src = request(9, 9, &ICS_Y);
    ASSERT_TRUE(PsetImage(&src, PgraY(1.f)));
    ((float*)src.img)[40] = std::nanf("");
    ((float*)src.img)[41] = INFINITY;
    _ImgStruct dst = request(3, 3, &ICS_Y8);
    ASSERT_TRUE(PsizeImage(&dst, &src, IRBbest)); // encodes NaN as 0, no table overrun
    PfreeImage(&dst);
    PfreeImage(&src);
}

// Gaussian resampling of 8-bit gray written out plainly with integer
// division, to hold the fast path to the exact quotients.
std::vector<uchar> referenceGaussY8(const _ImgStruct& src, int DX, int DY, float r)
{
    const int SX = src.xres, SY = src.yres;
    float sx = (float)DX / SX, sy = (float)DY / SY;
    // The kernel reaches 3.2 radii in destination pixels, and dividing by the scale turns that
    // into source pixels. From 200 to 37 columns at radius 0.42 this is 3.2 * 0.42 / 0.185 = 7.3,
    // so hx is 7 and each output pixel has 15 taps.
    int hx = (int)(0.5 + 3.2 * r / sx), hy = (int)(0.5 + 3.2 * r / sy);
    double v = 2.0 * r * r;
    std::vector<uchar> out((size_t)DX * DY);
    std::vector<uint64_t> acc(SX);
    for (int i = 0; i < DY; i++) {
        // z is the centre of output row i in source coordinates. The distance d below is scaled
        // back by sy, so the radius always counts destination pixels.
        float z = (i + 0.5f) / sy;
        int b = (int)z;
        std::fill(acc.begin(), acc.end(), 0);
        uint64_t sum = 0;
        for (int t = -hy; t <= hy; t++) {
            double d = (b + t + 0.5 - z) * sy;
            // Row weights of 19 or less are dropped. At equal size with radius 3.3 the reach is 11
            // rows: t = 10 weighs 30 and stays, t = 11 weighs 12 and goes. The column pass has no
            // such cut, and adding one there could change the quotients.
            int w = (int)(0.5 + (32767.0 / (hy > 0 ? hy : 1)) * std::exp(-d * d / v));
            if (w <= 19)
                continue;
            int row = std::min(std::max(b + t, 0), SY - 1);
            for (int x = 0; x < SX; x++)
                acc[x] += (uint64_t)w * src.img[row * src.rowsize + x];
            sum += w;
        }
        // Eight fraction bits are carried into the column pass: 10 becomes 2560 and 255 becomes
        // 65280, which is why results above 65279 are stored as 255. Both divisions truncate, and
        // the fast path must match them exactly.
        for (int x = 0; x < SX; x++)
            acc[x] = acc[x] * 256 / sum;
        for (int j = 0; j < DX; j++) {
            float zc = (j + 0.5f) / sx;
            int bc = (int)zc;
            int m = std::min((int)((j + 0.5f) / sx), SX - 1);
            uint64_t s = 0, ws = 0;
            for (int t = -hx; t <= hx; t++) {
                double d = (bc + t + 0.5 - zc) * sx;
                uint64_t w =
                    (uint64_t)(int)(0.5 + (32767.0 / (hx > 0 ? hx : 1)) * std::exp(-d * d / v));
                int col = std::min(std::max(m + t, 0), SX - 1);
                s += w * acc[col];
                ws += w;
            }
            uint64_t q = s / ws;
            out[(size_t)i * DX + j] = q > 65279 ? 255 : (uchar)(q >> 8);
        }
    }
    return out;
}

TEST(Resample, GaussianIntegerQuotientsExact)
{
    // For equal sizes r is handed to PblurImage. For the reductions only the reference receives
    // it, so 0.42 has to be the radius PsizeImage uses by itself; a change there must be repeated
    // here.
    struct Case {
        int sw, sh, dw, dh;
        float r;
    } cases[] = {{97, 61, 97, 61, 1.7f}, {200, 150, 37, 29, 0.42f}, {64, 64, 64, 64, 3.3f},
                 {301, 7, 20, 7, 0.42f}};
    for (const Case& c : cases) {
        _ImgStruct src = request(c.sw, c.sh, &ICS_Y8);
        ASSERT_TRUE(PnewImage(&src, 0));
        // The fixed seed gives every run the same noise. Unsigned overflow wraps by definition,
        // and the top byte is taken because the low bits of such a generator repeat quickly.
        unsigned seed = 7;
        for (int i = 0; i < c.sw * c.sh; i++) {
            seed = seed * 1103515245u + 12345u;
            src.img[i] = (uchar)(seed >> 24);
        }
        _ImgStruct dst = request(c.dw, c.dh, &ICS_Y8);
        if (c.sw == c.dw)
            ASSERT_TRUE(PblurImage(&dst, &src, c.r));
        else
            ASSERT_TRUE(PsizeImage(&dst, &src, IRBgaussian));
        std::vector<uchar> want = referenceGaussY8(src, c.dw, c.dh, c.r);
        int diffs = 0;
        for (int i = 0; i < c.dw * c.dh; i++)
            diffs += dst.img[i] != want[i];
        EXPECT_EQ(diffs, 0) << c.sw << "x" << c.sh << " r " << c.r;
        PfreeImage(&dst);
        PfreeImage(&src);
    }
}

} // namespace
