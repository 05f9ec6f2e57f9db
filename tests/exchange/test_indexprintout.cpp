// Index sheets drawn as a person sees them: pages of real thumbnails
// rendered into bitmaps at each size, the questions before an index, the
// Print Index dialog, and a printout that keeps its records while the
// display changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <wx/cmndata.h>
#include <wx/dcmemory.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/print.h>

#include "app/test_controller_fixture.h"
#include "brevantoria_app.h"
#include "bv_events.h"
#include "exchange/pictures.h"
#include "imgreader.h"
#include "indexprintout.h"
#include "picache.h"
#include "printindexdlg.h"
#include "support/printharness.h"
#include "support/tools.h"

namespace fs = std::filesystem;

namespace {

// Installed as the printout's clock in SetUp, so the header does not change with the time of the
// run. The hour shown still depends on the time zone, so tests match its form and not its digits.
long FixedClock()
{
    return 1797332400; // a December morning
}

// Answers the Print Index dialog with a choice and OK, or with Cancel.
class ChooseSize : public wxExpectModalBase<PrintIndex, ChooseSize> {
public:
    ChooseSize(int choice, int answer) : choice(choice), answer(answer) {}

    int choice;
    int answer;
    // What the dialog had selected when it opened, -1 if it never did. Mutable because OnInvoked
    // is const; a test that wants it keeps the object under a name and reads it afterwards.
    mutable int offered = -1;

protected:
    // The toolkit calls this in place of the modal loop, and the value returned becomes the result
    // of ShowModal.
    int OnInvoked(PrintIndex* dlg) const override
    {
        offered = dlg->size_box->GetSelection();
        dlg->size_box->SetSelection(choice);
        // No button is pressed, so the choice is stored by hand, and only for OK: after Cancel the
        // kept size must not move.
        if (answer == wxID_OK)
            dlg->StoreChoice();
        return answer;
    }
};

// Runs the index code on real pictures with a page setup, thumbnail cache, clock and starting size
// of its own, so that neither the user's settings nor an earlier test decides the layout.
class IndexSheets : public bvtest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // Static, so the readers are loaded once for the whole run, while the check below is made
        // in every test.
        static bool loaded = PloadStandardReaders() > 0;
        ASSERT_TRUE(loaded);
        savedSetup = gPageSetupData;
        // Made once the toolkit runs: its paper database comes with it.
        setup.reset(new wxPageSetupDialogData);
        // Margins are in millimetres.
        setup->SetMarginTopLeft(wxPoint(15, 15));
        setup->SetMarginBottomRight(wxPoint(15, 15));
        setup->GetPrintData().SetPaperId(wxPAPER_LETTER);
        setup->SetPaperId(wxPAPER_LETTER);
        gPageSetupData = setup.get();
        fs::create_directories(dir.File("cache"));
        ASSERT_TRUE(main->thumbnailer()->SetCacheDirectory(dir.File("cache").c_str()));
        BvIndexPrintout::clock = FixedClock;
        // The size is kept between dialogs, so an earlier test's choice would carry over; the
        // dialog test counts on 1 being offered first.
        PrintIndex::set_size(1);
    }
    void TearDown() override
    {
        // The global gets its old pointer back before the setup it points to is freed.
        gPageSetupData = savedSetup;
        setup.reset();
        ControllerTest::TearDown();
    }

    // n pictures shown as a folder, titled but for every fifth.
    void ShowPictures(int n)
    {
        ctx()->Clear(nullptr);
        // The folder as source is what gives the title "Index from folder".
        ctx()->SetSource(dir.path().c_str());
        for (int i = 0; i < n; i++) {
            // Padded to two digits, so the names sort in number order up to 99.
            const std::string name = "pic" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            const std::string p =
                bvtest::PutPicture(dir.File("pics/" + name + ".hdr"), 40 + i % 3 * 20, 30,
                                   40 + i * 4);
            DBRecord& r = ctx()->Display().NewRecord();
            PgrokFile(&r, p.c_str());
            // Records 0, 5, 10 and so on get no title and are labelled with their file name, which
            // is how "pic00.hdr" comes into the printed text. Record 7 has a title too wide for
            // its cell.
            if (i % 5)
                r.SetField(PDBFtitle, ("Title " + std::to_string(i) +
                                       (i == 7 ? " with a label far wider than its cell" : ""))
                                          .c_str());
        }
        // With nothing selected the index takes every record shown; tests of a partial index
        // select some after this call.
        ctx()->SelectNone();
    }

    // Page p of the printout on Letter, as the preview draws it.
    static wxBitmap Render(BvIndexPrintout* out, int page)
    {
        // For tests that need only the drawing; the one for a page too small calls RenderPage
        // itself to see its result and page range.
        wxBitmap bitmap;
        bvtest::RenderPage(*out, bvtest::LetterPaper(), page, &bitmap);
        return bitmap;
    }

    std::unique_ptr<wxPageSetupDialogData> setup;
    wxPageSetupDialogData* savedSetup = nullptr;
};

