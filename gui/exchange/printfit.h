// The room a printout places its content in: the page inside the margins
// of the page setup, in the printout's current mapping. Shared by the
// image and the index printouts.
#ifndef BV_PRINTFIT_H
#define BV_PRINTFIT_H

#include <wx/cmndata.h>
#include <wx/gdicmn.h>
#include <wx/print.h>

// The logical page-margins rectangle; along an axis where the logical page
// rectangle is smaller (a printer whose printable area is inside the
// margins asked for), the page rectangle's position and extent instead.
wxRect PrintFitRect(const wxPrintout& printout, const wxPageSetupDialogData& setup);

// The same rule on plain rectangles, for callers that have them already.
wxRect FitMarginsToPage(const wxRect& margins, const wxRect& page);

#endif
