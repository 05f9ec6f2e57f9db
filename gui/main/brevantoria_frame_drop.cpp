// The frame's part in drag and drop: its own target, the grid's and one
// for each value list.
#include "brevantoria_frame.h"

#include <wx/listbox.h>

#include "browser_window.h"
#include "bv_select.h"
#include "droptargets.h"
#include "quorvex.h"

void Brevantoria_Frame::InstallDropTargets()
{
    SetDropTarget(new BvDropTarget(m_grid));
    m_grid->SetDropTarget(new ThDropTarget(m_grid));
    const struct {
        wxListBox* box;
        int field;
        ListBoxCombo* selector;
        RecentFieldsMenu* menu;
    } lists[] = {
        {m_subjectList, PDBFsubject, &gContext.subj_tab(), &m_setMenus.subject},
        {m_albumList, PDBFalbum, &gContext.albm_tab(), &m_setMenus.album},
        {m_keywordList, PDBFkeyword, &gContext.keyw_tab(), &m_setMenus.keyword},
        {m_ownerList, PDBFowner, &gContext.ownr_tab(), &m_setMenus.owner},
    };
    for (const auto& l : lists)
        l.box->SetDropTarget(new FldDropTarget(m_grid, l.field, l.selector, l.menu, l.box));
}
