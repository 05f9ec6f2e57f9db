/*
 * Gives floating tool frames a common style and passes the keyboard focus to their parent when the
 * mouse acts over them.
 */
#include "toolwindow.h"

#include <wx/event.h>
#include <wx/frame.h>

const long kToolWindowStyle = wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU |
                              wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR;

void FocusToolOwner(wxWindow* tool)
{
    if (tool && tool->GetParent())
        tool->GetParent()->SetFocus();
}

void FocusOwnerOnMouse(wxWindow* w, wxWindow* tool)
{
    static const wxEventTypeTag<wxMouseEvent>* const kTypes[] = {
        &wxEVT_LEFT_DOWN,   &wxEVT_LEFT_UP,     &wxEVT_LEFT_DCLICK,  &wxEVT_MIDDLE_DOWN,
        &wxEVT_MIDDLE_UP,   &wxEVT_MIDDLE_DCLICK, &wxEVT_RIGHT_DOWN, &wxEVT_RIGHT_UP,
        &wxEVT_RIGHT_DCLICK, &wxEVT_MOTION,     &wxEVT_ENTER_WINDOW, &wxEVT_LEAVE_WINDOW,
        &wxEVT_MOUSEWHEEL};
    // The handlers keep the bare tool pointer, so tool must live as long as w can receive mouse
    // events. Skip lets w's normal handling follow.
    for (const wxEventTypeTag<wxMouseEvent>* type : kTypes)
        w->Bind(*type, [tool](wxMouseEvent& event) {
            FocusToolOwner(tool);
            event.Skip();
        });
}
