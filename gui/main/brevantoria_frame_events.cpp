// The main frame's control events: the selectors hand their choices to
// the controller and let the event go on; the sort controls sort again.

#include "brevantoria_frame.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirctrl.h>
#include <wx/treectrl.h>

#include "bv_select.h"
#include "mainids.h"
#include "pmainw.h"

void Brevantoria_Frame::BindEvents()
{
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &Brevantoria_Frame::OnFolderActivated, this,
         MID_FOLDER_TREE);
    Bind(wxEVT_TREE_ITEM_EXPANDED, &Brevantoria_Frame::OnFolderExpanded, this, MID_FOLDER_TREE);
    wxTreeCtrl* folders = m_folderCtrl->GetTreeCtrl();
    folders->Bind(wxEVT_SIZE, &Brevantoria_Frame::OnFolderTreeSize, this);
    folders->Bind(wxEVT_MOUSEWHEEL, &Brevantoria_Frame::OnFolderTreeWheel, this);
    folders->Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &Brevantoria_Frame::OnFolderTreeScroll, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &Brevantoria_Frame::OnTimelineSelection, this, MID_TIMELINE);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &Brevantoria_Frame::OnTimelineActivated, this, MID_TIMELINE);
    for (int id : {MID_SUBJECT_LIST, MID_ALBUM_LIST, MID_KEYWORD_LIST, MID_OWNER_LIST}) {
        Bind(wxEVT_LISTBOX, &Brevantoria_Frame::OnValueList, this, id);
        Bind(wxEVT_LISTBOX_DCLICK, &Brevantoria_Frame::OnValueList, this, id);
    }
    Bind(wxEVT_CHOICE, &Brevantoria_Frame::OnSortChoice, this, MID_SORT_CHOICE);
    Bind(wxEVT_CHECKBOX, &Brevantoria_Frame::OnReverse, this, MID_REVERSE);
    BindCommands();
    Bind(wxEVT_CLOSE_WINDOW, &Brevantoria_Frame::OnCloseWindow, this);
    m_flashTimer.Bind(wxEVT_TIMER, &Brevantoria_Frame::OnFlashTimer, this);
}

// The path comes from the folder model as bytes, never from the item's
// label, so a folder whose name is not valid text loads too.
void Brevantoria_Frame::OnFolderActivated(wxTreeEvent& event)
{
    event.Skip();
    DirControlOps* dir = gContext.folder_tab().tree();
    const std::string path = dir ? dir->GetPath() : std::string();
    if (!path.empty())
        ActivateFolder(path);
}

void Brevantoria_Frame::OnFolderExpanded(wxTreeEvent& event)
{
    event.Skip();
    FolderTree& folders = gContext.folder_tab();
    TreeControlOps* tree = folders.dir_tree();
    const wxTreeItemId item = event.GetItem();
    if (!tree || !item.IsOk() || !m_folderCtrl->GetTreeCtrl()->IsVisible(item))
        return;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
         child = tree->GetNextChild(item, cookie))
        folders.folder_has_imgs(child);
}

// Under a window manager the tree passes through an empty size after
// start-up has selected the remembered folder, which drops the scroll
// that showed it; the tree's scroll range follows a size change only
// after this handler, so the folder is shown again afterwards.
void Brevantoria_Frame::OnFolderTreeSize(wxSizeEvent& event)
{
    event.Skip();
    if (m_keepFolderInView)
        CallAfter(&Brevantoria_Frame::ShowSelectedFolder);
}

// Only the user's wheel and scroll bar count: the toolkit itself sends
// scroll events as a size change moves the tree's scroll range.
void Brevantoria_Frame::OnFolderTreeWheel(wxMouseEvent& event)
{
    event.Skip();
    m_keepFolderInView = false;
}

void Brevantoria_Frame::OnFolderTreeScroll(wxScrollWinEvent& event)
{
    event.Skip();
    m_keepFolderInView = false;
}

void Brevantoria_Frame::ShowSelectedFolder()
{
    wxTreeCtrl* tree = m_folderCtrl->GetTreeCtrl();
    const wxTreeItemId item = tree->GetSelection();
    if (m_keepFolderInView && item.IsOk())
        tree->EnsureVisible(item);
}

void Brevantoria_Frame::OnTimelineSelection(wxTreeEvent& event)
{
    event.Skip();
    if (gMain)
        gMain->ProcessTimelineSel(gContext.timeline_tab(), false);
}

void Brevantoria_Frame::OnTimelineActivated(wxTreeEvent& event)
{
    event.Skip();
    if (gMain)
        gMain->ProcessTimelineSel(gContext.timeline_tab(), true);
}

void Brevantoria_Frame::OnValueList(wxCommandEvent& event)
{
    event.Skip();
    if (!gMain)
        return;
    const bool load = event.GetEventType() == wxEVT_LISTBOX_DCLICK;
    switch (event.GetId()) {
    case MID_ALBUM_LIST:
        gMain->ProcessSetSel(gContext.albm_tab(), load);
        break;
    case MID_KEYWORD_LIST:
        gMain->ProcessSetSel(gContext.keyw_tab(), load);
        break;
    case MID_OWNER_LIST:
        gMain->ProcessSetSel(gContext.ownr_tab(), load);
        break;
    default:
        gMain->ProcessSetSel(gContext.subj_tab(), load);
        break;
    }
}

void Brevantoria_Frame::OnSortChoice(wxCommandEvent& event)
{
    event.Skip();
    const bool hand = m_sortChoice->GetSelection() == 0;
    if (hand)
        m_reverse->SetValue(false);
    m_reverse->Enable(!hand);
    if (gMain)
        gMain->SortRecords();
    SetFocusToBrowser();
}

void Brevantoria_Frame::OnReverse(wxCommandEvent& event)
{
    event.Skip();
    if (gMain)
        gMain->SortRecords();
    SetFocusToBrowser();
}

// Closing destroys the frame unless the person keeps it open for changes
// the catalog could not write; a close that cannot be refused still asks
// before they go. The viewer's images close first, as a window close
// closes them, so an unsaved temporary result is offered for saving and
// not left on disk.
void Brevantoria_Frame::OnCloseWindow(wxCloseEvent& event)
{
    if (gMain && !gMain->MayExit(event.CanVeto())) {
        event.Veto();
        return;
    }
    if (gImager)
        gImager->CloseImages(false);
    Destroy();
}
