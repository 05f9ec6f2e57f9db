// Make HDR on the browser's selection: the option boxes, the checks of the
// bracket, the merge into a temporary TIFF opened in the viewer, and the
// camera response fallbacks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "hdrcommand.h"
#include "hdroptions.h"
#include "main.h"
#include "support/dialogdoubles.h"
#include "pipeline/test_hdr_bracket.h"
#include "tempresult.h"
#include "viewersave.h"
#include "support/folderlist.h"
#include "viewer_fixture.h"

namespace {

using bvtest::WhenShown;

// A NaN compares false with every number, so a test such as "t <= 0" lets it pass; the exposure
// factor cases use it to show that such settings are refused all the same.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives -1 when stat fails, so a missing file cannot be mistaken for an empty one when the size is
// compared with the stored byte count.
int fileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_size) : -1;
}

// A null string from the field becomes "", because building a std::string from a null pointer is
// undefined; an absent field therefore simply fails the comparison.
std::string text(const DBRecord& r, PDBFieldID id, int i = 0)
{
    const char* s = PDBgetField(r, id).GetString(i);
    return s ? s : "";
}

// Keeps two pieces of program-wide state under control, the remembered options and the table of
// saved camera responses, which would otherwise carry over from one test to the next.
class HDRCommand : public bvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // -13 has bits 2 and 3 clear and the others set, so within the seven option bits it is
        // 0x73. The expected box states below start from this value.
        hdrRememberedOptions() = -13;
        gCamResponse.Init(&CDBFInfo);
        // The merge draws random numbers; a fixed seed makes its result repeatable.
        srand(11);
    }
    void TearDown() override
    {
        // The response table goes back to having no field layout before the base fixture is torn
        // down.
        gCamResponse.Init(nullptr);
        ViewerTest::TearDown();
    }
    // Shows the records in the browser, all selected.
    void ShowSelected(const std::vector<DBRecord>& recs)
    {
        // Tests call this repeatedly in loops, so the former records must go first or they would
        // join the new selection.
        ctx()->Clear(nullptr);
        ctx()->SetSource(dir.path().c_str());
        for (const DBRecord& r : recs)
            ctx()->Display().NewRecord() = r;
        ctx()->SelectAll();
    }
    // A record of an exposure by settings alone (no file needed).
    DBRecord Exposure(float t, float a, const char* date = nullptr)
    {
        // The record names a file that is not written, which suits the checks that read settings
        // alone. Make, Model and size are the same in each record, so two of them match as a
        // bracket until a test alters one.
        DBRecord r(&PDBFInfo);
        r.SetField(PDBFfile, "x.tif");
        r.SetField(PDBFlocation, dir.path().c_str());
        r.SetField(PDBFexptime, t);
        r.SetField(PDBFaperture, a);
        r.SetField(PDBFmake, "Brevantoria");
        r.SetField(PDBFmodel, "Test Camera");
        r.SetField(PDBFxsize, 8);
        r.SetField(PDBFysize, 8);
        if (date)
            r.SetField(PDBFcapdate, date);
        return r;
    }
    void SaveResponse(bool withGreen)
    {
        // Stored under the same Make and Model that Exposure() writes, so a selection made from
        // those records finds this entry, at index 0 when the table was empty before.
        DBRecord& r = gCamResponse.NewRecord();
        r.Init(&CDBFInfo, false);
        r.SetField(CDBFmake, "Brevantoria");
        r.SetField(CDBFmodel, "Test Camera");
        // Four values for each curve; a later test counts them to see that a merge left the saved
        // curve alone.
        const float c[4] = {0, 0.2f, 0.3f, 0.5f};
        // Leaving out Green gives an incomplete response, which must not be offered for use
        // although its camera matches.
        for (int ch = CDBFred; ch <= CDBFblue; ch++)
            if (ch != CDBFgreen || withGreen)
                r.SetField(ch, c, 4);
    }
};

// What the dialog showed when it was answered.
struct BoxState {
    int enabled = 0, checked = 0;
    std::string descr;
};

