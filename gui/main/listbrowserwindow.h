// The list view: one row per displayed record of the controller's
// context, in display order, one column per chosen field (ListColumns),
// each cell the field's display form. Row selection and the context's
// selection stay in step both ways: the user's clicks select records
// (not while the list is hidden), the program's own Select calls do not
// echo back. Header clicks never sort; a right click on a header refits
// that column; widths are kept per field for the run.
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
                      long style = wxLC_REPORT | wxLC_HRULES | wxSUNKEN_BORDER |
                                   wxFULL_REPAINT_ON_RESIZE);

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
    // Whether the next selection event of row is the program's own; takes
    // one off its count.
    bool Ignore(int row);

private:
    void SetListHeader();
    void PopulateList();
    void FillRow(int row);
    void FitColumn(int column, bool force);
    bool IsListView() const;

    void OnSelected(wxListEvent& event);
    void OnDeselected(wxListEvent& event);
    void OnColLeftClick(wxListEvent& event);
    void OnColRightClick(wxListEvent& event);
    void OnColEndDrag(wxListEvent& event);

    ListColumns m_columns;
    // The fields of the header's columns, left to right.
    std::vector<int> m_shown;
    // Per row: selection events still to come from the program's own
    // changes. A count, not a list: Select All over many rows stays linear.
    std::vector<int> m_ignore;
    PContextState* m_context;
    BrowserOps* m_grid = nullptr;
    bool m_firstTime = true;
};

#endif
