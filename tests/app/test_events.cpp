/*
 * Checks how messages, progress reports and position questions turn into dialogs, and how the
 * user's answers come back to the caller. Answers travel through the global gConfirmResponse,
 * which one dialog can set and a later progress report then reads. The progress box also outlives
 * the call that opened it, so several tests are a sequence of reports whose order matters. The
 * fixture resets the message globals before each of its tests, and the test bodies create the GUI
 * and dialog doubles before calling the code under test.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "checkboxmask.h"
#include "dmessage.h"
#include "support/dialogdoubles.h"
#include "support/guidoubles.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::DialogDoubles;
using bvtest::GuiDoubles;
using bvtest::ShownProgress;
using bvtest::ModalCounter;

TEST(CancelResponse, CancelValues)
{
    // Neighbouring values can fall on opposite sides: 5101 counts as cancelled while 5100 does
    // not.
    const struct {
        int response;
        bool cancelled;
    } cases[] = {{1, false}, {2, true}, {16, true}, {5101, true}, {5100, false}, {5103, false}};
    // The response is a global shared with the other tests, so it is put back at the end.
    // EXPECT_EQ does not leave the function on failure, so the restoring line is still reached.
    const int saved = gConfirmResponse;
    for (const auto& c : cases) {
        gConfirmResponse = c.response;
        EXPECT_EQ(cancelResponse(), c.cancelled) << c.response;
    }
    gConfirmResponse = saved;
}

// Puts the message globals into a known state before each test, so that an alert raised by one
// test cannot influence the next.
class EventsTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        bvtest::WxTest::SetUp();
        // No router: the facility raises alerts itself, and nothing else.
        dmessage_call = nullptr;
        dmessage_alert = postAlertCallout;
        // With the exit and abort flags cleared, a severe message such as the DMCsystem one below
        // cannot end the test process.
        for (int& flags : dmessage_class_flags)
            flags &= ~(DMFstderr | DMFlog | DMFexit | DMFabort);
        // Neither record then names a class used by these tests, so the first message of any of
        // them counts as new.
        dmessage_last_class = DMCnclasses;
        alertLastClass = DMCnclasses;
    }
};

TEST_F(EventsTest, AlertBoxOnlyForANewMoreSevereClass)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    // The expectation answers the box with OK, and the macro fails the test if no message box
    // appears.
    wxTEST_DIALOG(dmessage(DMCdata, "first bad value", "a.cpp", 1),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("first alert"));
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(alertLastClass, DMCdata);
    {
        // The inner block ends this counter before the second one starts, so the two counts stay
        // separate. A repeat of DMCdata and the less severe DMCinput must both stay silent.
        ModalCounter boxes;
        dmessage(DMCdata, "second bad value", "a.cpp", 2);
        dmessage(DMCinput, "less severe", "a.cpp", 3);
        EXPECT_EQ(boxes.Count(), 0);
    }
    ModalCounter boxes;
    // DMCsystem is more severe than the recorded DMCdata, so a box appears again and the record
    // moves up.
    dmessage(DMCsystem, "worse", "a.cpp", 4);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(alertLastClass, DMCsystem);
}

TEST_F(EventsTest, AlertIgnoresEmptyTextAndClosesProgress)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    // The class is set by hand because postAlert is called directly here, without dmessage to
    // record it first.
    dmessage_last_class = DMCdata;
    EXPECT_FALSE(postAlert(nullptr));
    EXPECT_FALSE(postAlert(""));
    // The progress box has to be open before the alert, otherwise its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(reportProgress("Merging", 10));
    ASSERT_NE(ShownProgress(), nullptr);
    ModalCounter boxes;
    EXPECT_TRUE(postAlert("disk full"));
    EXPECT_EQ(ShownProgress(), nullptr);
    EXPECT_EQ(boxes.Count(), 1);
}

// The screenshot checks below lean on it.
TEST(ScreenshotHelper, MissingFileCountsAsBlank)
{
    // If a missing file counted as a picture, a failed screenshot would pass the blank check in
    // the progress test.
    EXPECT_TRUE(bvtest::IsBlankImage("/nonexistent"));
}

TEST_F(EventsTest, ProgressOpensAdvancesKeepsTextAndClosesAt100)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    EXPECT_TRUE(reportProgress("Reading files", 10));
    ASSERT_NE(ShownProgress(), nullptr);
    // Short texts are padded with spaces to 32 characters: the 13 of "Reading files" plus 19
    // spaces.
    const wxString padded = "Reading files                   ";
    ASSERT_EQ(padded.length(), 32u);
    EXPECT_EQ(ShownProgress()->GetMessage(), padded);
    EXPECT_EQ(ShownProgress()->GetValue(), 10);
    // A null text moves the gauge from 10 to 40 and leaves the earlier message in place.
    EXPECT_TRUE(reportProgress(nullptr, 40));
    EXPECT_EQ(ShownProgress()->GetMessage(), padded);
    EXPECT_EQ(ShownProgress()->GetValue(), 40);
    const std::string shot = bvtest::SaveScreenshot(ShownProgress(), "progress_dialog");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
    // This text has 52 characters, so 32 is a minimum width and not a limit.
    EXPECT_TRUE(reportProgress("A text longer than thirty-two characters stays whole", 70));
    EXPECT_EQ(ShownProgress()->GetMessage(), "A text longer than thirty-two characters stays whole");
    EXPECT_TRUE(reportProgress(nullptr, 100));
    EXPECT_EQ(ShownProgress(), nullptr);
}

TEST_F(EventsTest, FirstReportAt100OpensAndClosesAtOnce)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    // With no box open, a report at 100 still succeeds and leaves nothing behind. The 250 below
    // shows that values past 100 finish the operation in the same way.
    EXPECT_TRUE(reportProgress("done", 100));
    EXPECT_EQ(ShownProgress(), nullptr);
    EXPECT_TRUE(reportProgress("done", 250));
    EXPECT_EQ(ShownProgress(), nullptr);
}

TEST_F(EventsTest, NullTextOpeningTheDialogShowsWorking)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    EXPECT_TRUE(reportProgress(nullptr, 5));
    ASSERT_NE(ShownProgress(), nullptr);
    // The substitute text is padded too: 10 characters plus 22 spaces.
    EXPECT_EQ(ShownProgress()->GetMessage(), "Working...                      ");
}

// A progress box goes with the window it was opened over; the next
// report opens a new one instead of reaching the box that is gone.
TEST_F(EventsTest, ProgressBoxGoneWithItsWindowIsForgotten)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    wxFrame* kept = dialogs.host.mainFrame;
    // A temporary frame stands in as the main frame, so the progress box gets a parent that can be
    // destroyed without losing the real one.
    dialogs.host.mainFrame = new wxFrame(nullptr, wxID_ANY, "Closed under the box");
    ASSERT_TRUE(reportProgress("Merging", 10));
    ASSERT_NE(ShownProgress(), nullptr);
    // Destroying a frame is deferred until the event loop is idle, so the frame and its child box
    // go during the Yield below. The kept frame is put back before that, and the host never points
    // at a deleted window.
    dialogs.host.mainFrame->Destroy();
    dialogs.host.mainFrame = kept;
    bvtest::Yield();
    EXPECT_EQ(ShownProgress(), nullptr);
    EXPECT_TRUE(reportProgress("Stitching", 20));
    ASSERT_NE(ShownProgress(), nullptr);
    EXPECT_EQ(ShownProgress()->GetParent(), kept);
    EXPECT_TRUE(reportProgress(nullptr, 100));
    EXPECT_EQ(ShownProgress(), nullptr);
}

TEST_F(EventsTest, CancelInAnotherDialogStopsTheNextReport)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    ASSERT_TRUE(reportProgress("Aligning", 10));
    // The answer is stored in the global that reportProgress consults, so a Cancel given to an
    // unrelated question stops the next report at 50.
    wxTEST_DIALOG(gConfirmResponse = wxMessageDialog(dialogs.host.mainFrame, "Go on?", "Question",
                                                     wxOK | wxCANCEL).ShowModal(),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    EXPECT_FALSE(reportProgress(nullptr, 50));
    // A report at 0 (or below) starts over and never stops the operation.
    EXPECT_TRUE(reportProgress(nullptr, -5));
    // The restart replaces the old Cancel with 1, which cancelResponse does not treat as
    // cancelled, so the report at 60 goes on.
    EXPECT_EQ(gConfirmResponse, 1);
    EXPECT_TRUE(reportProgress(nullptr, 60));
}

TEST_F(EventsTest, CheckboxFromMasks)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    wxCheckBox* box = new wxCheckBox(dialogs.host.mainFrame, wxID_ANY, "option");
    // Bit n of each mask decides the row. For n = 2, values 4 has the bit set and checks the box,
    // while 3 has only bits 0 and 1 and clears it. For n = 35 the bit is 35 - 32 = 3, which is the
    // 8 in the on mask. Where the box stays enabled, it starts in the opposite state, so a call
    // that did nothing would fail.
    const struct {
        int n, on, off, values;
        bool before, enabled, checked;
    } cases[] = {
        {0, 1, 0, 0, false, true, true},       // forced on
        {1, 0, 2, 2, true, true, false},       // forced off
        {2, 0, 0, 4, false, true, true},       // from the values
        {2, 0, 0, 3, true, true, false},       // from the values
        {3, 8, 8, 0, true, false, true},       // both masks: disabled, unchanged
        {35, 8, 0, 0, false, true, true},      // bit number taken modulo 32
        {31, 1 << 31, 0, 0, false, true, true} // the sign bit
    };
    for (const auto& c : cases) {
        // The row with both masks leaves the box disabled, so each row starts by enabling it
        // again.
        box->Enable();
        box->SetValue(c.before);
        setCheckboxMask(box, c.n, c.on, c.off, c.values);
        EXPECT_EQ(box->IsEnabled(), c.enabled) << "bit " << c.n;
        EXPECT_EQ(box->GetValue(), c.checked) << "bit " << c.n;
    }
}

TEST_F(EventsTest, PositionDialogNeedsTwoPositions)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    // The first argument is the highest position counted from 0, so 0 means a single position and
    // there is nothing to ask.
    EXPECT_EQ(positionDialog(0, 0), -1);
    EXPECT_EQ(positionDialog(-3, 0), -1);
    EXPECT_TRUE(gui.windows.calls.empty());
    EXPECT_TRUE(dialogs.host.calls.empty());
}

// Types into the dialog and presses OK the way a person would, from inside
// its modal loop; a timer cancels it if the simulated input never arrives.
void TypeThreeAndPressOk(bvtest::RecordingPositionDialog* dlg)
{
    // CallAfter queues the work, so it runs once the dialog's modal loop is handling events.
    dlg->CallAfter([dlg] {
        EXPECT_EQ(dlg->TotalText(), "5");
        EXPECT_EQ(dlg->Entry()->GetValue(), "1");
        wxUIActionSimulator sim;
        const wxRect entry = dlg->Entry()->GetScreenRect();
        sim.MouseMove(entry.GetLeft() + entry.GetWidth() / 2, entry.GetTop() + entry.GetHeight() / 2);
        // Simulated input arrives through the event queue, so each step gives the loop time to
        // handle it before the next.
        bvtest::Yield(3);
        sim.MouseClick();
        bvtest::Yield(3);
        // Selecting the old "1" makes the typed 3 replace it instead of joining it.
        dlg->Entry()->SelectAll();
        sim.Text("3");
        bvtest::Yield(5);
        wxWindow* ok = dlg->FindWindow(wxID_OK);
        const wxRect r = ok->GetScreenRect();
        sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
        bvtest::Yield(3);
        sim.MouseClick();
        bvtest::Yield(3);
    });
    bvtest::CancelWhenUnanswered(dlg, 10000, "the typed answer never reached the dialog");
}

TEST_F(EventsTest, PositionDialogTakesATypedAnswer)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    dialogs.host.mainFrame->Show();
    bvtest::Yield();
    dialogs.host.onPositionDialog = TypeThreeAndPressOk;
    // The highest position 4 gives a total of 5. The suggested 9 lies beyond it, so the entry
    // starts at 1. The dialog counts from 1 and the result from 0, so a typed 3 returns 2.
    EXPECT_EQ(positionDialog(4, 9), 2);
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(dialogs.host.Last(), "NewPositionDialog(Position Dialog,17600)");
}

TEST_F(EventsTest, PositionDialogCancelGivesMinusOne)
{
    GuiDoubles gui;
    DialogDoubles dialogs;
    wxTEST_DIALOG(EXPECT_EQ(positionDialog(3, 1), -1),
                  wxExpectDismissableModal<bvtest::RecordingPositionDialog>(wxID_CANCEL));
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
}

TEST_F(EventsTest, PositionDialogParentIsTheMainFrameWhileTheViewerIsInactive)
{
    GuiDoubles gui(true);
    DialogDoubles dialogs(true);
    ModalCounter answers(wxID_OK);
    // Here the suggested 2 lies within 0 to 3, so OK without typing returns it unchanged.
    EXPECT_EQ(positionDialog(3, 2), 2);
    EXPECT_EQ(ActiveParentWindow(), dialogs.host.mainFrame);
}

} // namespace
