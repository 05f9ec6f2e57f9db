// The main frame's menu commands as a person chooses them: every item of
// the menu bar has its command, the viewer's and the exchange layer's
// commands reach their ports with the right arguments, and the frame's own
// algorithms (Open Containing Folder, Close Image, Show Info, the catalog
// chooser, Set > Title, the selection commands, sizes, the key Ctrl-L).

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "aboutbox.h"
#include "brevantoria_frame.h"
#include "browser_window.h"
#include "bv_events.h"
#include "detached.h"
#include "listbrowserwindow.h"
#include "main.h"
#include "maincommands.h"
#include "mainids.h"
#include "pmainw.h"
#include "preference.h"
#include "support/controllerfixture.h"
#include "support/framefixture.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Argument vectors of each start the commands asked for, oldest first. It is a global because
// gStartDetached takes a plain function, so SetUp has to empty it for each test.
std::vector<std::vector<std::string>> gStarted;
// The result RecordStart gives back. A test sets it to false to play a program that cannot be
// started, and SetUp puts it back to true.
bool gStartResult = true;

// Takes the place of StartDetached through the gStartDetached pointer. The request is recorded
// before the result is looked at, so a refused start is counted in gStarted too. The reason is
// written only on failure and only when the caller passed a place for it.
bool RecordStart(const std::vector<std::string>& argv, std::string* why)
{
    gStarted.push_back(argv);
    if (!gStartResult && why)
        *why = "No such file or directory";
    return gStartResult;
}

// Runs commands on the shown frame with the launcher replaced, so that a test reads from gStarted
// what would have been started. The exchange, the viewer and the question windows are the
// fixture's doubles, which record their calls and give back the answers queued in them.
class CommandTest : public bvtest::FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        gStarted.clear();
        gStartResult = true;
        gStartDetached = RecordStart;
    }
    void TearDown() override
    {
        // The pointer outlives the fixture. Without this line a later test in the same process
        // would still record its starts instead of making them.
        gStartDetached = StartDetached;
        FrameFixture::TearDown();
    }
    void Choose(int id) { SendMenu(id); }
    // Calls of a port without the state queries the rules make.
    static std::vector<std::string> Calls(const bvtest::CallRecord& record)
    {
        std::vector<std::string> calls;
        // The query is dropped by its exact text, and the order of the remaining calls is kept, so
        // a test can still check that one call comes before another.
        for (const std::string& c : record.calls)
            if (c != "checkGlobalPositions()")
                calls.push_back(c);
        return calls;
    }
    // Fills the context with one record for each pair of location and file name, in the order
    // given, so a test can select by index. An empty location leaves PDBFlocation unset, which is
    // how a record without a known folder is made. Only the context changes here: a test that
    // looks at the list's rows has to call Present itself.
    void ShowRecords(const std::vector<std::pair<std::string, std::string>>& files)
    {
        PContextState* state = gMain->context();
        state->ClearRecords(&PDBFInfo, false);
        for (const auto& f : files) {
            DBRecord& r = state->Display().NewRecord();
            if (!f.first.empty())
                r.SetField(PDBFlocation, f.first.c_str());
            r.SetField(PDBFfile, f.second.c_str());
        }
        state->SelectNone();
    }

};

bool IsCommand(int id)
{
    for (int i = 0; i < kMainCommandCount; ++i)
        if (kMainCommands[i].id == id)
            return true;
    return false;
}

TEST_F(CommandTest, EveryMenuItemHasItsCommand)
{
    for (int i = 0; i < kMainMenuRowCount; ++i) {
        const MenuRow& row = kMainMenuRows[i];
        if (row.kind == MR_ITEM || row.kind == MR_CHECK) {
            // A row without a label of its own has a null pointer there, which must not go into
            // the stream; the message says "stock" for it.
            EXPECT_TRUE(IsCommand(row.id)) << row.id << " " << (row.label ? row.label : "stock");
        }
    }
    EXPECT_TRUE(IsCommand(MID_PAGE_MARGINS));
    // The loop above compares two tables only; this looks in the menu bar that was really built.
    EXPECT_NE(frame->GetMenuBar()->FindItem(MID_PAGE_MARGINS), nullptr);
}

// ---------------------------------------------------------------- ports

struct PortCase {
    int id;
    // The expected calls in order. An empty list means that the command must not reach that port
    // at all, apart from the query that Calls leaves out.
    std::vector<std::string> exchange;
    std::vector<std::string> imager;
};

