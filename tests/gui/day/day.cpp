/*
 * Runs one session of the day in the real program: static DayStep objects fill a list of steps
 * before main, and RunSession starts the program, calls the chosen steps by order, closes the
 * program and then calls the late steps. The steps act through simulated mouse and key input, and
 * Settle turns the event loop so that the program can react. Failed checks add up in one counter,
 * which becomes the session's result. The input helpers need a running program, so the late steps
 * must do without them.
 */
#include "gui/day/day.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "brevantoria_app.h"
#include "brevantoria_frame.h"
#include "browser_window.h"
#include "exchangeport.h"
#include "pmainw.h"
#include "positiondialog.h"
#include "quorvex.h"
#include "programdialoghost.h"
#include "support/tools.h"
#include "support/wxtestapp.h"
#include "viewerport.h"

// Last: its macros (None, Bool, Status) would rename names in the headers
// above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace day {

namespace {

struct Registered {
    int session;
    int order;
    const char* name;
    StepFunction run;
};

// A function-local static is built on first use. DayStep objects in other source files register
// during static initialisation, whose order between files is not fixed, so a plain global vector
// might not exist yet.
std::vector<Registered>& Registry()
{
    static std::vector<Registered> steps;
    return steps;
}

// Reset by RunSession and raised by Check. RunSession also compares it before and after a step to
// report that step's own failures.
int failures = 0;
// Steps of this order or higher run after StopProgram, when neither the application object nor its
// windows exist.
const int kAfterExit = 190;

// Orders chosen by BV_DAY_STEPS ("10-19,90,110-119") and BV_DAY_UNTIL
// (every order up to it); all when neither is set.
bool Chosen(int order)
{
    // The upper limit is tested first, so it also cuts orders that BV_DAY_STEPS names: UNTIL 50
    // with STEPS "10-19,90" leaves 10 to 19.
    if (const char* until = std::getenv("BV_DAY_UNTIL"))
        if (order > std::atoi(until))
            return false;
    const char* ranges = std::getenv("BV_DAY_STEPS");
    if (!ranges || !*ranges)
        return true;
    std::stringstream list(ranges);
    std::string range;
    while (std::getline(list, range, ',')) {
        const size_t dash = range.find('-');
        const int from = std::atoi(range.c_str());
        // atoi stops at the first non-digit, so "10-19" gives from 10, and the text after the dash
        // gives to 19. A lone "90" has no dash and becomes the range 90 to 90.
        const int to = dash == std::string::npos ? from : std::atoi(range.c_str() + dash + 1);
        if (order >= from && order <= to)
            return true;
    }
    return false;
}

// Failed assertions (a wx assert among them) of the running test; the
// child inherits those of the parent before it, which are not its own.
int FailedParts()
{
    // Outside a running test there is no result to count, and the answer is 0.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return 0;
    int failed = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i)
        failed += test->result()->GetTestPartResult(i).failed();
    return failed;
}

wxApp* MakeApp()
{
    return new BrevantoriaApp;
}

// The pixels of a screen rectangle as the X server holds them: what a
// person sees there, menu bar and overlapping windows included.
wxImage GrabScreen(const wxRect& area)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return wxImage();
    const int screenW = DisplayWidth(display, DefaultScreen(display));
    const int screenH = DisplayHeight(display, DefaultScreen(display));
    // XGetImage fails with a BadMatch error when the rectangle reaches outside the screen, so a
    // window partly off the screen is clipped and its image comes out smaller. A window wholly
    // outside leaves an empty rectangle, no grab and an invalid image.
    const wxRect r = area.Intersect(wxRect(0, 0, screenW, screenH));
    wxImage out;
    XImage* grab = r.IsEmpty() ? nullptr
                               : XGetImage(display, DefaultRootWindow(display), r.x, r.y,
                                           static_cast<unsigned>(r.width),
                                           static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (grab) {
        out.Create(r.width, r.height, false);
        unsigned char* rgb = out.GetData();
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x, rgb += 3) {
                // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
                // pixel 0x336699 becomes the bytes 0x33, 0x66, 0x99.
                const unsigned long pixel = XGetPixel(grab, x, y);
                rgb[0] = static_cast<unsigned char>((pixel & grab->red_mask) >> 16);
                rgb[1] = static_cast<unsigned char>((pixel & grab->green_mask) >> 8);
                rgb[2] = static_cast<unsigned char>(pixel & grab->blue_mask);
            }
        XDestroyImage(grab);
    }
    XCloseDisplay(display);
    return out;
}

} // namespace

