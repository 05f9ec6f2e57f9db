// The grid's answer to the mouse: selection clicks, the sound badge, the
// viewer on a double click, the info card under the held right button,
// and the drag of the selected files with its auto-scroll and reordering.

#include <chrono>

#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "browser_window.h"
#include "dragfiles.h"
#include "pcontextstate.h"
#include "pmainw.h"

namespace {

// The uri-list data object offered by a drag: the file managers' form.
class UriListData : public wxCustomDataObject {
public:
    // SetData copies the bytes, so the list may be a temporary, as it is in RunDrag.
    explicit UriListData(const std::string& list) : wxCustomDataObject(wxDataFormat("text/uri-list"))
    {
        SetData(list.size(), list.data());
    }
};

void ToolkitDrag(BrowserWindow* grid, wxDataObject& data)
{
    wxDropSource source(data, grid);
    // Returns only when the drag has ended, so data need only live as long as this call. Copy is
    // the only action offered, so a target is not invited to move the files.
    source.DoDragDrop(wxDrag_CopyOnly);
}

// A steady clock does not jump when the system time is set; only differences between its values
// mean anything.
long long SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The grid stays in view under its frame's dialogs (Info, Find, a value
// list over Find), so it is as good as in front while one of them is the
// active window; the viewer or another program in front is not.
bool InFrontOfGrid(wxWindow* top, const wxWindow* frame)
{
    // A value list over Find takes two steps to reach the frame. A dialog without a parent gives
    // null, which ends the walk and counts as not in front.
    while (top && top != frame && dynamic_cast<wxDialog*>(top))
        top = wxGetTopLevelParent(top->GetParent());
    return top && top == frame;
}

bool MainFrameActive(BrowserWindow* grid)
{
    const wxWindow* frame = wxGetTopLevelParent(grid);
    // The first active top-level window decides; when none is active, another program is in front
    // and the answer is false.
    for (wxWindow* w : wxTopLevelWindows) {
        wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(w);
        if (top && top->IsActive())
            return InFrontOfGrid(w, frame);
    }
    return false;
}

BrowserWindow::DragRunner gDragRunner = ToolkitDrag;
BrowserWindow::Clock gClock = SteadyMilliseconds;
// While this is empty, FrameIsActive asks the real windows.
std::function<bool()> gFrameActive;

// Compared with the squared distance, which spares a root: a move of (3, 3) gives 18 and is still
// a click, (4, 2) gives 20 and starts a drag.
const int kDragThreshold2 = 19;
const long long kAutoScrollDelay = 500;

} // namespace

void BrowserWindow::SetDragRunner(DragRunner runner)
{
    // An empty runner brings back the toolkit's own drag.
    gDragRunner = runner ? runner : DragRunner(ToolkitDrag);
}

void BrowserWindow::SetClock(Clock clock) { gClock = clock ? clock : Clock(SteadyMilliseconds); }

void BrowserWindow::SetFrameActive(std::function<bool()> active) { gFrameActive = active; }

bool BrowserWindow::FrameIsActive()
{
    return gFrameActive ? gFrameActive() : MainFrameActive(this);
}

// Hit tests and the stored mouse points use these unscrolled coordinates, so a point stays on its
// thumbnail when the view scrolls.
wxPoint BrowserWindow::Virtual(const wxPoint& client) const
{
    return CalcUnscrolledPosition(client);
}

void BrowserWindow::select_th(int i, bool cmd, bool shift, bool dclick)
{
    if (ctx)
        SelectThumb(ctx, th_num(), &selAnchor, i, cmd, shift, dclick);
}

void BrowserWindow::set_pointer(int x, int y) { ptr = Virtual(wxPoint(x, y)); }

int BrowserWindow::GetInsertionPoint(const wxPoint& p) const
{
    return GridInsertionIndex(vis_params().geometry, th_num(), GetClientSize().x, p.x, p.y,
                              isDragging);
}

void BrowserWindow::OnLeftDown(wxMouseEvent& event)
{
    ptr = Virtual(event.GetPosition());
    const GridHit hit = GridHitTest(vis_params().geometry, th_num(), GetClientSize().x, ptr.x,
                                    ptr.y);
    const bool cmd = event.CmdDown();
    const bool shift = event.ShiftDown();
    // A plain click on the badge plays the sound and leaves the selection alone; with a modifier
    // held it selects as elsewhere in the cell.
    if (hit.index >= 0 && hit.inBadge && !cmd && !shift && HasSound(hit.index))
        gMain->PlaySoundFile(hit.index);
    else
        select_th(hit.index, cmd, shift, false);
    // Set after the selection has changed, as it counts the result: a drag may start only from a
    // thumbnail and with something selected.
    pressed = hit.index >= 0 && selection_count() > 0;
    if (gMainWindow)
        gMainWindow->select_gui_update(true);
    Refresh(false);
    // Skipping lets the toolkit do its own work on a press, such as giving the grid the focus.
    event.Skip();
}