// What the recording exchange writes for clipRecords(command).
std::string ClipCall(PCommand command)
{
    // The command goes in as its number, so the expected text follows the PCommand values when
    // they change.
    return "clipRecords(" + std::to_string(command) + ")";
}

TEST_F(CommandTest, PortCommandsReachTheirPortsOnce)
{
    const PortCase cases[] = {
        {MID_EXPORT_IMAGES, {"exportImages()"}, {}},
        {MID_EXPORT_WEB_PAGE, {"exportWebPage()"}, {}},
        {MID_EXPORT_RECORDS, {"exportRecords()"}, {}},
        {MID_EXPORT_CATALOG, {"exportCatalog()"}, {}},
        {MID_IMPORT_RECORDS, {"importRecords(null)"}, {}},
        {MID_CUT, {ClipCall(PC_CUT)}, {}},
        {MID_COPY, {ClipCall(PC_COPY)}, {}},
        {MID_CLEAR, {ClipCall(PC_CLEAR)}, {}},
        {MID_CLEAR_INVERSE, {ClipCall(PC_CLEAR_INVERSE)}, {}},
        {MID_DELETE, {ClipCall(PC_DELETE_FILES)}, {}},
        {MID_COPY_FILENAMES, {"copyFilenames()"}, {}},
        {MID_COPY_POSITIONS, {"copyGlobalPositions()"}, {}},
        {MID_PASTE, {"pasteRecords()"}, {}},
        {ID_PRINT, {"printCmd(0)"}, {}},
        {ID_PRINT_PREVIEW, {"printPreviewCmd(0)"}, {}},
        {ID_PRINT_SETUP, {"printSetupCmd(0)"}, {}},
        {MID_PAGE_MARGINS, {"printSetupCmd(0)"}, {}},
        {MID_PRINT_INDEX, {"printIndexCmd()"}, {}},
        {MID_PRINT_INDEX_PREVIEW, {"printIndexPreviewCmd()"}, {}},
        {MID_OPEN_IMAGE, {}, {"OpenImager(-1)"}},
        {ID_SLIDE_SHOW, {}, {"OpenImager(-1)", "SlideShow()"}},
        {MID_MAKE_HDR, {}, {"makeHDR()"}},
        {ID_MAKE_PANORAMA, {}, {"makePano(0)"}},
    };
    for (const PortCase& c : cases) {
        // Both records are emptied before each command. Together with the comparison of the whole
        // list this proves that a call was made once: a second call, or one left from the row
        // before, would make the lists differ.
        doubles->exchange.calls.clear();
        doubles->imager->calls.clear();
        Choose(c.id);
        // Both ports are compared for each row, so a command that reaches the right port but also
        // touches the other one fails.
        EXPECT_EQ(Calls(doubles->exchange), c.exchange) << c.id;
        EXPECT_EQ(Calls(*doubles->imager), c.imager) << c.id;
    }
}

// The whole viewer is asked to close, as its own Close item does, not
// only its current image.
TEST_F(CommandTest, CloseImageAsksALiveViewerToCloseAndDisablesItsItem)
{
    wxMenuItem* item = frame->GetMenuBar()->FindItem(ID_CLOSE_IMAGE);
    // Switched on by hand first, so that finding it off afterwards shows the command's work and
    // not the state the menu started in.
    item->Enable(true);
    Choose(ID_CLOSE_IMAGE);
    EXPECT_EQ(doubles->imager->calls, (std::vector<std::string>{"CloseViewer()"}));
    EXPECT_FALSE(item->IsEnabled());

    doubles->imager->exists = false;
    doubles->imager->calls.clear();
    item->Enable(true);
    Choose(ID_CLOSE_IMAGE);
    EXPECT_TRUE(doubles->imager->calls.empty()) << "without a viewer only the item changes";
    EXPECT_FALSE(item->IsEnabled());
}

// ---------------------------------------------------------------- Open Containing Folder

TEST_F(CommandTest, ContainingFolderWithBlanksIsOneArgument)
{
    bvtest::TempDir dir;
    // Split at its blanks, this path would become three arguments, the last of them "-x", which
    // looks like an option. The test expects it whole as the second element of the argument
    // vector.
    const std::string folder = dir.path() + "/with blanks -x";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/a.jpg") << "x";
    // The selected record is the second one, and the first has no location, so a command that took
    // the first record instead of the selected one would fail here.
    ShowRecords({{"", "none.jpg"}, {folder, "a.jpg"}});
    gMain->context()->Select(1, true);
    bvtest::MessageCapture messages;
    Choose(MID_OPEN_FOLDER);
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0], (std::vector<std::string>{"xdg-open", folder}));
    EXPECT_EQ(messages.Size(), 0u);
}

