// The print, preview and setup commands as a person answers their
// dialogs: no selection, the options dialog cancelled, the print dialog
// answered OK (PostScript to a file) or cancelled with its message box,
// the orientation from the first image, the setup copied back only on
// OK, and the preview frame with its pages.

#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/generic/prntdlgg.h>
#include <wx/printdlg.h>
#include <wx/testing.h>

#include <gtest/gtest.h>

#include "bv_events.h"
#include "cache.h"
#include "exchangeport.h"
#include "print_fixture.h"
#include "preference.h"
#include "printing.h"
#include "printoptionsdlg.h"

namespace {

struct Seen {
    wxPrintMode mode = wxPRINT_MODE_NONE;
};
Seen gSeen;

// Answers the print dialog; OK only while it prints to a file.
class ExpectPrintDialog : public wxExpectModalBase<wxGenericPrintDialog> {
public:
    explicit ExpectPrintDialog(int answer) : answer(answer) {}

protected:
    int OnInvoked(wxGenericPrintDialog* dlg) const override
    {
        // As a person leaves it: all pages (the dialog offers a range from
        // 1 to 0 otherwise), printed to the file named.
        auto* toFile = dynamic_cast<wxCheckBox*>(dlg->FindWindow(wxPRINTID_PRINTTOFILE));
        if (toFile)
            toFile->SetValue(true);
        auto* range = dynamic_cast<wxRadioBox*>(dlg->FindWindow(wxPRINTID_RANGE));
        if (range)
            range->SetSelection(0);
        dlg->TransferDataFromWindow();
        gSeen.mode = dlg->GetPrintDialogData().GetPrintData().GetPrintMode();
        return gSeen.mode == wxPRINT_MODE_FILE ? answer : wxID_CANCEL;
    }

private:
    int answer;
};

class ExpectPageSetup : public wxExpectModalBase<wxGenericPageSetupDialog> {
public:
    explicit ExpectPageSetup(int answer) : answer(answer) {}

protected:
    int OnInvoked(wxGenericPageSetupDialog* dlg) const override
    {
        dlg->GetPageSetupDialogData().SetMarginTopLeft(wxPoint(25, 25));
        dlg->GetPageSetupDialogData().GetPrintData().SetOrientation(wxLANDSCAPE);
        return answer;
    }

private:
    int answer;
};

class PrintCommandTest : public bvtest::PrintFixture {
protected:
    // The one box shown: an information box with OK over the window asked.
    void ExpectTold(const std::string& title, const std::string& text, AskParent over) const
    {
        ASSERT_EQ(gui->windows.Count("AskMessage"), 1);
        const MessageQuestion& box = gui->windows.boxes.back();
        EXPECT_EQ(box.title.utf8_string(), title);
        EXPECT_EQ(box.message.utf8_string(), text);
        EXPECT_EQ(box.buttons, QB_OK);
        EXPECT_EQ(box.icon, BOX_INFORMATION);
        EXPECT_EQ(box.over, over);
    }
    void SetUp() override
    {
        bvtest::PrintFixture::SetUp();
        const wxPrintData data = bvtest::PaperPrintData(bvtest::SmallPaper(), dir.File("out.ps"));
        *gPrintData = data;
        gPageSetupData->SetPrintData(data);
    }
};

TEST_F(PrintCommandTest, WithoutASelectionNothingIsAsked)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300)}, {});
    bvtest::ModalCounter modals;
    EXPECT_FALSE(printCmd(PARENT_MAIN_FRAME));
    EXPECT_FALSE(printPreviewCmd(PARENT_MAIN_FRAME));
    EXPECT_EQ(0, modals.Count());
    EXPECT_EQ("No selection", MessageLine());
}

TEST_F(PrintCommandTest, CancelledOptionsPrintNothing)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300)}, {0});
    bool printed = true;
    wxTEST_DIALOG(printed = printCmd(PARENT_MAIN_FRAME),
                  wxExpectDismissableModal<PrintOptionsDlg>(wxID_CANCEL));
    EXPECT_FALSE(printed);
    EXPECT_FALSE(wxFileExists(dir.File("out.ps")));
}

