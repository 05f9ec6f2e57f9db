/*
 * Prints the chosen records as sheets of thumbnails, and asks the user's questions beforehand. The
 * constructor copies the records and header facts from the main window; OnPreparePrinting then
 * measures the page and fills the layout, on which HasPage, GetPageInfo and OnPrintPage depend.
 * OnPrintPage sets mapping and font, then draws the header and, through DrawPage and PrintThumb,
 * the cells. The commands run printIndex before making a printout, because its dialog stores the
 * size that OnPreparePrinting reads.
 */
#include "indexprintout.h"

#include <ctime>
#include <memory>

#include <wx/dc.h>
#include <wx/printdlg.h>

#include "brevantoria_app.h"
#include "bv_events.h"
#include "displaybitmap.h"
#include "dmessage.h"
#include "guiops.h"
#include "pmainw.h"
#include "printfit.h"
#include "printindexdlg.h"
#include "printing.h"
#include "quorvex.h"

// These start at size 1, the dialog's first default, and are replaced in OnPreparePrinting;
// OnPrintPage derives its font from them.
double BvIndexPrintout::_thumbInches = kIndexSizes[1].thumbInches;
double BvIndexPrintout::_fontInches = kIndexSizes[1].fontInches;
double BvIndexPrintout::_sepInches = kIndexSizes[1].sepInches;

namespace {

long SystemClock()
{
    return (long)time(nullptr);
}

// A field without values, or with a null one, gives an empty text, which PrintThumb takes as the
// sign to try the next field.
std::string FieldText(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    const char* text = f.GetNV() > 0 ? f.GetString(0) : nullptr;
    return text ? text : "";
}

} // namespace

long (*BvIndexPrintout::clock)() = SystemClock;

BvIndexPrintout::BvIndexPrintout(const wxString& name) : wxPrintout(name)
{
    // Set before the early return, so that the destructor never passes an uninitialised struct to
    // PfreeImage.
    thumb = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    if (!gMain)
        return;
    PContextState* state = gMain->context();
    const DBRecordList& shown = state->Display();
    records.Init(shown.GetFieldInfo(), 0);
    // NextSelected moves i to the next selected record, and the loop's own step carries it past
    // the one just copied.
    for (int i = 0; state->NextSelected(&i); i++)
        records.NewRecord() = shown[i];
    // No selection counts as all, as does a selection of every displayed record; only a true
    // subset is titled partial.
    const bool all = records.GetSize() == 0 || records.GetSize() == shown.GetSize();
    if (records.GetSize() == 0)
        for (int i = 0; i < shown.GetSize(); i++)
            records.NewRecord() = shown[i];
    title = indexTitle(gMain->album(), all, state->GetSource(), gMain->catalog()->GetDBPath());
    const int field = gMain->GetSort(&sortReverse);
    // A sort field outside the table means no sort key, which the header words as sorted by hand.
    hasSort = field >= 0 && field < PDBnfields;
    if (hasSort)
        sortField = PDBFInfo.GetName(field);
}

BvIndexPrintout::~BvIndexPrintout()
{
    PfreeImage(&thumb);
}

bool BvIndexPrintout::OnBeginDocument(int startPage, int endPage)
{
    return wxPrintout::OnBeginDocument(startPage, endPage);
}

