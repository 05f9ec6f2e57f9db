/*
 * Keeps a log window's frame frozen for as long as it is hidden. The frame's show event drives
 * FollowShown, which freezes or thaws and remembers the scroll position between the two.
 */
#include "logwindow.h"

#include <wx/textctrl.h>

namespace {

wxTextCtrl* logText(wxFrame* frame)
{
    for (wxWindow* child : frame->GetChildren())
        if (wxTextCtrl* text = wxDynamicCast(child, wxTextCtrl))
            return text;
    return nullptr;
}

} // namespace

BvLogWindow::BvLogWindow(wxFrame* frame, const wchar_t* title)
    : wxLogWindow(frame, title, false, true)
{
    // The base class is told not to show the frame, so no show event can be counted on for the
    // first freeze.
    FollowShown(false);
    GetFrame()->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        FollowShown(event.IsShown());
        event.Skip();
    });
}

// Laying out a line in a hidden text control cost more than all else a
// logged line costs.
void BvLogWindow::FollowShown(bool shown)
{
    wxTextCtrl* text = logText(GetFrame());
    // Freeze and Thaw calls nest, so a repeated event for the same state must not freeze twice.
    if (shown == !_frozen || !text)
        return;
    if (shown) {
        GetFrame()->Thaw();
        _frozen = false;
        if (_at_end)
            text->ShowPosition(text->GetLastPosition());
        return;
    }
    const int range = text->GetScrollRange(wxVERTICAL);
    // At position 80 with a thumb of 20 in a range of 100, 80 + 20 >= 100 counts as the end.
    _at_end = text->GetScrollPos(wxVERTICAL) + text->GetScrollThumb(wxVERTICAL) >= range;
    GetFrame()->Freeze();
    _frozen = true;
}

bool BvLogWindow::OnFrameClose(wxFrame*)
{
    Show(false);
    // False tells the base class not to destroy the frame.
    return false;
}

bool BvLogWindow::IsShown() const
{
    wxFrame* frame = const_cast<BvLogWindow*>(this)->GetFrame();
    return frame && frame->IsShown();
}
