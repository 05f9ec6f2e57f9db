// The viewer frame on a display: made once by the first open, its menus,
// titles and control bar, the Apply items' states, Redraw's controls and
// status, the ring's commands, closing.
#include "viewer_fixture.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/app.h>
#include <wx/uiaction.h>

#include "ppano.h"
#include "preference.h"

using namespace bvtest;

namespace {

class Viewer : public ViewerTest {};

// Four fakes shown, the given ones selected.
void SelectOnly(PContext* ctx, std::initializer_list<int> which)
{
    // The old selection is dropped first, so the indices given are the whole selection afterwards.
    // Nothing is shown here: the caller has to fill the browser before, since the indices are
    // positions in what it shows.
    ctx->SelectNone();
    for (int i : which)
        ctx->Select(i, true);
}

} // namespace

TEST_F(Viewer, FirstOpenMakesTheOneViewerLaterOpensRaiseIt)
{
    Show({Fake("a"), Fake("b"), Fake("c")});
    SelectOnly(ctx(), {0, 1, 2});
    // Showing and selecting records in the browser makes no viewer; the open that follows does.
    EXPECT_FALSE(port.Exists());
    port.OpenImager(-1);
    ASSERT_TRUE(port.Exists());
    Imager* first = viewer();
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(first->ImageCount(), 3);
    EXPECT_EQ(CurrentIndex(), 0);
    EXPECT_EQ(first->GetTitle(), "Image 1 (of 3)");
    EXPECT_TRUE(gui->frame->Enabled(ID_CLOSE_IMAGE));
    // Hidden on purpose, so that IsShown after the second open proves that the open raised the
    // frame and not that it had stayed visible.
    first->Hide();
    port.OpenImager(-1);
    EXPECT_EQ(viewer(), first);
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(first->ImageCount(), 3) << "an open image is not loaded twice";
    // Adding a record that is already in the ring moves to its image instead of inserting a copy:
    // the index goes from 0 to 1 and the count stays 3.
    EXPECT_TRUE(port.AddImage(Shown(1)));
    EXPECT_EQ(first->ImageCount(), 3);
    EXPECT_EQ(CurrentIndex(), 1);
    EXPECT_EQ(first->GetTitle(), "Image 2 (of 3)");
}

TEST_F(Viewer, MenusAndControlBarFollowTheTable)
{
    Show({Fake("a")});
    // The table's labels before update_gui relabels the Apply items.
    port.OpenImager(-1);
    // No image has been selected, so this open leaves a frame without a picture. The title
    // "Imager" and the default status text checked further down depend on that, and the first
    // picture comes in only after them.
    ASSERT_TRUE(port.Exists());
    wxMenuBar* bar = viewer()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    const char* titles[] = {"File", "Edit", "Apply", "View", "Window"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bar->GetMenuLabelText(i), titles[i]);
    for (int i = 0; i < kViewerMenuRowCount; ++i) {
        const MenuRow& row = kViewerMenuRows[i];
        if (row.kind != MR_ITEM && row.kind != MR_CHECK && row.kind != MR_SUBMENU)
            continue;
        wxMenuItem* item = Item(row.id);
        // An assertion, because the checks below dereference the item; a row without its item ends
        // the test here and prints the id.
        ASSERT_NE(item, nullptr) << row.id;
        // GTK takes no accelerator without a modifier: Left and Right
        // lose theirs, and the viewer routes those keys itself.
        if (row.label) {
            const wxString label(row.label);
            // Both sides are stripped of mnemonics and of the accelerator after the tab, so an
            // accelerator that GTK dropped does not make the labels differ.
            EXPECT_EQ(item->GetItemLabelText(), wxMenuItem::GetLabelText(label)) << row.id;
        }
        EXPECT_EQ(item->IsCheckable(), row.kind == MR_CHECK) << row.id;
    }
    EXPECT_EQ(viewer()->GetTitle(), "Imager");
    EXPECT_EQ(Status(), "Data or exposure value");
    // With a single picture the title carries no position: "Image" here, against "Image 1 (of 3)"
    // for a ring of three.
    ASSERT_TRUE(port.AddImage(Shown(0)));
    EXPECT_EQ(viewer()->GetTitle(), "Image");
    EXPECT_FALSE(Enabled(VID_SET_POSITION)) << "one image";
    EXPECT_FALSE(Enabled(ID_SLIDE_SHOW)) << "one image";
    wxChoice* zoom = dynamic_cast<wxChoice*>(Control(VID_ZOOM_CHOICE));
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(zoom->GetCount(), 12u);
    EXPECT_EQ(zoom->GetString(0), "12.5%");
    EXPECT_EQ(zoom->GetStringSelection(), "Fit");
    EXPECT_EQ(zoom->GetToolTipText(), "Select zoom level");
    EXPECT_FALSE(Control(VID_FRAME_STEPPER)->IsEnabled());
    EXPECT_TRUE(dynamic_cast<wxToggleButton*>(Control(VID_TITLE_TOGGLE))->GetValue());
    EXPECT_FALSE(dynamic_cast<wxToggleButton*>(Control(VID_CAP_TOGGLE))->GetValue());
    EXPECT_FALSE(Control(VID_CAP_TOGGLE)->IsEnabled()) << "no album shown";
    EXPECT_EQ(viewer()->panel()->GetId(), VID_IMAGE_PANEL);
    EXPECT_FALSE(Control(VID_FULL_SCREEN_PANEL)->IsShown());
}