void BvIndexPrintout::OnPreparePrinting()
{
    // Cleared first, so that a failed preparation leaves 0 pages instead of those of an earlier
    // one.
    layout = IndexLayout();
    wxDC* dc = GetDC();
    if (!dc) {
        dmessage(DMCresource, "Couldn't prepare the document. Could not get canvas.", __FILE__,
                 __LINE__);
        return;
    }
    prepared = true;
    // The logical rectangles below are computed from the DC's current mapping, so this has to come
    // before them.
    MapScreenSizeToPage();
    area = gPageSetupData ? PrintFitRect(*this, *gPageSetupData) : GetLogicalPageRect();
    int ppiX = 0, ppiY = 0;
    GetPPIPrinter(&ppiX, &ppiY);
    const wxRect pixels = GetPaperRectPixels();
    const wxRect units = GetLogicalPaperRect();
    const IndexPage page = {ppiX,          ppiY,        pixels.width, pixels.height, units.width,
                            units.height, {area.x, area.y, area.width, area.height}};
    // set_size refuses values outside the table, so the index needs no clamping here.
    const int size = PrintIndex::get_size();
    _thumbInches = kIndexSizes[size].thumbInches;
    _fontInches = kIndexSizes[size].fontInches;
    _sepInches = kIndexSizes[size].sepInches;
    if (!layoutIndex(page, size, records.GetSize(), &layout))
        dmessage(DMCinput, "Page too small for this size thumbnail.", __FILE__, __LINE__);
    wxPrintout::OnPreparePrinting();
}

bool BvIndexPrintout::HasPage(int page)
{
    // An empty layout has 0 pages, so page 1 is already refused.
    return page <= layout.pages;
}

void BvIndexPrintout::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo)
{
    // The toolkit's printer asks once before the pages are prepared and
    // keeps that first range's end: an open range then, cut to the page
    // count when it asks again.
    const int last = prepared ? layout.pages : INDEX_OPEN_RANGE;
    *minPage = 1;
    *maxPage = last;
    *selPageFrom = 1;
    *selPageTo = last;
}

bool BvIndexPrintout::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc)
        return false;
    dc->SetBackground(*wxWHITE_BRUSH);
    dc->Clear();
    // The area and layout were measured under this mapping, so each page must be drawn under it
    // too.
    MapScreenSizeToPage();
    wxFont font = dc->GetFont();
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    // The same rule as indexFontPoints. It must be set before DrawHeader and PrintThumb, which
    // measure their texts with the DC's font.
    font.SetPointSize((int)((_fontInches - 0.15 * _sepInches) * 72));
    dc->SetFont(font);
    dc->SetTextForeground(*wxBLACK);
    DrawHeader(dc, page);
    wxRect grid = area;
    // The header takes one label line and one gap, the space layoutIndex left above the first row.
    const int drop = layout.labelH + layout.gapH;
    grid.y += drop;
    grid.height -= drop;
    DrawPage(page, grid);
    return true;
}

void BvIndexPrintout::DrawHeader(wxDC* dc, int page)
{
    const wxString head = wxString::FromUTF8(title.c_str());
    const wxString pageText = wxString::Format("Page %d of %d", page, layout.pages);
    // Read once, so that the full text and the date alone cannot fall on different days.
    const long now = clock();
    const wxString right = wxString::FromUTF8(
        indexSortText(hasSort ? sortField.c_str() : nullptr, sortReverse, indexTimeText(now))
            .c_str());
    // strftime writes the date in the C locale's encoding, hence this converter.
    const wxString date(indexDateText(now).c_str(), wxConvLibc);
    const IndexHeader h = placeIndexHeader(area.width, dc->GetTextExtent(head).x,
                                           dc->GetTextExtent(pageText).x,
                                           dc->GetTextExtent(right).x, dc->GetTextExtent(date).x,
                                           dc->GetTextExtent(" ").x);
    dc->DrawText(head, area.x, area.y);
    dc->DrawText(pageText, area.x + h.pageX, area.y);
    const wxString shown = h.dateOnly ? date : right;
    if (h.clip)
        dc->SetClippingRegion(area.x + h.rightX, area.y, area.width,
                              dc->GetTextExtent(shown).y);
    dc->DrawText(shown, area.x + h.rightX, area.y);
    if (h.clip)
        dc->DestroyClippingRegion();
}

