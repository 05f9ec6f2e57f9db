/*
 * Gives a window its sizer's least size and centres it.
 */
#include "windowcreate.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>

void FitAndCentre(wxTopLevelWindow* window)
{
    if (window->GetSizer())
        window->GetSizer()->SetSizeHints(window);
    window->Centre(wxBOTH);
}
