// The program's main window: menu bar, the selector notebook beside the
// browser panel (tool row, thumbnail grid, list view) and the status bar.
// It is the view side of the controller gMain: set-up hands it the grid,
// the list and the frame and binds the selector models of gContext to the
// frame's controls; the core then drives the frame through MainFrameOps.
//
// Lifetime rules:
// 1. Between set-up and destruction gMainWindow points to the frame.
// 2. The destructor unbinds everything that would outlive the controls:
//    the core's dialogs when they open on this frame, the controller's
//    grid, list and frame, the message router's frame, the selector
//    models' controls, the Set menu bindings and gInfo (a child of the
//    frame), so nothing after the event loop reaches a destroyed window.
// 3. Texts from records and files reach the mode and message labels as
//    they are (no mnemonics, no formats), control characters blanked.
#ifndef BV_BREVANTORIA_FRAME_H
#define BV_BREVANTORIA_FRAME_H

#include <wx/frame.h>
#include <wx/timer.h>

#include "guiops.h"
#include "listcolumns.h"
#include "psetfield.h"
#include "recentcatalogs.h"

class BrowserWindow;
class ListBrowserWindow;
class wxBitmapButton;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGenericDirCtrl;
class wxListBox;
class wxMenu;
class wxMenuBar;
class wxNotebook;
class wxPanel;
class wxSplitterWindow;
class wxStaticText;
class wxStatusBar;
class wxTreeCtrl;
class wxTreeEvent;

// Starts the message flash's timer for its next step in ms milliseconds
// (once). Tests replace it and fire the timer (Notify) themselves.
extern void (*gFlashSchedule)(wxTimer& timer, int ms);

// Longest folder path, in bytes, the recent-directory setting holds.
enum { FRAME_FOLDER_MAX = 1023 };

class Brevantoria_Frame : public wxFrame, public MainFrameOps {
public:
    Brevantoria_Frame(wxWindow* parent, wxWindowID id, const wxString& title,
                      const wxPoint& pos, const wxSize& size, long style);
    ~Brevantoria_Frame() override;

    // Always true.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);
    static bool ShowToolTips() { return true; }

    // ---- MainFrameOps
    void ShowMessage(const wxString& text, bool busy) override;
    void EchoAction(const wxString& verb, int n) override;
    void ShowMode(const wxString& mode) const override;
    void ShowStatus(const wxString& text) override;
    void ClearStatus(const wxString& text) override;
    void SetTitle(const wxString& title) override;
    void SetFocus() override;
    void SetFocusToBrowser() override;
    // Loads the folder control's folder again while the "Folder" page is
    // shown; nothing otherwise.
    void Redraw() override;
    void menu_sync() override;
    void select_gui_update(bool highlight) override;
    void SelectAll() override;
    void SelectNone() override;
    void set_path(const wxString& path) override;
    void UpdateThumbSizeButtons(int denom) override;
    void set_thumb_view() override;
    void set_list_view() override;
    // 0 Hand, 1 Date, 2 File, 3 Title, 4 Subject, 5 Owner; with nothing
    // chosen, Hand is chosen first.
    int sort_order() override;
    int sort_order_field() override;
    bool sort_reverse() const override;
    void set_sort_options(int index, bool reverse) override;
    void recent_setting_sync(const wxString& label, bool enable) override;
    // Label texts shown as they are; a label without a key keeps the
    // item's key.
    void SetMenuItem(int id, const wxString& label, bool enable) override;
    void EnableCommand(int id, bool enable) override;

    void SelectInverse();
    // Changes a list field group (FieldGroupCode) and gives the list its
    // columns; an explicit choice is presented by the caller.
    void SetDisplayFields(int code, bool toggle);
    const FieldGroups& fieldGroups() const { return m_groups; }
    // The Info dialog on the selection; "Selection is empty" without one.
    void ShowInfo();

