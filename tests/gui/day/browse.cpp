// The day's first hour in the main window: the first start asks for a
// catalog, New Catalog makes one in HOME, the photo folder is opened in
// the folder tree and all of it added with a subject.
//
// Needs: a first start (no catalog yet). Leaves: the catalog d.catalog open
// with the folder's records added under the subject "First day", the
// folder shown in the grid, everything selected.
#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "fieldentry.h"
#include "gui/day/day.h"
#include "mainids.h"
#include "newcatalog.h"
#include "pmainw.h"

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

// The photo folder found in the folder tree and opened with a
// double-click.
void OpenPhotoFolder(day::Day& d)
{
    wxGenericDirCtrl* folders = day::MainFrame()->folderControl();
    day::Check(day::MainFrame()->notebook()->GetSelection() == 0, "the Folder page is up");
    folders->ExpandPath(wxString::FromUTF8(d.photos));
    wxTreeCtrl* tree = folders->GetTreeCtrl();
    const wxTreeItemId item = tree->GetSelection();
    if (!day::Check(item.IsOk(), "the photo folder in the tree"))
        return;
    tree->EnsureVisible(item);
    day::Settle(5);
    wxRect row;
    day::Check(tree->GetBoundingRect(item, row, true), "the folder's row is shown");
    day::DoubleClickAt(tree->ClientToScreen(row.GetPosition() + row.GetSize() / 2));
    day::Check(day::WaitFor([] { return Shown() >= 38; }),
               "the folder shows its files: " + std::to_string(Shown()));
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
    wxWindow* addButton = frame->FindWindow(MID_ADD);
    day::Check(addButton && addButton->IsEnabled(), "the Add button is enabled");
    day::ClickOn(addButton);
    day::Check(answer.Shown() == 1, "the subject is asked once: " + Message());
    day::Check(day::WaitFor([] { return Catalog()->GetDB()->TotalRecords() >= 38; }),
               "the folder's records are added: " +
                   std::to_string(Catalog()->GetDB()->TotalRecords()));
    day::Settle(20);
    day::Shot(frame, "added");
}

const day::DayStep first(1, 10, "first start", FirstStart);
const day::DayStep make(1, 11, "new catalog", MakeCatalog);
const day::DayStep open(1, 12, "open the photo folder", OpenPhotoFolder);
const day::DayStep add(1, 13, "add the folder", AddFolder);

} // namespace