void BrowserWindow::OnLeftDClick(wxMouseEvent& event)
{
    ptr = Virtual(event.GetPosition());
    const GridHit hit = GridHitTest(vis_params().geometry, th_num(), GetClientSize().x, ptr.x,
                                    ptr.y);
    if (hit.index >= 0) {
        select_th(hit.index, event.CmdDown(), event.ShiftDown(), true);
        // The viewer opens after the selection has been updated, on the thumbnail that was hit.
        if (gImager)
            gImager->OpenImager(hit.index);
    } else {
        select_th(-1, event.CmdDown(), event.ShiftDown(), false);
    }
    pressed = hit.index >= 0 && selection_count() > 0;
    if (gMainWindow)
        gMainWindow->select_gui_update(true);
    Refresh(false);
}

void BrowserWindow::OnRightDown(wxMouseEvent& event)
{
    infoPoint = Virtual(event.GetPosition());
    // The index is -1 over empty space, the same value that EndInfoCard uses for no card.
    infoCell = GridHitTest(vis_params().geometry, th_num(), GetClientSize().x, infoPoint.x,
                           infoPoint.y)
                   .index;
    Refresh(false);
    event.Skip();
}

void BrowserWindow::EndInfoCard()
{
    infoCell = -1;
    Refresh(false);
}

void BrowserWindow::OnRightUp(wxMouseEvent& event)
{
    EndInfoCard();
    event.Skip();
}

// The button may be released outside the grid, where OnRightUp would not hear of it, so leaving
// ends the card as well.
void BrowserWindow::OnLeaveWindow(wxMouseEvent& event)
{
    EndInfoCard();
    event.Skip();
}

void BrowserWindow::OnKillFocus(wxFocusEvent& event)
{
    EndInfoCard();
    event.Skip();
}

void BrowserWindow::OnMotion(wxMouseEvent& event)
{
    // Catches a right button that was released without this window being told.
    if (!event.RightIsDown())
        infoCell = -1;
    if (!pressed || !event.LeftIsDown()) {
        event.Skip();
        return;
    }
    const wxPoint p = Virtual(event.GetPosition());
    const int dx = p.x - ptr.x;
    const int dy = p.y - ptr.y;
    if (dx * dx + dy * dy <= kDragThreshold2) {
        event.Skip();
        return;
    }
    // The next distance is measured from here, not from the press.
    ptr = p;
    if (!isDragging)
        RunDrag();
    Refresh(false);
}

// Paths come in display order; a selected record for which DragFilePath gives an empty string is
// left out.
std::vector<std::string> BrowserWindow::SelectedFilePaths() const
{
    std::vector<std::string> paths;
    if (!ctx)
        return paths;
    for (int i = 0; i < th_num(); ++i) {
        const DBRecord* r = Record(i);
        if (!r || !ctx->IsSelected(i))
            continue;
        const std::string path = DragFilePath(*r);
        if (!path.empty())
            paths.push_back(path);
    }
    return paths;
}

void BrowserWindow::RunDrag()
{
    // Set before the runner starts, because events handled during the drag read it: OnMotion to
    // start no second drag, GetInsertionPoint for its index.
    isDragging = true;
    UriListData data(UriList(SelectedFilePaths()));
    // The grid may be destroyed inside the drag's own event loop.
    wxWeakRef<BrowserWindow> self(this);
    gDragRunner(this, data);
    if (self)
        isDragging = false;
}

// The first call starts the wait and answers false. Started at 1000, it is still false at 1499 and
// true at 1500; once a scroll has happened, no further wait applies until FinishDrag.
bool BrowserWindow::AutoScrollDelayOver()
{
    if (autoScrolled)
        return true;
    const long long now = gClock();
    if (!timerStarted) {
        timerStarted = true;
        timerStart = now;
    }
    if (now - timerStart < kAutoScrollDelay)
        return false;
    timerStarted = false;
    return true;
}

void BrowserWindow::AutoScroll(int y)
{
    const GridGeometry& g = vis_params().geometry;
    if (!g.Usable())
        return;
    // The band follows the current size: a size change mid-run must not
    // keep the old pitch's band.
    const int tooClose = g.Pitch().h / 3;
    int vx = 0, vy = 0;
    GetViewStart(&vx, &vy);
    // Here y is a client coordinate, while vy is the view's start in scroll units.
    const int direction = GridAutoScrollDirection(y, GetClientSize().y, tooClose, vy);
    // The direction is tested first, so the wait does not begin while the pointer is outside the
    // band.
    if (direction == 0 || !AutoScrollDelayOver())
        return;
    Scroll(0, vy + direction);
    // Loads the cells that came into view right away, since a drag may leave no idle time for it.
    UpdateThumbs();
    autoScrolled = true;
}

bool BrowserWindow::FinishDrag()
{
    // The move needs insertIndex, so it comes before the reset to -1 below, which keeps a later
    // call from moving the records again.
    if (insertIndex >= 0 && gMain)
        gMain->SetPosition(insertIndex);
    const bool was = isDragging;
    if (isDragging) {
        isDragging = false;
        autoScrolled = false;
    }
    pressed = false;
    insertIndex = -1;
    Refresh(false);
    return was;
}
