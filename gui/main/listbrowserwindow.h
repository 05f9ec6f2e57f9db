// The list view: one row per displayed record of the controller's
// context, in display order, one column per chosen field (ListColumns),
// each cell the field's display form, formatted when the row is drawn (a
// virtual list: presenting costs the same for ten rows or 100,000). Row
// selection and the context's selection stay in step both ways: the
// user's clicks select records (not while the list is hidden), the
// program's own Select calls do not echo back. Header clicks never sort;
// a right click on a header refits that column; widths are kept per field
// for the run.
#ifndef BV_LISTBROWSERWINDOW_H
#define BV_LISTBROWSERWINDOW_H

#include <vector>

#include <wx/listctrl.h>

#include "guiops.h"
#include "listcolumns.h"

class PContextState;

class ListBrowserWindow : public wxListCtrl, public ListBrowserOps {
public:
    // Bound to the controller's context when there is one.
    ListBrowserWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize,
                      long style = wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES |
                                   wxSUNKEN_BORDER | wxFULL_REPAINT_ON_RESIZE);
    ~ListBrowserWindow() override;

    // ---- ListBrowserOps
    // The first call presents; later ones refill the rows.
    void Redraw() override;
    // Columns chosen, header, rows.
    void Present() override;
    void RefreshSelection() override { selection_sync(); }
    void Select(int row, bool on) override;
    void SelectNone() override;
    void selection_sync() override;

    void SelectAll();
    void SelectInverse();

    ListColumns& columns() { return m_columns; }
    // The grid whose denominator tells whether the list is the view shown.
    void SetGrid(BrowserOps* grid) { m_grid = grid; }
    void SetContext(PContextState* context) { m_context = context; }
    // The field shown in column c; -1 for none.
    int ShownField(int column) const;
    // Whether a selection event of row now would be the program's own.
    bool Ignore(int row) const;

protected:
    // The cell's text: the record's field, cut at a character boundary.
    wxString OnGetItemText(long item, long column) const override;

private:
    void SetListHeader();
    void PopulateList();
    void FitColumn(int column, bool force);
    bool IsListView() const;
    // Sets every row's state, which sends no per-row events.
    void SetAllRows(bool on);
    // Brings the context to the rows' selection after the user's clicks:
    // a range or a plain click changes many rows with one event.
    void TakeUserSelection();
    void TakeWholeSelection(bool on);
    void OnUserSelection(wxListEvent& event);

    void OnScroll(wxScrollWinEvent& event);
    void OnColLeftClick(wxListEvent& event);
    void OnColRightClick(wxListEvent& event);
    void OnColEndDrag(wxListEvent& event);

    ListColumns m_columns;
    // The fields of the header's columns, left to right.
    std::vector<int> m_shown;
    // Nonzero while the program itself changes rows: their events are
    // its own and never echo back to the context.
    int m_own = 0;
    // A user's selection waits to be taken once the toolkit is done.
    bool m_takePending = false;
    // The header waits to be painted at the new scroll position.
    bool m_headerPending = false;
    PContextState* m_context;
    BrowserOps* m_grid = nullptr;
    bool m_firstTime = true;
};

#endif