TEST_F(CommandTest, ContainingFolderFailures)
{
    bvtest::TempDir dir;
    // Record 0 has no location; record 1 has a folder that exists but no file in it. Each stops
    // the command at a different check, before anything is started.
    ShowRecords({{"", "a.jpg"}, {dir.path(), "gone.jpg"}});
    bvtest::MessageCapture messages;
    gMain->context()->Select(0, true);
    Choose(MID_OPEN_FOLDER);
    EXPECT_TRUE(messages.Has(DMCdata, "Cannot retreave file location"));
    gMain->context()->SelectNone();
    gMain->context()->Select(1, true);
    Choose(MID_OPEN_FOLDER);
    EXPECT_TRUE(messages.Has(DMCdata, "Cannot find the file"));
    EXPECT_TRUE(gStarted.empty());

    // Record 1 is still selected, and with its file now present the command gets as far as the
    // start, which is then made to fail.
    std::ofstream(dir.path() + "/gone.jpg") << "x";
    gStartResult = false;
    messages.Clear();
    Choose(MID_OPEN_FOLDER);
    EXPECT_EQ(messages.Count(DMCsystem), 1) << "a viewer that cannot start is reported";
}

TEST_F(CommandTest, RelativeLocationBecomesAbsolute)
{
    bvtest::TempDir dir;
    const std::string saved = wxGetCwd().ToStdString();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // A relative "-x" passed on as it stands would be read as an option. Made absolute it begins
    // with a slash.
    ASSERT_EQ(mkdir("-x", 0700), 0);
    std::ofstream("-x/a.jpg") << "x";
    ShowRecords({{"-x", "a.jpg"}});
    gMain->context()->Select(0, true);
    Choose(MID_OPEN_FOLDER);
    // The working directory belongs to the whole process, so it is put back before the checks
    // below, which may leave the test early, and before the temporary folder goes.
    ASSERT_EQ(chdir(saved.c_str()), 0);
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0][1].front(), '/');
    EXPECT_EQ(gStarted[0][1], dir.path() + "/-x");
}

// ---------------------------------------------------------------- frame commands

TEST_F(CommandTest, ShowInfoWithNothingSelectedMakesNoDialog)
{
    Choose(MID_SHOW_INFO);
    EXPECT_EQ(gInfo, nullptr);
    EXPECT_EQ(frame->messageLabel()->GetLabelText(), "Selection is empty");
}

// The Cancel is queued before the command because the question is asked while the command runs.
// Only the asking is checked here, not the record's title.
TEST_F(CommandTest, SetTitleAsksForTheValue)
{
    ShowRecords({{"/tmp", "a.jpg"}});
    gMain->context()->Select(0, true);
    doubles->windows.answers.push_back(QB_ANSWER_CANCEL);
    Choose(MID_SET_TITLE);
    ASSERT_EQ(doubles->windows.Count("AskFieldValue"), 1);
}

// The catalog chooser over the main frame, in the catalog folder; Cancel
// opens nothing, OK opens the catalog chosen.
TEST_F(CommandTest, OtherCatalogChooserOpensTheCatalogChosen)
{
    bvtest::TempDir dir;
    const std::string path = dir.File("other.qvc");
    ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
    // Closed again so that the first pass starts with no catalog open; otherwise Ready() would be
    // true after Cancel as well.
    gMain->CloseCatalog();
    // Cancel has to come first: the OK pass leaves the catalog open, and a Cancel after it would
    // find Ready() true.
    for (int answer : {QB_ANSWER_CANCEL, QB_ANSWER_OK}) {
        gConfirmResponse = 0;
        doubles->windows.answers = {answer};
        doubles->windows.texts = {path};
        Choose(MID_OTHER_CATALOG);
        EXPECT_EQ(gConfirmResponse, answer);
        ASSERT_EQ(doubles->windows.Count("AskOpenPath"), 1);
        // Emptied so that the count of one holds in each pass. The list of path questions is not
        // emptied, which is why the newest is taken from its end.
        doubles->windows.calls.clear();
        const PathQuestion& asked = doubles->windows.paths.back();
        EXPECT_EQ(asked.title, "Select Catalog");
        EXPECT_EQ(asked.folder, GetCatalogDir());
        EXPECT_EQ(asked.wildcard, "Brevantoria catalog files (*.qvc)|*.qvc");
        EXPECT_FALSE(asked.mustExist);
        EXPECT_EQ(asked.over, ASK_OVER_MAIN_FRAME);
        EXPECT_EQ(gMain->catalog()->Ready(), answer == QB_ANSWER_OK);
    }
}

