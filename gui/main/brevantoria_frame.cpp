// The main frame's construction, layout, set-up and destruction.

#include "brevantoria_frame.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirctrl.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>

#include "browser_window.h"
#include "listbrowserwindow.h"
#include "bv_select.h"
#include "dialoghost.h"
#include "logmessage.h"
#include "mainids.h"
#include "menubar.h"
#include "pmainw.h"
#include "resources.h"
#include "windowcreate.h"

// The base wxFrame is default-constructed, so no window exists until Create runs. Init has to come
// first: called after Create it would wipe the control pointers that CreateControls has stored.
Brevantoria_Frame::Brevantoria_Frame(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

// Covers the plain pointers only. m_flashStep and m_keepFolderInView get their start values in the
// class, and the menu bindings are objects that Setup fills in.
void Brevantoria_Frame::Init()
{
    m_fileMenu = m_editMenu = m_setMenu = m_viewMenu = nullptr;
    m_splitter = nullptr;
    m_notebook = nullptr;
    m_folderCtrl = nullptr;
    m_timeline = nullptr;
    m_subjectList = m_albumList = m_keywordList = m_ownerList = nullptr;
    m_browserPanel = nullptr;
    m_browserSizer = nullptr;
    m_addButton = nullptr;
    m_modeLabel = m_messageLabel = nullptr;
    m_sortChoice = nullptr;
    m_reverse = nullptr;
    m_infoButton = nullptr;
    m_grid = nullptr;
    m_list = nullptr;
    m_statusBar = nullptr;
}

bool Brevantoria_Frame::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style)
{
    // The order of these steps matters. BindEvents asks the folder control for its inner tree, and
    // Setup hands the controls to the models and looks up menu items, so both need CreateControls
    // to have finished.
    return CreateThen(wxFrame::Create(parent, id, title, pos, size, style, "frame"), [this] {
        CreateControls();
        SetIcon(GetIconResource("Brevantoria_icon_16.xpm"));
        Centre(wxBOTH);
        // SetInitialSize also makes 900 by 600 the smallest size of the frame, not just its first
        // one.
        SetInitialSize(wxSize(900, 600));
        BindEvents();
        Setup();
    });
}

// Besides the bars, the splitter is the frame's one child, so the toolkit stretches it over the
// client area and the frame itself needs no sizer.
void Brevantoria_Frame::CreateControls()
{
    SetMenuBar(CreateMenus());
    m_splitter = new wxSplitterWindow(this, MID_SPLITTER, wxDefaultPosition, wxDefaultSize,
                                      wxSP_3DSASH);
    // A minimum above zero keeps the user from dragging the sash to the edge, which would remove a
    // pane.
    m_splitter->SetMinimumPaneSize(25);
    wxPanel* left = CreateSelectors(m_splitter);
    wxPanel* right = CreateBrowserPanel(m_splitter);
    m_splitter->SplitVertically(left, right, 250);
    m_statusBar = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, MID_STATUS_BAR);
    // Counts back from the end of the menu, so rows added nearer the top do not move the entry:
    // with 12 items and a distance of 3 it would go in at index 9, before the last three. The
    // count is unsigned, so the menu must hold at least that many items.
    const size_t at = m_fileMenu->GetMenuItemCount() - PAGE_MARGINS_FROM_END;
    m_fileMenu->Insert(at, MID_PAGE_MARGINS, wxGetTranslation(kPageMarginsLabel));
}

// Builds the bar from the menu table.
wxMenuBar* Brevantoria_Frame::CreateMenus()
{
    // The four titles looked up below must stay in the menu table. CreateControls and Setup use
    // the File and Set menus without a null test. FindMenu ignores mnemonic marks when it
    // compares.
    wxMenuBar* bar = MenuBarFromRows(kMainMenuRows, kMainMenuRowCount);
    m_fileMenu = bar->GetMenu(bar->FindMenu("File"));
    m_editMenu = bar->GetMenu(bar->FindMenu("Edit"));
    m_setMenu = bar->GetMenu(bar->FindMenu("Set"));
    m_viewMenu = bar->GetMenu(bar->FindMenu("View"));
    return bar;
}

