// The main frame's menu commands and the state of its selection-dependent
// items and buttons.

#include "brevantoria_frame.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/menu.h>

#include "browser_window.h"
#include "infodialog.h"
#include "listbrowserwindow.h"
#include "lumicorder.h"
#include "maincommands.h"
#include "mainids.h"
#include "menustate.h"
#include "pmainw.h"

namespace {

class FrameCommandState : public CommandStateOps {
public:
    explicit FrameCommandState(wxFrame& frame) : frame(frame) {}
    void EnableItem(int id, bool on) override
    {
        if (wxMenuItem* item = frame.GetMenuBar() ? frame.GetMenuBar()->FindItem(id) : nullptr)
            item->Enable(on);
    }
    void EnableButton(int id, bool on) override
    {
        if (wxButton* button = dynamic_cast<wxButton*>(frame.FindWindow(id)))
            button->Enable(on);
    }

private:
    wxFrame& frame;
};

// The group items by code, for their check marks.
const struct {
    int code, id;
} kGroupItems[] = {{FG_SETTINGS, MID_GROUP_SETTINGS}, {FG_FILE, MID_GROUP_FILE},
                   {FG_ORIGIN, MID_GROUP_ORIGIN}, {FG_OTHER, MID_GROUP_OTHER},
                   {FG_SHOW_ALL, MID_SHOW_ALL}};

bool GroupOn(const FieldGroups& groups, int code)
{
    switch (code) {
    case FG_SETTINGS: return groups.settings;
    case FG_FILE: return groups.file;
    case FG_ORIGIN: return groups.origin;
    case FG_OTHER: return groups.other;
    default: return groups.all;
    }
}

} // namespace

void Brevantoria_Frame::BindCommands()
{
    for (int i = 0; i < kMainCommandCount; ++i)
        Bind(wxEVT_MENU, &Brevantoria_Frame::OnCommand, this, kMainCommands[i].id);
    // The tool row's buttons run the menu items' commands; a button sends
    // a button event, not a menu event.
    const int buttons[] = {ID_ADD_TO_CATALOG, MID_SHOW_INFO};
    for (int id : buttons)
        Bind(wxEVT_BUTTON, &Brevantoria_Frame::OnCommand, this, id);
    Bind(wxEVT_CHAR_HOOK, &Brevantoria_Frame::OnCharHook, this);
}

namespace {

// Whether a key came from one of the frame's selector lists.
bool FromSelectorList(const wxKeyEvent& event, const wxWindow* frame)
{
    const wxWindow* from = dynamic_cast<const wxWindow*>(event.GetEventObject());
    if (!from || wxGetTopLevelParent(const_cast<wxWindow*>(from)) != frame)
        return false;
    for (int id : {MID_SUBJECT_LIST, MID_ALBUM_LIST, MID_KEYWORD_LIST, MID_OWNER_LIST})
        if (from->GetId() == id)
            return true;
    return false;
}

} // namespace

// Ctrl-L is both Rotate Left's and Log's key; it rotates, as in the
// viewer. The hook runs before the menus' own keys. A key pressed in the
// viewer or a dialog reaches this hook too, as its parent: it is theirs.
// A selector list would take Ctrl-A for its own entries: it selects the
// records shown, as in the grid.
void Brevantoria_Frame::OnCharHook(wxKeyEvent& event)
{
    wxWindow* from = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (from && wxGetTopLevelParent(from) != this) {
        event.Skip();
        return;
    }
    if (event.GetKeyCode() == 'L' && event.GetModifiers() == wxMOD_CONTROL) {
        wxCommandEvent rotate(wxEVT_MENU, ID_ROTATE_LEFT);
        rotate.SetEventObject(this);
        ProcessWindowEvent(rotate);
        return;
    }
    if (event.GetKeyCode() == 'A' && event.GetModifiers() == wxMOD_CONTROL &&
        FromSelectorList(event, this)) {
        SelectAll();
        return;
    }
    event.Skip();
}

void Brevantoria_Frame::OnCommand(wxCommandEvent& event)
{
    // What the status line said belongs to an earlier command, whose cause
    // may be gone; this command's own failures say theirs. A catalog that
    // still cannot be written keeps its warning until a write succeeds.
    const IdleSync* sync = gMain ? gMain->idleSync() : nullptr;
    ShowStatus(sync && sync->Failing() ? wxString(sync->FailText()) : wxString());
    for (int i = 0; i < kMainCommandCount; ++i)
        if (kMainCommands[i].id == event.GetId()) {
            kMainCommands[i].run(*this, event);
            return;
        }
}

void Brevantoria_Frame::select_gui_update(bool highlight)
{
    FrameCommandState ui(*this);
    ApplySelectionState(ui, gExchange, CurrentSelectionState(gMain));
    m_setMenus.SelectionSync();
    if (highlight && gMain)
        gMain->HiliteSelectors();
}

void Brevantoria_Frame::menu_sync()
{
    m_recentCatalogs.Sync();
    m_setMenus.SyncAll();
    const char* name = gMain ? gMain->catalog()->GetDBName() : nullptr;
    FrameCommandState(*this).EnableItem(MID_CLOSE_CATALOG, name && name[0]);
}

void Brevantoria_Frame::SelectInverse()
{
    if (gMain)
        gMain->context()->SelectInverse();
    m_list->SelectInverse();
    m_grid->Refresh(false);
    select_gui_update(true);
}

void Brevantoria_Frame::SetDisplayFields(int code, bool toggle)
{
    if (!m_groups.Change(code, toggle))
        return;
    for (const auto& group : kGroupItems)
        GetMenuBar()->Check(group.id, GroupOn(m_groups, group.code));
    PContext* catalog = gMain ? gMain->catalog() : nullptr;
    const DBFieldInfo* table = catalog ? catalog->Display().GetFieldInfo() : nullptr;
    if (!m_groups.Apply(&m_list->columns(), table, catalog))
        m_list->Refresh();
}

void Brevantoria_Frame::ShowInfo()
{
    if (!gMain || gMain->context()->TotalSelected() == 0) {
        ShowMessage(_("Selection is empty"), false);
        return;
    }
    // Files changed since they were shown say their own facts.
    if (gMain->RereadChangedFiles() > 0)
        gMain->BrowserRedraw();
    ShowInfoDialog(this, m_grid);
}
