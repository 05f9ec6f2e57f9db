/*
 * Decides which save treatments are open to the user and runs the dialog that offers them.
 * SaveMasks turns the viewer's state into two masks, set_save_options applies them to the boxes,
 * and get_save_options reads the choice back as one word of bits. The controls exist only after
 * Create has succeeded, so the setters and get_quality must wait for it.
 */
#include "saveoptions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "checkboxmask.h"
#include "qualitymarks.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(SaveOptions, wxDialog);

SaveOptionMasks SaveMasks(const SaveFacts& f)
{
    SaveOptionMasks m;
    // Clearing a bit in one mask enables its box, and the mask that keeps the bit sets the mark.
    // Here only forceOff keeps it, so zoom starts unchecked. A zoom of 1.5 gives forceOn 0xB and
    // forceOff 0xF; 1.03 counts as unzoomed and leaves the box disabled.
    if (f.zoom < 0.95 || f.zoom > 1.05)
        m.forceOn &= ~SOB_ZOOM;
    // The opposite case: the bit stays in forceOn, so the box opens checked.
    if (f.hdr)
        m.forceOff &= ~SOB_HDR;
    // Spot-metered regions open this box only for data that is not high dynamic range; the other
    // three facts open it regardless.
    if (f.turned || f.cropped || f.redEye || (f.spots && !f.hdr))
        m.forceOff &= ~SOB_ORIENT_CROP;
    if (f.selection)
        m.forceOn &= ~SOB_SELECTION;
    return m;
}

SaveOptions::SaveOptions(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool SaveOptions::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, title, pos, size, style), [this] {
        CreateControls();
        // Fit sizes the window to its controls, overriding the size passed to Create.
        GetSizer()->Fit(this);
        Centre();
    });
}

void SaveOptions::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    column->Add(inner, 1, wxEXPAND | wxALL, 10);
    hdrBox = new wxCheckBox(this, SAVE_HDR_ID, _("Save in high dynamic range"));
    orientCropBox = new wxCheckBox(this, SAVE_ORIENT_CROP_ID, _("Apply orientation and cropping"));
    zoomBox = new wxCheckBox(this, SAVE_ZOOM_ID, _("Apply zoom (resample)"));
    selBox = new wxCheckBox(this, SAVE_SELECTION_ID, _("Save selection only"));
    for (wxCheckBox* box : {hdrBox, orientCropBox, zoomBox, selBox})
        inner->Add(box, 0, wxALL, 5);
    inner->AddSpacer(5);
    inner->Add(new wxStaticText(this, wxID_STATIC, _("Compression Quality")), 0, wxALL, 5);
    qualitySlider = new wxSlider(this, SAVE_QUALITY_ID, 80, SAVE_QUALITY_MIN, SAVE_QUALITY_MAX,
                                 wxDefaultPosition, wxSize(230, -1),
                                 wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS);
    inner->Add(qualitySlider, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    inner->Add(qualityMarks(this, 0), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    inner->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
}

void SaveOptions::set_quality(int quality, bool enable)
{
    // The value is set even when the slider is disabled, and get_quality still reports it then,
    // unlike the boxes, which read as off.
    qualitySlider->SetValue(quality);
    qualitySlider->Enable(enable);
}

int SaveOptions::get_quality() const
{
    return qualitySlider->GetValue();
}

void SaveOptions::set_save_options(int forceOn, int forceOff, int value)
{
    // The order must follow the bit numbers of SaveOptionBits: index 2 is zoomBox because SOB_ZOOM
    // is 1 << 2.
    wxCheckBox* boxes[4] = {hdrBox, orientCropBox, zoomBox, selBox};
    for (int bit = 0; bit < 4; ++bit)
        setCheckboxMask(boxes[bit], bit, forceOn, forceOff, value);
}

bool SaveOptions::IsOn(const wxCheckBox* box)
{
    // Before Create the pointers are null and read as off. A disabled box may still show a mark,
    // so its value alone is not enough.
    return box && box->IsEnabled() && box->GetValue();
}

int SaveOptions::get_save_options() const
{
    return (get_hdr() ? SOB_HDR : 0) | (get_orient_crop() ? SOB_ORIENT_CROP : 0) |
           (get_zoom() ? SOB_ZOOM : 0) | (get_sel() ? SOB_SELECTION : 0);
}