void BvIndexPrintout::DrawPage(int page, const wxRect& rect)
{
    const int cells = layout.rows * layout.columns;
    if (cells <= 0 || page < 1)
        return;
    // Multiplied as long. With 20 cells, page 3 starts at record 40; the loop also stops at the
    // last record, leaving the rest of the final page blank.
    const long first = (long)(page - 1) * cells;
    for (int slot = 0; slot < cells && first + slot < records.GetSize(); slot++) {
        int x = 0, y = 0;
        indexCellOrigin(layout, slot, rect.x, rect.y, &x, &y);
        PrintThumb(GetDC(), records[(int)(first + slot)], x, y);
    }
}

void BvIndexPrintout::PrintThumb(wxDC* dc, const DBRecord& rec, int x, int y)
{
    if (!dc || !gMain)
        return;
    // Overwrites the image pointers, so the previous thumbnail must be freed by now; both paths
    // after GetThumbnail do that.
    thumb = {layout.thumbW, layout.thumbH, &ICS_sRGB, 0, nullptr, nullptr};
    const int got = gMain->thumbnailer()->GetThumbnail(&thumb, rec);
    // Without an image the whole cell stays blank, label included; the other records keep their
    // slots.
    if (got == 0 || !thumb.img) {
        PfreeImage(&thumb);
        return;
    }
    std::unique_ptr<wxBitmap> bitmap(ImageForDisplay(thumb));
    PfreeImage(&thumb);
    // Centred across the cell and standing on its bottom edge, next to the label: a 100 by 80
    // bitmap in a 150 cell is moved 25 right and 70 down. A null bitmap loses the picture but
    // keeps the label.
    if (bitmap)
        dc->DrawBitmap(*bitmap, x + (layout.thumbW - bitmap->GetWidth()) / 2,
                       y + layout.thumbH - bitmap->GetHeight());
    std::string text = FieldText(rec, PDBFtitle);
    if (text.empty())
        text = FieldText(rec, PDBFfile);
    const wxString label = wxString::FromUTF8(text.c_str());
    bool clip = false;
    const int lx = placeIndexLabel(layout.thumbW, dc->GetTextExtent(label).x, &clip);
    // Holds a label wider than the thumbnail inside its cell, so it cannot run into its neighbour.
    if (clip)
        dc->SetClippingRegion(x, y + layout.thumbH, layout.thumbW, layout.labelH);
    dc->DrawText(label, x + lx, y + layout.thumbH);
    if (clip)
        dc->DestroyClippingRegion();
}

bool printIndex()
{
    // A missing main window counts as 0 records and leaves below, so gMain can be used freely
    // afterwards.
    const int n = gMain ? gMain->context()->Display().GetSize() : 0;
    if (n == 0) {
        dmessage(DMCinput, "No display records.", __FILE__, __LINE__);
        return false;
    }
    int s = gMain->context()->TotalSelected();
    // No selection means all displayed records, the same rule as in the constructor.
    if (s < 1)
        s = n;
    if (s == 1) {
        MessageQuestion box;
        box.title = "Print Index";
        box.message = "Print index with 1 thumbnail?";
        box.buttons = QB_OK | QB_CANCEL;
        box.icon = BOX_INFORMATION;
        box.over = ASK_OVER_MAIN_FRAME;
        gConfirmResponse = asker().AskMessage(box);
        if (gConfirmResponse != wxID_OK)
            return false;
    }
    PrintIndex dialog;
    gConfirmResponse = dialog.ShowModal();
    return gConfirmResponse == wxID_OK;
}

bool printIndexCommand()
{
    if (!printIndex())
        return false;
    BvIndexPrintout printout("Brevantoria printout");
    return PrintWithDialog(PARENT_MAIN_FRAME, printout);
}

bool printIndexPreviewCommand()
{
    if (!printIndex())
        return false;
    // One printout draws the preview and the other prints from it. Each holds its own records and
    // layout, and OpenPreviewFrame takes over both.
    return OpenPreviewFrame(PARENT_MAIN_FRAME, new BvIndexPrintout("Index printout"),
                            new BvIndexPrintout("Index printout"));
}