TEST_F(CommandTest, HelpAboutShowsTheAboutBoxOverTheFrame)
{
    gConfirmResponse = 0;
    // The box is modal and would wait for a person. The wxWidgets test hook answers it with OK as
    // it opens, and fails the test when no dialog of this class is shown.
    wxTEST_DIALOG(Choose(MID_ABOUT), wxExpectDismissableModal<AboutBrevantoria>(wxID_OK));
    EXPECT_EQ(gConfirmResponse, wxID_OK);
}

// Relies on medium thumbnails being the size shown when the frame opens: choosing that size again
// turns thumbnails off. The list takes the grid's place, the denominator is 0 and none of the four
// size items stays checked.
TEST_F(CommandTest, ChoosingTheShownSizeAgainShowsTheList)
{
    Choose(MID_MEDIUM_THUMBS);
    EXPECT_EQ(frame->grid()->tn_denom(), 0);
    for (int id : {MID_PREVIEW, MID_LARGE_THUMBS, MID_MEDIUM_THUMBS, MID_SMALL_THUMBS})
        EXPECT_FALSE(frame->GetMenuBar()->IsChecked(id)) << id;
    EXPECT_TRUE(frame->list()->IsShown());
}

TEST_F(CommandTest, SelectionCommandsChangeContextAndRows)
{
    ShowRecords({{"/a", "1.jpg"}, {"/a", "2.jpg"}, {"/a", "3.jpg"}});
    // The rows must exist before selection_sync can mark them, and Select changes the context
    // only. With record 1 of three selected, the inverse is records 0 and 2, hence two selected
    // rows.
    frame->list()->Present();
    gMain->context()->Select(1, true);
    frame->list()->selection_sync();
    Choose(MID_SELECT_INVERSE);
    EXPECT_TRUE(gMain->context()->IsSelected(0));
    EXPECT_FALSE(gMain->context()->IsSelected(1));
    EXPECT_EQ(frame->list()->GetSelectedItemCount(), 2);
    Choose(MID_SELECT_ALL);
    EXPECT_EQ(gMain->context()->TotalSelected(), 3);
    EXPECT_EQ(frame->list()->GetSelectedItemCount(), 3);
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_SLIDE_SHOW));
    Choose(MID_SELECT_NONE);
    EXPECT_EQ(gMain->context()->TotalSelected(), 0);
    EXPECT_EQ(frame->list()->GetSelectedItemCount(), 0);
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(ID_SLIDE_SHOW));
}