// Answers the options dialog with answer, noting its boxes first.
struct OptionsAnswer {
    // The lambda keeps this object's address and writes to state when the dialog appears, so the
    // object has to stay in place and outlive the call that shows the dialog. With a shot name it
    // also checks the layout and takes a picture before the boxes are read.
    explicit OptionsAnswer(int answer = wxID_OK, std::string shot = "")
        : hook([this, answer, shot](wxDialog* d) {
              if (!shot.empty()) {
                  bvtest::ExpectWholeAndApart(d);
                  bvtest::ShotNotBlank(d, shot);
              }
              HDROptions* o = dynamic_cast<HDROptions*>(d);
              // Another kind of dialog leaves state at its zeros but still gets the answer, so the
              // test cannot hang on it.
              if (o) {
                  // Walks the boxes by doubling the bit: 1, 2, 4 and so on up to HDRO_SKIP_EXTRA.
                  // A ticked but disabled box is noted as unchecked, the same rule
                  // get_hdr_options() follows.
                  for (int bit = 1; bit <= HDRO_SKIP_EXTRA; bit <<= 1) {
                      state.enabled |= o->Box(bit)->IsEnabled() ? bit : 0;
                      state.checked |= o->Box(bit)->IsEnabled() && o->Box(bit)->GetValue() ? bit : 0;
                  }
                  state.descr = std::string(o->description()->GetLabel().utf8_str());
              }
              // The boxes have been noted by now; ending the dialog earlier would risk reading
              // them after it had closed.
              d->EndModal(answer);
          })
    {
    }
    // Declared before hook so that it is constructed first and destroyed last, since the hook's
    // lambda writes into it.
    BoxState state;
    WhenShown hook;
};

// ---------------------------------------------------------------- options

