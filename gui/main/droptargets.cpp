/*
 * Carries drags over the main window from entering to leaving or dropping. The targets branch on
 * grid->dragging(): files from outside pass through DroppedFilesData to dropFiles, while the
 * grid's own drag ends in FinishDrag or, on a value list, in setField. Entering saves the colour,
 * and for a list the selected rows, that leaving or dropping puts back, so a restore relies on an
 * earlier OnEnter in the same kind of drag.
 */
#include "droptargets.h"

#include <wx/listbox.h>

#include "browser_window.h"
#include "bv_select.h"
#include "dmessage.h"
#include "dropfiles.h"
#include "psetfield.h"

const wxColour HighlightColor(230, 255, 255, 255);
const char* const kDropDataFailedText = "Failed to get drag and drop data";

namespace {

// The old colour is read before the new one is set. Called twice without a Restore between, this
// would save the highlight itself.
void Highlight(wxWindow* window, wxColour* saved)
{
    *saved = window->GetBackgroundColour();
    window->SetBackgroundColour(HighlightColor);
    window->Refresh();
}

void Restore(wxWindow* window, const wxColour& saved)
{
    window->SetBackgroundColour(saved);
    window->Refresh();
}

// Files from outside: the fetched list handed to dropFiles.
wxDragResult DropFromOutside(DropDataSource* source, wxDropTarget* target, BrowserWindow* grid,
                             wxDragResult proposed)
{
    // The data object holds the bytes of this drop only after the fetch, so nothing may be read
    // from it earlier.
    if (!source->FetchData(target)) {
        dmessage(DMCinfo, kDropDataFailedText, __FILE__, __LINE__);
        return wxDragNone;
    }
    // The cast holds because the target constructors here give wxDropTarget a DroppedFilesData.
    const DroppedFilesData* data = static_cast<DroppedFilesData*>(target->GetDataObject());
    if (data->GetSize() > 0 && dropFiles(data->Paths(), grid->dragging()))
        return proposed;
    return wxDragNone;
}

} // namespace

DroppedFilesData::DroppedFilesData() : wxCustomDataObject(wxDataFormat("text/uri-list")) {}

std::vector<std::string> DroppedFilesData::Paths() const
{
    return UriListPaths(static_cast<const char*>(GetData()), GetSize());
}

// ---------------------------------------------------------------- frame and grid

GridFilesTarget::GridFilesTarget(BrowserWindow* g) : wxDropTarget(new DroppedFilesData), grid(g)
{
}

DroppedFilesData* GridFilesTarget::Data() const
{
    return static_cast<DroppedFilesData*>(GetDataObject());
}

wxDragResult GridFilesTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult proposed)
{
    if (!grid->dragging())
        Highlight(grid, &saved);
    return OnDragOver(x, y, proposed);
}

void GridFilesTarget::OnLeave()
{
    if (!grid->dragging())
        Restore(grid, saved);
}

wxDragResult BvDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult proposed)
{
    return proposed;
}

bool BvDropTarget::OnDropFiles(wxCoord, wxCoord, const std::vector<std::string>& paths)
{
    if (!grid->dragging())
        Restore(grid, saved);
    return dropFiles(paths, grid->dragging());
}

wxDragResult BvDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult proposed)
{
    if (!FetchData(this)) {
        dmessage(DMCinfo, kDropDataFailedText, __FILE__, __LINE__);
        return wxDragNone;
    }
    return OnDropFiles(x, y, Data()->Paths()) ? proposed : wxDragNone;
}

wxDragResult ThDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult proposed)
{
    if (grid->dragging()) {
        grid->set_pointer(x, y);
        grid->AutoScroll(y);
        // Refresh(false) does not erase the background, and Update paints at once instead of
        // waiting for the event loop, so the grid follows the pointer during the drag.
        grid->Refresh(false);
        grid->Update();
    }
    return proposed;
}

wxDragResult ThDropTarget::OnData(wxCoord, wxCoord, wxDragResult proposed)
{
    // The grid's own drag needs no data fetched; FinishDrag decides whether the drop counts.
    if (grid->dragging())
        return grid->FinishDrag() ? proposed : wxDragNone;
    // Restored before the fetch, so the colour comes back even when the fetch fails.
    Restore(grid, saved);
    return DropFromOutside(this, this, grid, proposed);
}

// ---------------------------------------------------------------- value list

FldDropTarget::FldDropTarget(BrowserWindow* g, int f, ListBoxCombo* s, RecentFieldsMenu* menu,
                             wxListBox* b)
    : wxDropTarget(new DroppedFilesData),
      grid(g),
      field(f),
      selector(s),
      recentmenu(menu),
      box(b),
      hoveredRow(-1)
{
}

DroppedFilesData* FldDropTarget::Data() const
{
    return static_cast<DroppedFilesData*>(GetDataObject());
}

void FldDropTarget::SelectRow(int row, bool on)
{
    // HitTest gives -1 where there is no row, and a saved row may lie past the end of a list that
    // has shrunk; both are ignored here.
    if (row >= 0 && row < (int)box->GetCount())
        box->SetSelection(row, on);
}

wxDragResult FldDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult proposed)
{
    if (grid->dragging()) {
        savedRows.Clear();
        box->GetSelections(savedRows);
        Highlight(box, &saved);
    }
    return OnDragOver(x, y, proposed);
}

wxDragResult FldDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult proposed)
{
    if (!grid->dragging())
        return proposed;
    const int row = box->HitTest(wxPoint(x, y));
    // A row selected before the drag stays selected when the pointer moves on. With rows 2 and 5
    // saved, going from 3 to 5 clears 3, and going from 5 to 6 leaves 5 alone.
    if (hoveredRow >= 0 && savedRows.Index(hoveredRow) == wxNOT_FOUND)
        SelectRow(hoveredRow, false);
    hoveredRow = row;
    SelectRow(hoveredRow, true);
    return proposed;
}

void FldDropTarget::RestoreList()
{
    for (int row : savedRows)
        SelectRow(row, true);
    hoveredRow = -1;
    Restore(box, saved);
}

void FldDropTarget::OnLeave()
{
    if (!grid->dragging())
        return;
    // This may clear a row that was selected before the drag; RestoreList must come after it to
    // select that row again.
    SelectRow(hoveredRow, false);
    RestoreList();
}

wxDragResult FldDropTarget::OnData(wxCoord, wxCoord, wxDragResult proposed)
{
    if (!grid->dragging())
        return DropFromOutside(this, this, grid, proposed);
    const int row = hoveredRow;
    if (row >= 0 && row < (int)box->GetCount()) {
        const wxString text = box->GetString(row);
        // The selector is asked for the bytes behind the shown text first; SelStoredBytes steps in
        // when there is no selector or it gives nothing.
        std::string value = selector ? selector->bytes_of(text) : std::string();
        if (value.empty())
            value = SelStoredBytes(text);
        setField(static_cast<PDBFieldID>(field), selector, recentmenu, 0, value);
        // RestoreList clears no row, so the row dropped on is not deselected there. SelectRow
        // checks the range again, in case setField changed the list.
        SelectRow(row, true);
    }
    RestoreList();
    return proposed;
}
