// The application object started as the program starts it, in a HOME of
// its own: what start-up leaves, the stand-in ports, and the quit key from
// the frame's point of view: its rule, a modal box it must not break into,
// and the log window it works from. Each case may run in a process of its
// own (ctest runs them so); run together, the last one closes the frame.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/cmndata.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "brevantoria_app.h"
#include "brevantoria_frame.h"
#include "details_window.h"
#include "dbase.h"
#include "dialoghost.h"
#include "logmessage.h"
#include "mainids.h"
#include "pmainw.h"
#include "questiondialog.h"
#include "standins.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Removed at exit, after the application's OnExit has saved into it.
const bvtest::TempDir& Home()
{
    // Built on the first call, which SetUpTestSuite makes before the application starts, and then
    // shared by the whole process.
    static bvtest::TempDir home;
    return home;
}

// App() casts wxTheApp without a check, so the application has to be made here as a
// BrevantoriaApp.
wxApp* MakeApp()
{
    return new BrevantoriaApp;
}

class AppTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // HOME has to point to the temporary folder before StartWx, because start-up already
        // writes its log and caches below it. The last argument replaces a HOME that is already
        // set.
        setenv("HOME", Home().path().c_str(), 1);
        bvtest::SetAppMaker(MakeApp);
        started = bvtest::StartWx();
    }
    // A fatal failure here keeps the test body from running, so no test touches a frame that was
    // never made.
    void SetUp() override { ASSERT_TRUE(started) << "no display: run under xvfb-run -a"; }

    static BrevantoriaApp* App() { return static_cast<BrevantoriaApp*>(wxTheApp); }
    static Brevantoria_Frame* Frame() { return App()->main_window(); }
    static std::string Message()
    {
        return std::string(Frame()->messageLabel()->GetLabelText().utf8_str());
    }

    // Static because the one application serves the whole suite; it is started once, not for each
    // test.
    static bool started;
};
bool AppTest::started = false;

TEST_F(AppTest, StartUpLeavesTheFrameShownAndAsksForACatalog)
{
    ASSERT_NE(Frame(), nullptr);
    EXPECT_EQ(wxTheApp->GetAppName(), "brevantoria");
    EXPECT_TRUE(Frame()->IsShown());
    EXPECT_EQ(Frame()->GetId(), MID_FRAME);
    EXPECT_EQ(Frame()->GetTitle(), "Brevantoria");
    EXPECT_EQ(Frame()->GetSize(), wxSize(900, 601));
    // The frame is both a wxFrame and a MainFrameOps, so the cast picks the base whose address
    // gMainWindow holds.
    EXPECT_EQ(gMainWindow, static_cast<MainFrameOps*>(Frame()));
    EXPECT_NE(gMain, nullptr);
    // FindHandler gives null for a type with no registered handler, and images of that type could
    // then not be loaded.
    for (wxBitmapType type : {wxBITMAP_TYPE_XPM, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG,
                              wxBITMAP_TYPE_GIF})
        EXPECT_NE(wxImage::FindHandler(type), nullptr) << type;

    ASSERT_NE(gPrintData, nullptr);
    EXPECT_EQ(gPrintData->GetPaperId(), wxPAPER_LETTER);
    ASSERT_NE(gPageSetupData, nullptr);
    EXPECT_EQ(gPageSetupData->GetMarginTopLeft(), wxPoint(15, 15));
    EXPECT_EQ(gPageSetupData->GetMarginBottomRight(), wxPoint(15, 15));

    EXPECT_EQ(Message(), "Select catalog");
    const std::string base = Home().path() + "/.brevantoria";
    // The text searched for ends at the Caches folder, leaving the catalog's own file name open.
    // Finding it also shows that start-up used the temporary HOME.
    EXPECT_NE(bvtest::ReadFile(base + "/Logs/Brevantoria.log").find("Opened shadow catalog '" +
                                                                     base + "/Caches/"),
              std::string::npos);
}