TEST_F(Viewer, OpeningOneOfASelectionOpensAllAndShowsThatOne)
{
    Show({Fake("a"), Fake("b"), Fake("c"), Fake("d")});
    SelectOnly(ctx(), {0, 1, 2, 3});
    // The argument is a position in the browser, here the third record. It picks the picture to
    // show, while the selection decides which ones are opened.
    port.OpenImager(2);
    EXPECT_EQ(viewer()->ImageCount(), 4);
    // MatchImage finds a record's place in the ring and ImageIndex counts its position, so
    // equality with i for all four proves that the ring kept the browser's order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(viewer()->ImageIndex(viewer()->MatchImage(Shown(i))), i) << "selection order";
    EXPECT_TRUE(*viewer()->CurrRec() == Shown(2));
    // The browser keeps only the shown image selected.
    EXPECT_EQ(ctx()->TotalSelected(), 1);
    EXPECT_TRUE(ctx()->IsSelected(2));
}

TEST_F(Viewer, NextAndPreviousWrapAndTheBrowserFollows)
{
    Show({Fake("a"), Fake("b"), Fake("c")});
    SelectOnly(ctx(), {0, 1, 2});
    port.OpenImager(-1);
    // The events are handed straight to the frame, so the test needs no keyboard focus and the
    // step is done when the call returns. Previous comes first to wrap from 0 to 2, then Next
    // wraps from 2 to 0.
    wxCommandEvent next(wxEVT_MENU, VID_NEXT_IMAGE), prev(wxEVT_MENU, VID_PREVIOUS_IMAGE);
    viewer()->ProcessWindowEvent(prev);
    EXPECT_EQ(CurrentIndex(), 2);
    EXPECT_TRUE(ctx()->IsSelected(2));
    EXPECT_EQ(ctx()->TotalSelected(), 1);
    viewer()->ProcessWindowEvent(next);
    EXPECT_EQ(CurrentIndex(), 0);
    EXPECT_TRUE(ctx()->IsSelected(0));
    EXPECT_EQ(viewer()->GetTitle(), "Image 1 (of 3)");
    // An image the browser does not show clears its selection.
    ASSERT_TRUE(port.AddImage(dispt::RecordOf(Fake("elsewhere"))));
    EXPECT_EQ(ctx()->TotalSelected(), 0);
    // A new image goes in right behind the current one and becomes current: with position 0 on
    // view it lands at 1, not at the end of the ring, which would be 3.
    EXPECT_EQ(CurrentIndex(), 1);
}

TEST_F(Viewer, ClosingTheHeadMakesItsSuccessorHeadAndCurrent)
{
    Show({Fake("a"), Fake("b"), Fake("c")});
    SelectOnly(ctx(), {0, 1, 2});
    port.OpenImager(0);
    // The ring is a, b, c with the head a on view. Closing a has to move both the head and the
    // current image to b, which are checked separately because they are separate pointers.
    ASSERT_TRUE(viewer()->CloseImage(false));
    EXPECT_TRUE(viewer()->GetImageRing()->GetRec() == Shown(1));
    EXPECT_TRUE(*viewer()->CurrRec() == Shown(1));
    viewer()->Advance(1);
    // Now c, the last of b and c, is on view. It has no successor short of wrapping, so the image
    // before it takes over.
    ASSERT_TRUE(viewer()->CloseImage(false));
    EXPECT_TRUE(*viewer()->CurrRec() == Shown(1)) << "the predecessor";
    EXPECT_FALSE(Enabled(VID_SET_POSITION));
    // Closing the last image empties the ring, after which both the head and the current pointer
    // are null.
    ASSERT_TRUE(viewer()->CloseImage(false));
    EXPECT_EQ(viewer()->GetCurrentIR(), nullptr);
    EXPECT_EQ(viewer()->GetImageRing(), nullptr);
    // Nothing is expected of this call but that it returns: a redraw has to cope with an empty
    // ring.
    viewer()->Redraw();
}

