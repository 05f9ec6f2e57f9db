// The image panel's scrolling, keys, view drag and selection gestures.
#include "histogram.h"
#include "imagepanel.h"
#include "imager.h"
#include "viewergeom.h"

// A new client size changes both the placement and the rendered area, so the picture is marked
// dirty for a full rendering and the scroll position is worked out again.
void ImagePanel::OnSize(wxSizeEvent& event)
{
    if (imgWin && imgWin->GetCurrentIR()) {
        imgWin->GetCurrentIR()->dirty = true;
        adjust_positions();
        Refresh();
    }
    event.Skip();
}

// Adds increment to the position of orient; render asks for a full
// rendering at the next paint. False when the increment is 0.
bool ImagePanel::MoveBy(int orient, int increment, bool render)
{
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    if (!ir || increment == 0)
        return false;
    if (render)
        ir->dirty = true;
    // Tells the next paint that the view has moved.
    moveFlag = true;
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    if (orient == wxHORIZONTAL)
        x += increment;
    else
        y += increment;
    Scroll(x, y);
    Refresh(false);
    return true;
}

// Turns each kind of scroll event into a signed pixel step, limits it to the image's extent and
// leaves the move to MoveBy.
void ImagePanel::OnScroll(wxScrollWinEvent& event)
{
    const int orient = event.GetOrientation();
    const int pos = ScrollPosition(orient);
    // With an extent of 2000, a page of 800 and position 600, the last position is 1200, so a jump
    // to the bottom is a step of 600.
    const int last = Lines(orient) - Page(orient);
    int inc = 0;
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_SCROLLWIN_LINEUP)
        inc = -keyStep;
    else if (t == wxEVT_SCROLLWIN_LINEDOWN)
        inc = keyStep;
    else if (t == wxEVT_SCROLLWIN_PAGEUP)
        inc = -Page(orient);
    else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
        inc = Page(orient);
    else if (t == wxEVT_SCROLLWIN_TOP)
        inc = -pos;
    else if (t == wxEVT_SCROLLWIN_BOTTOM)
        inc = last - pos;
    else
        inc = event.GetPosition() - pos;
    inc = CheckScrollBounds(pos, inc, Lines(orient), Page(orient));
    if (!imgWin || inc == 0) {
        event.Skip();
        return;
    }
    // In these two modes a shifted picture with new strips is not enough, so the whole view is
    // rendered.
    MoveBy(orient, inc, imgWin->IsLocal() || imgWin->Zoom100());
}

// Thumb tracking may have rendered strips only; the release asks for one complete rendering.
void ImagePanel::OnThumbRelease(wxScrollWinEvent&)
{
    if (imgWin && imgWin->GetCurrentIR())
        imgWin->GetCurrentIR()->dirty = true;
    Refresh(false);
}

void ImagePanel::OnKeyDown(wxKeyEvent& event)
{
    int orient = wxVERTICAL, inc = 0;
    const int pos = ScrollPosition(wxVERTICAL);
    switch (event.GetKeyCode()) {
    case WXK_UP: inc = -keyStep; break;
    case WXK_DOWN: inc = keyStep; break;
    case WXK_LEFT:
    case WXK_RIGHT:
        // Plain left and right keep a step of 0, so MoveBy refuses it and the event is passed on.
        if (!event.AltDown())
            break;
        orient = wxHORIZONTAL;
        inc = event.GetKeyCode() == WXK_LEFT ? -keyStep : keyStep;
        break;
    case WXK_PAGEUP: inc = -Page(wxVERTICAL); break;
    case WXK_PAGEDOWN: inc = Page(wxVERTICAL); break;
    case WXK_HOME: inc = -pos; break;
    case WXK_END: inc = Lines(wxVERTICAL) - Page(wxVERTICAL) - pos; break;
    default: break;
    }
    inc = CheckScrollBounds(ScrollPosition(orient), inc, Lines(orient), Page(orient));
    // Keyboard scrolling always renders the whole view anew.
    if (!MoveBy(orient, inc, true))
        event.Skip();
}

void ImagePanel::OnRightDown(wxMouseEvent& event)
{
    dragging = true;
    // The right button takes over from a selection in progress. The capture is given back first,
    // and only if held, as wxWidgets asserts otherwise.
    if (selecting) {
        if (HasCapture())
            ReleaseMouse();
        selecting = false;
    }
    SetCursor(wxCursor(wxCURSOR_HAND));
    anchorX = event.GetX();
    anchorY = event.GetY();
    event.Skip();
}

// Moves the view against the pointer: dragging 30 pixels to the right takes a view start of 600 to
// 570, if the bounds allow it.
void ImagePanel::DragView(const wxPoint& at)
{
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    const int64_t dx = at.x - anchorX, dy = at.y - anchorY;
    if (!ir || (dx == 0 && dy == 0))
        return;
    if (imgWin->IsLocal() || imgWin->Zoom100())
        ir->dirty = true;
    moveFlag = true;
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    // The picture follows the hand.
    x += CheckScrollBounds(x, -dx, Lines(wxHORIZONTAL), Page(wxHORIZONTAL));
    y += CheckScrollBounds(y, -dy, Lines(wxVERTICAL), Page(wxVERTICAL));
    Scroll(x, y);
    // The anchor follows the pointer, so each motion adds only its own distance; Select, in
    // contrast, leaves the anchor at the press.
    anchorX = at.x;
    anchorY = at.y;
    Refresh(false);
}