TEST_F(IndexSheets, PagesAtEachSize)
{
    ShowPictures(45);
    for (int size = 0; size < INDEX_SIZES; size++) {
        // Set before the printout is made, as in the program, where the dialog comes first.
        PrintIndex::set_size(size);
        BvIndexPrintout out("Index printout");
        const wxBitmap page = Render(&out, 1);
        const IndexLayout& l = out.Layout();
        ASSERT_GT(l.pages, 0) << size;
        const int cells = l.rows * l.columns;
        // Division rounded up: with 20 cells, (45 + 19) / 20 = 3 pages, the last one partly
        // filled.
        EXPECT_EQ(l.pages, (45 + cells - 1) / cells) << size;
        // A static member shared by all printouts, so it has to follow the size on every turn of
        // the loop.
        EXPECT_DOUBLE_EQ(BvIndexPrintout::_thumbInches, kIndexSizes[size].thumbInches);
        const std::string shot = bvtest::SavePagePng(page, "index-size-" + std::to_string(size));
        EXPECT_FALSE(bvtest::IsBlankImage(shot)) << size;
    }
}

TEST_F(IndexSheets, PostScriptRendersWithTheHeaderAndLabels)
{
    ASSERT_TRUE(bvtest::RequireTool("gs", "ghostscript"));
    ASSERT_TRUE(bvtest::RequireTool("pdftotext", "poppler-utils"));
    ShowPictures(6);
    bvtest::UsePostScriptPrinting();
    BvIndexPrintout out("Index printout");
    const std::string ps = dir.File("index.ps"), pdf = dir.File("index.pdf");
    // The page goes from the printout to PostScript, to PDF and back to text, so the words are
    // found only if they were drawn as text and not as part of an image.
    ASSERT_TRUE(bvtest::PrintToPostScript(out, bvtest::LetterPaper(), ps));
    ASSERT_EQ(0, bvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}));
    std::string text;
    // The layout option keeps the words of one printed line on one line of text, which the pattern
    // for the sort text and time needs: its dot does not cross a line end.
    ASSERT_EQ(0, bvtest::RunTool({"pdftotext", "-layout", pdf, "-"}, &text));
    for (const std::string& want :
         {std::string("Index from folder"), std::string("Page 1 of 1"),
          std::string("Sorted by"), std::string("Title 1"), std::string("pic00.hdr")})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    // The time of printing as a clock shows it.
    EXPECT_TRUE(std::regex_search(text, std::regex("Sorted by .* \\d\\d:\\d\\d\\s"))) << text;
    EXPECT_EQ(text.find("::"), std::string::npos) << text;
}

TEST_F(IndexSheets, PreviewFrameAtEachSize)
{
    ShowPictures(45);
    bvtest::UsePostScriptPrinting();
    for (int size = 0; size < INDEX_SIZES; size++) {
        bool shown = false;
        wxTEST_DIALOG(shown = printIndexPreviewCommand(), ChooseSize(size, wxID_OK));
        ASSERT_TRUE(shown) << size;
        // The command returns only a bool, so the frame is looked up by type among the top-level
        // windows.
        wxPreviewFrame* frame = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* f = dynamic_cast<wxPreviewFrame*>(w))
                frame = f;
        ASSERT_NE(frame, nullptr) << size;
        EXPECT_EQ(frame->GetTitle(), "Print Preview");
        EXPECT_EQ(frame->GetParent(), Parent());
        // Lets the frame paint before its picture is taken.
        bvtest::Yield(10);
        const std::string shot =
            bvtest::SaveScreenshot(frame, "index-preview-" + std::to_string(size));
        EXPECT_FALSE(bvtest::IsBlankImage(shot)) << size;
        frame->Close(true); // as its Close button: the disabled windows come back
        // A closed frame is destroyed later, from the event loop. Without this turn the next size
        // could find the old frame in the window list.
        bvtest::Yield(5);
    }
}

