// The HDR builder beside OpenCV's photo module (libopencv-photo-dev):
// camera responses against CalibrateRobertson and CalibrateDebevec,
// alignment against AlignMTB, and merging against MergeDebevec, on the same
// rendered exposures.
#include <gtest/gtest.h>

#ifdef BV_HAVE_OPENCV

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/msgcapture.h"
#include "test_hdr_bracket.h"
#include "test_hdr_merge.h"

namespace {

// The first Mat only wraps the image's buffer, with rowsize as its step; cvtColor writes into a
// buffer of its own, so the caller may free the image once this returns.
cv::Mat toBGR(const _ImgStruct& im)
{
    cv::Mat rgb(im.yres, im.xres, CV_8UC3, im.img, size_t(im.rowsize)), bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

// One 8-bit plane, as AlignMTB's calculateShift wants. The result owns its pixels and outlives the
// image.
cv::Mat toGreen(const _ImgStruct& im)
{
    std::vector<cv::Mat> ch;
    cv::split(cv::Mat(im.yres, im.xres, CV_8UC3, im.img, size_t(im.rowsize)), ch);
    return ch[1].clone();
}

// RMS relative error over levels 32 to 216 of a curve given per level,
// scaled to the truth by least squares. Levels that no pixel of the
// exposures showed are not a number in Robertson's curve: they are left
// out and counted in *missing.
double rmsScaled(const std::vector<double>& curve, hdrtest::Response truth, int* missing)
{
    // A response is known only up to a factor, so k is chosen to minimise the sum of (k * curve /
    // truth - 1) squared, which gives k = st / ss. A curve at exactly twice the truth has st = 2n
    // and ss = 4n, so k = 0.5 and the error is 0.
    double st = 0, ss = 0;
    int n = 0;
    *missing = 0;
    for (int v = 32; v <= 216; v++) {
        // Sample v covers v/256 to (v + 1)/256, as responseEdges lays it out, so the truth is
        // taken at the middle: level 32 at 32.5/256.
        double t = truth((v + 0.5) / 256);
        if (!std::isfinite(curve[v])) {
            ++*missing;
            continue;
        }
        st += curve[v] / t;
        ss += curve[v] * curve[v] / (t * t);
    }
    // k needs the whole first pass, hence a second loop over the same levels. The mean is over the
    // finite ones only; with none, the result is not a number and any EXPECT_LE against it fails.
    double k = st / ss, sum = 0;
    for (int v = 32; v <= 216; v++) {
        double t = truth((v + 0.5) / 256), e = k * curve[v] / t - 1;
        if (std::isfinite(curve[v])) {
            sum += e * e;
            n++;
        }
    }
    return std::sqrt(sum / n);
}

std::vector<double> greenOf(const cv::Mat& response)
{
    std::vector<double> g(256);
    for (int v = 0; v < 256; v++)
        g[v] = response.at<cv::Vec3f>(v)[1];
    return g;
}

class HDRInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!PIReaderI[0])
            PloadStandardReaders();
        // This holds for the whole process from here on: OpenCV then runs its functions
        // sequentially.
        cv::setNumThreads(1);
    }
};

} // namespace

TEST_F(HDRInterop, ResponsesAtLeastAsCloseAsRobertson)
{
    struct Case {
        const char* name;
        hdrtest::Response f;
    } cases[] = {{"cubic", hdrtest::cubicResponse}, {"sRGB", hdrtest::sRGBResponse}};
    hdrtest::Scene scene(480, 360, 24, 0.001);
    for (const Case& c : cases) {
        std::vector<cv::Mat> images;
        std::vector<float> times;
        for (int k = 0; k < 4; k++) {
            // Times 4, 1, 1/4 and 1/16, two stops apart. At 4, radiances from 0.25 up land on
            // level 255; the shorter exposures tell them apart.
            double t = 4 * std::pow(0.25, k);
            _ImgStruct im = hdrtest::renderExposure(scene, c.f, t);
            images.push_back(toBGR(im));
            times.push_back(float(t));
            PfreeImage(&im);
        }
        cv::Mat robertson, debevec;
        cv::createCalibrateRobertson()->process(images, robertson, times);
        cv::createCalibrateDebevec()->process(images, debevec, times);

        Bracket b(scene, c.f, 4, 4);
        PHDImageMaker mk;
        ASSERT_TRUE(b.Solve(&mk)) << c.name;
        std::vector<double> ours(256);
        // Polynomial 1 is set against OpenCV's green column, sampled at the same level middles
        // that rmsScaled uses for the truth.
        for (int v = 0; v < 256; v++)
            ours[v] = mk.GetPolynomial(1)->Eval((v + 0.5) / 256);
        int mo, mr, md;
        double eo = rmsScaled(ours, c.f, &mo), er = rmsScaled(greenOf(robertson), c.f, &mr);
        double ed = rmsScaled(greenOf(debevec), c.f, &md);
        printf("%s: RMS relative error, levels 32-216: ours %.4f, Robertson %.4f (%d levels "
               "unseen), Debevec %.4f\n",
               c.name, eo, er, mr, ed);
        // A polynomial has a value at every level, seen or not, so none may be missing. Only
        // Robertson's error sets the limit below; Debevec's is just printed.
        EXPECT_EQ(mo, 0);
        EXPECT_LE(eo, er) << c.name;
        mk.Done();
    }
}

