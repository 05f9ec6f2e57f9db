// The controller's browser display: framing a new record set, sorting,
// thumbnail size, repainting the two views and reloading the selectors.

#include "pbrowser.h"

#include <cstring>

#include <wx/utils.h>

#include "guiops.h"
#include "pmainw.h"
#include "quorvex.h"

static const int kSortFields[SORT_CHOICES] = {
    -1, PDBFcapdate, PDBFfile, PDBFtitle, PDBFsubject, PDBFowner  // "Hand" first
};

int SortChoiceField(int i)
{
    return i >= 0 && i < SORT_CHOICES ? kSortFields[i] : -1;
}

int SortChoiceIndex(int field)
{
    for (int i = 1; i < SORT_CHOICES; i++)
        if (kSortFields[i] == field)
            return i;
    return 0;
}

// ------------------------------------------------------------ record sets

void PMainWindow::LoadingRecords(const DBFieldInfo* table)
{
    if (gInfo && gInfo->Window())
        gInfo->Window()->Close(false);
    _context.Clear(table);
    ClearBrowser();
    ShowMessage("Scanning...", true);
    wxBeginBusyCursor();
}

wxString PMainWindow::CountText(int total) const
{
    const int shown = _context.Display().GetSize();
    const bool catalogShown = std::strcmp(_context.GetSource(), "*DB") == 0;
    if (catalogShown) {
        if (total <= 0)
            total = (int)const_cast<PContext&>(_context).GetDB()->TotalRecords();
        return wxString::Format("%d/%d records", shown, total);
    }
    wxString text = total <= 0 ? wxString::Format("%d records", shown)
                               : wxString::Format("%d/%d files", shown, total);
    if (_context.TotalCommon() > 0)
        text += wxString::Format(" (%d in DB)", _context.TotalCommon());
    return text;
}

void PMainWindow::LoadedRecords(int total)
{
    _context.Reconcile();
    SortRecords();
    ShowMessage(CountText(total), false);
    if (wxIsBusy())
        wxEndBusyCursor();
    ShowMode(SelDisplayText(_context.GetAlbumShown()));
    if (_frame) {
        _frame->menu_sync();
        _frame->SetFocus();
    }
}

// ------------------------------------------------------------ sorting

void PMainWindow::SortRecords()
{
    const int field = _frame ? _frame->sort_order_field() : -1;
    SortRecords(field, _frame && _frame->sort_reverse(), false);
}

void PMainWindow::SortRecords(int field, bool reverse, bool setCtrls)
{
    if (setCtrls)
        SetSortCtrls(field, reverse);
    DBRecordList& shown = _context.Display();
    if (field < 0) {
        shown.SortOrder().Clear();
        BrowserRedisplay();
        return;
    }
    if (shown.GetSize() == 0)
        return;
    const int own = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, field);
    if (own >= 0)
        shown.SortOrder().PushSort(own, reverse);
    _context.SortDisplay();
    BrowserRedisplay();
}

void PMainWindow::SetSortCtrls(int field, bool reverse)
{
    if (_frame)
        _frame->set_sort_options(SortChoiceIndex(field), reverse);
}

// ------------------------------------------------------------ the views

void PMainWindow::SetThumbSize(int denom, bool toggle)
{
    const int current = _browser->tn_denom();
    if (toggle && denom == current) {
        _browser->set_tn_denom(0);
        _frame->set_list_view();
        return;
    }
    if (denom == current)
        return;
    _frame->UpdateThumbSizeButtons(denom);
    _browser->set_tn_denom(denom);
    if (current == 0)
        _frame->set_thumb_view();
    _browser->InvalidateThumbnails();
    _browser->SetVirtualBrowserSize();
    _browser->Refresh(true);
}

void PMainWindow::BrowserRedraw()
{
    if (_browser)
        _browser->Refresh(true);
    if (_listBrowser)
        _listBrowser->Redraw();
}

void PMainWindow::BrowserRedisplay()
{
    if (_browser)
        _browser->Redisplay();
    if (_listBrowser)
        _listBrowser->Present();
}

void PMainWindow::ClearBrowser()
{
    if (_browser) {
        _browser->clear_alloc_new_thumbs(0);
        _browser->SetVirtualBrowserSize();
        _browser->Refresh(true);
    }
    if (_listBrowser)
        _listBrowser->Redraw();
}

void PMainWindow::UpdateSelectors()
{
    if (gContext.timeline_tab().get_source() != &_context.timeline)
        gContext.set_sources(_context);
    gContext.sync();
}
