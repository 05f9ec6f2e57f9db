/*
 * Builds the HDR options dialog and translates between its check boxes and the option word. One
 * table ties each box's identifier and label to its bit number, and the boxes array is indexed by
 * that bit, not by place on screen. CreateControls has to run before the boxes can be set or read;
 * until then the setters do nothing and the word reads as 0.
 */
#include "hdroptions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "checkboxmask.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(HDROptions, wxDialog);

namespace {

// The boxes in grid order (row by row, left then right), which is also
// the order of their identifiers.
struct HDRBox {
    int id;
    int bitNumber;
    const char* label;
};

// Grid order and bit order differ: Align Images is the second box but bit 4, which is 0x10 in the
// option word.
const HDRBox kBoxes[] = {
    {ID_HDR_USE_RESPONSE, 0, "Use Saved Response"},
    {ID_HDR_ALIGN, 4, "Align Images"},
    {ID_HDR_SAVE_RESPONSE, 1, "Save New Response"},
    {ID_HDR_FINE_TUNE, 5, "Fine-tune Exposures"},
    {ID_HDR_REMOVE_FLARE, 2, "Remove Lens Flare"},
    {ID_HDR_SKIP_EXTRA, 6, "Skip Extra Exposures"},
    {ID_HDR_REMOVE_GHOSTS, 3, "Remove Ghosts"},
};

} // namespace

HDROptions::HDROptions() {}

HDROptions::HDROptions(wxWindow* parent, wxWindowID id, const wxString& caption,
                       const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool HDROptions::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& position, const wxSize& size, long style)
{
    // Keeps command events of the dialog's controls from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void HDROptions::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    descr = new wxStaticText(this, wxID_STATIC, "Static text");
    column->Add(descr, 0, wxGROW | wxALL, 15);
    // Seven boxes fill all but the last of the eight cells, and the button row takes that one. Row
    // 3, counted from zero, is the last and absorbs extra height.
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 2, 0, 0);
    grid->AddGrowableRow(3);
    column->Add(grid, 1, wxGROW | wxALL, 5);
    for (const HDRBox& b : kBoxes) {
        wxCheckBox* box = new wxCheckBox(this, b.id, b.label);
        box->SetValue(true);
        boxes[b.bitNumber] = box;
        grid->Add(box, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, "&OK"));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "&Cancel"));
    // The standard button sizer lays out its buttons only once Realize is called, after the last
    // AddButton.
    buttons->Realize();
    grid->Add(buttons, 0, wxGROW | wxRIGHT | wxTOP | wxBOTTOM, 5);
}

void HDROptions::set_cam_descr(const wxString& text)
{
    if (descr)
        descr->SetLabel(text);
}

void HDROptions::set_hdr_options(int forceOn, int forceOff, int value)
{
    for (const HDRBox& b : kBoxes)
        if (boxes[b.bitNumber])
            setCheckboxMask(boxes[b.bitNumber], b.bitNumber, forceOn, forceOff, value);
}

wxCheckBox* HDROptions::Box(int bit) const
{
    // Expects exactly one bit: 0x10 gives boxes[4], while a combination such as 0x11 or a bit
    // above 0x40 gives null.
    for (int n = 0; n < 7; n++)
        if (bit == 1 << n)
            return boxes[n];
    return nullptr;
}

bool HDROptions::Get(int bit) const
{
    const wxCheckBox* box = Box(bit);
    // A disabled box reads as off even while it shows a check mark.
    return box && box->IsEnabled() && box->GetValue();
}

int HDROptions::get_hdr_options() const
{
    int word = 0;
    // Align and Skip Extra alone give 0x10 | 0x40 = 0x50.
    for (int n = 0; n < 7; n++)
        if (Get(1 << n))
            word |= 1 << n;
    return word;
}

wxBitmap HDROptions::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon HDROptions::GetIconResource(const wxString&) { return wxNullIcon; }