TEST_F(Viewer, SetPositionAsksAndMoves)
{
    Show({Fake("a"), Fake("b"), Fake("c"), Fake("d")});
    SelectOnly(ctx(), {0, 1, 2, 3});
    port.OpenImager(0);
    ASSERT_TRUE(Enabled(VID_SET_POSITION));
    // Scripted replies for the three requests below, taken in order. The third is cancelled and so
    // has no position of its own, which is why there are two positions for three answers.
    gui->windows.answers = {QB_ANSWER_OK, QB_ANSWER_OK, QB_ANSWER_CANCEL};
    gui->windows.positions = {3, 0};
    wxCommandEvent ask(wxEVT_MENU, VID_SET_POSITION);
    viewer()->ProcessWindowEvent(ask);
    EXPECT_EQ(gui->windows.Last(), "AskPosition(3,0)");
    EXPECT_EQ(CurrentIndex(), 3);
    // Moving the head a to position 3 gives b, c, d, a. The moved image stays on view while the
    // head passes to b.
    EXPECT_TRUE(viewer()->GetImageRing()->GetRec() == Shown(1));
    viewer()->ProcessWindowEvent(ask);
    EXPECT_EQ(CurrentIndex(), 0);
    // The way back: a returns from position 3 to 0 and is the head again, so the order is as it
    // was at the start.
    EXPECT_TRUE(viewer()->GetImageRing()->GetRec() == Shown(0));
    viewer()->ProcessWindowEvent(ask);
    EXPECT_EQ(CurrentIndex(), 0) << "cancelled";
}

// The greyed exposure boxes of ordinary pictures opened together read the
// same on every picture, the first as the next ones and each shown again:
// unchecked, as no exposure mode applies to them.
TEST_F(Viewer, GreyedExposureBoxesReadTheSameOnEveryPicture)
{
    Show({Fake("a"), Fake("b"), Fake("c"), Fake("d")});
    for (int i = 0; i < 4; ++i)
        ctx()->Select(i, true);
    port.OpenImager(0);
    Yield(3);
    auto box = [this](int id) { return dynamic_cast<wxCheckBox*>(Control(id))->GetValue(); };
    // Read before any step, as the reference for the later pictures; a box that differed only on
    // the first picture would show up as a mismatch in the loop.
    const bool first[3] = {box(VID_EXP_AUTO), box(VID_EXP_LOCAL), box(VID_EXP_HUMAN)};
    EXPECT_FALSE(first[0] || first[1] || first[2]);
    wxCommandEvent next(wxEVT_MENU, VID_NEXT_IMAGE);
    // Four steps through four pictures visit positions 1, 2, 3 and 0, so the last round checks the
    // first picture when it is shown again.
    for (int step = 1; step <= 4; ++step) {
        viewer()->ProcessWindowEvent(next);
        Yield(3);
        SCOPED_TRACE(step);
        EXPECT_FALSE(Control(VID_EXP_AUTO)->IsEnabled());
        EXPECT_EQ(box(VID_EXP_AUTO), first[0]);
        EXPECT_EQ(box(VID_EXP_LOCAL), first[1]);
        EXPECT_EQ(box(VID_EXP_HUMAN), first[2]);
    }
}

TEST_F(Viewer, HdrEnablesTheExposureRowLdrDisablesIt)
{
    dispt::FakeSpec hdr;
    hdr.dtype = IDTfloat;
    Show({Fake("ldr"), Fake("hdr", hdr)});
    // The ordinary picture comes first and the HDR one after it in the same viewer, so the second
    // half proves that the row is switched on again and not just set once when the frame is made.
    ASSERT_TRUE(port.AddImage(Shown(0)));
    EXPECT_FALSE(Control(VID_EXP_LABEL)->IsEnabled());
    EXPECT_FALSE(Control(VID_EXP_AUTO)->IsEnabled());
    EXPECT_FALSE(Enabled(VID_FALSE_COLOR));
    EXPECT_EQ(dynamic_cast<wxStaticText*>(Control(VID_EXP_VALUE))->GetLabel(), "");
    ASSERT_TRUE(port.AddImage(Shown(1)));
    EXPECT_TRUE(Control(VID_EXP_LABEL)->IsEnabled());
    EXPECT_TRUE(Control(VID_EXP_STEPPER)->IsEnabled());
    EXPECT_TRUE(Control(VID_EXP_HUMAN)->IsEnabled());
    EXPECT_TRUE(Enabled(VID_FALSE_COLOR));
    // Only the presence of a text is checked, not its number, so the test does not depend on how
    // the exposure is computed.
    EXPECT_NE(dynamic_cast<wxStaticText*>(Control(VID_EXP_VALUE))->GetLabel(), "");
}

TEST_F(Viewer, StatusShowsCaptureDateOrNothing)
{
    DBRecord plain = dispt::RecordOf(Fake("plain"));
    // A fake's record comes with a capture date, as the dated one below relies on, so the date has
    // to be cleared to get a record without one.
    plain.ClearField(dispt::FieldIndex(plain, PDBFcapdate));
    const DBRecord dated = dispt::RecordOf(Fake("dated"));
    char want[64] = "";
    // The expected text comes from the library's own formatter, which keeps the date format out of
    // the test. The assertion matters: a failed format could leave want empty, and an empty status
    // would then pass.
    ASSERT_NE(PDBformatDate(want, sizeof want, PDBgetField(dated, PDBFcapdate)), nullptr);
    ASSERT_TRUE(port.AddImage(plain));
    EXPECT_EQ(Status(), "");
    ASSERT_TRUE(port.AddImage(dated));
    EXPECT_EQ(Status(), want);
}