DayStep::DayStep(int session, int order, const char* name, StepFunction run)
{
    // Just the pointer to the name is kept, so the name must live as long as the program, as a
    // string literal does.
    Registry().push_back({session, order, name, run});
}

bool Check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "day: FAILED: %s\n", what.c_str());
    }
    return ok;
}

// The condition is tested before each round, so one that already holds costs no time, and once
// more after the last round. A round sleeps 5 ms, so 300 rounds wait at least 1.5 seconds and the
// default 3000 at least 15. Running out records no failure; callers wrap the call in Check where
// it matters.
bool WaitFor(const std::function<bool()>& done, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        if (done())
            return true;
        Settle(1);
    }
    return done();
}

void Settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        // Pending events come first, so that calls queued with CallAfter run, then idle work such
        // as loading thumbnails, then the events waiting from the X server.
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        // Also when already yielding: a step may wait from inside an event
        // handler (a drag, a dialog) that a wait of its own dispatched.
        wxTheApp->Yield();
        usleep(5 * 1000);
    }
}

std::string ShotsDir()
{
    const char* dir = std::getenv("BV_DAY_SHOTS");
    // A variable that is set but empty counts as not set.
    return dir && *dir ? dir : std::string(BV_BINARY_DIR) + "/screenshots";
}

std::string Shot(wxWindow* window, const std::string& name)
{
    if (!window || !window->IsShown())
        return Check(false, "shot " + name + ": no shown window"), "";
    // The picture is read from the screen and not from the window, so the repaint must have
    // reached the X server before the grab. Anything lying over the window is in the picture too.
    window->Update();
    Settle(5);
    wxImage image = GrabScreen(window->GetScreenRect());
    if (!image.IsOk())
        return Check(false, "shot " + name + ": nothing grabbed"), "";
    const std::string dir = ShotsDir();
    // The result is not looked at: an existing folder is the normal case, and a folder that can't
    // be made shows up as a failed SaveFile.
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/day-" + name + ".png";
    if (!image.SaveFile(path, wxBITMAP_TYPE_PNG))
        return Check(false, "shot " + name + " not written"), "";
    // A picture of one colour fails a check, but the file stays and its path is still returned.
    Check(!bvtest::IsBlankImage(path), "shot " + name + " is one colour");
    return path;
}

void SendMenu(wxFrame* frame, int id)
{
    if (!Check(frame != nullptr, "menu command without a frame"))
        return;
    // As the toolkit delivers a chosen item: a check item toggled first,
    // then the event to the item's own menu (items bound there, as the Set
    // menus' values, see it), and on to the frame.
    wxMenu* menu = nullptr;
    wxMenuItem* item = frame->GetMenuBar() ? frame->GetMenuBar()->FindItem(id, &menu) : nullptr;
    if (item && menu) {
        // -1 tells SendEvent that the item can't be checked; otherwise it carries the new state, 0
        // or 1.
        int checked = -1;
        if (item->IsCheckable()) {
            item->Check(!item->IsChecked());
            checked = item->IsChecked();
        }
        menu->SendEvent(id, checked);
        return;
    }
    // With no menu bar or no such item, the command goes straight to the frame, so ids without a
    // menu item can be sent as well.
    wxCommandEvent choose(wxEVT_MENU, id);
    choose.SetEventObject(frame);
    frame->ProcessWindowEvent(choose);
}

Brevantoria_Frame* MainFrame()
{
    // The answer is null before the application object exists and once its main window is gone.
    // StopProgram waits for that null.
    BrevantoriaApp* app = dynamic_cast<BrevantoriaApp*>(wxTheApp);
    return app ? app->main_window() : nullptr;
}

bool MessageShows(const std::string& text)
{
    const wxStaticText* line = MainFrame()->messageLabel();
    return WaitFor([line, &text] { return line->GetLabelText().utf8_string() == text; });
}

wxWindow* FindTopLevel(const std::string& title)
{
    // A closed top-level window can stay in the list until idle time deletes it, hence the test
    // for windows being deleted.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown() && !w->IsBeingDeleted() && w->GetLabel().utf8_string() == title)
            return w;
    return nullptr;
}

// ---- acting on a modal dialog from inside its loop

