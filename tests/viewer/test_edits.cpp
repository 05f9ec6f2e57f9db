// The viewer's edits of the current record, driven through its menu
// items: crop, red-eye and spot-meter regions, reorientation, calibration,
// the title and caption, and the panorama anchors; each on a catalog
// record (one named change, undone and redone by the controller) and on a
// picture the browser does not show (a private copy, Undo disabled).
#include "viewer_fixture.h"

#include <algorithm>
#include <cstdio>

#include <wx/textctrl.h>
#include <wx/testing.h>
#include <wx/textdlg.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include "main.h"
#include "phdrimg.h"
#include "pipeline/test_pano_scene.h"
#include "ppano.h"
#include "preference.h"
#include "psetfield.h"
#include "support/dialogdoubles.h"

using namespace bvtest;

namespace {

// Works on two copies of a record, the browser's (Shown) and the viewer's (CurrRec), and its tests
// compare both after an edit. Global state that the viewer reads is replaced in SetUp and given
// back in TearDown.
class Edits : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // The preferences are global, so they are dropped and linked anew before each test; a
        // value set by an earlier one cannot change the outcome.
        FreePreferences();
        BuildPreferenceLinks();
        // The viewer reports to the Info window through this global pointer. The recording double
        // takes its place so that the tests can count Redraw and UpdateTitleAlbum.
        savedInfo = gInfo;
        gInfo = &info;
    }
    void TearDown() override
    {
        // The double is a member and dies with the fixture, so the global must stop pointing at it
        // here.
        gInfo = savedInfo;
        ViewerTest::TearDown();
        FreePreferences();
        // The camera response table is global too; without this a response stored by AddResponse
        // would still be found by the next test.
        gCamResponse.Init(nullptr);
    }
    // A catalog holding the pictures, shown and selected, the viewer open
    // on the first, the undo history empty.
    void OpenInCatalog(const std::vector<std::string>& paths)
    {
        // A failed ASSERT leaves only this helper, not the calling test. The catalog has to be
        // open before AddRecords, which stores the shown pictures in it.
        ASSERT_TRUE(main->OpenCatalog(dir.File("edits.qvc").c_str()));
        ShowInCatalog(paths);
        ASSERT_EQ(ctx()->AddRecords(), (int)paths.size()) << msgs.Dump();
        main->SetUndoable(false);
        // The viewer opens what is selected, so all the pictures are selected first; the image
        // count at the end confirms that none was left out.
        ctx()->SelectNone();
        for (int i = 0; i < (int)paths.size(); ++i)
            ctx()->Select(i, true);
        port.OpenImager(0);
        ASSERT_EQ(viewer()->ImageCount(), (int)paths.size());
    }
    // A picture outside the browser, as a temporary result is.
    void OpenAlone(const DBRecord& rec)
    {
        // The browser is emptied first, so the record added to the viewer has no counterpart there
        // and an edit can reach only the viewer's copy.
        Show({});
        ASSERT_TRUE(port.AddImage(rec));
    }
    // Fetched anew on each use, because Advance, opening and closing change which image is
    // current.
    PImageRing* ir() { return viewer()->GetCurrentIR(); }
    // Selects r in stored pixels and lets the panel show it.
    void Select(_ImgRect r)
    {
        // An _ImgRect lists left, right, top, bottom, while the record fields store left, top,
        // right, bottom. Thus {10, 60, 20, 70} is expected back as {10, 20, 60, 70}.
        ir()->SetOrigSelection(&r);
        Paint();
        ASSERT_TRUE(viewer()->panel()->rect_shown());
    }
    void Run(int id)
    {
        // The event is handled before ProcessWindowEvent returns, so a test can check the result
        // on its next line without yielding.
        wxCommandEvent event(wxEVT_MENU, id);
        viewer()->ProcessWindowEvent(event);
    }
    static std::vector<int> Ints(const DBRecord& rec, PDBFieldID id)
    {
        const DBField& f = PDBgetField(rec, id);
        // A field without values gives an empty vector, equal to kNone; Get is then not called, as
        // there is no buffer to fill.
        std::vector<int> v(f.GetNV());
        if (!v.empty())
            f.Get(v.data(), (int)v.size());
        return v;
    }
    std::vector<int> ViewerInts(PDBFieldID id) { return Ints(*viewer()->CurrRec(), id); }
    // The frame double's latest call, whatever it was. An edit that should echo nothing is
    // therefore checked through the count in Echoes instead.
    std::string Echo() { return gui->frame->Last(); }
    int Echoes() { return gui->frame->Count("EchoAction"); }

    RecordingInfo info;
    InfoOps* savedInfo = nullptr;
};

const std::vector<int> kNone;

// The default type is 8-bit. The calibration tests pass IDTfloat, since calibration is refused for
// a picture that is not HDR.
dispt::FakeSpec Size(int w, int h, int dtype = IDTubyte)
{
    dispt::FakeSpec s;
    s.w = w;
    s.h = h;
    s.dtype = dtype;
    return s;
}

} // namespace

