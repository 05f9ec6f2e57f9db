// The day's first hour in the main window: the first start asks for a
// catalog, New Catalog makes one in HOME, the photo folder is opened in
// the folder tree and all of it added with a subject; then the grid in its
// four sizes and the list, the wheel, selection by click, shift-click and
// control-click, and two pictures dragged to the front.
//
// Needs: a first start (no catalog yet). Leaves: the catalog d.catalog open
// with the folder's records added under the subject "First day", the
// folder shown in the grid at medium size scrolled to the top, sorted by
// File again after IMG_0104.JPG and IMG_0105.JPG were dragged to the front
// (those two selected).
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "fieldentry.h"
#include "listbrowserwindow.h"
#include "gui/day/day.h"
#include "mainids.h"
#include "newcatalog.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

PContext* Catalog()
{
    return gMain ? gMain->catalog() : nullptr;
}

int Shown()
{
    return Catalog() ? Catalog()->Display().GetSize() : 0;
}

std::string Message()
{
    return day::MainFrame()->messageLabel()->GetLabelText().utf8_string();
}

void FirstStart(day::Day& d)
{
    Brevantoria_Frame* frame = day::MainFrame();
    if (!day::Check(frame != nullptr, "a main frame"))
        return;
    day::Check(Message() == "Select catalog", "first start asks for a catalog: " + Message());
    day::Check(!Catalog()->Ready(), "no catalog open at the first start");
    day::Check(!frame->FindWindow(ID_ADD_TO_CATALOG)->IsEnabled(), "Add is disabled at first");
    day::Shot(frame, "first-start");
    (void)d;
}

// File > Switch Catalog > New...: the name typed over "Untitled", the
// folder left as offered (HOME), Save clicked.
void MakeCatalog(day::Day& d)
{
    day::WhenShown answer([](wxDialog* dialog) {
        NewCatalog* nc = dynamic_cast<NewCatalog*>(dialog);
        if (!day::Check(nc != nullptr, "New Catalog dialog"))
            return dialog->EndModal(wxID_CANCEL);
        day::Check(nc->cat_name() == "Untitled", "offered name " + nc->cat_name().utf8_string());
        day::TypeInto(nc->name_text, "Day");
        day::Check(nc->cat_name() == "Day", "typed name " + nc->cat_name().utf8_string());
        day::Shot(dialog, "new-catalog");
        day::ClickOn(dialog->FindWindow(wxID_SAVE));
    });
    day::SendMenu(day::MainFrame(), MID_NEW_CATALOG);
    day::Check(answer.Shown() == 1, "New Catalog shown once");
    day::Check(day::WaitFor([] { return Catalog()->Ready(); }), "the new catalog opens");
    day::Check(std::string(Catalog()->GetDBPath()) == d.catalog,
               "catalog made at " + std::string(Catalog()->GetDBPath()));
}

void OpenPhotoFolder(day::Day& d)
{
    day::Check(day::MainFrame()->notebook()->GetSelection() == 0, "the Folder page is up");
    day::ShowPhotoFolder(d);
}

