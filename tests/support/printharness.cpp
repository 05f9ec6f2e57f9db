/*
 * Turns a PrintPaper into either a rendered bitmap or a PostScript file. For a bitmap, millimetres
 * and dpi become pixels and the printout's callbacks run by hand on a memory DC; for PostScript,
 * the toolkit's own printer works from print data. The second path changes the process-wide print
 * factory and paper list and leaves them changed.
 */
#include "support/printharness.h"

#include <sys/stat.h>

#include <memory>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/paper.h>
#include <wx/prntbase.h>

namespace bvtest {

namespace {

const char* const kCardName = "Brevantoria test card 100 x 150 mm";

PrintPaper Paper(int w, int h, bool landscape)
{
    PrintPaper paper;
    paper.widthMM = landscape ? h : w;
    paper.heightMM = landscape ? w : h;
    paper.orientation = landscape ? wxLANDSCAPE : wxPORTRAIT;
    return paper;
}

// The toolkit's PostScript printer knows only the sizes of its paper
// list, falling back to A4: the card goes in as the one paper without a
// standard identifier.
void RegisterCard()
{
    // The list counts in tenths of a millimetre; the lookup keeps repeated calls from adding the
    // card twice.
    if (!wxThePrintPaperDatabase->FindPaperType(wxPAPER_NONE))
        wxThePrintPaperDatabase->AddPaperType(wxPAPER_NONE, kCardName, 1000, 1500);
}

wxSize PixelSize(const PrintPaper& paper)
{
    // An inch is 25.4 mm and 0.5 rounds to the nearest pixel: 100 x 150 mm at 150 dpi is 590.55 x
    // 885.83, so 591 x 886.
    return wxSize(static_cast<int>(paper.widthMM * paper.dpi / 25.4 + 0.5),
                  static_cast<int>(paper.heightMM * paper.dpi / 25.4 + 0.5));
}

} // namespace

PrintPaper SmallPaper(bool landscape)
{
    return Paper(100, 150, landscape);
}

PrintPaper LetterPaper(bool landscape)
{
    return Paper(216, 279, landscape);
}

void UsePostScriptPrinting()
{
    static bool done = false;
    if (!done)
        wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    done = true;
}

wxPrintData PaperPrintData(const PrintPaper& paper, const std::string& psPath)
{
    wxPrintData data;
    const bool landscape = paper.orientation == wxLANDSCAPE;
    // Undoes the landscape swap, as print data takes the upright size and the orientation
    // separately; a landscape Letter, 279 x 216, would otherwise miss the test below.
    const int w = landscape ? paper.heightMM : paper.widthMM;
    const int h = landscape ? paper.widthMM : paper.heightMM;
    if (w == 216 && h == 279) {
        data.SetPaperId(wxPAPER_LETTER);
    } else {
        RegisterCard();
        data.SetPaperId(wxPAPER_NONE);
        data.SetPaperSize(wxSize(w, h));
    }
    data.SetOrientation(paper.orientation);
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(wxString::FromUTF8(psPath.c_str()));
    data.SetColour(true);
    return data;
}

bool RenderPage(wxPrintout& printout, const PrintPaper& paper, int page, wxBitmap* out,
                PageRange* range)
{
    const wxSize pixels = PixelSize(paper);
    wxBitmap bitmap(pixels, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();

    printout.SetDC(&dc);
    printout.SetPPIScreen(paper.screenPpi, paper.screenPpi);
    printout.SetPPIPrinter(paper.dpi, paper.dpi);
    printout.SetPageSizePixels(pixels.x, pixels.y);
    printout.SetPageSizeMM(paper.widthMM, paper.heightMM);
    printout.SetPaperRectPixels(wxRect(0, 0, pixels.x, pixels.y));
    // Sizes and resolutions must be set by now: a printout may paginate here and report its range
    // from that.
    printout.OnPreparePrinting();

    PageRange r;
    printout.GetPageInfo(&r.minPage, &r.maxPage, &r.fromPage, &r.toPage);
    if (range)
        *range = r;
    bool ok = false;
    printout.OnBeginPrinting();
    // OnEndDocument pairs only with an accepted OnBeginDocument; OnEndPrinting runs either way.
    if (printout.OnBeginDocument(r.fromPage, r.toPage)) {
        ok = printout.HasPage(page) && printout.OnPrintPage(page);
        printout.OnEndDocument();
    }
    printout.OnEndPrinting();
    // The printout outlives this local DC, so it must not keep the pointer.
    printout.SetDC(nullptr);
    dc.SelectObject(wxNullBitmap);
    // Handed over even when the page was refused, so callers must check the result.
    if (out)
        *out = bitmap;
    return ok;
}

std::string SavePagePng(const wxBitmap& page, const std::string& name)
{
    const std::string dir = std::string(BV_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name + ".png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return page.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG) ? path : "";
}

bool PrintToPostScript(wxPrintout& printout, const PrintPaper& paper, const std::string& psPath)
{
    // Must precede the wxPrinter, whose constructor asks the factory for its implementation.
    UsePostScriptPrinting();
    wxPrintDialogData dialogData(PaperPrintData(paper, psPath));
    wxPrinter printer(&dialogData);
    return printer.Print(nullptr, &printout, false);
}

} // namespace bvtest
