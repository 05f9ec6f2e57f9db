// Two-band seam blending of panorama overlaps.
#include "pblendpano.h"

#include "picolor.h"
#include "pipeline/test_pano_scene.h"
#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using panotest::sampleAt;
using panotest::sceneCrop;
using panotest::sceneValue;

// Ties an image's pixels to a scope: they are released when the test leaves it, also when a failed
// ASSERT returns early. An image that was never filled goes through the same release.
struct Owned {
    _ImgStruct im;
    explicit Owned(_ImgStruct i) : im(i) {}
    ~Owned() { PfreeImage(&im); }
};

// Gives an output image in its starting state: only the colour space is set, while size and pixels
// are left for the called function to fill in. With a null colour space it serves as an output
// that must be refused.
_ImgStruct empty(const _ImgColorSpace* cs)
{
    _ImgStruct im = {0, 0, cs, 0, nullptr, nullptr};
    return im;
}

// Expects float samples. Rows are reached through rowsize and only width times components samples
// are read, so padding at a row's end cannot fail the check.
bool allFinite(const _ImgStruct* im)
{
    int n = im->xres * ImgPixelLen[im->csp->format];
    for (int y = 0; y < im->yres; y++) {
        const float* p = (const float*)(im->img + (ptrdiff_t)y * im->rowsize);
        for (int i = 0; i < n; i++)
            if (!std::isfinite(p[i]))
                return false;
    }
    return true;
}

// Mean over a column (or row) of the blend divided by the scene there.
double gainAlong(const _ImgStruct* out, int x0, int y0, bool column, int sceneX, int sceneY)
{
    // The position in the output is also the offset from (sceneX, sceneY), so each sample is
    // divided by the scene at its own place. A blend equal to the scene gives 1, and one taken
    // wholly from a piece 5 percent brighter gives 1.05.
    double sum = 0;
    int n = column ? out->yres : out->xres;
    for (int k = 0; k < n; k++) {
        int x = column ? x0 : k, y = column ? k : y0;
        sum += sampleAt(out, x, y, 1) / sceneValue(sceneX + x, sceneY + y, 1);
    }
    return sum / n;
}

// ---------------------------------------------------------------- bands

// The largest relative difference between low x high and the source.
double worstProduct(const _ImgStruct* src, const _ImgStruct* high, const _ImgStruct* low)
{
    // The bands are in XYZ, so the source is mapped there before the comparison. The error is
    // relative to the source sample, so this needs a source without zeros; the test with black
    // areas checks for finite values instead.
    Owned xyz(empty(&ICS_XYZ));
    EXPECT_TRUE(PmapImage(&xyz.im, src, 1.f));
    double worst = 0;
    for (int y = 0; y < src->yres; y++)
        for (int x = 0; x < src->xres; x++)
            for (int c = 0; c < 3; c++) {
                double back = sampleAt(high, x, y, c) * sampleAt(low, x, y, c);
                worst = std::max(worst, std::fabs(back / sampleAt(&xyz.im, x, y, c) - 1));
            }
    return worst;
}

// The bands are factors, not summands: multiplying them sample by sample must restore the source.
// Both must come out as float XYZ at the source's own size, although the low band carries less
// detail.
TEST(SepFreq, LowTimesHighGivesTheSource)
{
    Owned src(sceneCrop(0, 0, 64, 48));
    Owned high(empty(&ICS_XYZ)), low(empty(&ICS_XYZ));
    ASSERT_TRUE(sepFreq(&high.im, &low.im, &src.im));
    EXPECT_EQ(high.im.xres, 64);
    EXPECT_EQ(low.im.yres, 48);
    EXPECT_EQ(high.im.csp->dtype, IDTfloat);
    EXPECT_EQ(high.im.csp->format, IPFxyz);
    EXPECT_LT(worstProduct(&src.im, &high.im, &low.im), 1e-5);
}

// Chooses the black pixels of the scene, here columns 0 to 39 on every row.
bool leftHalf(int x, int)
{
    return x < 40;
}

// Where the source is black the low band can fall to zero too, and source over low would be 0 / 0.
// The high band has to be the neutral factor 1 there; pixel (0, 0) is tested because it lies 40
// columns from the nearest lit one.
TEST(SepFreq, BlackAreasGiveAHighBandOfOne)
{
    Owned src(sceneCrop(0, 0, 96, 32, 1, leftHalf));
    Owned high(empty(&ICS_XYZ)), low(empty(&ICS_XYZ));
    ASSERT_TRUE(sepFreq(&high.im, &low.im, &src.im));
    EXPECT_TRUE(allFinite(&high.im));
    EXPECT_TRUE(allFinite(&low.im));
    EXPECT_EQ(sampleAt(&high.im, 0, 0, 1), 1.f);
}