// A double-click on a Keyword entry shows a new display with nothing
// selected: every command that needs a selection goes off with it.
class SelectorTest : public CommandTest {
protected:
    // Three folder records with the keyword "sea" (and more without one),
    // added to a new catalog and shown with all of them selected.
    void AddSeaRecords(int without = 0)
    {
        // The first three records get the keyword and the next ones do not: AddSeaRecords(2) makes
        // five records, of which 0 to 2 have "sea" and 3 and 4 have no keyword set here.
        ASSERT_TRUE(gMain->OpenCatalog(File("keys.qvc").c_str()));
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        // Any source other than "*DB" would do. DoubleClickEntry waits for the source to become
        // "*DB", so it must not be that already.
        ctx->SetSource("/photos");
        for (int k = 0; k < 3 + without; k++) {
            DBRecord r = bvtest::SamplePhoto(k);
            if (k < 3)
                r.SetField(PDBFkeyword, "sea");
            ctx->Display().NewRecord() = r;
        }
        ctx->Reconcile();
        // With nothing selected AddRecords takes all the shown records, as the count expected from
        // it shows.
        ctx->SelectNone();
        ASSERT_EQ(ctx->AddRecords(), 3 + without);
        ctx->Recatalog();
        // The selector lists are refilled after the records are in the catalog, so that "sea" is
        // there to be pointed at. Select All comes last, so that the tests start with the whole
        // display selected.
        gMain->UpdateSelectors();
        gMain->BrowserRedisplay();
        Choose(MID_SELECT_ALL);
    }
    void ShowKeywordPage()
    {
        wxNotebook* book = frame->notebook();
        // The page is found by its id, so the order of the tabs does not matter. It has to be in
        // front before the pointer can hit its list.
        for (size_t p = 0; p < book->GetPageCount(); p++)
            if (book->GetPage(p)->GetId() == MID_KEYWORD_PAGE)
                book->SetSelection(p);
        bvtest::Yield(5);
    }
    wxListBox* Keywords() const
    {
        return dynamic_cast<wxListBox*>(frame->FindWindow(MID_KEYWORD_LIST));
    }
    // Moves the pointer to the middle of the entry's row.
    void PointAt(wxListBox* list, const char* value)
    {
        const int item = list->FindString(value, true);
        ASSERT_NE(item, wxNOT_FOUND);
        // Goes down the list pixel by pixel until HitTest names the entry, then 4 pixels further
        // to be inside the row and not on its edge: a row first hit at y = 36 gives y = 40. When
        // the entry is scrolled out of sight, y stays -1 and the check below fails.
        wxPoint at(-1, -1);
        for (int y = 0; y < list->GetClientSize().y && at.y < 0; y++)
            if (list->HitTest(wxPoint(20, y)) == item)
                at = wxPoint(20, y + 4);
        ASSERT_GE(at.y, 0) << "the entry's row is in sight";
        wxUIActionSimulator().MouseMove(list->ClientToScreen(at));
        bvtest::Yield(3);
    }
    // Double-clicks the middle of the entry's row with the mouse.
    void DoubleClickEntry(wxListBox* list, const char* value)
    {
        PointAt(list, value);
        wxUIActionSimulator().MouseDblClick();
        // Waits for at most 40 rounds and does not fail by itself, so the caller has to check the
        // source afterwards. The std::string makes this a comparison of text and not of pointers.
        for (int k = 0; k < 40 && std::string(gMain->catalog()->GetSource()) != "*DB"; k++)
            bvtest::Yield(1);
    }
};

TEST_F(SelectorTest, KeywordLoadDisablesTheSelectionCommands)
{
    AddSeaRecords();
    const int needSelection[] = {MID_OPEN_IMAGE, MID_RENAME, ID_MAKE_PANORAMA, MID_CUT,
                                 MID_DELETE, MID_COPY_POSITIONS};
    wxMenuBar* bar = frame->GetMenuBar();
    // Checked while the items are still on, so that finding them off later proves a change.
    for (int id : needSelection)
        ASSERT_TRUE(bar->IsEnabled(id)) << id << " with three selected";
    ASSERT_TRUE(frame->FindWindow(ID_ADD_TO_CATALOG)->IsEnabled());
    ShowKeywordPage();
    DoubleClickEntry(Keywords(), "sea");
    ASSERT_STREQ(gMain->catalog()->GetSource(), "*DB") << "the keyword's records show";
    EXPECT_EQ(gMain->catalog()->Display().GetSize(), 3);
    EXPECT_EQ(gMain->catalog()->TotalSelected(), 0);
    for (int id : needSelection)
        EXPECT_FALSE(bar->IsEnabled(id)) << id << " with nothing selected";
    EXPECT_FALSE(frame->FindWindow(ID_ADD_TO_CATALOG)->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(MID_SHOW_INFO)->IsEnabled());
    bvtest::SaveScreenshot(frame, "commands_after_keyword_load");
}

// Ctrl-A with the focus in a selector list selects every shown record,
// as it does in the grid.
TEST_F(SelectorTest, CtrlAInAKeywordListSelectsAllShown)
{
    AddSeaRecords(2);
    // Starts from no selection, so that the three found below can only come from the click; all
    // five are still shown.
    Choose(MID_SELECT_NONE);
    ShowKeywordPage();
    PointAt(Keywords(), "sea");
    wxUIActionSimulator sim;
    sim.MouseClick();
    for (int k = 0; k < 20 && gMain->catalog()->TotalSelected() != 3; k++)
        bvtest::Yield(1);
    ASSERT_EQ(gMain->catalog()->TotalSelected(), 3) << "a click picks the keyword's records";
    // Ctrl-A goes to the window with the focus. Were that the grid, the rest would pass without
    // testing the list.
    ASSERT_EQ(wxWindow::FindFocus(), Keywords());
    sim.Char('a', wxMOD_CONTROL);
    for (int k = 0; k < 20 && gMain->catalog()->TotalSelected() != 5; k++)
        bvtest::Yield(1);
    EXPECT_EQ(gMain->catalog()->TotalSelected(), 5);
    EXPECT_EQ(frame->list()->GetSelectedItemCount(), 5);
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_MAKE_PANORAMA));
}

