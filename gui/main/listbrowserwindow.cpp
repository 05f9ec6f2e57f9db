#include "listbrowserwindow.h"

#include <vector>

#include "celltext.h"
#include "pcontextstate.h"
#include "pmainw.h"

ListBrowserWindow::ListBrowserWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style),
      m_context(gMain ? gMain->context() : nullptr)
{
    Bind(wxEVT_LIST_ITEM_SELECTED, &ListBrowserWindow::OnSelected, this, id);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &ListBrowserWindow::OnDeselected, this, id);
    Bind(wxEVT_LIST_COL_CLICK, &ListBrowserWindow::OnColLeftClick, this, id);
    Bind(wxEVT_LIST_COL_RIGHT_CLICK, &ListBrowserWindow::OnColRightClick, this, id);
    Bind(wxEVT_LIST_COL_END_DRAG, &ListBrowserWindow::OnColEndDrag, this, id);
}

void ListBrowserWindow::Redraw()
{
    if (m_firstTime) {
        m_firstTime = false;
        Present();
    } else {
        PopulateList();
    }
}

void ListBrowserWindow::Present()
{
    if (m_context)
        m_columns.Choose(m_context->Display());
    SetListHeader();
    PopulateList();
}

int ListBrowserWindow::ShownField(int column) const
{
    return column >= 0 && column < static_cast<int>(m_shown.size()) ? m_shown[column] : -1;
}

// A listed field the display's table lacks gets no column.
void ListBrowserWindow::SetListHeader()
{
    const DBFieldInfo* table = m_context ? m_context->Display().GetFieldInfo() : nullptr;
    if (!table)
        return;
    ClearAll();
    m_shown.clear();
    for (int c = 0; c < m_columns.count(); ++c) {
        const int f = m_columns.field(c);
        if (f >= table->GetNFields())
            continue;
        InsertColumn(static_cast<long>(m_shown.size()), CellText(table->GetName(f), 255),
                     wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
        m_shown.push_back(f);
    }
}

void ListBrowserWindow::FillRow(int row)
{
    const DBRecord& record = m_context->Display().Array()[row];
    // Formatted whole, then cut: a cut inside a character would show its
    // first bytes as bad ones.
    std::vector<char> text(8192);
    InsertItem(row, wxEmptyString);
    for (size_t c = 0; c < m_shown.size(); ++c) {
        text[0] = '\0';
        if (record.FormatField(m_shown[c], text.data(), static_cast<int>(text.size())) && text[0])
            SetItem(row, static_cast<long>(c), CellText(text.data(), LIST_CELL_BYTES));
    }
    Select(row, m_context->IsSelected(row));
}

// A column is measured once per field: the wider of its header and its
// contents. force measures again (the header's right click).
void ListBrowserWindow::FitColumn(int column, bool force)
{
    const int f = ShownField(column);
    if (!force && m_columns.Known(f)) {
        SetColumnWidth(column, m_columns.Width(f));
        return;
    }
    SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    const int header = GetColumnWidth(column);
    SetColumnWidth(column, wxLIST_AUTOSIZE);
    int width = GetColumnWidth(column);
    if (width < header) {
        width = header;
        SetColumnWidth(column, width);
    }
    m_columns.SetWidth(f, width);
}

void ListBrowserWindow::PopulateList()
{
    Hide();
    DeleteAllItems();
    const int rows = m_context ? m_context->Display().GetSize() : 0;
    m_ignore.assign(rows, 0);
    for (int r = 0; r < rows; ++r)
        FillRow(r);
    for (size_t c = 0; c < m_shown.size(); ++c)
        FitColumn(static_cast<int>(c), false);
    if (IsListView())
        Show();
}

bool ListBrowserWindow::IsListView() const
{
    return m_grid && m_grid->tn_denom() == 0;
}

// ---------------------------------------------------------------- selection

void ListBrowserWindow::Select(int row, bool on)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const bool now = GetItemState(row, wxLIST_STATE_SELECTED) != 0;
    if (now == on)
        return;
    if (row < static_cast<int>(m_ignore.size()))
        ++m_ignore[row];
    SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

bool ListBrowserWindow::Ignore(int row)
{
    if (row < 0 || row >= static_cast<int>(m_ignore.size()) || m_ignore[row] == 0)
        return false;
    --m_ignore[row];
    return true;
}

void ListBrowserWindow::SelectAll()
{
    for (int r = 0; r < GetItemCount(); ++r)
        Select(r, true);
}

void ListBrowserWindow::SelectNone()
{
    for (int r = 0; r < GetItemCount(); ++r)
        Select(r, false);
}

void ListBrowserWindow::SelectInverse()
{
    for (int r = 0; r < GetItemCount(); ++r)
        Select(r, GetItemState(r, wxLIST_STATE_SELECTED) == 0);
}

void ListBrowserWindow::selection_sync()
{
    if (!m_context)
        return;
    wxCHECK_RET(m_context->Display().GetSize() == GetItemCount(),
                "_context->rdisp.GetSize() == GetItemCount()");
    for (int r = 0; r < GetItemCount(); ++r)
        Select(r, m_context->IsSelected(r));
}

void ListBrowserWindow::OnSelected(wxListEvent& event)
{
    const int row = static_cast<int>(event.GetIndex());
    if (Ignore(row) || !IsShown() || !m_context)
        return;
    m_context->Select(row, true);
    if (gMainWindow)
        gMainWindow->select_gui_update(true);
}

void ListBrowserWindow::OnDeselected(wxListEvent& event)
{
    const int row = static_cast<int>(event.GetIndex());
    if (Ignore(row) || !IsShown() || !m_context)
        return;
    m_context->Select(row, false);
    if (gMainWindow)
        gMainWindow->select_gui_update(true);
}

// ---------------------------------------------------------------- columns

void ListBrowserWindow::OnColLeftClick(wxListEvent& event)
{
    event.Skip();
}

void ListBrowserWindow::OnColRightClick(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column >= 0 && column < GetColumnCount())
        FitColumn(column, true);
}

void ListBrowserWindow::OnColEndDrag(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column >= 0 && column < GetColumnCount())
        m_columns.SetWidth(ShownField(column), GetColumnWidth(column));
    event.Skip();
}
