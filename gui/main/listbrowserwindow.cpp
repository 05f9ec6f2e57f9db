#include "listbrowserwindow.h"

#include <algorithm>

#include "celltext.h"
#include "pcontextstate.h"
#include "pmainw.h"

namespace {

enum {
    // Rows whose cells set a column's first width.
    LIST_MEASURED_ROWS = 100,
    // Room beside the text: the header's sort arrow space and borders, a
    // cell's padding.
    LIST_HEADER_MARGIN = 20,
    LIST_CELL_MARGIN = 12
};

} // namespace

ListBrowserWindow::ListBrowserWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style),
      m_context(gMain ? gMain->context() : nullptr)
{
    Bind(wxEVT_LIST_ITEM_SELECTED, &ListBrowserWindow::OnUserSelection, this, id);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &ListBrowserWindow::OnUserSelection, this, id);
    Bind(wxEVT_LIST_ITEM_FOCUSED, &ListBrowserWindow::OnUserSelection, this, id);
    Bind(wxEVT_LIST_COL_CLICK, &ListBrowserWindow::OnColLeftClick, this, id);
    Bind(wxEVT_LIST_COL_RIGHT_CLICK, &ListBrowserWindow::OnColRightClick, this, id);
    Bind(wxEVT_LIST_COL_END_DRAG, &ListBrowserWindow::OnColEndDrag, this, id);
    // The list's own scroll bars, which the wheel moves too.
    for (const wxEventTypeTag<wxScrollWinEvent>& type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
          wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
          wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &ListBrowserWindow::OnScroll, this);
}

// The rows' window, destroyed after this part of the object, still sends
// focus and selection events on its way out.
ListBrowserWindow::~ListBrowserWindow()
{
    const int id = GetId();
    Unbind(wxEVT_LIST_ITEM_SELECTED, &ListBrowserWindow::OnUserSelection, this, id);
    Unbind(wxEVT_LIST_ITEM_DESELECTED, &ListBrowserWindow::OnUserSelection, this, id);
    Unbind(wxEVT_LIST_ITEM_FOCUSED, &ListBrowserWindow::OnUserSelection, this, id);
    Unbind(wxEVT_LIST_COL_CLICK, &ListBrowserWindow::OnColLeftClick, this, id);
    Unbind(wxEVT_LIST_COL_RIGHT_CLICK, &ListBrowserWindow::OnColRightClick, this, id);
    Unbind(wxEVT_LIST_COL_END_DRAG, &ListBrowserWindow::OnColEndDrag, this, id);
}

