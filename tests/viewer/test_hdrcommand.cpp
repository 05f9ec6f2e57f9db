// Make HDR on the browser's selection: the option boxes, the checks of the
// bracket, the merge into a temporary TIFF opened in the viewer, and the
// camera response fallbacks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <tiffio.h>
#include <wx/checkbox.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "hdrcommand.h"
#include "hdroptions.h"
#include "main.h"
#include "pipeline/test_hdr_bracket.h"
#include "tempresult.h"
#include "viewer_fixture.h"

namespace {

using bvtest::WhenShown;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The files of a folder whose names begin with prefix.
std::vector<std::string> filesStarting(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

std::string text(const DBRecord& r, PDBFieldID id, int i = 0)
{
    const char* s = PDBgetField(r, id).GetString(i);
    return s ? s : "";
}

class HDRCommand : public bvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        hdrRememberedOptions() = -13;
        gCamResponse.Init(&CDBFInfo);
        srand(11);
    }
    void TearDown() override
    {
        gCamResponse.Init(nullptr);
        ViewerTest::TearDown();
    }
    // Shows the records in the browser, all selected.
    void ShowSelected(const std::vector<DBRecord>& recs)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(dir.path().c_str());
        for (const DBRecord& r : recs)
            ctx()->Display().NewRecord() = r;
        ctx()->SelectAll();
    }
    // A record of an exposure by settings alone (no file needed).
    DBRecord Exposure(float t, float a, const char* date = nullptr)
    {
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
        DBRecord& r = gCamResponse.NewRecord();
        r.Init(&CDBFInfo, false);
        r.SetField(CDBFmake, "Brevantoria");
        r.SetField(CDBFmodel, "Test Camera");
        const float c[4] = {0, 0.2f, 0.3f, 0.5f};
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
    explicit OptionsAnswer(int answer = wxID_OK)
        : hook([this, answer](wxDialog* d) {
              HDROptions* o = dynamic_cast<HDROptions*>(d);
              if (o) {
                  for (int bit = 1; bit <= HDRO_SKIP_EXTRA; bit <<= 1) {
                      state.enabled |= o->Box(bit)->IsEnabled() ? bit : 0;
                      state.checked |= o->Box(bit)->IsEnabled() && o->Box(bit)->GetValue() ? bit : 0;
                  }
                  state.descr = std::string(o->description()->GetLabel().utf8_str());
              }
              d->EndModal(answer);
          })
    {
    }
    BoxState state;
    WhenShown hook;
};

// ---------------------------------------------------------------- options

TEST_F(HDRCommand, OptionBoxesFollowTheSelectionAndTheSavedResponse)
{
    struct Case {
        const char* why;
        int n;
        int saved; // 0 none, 1 with curves, 2 without Green
        bool named;
        int enabled, checked;
    } cases[] = {
        {"one image: every box off", 1, 0, true, 0, 0},
        {"one image with a saved response uses it", 1, 1, true, 0x01, 0x01},
        {"a bracket of a named camera saves its response", 3, 0, true, 0x7E, 0x32},
        {"a bracket with a saved response uses it", 3, 1, true, 0x7F, 0x71},
        {"a response without Green is not saved", 2, 2, true, 0x7E, 0x32},
        {"an unnamed camera cannot save", 3, 0, false, 0x7C, 0x70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        hdrRememberedOptions() = -13;
        gCamResponse.Init(&CDBFInfo);
        if (c.saved)
            SaveResponse(c.saved == 1);
        std::vector<DBRecord> recs;
        for (int i = 0; i < c.n; i++) {
            recs.push_back(Exposure(0.01f * (i + 1), 8));
            if (!c.named) {
                recs.back().ClearField(PDBFmake);
                recs.back().ClearField(PDBFmodel);
            }
        }
        ShowSelected(recs);
        OptionsAnswer answer;
        int camIndex = -2;

        EXPECT_EQ(getHDROptions(&camIndex), c.checked);
        EXPECT_EQ(answer.hook.shown, 1);
        EXPECT_EQ(answer.state.enabled, c.enabled);
        EXPECT_EQ(answer.state.checked, c.checked);
        EXPECT_EQ(camIndex, c.saved && c.named ? 0 : -1);
        EXPECT_EQ(answer.state.descr, c.named ? "Brevantoria Test Camera" : "");
        EXPECT_EQ(hdrRememberedOptions(), c.checked);
    }
}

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
    dialog.set_hdr_options(-1, -1, -1);
    EXPECT_EQ(dialog.get_hdr_options(), 0);
    dialog.set_hdr_options(HDRO_ALIGN, 0, 0);
    EXPECT_EQ(dialog.get_hdr_options(), HDRO_ALIGN) << "forced on though the value lacks it";
    dialog.Box(HDRO_ALIGN)->SetValue(false);
    EXPECT_EQ(dialog.get_hdr_options(), 0) << "the user may still uncheck it";
    dialog.set_hdr_options(0, HDRO_USE_RESPONSE, -1);
    EXPECT_EQ(dialog.get_hdr_options(), 0x7E);
    dialog.set_hdr_options(~0x7F, ~0x7F, 0x55);
    EXPECT_EQ(dialog.get_hdr_options(), 0x55) << "bits above 6 are ignored";
}

// ---------------------------------------------------------------- checks

TEST_F(HDRCommand, BracketChecksRefuseWithTheirMessage)
{
    const char* const noon = "2024:05:01 12:00:00";
    const char* const later = "2024:05:01 12:31:00";
    struct Case {
        const char* why;
        std::vector<DBRecord> recs;
        const char* message;
    };
    DBRecord hdr = Exposure(0.01f, 8);
    hdr.SetField(PDBFformat, "TIFF 96-bit RGB");
    DBRecord noMake = Exposure(0.04f, 8);
    noMake.ClearField(PDBFmake);
    DBRecord wider = Exposure(0.04f, 8);
    wider.SetField(PDBFxsize, 9);
    DBRecord turned = Exposure(0.04f, 8);
    turned.SetField(PDBForient, 90);
    DBRecord noTime = Exposure(0.04f, 8);
    noTime.ClearField(PDBFexptime);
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
        EXPECT_STREQ(got, c.message);
    }
}

TEST_F(HDRCommand, CancelledFileCheckStopsQuietly)
{
    ShowSelected({Exposure(0.01f, 8), Exposure(0.04f, 8)});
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
        if (!(c.asa < 0))
            r.SetField(PDBFasa, c.asa);
        EXPECT_EQ(getStoNits(&r), c.ok);
        const DBField& f = PDBgetField(r, PDBFstonits);
        if (c.ok)
            EXPECT_FLOAT_EQ(f.GetFloat(0), c.stonits);
        else
            EXPECT_EQ(f.GetNV(), 0) << "no factor stored";
    }
    DBRecord given = Exposure(kNaN, 8);
    given.SetField(PDBFstonits, 3.0f);
    EXPECT_TRUE(getStoNits(&given)) << "a stored factor is kept";
}

} // namespace