class WhenShown::Hook : public wxModalDialogHook {
public:
    // Registering in the constructor and unregistering in the destructor ties the hook to the life
    // of its WhenShown, so dialogs opened later are left alone.
    Hook(std::function<void(wxDialog*)> a, int ms) : act(std::move(a)), guardMs(ms) { Register(); }
    ~Hook() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        ++shown;
        // A copy: the step may have let go of its hook when the call runs.
        std::function<void(wxDialog*)> run = act;
        // Enter is called before the dialog's modal loop starts, so acting here would find no
        // dialog on the screen. CallAfter queues the action, and the dialog's own loop then runs
        // it.
        dialog->CallAfter([run, dialog] {
            WaitFor([dialog] { return dialog->IsShownOnScreen(); }, 400);
            run(dialog);
        });
        bvtest::CancelWhenUnanswered(dialog, guardMs,
                                     "the dialog \"" + dialog->GetTitle().utf8_string() +
                                         "\" was never answered");
        // wxID_NONE lets the dialog go on to show. Any other value would become the result of
        // ShowModal without the dialog appearing.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

    std::function<void(wxDialog*)> act;
    int guardMs;
    int shown = 0;
};

WhenShown::WhenShown(std::function<void(wxDialog*)> act, int guardMs)
    : hook(new Hook(std::move(act), guardMs))
{
}

WhenShown::~WhenShown()
{
    delete hook;
}

int WhenShown::Shown() const
{
    return hook->shown;
}

// ---- simulated input

void ClickAt(const wxPoint& screen, int button)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    // The window under the pointer gets time to handle the move before the button goes down.
    Settle(2);
    sim.MouseClick(button);
    Settle(3);
}

void ClickOn(wxWindow* window, int button)
{
    if (Check(window != nullptr, "click on a missing window"))
        ClickAt(window->GetScreenRect().GetPosition() + window->GetSize() / 2, button);
}

void DoubleClickAt(const wxPoint& screen)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Settle(2);
    sim.MouseDblClick();
    Settle(3);
}

void ClickHolding(const wxPoint& screen, int key)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Settle(2);
    // The key goes down before the click and up after it, so the press and release both carry the
    // modifier. A key left down would change the input of later steps.
    sim.KeyDown(key);
    sim.MouseClick();
    sim.KeyUp(key);
    Settle(3);
}

void TypeInto(wxWindow* field, const std::string& text)
{
    if (!Check(field != nullptr, "typing into a missing field"))
        return;
    ClickOn(field);
    wxUIActionSimulator sim;
    // Selecting the old text makes the first typed character replace it. The short wait lets the
    // selection happen before the typing starts.
    sim.Char('a', wxMOD_CONTROL);
    Settle(2);
    sim.Text(text.c_str());
    Settle(3);
}

void PressKey(int key, int modifiers)
{
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
    Settle(3);
}

// ---- the grid and the selectors

namespace {

BrowserWindow* Grid()
{
    return MainFrame() ? MainFrame()->grid() : nullptr;
}

// Cell i's top-left corner in the grid's virtual pixels.
wxPoint CellCorner(BrowserWindow* grid, int i)
{
    int x = 0, y = 0;
    // The corner depends on the column count of the moment, so it must be worked out anew after
    // the grid changes its size or layout.
    GridCellCorner(BrowserWindow::vis_params().geometry, grid->RowsCols().cols, i, &x, &y);
    return wxPoint(x, y);
}

} // namespace

int FindShown(const std::string& name)
{
    if (!gMain)
        return -1;
    DBRecordList& shown = gMain->catalog()->Display();
    for (int i = 0; i < shown.GetSize(); ++i) {
        // Records without a file name are passed over. When two shown records have the same name,
        // the first one's index is returned.
        const DBField& file = PDBgetField(shown[i], PDBFfile);
        if (file.GetNV() > 0 && file.GetString(0) && name == file.GetString(0))
            return i;
    }
    return -1;
}

void Wheel(const wxPoint& screen, int clicks)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Settle(2);
    // Zero clicks just moves the pointer.
    if (clicks == 0)
        return;
    // X buttons 4 and 5 are the wheel; the toolkit's simulator has none.
    std::string err;
    // The sign picks the button and the size gives the repeat count: -3 presses button 4 three
    // times, which scrolls up.
    const int status = bvtest::RunTool(
        {"xdotool", "click", "--repeat", std::to_string(clicks < 0 ? -clicks : clicks),
         "--delay", "20", clicks < 0 ? "4" : "5"},
        nullptr, &err);
    Check(status == 0, "xdotool wheel: " + err);
    Settle(5);
}

