// A day of a user in the real program: the shared state of the day's
// steps and the helpers they drive the windows with.
//
// The day runs in two sessions, each a child process of the test that
// starts the real application object with the ports the program installs.
// Each step file registers its steps with a DayStep object; a session runs
// its steps in ascending order. A failed check is reported on standard
// error and fails the session; a step goes on after a failed check where
// it can.
#ifndef BV_TESTS_GUI_DAY_DAY_H
#define BV_TESTS_GUI_DAY_DAY_H

#include <functional>
#include <string>
#include <vector>

class wxDialog;
class wxFrame;
class wxNotebook;
class wxPoint;
class wxWindow;
class Brevantoria_Frame;

namespace day {

// Where the day happens; the same in both sessions.
struct Day {
    std::string home;     // HOME of the program
    std::string photos;   // the folder of 40 files made by independent tools
    std::string work;     // where the user saves, exports and prints
    std::string catalog;  // the catalog made by New Catalog
    std::string shots;    // <build>/screenshots
};

using StepFunction = void (*)(Day&);

// Registers a step at static initialisation: session 1 or 2, order within
// the session (ascending; browse 10, viewer 20, records 30, clipboard 40,
// exchange 50, quit 90; the second session's checks 110 and up).
struct DayStep {
    DayStep(int session, int order, const char* name, StepFunction run);
};

// Records a failed check when ok is false; answers ok.
bool Check(bool ok, const std::string& what);
// Runs the event loop until done() is true, at most `rounds` rounds of
// events, idle handling and a short wait for the X server; answers done()'s
// last value. Never a fixed sleep.
bool WaitFor(const std::function<bool()>& done, int rounds = 3000);
// Lets the event loop run a few rounds.
void Settle(int rounds = 10);
// Saves the window (with its frame's decorations if any) as
// <shots>/day-<name>.png for the contact sheet; answers the path or "".
std::string Shot(wxWindow* window, const std::string& name);
// Where the shots go: BV_DAY_SHOTS when set (runs side by side each keep
// their own), else the build's screenshots folder.
std::string ShotsDir();
// Sends the frame its own menu command event, as choosing the item does:
// a check item toggled, the event to the item's menu, then the frame.
void SendMenu(wxFrame* frame, int id);
// The main frame of the running program.
Brevantoria_Frame* MainFrame();
// Waits until the main frame's message line shows text: after a warning
// that raised no box its flash goes first; answers whether it does.
bool MessageShows(const std::string& text);
// The shown top-level window whose title is `title`, or null.
wxWindow* FindTopLevel(const std::string& title);

// While it lives, each modal dialog that shows runs act from inside its
// own modal loop, once it is on the screen, so a step can shoot it and
// answer it with the simulator; a dialog still modal after guardMs is
// cancelled and fails a check.
class WhenShown {
public:
    explicit WhenShown(std::function<void(wxDialog*)> act, int guardMs = 30000);
    ~WhenShown();
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;
    // How many dialogs showed.
    int Shown() const;

private:
    class Hook;
    Hook* hook;
};

// Simulated input, each followed by a few rounds of the event loop.
// button is a wxMOUSE_BTN_* value; modifiers wxMOD_* flags.
void ClickAt(const wxPoint& screen, int button = 1);
void ClickOn(wxWindow* window, int button = 1);
void DoubleClickAt(const wxPoint& screen);
// A click with key (WXK_SHIFT, WXK_CONTROL) held down.
void ClickHolding(const wxPoint& screen, int key);
// Clicks into the field, selects all it holds (Ctrl-A) and types text.
void TypeInto(wxWindow* field, const std::string& text);
void PressKey(int key, int modifiers = 0);

// ---- the grid and the selectors, as a person uses them

// The display index of the record whose file name (without folder) is
// name, or -1.
int FindShown(const std::string& name);
// Turns the mouse wheel over the screen point: clicks steps down (up when
// negative), through the X server as a real wheel does.
void Wheel(const wxPoint& screen, int clicks);
// Scrolls the grid with the wheel until cell i shows whole; false when it
// cannot be shown.
bool ScrollToCell(int i);
// The screen point in the middle of cell i's picture (clear of the sound
// badge); the cell must be shown.
wxPoint CellPoint(int i);
// Clicks the gap between the first two cells, which selects none.
void ClickNoCell();
// Selects exactly the records of these file names in the grid: a click
// between cells, then Ctrl-clicks on each, scrolling to it; false (with a
// failed check) when a name is not shown or the selection is not exactly
// these.
bool SelectFiles(const std::vector<std::string>& names);
// Clicks the notebook's tab of page (as the selector notebook's "Album").
void ClickTab(wxNotebook* book, size_t page);
// Shows the photo folder: its row in the Folder page's tree
// double-clicked; waits until its files show.
bool ShowPhotoFolder(const Day& d);

// Runs the session's chosen steps (all, or BV_DAY_STEPS="10-19,90" and
// BV_DAY_UNTIL=<order>) in the real program started in HOME d.home with
// TMPDIR d.home/Tmp, then takes the program down and runs the steps of
// order 190 and up (they see no windows); answers the number of failed
// checks (99 when the toolkit did not start). Once per process.
int RunSession(const Day& d, int session);

} // namespace day

#endif
