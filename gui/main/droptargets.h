// The main window's drop targets: files from other programs dropped on the
// frame (BvDropTarget), on the thumbnail grid (ThDropTarget) or on a value
// list (FldDropTarget), and the grid's own drag of thumbnails back onto the
// grid (new hand order) or onto a value list (that value given to the
// selected records).
//
// All three ask the grid whether its own drag is under way: then the drag
// data are the grid's own, otherwise they come from outside. Dropped files
// arrive as text/uri-list bytes and keep them (dropfiles.h). While files
// from outside hover over the frame or the grid, the grid turns
// HighlightColor; during the grid's own drag a value list does, with the
// row under the pointer selected.
#ifndef BV_DROPTARGETS_H
#define BV_DROPTARGETS_H

#include <string>
#include <vector>

#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/dynarray.h>

class BrowserWindow;
class ListBoxCombo;
class RecentFieldsMenu;
class wxListBox;

// Pale cyan: 230, 255, 255.
extern const wxColour HighlightColor;

// The text the drop targets report, in the class "info", when the drag
// data cannot be fetched.
extern const char* const kDropDataFailedText;

// The drag data: a text/uri-list, kept as its bytes.
class DroppedFilesData : public wxCustomDataObject {
public:
    DroppedFilesData();
    // The local paths of the list.
    std::vector<std::string> Paths() const;
};

// Fetching the drag data; tests fill the data object and answer here.
class DropDataSource {
public:
    virtual ~DropDataSource() {}
    // false when the drag data could not be fetched.
    virtual bool FetchData(wxDropTarget* target) { return target->GetData(); }
};

// What the frame's and the grid's targets share: files from outside light
// the grid while they hover.
class GridFilesTarget : public wxDropTarget, public DropDataSource {
public:
    explicit GridFilesTarget(BrowserWindow* grid);
    // Answers as OnDragOver.
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult proposed) override;
    void OnLeave() override;
    DroppedFilesData* Data() const;

protected:
    BrowserWindow* grid;
    wxColour saved;
};

// Files from outside dropped anywhere on the main frame.
class BvDropTarget : public GridFilesTarget {
public:
    explicit BvDropTarget(BrowserWindow* grid) : GridFilesTarget(grid) {}
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult proposed) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult proposed) override;
    // The paths of a drop, as bytes: dropFiles's answer, false during the
    // grid's own drag.
    bool OnDropFiles(wxCoord x, wxCoord y, const std::vector<std::string>& paths);
};

// The grid itself: the grid's own drag, or files from outside.
class ThDropTarget : public GridFilesTarget {
public:
    explicit ThDropTarget(BrowserWindow* grid) : GridFilesTarget(grid) {}
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult proposed) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult proposed) override;
};

// One value list (field 12 Subject, 16 Album, 19 Keyword, 14 Owner).
class FldDropTarget : public wxDropTarget, public DropDataSource {
public:
    FldDropTarget(BrowserWindow* grid, int field, ListBoxCombo* selector,
                  RecentFieldsMenu* recentmenu, wxListBox* box);
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult proposed) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult proposed) override;
    void OnLeave() override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult proposed) override;

    DroppedFilesData* Data() const;
    // The row under the pointer during the grid's own drag; -1 when none.
    int hovered() const { return hoveredRow; }

private:
    void RestoreList();
    void SelectRow(int row, bool on);

    BrowserWindow* grid;
    int field;
    ListBoxCombo* selector;
    RecentFieldsMenu* recentmenu;
    wxListBox* box;
    wxArrayInt savedRows;
    wxColour saved;
    int hoveredRow;
};

#endif