TEST_F(IndexSheets, TitleFollowsTheRecordSource)
{
    ShowPictures(3);
    EXPECT_EQ(BvIndexPrintout("x").Title(), "Index from folder '" + dir.path() + "'");
    ctx()->SetSource("*EX");
    EXPECT_EQ(BvIndexPrintout("x").Title(), "");
    // The source is still "*EX", which alone gives no title, so this also shows that the album
    // name wins. One record of three is selected, hence "Partial".
    strcpy(main->album(), "Trip");
    ctx()->Select(1, true);
    EXPECT_EQ(BvIndexPrintout("x").Title(), "Partial index of album 'Trip'");
    main->album()[0] = '\0';
}

TEST_F(IndexSheets, PrintoutKeepsItsRecordsWhenTheDisplayChanges)
{
    ShowPictures(12);
    ctx()->Select(3, true);
    ctx()->Select(9, true);
    // Made before the display is cleared: the printout has to take its records, here the two
    // selected of twelve, when it is constructed.
    BvIndexPrintout out("Index printout");
    ctx()->Clear(nullptr); // the display empties while a preview is open
    EXPECT_EQ(out.Records(), 2);
    // Drawing must manage with the printout's own records, as the display is empty by now.
    Render(&out, 1);
    EXPECT_EQ(out.Layout().pages, 1);
}

TEST_F(IndexSheets, PageTooSmallIsReportedWithoutPages)
{
    ShowPictures(2);
    PrintIndex::set_size(0);
    BvIndexPrintout out("Index printout");
    bvtest::MessageCapture cap;
    // A paper of two inches square cannot take a three-inch thumbnail.
    bvtest::PrintPaper card;
    // 51 mm is about two inches, and three inches are 76 mm, so the thumbnail fails to fit even
    // before margins are taken off.
    card.widthMM = card.heightMM = 51;
    wxBitmap bitmap;
    bvtest::PageRange range;
    EXPECT_FALSE(bvtest::RenderPage(out, card, 1, &bitmap, &range));
    EXPECT_EQ(range.maxPage, 0);
    EXPECT_EQ(out.Layout().pages, 0);
    EXPECT_FALSE(out.HasPage(1));
    // Exactly one message, though the layout and HasPage were asked again after the failure.
    EXPECT_EQ(cap.Count(DMCinput, "Page too small for this size thumbnail."), 1);

    BvIndexPrintout noCanvas("Index printout");
    // Called directly, without the print framework that would give the printout a device context.
    noCanvas.OnPreparePrinting();
    EXPECT_EQ(cap.Count(DMCresource, "Couldn't prepare the document. Could not get canvas."), 1);
    EXPECT_FALSE(noCanvas.OnPrintPage(1));
}

TEST_F(IndexSheets, NoRecordsIsAnInputMessage)
{
    ctx()->Clear(nullptr);
    bvtest::MessageCapture cap;
    // No dialog answer is prepared: printIndex has to give up before it asks anything.
    EXPECT_FALSE(printIndex());
    EXPECT_EQ(cap.Count(DMCinput, "No display records."), 1);
}

TEST_F(IndexSheets, OneThumbnailIsAskedAboutFirst)
{
    ShowPictures(4);
    ctx()->Select(2, true);
    // The description only names the expected dialog in a failure message.
    wxTEST_DIALOG(EXPECT_FALSE(printIndex()),
                  wxExpectModal<wxMessageDialog>(wxCANCEL).Describe("one thumbnail"));
    // Tells a person's Cancel from a failure, as printIndex returns false for both.
    EXPECT_TRUE(cancelResponse());

    ChooseSize size(3, wxID_OK);
    // The answers are used in order: OK to the question, then the size dialog.
    wxTEST_DIALOG(EXPECT_TRUE(printIndex()), wxExpectModal<wxMessageDialog>(wxOK), size);
    EXPECT_EQ(PrintIndex::get_size(), 3);
}