TEST_F(PrintCommandTest, OkPrintsThePagesAndKeepsTheSettings)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300),
                  bvtest::TwoColourPhoto(dir, "b.jpg", 240, 240)},
                 {0, 1});
    bool printed = false;
    wxTEST_DIALOG(printed = printCmd(PARENT_MAIN_FRAME), wxExpectDismissableModal<PrintOptionsDlg>(wxID_OK),
                  ExpectPrintDialog(wxID_OK));
    EXPECT_TRUE(printed);
    const std::string ps = bvtest::ReadFile(dir.File("out.ps"));
    EXPECT_NE(std::string::npos, ps.find("%%Page: 2"));
    EXPECT_EQ(std::string::npos, ps.find("%%Page: 3"));
    // Best orientation: the first (portrait) image sets portrait paper.
    EXPECT_EQ(wxPORTRAIT, gPrintData->GetOrientation());
}

TEST_F(PrintCommandTest, CancelInThePrintDialogSaysSoAndKeepsTheSettings)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 300, 300)}, {0});
    gPrintData->SetOrientation(wxPORTRAIT);
    gSeen = Seen();
    bool printed = true;
    wxTEST_DIALOG(printed = printCmd(PARENT_MAIN_FRAME), wxExpectDismissableModal<PrintOptionsDlg>(wxID_OK),
                  ExpectPrintDialog(wxID_CANCEL));
    EXPECT_FALSE(printed);
    ExpectTold("Printing", "You canceled printing", ASK_OVER_MAIN_FRAME);
    // A square image sets landscape paper before the print dialog.
    EXPECT_EQ(wxLANDSCAPE, gPrintData->GetOrientation());
}

TEST_F(PrintCommandTest, APrinterThatFailsSaysSo)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300)}, {0});
    // A PostScript file in a folder that does not exist cannot be opened.
    gPrintData->SetFilename(wxString::FromUTF8(dir.File("missing/out.ps").c_str()));
    const wxPrintData before = *gPrintData;
    gSeen = Seen();
    bool printed = true;
    wxTEST_DIALOG(printed = printCmd(PARENT_MAIN_FRAME),
                  wxExpectDismissableModal<PrintOptionsDlg>(wxID_OK), ExpectPrintDialog(wxID_OK));
    EXPECT_FALSE(printed);
    ExpectTold("Printing", kPrintProblemText, ASK_OVER_MAIN_FRAME);
    EXPECT_EQ(before.GetFilename(), gPrintData->GetFilename());
}

// A print from the viewer tells how it ended over the viewer.
TEST_F(PrintCommandTest, TheViewersPrintTellsOverTheViewer)
{
    struct Blank : wxPrintout {
        Blank() : wxPrintout("blank") {}
        bool OnPrintPage(int) override { return true; }
    } printout;
    bool printed = true;
    wxTEST_DIALOG(printed = PrintWithDialog(PARENT_VIEWER, printout), ExpectPrintDialog(wxID_CANCEL));
    EXPECT_FALSE(printed);
    ExpectTold("Printing", "You canceled printing", ASK_OVER_VIEWER);
}

TEST_F(PrintCommandTest, OrientationFollowsTheFirstImageOnlyWithBestOrientation)
{
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 300, 200),
                  bvtest::TwoColourPhoto(dir, "b.jpg", 200, 300)},
                 {1, 0});
    gPrintData->SetOrientation(wxPORTRAIT);
    SetOrientation(PARENT_MAIN_FRAME);
    EXPECT_EQ(wxLANDSCAPE, gPrintData->GetOrientation()) << "display order decides";
    ShowSelected({bvtest::TwoColourPhoto(dir, "b.jpg", 200, 300)}, {0});
    SetOrientation(PARENT_MAIN_FRAME);
    EXPECT_EQ(wxPORTRAIT, gPrintData->GetOrientation());
}

TEST_F(PrintCommandTest, PrintSetupCopiesBackOnlyOnOk)
{
    gPageSetupData->SetMarginTopLeft(wxPoint(10, 10));
    gPrintData->SetOrientation(wxPORTRAIT);
    bool changed = true;
    wxTEST_DIALOG(changed = printSetupCmd(PARENT_MAIN_FRAME), ExpectPageSetup(wxID_CANCEL));
    EXPECT_FALSE(changed);
    EXPECT_EQ(wxID_CANCEL, gConfirmResponse);
    EXPECT_EQ(wxPoint(10, 10), gPageSetupData->GetMarginTopLeft());
    EXPECT_EQ(wxPORTRAIT, gPrintData->GetOrientation());

    wxTEST_DIALOG(changed = printSetupCmd(PARENT_MAIN_FRAME), ExpectPageSetup(wxID_OK));
    EXPECT_TRUE(changed);
    EXPECT_EQ(wxPoint(25, 25), gPageSetupData->GetMarginTopLeft());
    EXPECT_EQ(wxLANDSCAPE, gPrintData->GetOrientation());
}

