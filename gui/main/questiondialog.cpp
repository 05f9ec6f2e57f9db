/*
 * Shows a modal question with an icon, a wrapped message and up to four buttons, and returns the
 * id of the button pressed. The constructor creates all four buttons, then hides those whose bit
 * is absent from shownButtons and relabels those named in customButtons. Each click handler ends
 * the modal loop with its own stock id, which ShowQuestion passes back. The focus setters use
 * controls made in CreateControls, so they need a dialog built by the full constructor.
 */
#include "questiondialog.h"

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "guiops.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(QuestionDialog, wxDialog);

wxBEGIN_EVENT_TABLE(QuestionDialog, wxDialog)
    EVT_BUTTON(wxID_OK, QuestionDialog::OnOkClick)
    EVT_BUTTON(wxID_YES, QuestionDialog::OnYesClick)
    EVT_BUTTON(wxID_NO, QuestionDialog::OnNoClick)
    EVT_BUTTON(wxID_CANCEL, QuestionDialog::OnCancelClick)
wxEND_EVENT_TABLE()

namespace {

const int kIconSize = 16;
// Characters of a line of the message, about.
const int kWrapChars = 70;

} // namespace

// For the dynamic class macro, which needs a default constructor; it creates no window and no
// controls.
QuestionDialog::QuestionDialog() {}

QuestionDialog::QuestionDialog(wxWindow* parent, const wxString& title, const wxString& message,
                               const wxString& iconName, int shownButtons, int customButtons,
                               const wxString& okLabel, const wxString& yesLabel,
                               const wxString& noLabel, const wxString& cancelLabel)
{
    // Keeps the dialog's command events from travelling on to the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    const wxString labels[4] = {okLabel, yesLabel, noLabel, cancelLabel};
    CreateThen(Create(parent, ID_QUESTIONDIALOG, title, wxDefaultPosition, wxDefaultSize,
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
               [&] {
                   // Must come first: the steps below use the label, icon and buttons it creates.
                   CreateControls();
                   shownMessage = message;
                   text->SetLabel(message);
                   // A long question on one line puts the buttons off a
                   // small screen.
                   text->Wrap(WrapWidth());
                   SetButtons(shownButtons, customButtons, labels);
                   ShowIcon(iconName);
                   // Runs after the text, buttons and icon are settled, because hidden controls
                   // take no room in the sizer. Centring then works with the final size.
                   GetSizer()->SetSizeHints(this);
                   Centre(wxBOTH);
               });
}

int QuestionDialog::WrapWidth() const
{
    const wxWindow* over = GetParent() ? GetParent() : this;
    const int screen = wxDisplay(over).GetClientArea().GetWidth();
    const int wanted = GetCharWidth() * kWrapChars;
    // At most half the screen. With characters 8 pixels wide, 560 is wanted: a 1024 pixel screen
    // gives 512, a 1920 pixel one the full 560. A screen width of 0 leaves the wanted width as it
    // is.
    return screen > 0 && wanted > screen / 2 ? screen / 2 : wanted;
}

void QuestionDialog::CreateControls()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* messageRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(messageRow, 1, wxGROW | wxALL, 5);
    icon = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition,
                              wxSize(kIconSize, kIconSize), 0);
    messageRow->Add(icon, 0, wxGROW | wxALL, 5);
    text = new wxStaticText(this, ID_QUESTION_TEXT, wxEmptyString);
    messageRow->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttonRow, 0, wxALIGN_RIGHT | wxALL, 5);
    okButton = new wxButton(this, wxID_OK, _("OK"));
    yesButton = new wxButton(this, wxID_YES, _("&Yes"));
    noButton = new wxButton(this, wxID_NO, _("&No"));
    cancelButton = new wxButton(this, wxID_CANCEL, _("Cancel"));
    for (wxButton* b : {okButton, yesButton, noButton, cancelButton})
        buttonRow->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    SetSizer(top);
}

void QuestionDialog::SetButtons(int shownButtons, int customButtons, const wxString labels[4])
{
    // Same order as labels, since one index serves both: labels[1] belongs to QB_YES.
    const int bits[4] = {QB_OK, QB_YES, QB_NO, QB_CANCEL};
    for (int i = 0; i < 4; ++i) {
        wxButton* b = button(bits[i]);
        // The two masks are independent. QB_YES | QB_NO in shownButtons shows two buttons, which
        // keep their standard labels unless customButtons has their bits too.
        b->Show((shownButtons & bits[i]) != 0);
        if (customButtons & bits[i])
            b->SetLabel(labels[i]);
    }
}

void QuestionDialog::ShowIcon(const wxString& iconName)
{
    if (iconName.empty()) {
        icon->Hide();
        return;
    }
    icon->SetBitmap(wxArtProvider::GetBitmap(iconName, wxART_OTHER, wxSize(kIconSize, kIconSize)));
    icon->Show();
}

// Expects exactly one bit; a combination such as QB_YES | QB_NO gives null.
wxButton* QuestionDialog::button(int bit) const
{
    switch (bit) {
    case QB_OK: return okButton;
    case QB_YES: return yesButton;
    case QB_NO: return noButton;
    case QB_CANCEL: return cancelButton;
    default: return nullptr;
    }
}

void QuestionDialog::setFocusOK() { okButton->SetFocus(); }
void QuestionDialog::setFocusYes() { yesButton->SetFocus(); }
void QuestionDialog::setFocusNo() { noButton->SetFocus(); }
void QuestionDialog::setFocusCancel() { cancelButton->SetFocus(); }
// Puts the keyboard focus on the message, so that no button holds it.
void QuestionDialog::setNoFocus()
{
    // A GTK label takes the focus only when asked to accept it.
    text->SetCanFocus(true);
    text->SetFocus();
}

// The value given to EndModal becomes ShowModal's result, so callers compare with wxID_ ids and
// not with the QB_ bits.
void QuestionDialog::OnOkClick(wxCommandEvent&) { EndModal(wxID_OK); }
void QuestionDialog::OnYesClick(wxCommandEvent&) { EndModal(wxID_YES); }
void QuestionDialog::OnNoClick(wxCommandEvent&) { EndModal(wxID_NO); }
void QuestionDialog::OnCancelClick(wxCommandEvent&) { EndModal(wxID_CANCEL); }

// Blocks until the box is answered. labels must hold four strings, in the order OK, Yes, No,
// Cancel, even when customButtons is 0, because all four are passed on.
int ShowQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                 const wxString& iconName, int shownButtons, int customButtons,
                 const wxString labels[4])
{
    QuestionDialog box(parent, title, message, iconName, shownButtons, customButtons, labels[0],
                       labels[1], labels[2], labels[3]);
    return box.ShowModal();
}
