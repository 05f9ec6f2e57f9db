// The text entry dialog: a prompt over a box of several lines, with Cancel
// and Save. The caller makes one for each use, shows it modally and reads
// the text back; the text stays empty unless Save was pressed.
#ifndef BV_TEXTENTRY_H
#define BV_TEXTENTRY_H

#include <wx/dialog.h>
#include <wx/string.h>

class wxStaticText;
class wxTextCtrl;

// Control ids of the text entry dialog.
enum {
    ID_TEXTENTRY = 16300,
    ID_TEXTENTRY_TEXT = 16370
};

class TextEntry : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(TextEntry);
    wxDECLARE_EVENT_TABLE();

public:
    TextEntry();
    TextEntry(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE);
    void Init();
    void CreateControls();

    // Shows prompt and puts text in the box, all of it selected, so that
    // typing replaces it.
    void setup(const wxString& prompt, const wxString& text);
    // The text taken by Save; empty before.
    wxString text_value() const { return stored; }

    void OnSaveClick(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxStaticText* prompt() const { return promptText; }
    wxTextCtrl* textBox() const { return box; }

private:
    wxStaticText* promptText;
    wxTextCtrl* box;
    wxString stored;
};

// Asks for a text of several lines in a dialog on parent with id 16300,
// 300 wide; the answer goes to gConfirmResponse. true on Save, with
// *answer set (line breaks kept); false on Cancel, leaving it alone.
bool askText(wxWindow* parent, const wxString& caption, const wxString& prompt,
             const wxString& text, wxString* answer);

#endif
