// The report window as the Find dialog and a person use it: its controls,
// Close clicked (hidden, kept, refilled), a long line that scrolls
// sideways, and the owner's pointer after destruction.

#include <string>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "app/dialogcheck.h"
#include "app/search_fixture.h"
#include "details_window.h"
#include "psearch_dialog.h"
#include "support/wxtestapp.h"

namespace {

// Each test gets a shown owner frame and a report window that is its child and still hidden. The
// tests never delete either one directly, because the frame takes its children with it in
// TearDown.
class DetailsWindowTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        parent = new wxFrame(nullptr, wxID_ANY, "Owner", wxPoint(0, 0), wxSize(500, 400));
        parent->Show();
        window = new Details_Window(parent, DETAILS_WINDOW_ID, "Details", wxDefaultPosition,
                                    wxSize(400, 300),
                                    wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    }
    void TearDown() override
    {
        // Destroy() on a frame only queues the deletion for idle time, so the yields must run
        // before the toolkit is taken down. Only the frame is touched here, since a test may
        // already have destroyed the report window.
        parent->Destroy();
        bvtest::Yield(3);
        WxTest::TearDown();
    }
    wxButton* CloseButton() const
    {
        return dynamic_cast<wxButton*>(window->FindWindow(wxID_CLOSE));
    }

    wxFrame* parent = nullptr;
    Details_Window* window = nullptr;
};

TEST_F(DetailsWindowTest, ControlsAndFirstState)
{
    EXPECT_EQ(window->GetId(), DETAILS_WINDOW_ID);
    EXPECT_EQ(window->GetTitle(), "Details");
    EXPECT_FALSE(window->IsShown()) << "the owner shows it";
    // This style stops command events from climbing to the parent, so a click on Close cannot
    // reach the owner's handlers.
    EXPECT_TRUE(window->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    wxTextCtrl* text = window->text();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetId(), DETAILS_TEXT_ID);
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->HasFlag(wxHSCROLL)) << "no wrapping";
    EXPECT_TRUE(text->HasFlag(wxTE_NOHIDESEL));
    ASSERT_NE(CloseButton(), nullptr);
    EXPECT_EQ(CloseButton()->GetLabel(), "&Close");
    window->Show();
    bvtest::Yield(5);
    // The controls get their final places only once the window is shown and laid out, hence the
    // Show() and the yields first. Y grows downwards, so the button's bottom must not exceed the
    // text's top.
    const wxRect button = CloseButton()->GetRect();
    const wxRect area = text->GetRect();
    EXPECT_LE(button.GetBottom(), area.GetTop()) << "the button above the text";
    EXPECT_GT(button.GetLeft(), area.GetLeft() + area.GetWidth() / 2) << "right-aligned";
    EXPECT_GE(area.GetWidth(), 380);
    EXPECT_GE(area.GetHeight(), 280);
}

TEST_F(DetailsWindowTest, CloseClickedHidesAndTheWindowIsRefilled)
{
    window->text()->AppendText("first report\n");
    window->Show();
    bvtest::Yield(10);
    bvtest::ClickOn(CloseButton());
    bvtest::Yield(5);
    EXPECT_FALSE(window->IsShown());
    EXPECT_EQ(window->GetParent(), parent) << "hidden, not destroyed";
    // AppendText adds to what is there, so without Clear() the exact comparison below would find
    // both reports.
    window->Clear();
    window->text()->AppendText("second report\n");
    window->Show();
    EXPECT_EQ(window->text()->GetValue(), "second report\n");
    bvtest::Yield(5);
    EXPECT_TRUE(window->IsShown());
    // The title bar's close box takes the same way.
    window->Close();
    bvtest::Yield(3);
    EXPECT_FALSE(window->IsShown());
}

