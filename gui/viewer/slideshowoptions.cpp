/*
 * Asks for the settings of a slide show in a dialog and turns its three check boxes into bits of
 * one option word and back. Either constructor starts with null control pointers; Create then
 * makes the window and, inside it, the controls. Setting or reading options needs those controls,
 * so both come after Create. The answers are read straight from the controls, with no second copy
 * to keep in step.
 */
#include "slideshowoptions.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "checkboxmask.h"
#include "slideorder.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(SlideShowOptions, wxDialog);

namespace {

const int kCentred = wxALIGN_CENTER_VERTICAL | wxALL;

// Bit numbers of the option word.
enum { RANDOM_BIT = 0, CONTINUOUS_BIT = 1, FULL_SCREEN_BIT = 2 };

} // namespace

// Makes no window yet: after this constructor the caller must still run Create.
SlideShowOptions::SlideShowOptions()
{
    Init();
}

SlideShowOptions::SlideShowOptions(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

void SlideShowOptions::Init()
{
    intervalCtrl = nullptr;
    randomBox = nullptr;
    fullScrnBox = nullptr;
    continuousBox = nullptr;
}

bool SlideShowOptions::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& pos, const wxSize& size, long style)
{
    // Keeps command events of the controls from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // The wxDialog::Create argument is evaluated before CreateThen runs, so the window exists when
    // the controls take it as their parent.
    return CreateThen(wxDialog::Create(parent, id, title, pos, size, style, "dialog"), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void SlideShowOptions::CreateControls()
{
    // The dialog owns this sizer once it is set, and the sizer owns those added to it, so none is
    // deleted here.
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    row->Add(new wxStaticText(this, wxID_STATIC, _("Interval (seconds)")), 0, kCentred, 5);
    intervalCtrl = new wxSpinCtrl(this, SLIDE_INTERVAL_ID, wxEmptyString, wxDefaultPosition,
                                  wxSize(70, -1), wxSP_ARROW_KEYS, 0, SLIDE_INTERVAL_MAX,
                                  SLIDE_INTERVAL_START);
    // GTK draws its buttons beside the number: at 70 pixels they would
    // stand outside the dialog.
    intervalCtrl->SetMinSize(wxSize(std::max(70, intervalCtrl->GetBestSize().x), -1));
    row->Add(intervalCtrl, 0, kCentred, 5);

    // Two columns and as many rows as needed: Random and Full Screen share the first, Continuous
    // stands below Random.
    wxFlexGridSizer* boxes = new wxFlexGridSizer(0, 2, 0, 0);
    column->Add(boxes, 0, wxEXPAND | wxALL, 10);
    randomBox = new wxCheckBox(this, SLIDE_RANDOM_ID, _("Random"));
    boxes->Add(randomBox, 1, kCentred, 5);
    fullScrnBox = new wxCheckBox(this, SLIDE_FULL_SCREEN_ID, _("Full Screen"));
    boxes->Add(fullScrnBox, 1, kCentred, 5);
    continuousBox = new wxCheckBox(this, SLIDE_CONTINUOUS_ID, _("Continuous"));
    boxes->Add(continuousBox, 0, kCentred, 5);

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    // Puts the buttons in the platform's order, so it must follow the last AddButton.
    buttons->Realize();
    column->Add(buttons, 0, wxALL, 10);
}

// With both masks 0 and value 5 (binary 101), Random and Full Screen are checked and Continuous is
// cleared.
void SlideShowOptions::set_ss_options(int forceOn, int forceOff, int value)
{
    setCheckboxMask(randomBox, RANDOM_BIT, forceOn, forceOff, value);
    setCheckboxMask(continuousBox, CONTINUOUS_BIT, forceOn, forceOff, value);
    setCheckboxMask(fullScrnBox, FULL_SCREEN_BIT, forceOn, forceOff, value);
}

bool SlideShowOptions::random_order() const
{
    return randomBox->GetValue();
}

bool SlideShowOptions::continuous() const
{
    return continuousBox->GetValue();
}

bool SlideShowOptions::full_scrn() const
{
    return fullScrnBox->GetValue();
}

int SlideShowOptions::get_ss_options() const
{
    return (random_order() ? SSB_RANDOM : 0) | (continuous() ? SSB_CONTINUOUS : 0) |
           (full_scrn() ? SSB_FULL_SCREEN : 0);
}

int SlideShowOptions::interval() const
{
    return intervalCtrl->GetValue();
}
