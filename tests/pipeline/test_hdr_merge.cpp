/*
 * Runs exposure merging end to end on rendered brackets and checks the radiance it gives back
 * against the scene the exposures were rendered from. A typical test builds a scene, lets Bracket
 * write it as TIFF files, hands the records to a PHDImageMaker with a known or solved response,
 * calls GetHDImage and measures relative luminance errors. Further tests cover refusals,
 * cancelling, hole filling and bad-pixel cleaning, and the table tests call the weight and
 * response helpers directly on small arrays. Options must be set before GetHDImage, and a test
 * that sets offsets or angles by index sorts the exposures first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgreader.h"
#include "phdmerge.h"
#include "support/msgcapture.h"
#include "test_hdr_bracket.h"
#include "test_hdr_merge.h"
#include "test_hdr_progress.h"

namespace {

// Adds nothing to the base fixture but gives these tests its registered readers and fixed seed.
// The table tests below use plain TEST because they read no image files.
class HDRMerge : public HDRFixture {};

using hdrtest::ProgressLog;
using hdrtest::recordedBy;

// The row step is in bytes, so it is applied to the byte pointer before the cast, and the pixel
// step of three floats after it. The image must hold three floats per pixel. Widening y first
// keeps the row product from overflowing int.
const float* pixelAt(const _ImgStruct& im, int x, int y)
{
    return reinterpret_cast<const float*>(im.img + ptrdiff_t(y) * im.rowsize) + 3 * x;
}

bool allFinite(const _ImgStruct& im)
{
    // Each row is scanned as xres * 3 floats from its first pixel, so padding at the end of a row
    // is never read.
    for (int y = 0; y < im.yres; y++)
        for (int x = 0; x < im.xres * 3; x++)
            if (!std::isfinite(pixelAt(im, 0, y)[x]))
                return false;
    return true;
}

// The cubic bracket of three exposures, merged with its response adopted.
struct CubicMerge {
    // Member order matters: the bracket renders from the scene while it is being constructed, so
    // the scene must be declared first. The maker comes after the bracket and is therefore
    // destroyed before the temporary directory holding its files.
    hdrtest::Scene scene{480, 360, 24, 0.02};
    Bracket bracket{scene, hdrtest::cubicResponse, 3};
    PHDImageMaker mk;
    // A size of 0 by 0 leaves the dimensions to the merge, which takes them from the exposures.
    _ImgStruct hdr{0, 0, &ICS_RGB709, 0, nullptr, nullptr};

    explicit CubicMerge(int wanted = 0, bool adopt = true)
    {
        if (adopt)
            bracket.AddAdopted(&mk, wanted);
        else
            bracket.AddTo(&mk);
        // AddTo does not touch the wanted parts, so they are set here for the path without an
        // adopted response.
        mk.wanted = wanted;
    }
    ~CubicMerge()
    {
        PfreeImage(&hdr);
        mk.Done();
    }
};

} // namespace

TEST_F(HDRMerge, MergesTheCubicBracketToTheSceneWithAndWithoutGhostRemoval)
{
    for (int wanted : {0, int(HDRSghosts), int(HDRSalign)}) {
        CubicMerge m(wanted);
        bvtest::MessageCapture msgs;
        // The variance image starts with no size and no colour space; the merge supplies both.
        _ImgStruct var = {0, 0, nullptr, 0, nullptr, nullptr};
        ASSERT_TRUE(m.mk.GetHDImage(&m.hdr, &var)) << wanted;
        EXPECT_EQ(m.hdr.xres, 480);
        EXPECT_TRUE(PmatchColorSpace(m.hdr.csp, &ICS_RGB709, PICMall));
        EXPECT_TRUE(msgs.Has("Done building HDR image"));
        hdrtest::ErrorStats e = hdrtest::luminanceErrors(m.hdr, m.mk.GetStoNits(-1), m.scene,
                                                         recordedBy(&m.mk));
        // Good error figures would mean little if few pixels were compared, so more than 155,520
        // of the 172,800 must take part.
        EXPECT_GT(e.n, 480u * 360 * 9 / 10);
        EXPECT_LE(e.median, 0.01) << wanted;
        EXPECT_LE(e.p99, 0.03) << wanted;
        EXPECT_TRUE(allFinite(m.hdr));
        ASSERT_NE(var.img, nullptr);
        EXPECT_EQ(var.xres, 480);
        EXPECT_TRUE(allFinite(var));
        PfreeImage(&var);
    }
}

// Times 16, 4 and 1 over a scene of 0.002 to 1: highlights clip in all but
// the darkest exposure and shadows sink in all but the brightest, so each
// end of the bracket alone keeps weight past its middle level. A grey ramp
// along the bottom reaches both ends, where hole filling cannot hide a
// lost weight.
TEST_F(HDRMerge, TheEndsOfABracketKeepTheirWeightWhereOnlyTheyRecord)
{
    hdrtest::Scene scene(480, 360, 24, 0.002);
    const int patches = 24, side = 20, top = 336;
    // Levels rise by a constant factor, from 0.002 at patch 0 to 0.98 at patch 23, about 1.31
    // times per patch. The 24 patches of 20 pixels fill the width of 480 exactly, so x / side
    // stays within 0 to 23.
    auto rampLevel = [&](int k) { return 0.002 * std::pow(0.98 / 0.002, k / (patches - 1.0)); };
    for (int y = top; y < scene.h; y++)
        for (int x = 0; x < scene.w; x++)
            for (int c = 0; c < 3; c++)
                scene.rgb[(size_t(y) * scene.w + x) * 3 + c] = float(rampLevel(x / side));
    // The constructor renders and writes the files at once, so the ramp has to be painted into the
    // scene before this line.
    Bracket bracket(scene, hdrtest::cubicResponse, 3, 16);
    PHDImageMaker mk;
    bracket.AddAdopted(&mk, 0);
    bvtest::MessageCapture msgs;
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr)) << msgs.Dump();
    const double sf = mk.GetStoNits(-1);
    hdrtest::ErrorStats e = hdrtest::luminanceErrors(hdr, sf, scene, recordedBy(&mk));
    EXPECT_GT(e.n, 480u * 360 * 9 / 10);
    EXPECT_LE(e.median, 0.005);
    EXPECT_LE(e.p99, 0.015);
    // Each patch is judged alone because the whole-image figures would hide it: a patch covers 20
    // by 24 pixels, under 0.3 percent of the image, and could be entirely wrong without moving the
    // 99th percentile. The two-pixel inset keeps neighbouring levels out of the measurement.
    for (int k = 0; k < patches; k++) {
        auto inside = [&](int x, int y) {
            return y >= top + 2 && y < top + side - 2 && x >= k * side + 2 &&
                   x < (k + 1) * side - 2;
        };
        EXPECT_LE(hdrtest::luminanceErrors(hdr, sf, scene, inside).p99, 0.03)
            << "ramp patch " << k << " of radiance " << rampLevel(k);
    }
    PfreeImage(&hdr);
    mk.Done();
}

// No response is adopted here, so GetHDImage must solve the response and multipliers itself before
// merging. Only the median is bounded, more loosely than with the true cubic.
TEST_F(HDRMerge, MergesWithTheSolvedResponseWithinThreePercent)
{
    CubicMerge m(HDRSresponse | HDRSexposures, false);
    bvtest::MessageCapture msgs;
    ASSERT_TRUE(m.mk.GetHDImage(&m.hdr, nullptr)) << msgs.Dump();
    hdrtest::ErrorStats e =
        hdrtest::luminanceErrors(m.hdr, m.mk.GetStoNits(-1), m.scene, recordedBy(&m.mk));
    EXPECT_LE(e.median, 0.03);
}

TEST_F(HDRMerge, GhostRemovalTakesAMovingObjectFromTheReference)
{
    hdrtest::Scene scene(240, 160, 4, 0.003);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    // A bright square in the darkest exposure only.
    hdrtest::Scene moved = scene;
    // The square covers 60 by 60 pixels and serves twice: to paint the object and to limit the
    // error measurement to it. Over the whole image it is only about 9 percent of the pixels and
    // would not move the median much.
    auto inSquare = [](int x, int y) { return x >= 100 && x < 160 && y >= 50 && y < 110; };
    for (int y = 0; y < scene.h; y++)
        for (int x = 0; x < scene.w; x++)
            if (inSquare(x, y))
                for (int c = 0; c < 3; c++)
                    moved.rgb[(size_t(y) * scene.w + x) * 3 + c] *= 12;
    // The time 0.0625 is 0.25 squared, the third exposure's own time, so the record made for the
    // first e2.tif still describes the file that replaces it. The replacement must happen before
    // the records are handed to a maker.
    _ImgStruct im = hdrtest::renderExposure(moved, hdrtest::cubicResponse, 0.0625);
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    ASSERT_GT(TiffWriteImage(b.dir.File("e2.tif").c_str(), &wb), 0);
    PfreeImage(&im);
    double medians[2];
    for (int ghosts = 0; ghosts < 2; ghosts++) {
        PHDImageMaker mk;
        b.AddAdopted(&mk, ghosts ? HDRSghosts : 0);
        bvtest::MessageCapture msgs;
        // Ghost removal keeps what the reference shows, so the test only makes sense if the
        // reference is not the exposure with the moved square.
        EXPECT_NE(mk.GetBestExposure(nullptr), 2);
        _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
        ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr));
        medians[ghosts] =
            hdrtest::luminanceErrors(hdr, mk.GetStoNits(-1), scene, inSquare).median;
        PfreeImage(&hdr);
        mk.Done();
    }
    // This is the control: without ghost removal the square must spoil the result, or the small
    // error required of the second run would prove nothing.
    EXPECT_GT(medians[0], 0.2) << "the square does not show without ghost removal";
    EXPECT_LE(medians[1], 0.05);
}

namespace {

// Three exposures of a scene, each shifted and then turned on screen.
struct TurnedShots {
    struct Shot {
        double dx, dy, deg;
    };
    // Pixels cut from each side of the scene, so that shifted and turned views still find scene
    // content at their borders. The 320 by 240 scene gives views of 288 by 208.
    static const int margin = 16;
    hdrtest::Scene scene{320, 240, 8, 0.02};
    Shot shots[3];
    // A count of 0 makes the bracket create only its directory; the constructor below adds the
    // three records itself, because each shot needs its own shift and turn.
    Bracket bracket{scene, hdrtest::cubicResponse, 0};

    explicit TurnedShots(const Shot (&s)[3])
    {
        for (int k = 0; k < 3; k++) {
            shots[k] = s[k];
            double t = std::pow(0.25, k);
            _ImgStruct im = hdrtest::renderExposure(scene, hdrtest::cubicResponse, t, s[k].dx,
                                                    s[k].dy, s[k].deg, margin);
            bracket.recs.push_back(writeExposure(bracket.dir, "s" + std::to_string(k) + ".tif",
                                                 im, {float(1 / t), float(t / 100), 8}));
            PfreeImage(&im);
        }
    }
    // Luminance of the scene as shot k shows it at (x, y).
    double Truth(int k, int x, int y) const
    {
        // Maps a view pixel back to the scene by undoing the steps in reverse: first the turn
        // about the view's centre, then the shift, then the margin. For a shift of (6, -4) the
        // centre (144, 104) lands on scene point (144 - 6 + 16, 104 + 4 + 16) = (154, 124),
        // whatever the angle. The added 0.5 samples at pixel centres.
        const Shot& s = shots[k];
        double th = s.deg * M_PI / 180, cs = std::cos(th), sn = std::sin(th);
        double cx = (scene.w - 2 * margin) / 2.0, cy = (scene.h - 2 * margin) / 2.0;
        double px = x + 0.5 - cx, py = y + 0.5 - cy;
        double qx = cs * px + sn * py + cx - s.dx + margin;
        double qy = -sn * px + cs * py + cy - s.dy + margin;
        float rgb[3];
        for (int c = 0; c < 3; c++)
            rgb[c] = scene.At(qx, qy, c);
        return hdrtest::luminance(rgb);
    }
    bool Inner(int x, int y) const
    {
        // Leaves out a 20-pixel border that some exposures may not cover. Two shots of the
        // registration test differ by at most 11 pixels along an axis, and their turns add less
        // than 2 at the corners, so the inner area is seen by all three.
        return x >= 20 && y >= 20 && x < scene.w - 2 * margin - 20 &&
               y < scene.h - 2 * margin - 20;
    }
};

} // namespace

// A turn taken the wrong way barely moves the median error; the edges of
// the scene's blocks show it in the 99th percentile.
TEST_F(HDRMerge, MergesShiftedAndTurnedExposuresRegistered)
{
    // The middle shot holds the median offset on both axes: 0 among 6, 0 and -5, and 0 among -4, 0
    // and 7. That is why index 1 is the expected reference when ghosts are not removed.
    TurnedShots ts({{6, -4, 0.3}, {0, 0, 0}, {-5, 7, -0.25}});
    for (int wanted : {int(HDRSalign), int(HDRSalign | HDRSghosts)}) {
        PHDImageMaker mk;
        ts.bracket.AddAdopted(&mk, wanted);
        bvtest::MessageCapture msgs;
        _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
        _ImgStruct var = {0, 0, nullptr, 0, nullptr, nullptr};
        ASSERT_TRUE(mk.GetHDImage(&hdr, &var)) << wanted;
        // Registered to the reference under ghost removal, else to the
        // median offsets (the unmoved exposure).
        const int ref = wanted & HDRSghosts ? mk.GetBestExposure(nullptr) : 1;
        // The reference serves as an index below, so a negative result has to end the test here.
        ASSERT_GE(ref, 0);
        EXPECT_EQ(mk.Inp(ref)->xoff, 0);
        EXPECT_EQ(mk.Inp(ref)->yoff, 0);
        hdrtest::ErrorStats e = hdrtest::luminanceErrors(
            hdr, mk.GetStoNits(-1), [&](int x, int y) { return ts.Truth(ref, x, y); },
            [&](int x, int y) { return ts.Inner(x, y); });
        EXPECT_LE(e.median, 0.02) << wanted;
        EXPECT_LE(e.p99, 0.03) << wanted;
        EXPECT_TRUE(allFinite(hdr));
        EXPECT_TRUE(allFinite(var));
        PfreeImage(&hdr);
        PfreeImage(&var);
        mk.Done();
    }
}

// Turns of either sign, set as if found, so that what is measured is the
// merge turning each exposure back and not the alignment's estimate (a
// few hundredths of a degree off, which the block edges show too).
TEST_F(HDRMerge, TurnsEachExposureBackByItsOwnAngle)
{
    const TurnedShots::Shot clockwiseFirst[3] = {{0, 0, 0.3}, {0, 0, 0}, {0, 0, -0.25}};
    const TurnedShots::Shot counterFirst[3] = {{0, 0, -0.3}, {0, 0, 0}, {0, 0, 0.25}};
    // Both sign patterns are tried, since a merge that turned the wrong way, or used one
    // exposure's angle for another, should show at the block edges in at least one of them.
    for (const auto* shots : {&clockwiseFirst, &counterFirst}) {
        SCOPED_TRACE(testing::Message() << "first turn " << (*shots)[0].deg);
        TurnedShots ts(*shots);
        PHDImageMaker mk;
        ts.bracket.AddAdopted(&mk, 0);
        bvtest::MessageCapture msgs;
        // Angles are assigned by index, so the exposures are put in order first; index k then
        // means the shot rendered with time 0.25 to the power k. Alignment is not requested, which
        // leaves the angles set here in force.
        mk.SortExposures();
        for (int k = 0; k < 3; k++)
            mk.Inp(k)->rot = float((*shots)[k].deg);
        _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
        ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr));
        hdrtest::ErrorStats e = hdrtest::luminanceErrors(
            hdr, mk.GetStoNits(-1), [&](int x, int y) { return ts.Truth(1, x, y); },
            [&](int x, int y) { return ts.Inner(x, y); });
        EXPECT_LE(e.median, 0.01);
        EXPECT_LE(e.p99, 0.03);
        PfreeImage(&hdr);
        mk.Done();
    }
}

TEST_F(HDRMerge, FillsUncoveredPixelsFromTheLeftAndBelow)
{
    // One exposure shifted by hand: its first columns are covered by no
    // source pixel.
    CubicMerge m(0);
    m.mk.wanted = 0;
    m.mk.SortExposures();
    // All three exposures get the same offset, so they stay registered to each other and leave the
    // same strip of columns uncovered.
    for (int k = 0; k < 3; k++)
        m.mk.Inp(k)->xoff = -3;
    bvtest::MessageCapture msgs;
    ASSERT_TRUE(m.mk.GetHDImage(&m.hdr, nullptr));
    // The bottom left pixel has neither a left nor a lower neighbour to fill from, so it shows the
    // smallest value the fill can give. The loop compares every channel with this one green value.
    float floor = pixelAt(m.hdr, 0, m.hdr.yres - 1)[1];
    EXPECT_GT(floor, 0);
    for (int y = 0; y < m.hdr.yres - 1; y++)
        for (int x = 1; x < 3; x++)
            for (int c = 0; c < 3; c++) {
                // A filled pixel is 0.99 times the mean of its left and lower neighbours: 0.2 and
                // 0.4 give 0.297. The check reads the neighbours' finished values, so it holds
                // only if filling runs from left to right and from the bottom row up. Column 0 and
                // the last row lack one neighbour and are skipped.
                float want = 0.495f * (pixelAt(m.hdr, x - 1, y)[c] + pixelAt(m.hdr, x, y + 1)[c]);
                EXPECT_FLOAT_EQ(pixelAt(m.hdr, x, y)[c], std::max(want, floor))
                    << x << "," << y;
            }
    EXPECT_TRUE(allFinite(m.hdr));
}

TEST_F(HDRMerge, CancelAtEachReportFreesTheDestination)
{
    // Each round cancels one report later than the last, using a fresh maker and destination so
    // that nothing carries over. The loop ends at the first run that finishes before its
    // cancelling report comes up.
    for (int stop = 1;; stop++) {
        CubicMerge m(HDRSghosts);
        m.mk.progcb = ProgressLog::Record;
        ProgressLog::Reset(stop);
        bvtest::MessageCapture msgs;
        bool ok = m.mk.GetHDImage(&m.hdr, nullptr);
        if (ProgressLog::Calls() < stop) {
            EXPECT_TRUE(ok);
            // Reaching this point with stop above 4 shows that the merge was cancelled at four or
            // more different reports.
            EXPECT_GT(stop, 4);
            break;
        }
        EXPECT_FALSE(ok) << stop;
        EXPECT_TRUE(msgs.Has("User cancelled HDR builder")) << stop;
        EXPECT_EQ(m.hdr.img, nullptr) << stop;
    }
}

TEST_F(HDRMerge, RefusesUnfitDestinationsAndEmptySets)
{
    bvtest::MessageCapture msgs;
    PHDImageMaker empty;
    empty.wanted = 0;
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    EXPECT_FALSE(empty.GetHDImage(&hdr, nullptr));
    EXPECT_TRUE(msgs.Has("Insufficient exposures to compute HDR image"));
    EXPECT_FALSE(empty.GetHDImage(nullptr, nullptr));

    // This set is complete and has its response, so the refusals that follow can only come from
    // the destination passed in.
    CubicMerge m(0);
    _ImgStruct bytes = {4, 4, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_FALSE(m.mk.GetHDImage(&bytes, nullptr));
    EXPECT_TRUE(msgs.Has("Only support HDR in linear float"));
    _ImgStruct nospace = {4, 4, &ICS_RGB709, 0, nullptr, nullptr};
    // Allocated while the colour space is still set, since that determines the pixel size; it is
    // cleared afterwards to give a destination with pixels but no space.
    ASSERT_TRUE(PnewImage(&nospace, 0));
    nospace.csp = nullptr;
    EXPECT_FALSE(m.mk.GetHDImage(&nospace, nullptr));
    EXPECT_TRUE(msgs.Has("Destination missing color space"));
    nospace.csp = &ICS_RGB709;
    PfreeImage(&nospace);
    // The exposures are 480 by 360. A destination that names another size is refused, not scaled
    // to, and must come back without pixels.
    _ImgStruct small = {100, 100, &ICS_RGB709, 0, nullptr, nullptr};
    EXPECT_FALSE(m.mk.GetHDImage(&small, nullptr));
    EXPECT_TRUE(msgs.Has("Cannot resample HDR image"));
    EXPECT_EQ(small.img, nullptr);
}

TEST_F(HDRMerge, ConvertsToARequestedXYZSpace)
{
    CubicMerge rgb(0), xyz(0);
    bvtest::MessageCapture msgs;
    ASSERT_TRUE(rgb.mk.GetHDImage(&rgb.hdr, nullptr));
    xyz.hdr.csp = &ICS_XYZ;
    ASSERT_TRUE(xyz.mk.GetHDImage(&xyz.hdr, nullptr));
    EXPECT_TRUE(msgs.Has("Converted HDR color space"));
    EXPECT_EQ(xyz.hdr.csp, &ICS_XYZ);
    // The middle channel of XYZ is luminance, so it must match the luminance computed from the RGB
    // merge of the same files, here within one percent.
    for (int x : {10, 100, 200})
        EXPECT_NEAR(pixelAt(xyz.hdr, x, 50)[1], hdrtest::luminance(pixelAt(rgb.hdr, x, 50)),
                    0.01 * pixelAt(xyz.hdr, x, 50)[1]);
}

TEST_F(HDRMerge, ALoneExposureIsItsResponseTimesItsMultiplier)
{
    hdrtest::Scene scene(64, 48, 4, 0.01);
    Bracket b(scene, hdrtest::cubicResponse, 1);
    PHDImageMaker mk;
    b.AddAdopted(&mk, 0);
    bvtest::MessageCapture msgs;
    // With no colour space given, the merge has to choose one; the check below expects linear
    // RGB709.
    _ImgStruct hdr = {0, 0, nullptr, 0, nullptr, nullptr};
    ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr));
    EXPECT_EQ(hdr.csp, &ICS_RGB709);
    float table[256];
    ASSERT_TRUE(mk.GetResponse(table, 1, nullptr));
    // Dark pixels do not go below half the response at level thresh[0][1], so the expected value
    // is the larger of this floor and the table entry.
    const float floor = 0.5f * table[mk.Inp(0)->thresh[0][1]];
    // The pixels read in the loop belong to the cached exposure, so it is made ready first and
    // released once the comparison is done.
    ASSERT_TRUE(mk.Inp(0)->GetReady());
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5) {
            const uchar* p = mk.Inp(0)->image.img + y * mk.Inp(0)->image.rowsize + 3 * x;
            EXPECT_FLOAT_EQ(pixelAt(hdr, x, y)[1], std::max(floor, table[p[1]])) << x << "," << y;
        }
    mk.Inp(0)->Release();
    PfreeImage(&hdr);
}

TEST(HDRMergeTables, ResponseTableExtendsBelowAndRefusesAFallingTop)
{
    // Coefficients run from the constant term upward, so this is x squared. Level v stands for x =
    // (v + 0.5) / 256, which is why the top entry is 255.5 / 256 squared.
    PPolynomial square = {2, {0, 0, 1, 0, 0, 0}};
    float table[256], slopes[256];
    ASSERT_TRUE(PHDresponseTable(table, slopes, square));
    EXPECT_FLOAT_EQ(table[255], float(std::pow(255.5 / 256, 2)));
    const float s = table[19] / (19.5f / 256);
    // Level 5 is expected on the straight line through the origin and level 19, with that line's
    // slope, and not on the square curve itself.
    EXPECT_FLOAT_EQ(table[5], s * 5.5f / 256);
    EXPECT_FLOAT_EQ(slopes[5], s);
    PPolynomial dip = {2, {0.1, -1, 1, 0, 0, 0}}; // falls below 0.5
    // The polynomial is about -0.07 at level 200 and -0.14 at level 100, and positive again only
    // above x = 0.887. The table must still succeed and hold positive values there, because the
    // top end is positive and rising.
    ASSERT_TRUE(PHDresponseTable(table, slopes, dip));
    EXPECT_GT(table[200], 0);
    EXPECT_GT(table[100], 0);
    // This one is still positive at the top, about 0.5, but falls all the way and is refused for
    // that; the next one rises but stays near -1 at the top.
    PPolynomial falling = {1, {1, -0.5, 0, 0, 0, 0}};
    EXPECT_FALSE(PHDresponseTable(table, nullptr, falling));
    PPolynomial negative = {1, {-2, 1, 0, 0, 0, 0}};
    EXPECT_FALSE(PHDresponseTable(table, nullptr, negative));
}

TEST(HDRMergeTables, GhostFactors)
{
    const uchar mid[3] = {128, 128, 128};
    const float Lref[3] = {1, 1, 1};
    struct Case {
        int state;
        float L[3];
        float want;
    } cases[] = {
        {0, {1, 1, 1}, 1.0f},
        {1, {1, 1, 1}, 0.71910113f},
        {1, {0.5f, 1, 1}, 0.0256f / (0.25f + 0.0256f)},
        {-1, {1, 1, 1}, 0.29057887f},
        {-1, {2, 1, 1}, 0.0256f / (1 + 0.0256f)},
    };
    // The wanted values fit 0.0256 / (d * d + 0.0256), with d the largest relative difference from
    // the reference. A red value of 0.5 against 1 gives 0.0256 / 0.2756, about 0.093. In state 1
    // equal colours count as d = 0.1 and give 0.719; in state -1 they count as 0.25 and give
    // 0.291.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(weightAdjust(mid, c.state, Lref, c.L), c.want) << c.state;
    const float zero[3] = {0, 1, 1}, bright[3] = {2, 2, 2};
    // A reference channel of zero cannot serve as a divisor for a relative difference, so the
    // weight stays whole even though the other channels differ by a factor of two.
    EXPECT_FLOAT_EQ(weightAdjust(mid, -1, zero, bright), 1.0f);
    const float far[3] = {2, 1, 1};
    // State 0 is stricter than the formula of the other states, which would give about 0.025 for a
    // doubled channel.
    EXPECT_LT(weightAdjust(mid, 0, Lref, far), 0.01f);
}

TEST(HDRMergeTables, FlatExposureGetsNoHatWeightAndNoNaN)
{
    PHDMergeTables t;
    PPolynomial cubic = {3, {0, 0.2, 0.3, 0.5, 0, 0}};
    for (int c = 0; c < 3; c++)
        ASSERT_TRUE(PHDresponseTable(t.resp[c], t.slope[c], cubic));
    // All channels start at level 3, and the highest levels are 3, 20 and 200. Red thus has a
    // range of zero width, where dividing by the width would give NaN; blue has a normal range,
    // with level 100 inside it and 250 above.
    PHDWeightSetup s = {{3, 3, 3}, {3, 20, 200}, {0, 0, 0}, 1, 1, false, false, false};
    float w[3][256];
    PHDweightTable(w, t, s);
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++) {
            ASSERT_TRUE(std::isfinite(w[c][v])) << c << " " << v;
            EXPECT_GE(w[c][v], 0);
        }
    for (int v = 0; v < 256; v++)
        EXPECT_EQ(w[0][v], 0) << v; // highest level 3 does not exceed the start
    EXPECT_GT(w[2][100], 0);
    EXPECT_EQ(w[2][250], 0);
}

TEST(HDRMergeTables, LinearInterpolationUsesIOverN)
{
    float p[5] = {0, 9, 9, 9, 5};
    // The ends 0 and 5 are kept, and entry i is weighted i / 5 instead of the usual i / 4. Entry 1
    // is therefore 1 and not 1.25, and entry 3 is 3 and not 3.75.
    pLinterp(p, 5, 1, 1);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    EXPECT_FLOAT_EQ(p[3], 3.0f);
    EXPECT_FLOAT_EQ(p[4], 5.0f);
}

TEST_F(HDRMerge, ExposuresOfAnotherSizeFailTheMergeWithGhostRemoval)
{
    hdrtest::Scene wide(64, 48, 4, 0.02), narrow(48, 48, 4, 0.02);
    bvtest::TempDir dir;
    PHDImageMaker mk;
    const hdrtest::Scene* scenes[3] = {&wide, &narrow, &wide};
    for (int k = 0; k < 3; k++) {
        double t = std::pow(0.25, k);
        _ImgStruct im = hdrtest::renderExposure(*scenes[k], hdrtest::cubicResponse, t);
        DBRecord r = writeExposure(dir, "m" + std::to_string(k) + ".tif", im,
                                   {float(1 / t), float(t / 100), 8});
        PfreeImage(&im);
        ASSERT_TRUE(mk.NewCacheImage()->SetImage(r, true));
    }
    ASSERT_TRUE(adoptCubic(&mk));
    bvtest::MessageCapture msgs;
    for (int wanted : {0, int(HDRSghosts)}) {
        mk.wanted = wanted;
        _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
        EXPECT_FALSE(mk.GetHDImage(&hdr, nullptr)) << wanted;
        EXPECT_TRUE(msgs.Has("Exposure resolution mismatch")) << wanted;
        EXPECT_EQ(hdr.img, nullptr);
        // Without clearing, the second pass could find the first pass's message and succeed
        // without one of its own.
        msgs.Clear();
    }
}

namespace {

bool sameFloats(const _ImgStruct& a, const _ImgStruct& b)
{
    // Compares bit for bit, 12 bytes for each pixel of three floats, and row by row so that
    // padding is ignored. The size comes from a alone, so b must be at least as large.
    for (int y = 0; y < a.yres; y++)
        if (std::memcmp(pixelAt(a, 0, y), pixelAt(b, 0, y), size_t(a.xres) * 12))
            return false;
    return true;
}

} // namespace

TEST_F(HDRMerge, TurnsOnlyPastSevenHundredthsOfADegree)
{
    // Wide enough that 0.08 degree moves the corners by more than half a
    // pixel.
    hdrtest::Scene scene(1000, 760, 24, 0.02);
    // At 0.08 degree a point 500 pixels from the centre moves about 0.70 of a pixel, and one 380
    // pixels away about 0.53, enough to pick different source pixels.
    Bracket b(scene, hdrtest::cubicResponse, 3);
    std::vector<_ImgStruct> results;
    for (float rot : {0.0f, 0.05f, 0.08f}) {
        PHDImageMaker mk;
        b.AddAdopted(&mk, 0);
        bvtest::MessageCapture msgs;
        mk.SortExposures();
        mk.Inp(0)->rot = rot;
        results.push_back({0, 0, &ICS_RGB709, 0, nullptr, nullptr});
        ASSERT_TRUE(mk.GetHDImage(&results.back(), nullptr));
        mk.Done();
    }
    // The small turn must leave the result identical to no turn at all, not merely close, which
    // shows that it was ignored.
    EXPECT_TRUE(sameFloats(results[1], results[0]));
    EXPECT_FALSE(sameFloats(results[2], results[0]));
    for (_ImgStruct& im : results)
        PfreeImage(&im);
}

TEST_F(HDRMerge, CleansBadPixelsOnlyWithoutAlignment)
{
    for (int wanted : {0, int(HDRSalign)}) {
        CubicMerge m(wanted);
        m.mk.progcb = ProgressLog::Record;
        // A stop of -1 matches no report, so the run goes to its end and the log only collects the
        // titles that reveal which steps ran.
        ProgressLog::Reset(-1);
        bvtest::MessageCapture msgs;
        ASSERT_TRUE(m.mk.GetHDImage(&m.hdr, nullptr));
        EXPECT_TRUE(ProgressLog::Saw("Combining Images"));
        EXPECT_EQ(ProgressLog::Saw("Cleaning Bad Pixels"), wanted == 0) << wanted;
    }
}

TEST(HDRMergeTables, RebuildsTheBlockAroundAnIsolatedVariancePeak)
{
    _ImgStruct img = {9, 9, &ICS_RGB709, 0, nullptr, nullptr};
    _ImgStruct var = {9, 9, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&img, 0));
    ASSERT_TRUE(PnewImage(&var, 0));
    // Every variance must start at zero, so that the one set below stands out as the only peak.
    PclearImage(&var, nullptr);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++)
            for (int c = 0; c < 3; c++)
                const_cast<float*>(pixelAt(img, x, y))[c] = float(x + 10 * y);
    const_cast<float*>(pixelAt(img, 4, 4))[1] = 1000; // the outlier
    for (int c = 0; c < 3; c++)
        const_cast<float*>(pixelAt(var, 4, 4))[c] = 1;
    // Exactly one peak is handled. The value that would continue the ramp is 44, but weights of i
    // / 5 lean towards the starting end of each span, so the rebuilt centre is 39.6.
    EXPECT_EQ(cleanBadPixels(&img, &var), 1);
    // Weights i/5: columns 2 and 6 give 0.4 * 62 + 0.6 * 22 = 38 and
    // 0.4 * 66 + 0.6 * 26 = 42 in row 4, and row 4 then 0.4 * 42 + 0.6 * 38.
    EXPECT_FLOAT_EQ(pixelAt(img, 4, 4)[1], 39.6f);
    // A pixel well away from the peak must keep its value.
    EXPECT_FLOAT_EQ(pixelAt(img, 0, 0)[0], 0);
    PfreeImage(&img);
    PfreeImage(&var);
}
