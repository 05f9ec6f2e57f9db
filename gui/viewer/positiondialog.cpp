// The position dialog.
#include "positiondialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "regions.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(PositionDialog, wxDialog);

// Leaves the object without a window: Create must follow before Setup or OnOkClick, which use the
// control pointers unchecked.
PositionDialog::PositionDialog()
{
    Init();
}

PositionDialog::PositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style)
{
    // Init has to run before Create, because CreateControls stores the control pointers that Init
    // would reset to null.
    Init();
    Create(parent, id, title, pos, size, style);
}

bool PositionDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos, const wxSize& size, long style)
{
    // With this style, command events from the controls stop at the dialog instead of travelling
    // on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, title, pos, size, style, "dialog"), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void PositionDialog::Init()
{
    positionField = nullptr;
    totalLabel = nullptr;
    total = 0;
    position = 0;
}

void PositionDialog::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxEXPAND | wxALL, 5);
    positionField = new wxTextCtrl(this, POSITION_FIELD_ID, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxTE_RIGHT);
    row->Add(positionField, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_STATIC, _("of")), 0, wxALIGN_CENTER_VERTICAL | wxALL,
             5);
    totalLabel = new wxStaticText(this, wxID_STATIC, _("Total"));
    row->Add(totalLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);
    wxButton* ok = new wxButton(this, wxID_OK, _("&OK"));
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    // Enter in the field answers as OK does.
    ok->SetDefault();
    // OnOkClick does not call Skip, so the stock OK handling of wxDialog does not run and a
    // rejected entry leaves the dialog open.
    ok->Bind(wxEVT_BUTTON, &PositionDialog::OnOkClick, this);
}

void PositionDialog::Setup(int last, int current)
{
    // Indexes become 1-based: last 9 and current 0 show "1 of 10". With last -1 the total is 0,
    // and OnOkClick then accepts no entry.
    total = static_cast<long>(last) + 1;
    position = static_cast<long>(current) + 1;
    totalLabel->SetLabel(wxString::Format("%ld", total));
    // ChangeValue, unlike SetValue, sends no text event.
    positionField->ChangeValue(wxString::Format("%ld", position));
    Layout();
}

void PositionDialog::OnOkClick(wxCommandEvent&)
{
    int typed = 0;
    // ReadPosition takes an int limit, while a last of INT_MAX can make total one larger than an
    // int holds.
    const int most = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    if (ReadPosition(positionField->GetValue().utf8_str().data(), most, &typed)) {
        // position changes only on an accepted entry, so after Cancel getPos still gives the index
        // passed to Setup.
        position = typed;
        EndModal(wxID_OK);
        return;
    }
    positionField->SetForegroundColour(*wxRED);
    positionField->Refresh();
}

wxBitmap PositionDialog::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon PositionDialog::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size, long style)
{
    return new PositionDialog(parent, id, title, pos, size, style);
}