namespace {

// The Apply items for one image, as update_gui leaves them.
struct ApplyRow {
    const char* name;
    // Expect reads these lists by index without checking their length, so a row needs five labels
    // and six flags, in the order of the ids there.
    std::vector<std::string> labels; // Crop, RedEye, SpotMeter, Pano Orig, Pano Dest
    std::vector<bool> enabled;       // the five above and Calibration
};

class ViewerApply : public ViewerTest {
protected:
    void Expect(const ApplyRow& row)
    {
        SCOPED_TRACE(row.name);
        // The order ties the ids to the lists of ApplyRow. Calibration stands last because its
        // label is not checked: the label loop stops at five, the enabling loop at six.
        const int ids[] = {VID_CROP, VID_RED_EYE, VID_SPOT_METER, VID_PANO_ORIG, VID_PANO_DEST,
                           VID_CALIBRATION};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Label(ids[i]), row.labels[i]) << ids[i];
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Enabled(ids[i]), (bool)row.enabled[i]) << ids[i];
    }
    // Opens rec and selects the stored rectangle r (none when empty).
    void Open(const DBRecord& rec, _ImgRect r = {0, 0, 0, 0})
    {
        // A failed assertion leaves this helper but not the test that called it, which then goes
        // on to its Expect with the previous picture.
        ASSERT_TRUE(port.AddImage(rec));
        PImageRing* ir = viewer()->GetCurrentIR();
        // The default rectangle has equal left and right edges and so counts as no selection; the
        // record is then opened as it is.
        if (r.xright > r.xleft) {
            ir->SetOrigSelection(&r);
            Paint();
        }
        // The selection was set on the image directly, after AddImage, so the items are brought up
        // to date once more before the caller reads them.
        viewer()->update_gui();
    }
};

// The labels when no edit is stored and the picture is in no panorama. The accelerator after the
// tab belongs to the label compared, so relabelling Crop has to keep it.
const std::vector<std::string> kPlain = {"Crop\tCtrl-S", "RedEye", "SpotMeter", "Pano Orig",
                                         "Pano Dest"};

} // namespace

TEST_F(ViewerApply, StatesLabelsAndEnabling)
{
    dispt::FakeSpec big;
    // 100 by 100 gives 10000 pixels, which puts the 1/25 limit for RedEye at exactly 400.
    big.w = 100;
    big.h = 100;
    const std::string path = Fake("p", big);
    DBRecord plain = dispt::RecordOf(path);
    Open(plain);
    Expect({"no selection", kPlain, {0, 0, 0, 0, 0, 0}});

    // The same picture with three edits stored in its record. With no selection the three items
    // are still enabled, since each now takes back its own edit.
    DBRecord stored = plain;
    dispt::SetInts(&stored, PDBFcrop, {10, 10, 60, 60});
    dispt::SetInts(&stored, PDBFredeye, {1, 1, 5, 5});
    dispt::SetInts(&stored, PDBFspotexp, {2, 2, 8, 8});
    Open(stored);
    Expect({"stored Crop, RedEye and SpotExp",
            {"Crop Undo\tCtrl-S", "RedEye Undo", "SpotMeter Undo", "Pano Orig", "Pano Dest"},
            {1, 1, 1, 0, 0, 0}});

    // 21 by 20 is 420 pixels, just over the limit of 400: RedEye goes off while Crop and
    // SpotMeter, which have no such limit here, stay on. The labels also have to lose the Undo
    // left by the record before.
    Open(plain, {0, 21, 0, 20});
    Expect({"selection above 1/25", kPlain, {1, 0, 1, 0, 0, 0}});
    // 20 by 20 is exactly 400 pixels, and the limit itself still counts as small enough.
    Open(plain, {0, 20, 0, 20});
    Expect({"selection at 1/25", kPlain, {1, 1, 1, 0, 0, 0}});
}