TEST_F(PrintCommandTest, PreviewOpensItsFrameAndReturns)
{
    DBRecord r = bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300);
    r.SetField(PDBFtitle, "Preview title");
    ShowSelected({r}, {0});
    options()._captionFlags = CF_TITLE | CF_FILENAME;
    bool opened = false;
    wxTEST_DIALOG(opened = printPreviewCmd(PARENT_MAIN_FRAME),
                  wxExpectDismissableModal<PrintOptionsDlg>(wxID_OK));
    ASSERT_TRUE(opened);
    wxPreviewFrame* frame = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<wxPreviewFrame*>(w))
            frame = f;
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ("Print Preview", frame->GetTitle());
    EXPECT_TRUE(frame->HasFlag(wxFRAME_FLOAT_ON_PARENT));
    bvtest::Yield(20);
    EXPECT_FALSE(bvtest::SaveScreenshot(frame, "print_preview_frame").empty());
    // Closed as a person closes it: the frame ends its window disabler.
    frame->Close();
    bvtest::Yield(5);
}

// The open preview frame; null when none is open.
wxPreviewFrame* OpenPreviewFrame()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<wxPreviewFrame*>(w))
            return f;
    return nullptr;
}

// The first window under parent of the canvas that shows the pages.
wxPreviewCanvas* PreviewCanvas(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* canvas = dynamic_cast<wxPreviewCanvas*>(child))
            return canvas;
        if (wxPreviewCanvas* inner = PreviewCanvas(child))
            return inner;
    }
    return nullptr;
}

// A page made at printer resolution needs far more than the small setting
// (a 1200 x 800 photo on the card at the printer's resolution), yet the
// preview shows its page at screen size: the photo shows at every memory
// setting, as it does when printed.
TEST_F(PrintCommandTest, PreviewShowsThePhotoAtEveryMemorySetting)
{
    DBRecord r = bvtest::TwoColourPhoto(dir, "camera.jpg", 1200, 800);
    ShowSelected({r}, {0});
    const unsigned long savedBudget = CacheObject::tab.budget;
    for (int megs : {128, 4}) {
        SCOPED_TRACE(std::to_string(megs) + " MB");
        CacheObject::tab.budget = PrefMemoryBudget(megs);
        bool opened = false;
        wxTEST_DIALOG(opened = printPreviewCmd(PARENT_MAIN_FRAME),
                      wxExpectDismissableModal<PrintOptionsDlg>(wxID_OK));
        ASSERT_TRUE(opened);
        wxPreviewFrame* frame = OpenPreviewFrame();
        ASSERT_NE(nullptr, frame);
        bvtest::Yield(20);
        const std::string shot = bvtest::SaveScreenshot(
            PreviewCanvas(frame), "print_preview_" + std::to_string(megs) + "mb");
        wxImage page;
        EXPECT_TRUE(page.LoadFile(shot, wxBITMAP_TYPE_PNG)) << shot;
        const wxRect box = bvtest::PictureBox(page);
        EXPECT_GT(box.width, 20) << "no photo on the page";
        EXPECT_EQ('r', bvtest::ColourAt(page, box.x + box.width / 4, box.y + box.height / 2));
        EXPECT_EQ('b', bvtest::ColourAt(page, box.x + 3 * box.width / 4, box.y + box.height / 2));
        frame->Close();
        bvtest::Yield(5);
    }
    CacheObject::tab.budget = savedBudget;
}

} // namespace

namespace {

TEST_F(PrintCommandTest, TheProgramsPortReachesTheseCommands)
{
    ExchangePort& port = TheExchange();
    PrintOptions* made = port.NewPrintOptions();
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->fitToPage());
    port.DeletePrintOptions(made);
    bool changed = true;
    wxTEST_DIALOG(changed = port.printSetupCmd(PARENT_VIEWER), ExpectPageSetup(wxID_CANCEL));
    EXPECT_FALSE(changed);
    ShowSelected({bvtest::TwoColourPhoto(dir, "a.jpg", 200, 300)}, {});
    bvtest::ModalCounter modals;
    EXPECT_FALSE(port.printCmd(PARENT_MAIN_FRAME));
    EXPECT_EQ("No selection", MessageLine());
}

} // namespace