bool ScrollToCell(int i)
{
    BrowserWindow* grid = Grid();
    if (!grid || i < 0 || i >= grid->th_num())
        return Check(false, "no grid cell " + std::to_string(i));
    const int cellH = BrowserWindow::vis_params().geometry.Cell().h;
    const wxPoint middle = grid->GetScreenRect().GetPosition() + grid->GetClientSize() / 2;
    // The wheel turns one click at a time and the position is measured again after each. With a
    // cell at y 500, 200 high, in a window 600 high, the loop ends once the top lies between 100
    // and 500.
    for (int tries = 0; tries < 200; ++tries) {
        const int top = grid->ViewTop();
        const int y = CellCorner(grid, i).y;
        if (y >= top && y + cellH <= top + grid->GetClientSize().y)
            return true;
        Wheel(middle, y < top ? -1 : 1);
        // A click that moves nothing means the grid is at its end, so further tries would change
        // nothing.
        if (grid->ViewTop() == top)
            return Check(false, "the wheel does not scroll the grid to cell " +
                                    std::to_string(i));
    }
    return Check(false, "cell " + std::to_string(i) + " never showed");
}

wxPoint CellPoint(int i)
{
    BrowserWindow* grid = Grid();
    const GridSize card = BrowserWindow::vis_params().geometry.Card();
    // The corner is in virtual pixels; this subtracts the scroll offset to give a place in the
    // window, which ClientToScreen then turns into a screen point.
    const wxPoint client = grid->CalcScrolledPosition(CellCorner(grid, i));
    return grid->ClientToScreen(client + wxSize(card.w / 2, card.h / 2));
}

void ClickNoCell()
{
    BrowserWindow* grid = Grid();
    if (!Check(grid && grid->th_num() > 1, "a grid of two cells or more"))
        return;
    ScrollToCell(0);
    const int gap = BrowserWindow::vis_params().geometry.spacing;
    const wxPoint corner = grid->CalcScrolledPosition(CellCorner(grid, 1));
    // The point is measured from the second cell's corner, to the left and a little down. With a
    // spacing of 8 that is 5 pixels left and 32 down.
    ClickAt(grid->ClientToScreen(corner + wxSize(-gap / 2 - 1, gap * 4)));
}

bool SelectFiles(const std::vector<std::string>& names)
{
    if (!gMain || names.empty())
        return Check(false, "nothing to select");
    // All names are looked up before the first click, so a missing name leaves the old selection
    // as it was.
    std::vector<int> wanted;
    for (const std::string& name : names) {
        wanted.push_back(FindShown(name));
        if (wanted.back() < 0)
            return Check(false, name + " is not shown");
    }
    PContext* ctx = gMain->catalog();
    ClickNoCell();
    WaitFor([ctx] { return ctx->TotalSelected() == 0; }, 300);
    for (int i : wanted) {
        if (!ScrollToCell(i))
            return false;
        // A control-click toggles, so the names must differ: a name given twice would be selected
        // and then taken away again, and the final check would fail.
        ClickHolding(CellPoint(i), WXK_CONTROL);
        WaitFor([ctx, i] { return ctx->IsSelected(i); }, 300);
    }
    // The count alone would accept a wrong cell in place of a wanted one, and the cells alone
    // would accept extra ones. Together they prove the selection exact.
    bool exact = ctx->TotalSelected() == static_cast<int>(wanted.size());
    for (int i : wanted)
        exact = exact && ctx->IsSelected(i);
    std::string list;
    for (const std::string& name : names)
        list += name + " ";
    return Check(exact, "selected exactly " + list + "(" + std::to_string(ctx->TotalSelected()) +
                            " selected)");
}

void ClickTab(wxNotebook* book, size_t page)
{
    if (!Check(book != nullptr && page < book->GetPageCount(), "no such notebook page"))
        return;
    // The tabs' places are the toolkit's; look for the page's tab.
    const wxSize size = book->GetClientSize();
    for (int y = 2; y < size.y; y += 4)
        for (int x = 2; x < size.x; x += 4)
            if (book->HitTest(wxPoint(x, y)) == static_cast<int>(page)) {
                // The scan meets the tab at its edge, so the click goes 4 pixels further in both
                // ways.
                ClickAt(book->ClientToScreen(wxPoint(x + 4, y + 4)));
                Check(WaitFor([book, page] { return book->GetSelection() == int(page); }, 200),
                      "the tab of page " + std::to_string(page) + " chosen");
                return;
            }
    Check(false, "no tab of page " + std::to_string(page) + " found");
}

