/*
 * Builds and runs a modal dialog that asks for several lines of text. askText makes it on the
 * stack, fills it with setup, shows it and copies the text out only when the modal loop ended with
 * wxID_OK. The text travels through stored, which OnSaveClick sets before it ends the loop, so
 * what was typed before a Cancel is not handed on.
 */
#include "textentry.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "bv_events.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(TextEntry, wxDialog);

// Cancel needs no entry: the dialog ends its modal loop with the cancel id.
wxBEGIN_EVENT_TABLE(TextEntry, wxDialog)
    EVT_BUTTON(wxID_SAVE, TextEntry::OnSaveClick)
wxEND_EVENT_TABLE()

TextEntry::TextEntry()
{
    Init();
}

TextEntry::TextEntry(wxWindow* parent, wxWindowID id, const wxString& caption,
                     const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void TextEntry::Init()
{
    promptText = nullptr;
    box = nullptr;
}

bool TextEntry::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                       const wxPoint& position, const wxSize& size, long style)
{
    // Keeps command events of the dialog's controls from climbing to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [&] {
        CreateControls();
        // The width asked for is the least width: the size hints would
        // narrow the dialog to a short prompt.
        if (size.x > 0)
            GetSizer()->SetMinSize(wxSize(GetClientSize().x, -1));
        FitAndCentre(this);
    });
}

void TextEntry::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    wxBoxSizer* promptRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(promptRow, 0, wxEXPAND | wxALL, 5);
    promptText = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    promptRow->Add(promptText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP, 10);

    wxBoxSizer* textRow = new wxBoxSizer(wxHORIZONTAL);
    // Of the three rows only this one has proportion 1, so it takes the spare height.
    column->Add(textRow, 1, wxEXPAND | wxALL, 5);
    box = new wxTextCtrl(this, ID_TEXTENTRY_TEXT, wxEmptyString, wxDefaultPosition,
                         wxSize(-1, 50), wxTE_MULTILINE);
    textRow->Add(box, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->AddButton(new wxButton(this, wxID_SAVE, _("&Save")));
    // Realize lays the buttons out in the platform's order, so it must follow the last AddButton.
    buttons->Realize();
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void TextEntry::setup(const wxString& prompt, const wxString& text)
{
    promptText->SetLabel(prompt);
    // AppendText adds to what the box holds, so a second call would keep the earlier text in
    // front.
    box->AppendText(text);
    box->SetSelection(-1, -1);
    // A prompt longer than the width given at creation widens the dialog.
    GetSizer()->SetMinSize(wxSize(GetClientSize().x, -1));
    GetSizer()->SetSizeHints(this);
}

void TextEntry::OnSaveClick(wxCommandEvent&)
{
    stored = box->GetValue();
    // The button's id is wxID_SAVE, but the loop ends with wxID_OK, the answer askText tests for.
    EndModal(wxID_OK);
}

wxBitmap TextEntry::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon TextEntry::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

bool askText(wxWindow* parent, const wxString& caption, const wxString& prompt,
             const wxString& text, wxString* answer)
{
    // The width 300 is positive, so Create makes the resulting client width the least width; the
    // height of -1 is left to the layout.
    TextEntry dialog(parent, ID_TEXTENTRY, caption, wxDefaultPosition, wxSize(300, -1));
    dialog.setup(prompt, text);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK)
        return false;
    *answer = dialog.text_value();
    return true;
}