// Makes one notebook page filled by a sorted list that allows extended selection. The list goes
// back through box, so each caller passes the address of the member that is to hold it; the page
// belongs to parent.
wxPanel* Brevantoria_Frame::CreateValuePage(wxWindow* parent, wxWindowID pageId,
                                            wxWindowID listId, wxListBox** box)
{
    wxPanel* page = new wxPanel(parent, pageId, wxDefaultPosition, wxDefaultSize,
                                wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    *box = new wxListBox(page, listId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                         wxLB_SORT | wxLB_EXTENDED | wxBORDER_NONE);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(*box, 1, wxEXPAND);
    page->SetSizer(sizer);
    return page;
}

wxPanel* Brevantoria_Frame::CreateSelectors(wxWindow* parent)
{
    wxPanel* pane = new wxPanel(parent);
    // Pages must be children of the notebook itself, so the notebook is made first and passed as
    // parent to each control and value page below.
    m_notebook = new wxNotebook(pane, MID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxNB_RIGHT);
    m_folderCtrl = new wxGenericDirCtrl(m_notebook, MID_FOLDER_CTRL, wxEmptyString,
                                        wxDefaultPosition, wxDefaultSize,
                                        wxDIRCTRL_DIR_ONLY | wxDIRCTRL_EDIT_LABELS,
                                        "All files (*.*)|*.*", 0);
    m_timeline = new wxTreeCtrl(m_notebook, MID_TIMELINE, wxDefaultPosition, wxDefaultSize,
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE |
                                    wxTR_HIDE_ROOT | wxTR_FULL_ROW_HIGHLIGHT);
    m_notebook->AddPage(m_folderCtrl, _("Folder"));
    m_notebook->AddPage(m_timeline, _("Timeline"));
    m_notebook->AddPage(CreateValuePage(m_notebook, MID_SUBJECT_PAGE, MID_SUBJECT_LIST,
                                        &m_subjectList), _("Subject"));
    m_notebook->AddPage(CreateValuePage(m_notebook, MID_ALBUM_PAGE, MID_ALBUM_LIST,
                                        &m_albumList), _("Album"));
    m_notebook->AddPage(CreateValuePage(m_notebook, MID_KEYWORD_PAGE, MID_KEYWORD_LIST,
                                        &m_keywordList), _("Keyword"));
    m_notebook->AddPage(CreateValuePage(m_notebook, MID_OWNER_PAGE, MID_OWNER_LIST,
                                        &m_ownerList), _("Owner"));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_notebook, 1, wxEXPAND);
    pane->SetSizer(sizer);
    return pane;
}

// The controls become children of parent, while the returned sizer belongs to nobody until the
// caller adds it to its own sizer.
wxBoxSizer* Brevantoria_Frame::CreateToolRow(wxWindow* parent)
{
    m_addButton = new wxButton(parent, ID_ADD_TO_CATALOG, _("Add"));
    m_addButton->SetToolTip(_("Add images to catalog"));
    m_addButton->SetHelpText(_("Add images to catalog"));
    m_addButton->Enable(false);
    m_modeLabel = new wxStaticText(parent, MID_STATIC, wxEmptyString);
    // Long messages (paths) are cut with an ellipsis instead of pushing the
    // sort controls out of the row.
    // Empty until the program says something: an alert at start-up comes
    // before the first message.
    m_messageLabel = new wxStaticText(parent, MID_STATIC, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize,
                                      wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE |
                                          wxST_ELLIPSIZE_END);
    // Lets the row shrink the label down to 40 pixels whatever the text; -1 leaves the height to
    // the control.
    m_messageLabel->SetMinSize(wxSize(40, -1));
    wxStaticText* sortCaption = new wxStaticText(parent, MID_STATIC, _("Sort by"));
    // The position in this array is the sort code that sort_order documents, and OnSortChoice
    // takes index 0 as Hand. Reordering the entries changes what a choice means.
    const wxString orders[] = {_("Hand"), _("Date"), _("File"),
                               _("Title"), _("Subject"), _("Owner")};
    m_sortChoice = new wxChoice(parent, MID_SORT_CHOICE, wxDefaultPosition, wxDefaultSize,
                                WXSIZEOF(orders), orders);
    // Starts on File. SetSelection sends no choice event, so OnSortChoice does not run here; the
    // Reverse box stays enabled, as it should for any order but Hand.
    m_sortChoice->SetSelection(2);
    m_reverse = new wxCheckBox(parent, MID_REVERSE, _("Reverse"));
    m_infoButton = new wxBitmapButton(parent, MID_SHOW_INFO,
                                      GetBitmapResource("Info_button.xpm"));
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // These are sizer flags, not a distance; the border is the 4 pixels given in each Add.
    const int gap = wxALIGN_CENTER_VERTICAL | wxALL;
    row->Add(m_addButton, 0, gap, 4);
    row->Add(m_modeLabel, 0, gap, 4);
    row->AddStretchSpacer(1);
    // The message shares the spare width with the two spacers 16 to 1 to 1: of 180 spare pixels it
    // gets 160 and each spacer 10.
    row->Add(m_messageLabel, 16, gap, 4);
    row->AddStretchSpacer(1);
    row->Add(sortCaption, 0, gap, 4);
    row->Add(m_sortChoice, 0, gap, 4);
    row->Add(m_reverse, 0, gap, 4);
    row->Add(m_infoButton, 0, gap, 4);
    return row;
}