TEST_F(ViewerApply, HdrFramesAndPanorama)
{
    dispt::FakeSpec hdr;
    hdr.w = hdr.h = 100;
    hdr.dtype = IDTfloat;
    // 10 by 10 is 100 pixels, well under the limit, so RedEye is on. What HDR adds is Calibration,
    // which stayed off for the small selection on the 8-bit picture.
    Open(dispt::RecordOf(Fake("h", hdr)), {40, 50, 40, 50});
    Expect({"HDR with a small selection", kPlain, {1, 1, 1, 0, 0, 1}});

    dispt::FakeSpec frames;
    frames.frames = 3;
    frames.frametype = IFTpages;
    DBRecord multi = dispt::RecordOf(Fake("m", frames));
    // A stored crop would turn Crop into an enabled Undo on a single-frame picture. With three
    // frames the label stays plain and the item off, so being multi-frame outweighs the record.
    dispt::SetInts(&multi, PDBFcrop, {1, 1, 4, 4});
    Open(multi);
    Expect({"multi-frame", kPlain, {0, 0, 0, 0, 0, 0}});
    EXPECT_TRUE(Control(VID_FRAME_STEPPER)->IsEnabled());

    PPanorama pano;
    const DBRecord member = dispt::RecordOf(Fake("pano"));
    ASSERT_GE(pano.InsertImage(member), 0);
    // From here the member counts as part of the current panorama, so Pano Orig turns into an
    // enabled Clear Pano even though nothing is selected.
    gCurPano = &pano;
    Open(member);
    Expect({"panorama members",
            {"Crop\tCtrl-S", "RedEye", "SpotMeter", "Clear Pano", "Pano Dest"},
            {0, 0, 0, 1, 0, 0}});
    // The panorama is a local of this test, so the global has to let go of it before the test
    // returns and the fixture takes the viewer down.
    gCurPano = nullptr;
}

TEST_F(Viewer, ClosingSavesThePendingTitleAndHides)
{
    Show({Fake("a")});
    SelectOnly(ctx(), {0});
    port.OpenImager(-1);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    ASSERT_NE(text, nullptr);
    // ChangeValue sends no text event, so the viewer is not told of the edit; the title is pending
    // until the close picks it up. The spaces around it check the trimming.
    text->ChangeValue("  Harbour at dawn ");
    // The close may be vetoed, and the frame answers it by hiding: afterwards the viewer still
    // exists but is not shown and holds no images.
    viewer()->Close(false);
    Yield();
    char title[64] = "";
    // Read from the browser's record and not from the text field, so the title has to have
    // travelled from the viewer back to the browser.
    PDBgetField(Shown(0), PDBFtitle).Get(title, sizeof title, 0);
    EXPECT_STREQ(title, "Harbour at dawn");
    EXPECT_TRUE(port.Exists());
    EXPECT_FALSE(viewer()->IsShown());
    EXPECT_EQ(viewer()->ImageCount(), 0);
    EXPECT_FALSE(viewer()->changed()) << "re-catalogued once";
    EXPECT_EQ(browser.Count("update_selection_status"), 1);
}

TEST_F(Viewer, CloseItemClosesAndDisablesTheMainFramesItem)
{
    Show({Fake("a")});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    EXPECT_TRUE(gui->frame->Enabled(ID_CLOSE_IMAGE));
    wxCommandEvent close(wxEVT_MENU, ID_CLOSE_IMAGE);
    // The only image is closed, so the viewer hides, the main frame's Close item goes off again,
    // and the focus is handed back to the main frame.
    viewer()->ProcessWindowEvent(close);
    EXPECT_FALSE(viewer()->IsShown());
    EXPECT_FALSE(gui->frame->Enabled(ID_CLOSE_IMAGE));
    EXPECT_GE(gui->frame->Count("SetFocus"), 1);
}

TEST_F(Viewer, ArrowItemsMoveTheCaretInTheTitle)
{
    Show({Fake("a"), Fake("b")});
    SelectOnly(ctx(), {0, 1});
    port.OpenImager(0);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    text->ChangeValue("abc");
    text->SetFocus();
    text->SetInsertionPoint(1);
    Yield();
    // The check below holds only while the title has the focus: without it the same command would
    // step to the next image. A display that refuses focus therefore skips the test instead of
    // failing it.
    if (wxWindow::FindFocus() != text)
        GTEST_SKIP() << "the title field did not take the focus on this display";
    wxCommandEvent next(wxEVT_MENU, VID_NEXT_IMAGE);
    viewer()->ProcessWindowEvent(next);
    EXPECT_EQ(CurrentIndex(), 0);
    // The caret went from 1 to 2 and the ring stayed at 0: with the focus in the title, Next acts
    // as the Right key does in a text field.
    EXPECT_EQ(text->GetInsertionPoint(), 2);
}


TEST_F(Viewer, SimulatedArrowsAndStepperStepThroughTheRing)
{
    Show({Fake("a"), Fake("b"), Fake("c")});
    SelectOnly(ctx(), {0, 1, 2});
    port.OpenImager(0);
    viewer()->Raise();
    // The arrows must not land in the title field, where they would move the caret instead of
    // stepping through the ring.
    viewer()->panel()->SetFocus();
    Yield(10);
    wxUIActionSimulator sim;
    sim.Char(WXK_RIGHT);
    Yield(10);
    EXPECT_EQ(CurrentIndex(), 1) << "Right: next image";
    sim.Char(WXK_LEFT);
    Yield(10);
    sim.Char(WXK_LEFT);
    Yield(10);
    EXPECT_EQ(CurrentIndex(), 2) << "Left twice: previous, wrapping";
    // GTK draws the stepper as "-" and "+" side by side; "+" is up.
    wxWindow* stepper = Control(VID_IMAGE_STEPPER);
    const wxSize size = stepper->GetSize();
    // The simulator works in screen coordinates. Three quarters of the width is the middle of the
    // right half, where "+" is drawn; one quarter, used below, is the middle of the left half with
    // "-".
    sim.MouseMove(stepper->ClientToScreen(wxPoint(size.x * 3 / 4, size.y / 2)));
    Yield(5);
    sim.MouseClick();
    Yield(10);
    EXPECT_EQ(CurrentIndex(), 0) << "up: next image";
    sim.MouseMove(stepper->ClientToScreen(wxPoint(size.x / 4, size.y / 2)));
    Yield(5);
    sim.MouseClick();
    Yield(10);
    EXPECT_EQ(CurrentIndex(), 2) << "down: previous image";
}