// Through the asking interface: the question with its text, an
// information box over the main frame; Cancel prints nothing, OK goes on
// to the size dialog.
TEST_F(IndexSheets, OneThumbnailQuestionIsObeyed)
{
    ShowPictures(4);
    ctx()->Select(2, true);
    // Puts the recording windows in for the test. The member's initializer saves the real pointer
    // before the constructor's body replaces it, and the destructor restores it even when an
    // ASSERT leaves the test early.
    struct Recorded {
        GuiWindows* real = gGuiWindows;
        explicit Recorded(GuiWindows* recording) { gGuiWindows = recording; }
        ~Recorded() { gGuiWindows = real; }
    } recorded(&gui->windows);
    for (int answer : {QB_ANSWER_CANCEL, QB_ANSWER_OK}) {
        gui->windows.answers = {answer};
        gui->windows.calls.clear();
        // Made anew on each turn, so the count covers this answer only.
        bvtest::ModalCounter modals;
        EXPECT_EQ(answer == QB_ANSWER_OK, printIndex());
        EXPECT_EQ(modals.Count(), answer == QB_ANSWER_OK ? 1 : 0) << "the size dialog";
        // Stops the test here if nothing was recorded, since the lines below read the last entry.
        ASSERT_EQ(gui->windows.calls.size(), 1u);
        EXPECT_EQ(gui->windows.Last(), "AskMessage(Print Index,Print index with 1 thumbnail?,9)");
        EXPECT_EQ(gui->windows.boxes.back().icon, BOX_INFORMATION);
        EXPECT_EQ(gui->windows.boxes.back().over, ASK_OVER_MAIN_FRAME);
    }
    gui->windows.answers = {QB_ANSWER_CANCEL};
    bvtest::ModalCounter modals;
    // The command goes on to the print dialog after printIndex, so a Cancel has to stop both.
    EXPECT_FALSE(printIndexCommand());
    EXPECT_EQ(modals.Count(), 0) << "neither the size dialog nor the print dialog";
    EXPECT_TRUE(cancelResponse());
}

TEST_F(IndexSheets, DialogKeepsItsLastSizeAndCancelKeepsIt)
{
    ShowPictures(4);
    ChooseSize first(3, wxID_OK);
    wxTEST_DIALOG(EXPECT_TRUE(printIndex()), first);
    EXPECT_EQ(first.offered, 1); // the first index of a run offers Large
    EXPECT_EQ(PrintIndex::get_size(), 3);

    // Selects size 0 in the box but answers Cancel, so the 3 stored before must survive, and 3
    // must also be what the box offered.
    ChooseSize cancelled(0, wxID_CANCEL);
    wxTEST_DIALOG(EXPECT_FALSE(printIndex()), cancelled);
    EXPECT_EQ(cancelled.offered, 3);
    EXPECT_EQ(PrintIndex::get_size(), 3);
}

TEST_F(IndexSheets, DialogLooksAsAPersonSeesIt)
{
    PrintIndex dialog(Parent());
    ASSERT_EQ(dialog.size_box->GetCount(), 4u);
    EXPECT_EQ(dialog.size_box->GetString(3), "Small  (3/8 in)"); // the toolkit drops the "&"
    EXPECT_EQ(dialog.GetTitle(), "Print Index");
    // Shown without a modal loop, so the test goes on and can take the picture itself.
    dialog.Show();
    bvtest::Yield();
    const std::string shot = bvtest::SaveScreenshot(&dialog, "print-index-dialog");
    EXPECT_FALSE(shot.empty());
    dialog.Hide();
}

TEST_F(IndexSheets, PersonPicksSmallAndPressesOK)
{
    ShowPictures(4);
    std::string shot;
    bool seen = false;
    // Queued before printIndex blocks; the dialog's own event loop then runs it and it works the
    // dialog from inside.
    wxTheApp->CallAfter([&] {
        PrintIndex* dlg = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if ((dlg = dynamic_cast<PrintIndex*>(w)) && dlg->IsShown())
                break;
        // The loop may end without a break, leaving null or a hidden dialog from the last window.
        // Returning here leaves seen false, which the test reports.
        if (!dlg || !dlg->IsShown())
            return;
        seen = true;
        wxUIActionSimulator sim;
        dlg->size_box->SetFocus();
        bvtest::Yield(3);
        sim.Char('s', wxMOD_ALT); // the mnemonic of "&Small  (3/8 in)"
        // Simulated keys arrive through the event loop, so the wait handles events and looks
        // again, up to 20 times with 20 ms between, rather than expecting the selection at once.
        for (int i = 0; i < 20 && dlg->size_box->GetSelection() != 3; i++) {
            bvtest::Yield(2);
            wxMilliSleep(20);
        }
        shot = bvtest::SaveScreenshot(dlg, "print-index-small");
        wxWindow* ok = dlg->FindWindow(wxID_OK);
        // The simulator takes screen coordinates; 5 pixels in from the corner lands on the button.
        sim.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(5, 5));
        bvtest::Yield(2);
        sim.MouseClick();
        // Waits about a second at most for the click to end the dialog. If it does not, the Cancel
        // below makes printIndex return false and the test fails.
        for (int i = 0; i < 50 && dlg->IsModal(); i++) {
            bvtest::Yield(2);
            wxMilliSleep(20);
        }
        if (dlg->IsModal())
            dlg->EndModal(wxID_CANCEL); // never hang the test
    });
    const bool ok = printIndex();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ok);
    EXPECT_EQ(PrintIndex::get_size(), 3);
    EXPECT_FALSE(shot.empty());
}

} // namespace

