// The New Catalog dialog: a catalog name, the folder that will hold it and
// whether the catalog allows one entry per image file. Save opens
// "<folder>/<name>.qvc" as the current catalog, creating it when it does
// not exist, and stores the choice in its header; Cancel does nothing.
//
// The name must be a bare file name, checked before anything is opened or
// closed: a name that could reach another folder, or could not be a file
// name at all, is refused and the dialog stays open. The folder picker
// never changes the working folder, so relative paths elsewhere in the
// program keep their meaning.
#ifndef BV_NEWCATALOG_H
#define BV_NEWCATALOG_H

#include <wx/dialog.h>
#include <wx/string.h>

class wxDirPickerCtrl;
class wxFileDirPickerEvent;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// Control ids of the New Catalog dialog.
enum {
    ID_NEWCATALOG = 16200,
    ID_NEWCATALOG_NAME = 16242,
    ID_NEWCATALOG_DIR = 16243,
    ID_NEWCATALOG_SINGLE = 16245,
    ID_NEWCATALOG_MULTIPLE = 16246,
    ID_NEWCATALOG_LINE_TOP = 20044,
    ID_NEWCATALOG_LINE_BOTTOM = 20047
};

enum {
    // Longest catalog name in file-name bytes: with ".qvc" it fills a
    // file name of 255 bytes.
    NEWCATALOG_NAME_MAX = 251
};

// Whether name can be a catalog's file name: not empty, not "." or "..",
// no "/", no control character, at most NEWCATALOG_NAME_MAX bytes in the
// file-name encoding.
bool validCatalogName(const wxString& name);
// "<folder>/<name>.qvc".
wxString newCatalogPath(const wxString& folder, const wxString& name);
// The Save step: opens folder/name.qvc as the current catalog and sets its
// one-entry-per-file flag. false when the name is refused ("Invalid
// catalog name '%s'", input; nothing opened or closed) or the catalog did
// not open ("Missing catalog '%s'", the catalog open before kept open). A
// header that cannot be written shows "Cannot open new catalog '%s':
// <reason>", gives the new catalog up and opens the one before again
// (false).
bool createCatalog(const wxString& folder, const wxString& name, bool single);

class NewCatalog : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(NewCatalog);
    wxDECLARE_EVENT_TABLE();

public:
    NewCatalog();
    NewCatalog(wxWindow* parent, wxWindowID id = ID_NEWCATALOG,
               const wxString& caption = _("New Catalog"),
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
               long style = wxDEFAULT_DIALOG_STYLE);

    bool Create(wxWindow* parent, wxWindowID id = ID_NEWCATALOG,
                const wxString& caption = _("New Catalog"),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE);
    void Init();
    void CreateControls();

    // The first line of the name box.
    wxString cat_name() const;
    // The folder shown under the name.
    wxString dir_name() const { return folder; }
    void set_dir_name(const wxString& text);
    // Shows the folder picker's path.
    void set_dir_name();
    bool single_entry() const;

    void OnDirpickerctrlDirPickerChanged(wxFileDirPickerEvent& event);
    void OnSaveClick(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxTextCtrl* name_text;
    wxDirPickerCtrl* dir_picker;
    wxStaticText* dir_label;
    wxRadioButton* single_radio;

private:
    // What dir_label shows; kept apart so that no character of a folder
    // name is taken for a mnemonic.
    wxString folder;
};

// The File > Switch Catalog > New... command: shows the dialog on parent
// and stores its answer in gConfirmResponse.
void newCatalogCommand(wxWindow* parent);

#endif