TEST_F(DetailsWindowTest, LongLineScrollsSideways)
{
    const std::string line(600, 'w');
    window->text()->AppendText(wxString(line) + "\nshort\n");
    window->Show();
    bvtest::Yield(10);
    EXPECT_EQ(window->text()->GetLineLength(0), 600);
    EXPECT_EQ(window->text()->GetLineText(1), "short") << "the long line did not wrap";
    // Wrapped, the long line would fill several rows and push "short" out
    // of the first rows; unwrapped it stays second.
    long x = -1, y = -1;
    // The 600 letters take positions 0 to 599 and the newline takes 600, so 601 is the "s" of
    // "short". It must be reported on row 1.
    ASSERT_TRUE(window->text()->PositionToXY(601, &x, &y));
    EXPECT_EQ(y, 1);
    const std::string shot = bvtest::SaveScreenshot(window, "report_window_long_line");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
}

TEST_F(DetailsWindowTest, DestroyedAfterSetRefNullsTheOwnersPointer)
{
    // set_ref takes the address of a ReportWindowOps pointer, so the owner's variable needs that
    // type and not the derived one.
    ReportWindowOps* owner = window;
    window->set_ref(&owner);
    window->Destroy();
    bvtest::Yield(3);
    EXPECT_EQ(owner, nullptr);

    // Without set_ref, or when the owner's pointer went elsewhere, nothing
    // outside the window is touched.
    Details_Window* second = new Details_Window(parent);
    ReportWindowOps* untouched = second;
    second->Destroy();
    bvtest::Yield(3);
    // The window is already gone, so this pointer may be compared with null but must not be
    // followed.
    EXPECT_NE(untouched, nullptr);
    Details_Window* third = new Details_Window(parent);
    Details_Window* other = new Details_Window(parent);
    ReportWindowOps* moved = third;
    third->set_ref(&moved);
    // The window was given the address of the pointer, not its value. On destruction it has to
    // look whether the pointer still leads to itself, as nulling it blindly would lose the owner's
    // link to the other window.
    moved = other;
    third->Destroy();
    bvtest::Yield(3);
    EXPECT_EQ(moved, other);
}

// The Find dialog's List button, with this window as the one it gets.
class ReportHost : public bvtest::RecordingDialogHost {
public:
    ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size,
                                     long style) override
    {
        // The note lets a test count how many windows were made, which separates a reused report
        // from a new one.
        Note("NewReportWindow()");
        return new Details_Window(parent, id, title, pos, size, style);
    }
};

class FindReportTest : public bvtest::SearchDialogCatalogTest {
protected:
    void SetUp() override
    {
        bvtest::SearchDialogCatalogTest::SetUp();
        host = new ReportHost; // its frames need the toolkit started
        installDialogs(host);
        dialog = new Search(host->mainFrame);
    }
    void TearDown() override
    {
        // The order matters. The dialog goes first and the yield lets its queued deletion run
        // while the host still exists. Then the base fixture's host is put back, so the installed
        // pointer never refers to the deleted one.
        if (dialog)
            dialog->Destroy();
        bvtest::Yield();
        installDialogs(&dialogs->host);
        delete host;
        bvtest::SearchDialogCatalogTest::TearDown();
    }
    void List(const char* field)
    {
        // Selecting from code sends no choice event, unlike a click by a person, so Update() is
        // called by hand before the button is pressed.
        dynamic_cast<wxChoice*>(dialog->FindWindow(ID_SEARCH1))->SetStringSelection(field);
        dialog->Update();
        bvtest::PressButton(dialog, ID_LIST1);
    }

    ReportHost* host = nullptr;
    Search* dialog = nullptr;
};

TEST_F(FindReportTest, ValuesShowAndASecondListShowsOnlyTheNewText)
{
    List("Owner");
    ReportWindowOps* report = dialog->Details(1);
    ASSERT_NE(dynamic_cast<Details_Window*>(report), nullptr);
    EXPECT_TRUE(report->Window()->IsShown());
    EXPECT_EQ(report->text()->GetValue(), "2 values for Content Owner:\n\nAnn\nBob\n");
    // Closing the report first makes the second List prove that it also shows a hidden window
    // again.
    bvtest::ClickOn(report->Window()->FindWindow(wxID_CLOSE));
    EXPECT_FALSE(report->Window()->IsShown());
    List("Keyword");
    EXPECT_EQ(dialog->Details(1), report) << "the same window again";
    EXPECT_TRUE(report->Window()->IsShown());
    const wxString text = report->text()->GetValue();
    EXPECT_EQ(text.Find("Ann"), wxNOT_FOUND) << "only the new text";
    EXPECT_NE(text.Find("sea"), wxNOT_FOUND);
    EXPECT_EQ(host->Count("NewReportWindow"), 1);
}