// An overlap narrower than the shrink factor is split too: a panorama
// that joins at full size must also build at a lower resolution.
TEST(SepFreq, NarrowSourcesSplitAndEmptyOnesFail)
{
    // Width and height take turns at being the short side, as in 15 x 16 and 16 x 15, so a limit
    // applied to one direction only would show up.
    const int sizes[][2] = {{1, 1}, {15, 15}, {15, 16}, {16, 15}, {3, 40}, {40, 2}};
    for (const auto& wh : sizes) {
        Owned src(sceneCrop(0, 0, wh[0], wh[1]));
        Owned high(empty(&ICS_XYZ)), low(empty(&ICS_XYZ));
        ASSERT_TRUE(sepFreq(&high.im, &low.im, &src.im)) << wh[0] << "x" << wh[1];
        EXPECT_EQ(low.im.xres, wh[0]);
        EXPECT_EQ(low.im.yres, wh[1]);
        EXPECT_LT(worstProduct(&src.im, &high.im, &low.im), 1e-5) << wh[0] << "x" << wh[1];
    }
    // A source of zero width and height has nothing to split, so the call must report failure.
    Owned none(empty(&ICS_RGB709));
    Owned high(empty(&ICS_XYZ)), low(empty(&ICS_XYZ));
    EXPECT_FALSE(sepFreq(&high.im, &low.im, &none.im));
}

// ---------------------------------------------------------------- lines

TEST(CompEdge, StrongEdgesAwayFromTheEnds)
{
    // With 60 samples the step at 30 is far from both ends, so the margins checked below cannot
    // hide it.
    const int n = 60;
    struct Case {
        const char* name;
        float left, right;
        int strong;
    } cases[] = {
        {"flat", 1, 1, 0}, {"step up", 1, 3, 1}, {"step down", 3, 1, 1}, {"faint", 1, 1.05f, 0}};
    for (const Case& c : cases) {
        std::vector<float> in(3 * n), out(n);
        for (int k = 0; k < n; k++)
            in[3 * k + 1] = k < 30 ? c.left : c.right;
        // Reads the middle channel of interleaved triples: start at index 1, stride 3, so sample k
        // is in[3k + 1]. The other two channels stay 0, so a wrong start or stride would bring in
        // false edges. The output is packed, one value per sample.
        int strong = compEdge(out.data(), in.data() + 1, 3, n);
        EXPECT_EQ(strong > 0, c.strong > 0) << c.name;
        // The first and last 12 samples, 0 to 11 and 48 to 59, must be exactly zero. This keeps a
        // seam that follows the edges away from the ends of the line.
        for (int k = 0; k < 12; k++) {
            EXPECT_EQ(out[k], 0.f) << c.name;
            EXPECT_EQ(out[n - 1 - k], 0.f) << c.name;
        }
        if (c.strong) { // the response peaks at the step, signed by its direction
            // Sample 29 is the last before the step: a fall from 3 to 1 must give a positive
            // response there, a rise from 1 to 3 must not.
            EXPECT_EQ(out[29] > 0, c.left > c.right) << c.name;
        }
    }
}

// The two pieces are combined by multiplication, so a piece writes 1 wherever it has no say. A
// seam of 0 or more switches pieces at that sample, while -1 fades over the whole line with the
// weight used as an exponent.
TEST(BlendInto, SeamSidesAndFadeWeights)
{
    const int n = 9;
    std::vector<float> src(n), out(n);
    for (int k = 0; k < n; k++)
        src[k] = 4.f + k;
    // Seam at 5: samples 0 to 4 take the source values 4 to 8, and the rest become the neutral 1.
    blendInto(out.data(), 0, src.data(), 1, 1, n, 0, 5);
    for (int k = 0; k < n; k++)
        EXPECT_FLOAT_EQ(out[k], k < 5 ? src[k] : 1.f) << k;
    // Multiplies the second piece onto the result above. Samples 5 to 8 held 1, so they become the
    // bare square root: source 9 at sample 5 gives 3.
    blendInto(out.data(), PBImultiply | PBIsecond | PBIhalf, src.data(), 1, 1, n, 0, 5);
    for (int k = 5; k < n; k++)
        EXPECT_FLOAT_EQ(out[k], std::sqrt(src[k])) << k;
    // Sample 4 is on the first piece's side, so the second call must leave its 8 alone.
    EXPECT_FLOAT_EQ(out[4], src[4]);
    // Fading: the first piece is whole at its end and gone at the other.
    blendInto(out.data(), 0, src.data(), 1, 1, n, 0, -1);
    // The first piece's exponent falls from 1 at sample 0 to 0 at sample 8; halfway, at sample 4,
    // the source 8 becomes 8 to the power 0.5.
    EXPECT_FLOAT_EQ(out[0], src[0]);
    EXPECT_FLOAT_EQ(out[n - 1], 1.f);
    EXPECT_FLOAT_EQ(out[4], std::pow(src[4], 0.5f));
    // Without PBImultiply the output is overwritten, so nothing of the previous fade remains. The
    // exponents now run the other way, and the root is taken on top of them.
    blendInto(out.data(), PBIsecond | PBIhalf, src.data(), 1, 1, n, 0, -1);
    EXPECT_FLOAT_EQ(out[n - 1], std::sqrt(src[n - 1]));
    EXPECT_FLOAT_EQ(out[0], 1.f);
}