TEST_F(Viewer, TitleAndCaptionSwitchInTheShownAlbum)
{
    DBRecord rec = dispt::RecordOf(Fake("a"));
    const char* albums[] = {"Home", "Trip"};
    // The captions run parallel to the albums: entry 0 is an empty caption for "Home", entry 1 the
    // one for "Trip". Showing "Trip" therefore has to pick the second entry, not simply the first.
    const char* captions[] = {"", "Sunset at the pier"};
    rec.SetField(dispt::FieldIndex(rec, PDBFalbum), albums, 2);
    rec.SetField(dispt::FieldIndex(rec, PDBFcaption), captions, 2);
    rec.SetField(dispt::FieldIndex(rec, PDBFtitle), "Pier");
    Show({});
    // The record is put straight into an emptied display, so the browser shows exactly the fields
    // set above.
    ctx()->Display().NewRecord() = rec;
    ASSERT_TRUE(port.AddImage(Shown(0)));
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    wxToggleButton* title = dynamic_cast<wxToggleButton*>(Control(VID_TITLE_TOGGLE));
    wxToggleButton* cap = dynamic_cast<wxToggleButton*>(Control(VID_CAP_TOGGLE));
    EXPECT_EQ(text->GetValue(), "Pier");
    EXPECT_FALSE(cap->IsEnabled()) << "no album shown";
    // Outside the album, Title stays on.
    title->SetValue(false);
    wxCommandEvent clickTitle(wxEVT_TOGGLEBUTTON, VID_TITLE_TOGGLE);
    // SetValue sends no event, so the test sets the button as a click would and then sends the
    // event itself. The viewer is expected to put the button back on.
    viewer()->ProcessWindowEvent(clickTitle);
    EXPECT_TRUE(title->GetValue());

    std::snprintf(main->album(), PCS_ALBUMLEN, "%s", "Trip");
    // The album's name was written directly into the main frame's buffer, of which the viewer
    // hears nothing, so a redraw is needed before Cap can become enabled.
    viewer()->Redraw();
    EXPECT_TRUE(cap->IsEnabled());
    cap->SetValue(true);
    wxCommandEvent clickCap(wxEVT_TOGGLEBUTTON, VID_CAP_TOGGLE);
    viewer()->ProcessWindowEvent(clickCap);
    EXPECT_FALSE(title->GetValue());
    EXPECT_EQ(text->GetValue(), "Sunset at the pier");
    cap->SetValue(false);
    // Releasing Cap brings Title back on and the title text back in, so one of the two is on at
    // either step.
    viewer()->ProcessWindowEvent(clickCap);
    EXPECT_TRUE(title->GetValue());
    EXPECT_EQ(text->GetValue(), "Pier");
}