TEST_F(Edits, CropIsOneChangeThatUndoAndRedoRestore)
{
    OpenInCatalog({Fake("a", Size(100, 80))});
    Select({10, 60, 20, 70});
    Run(VID_CROP);
    const std::vector<int> crop = {10, 20, 60, 70};
    // The browser's record and the viewer's copy are checked separately, as either could be left
    // behind by an edit, an undo or a redo.
    EXPECT_EQ(Ints(Shown(0), PDBFcrop), crop);
    EXPECT_EQ(ViewerInts(PDBFcrop), crop) << "the view takes the record";
    EXPECT_EQ(Echo(), "EchoAction(Cropped,1)");
    EXPECT_FALSE(main->ChangePending());
    EXPECT_EQ(browser.cells[0].Last(), "set_final(0)");
    EXPECT_EQ(browser.Last(), "Refresh(0)");
    EXPECT_EQ(info.Count("Redraw"), 1);
    EXPECT_TRUE(viewer()->changed());
    EXPECT_FALSE(viewer()->panel()->rect_shown());
    // The selection has to go with the crop: the same command run without one removes the crop, as
    // the end of this test shows.
    EXPECT_EQ(ir()->SomeSelected(), 0);
    EXPECT_NE(Label(ID_UNDO).find("Crop"), std::string::npos) << Label(ID_UNDO);
    // With a crop stored and nothing selected the item offers its own reversal, so the label
    // follows the record and the selection.
    EXPECT_EQ(Label(VID_CROP), "Crop Undo\tCtrl-S");

    // Undo and Redo are called on the controller, not the viewer; the viewer must still follow
    // both.
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(Ints(Shown(0), PDBFcrop), kNone);
    EXPECT_EQ(ViewerInts(PDBFcrop), kNone);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(Ints(Shown(0), PDBFcrop), crop);
    EXPECT_EQ(ViewerInts(PDBFcrop), crop);

    // Without a selection the narrowing crop goes.
    Run(VID_CROP);
    EXPECT_EQ(Ints(Shown(0), PDBFcrop), kNone);
    EXPECT_EQ(Echo(), "EchoAction(Uncropped,1)");
    EXPECT_NE(Label(ID_UNDO).find("Uncrop"), std::string::npos) << Label(ID_UNDO);
}

TEST_F(Edits, ARubberBandThenCtrlSCrops)
{
    OpenInCatalog({Tiff("p.tif", 800, 600)});
    viewer()->SetSize(900, 700);
    Yield();
    // At any other zoom the 200 by 160 drag would not come out as 200 by 160 stored pixels.
    Run(ID_ZOOM_100);
    Paint();
    ImagePanel* panel = viewer()->panel();
    // The simulated Ctrl-S at the end goes to the window with the keyboard focus, so the panel
    // needs it.
    panel->SetFocus();
    Yield();
    wxUIActionSimulator sim;
    // The simulator moves the real pointer and takes screen coordinates, hence the conversion of
    // the panel's corner.
    const wxPoint origin = panel->ClientToScreen(wxPoint(0, 0));
    sim.MouseMove(origin + wxPoint(100, 80));
    // Yielding between the steps lets the panel handle each mouse event before the next; otherwise
    // the press and the moves might not be seen as a drag.
    Yield();
    sim.MouseDown();
    Yield();
    sim.MouseMove(origin + wxPoint(300, 240));
    Yield();
    sim.MouseUp();
    Yield(10);
    ASSERT_TRUE(panel->rect_shown());
    _ImgRect band;
    // Read before the crop, which clears the selection; the stored crop is later compared with
    // exactly this rectangle.
    ASSERT_TRUE(ir()->GetOrigSelection(&band));
    // The drag runs from (100, 80) to (300, 240). The tolerance of 3 allows for rounding at the
    // edges of the band.
    EXPECT_NEAR(band.xright - band.xleft, 200, 3) << "at 100% a view pixel is a stored one";
    EXPECT_NEAR(band.ybottom - band.ytop, 160, 3);
    sim.Char('s', wxMOD_CONTROL);
    Yield(10);
    EXPECT_EQ(Ints(Shown(0), PDBFcrop),
              (std::vector<int>{band.xleft, band.ytop, band.xright, band.ybottom}))
        << "Ctrl-S cropped";
    EXPECT_EQ(Echo(), "EchoAction(Cropped,1)");
    EXPECT_FALSE(panel->rect_shown());
    Paint();
    SaveScreenshot(viewer(), "viewer_cropped");
}

TEST_F(Edits, RefusedEditsChangeNothingAndLeaveNoChangePending)
{
    OpenInCatalog({Fake("a", Size(100, 100))});
    const DBRecord before = Shown(0);
    struct Row {
        const char* why;
        int id;
        _ImgRect sel; // empty: none
    };
    // The picture has 10000 pixels, so 1/25 is 400. The rectangle of 21 by 20 has 420, just above
    // the limit for red eye.
    const Row rows[] = {
        {"crop without a crop to undo", VID_CROP, {0, 0, 0, 0}},
        {"red eye without regions", VID_RED_EYE, {0, 0, 0, 0}},
        {"spot-meter without regions", VID_SPOT_METER, {0, 0, 0, 0}},
        {"red eye above 1/25 of the picture", VID_RED_EYE, {0, 21, 0, 20}},
        {"calibration of a picture that is not HDR", VID_CALIBRATION, {40, 50, 40, 50}},
    };
    for (const Row& row : rows) {
        // The image ring and the panel each hold a selection, so both are cleared; otherwise one
        // row's rectangle would be seen by the next.
        ir()->ClearSelection();
        viewer()->panel()->clear_selection();
        // A row of zeros means no selection, which is just what the first three rows need for
        // their refusal.
        if (row.sel.xright > row.sel.xleft) {
            ir()->SetOrigSelection(&row.sel);
            Paint();
        }
        Run(row.id);
        EXPECT_TRUE(Shown(0) == before) << row.why;
        EXPECT_FALSE(main->ChangePending()) << row.why;
        EXPECT_EQ(Echoes(), 0) << row.why;
        EXPECT_FALSE(viewer()->changed()) << row.why;
    }
    EXPECT_EQ(gui->windows.calls.size(), 0u) << "nothing asked";
}

