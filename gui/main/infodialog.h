// The Info dialog: the record inspector and editor of the main window.
// It shows one displayed record at a time, chosen from a copy of the
// selection taken when it was last set up, and saves each edited text
// (Subject, Title, Owner, a comment, a caption) when its control loses the
// focus, as one named change of the controller. Further pages show the
// file facts, the origin, the user fields and a large thumbnail. Closing
// only hides it; gInfo points to it while it exists.
//
// Edits go to the record shown: before saving, that record is found again
// by identity, so a sort or a drag while the dialog is open cannot send an
// edit to another record; when it is gone nothing is saved ("Record no
// longer displayed", class warning).
#ifndef BV_INFODIALOG_H
#define BV_INFODIALOG_H

#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/panel.h>

#include "abitmap.h"
#include "dbase.h"
#include "guiops.h"

class wxButton;
class wxChoice;
class wxComboBox;
class wxFlexGridSizer;
class wxListBox;
class wxNotebook;
class wxSpinButton;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

enum InfoId {
    ID_INFO = 12000,
    ID_INFO_COMMENT_SPIN = 12001,
    ID_INFO_KEYWORD_LIST = 12002,
    ID_INFO_KEYWORD_BOX = 12003,
    ID_INFO_COMMENT_ADD = 12004,
    ID_INFO_COMMENT_REMOVE = 12005,
    ID_INFO_FILE_SPIN = 12026,
    ID_INFO_TITLE = 12031,
    ID_INFO_OWNER = 12032,
    ID_INFO_COMMENT = 12034,
    ID_INFO_ALBUM = 12035,
    ID_INFO_CAPTION = 12036,
    ID_INFO_SUBJECT = 12180
};

// Draws a record's cached thumbnail centred on its background.
class wxPreviewPanel : public wxPanel {
public:
    wxPreviewPanel(wxWindow* parent, wxWindowID id, const wxSize& size, long style);
    // Not owned; null draws the background only.
    void set_rec(const DBRecord* record) { rec = record; }

private:
    void OnPaint(wxPaintEvent& event);
    const DBRecord* rec = nullptr;
};

class Info : public wxDialog, public InfoOps {
public:
    Info(wxWindow* parent, wxWindowID id = ID_INFO, const wxString& title = _("Info"));
    ~Info() override;

    // ---- InfoOps
    void UpdateFields(int n) override;
    void Redraw() override;
    void Close() override { wxDialog::Close(false); }

    // A fresh selection copy, its first record shown.
    void Update() override { Setup(); }
    void Setup();
    void UpdateTitleAlbum() override;
    void SpinForward();
    void SpinBackward();
    // Saves the text of control id when it changed; 1 saved, 0 not.
    int save_field(int id);
    void save_curr_field();

    // The grid whose cells and painting a close after an edit renews.
    void SetGrid(BrowserOps* grid) { m_grid = grid; }
    int current() const { return m_index; }
    bool changed() const { return m_changed; }
    int comment_index() const { return m_comment; }
    wxNotebook* notebook() const { return m_book; }

private:
    void CreateControls();
    wxPanel* CreateSettingsPage(wxNotebook* book);
    void CreateKeywordRow(wxPanel* page, wxFlexGridSizer* grid);
    void CreateCommentRow(wxPanel* page, wxFlexGridSizer* grid);
    wxPanel* CreateFilePage(wxNotebook* book);
    wxPanel* CreateOriginPage(wxNotebook* book);
    void ShowTexts(const DBRecord& r);
    void ShowPages(const DBRecord& r);
    void ShowOther(const DBRecord& r);
    void update_comment();
    void update_caption();
    const DBRecord& Shown() const;
    // The displayed index of the record shown, found again; -1 (warned)
    // when it is gone.
    int FindShown();
    bool BeginChange(const char* name, int* row);
    void EndChange(const char* verb, int field);
    int save_text(wxWindow* control, int field, const char* name, const char* verb,
                  std::string* stored);
    void SetValues(DBRecord& rec, int field, const std::vector<std::string>& values);
    int save_comment();
    int save_caption();

    void BindEvents();
    void OnKillFocus(wxFocusEvent& event);
    void OnFileSpinUp(wxSpinEvent& event);
    void OnFileSpinDown(wxSpinEvent& event);
    void OnAddClick(wxCommandEvent& event);
    void OnRemoveClick(wxCommandEvent& event);
    void OnAddComment(wxCommandEvent& event);
    void OnRemoveComment(wxCommandEvent& event);
    void OnCommentUp(wxSpinEvent& event);
    void OnCommentDown(wxSpinEvent& event);
    void OnAlbum(wxCommandEvent& event);
    void OnOpenClick(wxCommandEvent& event);
    void OnOkClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    BrowserOps* m_grid = nullptr;
    ABitMap m_selection;
    int m_index = 0;
    bool m_changed = false;
    int m_comment = 0;
    // Texts last shown, as their bytes.
    std::string m_subject, m_title, m_owner, m_commentStored, m_caption;
    // The record shown, for finding it again.
    DBRecord m_record;

    wxSpinButton* m_fileSpin;
    wxStaticText* m_fileName;
    wxPreviewPanel* m_smallThumb;
    wxNotebook* m_book;
    wxComboBox* m_subjectBox;
    wxTextCtrl* m_titleText;
    wxComboBox* m_ownerBox;
    wxListBox* m_keywordList;
    wxComboBox* m_keywordBox;
    wxStaticText* m_commentNumber;
    wxStaticText* m_commentCount;
    wxSpinButton* m_commentSpin;
    wxTextCtrl* m_commentCtrl;
    wxChoice* m_albumChoice;
    wxTextCtrl* m_captionText;
    wxStaticText* m_location;
    wxStaticText* m_bytes;
    wxStaticText* m_format;
    wxStaticText* m_quality;
    wxStaticText* m_size;
    wxStaticText* m_ppi;
    wxTextCtrl* m_history;
    wxStaticText* m_origin[18];
    wxPanel* m_otherPage;
    wxPreviewPanel* m_bigThumb;
};

// The Info dialog on the main frame: made on first use, else set up
// again; then shown.
void ShowInfoDialog(wxWindow* frame, BrowserOps* grid);

#endif