TEST_F(HDRCommand, OptionBoxesFollowTheSelectionAndTheSavedResponse)
{
    // The checked values follow from 0x73. Without a saved response a named bracket enables 0x7E,
    // leaving 0x72, and saving the response also drops the skip bit 0x40, giving 0x32. With a
    // saved response, using it replaces saving it: 0x73 less 0x02 is 0x71. An unnamed camera
    // enables 0x7C, which leaves 0x70.
    struct Case {
        const char* why;
        int n;
        int saved; // 0 none, 1 with curves, 2 without Green
        bool named;
        int enabled, checked;
        const char* shot;
    } cases[] = {
        {"one image: every box off", 1, 0, true, 0, 0, "hdr_options_one_image"},
        {"one image with a saved response uses it", 1, 1, true, 0x01, 0x01, ""},
        {"a bracket of a named camera saves its response", 3, 0, true, 0x7E, 0x32, ""},
        {"a bracket with a saved response uses it", 3, 1, true, 0x7F, 0x71,
         "hdr_options_saved_response"},
        {"a response without Green is not saved", 2, 2, true, 0x7E, 0x32, ""},
        {"an unnamed camera cannot save", 3, 0, false, 0x7C, 0x70, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An accepted dialog overwrites the remembered options, so each case starts again from the
        // same value and an empty response table.
        hdrRememberedOptions() = -13;
        gCamResponse.Init(&CDBFInfo);
        if (c.saved)
            SaveResponse(c.saved == 1);
        std::vector<DBRecord> recs;
        for (int i = 0; i < c.n; i++) {
            // The exposure times differ, 0.01, 0.02 and 0.03 seconds at f/8, so several records
            // form a real bracket.
            recs.push_back(Exposure(0.01f * (i + 1), 8));
            if (!c.named) {
                recs.back().ClearField(PDBFmake);
                recs.back().ClearField(PDBFmodel);
            }
        }
        ShowSelected(recs);
        OptionsAnswer answer(wxID_OK, c.shot);
        // -2 is neither "no response" (-1) nor a valid index, so a call that leaves camIndex unset
        // shows up as a failure.
        int camIndex = -2;

        EXPECT_EQ(getHDROptions(&camIndex), c.checked);
        EXPECT_EQ(answer.hook.shown, 1);
        EXPECT_EQ(answer.state.enabled, c.enabled);
        EXPECT_EQ(answer.state.checked, c.checked);
        // The index tells that an entry for the camera was found, not that it can be used: the
        // response without Green still gives 0 while its Use box stays disabled.
        EXPECT_EQ(camIndex, c.saved && c.named ? 0 : -1);
        EXPECT_EQ(answer.state.descr, c.named ? "Brevantoria Test Camera" : "");
        EXPECT_EQ(hdrRememberedOptions(), c.checked);
    }
}

// One image without a saved response disables each box, so accepting that dialog remembers 0. The
// next selection, a bracket, then starts with the merge options off, and just the saving of the
// response is ticked, because that box is set by the situation and not by the remembered value.
TEST_F(HDRCommand, RememberedOptionsAreThoseOfTheEnabledBoxes)
{
    ShowSelected({Exposure(0.01f, 8)});
    {
        OptionsAnswer answer;
        int camIndex;
        EXPECT_EQ(getHDROptions(&camIndex), 0);
    }
    ShowSelected({Exposure(0.01f, 8), Exposure(0.04f, 8)});
    OptionsAnswer answer(wxID_OK);
    int camIndex;
    EXPECT_EQ(getHDROptions(&camIndex), HDRO_SAVE_RESPONSE) << "merge options stay off";
    EXPECT_EQ(answer.state.checked, HDRO_SAVE_RESPONSE);
}

// -1 cannot be confused with an accepted dialog with no box ticked, which answers 0. The
// remembered value is still the -13 of SetUp, so cancelling stores nothing.
TEST_F(HDRCommand, CancelAnswersMinusOneAndKeepsTheOptions)
{
    ShowSelected({Exposure(0.01f, 8), Exposure(0.04f, 8)});
    OptionsAnswer answer(wxID_CANCEL);
    int camIndex;
    EXPECT_EQ(getHDROptions(&camIndex), -1);
    EXPECT_EQ(hdrRememberedOptions(), -13);
    EXPECT_TRUE(cancelResponse());
}

TEST_F(HDRCommand, DisabledBoxesCountAsOff)
{
    HDROptions dialog(nullptr, ID_HDROPTIONS, "Make High Dynamic Range");
    // The first argument is a mask of boxes to turn on, the second a mask of boxes to turn off,
    // the third the starting value. A bit in both masks reads as off, so three times -1 gives 0
    // and not 0x7F.
    dialog.set_hdr_options(-1, -1, -1);
    EXPECT_EQ(dialog.get_hdr_options(), 0);
    dialog.set_hdr_options(HDRO_ALIGN, 0, 0);
    EXPECT_EQ(dialog.get_hdr_options(), HDRO_ALIGN) << "forced on though the value lacks it";
    dialog.Box(HDRO_ALIGN)->SetValue(false);
    EXPECT_EQ(dialog.get_hdr_options(), 0) << "the user may still uncheck it";
    // Bit 0 is taken off from a value with all bits set, which leaves 0x7F less 0x01, or 0x7E.
    dialog.set_hdr_options(0, HDRO_USE_RESPONSE, -1);
    EXPECT_EQ(dialog.get_hdr_options(), 0x7E);
    // Both masks hold just bits above the seven boxes, so 0x55 has to come back unchanged.
    dialog.set_hdr_options(~0x7F, ~0x7F, 0x55);
    EXPECT_EQ(dialog.get_hdr_options(), 0x55) << "bits above 6 are ignored";
}

// ---------------------------------------------------------------- checks

TEST_F(HDRCommand, BracketChecksRefuseWithTheirMessage)
{
    // The two dates are 31 minutes apart, just beyond the 30 minutes that a bracket may span.
    const char* const noon = "2024:05:01 12:00:00";
    const char* const later = "2024:05:01 12:31:00";
    struct Case {
        const char* why;
        std::vector<DBRecord> recs;
        const char* message;
    };
    DBRecord hdr = Exposure(0.01f, 8);
    // The same format text that a merged result carries, so a result of Make HDR cannot be fed
    // into another merge.
    hdr.SetField(PDBFformat, "TIFF 96-bit RGB");
    DBRecord noMake = Exposure(0.04f, 8);
    noMake.ClearField(PDBFmake);
    DBRecord wider = Exposure(0.04f, 8);
    wider.SetField(PDBFxsize, 9);
    DBRecord turned = Exposure(0.04f, 8);
    turned.SetField(PDBForient, 90);
    DBRecord noTime = Exposure(0.04f, 8);
    noTime.ClearField(PDBFexptime);
    // Checks are made against the first record, so a gap there counts differently from a gap
    // later. A first record without Make leaves nothing to compare and passes, while a later one
    // without it is a mismatch. Dates go the other way round: a later undated record passes, but a
    // dated one after an undated first is refused.
    DBRecord firstNoMake = Exposure(0.01f, 8);
    firstNoMake.ClearField(PDBFmake);
    std::vector<Case> cases = {
        {"nothing selected", {}, "No images selected"},
        {"an exposure time missing", {Exposure(0.01f, 8), noTime}, "Unknown image exposure(s)"},
        {"already HDR", {Exposure(0.01f, 8), hdr}, "Image(s) already in HDR format"},
        {"31 minutes apart", {Exposure(0.01f, 8, noon), Exposure(0.04f, 8, later)},
         "Exposures taken more than 30 minutes apart"},
        {"first undated, later dated", {Exposure(0.01f, 8), Exposure(0.04f, 8, noon)},
         "Exposures taken more than 30 minutes apart"},
        {"later undated", {Exposure(0.01f, 8, noon), Exposure(0.04f, 8)}, nullptr},
        {"a later record lacks Make", {Exposure(0.01f, 8), noMake},
         "Images do not match source or size"},
        {"the first lacks Make", {firstNoMake, Exposure(0.04f, 8)}, nullptr},
        {"another size", {Exposure(0.01f, 8), wider}, "Images do not match source or size"},
        {"another orientation", {Exposure(0.01f, 8), turned}, "Images do not match orientation"},
        {"a usable bracket", {Exposure(0.01f, 8), Exposure(0.04f, 8, nullptr)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ShowSelected(c.recs);
        const char* got = checkHDR(nullptr);
        // A null message means the bracket is accepted. EXPECT_STREQ takes two null pointers as
        // equal and a null against a text as different, so both outcomes fit one comparison.
        EXPECT_STREQ(got, c.message);
    }
}

TEST_F(HDRCommand, CancelledFileCheckStopsQuietly)
{
    ShowSelected({Exposure(0.01f, 8), Exposure(0.04f, 8)});
    // The check of the files on disk is made to report a cancel, which has to end the command
    // before the options dialog is reached.
    gui->exchange.cancel = true;
    EXPECT_STREQ(checkHDR(nullptr), "User cancelled");
    EXPECT_EQ(gui->exchange.Last(), "checkRecords(0,0)") << "without re-reading";
    bvtest::ModalCounter none;
    int camIndex;
    msgs.Clear();
    EXPECT_EQ(getHDROptions(&camIndex), -1);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(msgs.Count(DMCinput), 0) << "a cancel shows no message";
}

TEST_F(HDRCommand, ExposureFactorNeedsFinitePositiveSettings)
{
    // The expected factor is 87 * a * a / (asa * t). At f/8, 0.01 s and ASA 100 that is 87 * 64 /
    // 1 = 5568; at f/4 and ASA 400 it is 87 * 16 / 4 = 348. The last case comes to about 8.7e49,
    // beyond the 3.4e38 a float can hold.
    struct Case {
        const char* why;
        float t, a, asa; // asa 0: unset
        bool ok;
        float stonits;
    } cases[] = {
        {"ASA 100 when unset", 0.01f, 8, -1, true, 87.0f * 64 / (100 * 0.01f)},
        {"ASA given", 0.01f, 4, 400, true, 87.0f * 16 / (400 * 0.01f)},
        {"zero time", 0, 8, -1, false, 0},
        {"negative time", -0.01f, 8, -1, false, 0},
        {"NaN time", kNaN, 8, -1, false, 0},
        {"infinite aperture", 0.01f, INFINITY, -1, false, 0},
        {"zero aperture", 0.01f, 0, -1, false, 0},
        {"zero ASA", 0.01f, 8, 0, false, 0},
        {"NaN ASA", 0.01f, 8, kNaN, false, 0},
        {"a factor too large for a float", 1e-38f, 1e6f, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DBRecord r = Exposure(c.t, c.a);
        // A negative asa leaves the field unset, so 100 is assumed. The test is written as "not
        // less than 0" so that NaN, which is not less than 0 either, is stored and its refusal
        // gets tested.
        if (!(c.asa < 0))
            r.SetField(PDBFasa, c.asa);
        EXPECT_EQ(getStoNits(&r), c.ok);
        const DBField& f = PDBgetField(r, PDBFstonits);
        if (c.ok)
            EXPECT_FLOAT_EQ(f.GetFloat(0), c.stonits);
        else
            EXPECT_EQ(f.GetNV(), 0) << "no factor stored";
    }
    // The time is NaN, so success here can come only from the factor already stored; the settings
    // are not consulted again.
    DBRecord given = Exposure(kNaN, 8);
    given.SetField(PDBFstonits, 3.0f);
    EXPECT_TRUE(getStoNits(&given)) << "a stored factor is kept";
}

} // namespace

namespace {

// ---------------------------------------------------------------- merging

// The float RGB pixels of a TIFF, checked to be 32-bit IEEE samples.
std::vector<float> readFloatTiff(const std::string& path, int* w, int* h)
{
    // Comes back empty when the file cannot be opened or has another sample layout, so callers
    // check the size before they index the pixels.
    std::vector<float> px;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return px;
    uint32_t tw = 0, th = 0;
    uint16_t bits = 0, format = 0, spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
    // Tags left out of the file take libtiff's defaults, such as 1 bit and one sample per pixel,
    // and so fail the layout check below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // A row must be 12 bytes per pixel, three floats side by side; 240 pixels make 2880 bytes.
    // This keeps each scanline within its part of px and turns away files with separate colour
    // planes, whose rows are 4 bytes per pixel.
    if (bits == 32 && format == SAMPLEFORMAT_IEEEFP && spp == 3 &&
        TIFFScanlineSize(tif) == tmsize_t(tw) * 12) {
        px.resize(size_t(tw) * th * 3);
        for (uint32_t y = 0; y < th; y++)
            if (TIFFReadScanline(tif, &px[size_t(y) * tw * 3], y) < 0)
                px.clear();
    }
    TIFFClose(tif);
    *w = int(tw);
    *h = int(th);
    return px;
}

class HDRMerge : public HDRCommand {
protected:
    // The bracket's records with dates and a place, shown and selected.
    void ShowBracket(Bracket& b)
    {
        // Dates and latitudes differ from one record to the next, so the result shows which input
        // its fields came from: with three inputs the last has 12:00:09 and latitude 42. The
        // seconds between them stay well within the limit on a bracket's span.
        const char* dates[] = {"2024:05:01 12:00:00", "2024:05:01 12:00:04",
                               "2024:05:01 12:00:09"};
        for (size_t k = 0; k < b.recs.size(); k++) {
            b.recs[k].SetField(PDBFcapdate, dates[k % 3]);
            b.recs[k].SetField(PDBFlatitude, 40.0f + k);
            // Given to each input although they agree on it, to show that the result drops it
            // rather than inheriting it.
            b.recs[k].SetField(PDBFalbum, "Trip");
        }
        ShowSelected(b.recs);
    }
    const DBRecord* Result()
    {
        // The record belongs to the image open in the viewer, so the pointer is good while that
        // image stays open; it is null when nothing is open.
        PImageRing* ir = port.GetCurrentIR();
        return ir ? &ir->GetRec() : nullptr;
    }
};

TEST_F(HDRMerge, BracketBecomesATemporaryTiffOpenInTheViewer)
{
    hdrtest::Scene scene(240, 180, 12, 0.02);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    ShowBracket(b);
    OptionsAnswer answer;
    // Seeded again right before the merge, and once more before the reference merge below, so both
    // draw the same random numbers and their pixels can be compared exactly.
    srand(11);
    ASSERT_TRUE(makeHDR());
    EXPECT_EQ(answer.state.checked, HDRO_SAVE_RESPONSE | HDRO_ALIGN | HDRO_FINE_TUNE);

    PHDImageMaker mk;
    b.AddTo(&mk);
    // Asks the image maker directly for the steps that the ticked boxes stand for; with other
    // steps the two merges would differ.
    mk.wanted = HDRSresponse | HDRSexposures | HDRSalign;
    // No pixel memory is given; the merge provides it, and the test frees it with PfreeImage once
    // the comparison is over.
    _ImgStruct ref = {240, 180, &ICS_RGB709, 0, nullptr, nullptr};
    srand(11);
    ASSERT_TRUE(mk.GetHDImage(&ref, nullptr));

    const DBRecord* rec = Result();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(text(*rec, PDBFfile).rfind("hdrtmp", 0), 0u) << text(*rec, PDBFfile);
    EXPECT_EQ(text(*rec, PDBFlocation), b.dir.path());
    EXPECT_EQ(text(*rec, PDBFformat), "TIFF 96-bit RGB");
    EXPECT_EQ(text(*rec, PDBFmake), "Brevantoria");
    EXPECT_EQ(text(*rec, PDBFcapdate), "2024:05:01 12:00:09") << "the last input's";
    EXPECT_FLOAT_EQ(PDBgetField(*rec, PDBFlatitude).GetFloat(0), 42.0f);
    EXPECT_EQ(PDBgetField(*rec, PDBFalbum).GetNV(), 0);
    EXPECT_EQ(PDBgetField(*rec, PDBFmodtime).GetNV(), 0);
    EXPECT_FLOAT_EQ(PDBgetField(*rec, PDBFstonits).GetFloat(0), mk.GetStoNits(-1));
    const DBField& history = PDBgetField(*rec, PDBFhistory);
    ASSERT_EQ(history.GetNV(), 1);
    EXPECT_STREQ(history.GetString(0),
                 "Brevantoria created HDR image from 'e0.tif' 'e1.tif' 'e2.tif'");
    // This callback ties the file's life to the open image, which is why closing the image at the
    // end of the test removes the file.
    EXPECT_EQ(port.GetCurrentIR()->closecb, &PIsaveDelete);
    // A null name has to stop the test here, since the comparison that follows would report it
    // less clearly.
    ASSERT_NE(offeredSaveName(*rec), nullptr);
    EXPECT_STREQ(offeredSaveName(*rec), "e0 HDR.tif") << "the first source's name, not hdrtmp";
    EXPECT_EQ(gCamResponse.GetSize(), 1) << "the new response is saved";
    EXPECT_STREQ(gCamResponse[0][CDBFmake].GetString(), "Brevantoria");

    const std::string path = b.dir.File(text(*rec, PDBFfile));
    EXPECT_EQ(PDBgetField(*rec, PDBFnbytes).GetInt(0), fileSize(path));
    int w = 0, h = 0;
    std::vector<float> px = readFloatTiff(path, &w, &h);
    ASSERT_EQ(px.size(), size_t(240) * 180 * 3);
    // Differences are counted and reported once; the image has 240 * 180 * 3 = 129600 samples, and
    // a check for each could flood the log.
    size_t differ = 0;
    for (int y = 0; y < 180; y++) {
        // Rows are found through rowsize, the stride in bytes, since a row in memory may be longer
        // than its pixels.
        const float* row = reinterpret_cast<const float*>(ref.img + size_t(y) * ref.rowsize);
        for (int x = 0; x < 240 * 3; x++)
            differ += px[size_t(y) * 240 * 3 + x] != row[x];
    }
    EXPECT_EQ(differ, 0u) << "the file holds the merged pixels";
    PfreeImage(&ref);
    mk.Done();

    Paint();
    bvtest::ShotNotBlank(viewer(), "viewer_hdr_merged");
    EXPECT_TRUE(port.CloseImage(false));
    EXPECT_TRUE(bvtest::FilesStarting(b.dir.path(), "hdrtmp").empty()) << "closing deletes the file";
}

// A flat scene in two exposures leaves the response unsolvable.
struct FlatPair {
    // The bracket is built from the scene, so the scene has to be declared first: members are
    // initialised in the order they are declared.
    hdrtest::Scene scene{96, 72, 8, 1.0};
    Bracket bracket{scene, hdrtest::cubicResponse, 2};
};

TEST_F(HDRMerge, UnsolvedResponseFallsBackToTheGenericOneOnOK)
{
    FlatPair f;
    ShowBracket(f.bracket);
    OptionsAnswer answer;
    // The answer waits in the window double before makeHDR() runs, because the question comes up
    // in the middle of the merge.
    gui->windows.answers = {QB_ANSWER_OK};
    ASSERT_TRUE(makeHDR());
    const std::string asked = "AskMessage(Camera Response,Use generic camera response instead?," +
                              std::to_string(QB_OK | QB_CANCEL) + ")";
    EXPECT_EQ(std::count(gui->windows.calls.begin(), gui->windows.calls.end(), asked), 1);
    const DBField& history = PDBgetField(*Result(), PDBFhistory);
    // The first line is the usual one about creating the image; the second records that the
    // response was generic. The response table stays empty although the Save box is ticked by
    // default for such a bracket.
    ASSERT_EQ(history.GetNV(), 2);
    EXPECT_STREQ(history.GetString(1), "Used generic camera response");
    EXPECT_EQ(gCamResponse.GetSize(), 0) << "a generic response is not saved";
}

TEST_F(HDRMerge, CancelAtTheResponseQuestionWritesNothing)
{
    FlatPair f;
    ShowBracket(f.bracket);
    OptionsAnswer answer;
    // Refusing the generic response ends the merge with no response to use, so makeHDR() fails,
    // but as the user's own choice: no input error is posted and nothing is left on disk.
    gui->windows.answers = {QB_ANSWER_CANCEL};
    msgs.Clear();
    EXPECT_FALSE(makeHDR());
    EXPECT_EQ(gui->windows.Count("AskMessage"), 1);
    EXPECT_TRUE(bvtest::FilesStarting(f.bracket.dir.path(), "hdrtmp").empty());
    EXPECT_EQ(port.GetCurrentIR(), nullptr);
    EXPECT_EQ(msgs.Count(DMCinput), 0);
}

TEST_F(HDRMerge, SavedResponseIsUsedAndKept)
{
    hdrtest::Scene scene(240, 180, 12, 0.02);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    // Saved before the command runs, so the dialog offers Use instead of Save and skips extra
    // exposures by default.
    SaveResponse(true);
    ShowBracket(b);
    OptionsAnswer answer;
    srand(11);
    ASSERT_TRUE(makeHDR());
    EXPECT_EQ(answer.state.checked, HDRO_USE_RESPONSE | HDRO_ALIGN | HDRO_FINE_TUNE |
                                        HDRO_SKIP_EXTRA);
    PHDImageMaker mk;
    b.AddAdopted(&mk, HDRSresponse | HDRSexposures | HDRSalign | HDRSskipextra);
    _ImgStruct ref = {240, 180, &ICS_RGB709, 0, nullptr, nullptr};
    srand(11);
    ASSERT_TRUE(mk.GetHDImage(&ref, nullptr));
    EXPECT_FLOAT_EQ(PDBgetField(*Result(), PDBFstonits).GetFloat(0), mk.GetStoNits(-1));
    int w = 0, h = 0;
    const std::string path = b.dir.File(text(*Result(), PDBFfile));
    std::vector<float> px = readFloatTiff(path, &w, &h);
    ASSERT_EQ(px.size(), size_t(240) * 180 * 3);
    // One row in the middle is compared, row 90 of 180, which starts at sample 90 * 240 * 3 =
    // 64800 of the file's pixels. The loop stops at the first difference.
    const float* row = reinterpret_cast<const float*>(ref.img + size_t(90) * ref.rowsize);
    for (int x = 0; x < 240 * 3; x++)
        ASSERT_EQ(px[size_t(90) * 240 * 3 + x], row[x]) << x;
    EXPECT_EQ(gCamResponse.GetSize(), 1);
    EXPECT_EQ(gCamResponse[0][CDBFgreen].GetNV(), 4) << "the saved curve stays as it was";
    PfreeImage(&ref);
    mk.Done();
}

// Each refusal from its own selection: its message, and no file left.
TEST_F(HDRMerge, FailuresLeaveNoFile)
{
    hdrtest::Scene scene(32, 24, 4, 0.1);
    Bracket b(scene, hdrtest::cubicResponse, 2);
    struct Case {
        const char* why;
        std::vector<DBRecord> recs;
        int cls;
        const char* message;
    };
    DBRecord hdr = b.recs[1];
    hdr.SetField(PDBFformat, "TIFF 96-bit RGB");
    DBRecord unknown = b.recs[1];
    // Both fields have to go: a stored factor is accepted without looking at the exposure time, so
    // clearing the time alone would leave the exposure known.
    unknown.ClearField(PDBFstonits);
    unknown.ClearField(PDBFexptime);
    DBRecord missing = b.recs[1];
    missing.SetField(PDBFfile, "gone.tif");
    // A null message means that the wording is not fixed; the case then asks only for some reason
    // after the opening line of the box. Its class of -1 is not used.
    std::vector<Case> cases = {
        {"unknown exposure", {b.recs[0], unknown}, DMCinput, "Unknown image exposure(s)"},
        {"already HDR", {b.recs[0], hdr}, DMCinput, "Image(s) already in HDR format"},
        {"51 inputs", std::vector<DBRecord>(51, b.recs[0]), DMCparameter, "Too many input images"},
        {"a missing file", {b.recs[0], missing}, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ShowSelected(c.recs);
        // Accepts the options dialog in the cases that get that far; the others are refused before
        // it.
        WhenShown ok([](wxDialog* d) { d->EndModal(wxID_OK); });
        msgs.Clear();
        // Emptied for each case, so that the one box expected below belongs to this case.
        gui->windows.boxes.clear();
        EXPECT_FALSE(makeHDR());
        if (c.message) {
            EXPECT_EQ(msgs.Count(c.cls, c.message), 1);
        }
        // the box gives the reason, not the status line alone
        ASSERT_EQ(gui->windows.boxes.size(), 1u) << msgs.Dump();
        const wxString said = gui->windows.boxes.back().message;
        EXPECT_TRUE(said.StartsWith("The HDR image could not be made.\n")) << said;
        if (c.message)
            EXPECT_TRUE(said.EndsWith(c.message)) << said;
        else
            EXPECT_GT(said.size(), strlen("The HDR image could not be made.\n")) << said;
        EXPECT_TRUE(bvtest::FilesStarting(b.dir.path(), "hdrtmp").empty());
        EXPECT_EQ(port.GetCurrentIR(), nullptr);
    }
}

// Points the strips of a little-endian TIFF's first directory past the
// end of the file: the header reads, the pixels do not.
bool loseStrips(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    // Reads n bytes, at most 4, as a little-endian number: bytes 01 02 give 2 << 8 | 1 = 513. A
    // failed seek or read gives 0.
    auto get = [f](long at, int n) {
        uint32_t v = 0;
        uint8_t b[4] = {};
        if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(b, 1, size_t(n), f) != size_t(n))
            return uint32_t(0);
        for (int i = n - 1; i >= 0; i--)
            v = v << 8 | b[i];
        return v;
    };
    bool done = false;
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory, which opens with a
    // two-byte count of its entries.
    const uint32_t ifd = get(4, 4);
    const uint32_t n = get(long(ifd), 2);
    for (uint32_t k = 0; k < n && !done; k++) {
        // Entries are 12 bytes each, after the count. With the directory at 8, entry 3 starts at 8
        // + 2 + 36 = 46.
        const long entry = long(ifd) + 2 + 12 * long(k);
        if (get(entry, 2) != TIFFTAG_STRIPOFFSETS || get(entry + 2, 2) != TIFF_LONG)
            continue;
        const uint32_t strips = get(entry + 4, 4);
        // A single 4-byte offset is kept in the entry itself; with more strips the entry holds the
        // position of an array of them.
        const long at = strips == 1 ? entry + 8 : long(get(entry + 8, 4));
        // Read as a little-endian number this is 0x7ffffff0, close to 2 GB and far past the end of
        // the small test file.
        const uint8_t far[4] = {0xf0, 0xff, 0xff, 0x7f};
        done = true;
        // The seek before each write is needed even where the position is already right, since C
        // wants one between reading and writing the same stream.
        for (uint32_t i = 0; i < strips && done; i++)
            done = std::fseek(f, at + 4 * long(i), SEEK_SET) == 0 &&
                   std::fwrite(far, 1, 4, f) == 4;
    }
    // fclose comes first so that the file is closed whatever done says, and a failed flush also
    // counts as failure.
    return std::fclose(f) == 0 && done;
}

// A merge that fails half way, the pixels of its second exposure lost
// after it was selected: the progress box closes and an error box says
// why.
TEST_F(HDRMerge, FailedMergeClosesTheBoxAndSaysWhy)
{
    hdrtest::Scene scene(240, 180, 12, 0.02);
    Bracket b(scene, hdrtest::cubicResponse, 3);
    ShowBracket(b);
    // Done after the selection, so the records were made from a whole file and the loss comes to
    // light only when the merge reads the pixels.
    ASSERT_TRUE(loseStrips(b.dir.File("e1.tif")));
    OptionsAnswer answer;
    // Cleared so that the progress box counted below was opened by this merge.
    gui->windows.calls.clear();
    EXPECT_FALSE(makeHDR());
    EXPECT_GE(gui->windows.Count("OpenProgress"), 1) << msgs.Dump();
    EXPECT_FALSE(gui->windows.progressShown)
        << "the box stayed at " << gui->windows.progressPercent;
    ASSERT_FALSE(gui->windows.boxes.empty()) << msgs.Dump();
    const MessageQuestion& box = gui->windows.boxes.back();
    EXPECT_EQ(box.title, "Make HDR") << box.message;
    EXPECT_EQ(box.icon, BOX_ERROR);
    EXPECT_TRUE(box.message.StartsWith("The HDR image could not be made.\n")) << box.message;
    EXPECT_TRUE(bvtest::FilesStarting(b.dir.path(), "hdrtmp").empty());
    EXPECT_EQ(port.GetCurrentIR(), nullptr);
}

TEST_F(HDRMerge, UnwritableFolderGivesTheWriteError)
{
    DBRecord in = Exposure(0.01f, 8);
    // The temporary file goes into the folder of the selected image, so a folder that does not
    // exist makes the write fail without touching any permissions.
    in.SetField(PDBFlocation, (dir.path() + "/no such folder").c_str());
    ShowSelected({in});
    _ImgStruct img = dispt::MakeImage<float>(4, 3, &ICS_RGB709, [](int, int, int) {
        return 0.5f;
    });
    DBRecord result(&PDBFInfo);
    EXPECT_FALSE(saveTempHDR(&result, &img));
    EXPECT_EQ(msgs.Count(DMCdata, "Error writing temporary TIFF '" + dir.path() +
                                      "/no such folder/hdrtmp'"),
              1);
    // The result must not name a file that was not written.
    EXPECT_EQ(PDBgetField(result, PDBFfile).GetNV(), 0);
    PfreeImage(&img);
}

} // namespace

namespace {

// The options dialog answered by the toolkit's test expectations, as the
// program shows it, its boxes noted.
class ExpectHDROptions : public wxExpectModalBase<HDROptions> {
public:
    ExpectHDROptions(int answer, int* checked) : answer(answer), checked(checked) {}

protected:
    // This method is const, so the options are passed out through a pointer. They are read while
    // the dialog is still open, and the returned value becomes the answer of its ShowModal().
    int OnInvoked(HDROptions* dialog) const override
    {
        *checked = dialog->get_hdr_options();
        return answer;
    }

private:
    int answer;
    int* checked;
};

TEST_F(HDRMerge, RealBoxesAnswerTheOptionsAndTheResponseQuestion)
{
    bvtest::DialogDoubles dialogs;
    FlatPair f;
    ShowBracket(f.bracket);
    // -1 is not a possible set of boxes, so it shows when the dialog was not reached.
    int checked = -1;
    bool made = false;
    // The dialogs are expected in this order, first the options and then the question about the
    // response; a missing or additional one fails the test.
    wxTEST_DIALOG(made = makeHDR(), ExpectHDROptions(wxID_OK, &checked),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("the camera response"));
    EXPECT_TRUE(made);
    EXPECT_EQ(checked, HDRO_SAVE_RESPONSE | HDRO_ALIGN | HDRO_FINE_TUNE);
    // Two history lines mean the generic response was used, so the OK of the real message box
    // reached the merge.
    EXPECT_EQ(PDBgetField(*Result(), PDBFhistory).GetNV(), 2);

    ctx()->SelectAll(); // the viewer followed its new image in the browser
    wxTEST_DIALOG(made = makeHDR(), ExpectHDROptions(wxID_OK, &checked),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("the camera response"));
    EXPECT_FALSE(made);
    // The first result is still open in the viewer, so its file remains; a second file would mean
    // that the cancelled merge had written one.
    EXPECT_EQ(bvtest::FilesStarting(f.bracket.dir.path(), "hdrtmp").size(), 1u) << "only the first";
}

} // namespace
