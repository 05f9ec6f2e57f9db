// The field entry dialog: one prompt, an editable box with sorted
// suggestions, an optional "Remove" toggle, OK and Cancel. The caller makes
// one for each question and reads back the text and the remove request.
//
// What the answer is lives in FieldEntryAnswer, apart from the controls:
// the box's text at confirmation (the default when untouched), and a remove
// request only while the toggle is shown.
#ifndef BV_FIELDENTRY_H
#define BV_FIELDENTRY_H

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/string.h>

class wxComboBox;
class wxStaticText;
class wxToggleButton;

// Control ids of the field entry dialog.
enum {
    ID_FIELDENTRY = 16100,
    ID_FIELDENTRY_PROMPT = 16101,
    ID_FIELDENTRY_VALUE = 16102
};

// The answer of one field question, without a display.
class FieldEntryAnswer {
public:
    // Takes the box's text as the value.
    void confirm(const wxString& boxText) { value = boxText; }
    void set_removable(bool shown) { removable = shown; }
    // true only when the toggle is shown and pressed.
    bool reset_field(bool pressed) const { return removable && pressed; }
    // The text taken at confirmation; empty before.
    const wxString& field_value() const { return value; }

private:
    wxString value;
    bool removable = true;
};

class FieldEntry : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(FieldEntry);
    wxDECLARE_EVENT_TABLE();

public:
    FieldEntry();
    FieldEntry(wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    ~FieldEntry() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();

    // choices may be null (no suggestions); value goes into the box.
    void setup(const wxString& prompt, const wxArrayString* choices, const wxString& value,
               bool removable);
    void set_removable(bool shown);
    // true exactly when the Remove toggle is shown and pressed.
    bool reset_field() const;
    // The box's text taken at OK or Enter; empty before.
    wxString field_value() const { return answer.field_value(); }

    void OnOkClick(wxCommandEvent& event);
    void OnComboboxFieldEnter(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxStaticText* prompt() const { return promptText; }
    wxComboBox* valueBox() const { return valueCombo; }
    wxToggleButton* removeToggle() const { return removeButton; }

private:
    void Confirm();

    wxStaticText* promptText;
    wxComboBox* valueCombo;
    wxToggleButton* removeButton;
    FieldEntryAnswer answer;
};

// Asks one field question the way the Set commands do: a dialog on parent
// with id 16100, 300 wide, titled title. The answer goes to
// gConfirmResponse. true on OK or Enter, with *value and *remove set;
// false on Cancel or the close box, leaving them alone.
bool askFieldValue(wxWindow* parent, const wxString& title, const wxString& prompt,
                   const wxArrayString* choices, const wxString& initial, bool removable,
                   wxString* value, bool* remove);

#endif
