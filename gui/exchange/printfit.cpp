/*
 * Starts from the margins and decides width and height separately, so one axis can follow the page
 * while the other keeps its margins; equal extents keep the margins.
 */
#include "printfit.h"

wxRect FitMarginsToPage(const wxRect& margins, const wxRect& page)
{
    wxRect fit = margins;
    if (page.height < fit.height) {
        fit.y = page.y;
        fit.height = page.height;
    }
    if (page.width < fit.width) {
        fit.x = page.x;
        fit.width = page.width;
    }
    return fit;
}

wxRect PrintFitRect(const wxPrintout& printout, const wxPageSetupDialogData& setup)
{
    return FitMarginsToPage(printout.GetLogicalPageMarginsRect(setup),
                            printout.GetLogicalPageRect());
}