TEST(BlendInto, ShiftResamplesTowardsTheFarSide)
{
    const int n = 11;
    std::vector<float> src(n), out(n);
    // Each source value equals its index, so an output value tells directly which position it was
    // read from.
    for (int k = 0; k < n; k++)
        src[k] = (float)k;
    blendInto(out.data(), 0, src.data(), 1, 1, n, 10, n); // first: p = 10 d / 20
    EXPECT_FLOAT_EQ(out[10], 5.f);
    EXPECT_FLOAT_EQ(out[3], 1.5f);
    // The second piece is read at p = 5 + d / 2: it starts at 5, where the first piece stopped,
    // and reaches 10 at the last sample. Seam 0 gives it the whole line, as seam n did for the
    // first.
    blendInto(out.data(), PBIsecond, src.data(), 1, 1, n, 10, 0); // second: ends at n - 1
    EXPECT_FLOAT_EQ(out[10], 10.f);
    EXPECT_FLOAT_EQ(out[0], 5.f);
}

TEST(LinInterp, Endpoints)
{
    // Each b is three times its a, so t = 0.25 gives 1 + 0.25 x 2 = 1.5 in the first element and 3
    // + 0.25 x 6 = 4.5 in the last.
    float a[3] = {1, 2, 3}, b[3] = {3, 6, 9}, out[3];
    struct Case {
        float t, expect0;
    } cases[] = {{0, 1}, {1, 3}, {0.25f, 1.5f}};
    for (const Case& c : cases) {
        linInterp(out, a, b, 3, c.t);
        EXPECT_FLOAT_EQ(out[0], c.expect0);
        EXPECT_FLOAT_EQ(out[2], 3 * c.expect0);
    }
}

// Lines of one channel triple per pixel with a step at 'at' (none: -1).
std::vector<float> stepLine(int n, int at, float base)
{
    // All samples start at base and those from 'at' on are raised to three times that. A negative
    // 'at' starts the loop at n, so the line stays flat.
    std::vector<float> v(3 * n, base);
    for (int k = at < 0 ? n : at; k < n; k++)
        for (int c = 0; c < 3; c++)
            v[3 * k + c] = 3 * base;
    return v;
}

// The step is in the first line only, so there is no edge for both pieces to share. The seam,
// passed in as 40, must come back as -1, the value that makes blendInto fade, while the shift
// stays as it was given.
TEST(BlendLine3, NoStrongEdgeCrossFadesAndDropsTheSeam)
{
    const int n = 80;
    std::vector<float> h1 = stepLine(n, 40, 1), h2 = stepLine(n, -1, 1);
    std::vector<float> l1(3 * n, 0.5f), l2(3 * n, 0.5f), out(3 * n);
    int seam = 40, shift = 3;
    ASSERT_TRUE(
        blendLine3(out.data(), &seam, &shift, h1.data(), l1.data(), h2.data(), l2.data(), 3, n));
    EXPECT_EQ(seam, -1);
    EXPECT_EQ(shift, 3);
    EXPECT_TRUE(std::isfinite(out[3 * 40]));
}

// Both lines step at 50, so the seam has to move there from its starting value of 30. It must also
// keep 12 samples from either end, which for 80 samples means 12 to 67.
TEST(BlendLine3, SeamFollowsSharedEdgesAndStaysOffTheEnds)
{
    const int n = 80;
    std::vector<float> h1 = stepLine(n, 50, 1), h2 = stepLine(n, 50, 1);
    std::vector<float> l1(3 * n, 0.4f), l2(3 * n, 0.6f), out(3 * n);
    int seam = 30, shift = 0;
    ASSERT_TRUE(
        blendLine3(out.data(), &seam, &shift, h1.data(), l1.data(), h2.data(), l2.data(), 3, n));
    EXPECT_GE(seam, 12);
    EXPECT_LE(seam, n - 13);
    EXPECT_NEAR(seam, 50, 2);
    EXPECT_EQ(shift, 0);
    // Low band from the first piece's side to the second's.
    EXPECT_NEAR(out[0], 0.4f, 1e-5);
    // Past the step the high band is 3 and the second piece's low band is 0.6, so the last pixel
    // is 1.8. At the first pixel it is 1 x 0.4.
    EXPECT_NEAR(out[3 * (n - 1)], 0.6f * 3, 1e-4);
}