TEST_F(CommandTest, FieldGroupItemsCheckAndPresent)
{
    ShowRecords({{"/a", "1.jpg"}});
    Choose(MID_GROUP_FILE);
    wxMenuBar* bar = frame->GetMenuBar();
    EXPECT_TRUE(bar->IsChecked(MID_GROUP_FILE));
    EXPECT_EQ(frame->list()->GetColumnCount(), 8) << "File and the File group";
    Choose(MID_SHOW_ALL);
    EXPECT_TRUE(bar->IsChecked(MID_SHOW_ALL));
    EXPECT_FALSE(bar->IsChecked(MID_GROUP_FILE));
    EXPECT_EQ(frame->list()->columns().mode(), LIST_MODE_SHOW_ALL);
    frame->SetDisplayFields(FG_SHOW_ALL, false);
    EXPECT_TRUE(bar->IsChecked(MID_SHOW_ALL)) << "no toggle leaves it on";
}

TEST_F(CommandTest, CloseCatalogFollowsANamedCatalog)
{
    // Forced on, so that menu_sync has something to switch off; no named catalog is open in this
    // test.
    frame->GetMenuBar()->Enable(MID_CLOSE_CATALOG, true);
    frame->menu_sync();
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(MID_CLOSE_CATALOG));
}

// Ctrl-L is on Rotate Left and on Log; it rotates, as in the viewer.
TEST_F(CommandTest, CtrlLRotatesLeft)
{
    std::vector<int> chosen;
    // Notes the command and ends its handling, so the frame's own handler, bound earlier, does not
    // run.
    auto note = [&chosen](wxCommandEvent& event) {
        chosen.push_back(event.GetId());
        event.Skip(false);
    };
    // Both commands that share the key are watched, so a wrong choice shows up as the other id and
    // not just as an empty list.
    frame->Bind(wxEVT_MENU, note, ID_ROTATE_LEFT);
    frame->Bind(wxEVT_MENU, note, ID_LOG);
    frame->Raise();
    wxUIActionSimulator sim;
    // The simulated key goes to whatever has the focus; a click in the middle of the grid puts it
    // inside the main window.
    const wxRect area = frame->grid()->GetScreenRect();
    sim.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    sim.MouseClick();
    bvtest::Yield(10);
    ASSERT_NE(wxWindow::FindFocus(), nullptr);
    sim.Char('l', wxMOD_CONTROL);
    for (int i = 0; i < 20 && chosen.empty(); ++i)
        bvtest::Yield(1);
    EXPECT_EQ(chosen, std::vector<int>{ID_ROTATE_LEFT});
}

// A key pressed in another window of the program (the viewer, a report)
// reaches the main window's hook as their parent's, and is not its own.
TEST_F(CommandTest, CtrlLInAChildWindowIsNotTheMainWindows)
{
    std::vector<int> chosen;
    // Bound without an id, so any menu command that reaches the frame is noted, not only the two
    // on Ctrl-L.
    frame->Bind(wxEVT_MENU, [&chosen](wxCommandEvent& event) {
        chosen.push_back(event.GetId());
        event.Skip(false);
    });
    wxFrame* child = new wxFrame(frame, wxID_ANY, "child", wxDefaultPosition, wxSize(300, 200));
    wxTextCtrl* field = new wxTextCtrl(child, wxID_ANY);
    child->Show();
    child->Raise();
    bvtest::Yield(10);
    wxUIActionSimulator sim;
    sim.MouseMove(field->GetScreenRect().GetPosition() + wxPoint(10, 5));
    field->SetFocus();
    bvtest::Yield(10);
    ASSERT_EQ(wxWindow::FindFocus(), field);
    sim.Char('l', wxMOD_CONTROL);
    // Nothing is expected to happen, so there is no condition to wait for; the fixed rounds give a
    // wrong command time to arrive.
    bvtest::Yield(20);
    // The message is put together only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(chosen.empty()) << "the main window ran " << chosen.front();
    // A top-level window is deleted later, from the event loop, so the rounds after this let it go
    // before the fixture takes down its parent.
    child->Destroy();
    bvtest::Yield(3);
}

} // namespace
