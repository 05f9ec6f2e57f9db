// Printing in tests: a printout's pages rendered into bitmaps at a chosen
// paper and resolution, driven through its public setters and page
// callbacks as the toolkit's preview drives them, and printed to a
// PostScript file through the toolkit's own PostScript printer (print data
// in file mode), so that no print system or dialog of the host is needed.
//
// Needs a started toolkit (StartWx) for the bitmaps and fonts.
#ifndef BV_TESTS_SUPPORT_PRINTHARNESS_H
#define BV_TESTS_SUPPORT_PRINTHARNESS_H

#include <string>

#include <wx/bitmap.h>
#include <wx/cmndata.h>
#include <wx/print.h>

namespace bvtest {

// A sheet as the harness prints on it: its size in millimetres as it lies
// (width and height already swapped for landscape), the printer's
// resolution and the screen resolution that page units are based on.
struct PrintPaper {
    int widthMM = 100;
    int heightMM = 150;
    int dpi = 150;
    int screenPpi = 96;
    wxPrintOrientation orientation = wxPORTRAIT;
};

// A small card of 100 x 150 mm, not a standard paper size, at 150 dpi.
PrintPaper SmallPaper(bool landscape = false);
// US Letter, 216 x 279 mm, at 150 dpi.
PrintPaper LetterPaper(bool landscape = false);

// From here on the toolkit prints with its PostScript printer and its
// generic dialogs (which wxTEST_DIALOG can answer); idempotent.
void UsePostScriptPrinting();

// Print data for the paper: its size, orientation, and file mode writing
// the PostScript into psPath. The small card is registered with the
// toolkit's paper list so that its PostScript pages have its size.
wxPrintData PaperPrintData(const PrintPaper& paper, const std::string& psPath);

// Page range the printout reports after OnPreparePrinting on the paper.
struct PageRange {
    int minPage = 0, maxPage = 0, fromPage = 0, toPage = 0;
};

// Drives printout as the preview does: SetDC (a memory DC on a white
// bitmap of the paper's pixel size), SetPPIScreen, SetPPIPrinter,
// SetPageSizePixels, SetPageSizeMM, SetPaperRectPixels (the whole sheet),
// OnPreparePrinting and GetPageInfo; then, for page, OnBeginPrinting,
// OnBeginDocument, HasPage, OnPrintPage, OnEndDocument, OnEndPrinting.
// false when the page is refused (HasPage false, OnBeginDocument or
// OnPrintPage false); *range, when given, gets GetPageInfo's answer.
bool RenderPage(wxPrintout& printout, const PrintPaper& paper, int page, wxBitmap* out,
                PageRange* range = nullptr);

// The bitmap as a PNG in <build>/screenshots/<name>.png; the path, or
// empty when it could not be written.
std::string SavePagePng(const wxBitmap& page, const std::string& name);

// Prints every page of printout through the toolkit's printer, without
// its dialog, to psPath on the paper. false when the printer failed.
bool PrintToPostScript(wxPrintout& printout, const PrintPaper& paper, const std::string& psPath);

} // namespace bvtest

#endif