// Ctrl-A in the grid, then the Add button, answering the subject question
// with a typed subject.
void AddFolder(day::Day&)
{
    Brevantoria_Frame* frame = day::MainFrame();
    day::ClickOn(frame->grid());
    day::PressKey('a', wxMOD_CONTROL);
    day::Check(day::WaitFor([] { return Catalog()->TotalSelected() == Shown(); }),
               "Ctrl-A selects all " + std::to_string(Shown()));
    day::WhenShown answer([](wxDialog* dialog) {
        FieldEntry* entry = dynamic_cast<FieldEntry*>(dialog);
        if (!day::Check(entry != nullptr, "the subject question"))
            return dialog->EndModal(wxID_CANCEL);
        day::TypeInto(entry->valueBox(), "First day");
        day::Shot(dialog, "subject-question");
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    wxWindow* addButton = frame->FindWindow(ID_ADD_TO_CATALOG);
    day::Check(addButton && addButton->IsEnabled(), "the Add button is enabled");
    day::ClickOn(addButton);
    day::Check(answer.Shown() == 1, "the subject is asked once: " + Message());
    day::Check(day::WaitFor([] { return Catalog()->GetDB()->TotalRecords() == Shown(); }),
               "the folder's records are added: " +
                   std::to_string(Catalog()->GetDB()->TotalRecords()));
    const std::string echo =
        "Added " + std::to_string(Catalog()->GetDB()->TotalRecords()) + " records";
    day::Check(day::WaitFor([&echo] { return Message() == echo; }, 300),
               "the message line echoes the add: " + Message());
    day::Settle(20);
    day::Shot(frame, "added");
}

// Every shown cell has its final thumbnail (loaded at idle time).
bool ThumbsShown()
{
    BrowserWindow* grid = day::MainFrame()->grid();
    const int last = grid->GetLastVisibleThumbnail();
    for (int i = grid->GetFirstVisibleThumbnail(); i >= 0 && i <= last; ++i)
        if (!grid->thumbnail(i) || !grid->thumbnail(i)->is_final())
            return false;
    return true;
}

int Denom()
{
    return day::MainFrame()->grid()->tn_denom();
}

// Ctrl-[ and Ctrl-] through the four sizes of the grid into the list, then
// View > Medium Thumbs back to the grid.
void SizesAndList(day::Day&)
{
    Brevantoria_Frame* frame = day::MainFrame();
    day::Check(Denom() == TSD_LARGE, "the grid starts with large thumbnails: " +
                                         std::to_string(Denom()));
    day::ClickAt(day::CellPoint(0));
    const struct {
        int key;
        int denom;
        const char* shot;
    } steps[] = {{'[', TSD_PREVIEW, "grid-preview"}, {']', TSD_LARGE, "grid-large"},
                 {']', TSD_MEDIUM, "grid-medium"},   {']', TSD_SMALL, "grid-small"},
                 {']', TSD_LIST, "list"}};
    for (const auto& step : steps) {
            day::PressKey(step.key, wxMOD_CONTROL);
            const int want = step.denom;
        if (!day::Check(day::WaitFor([want] { return Denom() == want; }, 500),
                        std::string("Ctrl-") + char(step.key) + " gives size " +
                            std::to_string(want) + ", not " + std::to_string(Denom())))
            continue;
        if (want == TSD_LIST)
            day::Check(day::WaitFor([frame] { return frame->list()->IsShownOnScreen(); }),
                       "the list shows");
        else
            day::Check(day::WaitFor(ThumbsShown), "the thumbnails of size " +
                                                      std::to_string(want) + " load");
        if (step.shot)
            day::Shot(frame, step.shot);
    }
    day::SendMenu(frame, MID_MEDIUM_THUMBS);
    day::Check(day::WaitFor([frame] {
                   return Denom() == TSD_MEDIUM && frame->grid()->IsShownOnScreen() &&
                          !frame->list()->IsShown();
               }),
               "Medium Thumbs shows the grid again");
    day::WaitFor(ThumbsShown);
}

// The wheel down a few steps, to the last cell and back to the top.
void Scroll(day::Day&)
{
    BrowserWindow* grid = day::MainFrame()->grid();
    const wxPoint middle = grid->GetScreenRect().GetPosition() + grid->GetClientSize() / 2;
    day::Wheel(middle, 3);
    day::Check(day::WaitFor([grid] { return grid->ViewTop() > 0; }, 200),
               "the wheel scrolls the grid down");
    day::Check(day::WaitFor(ThumbsShown), "the thumbnails scrolled into view load");
    day::Shot(day::MainFrame(), "grid-scrolled");
    const int last = grid->th_num() - 1;
    day::Check(day::ScrollToCell(last) && grid->GetLastVisibleThumbnail() == last,
               "the wheel reaches the last cell");
    day::Check(day::ScrollToCell(0) && grid->ViewTop() == 0, "and back to the top");
}

// The display indexes of the selected records.
std::vector<int> Selected()
{
    std::vector<int> chosen;
    for (int i = 0; i < Shown(); ++i)
        if (Catalog()->IsSelected(i))
            chosen.push_back(i);
    return chosen;
}

// Waits until the selection is these display indexes, in ascending order.
bool SelectedBecomes(const std::vector<int>& want)
{
    return day::WaitFor([&want] { return Selected() == want; }, 300);
}

// A click between cells, a click, a shift-click for a run, a control-click
// to add and one to take away. (A plain click on a selected cell keeps the
// selection, so that it can be dragged.)
void Select(day::Day&)
{
    const int first = day::FindShown("IMG_0100.JPG");
    const int fourth = day::FindShown("IMG_0103.JPG");
    const int other = day::FindShown("DSC_0200.jpg");
    const int second = day::FindShown("IMG_0101.JPG");
    if (!day::Check(first >= 0 && fourth == first + 3 && other >= 0 && second == first + 1,
                    "the files in file order"))
        return;
    day::ClickNoCell();
    day::Check(day::WaitFor([] { return Catalog()->TotalSelected() == 0; }, 300),
               "a click between cells selects none");
    day::ScrollToCell(first);
    day::ClickAt(day::CellPoint(first));
    day::Check(SelectedBecomes({first}), "a click selects one");
    day::ScrollToCell(fourth);
    day::ClickHolding(day::CellPoint(fourth), WXK_SHIFT);
    day::Check(SelectedBecomes({first, first + 1, first + 2, fourth}),
               "a shift-click selects the run of four");
    for (int cell : {other, second}) {
        day::ScrollToCell(cell);
        day::ClickHolding(day::CellPoint(cell), WXK_CONTROL);
    }
    day::Check(SelectedBecomes({other, first, first + 2, fourth}),
               "control-clicks add one and take one away");
    day::ScrollToCell(other);
    day::Shot(day::MainFrame(), "grid-selection");
}

std::string FileAt(int i)
{
    const DBField& file = PDBgetField(Catalog()->Display()[i], PDBFfile);
    return file.GetNV() > 0 && file.GetString(0) ? file.GetString(0) : "";
}

std::string SortShown()
{
    return day::MainFrame()->sortChoice()->GetStringSelection().utf8_string();
}

// Back to file order as a person chooses it: the Sort by choice opened
// with a click, its popup walked with the arrow keys from Hand down to
// File, Return.
void SortByFile()
{
    wxChoice* sort = day::MainFrame()->sortChoice();
    const int from = sort->GetSelection();
    const int to = sort->FindString("File");
    day::ClickOn(sort);
    day::Settle(10);
    for (int step = from; step < to; ++step)
        day::PressKey(WXK_DOWN);
    day::PressKey(WXK_RETURN);
    day::Check(day::WaitFor([] { return SortShown() == "File"; }, 300),
               "the Sort by choice shows File: " + SortShown());
    day::Check(day::WaitFor([] { return FileAt(0) == "BRK_1.jpg"; }, 300),
               "the grid is in file order again: " + FileAt(0));
}

// Two pictures dragged to the front, then file order chosen again (the
// folder's hand order would be its directory order for the steps after).
// The toolkit's own drag loop would take the pointer away from the
// simulator, so the grid's drag seam stands in for it: the pointer over
// the first cell, then the drop.
void DragToFront(day::Day&)
{
    if (!day::SelectFiles({"IMG_0104.JPG", "IMG_0105.JPG"}))
        return;
    BrowserWindow* grid = day::MainFrame()->grid();
    int insertion = -1;
    bool dropped = false;
    BrowserWindow::SetDragRunner([&](BrowserWindow* g, wxDataObject&) {
        day::ScrollToCell(0);
        const wxPoint target = g->ScreenToClient(day::CellPoint(0));
        g->set_pointer(target.x - BrowserWindow::vis_params().geometry.Card().w / 3, target.y);
        g->Refresh(false);
        g->Update();
        day::Settle(3);
        insertion = g->insertion_index();
        day::Shot(day::MainFrame(), "grid-drag");
        dropped = g->FinishDrag();
    });
    const int from = day::FindShown("IMG_0104.JPG");
    day::ScrollToCell(from);
    wxUIActionSimulator sim;
    const wxPoint start = day::CellPoint(from);
    sim.MouseMove(start);
    day::Settle(2);
    sim.MouseDown();
    day::Settle(2);
    for (int step = 1; step <= 4; ++step) {
        sim.MouseMove(start + wxPoint(0, 3 * step));
        day::Settle(2);
    }
    day::WaitFor([&dropped] { return dropped; }, 300);
    sim.MouseUp();
    day::Settle(5);
    BrowserWindow::SetDragRunner(nullptr);
    day::Check(insertion == 0 && dropped, "the drop goes before the first cell: " +
                                              std::to_string(insertion));
    day::Check(FileAt(0) == "IMG_0104.JPG" && FileAt(1) == "IMG_0105.JPG",
               "the two stand first: " + FileAt(0) + " " + FileAt(1));
    day::Check(!grid->dragging(), "the drag is over");
    day::Check(SortShown() == "Hand", "the drag sorts by hand: " + SortShown());
    day::ScrollToCell(0);
    day::Shot(day::MainFrame(), "grid-reordered");
    SortByFile();
}

const day::DayStep first(1, 10, "first start", FirstStart);
const day::DayStep make(1, 11, "new catalog", MakeCatalog);
const day::DayStep open(1, 12, "open the photo folder", OpenPhotoFolder);
const day::DayStep add(1, 13, "add the folder", AddFolder);

} // namespace

namespace {

const day::DayStep sizes(1, 14, "grid sizes and the list", SizesAndList);
const day::DayStep scroll(1, 15, "scroll", Scroll);
const day::DayStep select(1, 16, "select by click, shift-click and control-click", Select);
const day::DayStep drag(1, 17, "reorder by dragging", DragToFront);

} // namespace