TEST_F(Edits, RedEyeTakesAFiftiethAndClearsAllAtOnce)
{
    OpenInCatalog({Fake("a", Size(100, 100))});
    // 20 by 20 is 400 of 10000 pixels; the limit itself is still accepted, and only a larger
    // region is refused.
    Select({0, 20, 0, 20}); // exactly 1/25
    Run(VID_RED_EYE);
    EXPECT_EQ(Ints(Shown(0), PDBFredeye), (std::vector<int>{0, 0, 20, 20}));
    EXPECT_EQ(Echo(), "EchoAction(Removed red-eye in,1)");
    EXPECT_FALSE(viewer()->panel()->rect_shown());
    EXPECT_EQ(info.Count("Redraw"), 0) << "regions leave the Info picture";
    Select({30, 40, 30, 40});
    Run(VID_RED_EYE);
    // A new region is appended as four more integers after those already stored, which keep their
    // order.
    EXPECT_EQ(Ints(Shown(0), PDBFredeye), (std::vector<int>{0, 0, 20, 20, 30, 30, 40, 40}));
    EXPECT_EQ(Label(VID_RED_EYE), "RedEye Undo");
    // The last edit cleared the selection, so this run takes the undo path and drops both regions
    // in one change.
    Run(VID_RED_EYE);
    EXPECT_EQ(Ints(Shown(0), PDBFredeye), kNone);
    EXPECT_EQ(Echo(), "EchoAction(Undid red-eye removal in,1)");
}

TEST_F(Edits, TheTwentyFifthRedEyeRegionIsStoredBeyondItOnlyTheFirst24Stay)
{
    DBRecord rec = dispt::RecordOf(Fake("a", Size(100, 100)));
    std::vector<int> many;
    // Makes 26 regions of {1, 1, 3, 3}: in each group of four the first two integers are 1 and the
    // last two 3.
    for (int i = 0; i < 26 * 4; ++i)
        many.push_back(i % 4 < 2 ? 1 : 3);
    // 96 integers are 24 regions, so the new one is the 25th and brings the field to 100 integers.
    dispt::SetInts(&rec, PDBFredeye, std::vector<int>(many.begin(), many.begin() + 96));
    OpenAlone(rec);
    Select({50, 52, 60, 62});
    Run(VID_RED_EYE);
    std::vector<int> got = ViewerInts(PDBFredeye);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(std::vector<int>(got.end() - 4, got.end()), (std::vector<int>{50, 60, 52, 62}));

    // With 26 regions stored the count must come down: 24 stay, two are dropped, and the new one
    // goes last, again 100 integers in all.
    dispt::SetInts(&rec, PDBFredeye, many);
    OpenAlone(rec);
    Select({50, 52, 60, 62});
    Run(VID_RED_EYE);
    got = ViewerInts(PDBFredeye);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(std::vector<int>(got.end() - 4, got.end()), (std::vector<int>{50, 60, 52, 62}));
}

TEST_F(Edits, SpotMeteringTwiceThenClearing)
{
    OpenInCatalog({Fake("a", Size(100, 100))});
    Select({10, 30, 10, 30});
    Run(VID_SPOT_METER);
    EXPECT_EQ(Echo(), "EchoAction(Spot-metered,1)");
    EXPECT_EQ(ir()->SomeSelected(), 0);
    // 40 by 40 is 1600 of 10000 pixels, four times what red-eye removal accepts.
    Select({50, 90, 50, 90}); // above 1/25: spots have no limit
    Run(VID_SPOT_METER);
    EXPECT_EQ(Ints(Shown(0), PDBFspotexp),
              (std::vector<int>{10, 10, 30, 30, 50, 50, 90, 90}));
    ir()->ClearSelection();
    viewer()->panel()->clear_selection();
    Run(VID_SPOT_METER);
    EXPECT_EQ(Ints(Shown(0), PDBFspotexp), kNone);
    EXPECT_EQ(Echo(), "EchoAction(Undid spot-metering in,1)");
    // The clearing was one change, so a single undo returns all eight integers, four for each
    // spot.
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(ViewerInts(PDBFspotexp).size(), 8u) << "undo gives both regions back";
}

TEST_F(Edits, ReorientItemsTurnTheRecord)
{
    OpenInCatalog({Fake("a", Size(100, 80))});
    Run(ID_ROTATE_RIGHT);
    EXPECT_EQ(PDBgetField(Shown(0), PDBForient).GetInt(0), 90);
    EXPECT_EQ(Echo(), "EchoAction(Reoriented,1)");
    EXPECT_EQ(browser.cells[0].Last(), "set_final(0)");
    EXPECT_EQ(info.Count("Redraw"), 1);
    Run(ID_FLIP_HORIZ);
    EXPECT_EQ(PDBgetField(*viewer()->CurrRec(), PDBFflip).GetInt(0), 1);
    // The echo count below stays at 2, from the rotation and the flip, which shows that no empty
    // change was recorded.
    EXPECT_TRUE(viewer()->Reorient(PC_NONE)) << "command 0 does nothing and succeeds";
    EXPECT_EQ(Echoes(), 2);
    // The flip is taken back first, then the rotation. The orientation ends with no value at all,
    // as before, rather than with a stored 0.
    ASSERT_TRUE(main->Undo());
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(PDBgetField(*viewer()->CurrRec(), PDBForient).GetNV(), 0);
}

TEST_F(Edits, APictureOutsideTheBrowserIsEditedAsAPrivateCopy)
{
    OpenInCatalog({Fake("a", Size(100, 80))});
    Select({10, 60, 20, 70});
    Run(VID_CROP);
    // There must be something to undo at this point, or the later check that Undo is disabled
    // would prove nothing.
    ASSERT_TRUE(Enabled(ID_UNDO));
    // The double goes on counting from the catalog edit, so the private edit is judged against
    // this number.
    const int echoes = Echoes();

    OpenAlone(dispt::RecordOf(Fake("temp", Size(100, 80))));
    Select({0, 50, 0, 40});
    Run(VID_CROP);
    EXPECT_EQ(ViewerInts(PDBFcrop), (std::vector<int>{0, 0, 50, 40}));
    EXPECT_EQ(Echoes(), echoes) << "no echo";
    EXPECT_FALSE(Enabled(ID_UNDO)) << "undo history cleared";
    EXPECT_FALSE(main->ChangePending());
    EXPECT_TRUE(viewer()->changed());
}