void ImagePanel::OnRightUp(wxMouseEvent& event)
{
    dragging = false;
    // Replaces the picture pieced together during the drag with a full rendering.
    if (imgWin && imgWin->GetCurrentIR())
        imgWin->GetCurrentIR()->dirty = true;
    Refresh(false);
    UpdateHistogram(-1);
    SetCursor(wxCursor(wxCURSOR_ARROW));
    event.Skip();
}

// The grab mask left by the last SelectionCheck decides the gesture: 0 drops the old selection and
// starts a new one, anything else edits the existing rectangle.
void ImagePanel::OnLeftDown(wxMouseEvent& event)
{
    // OnMotion tests dragging first, so it must be off for the selection to receive the motions.
    dragging = false;
    if (!selecting) {
        selecting = true;
        if (grabMask == 0 && imgWin)
            imgWin->ClearSelection();
        // Capturing the mouse keeps motions and the button release coming when the pointer leaves
        // the panel.
        if (!HasCapture())
            CaptureMouse();
        UpdateHistogram(-1);
    }
    if (grabMask == 0)
        SetCursor(wxCursor(wxCURSOR_CROSS));
    anchorX = event.GetX();
    anchorY = event.GetY();
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    _ImgRect r;
    // Remembers the rectangle as it was at the press, the base for resizing and moving.
    if (ir && ir->GetSelection(&r))
        savedSel = r;
    Refresh(false);
    event.Skip();
}

void ImagePanel::Select(const wxPoint& at)
{
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    if (!ir)
        return;
    const int64_t dx = at.x - anchorX, dy = at.y - anchorY;
    if (grabMask == 0) {
        // A rectangle without width or height counts as no selection, so returning to the anchor's
        // row or column clears it.
        if (dx == 0 || dy == 0) {
            imgWin->ClearSelection();
            Refresh(false);
            return;
        }
        rectShown = true;
        ir->SelectRect((int)anchorX, (int)anchorY, at.x, at.y);
    } else {
        // Starts from the saved rectangle and the total distance each time, so steps do not add up
        // on top of each other.
        const _ImgRect r = DragSelection(savedSel, grabMask, (int)dx, (int)dy);
        ir->SelectRect(r.xleft, r.ytop, r.xright, r.ybottom);
    }
    _ImgRect stored;
    if (ir->GetOrigSelection(&stored))
        imgWin->set_status(wxString::Format("(%d,%d)/(%d,%d)", stored.xleft, stored.ytop,
                                            stored.xright, stored.ybottom));
    Refresh(false);
}

void ImagePanel::SelectionCheck(const wxPoint& at)
{
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    _ImgRect r;
    if (!ir || !ir->GetSelection(&r))
        return;
    const int m = GrabMask(r, at.x, at.y);
    // Leaving the grab area restores the arrow once; later motions outside it do not touch the
    // cursor.
    if (grabMask != 0 && m == 0) {
        SetCursor(wxCursor(wxCURSOR_ARROW));
        grabMask = 0;
        return;
    }
    grabMask = m;
    // The mask adds up edges: 1 and 2 move horizontally, 4 and 8 vertically. 5 = 1 + 4 and 10 = 2
    // + 8 are opposite corners sharing one diagonal cursor, 6 and 9 share the other, and 15 has
    // all four edges and moves the whole rectangle.
    if (m == 15)
        SetCursor(wxCursor(wxCURSOR_SIZING));
    else if (m == 5 || m == 10)
        SetCursor(wxCursor(wxCURSOR_SIZENWSE));
    else if (m == 6 || m == 9)
        SetCursor(wxCursor(wxCURSOR_SIZENESW));
    else if (m == 1 || m == 2)
        SetCursor(wxCursor(wxCURSOR_SIZEWE));
    else if (m == 4 || m == 8)
        SetCursor(wxCursor(wxCURSOR_SIZENS));
}

void ImagePanel::OnMotion(wxMouseEvent& event)
{
    const wxPoint at = event.GetPosition();
    if (dragging)
        DragView(at);
    else if (selecting)
        Select(at);
    else
        SelectionCheck(at);
    event.Skip();
}

// Common end of a selection; release is false when the capture is already gone and must not be
// released again.
void ImagePanel::EndSelecting(bool release)
{
    if (selecting && release && HasCapture())
        ReleaseMouse();
    selecting = false;
    SetCursor(wxCursor(wxCURSOR_ARROW));
    if (imgWin) {
        imgWin->update_gui();
        imgWin->Redraw();
    }
}

void ImagePanel::OnLeftUp(wxMouseEvent& event)
{
    EndSelecting(true);
    event.Skip();
}

// wxWidgets expects a window that captures the mouse to handle this event, which arrives when the
// capture is taken away, for example by a dialog.
void ImagePanel::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    EndSelecting(false);
}
