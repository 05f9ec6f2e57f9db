/*
 * Asks the user for one line of text in a modal dialog and hands back what was typed.
 * askFieldValue builds the dialog, fills it through setup, runs it and copies the results out
 * before the dialog goes away. OK and Enter in the box both end in Confirm, which stores the text
 * in the answer object before the modal loop ends. The toggle's shown state is kept in that same
 * object, so reading the result needs both it and the button.
 */
#include "fieldentry.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "bv_events.h"
#include "windowcreate.h"

// Creating the class by name goes through the default constructor, so an object made that way
// still needs Create before setup.
wxIMPLEMENT_DYNAMIC_CLASS(FieldEntry, wxDialog);

wxBEGIN_EVENT_TABLE(FieldEntry, wxDialog)
    EVT_TEXT_ENTER(ID_FIELDENTRY_VALUE, FieldEntry::OnComboboxFieldEnter)
    EVT_BUTTON(wxID_OK, FieldEntry::OnOkClick)
wxEND_EVENT_TABLE()

FieldEntry::FieldEntry()
{
    Init();
}

FieldEntry::FieldEntry(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, position, size, style);
}

FieldEntry::~FieldEntry() = default;

void FieldEntry::Init()
{
    // Null marks controls that do not exist until CreateControls runs; reset_field tests
    // removeButton for that reason.
    promptText = nullptr;
    valueCombo = nullptr;
    removeButton = nullptr;
}

bool FieldEntry::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& position, const wxSize& size, long style)
{
    // Keeps command events from climbing past the dialog to its parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, title, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void FieldEntry::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    promptText = new wxStaticText(this, ID_FIELDENTRY_PROMPT, _("Text"));
    column->Add(promptText, 0, wxALIGN_LEFT | wxALL, 5);

    // Without wxTE_PROCESS_ENTER the box sends no text-enter event and OnComboboxFieldEnter would
    // not run. The box is not read-only, so text outside the list is accepted.
    valueCombo = new wxComboBox(this, ID_FIELDENTRY_VALUE, wxEmptyString, wxDefaultPosition,
                                wxDefaultSize, 0, nullptr,
                                wxCB_DROPDOWN | wxCB_SORT | wxTE_PROCESS_ENTER);
    column->Add(valueCombo, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_RIGHT | wxALL, 5);
    removeButton = new wxToggleButton(this, wxID_REMOVE, _("Remove"));
    removeButton->SetHelpText(_("Depress to remove the selected field"));
    if (ShowToolTips())
        removeButton->SetToolTip(_("Depress to remove the selected field"));
    row->Add(removeButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void FieldEntry::setup(const wxString& prompt, const wxArrayString* choices,
                       const wxString& value, bool removable)
{
    promptText->SetLabel(prompt);
    // Append adds to whatever the list holds, so a second setup on the same dialog would keep the
    // earlier suggestions too.
    if (choices)
        valueCombo->Append(*choices);
    valueCombo->SetValue(value);
    set_removable(removable);
    // A prompt longer than the width given at creation widens the dialog.
    GetSizer()->SetMinSize(wxSize(GetClientSize().x, -1));
    // Comes after the label, the list and the toggle, because each can change the space needed; a
    // hidden toggle takes none.
    GetSizer()->SetSizeHints(this);
}

void FieldEntry::set_removable(bool shown)
{
    // The answer keeps its own copy of the state: a toggle pressed and then hidden gives false &&
    // true, so no removal is reported.
    answer.set_removable(shown);
    removeButton->Show(shown);
    Layout();
}

bool FieldEntry::reset_field() const
{
    return answer.reset_field(removeButton && removeButton->GetValue());
}

void FieldEntry::Confirm()
{
    // The text must be taken before EndModal, as the caller reads the answer once ShowModal
    // returns.
    answer.confirm(valueCombo->GetValue());
    EndModal(wxID_OK);
}

void FieldEntry::OnOkClick(wxCommandEvent&)
{
    Confirm();
}

void FieldEntry::OnComboboxFieldEnter(wxCommandEvent&)
{
    Confirm();
}

wxBitmap FieldEntry::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon FieldEntry::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

bool askFieldValue(wxWindow* parent, const wxString& title, const wxString& prompt,
                   const wxArrayString* choices, const wxString& initial, bool removable,
                   wxString* value, bool* remove)
{
    FieldEntry dialog(parent, ID_FIELDENTRY, title, wxDefaultPosition, wxSize(300, -1));
    dialog.setup(prompt, choices, initial, removable);
    gConfirmResponse = dialog.ShowModal();
    // With Remove pressed and OK clicked the result is true and *value still gets the box's text,
    // so *remove has to be looked at as well.
    if (gConfirmResponse != wxID_OK)
        return false;
    *value = dialog.field_value();
    *remove = dialog.reset_field();
    return true;
}