// The user hears, once per image, that an edit of a record the main
// window does not show is not stored: on the viewer's status line, which
// the redraw after the edit keeps, and on the main message line and the
// log as a warning. A title counts as an edit.
TEST_F(Edits, APrivateEditIsToldOncePerImage)
{
    const std::string told = PrivateEditText().utf8_string();
    ASSERT_NE(told.find("not stored"), std::string::npos) << told;
    const std::string call = "ShowMessage(" + told + ",0)";
    // Counts whole recorded calls equal to this one, so a message with another text or argument is
    // not mistaken for the warning.
    const auto shown = [this, &call] {
        return (int)std::count(gui->frame->calls.begin(), gui->frame->calls.end(), call);
    };
    OpenAlone(dispt::RecordOf(Fake("temp", Size(100, 80))));
    Run(ID_ROTATE_LEFT);
    EXPECT_EQ(Status(), PrivateEditStatus());
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(gui->frame->MessageLine().utf8_string(), told);
    // The total number of warnings is checked as well as those with this text; together they show
    // that no other warning was given.
    ASSERT_EQ(msgs.Count(DMCwarning), 1) << msgs.Dump();
    EXPECT_EQ(msgs.Count(DMCwarning, told), 1);
    viewer()->Redraw();
    EXPECT_EQ(Status(), PrivateEditStatus()) << "a redraw keeps it";
    Run(ID_ROTATE_RIGHT);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    // ChangeValue sets the text without sending a text event, so the title is only taken up when
    // Close saves it, as the third edit of this image.
    text->ChangeValue("Harbour");
    viewer()->Close(false);
    EXPECT_EQ(shown(), 1) << "the second and third edit say nothing";
    EXPECT_EQ(msgs.Count(DMCwarning), 1);

    // Another image is told again, here at its first edit, a title.
    OpenAlone(dispt::RecordOf(Fake("other", Size(100, 80))));
    // The note belongs to the image, not the viewer; if it carried over, the first edit of the new
    // image could not be told from the old one.
    EXPECT_NE(Status(), PrivateEditStatus()) << "a new image starts with its own status";
    text->ChangeValue("Quay");
    viewer()->Close(false);
    // The count runs on from the first image, so 2 means just one more message for the second.
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(msgs.Count(DMCwarning), 2);
}

TEST_F(Edits, TitleAndCaption)
{
    OpenInCatalog({Fake("a", Size(100, 80))});
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    ASSERT_NE(text, nullptr);
    // Blanks are trimmed before the comparison, which makes this entry equal to the absent title.
    text->ChangeValue("   ");
    viewer()->SaveImageButtonsAndUpdateInfo();
    EXPECT_EQ(Echoes(), 0) << "blanks only: unchanged";
    SetMenuBindings setMenus;
    // Installs a pointer to a local object, so it is withdrawn right after the one edit it should
    // record and before it goes out of scope.
    installSetMenus(&setMenus);
    text->ChangeValue(" Harbour ");
    viewer()->SaveImageButtonsAndUpdateInfo();
    installSetMenus(nullptr);
    EXPECT_EQ(Echo(), "EchoAction(Titled,1)");
    EXPECT_EQ(setMenus.repeat.lastFieldSet(), PDBFtitle) << "Repeat Set takes the title";
    EXPECT_STREQ(setMenus.repeat.lastSetVal().GetString(0), "Harbour");
    EXPECT_STREQ(PDBgetField(Shown(0), PDBFtitle).GetString(0), "Harbour");
    EXPECT_EQ(info.Count("UpdateTitleAlbum"), 2);
    text->ChangeValue("Harbour  ");
    viewer()->SaveImageButtonsAndUpdateInfo();
    EXPECT_EQ(Echoes(), 1) << "only blanks added at the end";
    // An empty entry removes the field; the check for zero values tells this from a stored empty
    // string.
    text->ChangeValue("");
    viewer()->SaveImageButtonsAndUpdateInfo();
    EXPECT_EQ(Echo(), "EchoAction(Untitled,1)");
    EXPECT_EQ(PDBgetField(Shown(0), PDBFtitle).GetNV(), 0);
}