TEST_F(AppTest, StandInsAnswerWithoutChangingAnything)
{
    ASSERT_NE(gImager, nullptr) << "set at start-up and kept";
    ASSERT_NE(gExchange, nullptr);
    ASSERT_NE(gGuiWindows, nullptr);
    ASSERT_NE(gDialogHost, nullptr);
    EXPECT_FALSE(gImager->Exists());
    EXPECT_EQ(LiveImager(), nullptr);
    EXPECT_EQ(gDialogHost->MainFrame(), static_cast<wxFrame*>(Frame()));
    EXPECT_EQ(gDialogHost->Viewer(), nullptr);
    EXPECT_EQ(MainFrameWindow(), static_cast<wxFrame*>(Frame()));

    const wxString labels[4];
    // The assertion is itself the code that opens the box; the expectation answers it with the
    // button id, which must come back translated to the QB_ANSWER value.
    wxTEST_DIALOG(EXPECT_EQ(gDialogHost->AskQuestion(Frame(), "t", "m", "", QB_YES | QB_NO, 0,
                                                     labels),
                            QB_ANSWER_YES),
                  wxExpectDismissableModal<QuestionDialog>(wxID_YES));
    // Same box reached through asker(). It is answered No this time, so a fixed Yes could not pass
    // both checks.
    wxTEST_DIALOG(EXPECT_EQ(asker().AskQuestion("t", "m", "", QB_YES | QB_NO, 0, labels),
                            QB_ANSWER_NO)
                      << "the core's question reaches the question box",
                  wxExpectDismissableModal<QuestionDialog>(wxID_NO));
    ReportWindowOps* report = gDialogHost->NewReportWindow(
        Frame(), 16600, "Details", wxDefaultPosition, wxSize(400, 300), wxCAPTION);
    ASSERT_NE(report, nullptr) << "the real report window";
    EXPECT_NE(dynamic_cast<Details_Window*>(report), nullptr);
    EXPECT_FALSE(report->Window()->IsShown());
    // The report window is made hidden and nothing here shows it, so the test destroys it itself.
    report->Window()->Destroy();
    EXPECT_EQ(gDialogHost->NewPositionDialog(Frame(), wxID_ANY, "", wxDefaultPosition,
                                             wxDefaultSize, 0),
              nullptr);
    EXPECT_EQ(gExchange->NewPrintOptions(), nullptr);

    // Lambdas without captures convert to plain function pointers, which lets commands with
    // different arguments share one table.
    const struct {
        const char* what;
        bool (*command)();
    } commands[] = {
        {"makeHDR", [] { return gImager->makeHDR(); }},
        {"makePano", [] { return gImager->makePano(PARENT_MAIN_FRAME); }},
        {"AddImage", [] { return gImager->AddImage(DBRecord()); }},
        {"checkRecords", [] { return gExchange->checkRecords(true, nullptr); }},
        {"exportImages", [] { return gExchange->exportImages(); }},
        {"importRecords", [] { return gExchange->importRecords(nullptr); }},
        {"clipRecords", [] { return gExchange->clipRecords(PC_COPY); }},
        {"pasteRecords", [] { return gExchange->pasteRecords(); }},
        {"printCmd", [] { return gExchange->printCmd(PARENT_MAIN_FRAME); }},
        {"printIndexCmd", [] { return gExchange->printIndexCmd(); }},
    };
    for (const auto& c : commands) {
        // The label is reset before each command; otherwise the text left by the previous one
        // would let a silent command pass.
        Frame()->ShowMessage("before", false);
        EXPECT_FALSE(c.command()) << c.what;
        EXPECT_EQ(Message(), kNotAvailableText) << c.what;
    }
    Frame()->ShowMessage("before", false);
    EXPECT_FALSE(gExchange->checkGlobalPositions());
    EXPECT_EQ(Message(), "before") << "a check shows nothing";
    EXPECT_FALSE(Frame()->IsBeingDeleted());
}

// A key event as the toolkit hands it to the filter.
wxKeyEvent Key(wxEventType type, int code, bool ctrl, bool alt)
{
    // wxKeyEvent has no setter for the key code, so its public field is written directly.
    wxKeyEvent key(type);
    key.m_keyCode = code;
    key.SetControlDown(ctrl);
    key.SetAltDown(alt);
    return key;
}

TEST_F(AppTest, QuitKeyRule)
{
    // The answers follow the toolkit's filter convention: -1 lets the event go on to normal
    // handling, 1 ends it as handled. Only the key press with Ctrl and without Alt gives 1; the
    // character event carries 17, the control code for Q, and goes on.
    const struct {
        const char* what;
        wxEventType type;
        int code;
        bool ctrl;
        bool alt;
        int answer;
    } cases[] = {
        {"Ctrl-Q", wxEVT_KEY_DOWN, 'Q', true, false, 1},
        {"Ctrl-Alt-Q goes on", wxEVT_KEY_DOWN, 'Q', true, true, -1},
        {"Q alone goes on", wxEVT_KEY_DOWN, 'Q', false, false, -1},
        {"Ctrl-W", wxEVT_KEY_DOWN, 'W', true, false, -1},
        {"release of Ctrl-Q", wxEVT_KEY_UP, 'Q', true, false, -1},
        {"character of Ctrl-Q", wxEVT_CHAR, 17, true, false, -1},
    };
    for (const auto& c : cases) {
        wxKeyEvent key = Key(c.type, c.code, c.ctrl, c.alt);
        // No frame: the rule alone, nothing is closed.
        EXPECT_EQ(FilterQuitKey(key, nullptr), c.answer) << c.what;
    }
    // An event that is not a key goes on too, even with the exit command's id.
    wxCommandEvent menu(wxEVT_MENU, MID_EXIT);
    EXPECT_EQ(FilterQuitKey(menu, nullptr), -1);
}

