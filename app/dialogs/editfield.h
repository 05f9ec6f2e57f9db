// The field editor: a modal dialog on the field table of the displayed
// records. It picks a field, renames a user-defined one, changes a
// description and the multiple-values and default-view flags, or defines
// a new field. Its answer is the index of the field defined, updated or
// merely chosen, or -1.
//
// The table it works on is always the current one: the displayed records'
// private table, else the open catalog's own when the records use it
// (PContext::EditableFieldInfo). A new field of the catalog's own table is
// asked for first; one of a private table is not.
//
// The steps live in free functions over the table and a plain record of
// what the controls hold, so they run without showing the dialog; the
// dialog only reads its controls into that record and back.
#ifndef BV_EDITFIELD_H
#define BV_EDITFIELD_H

#include <string>

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/string.h>

class DBFieldInfo;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;

// Control ids of the field editor.
enum {
    ID_EDITFIELD = 16900,
    ID_EDITFIELD_NAMES = 16901,
    ID_EDITFIELD_NAME = 16902,
    ID_EDITFIELD_DESCRIPTION = 16903,
    ID_EDITFIELD_TYPE = 16904,
    ID_EDITFIELD_MULTIPLE = 16905,
    ID_EDITFIELD_DEFVIEW = 16906
};

// Entries of the type choice, in their order.
enum { EF_TYPE_STRING = 0, EF_TYPE_INTEGER = 1, EF_TYPE_REAL = 2 };

// What the controls hold when OK is pressed.
struct EditFieldForm {
    wxString chosen;        // the name choice's entry
    bool isNew = false;     // the chosen entry is "New..."
    wxString name;          // the name box
    wxString description;   // the description box
    int typeEntry = EF_TYPE_STRING;
    bool multiple = false;  // "Allow Multiple Values", enabled or not
    bool defaultView = false;
};

// What the controls show for the chosen entry.
struct EditFieldView {
    wxString name;
    wxString description;
    bool nameEnabled = false;
    bool descriptionEnabled = false;
    bool typeEnabled = false;
    bool multipleEnabled = false;
    bool defaultViewEnabled = false;
    bool setChecks = false;  // false: the check boxes keep their state
    bool multiple = false;
    bool defaultView = false;
    int typeEntry = -1;      // -1: the type choice keeps its entry
    bool repaint = false;
};

// Names of the table's fields without DBF_NOEDIT in plain byte order,
// then "New..."; only "New..." for a null table.
wxArrayString editFieldChoices(const DBFieldInfo* table);
// The entry equal to remembered ignoring letter case; 0 when none.
int editFieldEntry(const wxArrayString& choices, const wxString& remembered);
// The controls for the chosen entry (isNew: "New..." is chosen). A field
// of an unknown type gets a parameter message and keeps the type entry.
EditFieldView editFieldView(const DBFieldInfo* table, const wxString& chosen, bool isNew);

// A letter first, then letters, digits and '_' (ASCII only); false with
// an input message otherwise. Length is the table's business.
bool checkFieldName(const wxString& name);
// The stored bytes of a description: its multibyte form cut to at most
// 63 bytes, never inside a character.
std::string fieldDescriptionBytes(const wxString& text);

// Asks whether to create the catalog field ("New Field", OK and Cancel)
// on the main frame; the answer goes to gConfirmResponse. true on OK.
bool askNewCatalogField(const wxString& typeWord, const wxString& name);
typedef bool (*NewFieldQuestion)(const wxString& typeWord, const wxString& name);

// Defines a new field from the form; ask (null: nothing is asked) stands
// for the catalog question. The new field's index; -1 when the name is
// the placeholder or empty, taken or refused, the type is bad, the
// question is cancelled or the table refuses (reported, table unchanged).
int defineNewField(DBFieldInfo* table, const EditFieldForm& form, NewFieldQuestion ask);
// Renames (user-defined fields only) and redefines the chosen field from
// the form. Its index, also when nothing changed; -1 when it is missing or
// a new name is taken or refused (a rename already done stays).
int updateExistingField(DBFieldInfo* table, const EditFieldForm& form);

class EditField : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(EditField);
    wxDECLARE_EVENT_TABLE();

public:
    EditField();
    // The dialog on table (not owned); sets gField.
    EditField(wxWindow* parent, DBFieldInfo* table);
    EditField(wxWindow* parent, wxWindowID id, const wxString& title = _("Edit Field"),
              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    ~EditField() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title = _("Edit Field"),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();
    void Setup();

    // Rebuilds the name choice from the current table, keeping the chosen
    // name when it is still there.
    void UpdateFields();
    // Refreshes every control from the chosen entry; repaints through the
    // toolkit's Update.
    void Update() override;
    static bool CheckFieldName(const wxString& name) { return checkFieldName(name); }
    // The answers of OK with "New..." chosen and with a field chosen.
    int NewField();
    int UpdateField();
    // Shows the dialog modally after refreshing it from the current table;
    // the answer goes to gConfirmResponse. fid() on OK, -1 otherwise.
    int Run();

    void OnChoiceFldNameSelected(wxCommandEvent& event);
    void OnOkClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    // The answer of the last OK: a field index or -1.
    int fid() const { return result; }
    // The table the dialog works on now (null: none editable).
    DBFieldInfo* table();
    // What the controls hold now.
    EditFieldForm Form() const;

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxChoice* nameChoice() const { return fldNameChoice; }
    wxTextCtrl* nameBox() const { return fldNameText; }
    wxTextCtrl* descriptionBox() const { return descriptionText; }
    wxChoice* typeChoice() const { return typeChoiceCtrl; }
    wxCheckBox* multipleBox() const { return multipleCheck; }
    wxCheckBox* defaultViewBox() const { return defViewCheck; }

private:
    void ShowView(const EditFieldView& view);
    bool IsCatalogTable(const DBFieldInfo* t) const;

    wxChoice* fldNameChoice;
    wxTextCtrl* fldNameText;
    wxTextCtrl* descriptionText;
    wxChoice* typeChoiceCtrl;
    wxCheckBox* multipleCheck;
    wxCheckBox* defViewCheck;
    int result;
    DBFieldInfo* fieldTable;
};

// The one field editor; null until the first use and after it is gone.
extern EditField* gField;

// Shows the field editor, made on its first use on the main frame and
// table and kept in gField; later showings work on the table current then.
// index plays no part (the caller has checked it). The answer goes to
// gConfirmResponse; the field chosen, defined or updated on OK, -1 on
// Cancel or when that failed.
int showFieldEditor(DBFieldInfo* table, int index);
// Rebuilds the field editor's name list when it exists.
void refreshFieldEditor();

#endif