// ---------------------------------------------------------------- overlaps

struct Pair {
    Owned a, b;
    _ImgRect r;
};

// B lies at (dx, dy) from A in the scene; the anchor at the overlap's centre.
void makeRect(_ImgRect* r, const _ImgStruct& a, const _ImgStruct& b, int dx, int dy)
{
    // The result is not a plain rectangle: left and top hold the anchor, right and bottom hold B's
    // far edges in A's coordinates. For A 160 x 120, B 150 x 120 and an offset of (90, 10), the
    // overlap is 90 to 160 by 10 to 120, giving {125, 240, 65, 130}.
    int x0 = std::max(dx, 0), x1 = std::min(a.xres, dx + b.xres);
    int y0 = std::max(dy, 0), y1 = std::min(a.yres, dy + b.yres);
    *r = _ImgRect{(x0 + x1) / 2, dx + b.xres, (y0 + y1) / 2, dy + b.yres};
}

// B is cut from the scene at the same offset that the rectangle states, so both pieces agree in
// the overlap and a correct blend is the scene itself. The offsets put B on each side of A; (159,
// 3) leaves an overlap one column wide.
TEST(PblendPano, SameSceneComesBackWithinAPercent)
{
    struct Case {
        int dx, dy;
    } cases[] = {{90, 10}, {-90, 6}, {8, 70}, {-5, -70},
                 // overlaps narrower than a seam's edge filter: cross-faded
                 {145, 10}, {159, 3}, {6, 110}, {-140, -4}};
    for (const Case& c : cases) {
        Owned a(sceneCrop(200, 200, 160, 120)), b(sceneCrop(200 + c.dx, 200 + c.dy, 150, 120));
        _ImgRect r;
        makeRect(&r, a.im, b.im, c.dx, c.dy);
        Owned out(empty(&ICS_RGB709));
        ASSERT_TRUE(PblendPano(&out.im, &r, &a.im, &b.im)) << c.dx << "," << c.dy;
        _ImgRect ov;
        ASSERT_TRUE(PblendOverlap(&ov, &r, &a.im, &b.im));
        ASSERT_EQ(out.im.xres, ov.xright - ov.xleft);
        ASSERT_EQ(out.im.yres, ov.ybottom - ov.ytop);
        double sq = 0;
        for (int y = 0; y < out.im.yres; y++)
            for (int x = 0; x < out.im.xres; x++) {
                // The overlap is in A's coordinates and A starts at (200, 200) in the scene, so
                // output pixel (x, y) shows the scene at 200 + ov.xleft + x, 200 + ov.ytop + y.
                double e = sampleAt(&out.im, x, y, 1) /
                               sceneValue(200 + ov.xleft + x, 200 + ov.ytop + y, 1) -
                           1;
                sq += e * e;
            }
        EXPECT_LT(std::sqrt(sq / (out.im.xres * out.im.yres)), 0.01) << c.dx << "," << c.dy;
    }
}

// B is 5 percent brighter than A, which shows how much of each piece the blend holds. At either
// edge the overlap must match the piece that continues beyond it, or a step would be visible
// there.
TEST(PblendPano, SideBySideFadesAcrossRowsStackedAcrossColumns)
{
    struct Case {
        const char* name;
        int dx, dy;
        bool rows;
    } cases[] = {{"B right", 100, 4, true},
                 {"B left", -100, 4, true},
                 {"B below", 4, 80, false},
                 {"B above", 4, -80, false}};
    for (const Case& c : cases) {
        Owned a(sceneCrop(300, 300, 200, 160)),
            b(sceneCrop(300 + c.dx, 300 + c.dy, 200, 160, 1.05f));
        _ImgRect r, ov;
        makeRect(&r, a.im, b.im, c.dx, c.dy);
        Owned out(empty(&ICS_RGB709));
        ASSERT_TRUE(PblendPano(&out.im, &r, &a.im, &b.im)) << c.name;
        ASSERT_TRUE(PblendOverlap(&ov, &r, &a.im, &b.im));
        int sx = 300 + ov.xleft, sy = 300 + ov.ytop;
        double first, last;
        if (c.rows) {
            first = gainAlong(&out.im, 0, 0, true, sx, sy);
            last = gainAlong(&out.im, out.im.xres - 1, 0, true, sx, sy);
        } else {
            first = gainAlong(&out.im, 0, 0, false, sx, sy);
            last = gainAlong(&out.im, 0, out.im.yres - 1, false, sx, sy);
        }
        // With B to the left or above, the overlap's first column or row borders on B, so the gain
        // starts at 1.05 and ends at 1. Otherwise it starts at A's level.
        bool bFirst = c.dx < 0 || c.dy < 0;
        EXPECT_NEAR(first, bFirst ? 1.05 : 1.0, 0.01) << c.name;
        EXPECT_NEAR(last, bFirst ? 1.0 : 1.05, 0.01) << c.name;
    }
}