// Types Ctrl-Q into a shown modal box, then answers it.
class QuitIntoModal {
public:
    // ShowModal blocks the test, so the typing is done from a timer, whose events are still
    // delivered inside the modal loop. Ticks come every 150 ms: the first types, the fourth, at
    // about 600 ms, answers the box.
    explicit QuitIntoModal(wxDialog* box) : box(box)
    {
        timer.Bind(wxEVT_TIMER, &QuitIntoModal::Step, this);
        timer.Start(150);
    }
    void Step(wxTimerEvent&)
    {
        // The key is tried in two ways: straight through the rule, to record its answer, and as
        // simulated typing that passes through the toolkit. The ticks up to step 3 give the typed
        // key time to take effect.
        if (step == 0) {
            depth = ModalDepth();
            wxKeyEvent key = Key(wxEVT_KEY_DOWN, 'Q', true, false);
            filterAnswer = FilterQuitKey(key, AppTest_Frame());
            wxUIActionSimulator sim;
            sim.Char('q', wxMOD_CONTROL);
        } else if (step == 3) {
            // Read while the box is still open. gMainWindow is tested first so that a closed frame
            // is not dereferenced.
            frameAlive = gMainWindow != nullptr && !AppTest_Frame()->IsBeingDeleted();
            timer.Stop();
            box->EndModal(wxID_OK);
        }
        ++step;
    }
    // The same lookup as AppTest::Frame(), which is protected and can't be called from this class.
    static Brevantoria_Frame* AppTest_Frame()
    {
        return static_cast<BrevantoriaApp*>(wxTheApp)->main_window();
    }

    wxDialog* box;
    wxTimer timer;
    int step = 0;
    int depth = 0;
    int filterAnswer = 0;
    bool frameAlive = false;
};

TEST_F(AppTest, QuitKeyTypedIntoAModalBoxLeavesItAnswerable)
{
    wxDialog* box = new wxDialog(Frame(), wxID_ANY, "Question");
    new wxButton(box, wxID_OK, "OK");
    QuitIntoModal typist(box);
    const int answer = box->ShowModal();
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_GE(typist.depth, 1);
    // The same key gives 1 in QuitKeyRule, where no frame is passed; with this box open it must go
    // on instead.
    EXPECT_EQ(typist.filterAnswer, -1);
    EXPECT_TRUE(typist.frameAlive);
    box->Destroy();
    bvtest::Yield(3);
    EXPECT_EQ(ModalDepth(), 0);
    ASSERT_NE(gMainWindow, nullptr);
    EXPECT_FALSE(Frame()->IsBeingDeleted());
}

// The log window's frame: the shown top-level window that is not the main
// frame.
wxTopLevelWindow* ShownLogFrame()
{
    // Returns the first match, so it relies on no other top-level window being shown; null when
    // there is none.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown() && w != QuitIntoModal::AppTest_Frame())
            return wxDynamicCast(w, wxTopLevelWindow);
    return nullptr;
}

// Keep this test last in the suite. Tests run in order of declaration, and once this one has
// closed the frame, Frame() is null, which the others would dereference.
TEST_F(AppTest, QuitKeyFromTheLogWindowClosesTheFrame)
{
    ASSERT_NE(gMessager, nullptr);
    ASSERT_NE(gMessager->log_window(), nullptr);
    gMessager->log_window()->Show(true);
    bvtest::Yield(10);
    wxTopLevelWindow* log = ShownLogFrame();
    ASSERT_NE(log, nullptr);
    log->Raise();
    wxUIActionSimulator sim;
    const wxRect area = log->GetScreenRect();
    // Clicks the middle of the window: with left 100 and width 400, x is 300. The click is there
    // to bring the keyboard focus, since simulated keys go to whichever window has it.
    sim.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    sim.MouseClick();
    bvtest::Yield(10);
    // Checked before typing, so that a lost focus shows up here and not as a frame that fails to
    // close.
    ASSERT_NE(wxWindow::FindFocus(), nullptr);
    EXPECT_EQ(wxGetTopLevelParent(wxWindow::FindFocus()), log);
    sim.Char('q', wxMOD_CONTROL);
    // Closing takes several rounds of events, so up to 40 are run, stopping as soon as the frame
    // has cleared gMainWindow.
    for (int i = 0; i < 40 && gMainWindow; ++i)
        bvtest::Yield(1);
    EXPECT_EQ(gMainWindow, nullptr);
    EXPECT_EQ(App()->main_window(), nullptr);
}

} // namespace