// Cap used on an image of the shown album, then the next image is not in
// that album: its line shows its title with Title on, and what the user
// types there is stored as its title.
TEST_F(Viewer, AfterCapAnImageOutsideTheAlbumShowsAndTakesItsTitle)
{
    DBRecord inAlbum = dispt::RecordOf(Fake("a"));
    const char* albums[] = {"Trip"};
    const char* captions[] = {"Sunset at the pier"};
    inAlbum.SetField(dispt::FieldIndex(inAlbum, PDBFalbum), albums, 1);
    inAlbum.SetField(dispt::FieldIndex(inAlbum, PDBFcaption), captions, 1);
    DBRecord outside = dispt::RecordOf(Fake("b"));
    outside.SetField(dispt::FieldIndex(outside, PDBFtitle), "Quay");
    Show({});
    ctx()->Display().NewRecord() = inAlbum;
    ctx()->Display().NewRecord() = outside;
    std::snprintf(main->album(), PCS_ALBUMLEN, "%s", "Trip");
    // Both records are in the ring, the one in the album first, so that a single Right leads from
    // the captioned picture to the one outside.
    SelectOnly(ctx(), {0, 1});
    port.OpenImager(0);
    viewer()->Raise();
    Yield(10);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    wxToggleButton* title = dynamic_cast<wxToggleButton*>(Control(VID_TITLE_TOGGLE));
    wxToggleButton* cap = dynamic_cast<wxToggleButton*>(Control(VID_CAP_TOGGLE));
    wxUIActionSimulator sim;
    const wxRect capRect = cap->GetScreenRect();
    sim.MouseMove(capRect.GetPosition() + capRect.GetSize() / 2);
    Yield(5);
    sim.MouseClick();
    Yield(10);
    ASSERT_TRUE(cap->GetValue());
    ASSERT_EQ(text->GetValue(), "Sunset at the pier");

    const wxRect panelRect = viewer()->panel()->GetScreenRect();
    sim.MouseMove(panelRect.GetPosition() + wxPoint(20, 20));
    // The click on Cap may have left the focus elsewhere; the Right key steps to the next image
    // only when it does not go to the title field.
    viewer()->panel()->SetFocus();
    Yield(5);
    sim.Char(WXK_RIGHT);
    Yield(10);
    ASSERT_EQ(CurrentIndex(), 1);
    // Cap was on for the picture before. Outside the album it must not carry over: the line has to
    // hold the title, or the typing below would be stored in the wrong field.
    EXPECT_EQ(text->GetValue(), "Quay");
    EXPECT_TRUE(title->GetValue());
    EXPECT_FALSE(cap->GetValue());
    EXPECT_FALSE(cap->IsEnabled());

    const wxRect textRect = text->GetScreenRect();
    sim.MouseMove(textRect.GetPosition() + textRect.GetSize() / 2);
    Yield(5);
    sim.MouseClick();
    Yield(10);
    // The simulated keys go to whatever has the focus, so the test stops here unless it is the
    // title field.
    ASSERT_EQ(wxWindow::FindFocus(), text);
    // Selects the whole text, so that what is typed replaces "Quay" instead of being added to it.
    sim.Char('a', wxMOD_CONTROL);
    sim.Text("Quay at noon");
    Yield(10);
    // Leaving the field is what stores the typed text; no Enter key and no close is involved.
    viewer()->panel()->SetFocus();
    Yield(10);
    char stored[64] = "";
    PDBgetField(Shown(1), PDBFtitle).Get(stored, sizeof stored, 0);
    EXPECT_STREQ(stored, "Quay at noon");
}

namespace {

// The title of the viewer's record at position; "-" without one.
std::string RingTitle(Imager* v, int position)
{
    // Walks from the head by position. The ring is closed, so a position past its end comes round
    // to an earlier image: in a ring of two, position 2 lands on the head.
    PImageRing* ir = v->GetImageRing();
    for (int k = 0; ir && k < position; ++k)
        ir = ir->GetNext();
    // The image's own index unmasks such a wrap: it would be 0 where 2 was asked for, which gives
    // "-". An image without a title gives an empty string instead, so the two cases stay apart.
    if (!ir || v->ImageIndex(ir) != position)
        return "-";
    char title[64] = "";
    PDBgetField(ir->GetRec(), PDBFtitle).Get(title, sizeof title, 0);
    return title;
}

} // namespace