wxPanel* Brevantoria_Frame::CreateBrowserPanel(wxWindow* parent)
{
    m_browserPanel = new wxPanel(parent, MID_BROWSER_PANEL);
    m_browserSizer = new wxBoxSizer(wxVERTICAL);
    m_browserSizer->Add(new wxStaticLine(m_browserPanel, MID_RULE_TOP), 0, wxEXPAND);
    m_browserSizer->Add(CreateToolRow(m_browserPanel), 0, wxEXPAND);
    m_browserSizer->Add(new wxStaticLine(m_browserPanel, MID_RULE_BOTTOM), 0, wxEXPAND);
    m_grid = new BrowserWindow(m_browserPanel, MID_GRID);
    m_list = new ListBrowserWindow(m_browserPanel, MID_LIST);
    // The list view works with the grid, so the grid has to exist by now.
    m_list->SetGrid(m_grid);
    // Both views have proportion 1 in the sizer, but a hidden window takes no space, so the grid
    // alone fills the area at first.
    m_list->Hide();
    m_browserSizer->Add(m_grid, 1, wxEXPAND);
    m_browserSizer->Add(m_list, 1, wxEXPAND);
    m_browserPanel->SetSizer(m_browserSizer);
    return m_browserPanel;
}

// Connects the finished controls to the program's globals. What is handed out here are borrowed
// pointers, so anything added needs its counterpart in the destructor.
void Brevantoria_Frame::Setup()
{
    // One pixel more in height, 600 to 601, makes this a real size change; setting the present
    // size again need not cause a new layout.
    SetSize(GetSize() + wxSize(0, 1));
    if (gMain)
        gMain->SetWindows(this, m_grid, m_list);
    gMainWindow = this;
    gContext.folder_tab().set_tree(m_folderCtrl);
    gContext.timeline_tab().set_tree(m_timeline);
    gContext.subj_tab().set_lb(m_subjectList);
    gContext.albm_tab().set_lb(m_albumList);
    gContext.keyw_tab().set_lb(m_keywordList);
    gContext.ownr_tab().set_lb(m_ownerList);
    // Without a controller the models keep the sources they had, and sync still runs.
    if (gMain)
        gContext.set_sources(*gMain->context());
    gContext.sync();
    // This lookup and those for the Set menu are not tested for null, so each id must stay in the
    // menu table as an item with a submenu.
    m_recentCatalogs.Init(m_fileMenu->FindItem(MID_SWITCH_CATALOG)->GetSubMenu());
    m_setMenus.Init(m_setMenu->FindItem(MID_SET_SUBJECT)->GetSubMenu(),
                    m_setMenu->FindItem(MID_SET_OWNER)->GetSubMenu(),
                    m_setMenu->FindItem(MID_SET_ALBUM)->GetSubMenu(),
                    m_setMenu->FindItem(MID_SET_KEYWORD)->GetSubMenu(),
                    m_setMenu->FindItem(MID_SET_OTHER)->GetSubMenu());
    installSetMenus(&m_setMenus);
    select_gui_update(true);
    // Comes after the models and Set menus are ready, because the value lists' drop targets keep
    // pointers to both.
    InstallDropTargets();
}

// The child windows are still alive in this body, since the base class deletes them later; that is
// why the controls can be used here.
Brevantoria_Frame::~Brevantoria_Frame()
{
    // The core's dialogs must not outlive the frame they open on.
    if (gDialogHost && gDialogHost->MainFrame() == this)
        installDialogs(nullptr);
    // Cleared only if it still names this frame, so a frame set up since then keeps its place. The
    // Set menus are checked the same way below.
    if (gMainWindow == this)
        gMainWindow = nullptr;
    if (gMessager)
        gMessager->remove_frame();
    // The controller is deleted in the application's OnExit, after the frame, so it must let go of
    // the three windows now.
    if (gMain)
        gMain->SetWindows(nullptr, nullptr, nullptr);
    gInfo = nullptr;
    if (gSetMenus == &m_setMenus)
        installSetMenus(nullptr);
    // The tree outlives this part of the frame.
    wxTreeCtrl* folders = m_folderCtrl->GetTreeCtrl();
    // Unbind has to name the same event, method and object as the Bind in BindEvents, or the
    // binding stays. Bindings made on the frame itself need no such step.
    folders->Unbind(wxEVT_SIZE, &Brevantoria_Frame::OnFolderTreeSize, this);
    folders->Unbind(wxEVT_MOUSEWHEEL, &Brevantoria_Frame::OnFolderTreeWheel, this);
    folders->Unbind(wxEVT_SCROLLWIN_THUMBRELEASE, &Brevantoria_Frame::OnFolderTreeScroll, this);
    gContext.folder_tab().set_tree(nullptr);
    gContext.timeline_tab().set_tree(nullptr);
    gContext.subj_tab().set_lb(nullptr);
    gContext.albm_tab().set_lb(nullptr);
    gContext.keyw_tab().set_lb(nullptr);
    gContext.ownr_tab().set_lb(nullptr);
}