// Another program holds the catalog: the typed title is refused, and the
// line, the record and the grid keep the title the catalog has.
TEST_F(Edits, ATitleAReadOnlyCatalogCannotKeepIsNotShown)
{
    const std::vector<std::string> paths = {Fake("a", Size(100, 80))};
    OpenInCatalog(paths);
    // The main window lets go of the catalog first so that holder can take it. The second opening
    // then finds it held and comes up read-only.
    main->CloseCatalog();
    // Has to stay in scope to the end of the test: its destruction would release the catalog that
    // is meant to be held.
    PContext holder;
    const std::string path = dir.File("edits.qvc");
    ASSERT_TRUE(holder.OpenDB(path.c_str(), false));
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    ASSERT_TRUE(ctx()->ReadOnly());
    ShowInCatalog(paths);
    // Records cannot be added to a read-only catalog, so the shown picture is matched to the one
    // already stored there.
    ASSERT_EQ(ctx()->Reconcile(), 1);
    ctx()->Select(0, true);
    port.OpenImager(0);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    ASSERT_NE(text, nullptr);
    // Drops the messages from the opening, so that what follows can come only from the refused
    // title.
    msgs.Clear();
    text->ChangeValue("Harbour");
    viewer()->SaveImageButtonsAndUpdateInfo();
    EXPECT_TRUE(msgs.Has(DMCinput, "Read-only catalog 'edits' cannot be changed")) << msgs.Dump();
    EXPECT_EQ(Echoes(), 0);
    // The entry itself goes back to the stored title, here none; left alone, it would show a title
    // that was never saved.
    EXPECT_EQ(text->GetValue(), "");
    EXPECT_EQ(PDBgetField(Shown(0), PDBFtitle).GetNV(), 0);
    EXPECT_EQ(PDBgetField(*viewer()->CurrRec(), PDBFtitle).GetNV(), 0);
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(Edits, CaptionAtAlbumPosition3Of1StoresFour)
{
    DBRecord rec = dispt::RecordOf(Fake("a"));
    const char* albums[] = {"Home", "Town", "Coast", "Trip"};
    const char* captions[] = {"At home"};
    // Four albums but one caption: the album at index 3 has no caption yet, and those at 1 and 2
    // have none either.
    rec.SetField(dispt::FieldIndex(rec, PDBFalbum), albums, 4);
    rec.SetField(dispt::FieldIndex(rec, PDBFcaption), captions, 1);
    Show({});
    ctx()->Display().NewRecord() = rec;
    // The current album decides which caption is edited. It is written into the controller's own
    // buffer, so the copy is bounded by that buffer's length.
    std::snprintf(main->album(), PCS_ALBUMLEN, "%s", "Trip");
    ASSERT_TRUE(port.AddImage(Shown(0)));
    // SetValue on a toggle button sends no event, so the event that switches the entry from title
    // to caption is sent by hand.
    wxCommandEvent cap(wxEVT_TOGGLEBUTTON, VID_CAP_TOGGLE);
    dynamic_cast<wxToggleButton*>(Control(VID_CAP_TOGGLE))->SetValue(true);
    viewer()->ProcessWindowEvent(cap);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    text->ChangeValue(" Pier at dusk ");
    viewer()->SaveImageButtonsAndUpdateInfo();
    const DBField& f = PDBgetField(Shown(0), PDBFcaption);
    ASSERT_EQ(f.GetNV(), 4);
    EXPECT_STREQ(f.GetString(0), "At home");
    // Captions pair with albums by index. The gap is filled with empty strings so that the new one
    // lands at index 3, beside its album.
    EXPECT_STREQ(f.GetString(1), "");
    EXPECT_STREQ(f.GetString(2), "");
    EXPECT_STREQ(f.GetString(3), "Pier at dusk");
    EXPECT_EQ(Echoes(), 0) << "captions are not echoed";
    EXPECT_TRUE(viewer()->changed());
}

namespace {

// An HDR picture of a camera with a stored response whose green
// coefficients sum to greenSum.
class Calibrate : public Edits {
protected:
    // Make, model and version must equal those in AddResponse, because they are what ties the
    // picture to a stored response.
    DBRecord Camera(const std::string& name)
    {
        DBRecord rec = dispt::RecordOf(Fake(name, Size(100, 100, IDTfloat)));
        rec.SetField(dispt::FieldIndex(rec, PDBFmake), "NIKON CORPORATION");
        rec.SetField(dispt::FieldIndex(rec, PDBFmodel), "D70");
        rec.SetField(dispt::FieldIndex(rec, PDBFversion), "1.0");
        return rec;
    }
    void AddResponse(float greenSum)
    {
        // Init starts the table afresh, so there is one record however often this is called, and
        // Green and Red can read index 0.
        gCamResponse.Init(&CDBFInfo);
        DBRecord& r = gCamResponse.NewRecord();
        r.SetField(CDBFmake, "NIKON CORPORATION");
        r.SetField(CDBFmodel, "D70");
        r.SetField(CDBFversion, "1.0");
        // Green gets a quarter and three quarters of the sum: 2 gives 0.5 and 1.5. Red and blue
        // sum to 1 whatever the argument, so scaling by the green sum shows in them too.
        const float red[2] = {0.25f, 0.75f}, green[2] = {greenSum / 4, greenSum * 3 / 4};
        r.SetField(CDBFred, red, 2);
        r.SetField(CDBFgreen, green, 2);
        r.SetField(CDBFblue, red, 2);
    }
    float Green(int i) { return gCamResponse[0].GetField(CDBFgreen)->GetFloat(i); }
    float Red(int i) { return gCamResponse[0].GetField(CDBFred)->GetFloat(i); }
    // The luminance typed: factor times the measured one.
    std::string Typed(double factor)
    {
        char buf[64];
        // Nine significant digits are enough to carry a float through text and back, so the factor
        // read from the entry stays within the tolerances of the tests.
        std::snprintf(buf, sizeof buf, "%.9g", factor * measured);
        return buf;
    }
    void SelectAndMeasure()
    {
        Select({40, 50, 40, 50});
        // The factor is the typed luminance over this one, so the tests state factors and let
        // Typed work out the number to enter.
        measured = (float)ir()->AvgLuminance(nullptr);
        ASSERT_GT(measured, 0);
        // Brings the menu up to date with the new selection before its state is checked.
        viewer()->update_gui();
        ASSERT_TRUE(Enabled(VID_CALIBRATION));
    }
    float measured = 0;
};

} // namespace

TEST_F(Calibrate, OkScalesStoNitsAndTheResponse)
{
    AddResponse(2);
    Show({});
    ctx()->Display().NewRecord() = Camera("h");
    ASSERT_TRUE(port.AddImage(Shown(0)));
    SelectAndMeasure();
    // The answers are used in order: the first for the luminance entry, the second for the
    // question about the response.
    gui->windows.answers = {QB_ANSWER_OK, QB_ANSWER_OK};
    gui->windows.texts = {Typed(2)};
    Run(VID_CALIBRATION);
    ASSERT_EQ(gui->windows.calls.size(), 2u);
    EXPECT_EQ(gui->windows.calls[0], "AskLine(Luminance," +
                                         std::string(wxString::Format("%4g", measured).utf8_str()) +
                                         ")");
    EXPECT_EQ(gui->windows.calls[1],
              "AskQuestion(Confirm,Done.  Add    2 factor to the NIKON D70 response?,11)");
    // A picture without a stored factor starts from 1, so the typed factor of 2 is stored as it
    // is.
    EXPECT_NEAR(PDBgetField(Shown(0), PDBFstonits).GetFloat(0), 2, 1e-5);
    EXPECT_NEAR(PDBgetField(*viewer()->CurrRec(), PDBFstonits).GetFloat(0), 2, 1e-5);
    // Adding multiplies all coefficients by the factor: green {0.5, 1.5} becomes {1, 3}, and the
    // second red one goes from 0.75 to 1.5.
    EXPECT_NEAR(Green(0), 1, 1e-5);
    EXPECT_NEAR(Green(1), 3, 1e-5);
    EXPECT_NEAR(Red(1), 1.5, 1e-5);
    EXPECT_NE(msgs.Dump().find("Applied correction of    2 to NIKON CORPORATION D70"),
              std::string::npos)
        << msgs.Dump();
    EXPECT_FALSE(main->ChangePending());
    EXPECT_FALSE(viewer()->changed()) << "calibration leaves the changed flag";
}

TEST_F(Calibrate, ReplaceMakesTheGreenResponseSumToTheFactor)
{
    AddResponse(4);
    Show({});
    DBRecord rec = Camera("h");
    dispt::SetFloat(&rec, PDBFstonits, 3);
    ctx()->Display().NewRecord() = rec;
    ASSERT_TRUE(port.AddImage(Shown(0)));
    SelectAndMeasure();
    // Yes stands for Replace here, where OK would add the factor to the response.
    gui->windows.answers = {QB_ANSWER_OK, QB_ANSWER_YES};
    gui->windows.texts = {Typed(2)};
    Run(VID_CALIBRATION);
    // The picture's factor multiplies what was stored, 3 times 2, whichever way the response is
    // changed.
    EXPECT_NEAR(PDBgetField(Shown(0), PDBFstonits).GetFloat(0), 6, 1e-4);
    EXPECT_NEAR(Green(0) + Green(1), 2, 1e-5) << "f / s with s = 4";
    // With factor 2 and a green sum of 4 the scale is 0.5. It applies to all three colours, so red
    // goes from 0.75 to 0.375 and the colour balance stays.
    EXPECT_NEAR(Red(1), 0.375, 1e-5);
}

TEST_F(Calibrate, AStoredFactorOfZeroCountsAsUnset)
{
    Show({});
    DBRecord rec = Camera("h");
    dispt::SetFloat(&rec, PDBFstonits, 0);
    ctx()->Display().NewRecord() = rec;
    ASSERT_TRUE(port.AddImage(Shown(0)));
    SelectAndMeasure();
    // One answer is enough: no response is stored for this camera, so no question follows the
    // entry.
    gui->windows.answers = {QB_ANSWER_OK};
    gui->windows.texts = {Typed(2)};
    Run(VID_CALIBRATION);
    EXPECT_NEAR(PDBgetField(Shown(0), PDBFstonits).GetFloat(0), 2, 1e-5)
        << "not 0 times the factor";
}

TEST_F(Calibrate, NothingHappensForRefusedEntries)
{
    AddResponse(2);
    Show({});
    ctx()->Display().NewRecord() = Camera("h");
    ASSERT_TRUE(port.AddImage(Shown(0)));
    const DBRecord before = Shown(0);
    struct Row {
        const char* why;
        int answer;
        std::string typed;
    };
    SelectAndMeasure();
    // Built after the measuring, since Typed uses the measured value; before it, the products
    // would all be 0. The first row is 0.4 % off, too little to count as a correction.
    const Row rows[] = {
        {"within half a percent", QB_ANSWER_OK, Typed(1.004)},
        {"cancelled", QB_ANSWER_CANCEL, Typed(2)},
        {"inf", QB_ANSWER_OK, "inf"},
        {"nan", QB_ANSWER_OK, "nan"},
        {"trailing junk", QB_ANSWER_OK, Typed(2) + "cd"},
        {"zero", QB_ANSWER_OK, "0"},
        {"negative", QB_ANSWER_OK, "-5"},
    };
    for (const Row& row : rows) {
        gui->windows.calls.clear();
        gui->windows.answers = {row.answer};
        gui->windows.texts = {row.typed};
        // Called directly instead of through the menu, because the handler would hide the returned
        // value.
        EXPECT_FALSE(viewer()->Calibrate()) << row.why;
        EXPECT_EQ(gui->windows.calls.size(), 1u) << row.why << ": only the entry is shown";
        EXPECT_TRUE(Shown(0) == before) << row.why;
        EXPECT_FALSE(main->ChangePending()) << row.why;
        EXPECT_NEAR(Green(1), 1.5, 1e-6) << row.why;
    }
}

TEST_F(Calibrate, ReplaceIsNotOfferedForATemporaryResultOrAnUnusableSum)
{
    struct Row {
        const char* why;
        float greenSum;
        bool temporary;
        int answer; // to the question
        float green1; // the second green coefficient after it
    };
    // The second green coefficient is three quarters of the sum: 4 gives 3, which the factor 3
    // turns into 9. A sum of 0 leaves nothing to divide by, so Replace is not possible.
    const Row rows[] = {
        {"temporary result, Cancel leaves the response", 4, true, QB_ANSWER_CANCEL, 3},
        {"temporary result, OK scales it", 4, true, QB_ANSWER_OK, 9},
        {"zero sum, Yes is no answer", 0, false, QB_ANSWER_YES, 0},
    };
    for (const Row& row : rows) {
        AddResponse(row.greenSum);
        OpenAlone(Camera("hdrtmp"));
        // A close callback is what marks the image as a temporary result; the last row leaves it
        // unset to test the sum alone.
        if (row.temporary)
            ir()->closecb = [](PDisplayImage*, bool) { return true; };
        SelectAndMeasure();
        gui->windows.calls.clear();
        gui->windows.answers = {QB_ANSWER_OK, row.answer};
        gui->windows.texts = {Typed(3)};
        Run(VID_CALIBRATION);
        ASSERT_EQ(gui->windows.calls.size(), 2u) << row.why;
        // Without Replace the question says "Apply" rather than "Add", and its last argument is 9
        // instead of 11.
        EXPECT_EQ(gui->windows.calls[1],
                  "AskQuestion(Confirm,Done.  Apply    3 factor to the NIKON D70 response?,9)")
            << row.why;
        // The picture keeps its own factor even when the second dialog is cancelled; that answer
        // concerns only the camera's response.
        EXPECT_NEAR(PDBgetField(*viewer()->CurrRec(), PDBFstonits).GetFloat(0), 3, 1e-5)
            << row.why;
        EXPECT_NEAR(Green(1), row.green1, 1e-5) << row.why;
        // Scaling by factor over sum with a sum of 0 would put an infinity into the red
        // coefficients.
        EXPECT_TRUE(std::isfinite(Red(0))) << row.why;
        EXPECT_FALSE(Enabled(ID_UNDO)) << row.why;
        // Taken off while ir() still returns this image, so that the closing below does not call
        // it.
        ir()->closecb = nullptr;
        viewer()->CloseImage(false);
    }
}

namespace {

// Types text into the luminance entry and presses OK.
class TypeLuminance : public wxExpectModalBase<wxTextEntryDialog, TypeLuminance> {
public:
    explicit TypeLuminance(const wxString& text) : typed(text) {}

protected:
    // Called in place of showing the dialog modally; its return value is what the viewer gets from
    // ShowModal. Being const, it can only use the text given to the constructor.
    int OnInvoked(wxTextEntryDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), "Luminance");
        dialog->SetValue(typed);
        return wxID_OK;
    }

private:
    wxString typed;
};

} // namespace