namespace {

// A reference exposure of a scene with a margin, and exposures two stops
// brighter, shifted and turned, aligned to it by both.
class AlignPair {
public:
    // The scene is 1440 by 1040 and loses 120 on every side, leaving images of 1200 by 800. The
    // reference and its levels are made once and serve every Align call.
    AlignPair()
        : scene(1200 + 2 * kMargin, 800 + 2 * kMargin, 24, 0.02),
          b(hdrtest::renderExposure(scene, hdrtest::cubicResponse, 1, 0, 0, 0, kMargin)),
          mtb(cv::createAlignMTB())
    {
        PHDcomputeLevels(lb, &b);
    }
    ~AlignPair() { PfreeImage(&b); }

    // Ours: the shift (in pixels) and the turn of the exposure; theirs: the
    // shift AlignMTB finds.
    bool Align(double dx, double dy, double deg, double ours[3], cv::Point* theirs)
    {
        _ImgStruct a = hdrtest::renderExposure(scene, hdrtest::cubicResponse, 4, dx, dy, deg,
                                               kMargin);
        PHDLevels la;
        int ta, tb, levels, s[2];
        float angle;
        bvtest::MessageCapture msgs;
        // The order matters: PHDalignLevels supplies the ta, tb and levels that shiftRotImage
        // takes, and needs both sets of levels computed first.
        bool ok = PHDcomputeLevels(la, &a) && PHDalignLevels(&ta, &tb, &levels, la, lb) &&
                  shiftRotImage(s, &angle, &a, &b, short(ta), short(tb), levels);
        // a turned back matches b at a(x) = b(x + s / 2).
        ours[0] = -s[0] / 2.0;
        // s counts half pixels: s[1] = 4 gives -2, the dy of an exposure shifted up by two.
        ours[1] = -s[1] / 2.0;
        ours[2] = -angle;
        // AlignMTB gives the shift that moves its second image onto the first.
        cv::Point p = mtb->calculateShift(toGreen(b), toGreen(a));
        *theirs = cv::Point(-p.x, -p.y);
        // toGreen has copied the pixels by now, and the image is freed whether or not the
        // alignment succeeded.
        PfreeImage(&a);
        return ok;
    }

private:
    // Wide enough that shifted and turned exposures still sample the scene, which is black
    // outside. The largest shift tested is 100, and a turn of 1 degree moves a corner by about
    // 12.6 pixels.
    static const int kMargin = 120;
    // Keep scene declared before b: members are initialised in this order, and b is rendered from
    // scene.
    hdrtest::Scene scene;
    _ImgStruct b;
    PHDLevels lb;
    cv::Ptr<cv::AlignMTB> mtb;
};

// Largest distance at the corners between where a transform puts them and
// where an estimate (turn about the centre, then shift) does.
double cornerResidual(double W, double H, double dx, double dy, double deg, double ex, double ey,
                      double edeg)
{
    double worst = 0;
    for (int k = 0; k < 4; k++) {
        // Bit 0 of k picks the right edge and bit 1 the bottom one, measured from the centre: for
        // 1200 by 800 the corners are at (±600, ±400).
        double px = (k & 1 ? W : 0) - W / 2, py = (k & 2 ? H : 0) - H / 2;
        // Truth and estimate both go shift first, then turn, which is the inverse of the lookup in
        // renderExposure. With y pointing down, a positive angle turns clockwise on screen.
        auto place = [&](double sx, double sy, double d, double* x, double* y) {
            double th = d * M_PI / 180;
            *x = std::cos(th) * (px + sx) - std::sin(th) * (py + sy);
            *y = std::sin(th) * (px + sx) + std::cos(th) * (py + sy);
        };
        double tx, ty, ox, oy;
        place(dx, dy, deg, &tx, &ty);
        place(ex, ey, edeg, &ox, &oy);
        worst = std::max(worst, std::hypot(tx - ox, ty - oy));
    }
    return worst;
}

} // namespace

TEST_F(HDRInterop, WholePixelShiftsAsExactAsAlignMTB)
{
    AlignPair pair;
    const int shifts[][2] = {{0, 0},    {5, -2},  {-31, 17}, {60, -60},
                             {-63, 40}, {100, 0}, {-80, 100}};
    for (const auto& d : shifts) {
        double ours[3];
        cv::Point theirs;
        ASSERT_TRUE(pair.Align(d[0], d[1], 0, ours, &theirs));
        printf("shift (%d, %d): ours (%g, %g), AlignMTB (%d, %d)\n", d[0], d[1], ours[0], ours[1],
               theirs.x, theirs.y);
        EXPECT_NEAR(ours[0], d[0], 1.0);
        EXPECT_NEAR(ours[1], d[1], 1.0);
        // With its default of 6 bits AlignMTB searches no further than 63 pixels, so (100, 0) and
        // (-80, 100) are asked of our alignment only.
        if (std::abs(d[0]) <= 63 && std::abs(d[1]) <= 63) {
            EXPECT_NEAR(theirs.x, d[0], 1.0);
            EXPECT_NEAR(theirs.y, d[1], 1.0);
        }
    }
}