// Clicks the Values window's Close button as a person would, once it
// shows: whether it went.
bool CloseByButton(wxTopLevelWindow* values)
{
    bvtest::Yield(5);
    bvtest::ClickOn(values->FindWindow(wxID_CLOSE));
    // The wait ends as soon as the window hides and gives up after 20 rounds, so a click that was
    // not taken yields false and does not hang the test.
    for (int k = 0; k < 20 && values->IsShown(); k++)
        bvtest::Yield(1);
    return !values->IsShown();
}

// With Find open, List shows the values beside Find (its buttons stay in
// sight), at their first line, and the list takes clicks: Close goes back
// to Find, which is still open.
TEST_F(FindReportTest, ValuesBesideAnOpenFindAnswerFromTheirFirstLine)
{
    AddMany(60);
    dynamic_cast<wxChoice*>(dialog->FindWindow(ID_SEARCH1))->SetStringSelection("Quality");
    wxRect findRect, valuesRect;
    int top = -1;
    bool closed = false, findStayed = false;
    // This runs inside Find's modal loop and leaves its findings in the outer variables, which are
    // checked after ShowModal() returns. Closing comes last because the rectangles and the scroll
    // position need the window on screen.
    auto look = [&](wxTopLevelWindow* values) {
        bvtest::Yield(10);
        findRect = dialog->GetScreenRect();
        valuesRect = values->GetScreenRect();
        wxTextCtrl* text = dialog->Details(1)->text();
        top = text->GetScrollPos(wxVERTICAL);
        // A range larger than the thumb means some text is out of view. If all of it fitted, a
        // scroll position of 0 would say nothing about where the list opened.
        EXPECT_GT(text->GetScrollRange(wxVERTICAL), text->GetScrollThumb(wxVERTICAL))
            << "enough values to scroll";
        bvtest::SaveScreenshot(values, "values_beside_find");
        closed = CloseByButton(values);
    };
    // The callback serves Find itself and also a dialog shown above it. If the values come as such
    // a dialog, look() handles them there and closes them, so the IsShown() test below skips them.
    // If they come as a plain window, that test calls look().
    bvtest::WhenShown act([&](wxDialog* shown) {
        if (shown != dialog)
            return look(shown); // answering above Find
        dialog->Update();
        bvtest::ClickOn(dialog->FindWindow(ID_LIST1));
        ReportWindowOps* report = dialog->Details(1);
        if (report && report->Window()->IsShown())
            look(report->Window());
        // This must be read before EndModal(), which hides Find and lets the ShowModal() below
        // return.
        findStayed = dialog->IsShown();
        dialog->EndModal(wxID_CANCEL);
    });
    dialog->ShowModal();
    ASSERT_NE(dialog->Details(1), nullptr);
    EXPECT_TRUE(closed) << "Close took the click";
    EXPECT_TRUE(findStayed);
    EXPECT_FALSE(findRect.Intersects(valuesRect)) << "beside Find, not over it";
    EXPECT_EQ(top, 0) << "opened at its first line";
}

TEST_F(FindReportTest, DestroyedReportIsMadeAnewNextTime)
{
    List("Owner");
    ReportWindowOps* report = dialog->Details(1);
    ASSERT_NE(report, nullptr);
    report->Window()->Destroy();
    bvtest::Yield(3);
    EXPECT_EQ(dialog->Details(1), nullptr);
    List("Owner");
    // A new window may get the old one's address, so the pointers are not compared. The count of 2
    // proves that another was made.
    EXPECT_NE(dialog->Details(1), nullptr);
    EXPECT_EQ(host->Count("NewReportWindow"), 2);
}

} // namespace