bool blackBand(int x, int)
{
    // These are scene columns, not columns of a crop. The overlap tested below spans columns 280
    // to 339, so its first 20 are black in both pieces.
    return x >= 260 && x < 300;
}

TEST(PblendPano, BlackAreasStayFinite)
{
    for (const _ImgColorSpace* cs : {&ICS_RGB709, &ICS_sRGB}) {
        Owned a(sceneCrop(200, 0, 140, 64, 1, blackBand)),
            b(sceneCrop(280, 0, 140, 64, 1, blackBand));
        _ImgRect r;
        makeRect(&r, a.im, b.im, 80, 0);
        Owned out(empty(&ICS_RGB709));
        ASSERT_TRUE(PblendPano(&out.im, &r, &a.im, &b.im));
        EXPECT_TRUE(allFinite(&out.im));
        // The blended result must also pass through a mapping, once for each colour space in the
        // loop.
        Owned bytes(empty(cs));
        EXPECT_TRUE(PmapImage(&bytes.im, &out.im, 1.f));
    }
}

TEST(PblendPano, MissingOverlapFailsAndReleases)
{
    Owned a(sceneCrop(0, 0, 100, 80)), b(sceneCrop(0, 0, 100, 80));
    // Both images are 100 x 80, so B's left edge is the right value minus 100. For "abutting" that
    // is 100, just past A's last column; for "negative" the subtraction would leave the range of
    // int.
    struct Case {
        const char* name;
        _ImgRect r;
    } cases[] = {{"abutting", {99, 200, 40, 80}},
                 {"apart", {10, 400, 10, 80}},
                 {"huge", {5, 2147483647, 5, 2147483647}},
                 {"negative", {5, -2147483647, 5, 80}}};
    for (const Case& c : cases) {
        Owned out(empty(&ICS_RGB709));
        EXPECT_FALSE(PblendPano(&out.im, &c.r, &a.im, &b.im)) << c.name;
        EXPECT_EQ(out.im.img, nullptr) << c.name;
    }
    // This rectangle is valid and puts B 50 columns to the right, so the failures below can only
    // come from the missing argument or colour space.
    _ImgRect ok = {50, 150, 40, 80};
    Owned out(empty(&ICS_RGB709));
    EXPECT_FALSE(PblendPano(nullptr, &ok, &a.im, &b.im));
    EXPECT_FALSE(PblendPano(&out.im, nullptr, &a.im, &b.im));
    _ImgStruct noSpace = empty(nullptr);
    EXPECT_FALSE(PblendPano(&noSpace, &ok, &a.im, &b.im));
}

// ---------------------------------------------------------------- exposure

TEST(AdjustExposure, FloatMultipliedBytesWarned)
{
    // Float pixels are scaled in place by the factor.
    Owned f(sceneCrop(0, 0, 4, 4));
    float before = sampleAt(&f.im, 2, 1, 0);
    EXPECT_TRUE(adjustExposure(&f.im, 1.25f));
    EXPECT_FLOAT_EQ(sampleAt(&f.im, 2, 1, 0), before * 1.25f);

    Owned b(empty(&ICS_sRGB));
    ASSERT_TRUE(PmapImage(&b.im, &f.im, 1.f));
    uchar first = b.im.img[0];
    // Capturing starts only after the mapping, so the messages come from adjustExposure alone.
    // Byte pixels are refused with a warning that names the factor, and must stay as they were.
    bvtest::MessageCapture messages;
    EXPECT_FALSE(adjustExposure(&b.im, 1.02f));
    EXPECT_TRUE(messages.Has(DMCwarning, "Uncorrected exposure difference (1.020000)"));
    EXPECT_EQ(b.im.img[0], first);
}

} // namespace