TEST_F(HDRInterop, TurnedPairsLeaveLessResidualThanAlignMTBsShift)
{
    AlignPair pair;
    const double turns[][3] = {{8, -5, 0.3}, {-12, 6, -0.6}, {4, 9, 1.0}};
    for (const auto& d : turns) {
        double ours[3];
        cv::Point theirs;
        ASSERT_TRUE(pair.Align(d[0], d[1], d[2], ours, &theirs));
        double eo = cornerResidual(1200, 800, d[0], d[1], d[2], ours[0], ours[1], ours[2]);
        // AlignMTB finds no turn, so its estimate gets 0 degrees and the whole turn stays in its
        // residual.
        double et = cornerResidual(1200, 800, d[0], d[1], d[2], theirs.x, theirs.y, 0);
        printf("turn %.1f: corner residual ours %.2f px, AlignMTB %.2f px\n", d[2], eo, et);
        EXPECT_LT(eo, et);
    }
}

TEST_F(HDRInterop, MergesAtLeastAsCloseAsMergeDebevec)
{
    hdrtest::Scene scene(480, 360, 24, 0.02);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    PHDImageMaker mk;
    b.AddAdopted(&mk, 0);
    bvtest::MessageCapture msgs;
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr));
    // This keeps a pointer to mk and asks its inputs at every call, so it must not be used after
    // mk.Done().
    auto recorded = hdrtest::recordedBy(&mk);
    // Our result is scaled by its own GetStoNits and not fitted to the scene, while MergeDebevec's
    // gets the best-fitting scale below.
    hdrtest::ErrorStats ours = hdrtest::luminanceErrors(hdr, mk.GetStoNits(-1), scene, recorded);

    // The same exposures, response table (blue, green, red) and times.
    std::vector<cv::Mat> images;
    std::vector<float> times;
    for (int k = 0; k < 3; k++) {
        double t = std::pow(0.25, k);
        _ImgStruct im = hdrtest::renderExposure(scene, hdrtest::cubicResponse, t);
        images.push_back(toBGR(im));
        times.push_back(float(t));
        PfreeImage(&im);
    }
    cv::Mat response(256, 1, CV_32FC3), theirs;
    float table[3][256];
    for (int c = 0; c < 3; c++)
        ASSERT_TRUE(mk.GetResponse(table[c], c, nullptr));
    // The tables are indexed red, green, blue; the entries are reversed to match the channel order
    // toBGR gives the images.
    for (int v = 0; v < 256; v++)
        response.at<cv::Vec3f>(v) = cv::Vec3f(table[2][v], table[1][v], table[0][v]);
    cv::createMergeDebevec()->process(images, theirs, times, response);
    _ImgStruct th = {theirs.cols, theirs.rows, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&th, 0));
    // rs / rr is the least-squares factor from MergeDebevec's luminance to the scene's: a result
    // at twice the truth gives 2/4 = 0.5. It is summed over the same recorded pixels that are
    // scored afterwards.
    double rs = 0, rr = 0;
    for (int y = 0; y < th.yres; y++)
        for (int x = 0; x < th.xres; x++) {
            const cv::Vec3f bgr = theirs.at<cv::Vec3f>(y, x);
            float* p = reinterpret_cast<float*>(th.img + ptrdiff_t(y) * th.rowsize) + 3 * x;
            // Back to red first, the order in which luminance weighs the channels.
            p[0] = bgr[2];
            p[1] = bgr[1];
            p[2] = bgr[0];
            if (recorded(x, y)) {
                const double l = hdrtest::luminance(p);
                rs += l * hdrtest::luminance(&scene.rgb[(size_t(y) * scene.w + x) * 3]);
                rr += l * l;
            }
        }
    hdrtest::ErrorStats debevec = hdrtest::luminanceErrors(th, rs / rr, scene, recorded);
    printf("merge, relative luminance error: ours median %.4f 99th %.4f; MergeDebevec median "
           "%.4f 99th %.4f\n",
           ours.median, ours.p99, debevec.median, debevec.p99);
    EXPECT_LE(ours.median, debevec.median);
    EXPECT_LE(ours.p99, debevec.p99);
    PfreeImage(&th);
    PfreeImage(&hdr);
    mk.Done();
}

#else

// Without the module the suite fails instead of passing with nothing compared. TEST can share the
// name HDRInterop with the fixture only because the two are never compiled together.
TEST(HDRInterop, NeedsOpenCV)
{
    FAIL() << "OpenCV's photo module is missing (Debian package libopencv-photo-dev)";
}

#endif