TEST_F(Viewer, RedrawShowsLoadingBeforeTheStatusText)
{
    dispt::FakeSpec hdr;
    hdr.w = hdr.h = 100;
    hdr.dtype = IDTfloat;
    ASSERT_TRUE(port.AddImage(dispt::RecordOf(Fake("h", hdr))));
    PImageRing* lit = viewer()->GetCurrentIR();
    _ImgRect r = {40, 50, 40, 50};
    lit->SetOrigSelection(&r);
    Paint();
    const DBRecord dated = dispt::RecordOf(Fake("dated"));
    char date[64] = "";
    ASSERT_NE(PDBformatDate(date, sizeof date, PDBgetField(dated, PDBFcapdate)), nullptr);
    ASSERT_TRUE(port.AddImage(dated));
    PImageRing* plain = viewer()->GetCurrentIR();

    const struct {
        const char* name;
        PImageRing* ir;
        std::string want;
    } rows[] = {
        {"selection: its luminance", lit, " cd/m2 (40,40)/(50,50)"},
        {"no selection: the capture date", plain, date},
        {"luminance again", lit, " cd/m2 (40,40)/(50,50)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Goes straight to the row's image. The HDR one comes first and last, so a status left
        // over from the picture between would be noticed.
        viewer()->Advance(row.ir);
        // Runs in Redraw's yield, after the text is set and before the
        // image is painted.
        std::vector<std::string> seen;
        // The callback writes to a local of this round, so it has to run before the round ends;
        // the Yield below makes sure of it. Had Redraw not yielded while loading, the callback
        // would run there and record the final text instead.
        wxTheApp->CallAfter([this, &seen] { seen.push_back(Status()); });
        viewer()->Redraw();
        Yield();
        EXPECT_EQ(seen, std::vector<std::string>{"Loading..."});
        const std::string status = Status();
        if (row.ir == plain) {
            EXPECT_EQ(status, row.want);
        } else {
            // A number, then the corners.
            ASSERT_GT(status.size(), row.want.size()) << status;
            // The luminance in front is not fixed by the test, so only the tail is compared: the
            // last 22 characters, from " cd/m2" to the second corner.
            EXPECT_EQ(status.substr(status.size() - row.want.size()), row.want);
        }
    }
}

// The spot meter gives cd/m2 only where the luminance is absolute: an HDR
// picture's, or an 8-bit one's whose record knows its sample-to-nits
// factor; an 8-bit picture without it reads in no unit.
TEST_F(Viewer, SpotMeterUnitOnlyForAbsoluteLuminance)
{
    dispt::FakeSpec hdr;
    hdr.w = hdr.h = 100;
    hdr.dtype = IDTfloat;
    dispt::FakeSpec plain;
    plain.w = plain.h = 100;
    DBRecord calibrated = dispt::RecordOf(Fake("calibrated", plain));
    // The factor alone sets this record apart from the plain 8-bit one; pixel type and size are
    // the same, so a difference in the status can only come from it.
    dispt::SetFloat(&calibrated, PDBFstonits, 250.f);
    const struct {
        const char* name;
        DBRecord rec;
        bool relative;
    } rows[] = {
        {"an HDR picture", dispt::RecordOf(Fake("hdr", hdr)), false},
        {"an 8-bit picture with its factor", calibrated, false},
        {"an 8-bit picture without", dispt::RecordOf(Fake("plain", plain)), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port.AddImage(row.rec));
        PImageRing* ir = viewer()->GetCurrentIR();
        _ImgRect r = {40, 50, 40, 50};
        ir->SetOrigSelection(&r);
        viewer()->Redraw();
        Yield();
        const std::string status = Status();
        // The two checks use opposite conditions, so each picture must show exactly one of the two
        // wordings; a status with both or with neither fails.
        EXPECT_EQ(status.find("Relative luminance ") != std::string::npos, row.relative) << status;
        EXPECT_EQ(status.find(" cd/m2 ") != std::string::npos, !row.relative) << status;
        EXPECT_NE(status.find(" (40,40)/(50,50)"), std::string::npos) << status;
    }
}

namespace {

// Catalogs keep their recent list in the preferences.
class ViewerCatalog : public ViewerTest {
protected:
    void SetUp() override
    {
        // The preferences are freed and their links built anew after the base fixture is up and
        // before a test opens its catalog, which writes its recent list there.
        ViewerTest::SetUp();
        FreePreferences();
        BuildPreferenceLinks();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the fixture with its open catalog goes first, while the
        // preferences it may still use exist.
        ViewerTest::TearDown();
        FreePreferences();
    }
};

} // namespace

TEST_F(ViewerCatalog, ReconcileFollowsCatalogChangesUndoAndRedo)
{
    ASSERT_TRUE(main->OpenCatalog(dir.File("trip.qvc").c_str()));
    ShowInCatalog({Fake("a"), Fake("b")});
    ASSERT_EQ(ctx()->AddRecords(), 2) << msgs.Dump();
    main->SetUndoable(false);
    SelectOnly(ctx(), {0, 1});
    port.OpenImager(0);
    ASSERT_EQ(viewer()->ImageCount(), 2);
    enum { a, b };
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));

    // b is open but not shown: only the catalog tells the viewer.
    for (int i : {0, 1}) {
        // Each title is a change of its own, so there are two undo steps. One Undo below takes
        // back "Pier" alone, and the second takes back "Harbour".
        main->NewChange("Title");
        main->ChangeRecord(i).SetField(PDBFtitle, i == 0 ? "Harbour" : "Pier");
        ASSERT_EQ(main->CompleteChange(), 1);
    }
    // Brings the ring in line with the catalog after the direct changes. The undos and redos below
    // have no such call, so there the viewer has to follow without being asked.
    port.Reconcile();
    EXPECT_EQ(RingTitle(viewer(), a), "Harbour");
    EXPECT_EQ(RingTitle(viewer(), b), "Pier");
    EXPECT_EQ(text->GetValue(), "Harbour");

    ASSERT_TRUE(main->Undo());
    // The latest change goes first, and it belongs to the image not on view, so its ring entry has
    // to be updated although nothing visible changes.
    EXPECT_EQ(RingTitle(viewer(), b), "") << "undo reaches the hidden image";
    EXPECT_EQ(RingTitle(viewer(), a), "Harbour");
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(RingTitle(viewer(), a), "");
    EXPECT_EQ(text->GetValue(), "") << "the shown title follows";
    ASSERT_TRUE(main->Redo());
    ASSERT_TRUE(main->Redo());
    // Two redos restore both titles, and the text field shows the one of the image on view.
    EXPECT_EQ(RingTitle(viewer(), a), "Harbour");
    EXPECT_EQ(RingTitle(viewer(), b), "Pier");
    EXPECT_EQ(text->GetValue(), "Harbour");
    EXPECT_EQ(viewer()->ImageCount(), 2) << "nothing opened twice";
}