TEST_F(Calibrate, TheRealEntryAndQuestionAnswered)
{
    AddResponse(2);
    Show({});
    ctx()->Display().NewRecord() = Camera("h");
    ASSERT_TRUE(port.AddImage(Shown(0)));
    SelectAndMeasure();
    DialogDoubles dialogs;
    dialogs.host.answers = {QB_ANSWER_OK};
    // The macro fails the test if the expected dialog does not appear, so this also proves that
    // the real text entry is used. The question after it is still answered by the double.
    wxTEST_DIALOG(Run(VID_CALIBRATION), TypeLuminance(Typed(4)));
    EXPECT_EQ(dialogs.host.Count("AskQuestion"), 1);
    EXPECT_NEAR(PDBgetField(Shown(0), PDBFstonits).GetFloat(0), 4, 1e-5);
    // The second green coefficient was 1.5, and the factor of 4 makes it 6.
    EXPECT_NEAR(Green(1), 6, 1e-5);
}

namespace {

// Two 8-bit crops of one synthetic scene, the second 150 pixels right and
// 12 down of the first.
class Anchors : public Edits {
protected:
    std::string SceneCrop(const std::string& name, int x0, int y0, int w = 240, int h = 180,
                          float gain = 1)
    {
        // Maps a crop's pixel to the scene by adding the crop's corner, so overlapping crops hold
        // the same picture content. The cap at 1 keeps the product with 255 within a byte.
        auto scene = [x0, y0, gain](int x, int y, int c) {
            return (int)(255 * std::min(1.f, gain * panotest::sceneValue(x0 + x, y0 + y, c)));
        };
        _ImgStruct im = dispt::MakeImage<uint8_t>(w, h, &ICS_sRGB, scene);
        const std::string p = dir.File(name + ".tif");
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(dispt::WritePicture(IWInterfaceTIFF, p, im));
        PfreeImage(&im);
        return p;
    }
    // A 16 by 12 anchor around scene point (px, py) of a crop at (x0, y0).
    static _ImgRect AnchorAt(int x0, int y0, int px, int py)
    {
        // Scene coordinates less the crop's corner give the crop's own pixels: scene point (300,
        // 200) is (200, 100) in a crop at (100, 100).
        const int x = px - x0, y = py - y0;
        return _ImgRect{x - 8, x + 8, y - 6, y + 6};
    }
};

} // namespace