bool ShowPhotoFolder(const Day& d)
{
    Brevantoria_Frame* frame = MainFrame();
    if (frame->notebook()->GetSelection() != 0)
        ClickTab(frame->notebook(), 0);
    wxGenericDirCtrl* folders = frame->folderControl();
    // ExpandPath also selects the folder it reaches, which is how the tree item is found two lines
    // below.
    folders->ExpandPath(wxString::FromUTF8(d.photos));
    wxTreeCtrl* tree = folders->GetTreeCtrl();
    const wxTreeItemId item = tree->GetSelection();
    if (!Check(item.IsOk(), "the photo folder in the tree"))
        return false;
    // A row scrolled out of view has no bounding rectangle, so it must be brought into view before
    // it is measured.
    tree->EnsureVisible(item);
    Settle(5);
    wxRect row;
    if (!Check(tree->GetBoundingRect(item, row, true), "the folder's row is shown"))
        return false;
    DoubleClickAt(tree->ClientToScreen(row.GetPosition() + row.GetSize() / 2));
    const std::string source = d.photos;
    return Check(WaitFor([source] {
                     // The paths are compared letter by letter, so d.photos must be written the
                     // way GetSource gives it. The wait for records lets the next steps count on a
                     // filled grid.
                     return std::string(gMain->catalog()->GetSource()) == source &&
                            gMain->catalog()->Display().GetSize() >= 38;
                 }),
                 "the photo folder shows its files");
}

// ---- the sessions

namespace {

// The program started as gui/brevantoria.cpp starts it, in HOME d.home.
bool StartProgram(const Day& d)
{
    // The environment must be in place before the toolkit and the program start, since they may
    // read it while starting.
    setenv("HOME", d.home.c_str(), 1);
    // Temporary files of the program and its libraries land where the last
    // step looks for what was left.
    const std::string tmp = d.home + "/Tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    // Without a session bus GTK's file chooser tries to start one through
    // dconf from inside the program; keep its settings in memory instead.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The ports as the program installs them before the toolkit starts.
    InstallViewer();
    InstallExchange();
    SetPositionDialogMaker(NewPositionDialog);
    bvtest::SetAppMaker(MakeApp);
    if (!bvtest::StartWx())
        return false;
    // A frame that doesn't show counts as a failed check, but the session still goes on to its
    // steps.
    Check(WaitFor([] { return MainFrame() && MainFrame()->IsShownOnScreen(); }),
          "the main frame shows");
    return true;
}

// What the program does after its event loop ends.
void StopProgram()
{
    // A run of chosen steps may stop short of the quit key.
    if (Brevantoria_Frame* frame = MainFrame()) {
        // A forced close can't be vetoed. The frame is deleted later, from the event loop, so the
        // wait must come before the toolkit is cleaned up.
        frame->Close(true);
        WaitFor([] { return MainFrame() == nullptr; }, 500);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    // The ports go after the toolkit, in the reverse order of their installation.
    RemoveExchange();
    RemoveViewer();
}

} // namespace

int RunSession(const Day& d, int session)
{
    failures = 0;
    // Failures from before the fork are counted here and subtracted at the end: with 1 inherited
    // and 3 in total, 2 are added.
    const int inherited = FailedParts();
    if (!StartProgram(d))
        return 99;
    std::vector<Registered> steps = Registry();
    // The sort is stable, so steps with equal order keep the order in which they registered.
    // Between source files that order is not fixed, so orders there should differ.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Registered& a, const Registered& b) { return a.order < b.order; });
    // One copy goes through all the steps: what a step changes in it is seen by the later ones,
    // including those after the exit, but not by the caller.
    Day shared = d;
    // Steps from kAfterExit on run once the program is down.
    auto run = [&](bool afterExit) {
        for (const Registered& s : steps) {
            if (s.session != session || !Chosen(s.order) || (s.order >= kAfterExit) != afterExit)
                continue;
            const int before = failures;
            std::fprintf(stderr, "day: session %d step %d %s\n", session, s.order, s.name);
            s.run(shared);
            if (failures > before)
                std::fprintf(stderr, "day: step %s: %d failed checks\n", s.name, failures - before);
            // Settle uses wxTheApp, which is gone after StopProgram, so the late steps get no
            // event rounds.
            if (!afterExit)
                Settle(3);
        }
    };
    run(false);
    StopProgram();
    run(true);
    failures += FailedParts() - inherited;
    // The cap keeps a large count apart from 99, which means the toolkit did not start: 120
    // failures come back as 98.
    return std::min(failures, 98);
}

} // namespace day
