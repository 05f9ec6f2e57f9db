/*
 * Runs PHDImageMaker on sets of exposures written to temporary files, from sorting to the solved
 * response curves, multipliers and alignment. A test adds exposures through NewCacheImage() and
 * SetImage(), sets the wanted flags and calls Compute(), which works on what is wanted and not yet
 * solved. The two flag words carry state from one call to the next, so a saved response or an
 * earlier alignment is not solved again. Done() empties the set for another use. Failures are
 * checked by their messages as well as by the return value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/msgcapture.h"
#include "imgreader.h"
#include "phdrimg.h"
#include "picache.h"
#include "pimagecache.h"
#include "quorvex.h"
#include "test_hdr_bracket.h"
#include "test_hdr_progress.h"

namespace {

// The empty subclass gives these tests a suite name of their own and keeps the setup of
// HDRFixture.
class HDRSet : public HDRFixture {};

using hdrtest::ProgressLog;

} // namespace

TEST_F(HDRSet, SortsByStoNitsWithTiesLaterFirst)
{
    hdrtest::Scene scene(48, 48, 12, 0.1);
    _ImgStruct im = hdrtest::renderExposure(scene, hdrtest::cubicResponse, 1);
    bvtest::TempDir dir;
    const float factors[4] = {0.5f, 0.125f, 0.5f, 2.0f};
    PHDImageMaker mk;
    for (int k = 0; k < 4; k++) {
        DBRecord r = writeExposure(dir, "s" + std::to_string(k) + ".tif", im, {factors[k], 1, 8});
        ASSERT_TRUE(mk.NewCacheImage()->SetImage(r, true));
    }
    PfreeImage(&im);
    bvtest::MessageCapture msgs;
    ASSERT_TRUE(mk.SortExposures());
    // GetCacheImage() counts in the order of adding, Inp() in sorted order. The factors 0.5,
    // 0.125, 0.5, 2 sort to slots 1, 2, 0, 3: of the two equal ones the later added comes first,
    // and one of them is counted as redundant.
    const int slots[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(mk.Inp(i)->cimg, mk.GetCacheImage(slots[i])) << i;
    EXPECT_TRUE(msgs.Has("1 exposure(s) redundant"));
    mk.wanted = 0;
    // An index of -1 asks for the middle exposure. An index past the end gives -1, as does the
    // question for the middle once the set is empty.
    EXPECT_FLOAT_EQ(mk.GetStoNits(-1), 0.5f); // position 2 of 4
    EXPECT_FLOAT_EQ(mk.GetStoNits(3), 2.0f);
    EXPECT_EQ(mk.GetStoNits(4), -1.0f);
    EXPECT_EQ(mk.GetCacheImage(4), nullptr);
    EXPECT_EQ(mk.GetCacheImage(-1), nullptr);
    mk.Done();
    EXPECT_EQ(mk.GetNI(), 0);
    EXPECT_EQ(mk.GetStoNits(-1), -1.0f);
}

TEST_F(HDRSet, RefusesAFiftyFirstExposureAndStartsAfreshAfterDone)
{
    PHDImageMaker mk;
    for (int k = 0; k < 50; k++)
        ASSERT_NE(mk.NewCacheImage(), nullptr) << k;
    // The set holds 50 exposures. The refusal is a null pointer and leaves the count as it was.
    EXPECT_EQ(mk.NewCacheImage(), nullptr);
    EXPECT_EQ(mk.GetNI(), 50);
    EXPECT_EQ(mk.GetCacheImage(49), mk.inp[49].cimg);
    mk.Done();
    EXPECT_EQ(mk.GetNI(), 0);
    // Done() also drops measured levels, so a picture added later cannot be judged by those of the
    // one before it.
    EXPECT_FALSE(PHDlevelsComputed(mk.inp[0].thresh));
}

TEST_F(HDRSet, FlagWordsAndClearingTheSolution)
{
    PHDImageMaker mk;
    EXPECT_EQ(mk.wanted, 7);
    EXPECT_EQ(mk.Unsolved(), 7);
    mk.wanted = 0x1F;
    mk.solved = 1;
    // Bits 1, 2 and 4 are the response, the multipliers and the alignment. The two higher bits of
    // 0x1F are options and never count as unsolved, so 7 less 1 leaves 6.
    EXPECT_EQ(mk.Unsolved(), 6);
    mk.soln.expmult[3] = 2;
    mk.inp[2].xoff = 5;
    // Clearing 6 puts the multipliers back to 1 and the offsets to 0 but leaves the response bit
    // solved.
    mk.ClearSoln(6);
    EXPECT_EQ(mk.soln.expmult[3], 1.0f);
    EXPECT_EQ(mk.inp[2].xoff, 0);
    EXPECT_EQ(mk.solved, 1);
    EXPECT_EQ(mk.order[0], -1);
    EXPECT_EQ(mk.ustart, -1);
    // There are three channels, 0 to 2.
    EXPECT_EQ(mk.GetPolynomial(3), nullptr);
}

TEST_F(HDRSet, SolvesResponsesAndMultipliersOfRenderedBrackets)
{
    // A polynomial of degree 5 follows the sRGB curve's toe only roughly, and
    // the alternating fit then moves the multipliers to trade curve shape
    // for them, up to their limit.
    struct Case {
        const char* name;
        hdrtest::Response f;
        double tolerance, multipliers;
    } cases[] = {
        {"cubic", hdrtest::cubicResponse, 0.02, 0.02},
        {"sRGB", hdrtest::sRGBResponse, 0.08, 0.081},
    };
    hdrtest::Scene scene(480, 360, 24, 0.001);
    for (const Case& c : cases) {
        Bracket b(scene, c.f, 4, 4);
        PHDImageMaker mk;
        ASSERT_TRUE(b.Solve(&mk)) << c.name;
        EXPECT_EQ(mk.Unsolved(), 0);
        for (int ch = 0; ch < 3; ch++) {
            PPolynomial* p = mk.GetPolynomial(ch);
            ASSERT_NE(p, nullptr);
            // The curves are scaled so that full input gives 1.
            EXPECT_NEAR(p->Eval(1), 1, 1e-6);
            EXPECT_LT(hdrtest::worstError(*p, c.f), c.tolerance) << c.name << " channel " << ch;
        }
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(mk.soln.expmult[k], 1, c.multipliers) << c.name << " position " << k;
        mk.Done();
    }
}

// Positions from ustart up to but not including uend are the ones used. The return value of
// Compute() is left open, since only the choice of exposures is checked here.
TEST_F(HDRSet, SkipsExposuresTooLightOrTooDarkWhenAsked)
{
    hdrtest::Scene scene(240, 240, 24, 0.01);
    Bracket b(scene, hdrtest::cubicResponse, 6, 256);
    PHDImageMaker mk;
    b.AddTo(&mk);
    mk.wanted = HDRSresponse | HDRSexposures | HDRSskipextra;
    bvtest::MessageCapture msgs;
    mk.Compute();
    EXPECT_TRUE(msgs.Has("Exposure 0 too light"));
    EXPECT_GT(mk.ustart, 0);
    EXPECT_LE(mk.uend, 6);
    EXPECT_LT(mk.ustart, mk.uend);
}

TEST_F(HDRSet, AdoptsSavedAndGenericResponsesWithoutRefitting)
{
    DBRecord generic;
    ASSERT_TRUE(PHDgenericResponse(&generic));
    EXPECT_STREQ(generic[CDBFmake].GetString(), "Generic");
    EXPECT_STREQ(generic[CDBFversion].GetString(), "0.0");

    hdrtest::Scene scene(96, 96, 12, 0.1);
    Bracket b(scene, hdrtest::cubicResponse, 1);
    PHDImageMaker mk;
    b.AddTo(&mk);
    // Adopting a response marks it solved and takes it off the wanted list, so Compute() has no
    // reason to fit one over it.
    ASSERT_TRUE(mk.SetResponse(generic));
    EXPECT_EQ(mk.solved & HDRSresponse, HDRSresponse);
    EXPECT_EQ(mk.wanted & HDRSresponse, 0);
    // One exposure: the multipliers and the alignment count as solved.
    ASSERT_TRUE(mk.Compute());
    EXPECT_EQ(mk.Unsolved(), 0);
    // 0.25 at 0.5 is still the value of the adopted curve, so it was not refitted.
    EXPECT_DOUBLE_EQ(mk.GetPolynomial(1)->Eval(0.5), 0.25);

    DBRecord saved;
    ASSERT_TRUE(mk.GetResponse(&saved));
    // The saved record carries the camera of the exposures, not the make of the record the curve
    // came from.
    EXPECT_STREQ(saved[CDBFmake].GetString(), "Brevantoria");
    EXPECT_STREQ(saved[CDBFmodel].GetString(), "Test Camera");
    PHDImageMaker again;
    ASSERT_TRUE(again.SetResponse(saved));
    for (int c = 0; c < 3; c++)
        EXPECT_TRUE(samePoly(*mk.GetPolynomial(c), again.soln.poly[c], 1e-7));

    // The preferences keep the list as record text with '|'.
    DBRecordList list(&CDBFInfo);
    list.NewRecord() = saved;
    saved.SetField(CDBFmodel, "Other");
    // The coefficients add up to 1, so the curve ends at 1 as SetResponse() needs. Their seven
    // digits test the precision of the text form.
    const float cubic[4] = {0.0123457f, 0.2f, 0.3f, 0.4876543f};
    // Relies on the three colour fields having consecutive numbers.
    for (int c = CDBFred; c <= CDBFblue; c++)
        saved.SetField(c, cubic, 4);
    list.NewRecord() = saved;
    std::stringstream text;
    list.Write(&text, '|');
    DBRecordList back(&CDBFInfo);
    // Read() finds the separator itself and hands it back here.
    char sep = 0;
    ASSERT_EQ(back.Read(&text, &sep), 2) << text.str();
    EXPECT_EQ(sep, '|');
    for (int i = 0; i < 2; i++) {
        PHDImageMaker m;
        ASSERT_TRUE(m.SetResponse(back[i])) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_STREQ(back[i][k].GetString(), list[i][k].GetString());
        for (int c = CDBFred; c <= CDBFblue; c++)
            for (int v = 0; v < list[i][c].GetNV(); v++)
                EXPECT_NEAR(back[i][c].GetFloat(v), list[i][c].GetFloat(v),
                            1e-6 * std::fabs(list[i][c].GetFloat(v)) + 1e-9);
    }
    // The number of values must survive as well, because it gives the degree of the polynomial.
    EXPECT_EQ(back[1][CDBFred].GetNV(), 4);
}

TEST_F(HDRSet, RefusesResponseRecordsThatCannotServe)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        // Coefficients run from the constant term up, so their sum is the value at 1. "Falling at
        // the top" is 2x - 1.2x², with slope 2 - 2.4 = -0.4 at 1, and "negative at the top" ends
        // at -0.5. Seven coefficients would be degree 6, more than is accepted.
        float red[7], green[7];
        int nred, ngreen;
        bool ok;
    } cases[] = {
        {"cubic", {0, 0.2f, 0.3f, 0.5f}, {0, 0.2f, 0.3f, 0.5f}, 4, 4, true},
        {"degrees differ", {0, 0.2f, 0.3f, 0.5f}, {0, 0.2f, 0.3f, 0.4f, 0.1f}, 4, 5, false},
        {"no red", {0}, {0, 1}, 0, 2, false},
        {"seven", {0, 1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, 7, 7, false},
        {"not a number", {0, nan}, {0, 1}, 2, 2, false},
        {"falling at the top", {0, 2, -1.2f}, {0, 2, -1.2f}, 3, 3, false},
        {"negative at the top", {-1, 0.5f}, {-1, 0.5f}, 2, 2, false},
    };
    for (const Case& c : cases) {
        DBRecord r(&CDBFInfo);
        r.SetField(CDBFred, c.red, c.nred);
        r.SetField(CDBFgreen, c.green, c.ngreen);
        // Blue repeats green, so a mismatch between the channels comes from red.
        r.SetField(CDBFblue, c.green, c.ngreen);
        PHDImageMaker mk;
        // Marked as solved beforehand, to show that a refused record takes the mark away, asks for
        // the response again and puts back the starting polynomial of degree 1.
        mk.solved = HDRSresponse;
        EXPECT_EQ(mk.SetResponse(r), c.ok) << c.name;
        EXPECT_EQ(mk.solved & HDRSresponse, c.ok ? HDRSresponse : 0) << c.name;
        EXPECT_EQ(mk.wanted & HDRSresponse, c.ok ? 0 : HDRSresponse) << c.name;
        if (!c.ok) {
            EXPECT_EQ(mk.soln.poly[0].degree, 1) << c.name;
        }
    }
    // A record with another set of fields is turned away before anything changes, so the solved
    // mark stays, unlike in the cases above.
    DBRecord catalog(&PDBFInfo);
    PHDImageMaker mk;
    mk.solved = HDRSresponse;
    EXPECT_FALSE(mk.SetResponse(catalog));
    EXPECT_EQ(mk.solved, HDRSresponse);
}

TEST_F(HDRSet, AlignsATurnedBracketAndSubtractsTheMedianOffsets)
{
    const int margin = 60;
    hdrtest::Scene scene(1200 + 2 * margin, 800 + 2 * margin, 24, 0.02);
    bvtest::TempDir dir;
    struct Shot {
        double dx, dy, deg;
    } shots[3] = {{0, 0, 0}, {6, -4, 0.5}, {10, 9, 0.3}};
    PHDImageMaker mk;
    for (int k = 0; k < 3; k++) {
        // The times 1, 0.5 and 0.25 give factors of 1, 2 and 4. These already ascend, so sorted
        // position k is shot k.
        double t = std::pow(0.5, k);
        _ImgStruct im = hdrtest::renderExposure(scene, hdrtest::cubicResponse, t, shots[k].dx,
                                                shots[k].dy, shots[k].deg, margin);
        DBRecord r = writeExposure(dir, "a" + std::to_string(k) + ".tif", im,
                                   {float(1 / t), float(t), 8});
        PfreeImage(&im);
        ASSERT_TRUE(mk.NewCacheImage()->SetImage(r, true));
    }
    mk.wanted = HDRSalign;
    bvtest::MessageCapture msgs;
    ASSERT_TRUE(mk.Compute());
    EXPECT_EQ(mk.solved & HDRSalign, HDRSalign);
    // Relative to the first shot, each exposure sits at its shift and turn;
    // the medians (x of the second, y and turn of the first and third) are
    // subtracted from all three.
    for (int k = 0; k < 3; k++) {
        const PHDExposure* e = mk.Inp(k);
        EXPECT_NEAR(e->xoff - mk.Inp(0)->xoff, shots[k].dx, 1.0) << k;
        EXPECT_NEAR(e->yoff - mk.Inp(0)->yoff, shots[k].dy, 1.0) << k;
        EXPECT_NEAR(e->rot - mk.Inp(0)->rot, shots[k].deg, 0.05) << k;
    }
    // The x shifts 0, 6, 10 have the median 6, the y shifts 0, -4, 9 the median 0 and the turns 0,
    // 0.5, 0.3 the median 0.3. The exposure holding the median ends at exactly 0; the first is
    // left at x = -6 and the second at a turn of 0.2.
    EXPECT_EQ(mk.Inp(1)->xoff, 0);
    EXPECT_EQ(mk.Inp(0)->yoff, 0);
    EXPECT_EQ(mk.Inp(2)->rot, 0.0f);
    EXPECT_NEAR(mk.Inp(0)->xoff, -6, 1.0);
    EXPECT_NEAR(mk.Inp(1)->rot, 0.2, 0.05);
}

TEST_F(HDRSet, HostileSetsAreRefusedWithAMessageOrSolvedToFiniteValues)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        int n;
        int w[3], h[3];
        float stonits[3];
        // The same two single pixels fail when a response is wanted and pass when only the
        // multipliers, 2, are. Differing sizes are refused for the alignment, 4, as well as for
        // the other solves. Factors of 1 and 1.1 are too near each other to count as two
        // exposures.
        int wanted;
        const char* message; // null: solved, finite
    } cases[] = {
        {"one exposure", 1, {64}, {64}, {1}, 7, "Insufficient exposures to compute HDR image"},
        {"one pixel", 2, {1, 1}, {1, 1}, {1, 4}, 7, "Cannot solve for response function"},
        {"one pixel, multipliers", 2, {1, 1}, {1, 1}, {1, 4}, 2, nullptr},
        {"mixed sizes", 2, {64, 48}, {64, 64}, {1, 4}, 3, "Exposure resolution mismatch"},
        {"mixed sizes, aligning", 2, {64, 64}, {64, 40}, {1, 4}, 4, "Exposure resolution mismatch"},
        {"zero", 2, {64, 64}, {64, 64}, {0, 4}, 7, ": needs exposure calibration"},
        {"negative", 2, {64, 64}, {64, 64}, {1, -4}, 7, ": needs exposure calibration"},
        {"not a number", 2, {64, 64}, {64, 64}, {nan, 4}, 7, ": needs exposure calibration"},
        {"too close", 2, {64, 64}, {64, 64}, {1, 1.1f}, 1,
         "Insufficient exposures to compute HDR image"},
        {"tiny, all wanted", 3, {8, 8, 8}, {8, 8, 8}, {1, 4, 16}, 0x1F,
         "Cannot solve for response function"},
    };
    for (const Case& c : cases) {
        // Declared before mk, so the files outlive the maker whose images refer to them.
        bvtest::TempDir dir;
        PHDImageMaker mk;
        for (int k = 0; k < c.n; k++) {
            hdrtest::Scene scene(c.w[k], c.h[k], 12, 0.05);
            _ImgStruct im = hdrtest::renderExposure(scene, hdrtest::cubicResponse, 1.0 / (k + 1));
            DBRecord r = writeExposure(dir, "h" + std::to_string(k) + ".tif", im,
                                       {1, 0.01f, 8});
            PfreeImage(&im);
            // Set after the file is written, to put values into the record that a proper
            // calibration would not give.
            r.SetField(PDBFstonits, c.stonits[k]);
            ASSERT_TRUE(mk.NewCacheImage()->SetImage(r, true)) << c.name;
        }
        mk.wanted = c.wanted;
        bvtest::MessageCapture msgs;
        bool ok = mk.Compute();
        if (!c.message) {
            EXPECT_TRUE(ok) << c.name;
            for (int k = 0; k < c.n; k++)
                EXPECT_TRUE(std::isfinite(mk.GetStoNits(k))) << c.name;
            continue;
        }
        EXPECT_FALSE(ok) << c.name;
        bool found = false;
        // Searches the text for a part of it, because some messages begin with the name of the
        // picture.
        for (const bvtest::Message& m : msgs.All())
            found |= m.text.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": " << c.message;
        // After a failed solve there is no middle exposure to report.
        EXPECT_EQ(mk.GetStoNits(-1), -1.0f) << c.name;
    }
}

TEST_F(HDRSet, AnExposureThatIsNotRGBStopsTheSolveWhenSkippingIsWanted)
{
    hdrtest::Scene scene(64, 64, 12, 0.05);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    _ImgStruct grey = {64, 64, &ICS_Y8, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&grey, 0));
    PclearImage(&grey, PgraY(0.2f).val.b);
    // The grey picture has the size of the scene, so the pixel type and not a size mismatch stops
    // the solve.
    DBRecord g = writeExposure(b.dir, "grey.tif", grey, {2, 0.5f, 8});
    PfreeImage(&grey);
    PHDImageMaker mk;
    b.AddTo(&mk);
    ASSERT_TRUE(mk.NewCacheImage()->SetImage(g, true));
    mk.wanted = HDRSresponse | HDRSexposures | HDRSskipextra;
    bvtest::MessageCapture msgs;
    EXPECT_FALSE(mk.Compute());
    EXPECT_TRUE(msgs.Has("HDR image exposures must be 24-bit RGB"));
}

TEST_F(HDRSet, ACancelStopsTheSolveAndKeepsWhatWasSolved)
{
    hdrtest::Scene scene(240, 240, 24, 0.01);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    PHDImageMaker mk;
    b.AddTo(&mk);
    mk.progcb = ProgressLog::Record;
    ProgressLog::percents().clear();
    // Counts reports, not percent: the second call cancels. With three exposures the reports so
    // far are 0 and 33.
    ProgressLog::stopAt = 2;
    bvtest::MessageCapture msgs;
    EXPECT_FALSE(mk.Compute());
    EXPECT_TRUE(msgs.Has("User cancelled HDR solver"));
    EXPECT_EQ(ProgressLog::percents(), (std::vector<int>{0, 33}));
    EXPECT_EQ(mk.Unsolved(), 7);

    // Alignment alone, then a cancel at the end of the analysis of a
    // response solve keeps the alignment solved.
    ProgressLog::stopAt = -1;
    mk.wanted = HDRSalign;
    ASSERT_TRUE(mk.Compute());
    mk.wanted = 7;
    ProgressLog::percents().clear();
    // The fourth report is the 100 that ends the analysis, so the response is cancelled before it
    // is solved. The earlier alignment, 4, stays, and 7 less 4 leaves 3.
    ProgressLog::stopAt = 4;
    EXPECT_FALSE(mk.Compute());
    EXPECT_EQ(ProgressLog::percents().back(), 100);
    EXPECT_EQ(mk.solved, HDRSalign);
    EXPECT_EQ(mk.Unsolved(), 3);
}

// Darker exposures that look lighter than the brighter ones kept before
// them: the too-light one would leave patch columns that no position owns.
TEST_F(HDRSet, ATooLightExposureAfterKeptOnesFailsWithoutBreakingTheColumns)
{
    bvtest::TempDir dir;
    PHDImageMaker mk;
    for (int k = 0; k < 4; k++) {
        _ImgStruct im = {64, 64, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(PnewImage(&im, 0));
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64 * 3; x++)
                im.img[y * im.rowsize + x] = uchar(k < 2 ? (x / 3 + 64 * y) % 256 : 128);
        DBRecord r = writeExposure(dir, "l" + std::to_string(k) + ".tif", im,
                                   {float(std::pow(4, k)), 1, 8});
        PfreeImage(&im);
        ASSERT_TRUE(mk.NewCacheImage()->SetImage(r, true));
    }
    mk.wanted = HDRSresponse | HDRSexposures | HDRSskipextra;
    bvtest::MessageCapture msgs;
    EXPECT_FALSE(mk.Compute());
    EXPECT_TRUE(msgs.Has("Exposure 2 too light"));
    EXPECT_TRUE(msgs.Has("Cannot solve for response function"));
    // The start moves past the light exposure at 2. At most one exposure is left then, too few for
    // a response.
    EXPECT_EQ(mk.ustart, 3);
}
