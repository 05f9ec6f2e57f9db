/*
 * Asks for the thumbnail size with one radio box and keeps the answer in a static, so it outlives
 * the dialog. Create builds the controls with the last choice selected; OK passes the new one
 * through StoreChoice to set_size. Cancel never reaches that path.
 */
#include "printindexdlg.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>

#include "dialoghost.h"
#include "indexlayout.h"
#include "windowcreate.h"

int PrintIndex::_last_size = 1;

wxIMPLEMENT_DYNAMIC_CLASS(PrintIndex, wxDialog);

// Cancel keeps the dialog's own handling: the cancel id.
wxBEGIN_EVENT_TABLE(PrintIndex, wxDialog)
    EVT_BUTTON(wxID_OK, PrintIndex::OnOkClick)
wxEND_EVENT_TABLE()

PrintIndex::PrintIndex()
{
    Create(MainFrameWindow(), ID_PRINTINDEX, _("Print Index"), wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL | wxRESIZE_BORDER);
}

PrintIndex::PrintIndex(wxWindow* parent, wxWindowID id, const wxString& caption,
                       const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool PrintIndex::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& position, const wxSize& size, long style)
{
    // The controls are children of this window, so it must exist first, and fitting needs them in
    // place.
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void PrintIndex::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    wxArrayString choices;
    // Added in table order, so the selected row is itself the size index.
    for (const IndexSize& s : kIndexSizes)
        choices.Add(wxGetTranslation(s.label));
    size_box = new wxRadioBox(this, ID_PRINTINDEX_SIZE, _("Choose thumbnail size:"),
                              wxDefaultPosition, wxDefaultSize, choices, 1, wxRA_SPECIFY_COLS);
    size_box->SetSelection(_last_size);
    column->Add(size_box, 0, wxGROW | wxALL, 10);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void PrintIndex::OnOkClick(wxCommandEvent&)
{
    // This handler replaces the default one for OK, so it has to end the modal loop itself.
    StoreChoice();
    EndModal(wxID_OK);
}

void PrintIndex::StoreChoice()
{
    set_size(size_box->GetSelection());
}

void PrintIndex::set_size(int size)
{
    // A radio box without a selection reports -1, which is ignored; the stored size thus stays a
    // valid index into kIndexSizes.
    if (size >= 0 && size < INDEX_SIZES)
        _last_size = size;
}
