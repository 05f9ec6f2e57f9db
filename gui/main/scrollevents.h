// The events a window's own scroll bars send, and the mouse wheel through
// them: one list for the code that watches a window scroll.
#ifndef BV_SCROLLEVENTS_H
#define BV_SCROLLEVENTS_H

#include <array>

#include <wx/event.h>

typedef wxEventTypeTag<wxScrollWinEvent> ScrollWinEventType;

inline std::array<ScrollWinEventType, 8> ScrollWinEvents()
{
    return {wxEVT_SCROLLWIN_TOP,        wxEVT_SCROLLWIN_BOTTOM,
            wxEVT_SCROLLWIN_LINEUP,     wxEVT_SCROLLWIN_LINEDOWN,
            wxEVT_SCROLLWIN_PAGEUP,     wxEVT_SCROLLWIN_PAGEDOWN,
            wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE};
}

#endif