TEST_F(Anchors, PanoOrigThenPanoDestLinkTwoCrops)
{
    OpenInCatalog({SceneCrop("a", 100, 100), SceneCrop("b", 250, 112)});
    Select(AnchorAt(100, 100, 300, 200));
    Run(VID_PANO_ORIG);
    ASSERT_NE(gCurPano, nullptr);
    // The pending origin is the index of the member that waits for its partner; -1 means that none
    // does.
    EXPECT_EQ(gCurPano->PendingOrigin(), 0) << msgs.Dump();
    EXPECT_TRUE(viewer()->panel()->rect_shown()) << "the origin keeps its selection";
    // The second picture must be current and drawn before the next selection, which would
    // otherwise land on the first.
    viewer()->Advance(1);
    viewer()->Redraw();
    // Aimed 3 pixels right and 2 up of the origin's scene point, so the exact link below can only
    // come from matching the image content.
    Select(AnchorAt(250, 112, 303, 198));
    Run(VID_PANO_DEST);
    EXPECT_EQ(gCurPano->PendingOrigin(), -1) << msgs.Dump();
    ASSERT_EQ(gCurPano->GetNMembers(), 2);
    PpanoLink la[PPANO_MAXLINKS], lb[PPANO_MAXLINKS];
    ASSERT_EQ(gCurPano->GetLinks(0, la), 1);
    ASSERT_EQ(gCurPano->GetLinks(1, lb), 1);
    // One scene point seen in both crops: its coordinates differ by the distance of the corners,
    // 250 - 100 = 150 across and 112 - 100 = 12 down.
    EXPECT_EQ(la[0].x - lb[0].x, 150);
    EXPECT_EQ(la[0].y - lb[0].y, 12);
    EXPECT_EQ(ir()->SomeSelected(), 0);
    EXPECT_EQ(Echoes(), 0) << "anchors change no record";
    EXPECT_EQ(Label(VID_PANO_ORIG), "Clear Pano");

    // Pano Orig without a selection clears the panorama.
    ir()->ClearSelection();
    viewer()->panel()->clear_selection();
    Run(VID_PANO_ORIG);
    EXPECT_EQ(gCurPano->GetNMembers(), 0);
    // The panorama is global and outlives the fixture, so it is left empty for the tests that
    // follow.
    gCurPano->ClearPano();
}

