/*
 * Builds the dialog in two steps: Init nulls both pointers, then Create makes the window and hands
 * CreateThen the step that adds the controls. The owner works through ReportWindowOps, and Clear
 * needs the text area that Create made.
 */
#include "details_window.h"
#include "windowcreate.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

Details_Window::Details_Window(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

Details_Window::~Details_Window()
{
    // Nulled only while it still points here, so a newer window registered in the same place is
    // kept. The owner's pointer variable must outlive this window.
    if (ownerRef && *ownerRef == this)
        *ownerRef = nullptr;
}

void Details_Window::Init()
{
    textCtrl = nullptr;
    ownerRef = nullptr;
}

bool Details_Window::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos, const wxSize& size, long style)
{
    // Command events from the controls stop at this dialog instead of climbing to the parent's
    // handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, title, pos, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

// No close handler of its own: the toolkit hides a modeless dialog that is
// asked to close.
void Details_Window::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    wxButton* close = new wxButton(this, wxID_CLOSE, _("&Close"));
    column->Add(close, 0, wxALIGN_RIGHT | wxALL, 5);
    textCtrl = new wxTextCtrl(this, DETAILS_TEXT_ID, wxEmptyString, wxDefaultPosition,
                              wxSize(400, 300),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL |
                                  wxTE_NOHIDESEL);
    // Proportion 1 gives the text area the height gained by resizing.
    column->Add(textCtrl, 1, wxEXPAND | wxALL, 5);
    close->Bind(wxEVT_BUTTON, &Details_Window::OnCloseClick, this);
}

void Details_Window::Clear()
{
    textCtrl->Clear();
}

void Details_Window::OnCloseClick(wxCommandEvent&)
{
    Close();
}