    BrowserWindow* grid() const { return m_grid; }
    ListBrowserWindow* list() const { return m_list; }
    wxNotebook* notebook() const { return m_notebook; }
    wxGenericDirCtrl* folderControl() const { return m_folderCtrl; }
    wxTreeCtrl* timeline() const { return m_timeline; }
    wxStaticText* modeLabel() const { return m_modeLabel; }
    wxStaticText* messageLabel() const { return m_messageLabel; }
    wxChoice* sortChoice() const { return m_sortChoice; }
    wxCheckBox* reverseBox() const { return m_reverse; }
    wxMenu* fileMenu() const { return m_fileMenu; }
    wxMenu* setMenu() const { return m_setMenu; }
    SetMenuBindings& setMenus() { return m_setMenus; }
    RecentCatalogsMenu& recentCatalogs() { return m_recentCatalogs; }

    // Shows the folder at path (bytes) as the display; the folder control's
    // activation. A path over FRAME_FOLDER_MAX bytes is refused with an
    // input message, the recent directory and the display unchanged.
    // Whether the folder was taken.
    bool ActivateFolder(const std::string& path);

private:
    void Init();
    void CreateControls();
    wxMenuBar* CreateMenus();
    wxPanel* CreateSelectors(wxWindow* parent);
    wxPanel* CreateValuePage(wxWindow* parent, wxWindowID pageId, wxWindowID listId,
                             wxListBox** box);
    wxPanel* CreateBrowserPanel(wxWindow* parent);
    wxBoxSizer* CreateToolRow(wxWindow* parent);
    void Setup();
    void BindEvents();
    void BindCommands();
    void OnCommand(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void InstallDropTargets();
    void SetMessageLabel(const wxString& text);
    bool FlashLastWarning(const wxString& after);
    void OnFlashTimer(wxTimerEvent& event);

    void OnFolderActivated(wxTreeEvent& event);
    void OnFolderExpanded(wxTreeEvent& event);
    void OnFolderTreeSize(wxSizeEvent& event);
    void OnFolderTreeWheel(wxMouseEvent& event);
    void OnFolderTreeScroll(wxScrollWinEvent& event);
    void ShowSelectedFolder();
    void OnTimelineSelection(wxTreeEvent& event);
    void OnTimelineActivated(wxTreeEvent& event);
    void OnValueList(wxCommandEvent& event);
    void OnSortChoice(wxCommandEvent& event);
    void OnReverse(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    wxMenu* m_fileMenu;
    wxMenu* m_editMenu;
    wxMenu* m_setMenu;
    wxMenu* m_viewMenu;
    wxSplitterWindow* m_splitter;
    wxNotebook* m_notebook;
    wxGenericDirCtrl* m_folderCtrl;
    wxTreeCtrl* m_timeline;
    wxListBox* m_subjectList;
    wxListBox* m_albumList;
    wxListBox* m_keywordList;
    wxListBox* m_ownerList;
    wxPanel* m_browserPanel;
    wxBoxSizer* m_browserSizer;
    wxButton* m_addButton;
    wxStaticText* m_modeLabel;
    wxStaticText* m_messageLabel;
    wxChoice* m_sortChoice;
    wxCheckBox* m_reverse;
    wxBitmapButton* m_infoButton;
    BrowserWindow* m_grid;
    ListBrowserWindow* m_list;
    wxStatusBar* m_statusBar;
    RecentCatalogsMenu m_recentCatalogs;
    SetMenuBindings m_setMenus;
    FieldGroups m_groups;
    // The warning flash: the step to come (-1 when none runs), the warning
    // and the message shown when it ends.
    wxTimer m_flashTimer;
    int m_flashStep = -1;
    wxString m_flashWarning, m_afterFlash;
    // A folder the program selected stays in view through the tree's size
    // changes until the user scrolls the tree by the wheel or scroll bar.
    bool m_keepFolderInView = false;
};

// Text for a label: control characters shown as blanks.
wxString LabelText(const wxString& text);

#endif