// The toolkit paints the header when a scroll event arrives, before the
// rows move: a sideways wheel step, which no later event follows, left
// the header 45 pixels off its columns. Once the rows have moved, the
// header is painted again (with the rows: the toolkit's header window has
// no public name).
void ListBrowserWindow::OnScroll(wxScrollWinEvent& event)
{
    event.Skip();
    if (event.GetOrientation() != wxHORIZONTAL || m_headerPending)
        return;
    m_headerPending = true;
    CallAfter([this] {
        m_headerPending = false;
        for (wxWindow* child : GetChildren())
            child->Refresh();
    });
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

wxString ListBrowserWindow::OnGetItemText(long item, long column) const
{
    if (!m_context || item < 0 || item >= m_context->Display().GetSize() || column < 0 ||
        column >= static_cast<long>(m_shown.size()))
        return wxEmptyString;
    const DBRecord& record = m_context->Display().GetArray()[item];
    // Formatted whole, then cut: a cut inside a character would show its
    // first bytes as bad ones.
    char text[8192];
    text[0] = '\0';
    if (!record.FormatField(m_shown[column], text, static_cast<int>(sizeof text)) || !text[0])
        return wxEmptyString;
    return CellText(text, LIST_CELL_BYTES);
}

// A column is measured once per field with rows: the wider of its header
// and the first rows' cells (all 100,000 would cost seconds). force
// measures again (the header's right click).
void ListBrowserWindow::FitColumn(int column, bool force)
{
    const int f = ShownField(column);
    if (!force && m_columns.Known(f)) {
        SetColumnWidth(column, m_columns.Width(f));
        return;
    }
    wxListItem header;
    header.SetMask(wxLIST_MASK_TEXT);
    GetColumn(column, header);
    int width = GetTextExtent(header.GetText()).x + LIST_HEADER_MARGIN;
    const int rows = std::min(GetItemCount(), static_cast<int>(LIST_MEASURED_ROWS));
    for (int r = 0; r < rows; ++r)
        width = std::max(width, GetTextExtent(OnGetItemText(r, column)).x + LIST_CELL_MARGIN);
    SetColumnWidth(column, width);
    // Measured on no rows, the width fits the header only: the field is
    // measured again once rows arrive.
    if (rows > 0)
        m_columns.SetWidth(f, width);
}

void ListBrowserWindow::PopulateList()
{
    Hide();
    const int rows = m_context ? m_context->Display().GetSize() : 0;
    ++m_own;
    SetAllRows(false);
    SetItemCount(rows);
    --m_own;
    selection_sync();
    for (size_t c = 0; c < m_shown.size(); ++c)
        FitColumn(static_cast<int>(c), false);
    Refresh();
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
    ++m_own;
    SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    --m_own;
}

bool ListBrowserWindow::Ignore(int row) const
{
    return row >= 0 && row < GetItemCount() && m_own > 0;
}

void ListBrowserWindow::SetAllRows(bool on)
{
    if (GetItemCount() == 0)
        return;
    ++m_own;
    SetItemState(-1, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    --m_own;
}

void ListBrowserWindow::SelectAll()
{
    SetAllRows(true);
}

void ListBrowserWindow::SelectNone()
{
    SetAllRows(false);
}

void ListBrowserWindow::SelectInverse()
{
    for (int r = 0; r < GetItemCount(); ++r)
        Select(r, GetItemState(r, wxLIST_STATE_SELECTED) == 0);
}

// All or none selected set every row at once; otherwise the rows that
// differ change one by one.
void ListBrowserWindow::selection_sync()
{
    if (!m_context)
        return;
    wxCHECK_RET(m_context->Display().GetSize() == GetItemCount(),
                "_context->rdisp.GetSize() == GetItemCount()");
    const int rows = GetItemCount();
    const int selected = m_context->TotalSelected();
    if (selected == 0 || selected == rows) {
        SetAllRows(selected != 0);
        return;
    }
    for (int r = 0; r < rows; ++r)
        Select(r, m_context->IsSelected(r));
}

void ListBrowserWindow::OnUserSelection(wxListEvent& event)
{
    event.Skip();
    if (m_own > 0 || !IsShown() || !m_context || m_takePending)
        return;
    m_takePending = true;
    CallAfter(&ListBrowserWindow::TakeUserSelection);
}

void ListBrowserWindow::TakeUserSelection()
{
    m_takePending = false;
    if (!IsShown() || !m_context || m_context->Display().GetSize() != GetItemCount())
        return;
    const int rows = GetItemCount();
    const int selected = GetSelectedItemCount();
    if (selected == 0 || selected == rows) {
        TakeWholeSelection(selected != 0);
        return;
    }
    bool changed = false;
    for (int r = 0; r < rows; ++r) {
        const bool on = GetItemState(r, wxLIST_STATE_SELECTED) != 0;
        if (on != m_context->IsSelected(r)) {
            m_context->Select(r, on);
            changed = true;
        }
    }
    if (changed && gMainWindow)
        gMainWindow->select_gui_update(true);
}

// All rows or none: the context changes at once.
void ListBrowserWindow::TakeWholeSelection(bool on)
{
    const int before = m_context->TotalSelected();
    if (on)
        m_context->SelectAll();
    else
        m_context->SelectNone();
    if (m_context->TotalSelected() != before && gMainWindow)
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