// Pictures tall enough for the alignment's progress box, the second too
// dark to match: the box closes and an error box over the viewer says why.
TEST_F(Anchors, AFailedPanoDestClosesTheBoxAndSaysWhy)
{
    // The crops share 100 columns of the scene, so it is the gain that prevents a match: at 0.02
    // the second picture has no value above 5 of 255.
    OpenInCatalog({SceneCrop("a", 0, 0, 400, 1150), SceneCrop("b", 300, 10, 400, 1150, 0.02f)});
    Select(AnchorAt(0, 0, 340, 600));
    Run(VID_PANO_ORIG);
    ASSERT_NE(gCurPano, nullptr);
    EXPECT_EQ(gCurPano->PendingOrigin(), 0) << msgs.Dump();
    viewer()->Advance(1);
    viewer()->Redraw();
    Select(AnchorAt(300, 10, 340, 600));
    // Forgets the earlier calls, so the progress box counted below belongs to this command.
    gui->windows.calls.clear();
    Run(VID_PANO_DEST);
    EXPECT_EQ(gCurPano->PendingOrigin(), 0) << "the origin waits for another try";
    EXPECT_EQ(gui->windows.Count("OpenProgress"), 1);
    EXPECT_FALSE(gui->windows.progressShown)
        << "the box stayed at " << gui->windows.progressPercent;
    ASSERT_EQ(gui->windows.boxes.size(), 1u) << msgs.Dump();
    const MessageQuestion& box = gui->windows.boxes[0];
    EXPECT_EQ(box.title, "Pano Dest");
    // Only the beginning is compared, as the details in parentheses depend on the alignment.
    EXPECT_TRUE(box.message.StartsWith("The images were not joined.\nCannot align image features ("))
        << box.message;
    gCurPano->ClearPano();
}

TEST_F(Edits, ATitleSortIsRedoneAfterATitleEdit)
{
    OpenInCatalog({Fake("a"), Fake("b")});
    main->SortDisplay(PDBFtitle, false);
    bool reverse = true;
    ASSERT_EQ(main->GetSort(&reverse), PDBFtitle);
    // Neither picture has a title yet. The viewer shows the first row, so the title typed below
    // goes to that record.
    const DBRecord first = Shown(0);
    ASSERT_TRUE(*viewer()->CurrRec() == first);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    text->ChangeValue("Zebra crossing");
    viewer()->SaveImageButtonsAndUpdateInfo();
    // The edited record has moved from row 0 to row 1: the sort runs again after the edit and puts
    // the record without a title first.
    EXPECT_STREQ(PDBgetField(Shown(1), PDBFtitle).GetString(0), "Zebra crossing")
        << "sorted after the untitled record";
    EXPECT_EQ(PDBgetField(Shown(0), PDBFtitle).GetNV(), 0);
}

// View > Reorient, then Apply > Crop: on a catalog's picture each is a
// change Undo takes back, the crop first, named in both Edit menus; on a
// picture of a folder that is not catalogued they go to the shadow
// catalog and both menus say "Can't Undo".
TEST_F(Edits, ReorientThenCropAreUndoneInTurnInTheCatalogOnly)
{
    // Both rounds run the same steps, and the flag doubles as the expected result wherever only a
    // catalog allows an undo.
    for (bool catalog : {true, false}) {
        SCOPED_TRACE(catalog ? "catalog" : "folder");
        const std::string path = Fake(catalog ? "c" : "f", Size(100, 80));
        if (catalog) {
            OpenInCatalog({path});
        } else {
            Show({path});
            // Opened by hand, without AddRecords, so the folder's picture stays outside any
            // catalog the user opened.
            ctx()->Select(0, true);
            port.OpenImager(0);
        }
        Paint();
        const std::string undo = catalog ? "Undo Reorient\tCtrl-Z" : "Can't Undo\tCtrl-Z";
        Run(ID_ROTATE_RIGHT);
        EXPECT_EQ(Label(ID_UNDO), undo);
        EXPECT_EQ(gui->frame->Label(ID_UNDO), undo) << "the main frame's";
        Select({10, 60, 20, 70});
        Run(VID_CROP);
        const std::string undoCrop = catalog ? "Undo Crop\tCtrl-Z" : "Can't Undo\tCtrl-Z";
        EXPECT_EQ(Label(ID_UNDO), undoCrop);
        EXPECT_EQ(gui->frame->Label(ID_UNDO), undoCrop) << "the main frame's";
        EXPECT_EQ(Enabled(ID_UNDO), catalog);
        EXPECT_EQ(gui->frame->Enabled(ID_UNDO), catalog);
        // Undo reports whether it took something back. In the folder round it fails and the crop
        // has to stay.
        EXPECT_EQ(main->Undo(), catalog);
        EXPECT_EQ(ViewerInts(PDBFcrop).empty(), catalog);
        // Holds in both rounds: in the catalog the first undo took back only the crop, and in the
        // folder nothing was undone.
        EXPECT_EQ(PDBgetField(*viewer()->CurrRec(), PDBForient).GetInt(0), 90);
        EXPECT_EQ(main->Undo(), catalog);
        EXPECT_EQ(PDBgetField(*viewer()->CurrRec(), PDBForient).GetNV() == 0, catalog);
        // Empties the viewer, so the second round does not start with the first one's picture
        // still open.
        viewer()->CloseImages(false);
    }
}
