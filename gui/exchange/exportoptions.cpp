/*
 * Builds the image export dialog and translates between its controls and the plain values the
 * export command uses. Both constructors null the control pointers first; the controls exist only
 * after the window itself has been created, so no value may be read or set before Create has
 * succeeded. Positions carry meaning: a size is looked up by its entry's index, and the check
 * boxes are read by pairing them with option bits in order.
 */
#include "exportoptions.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "checkboxmask.h"
#include "qualitymarks.h"
#include "exportnames.h"
#include "windowcreate.h"

// An index here is also the entry's index in size_choice, so adding or moving a size changes what
// a given index means. The header's extern declaration gives the array external linkage, which a
// const array would otherwise lack.
const int ImgSizeTab[] = {256, 320, 512, 640, 720, 1024, 1280, 1920, 0};

namespace {

const char* const kCropEntries[] = {"Off", "3x5", "4x6", "5x7", "8x10", "11x17"};
// Same order as the boxes array in get_iexp_options; changing one order alone would report a box
// under another box's bit.
const int kBoxBits[] = {IEB_TONEMAP, IEB_HUMAN, IEB_SAVEHDR, IEB_OVERWRITE, IEB_RENAME};

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ImageExportOptions, wxDialog);

ImageExportOptions::ImageExportOptions()
{
    Init();
}

ImageExportOptions::ImageExportOptions(wxWindow* parent, wxWindowID id, const wxString& caption,
                                       const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void ImageExportOptions::Init()
{
    quality_slider = nullptr;
    size_choice = nullptr;
    crop_choice = nullptr;
    tonemap_box = nullptr;
    human_box = nullptr;
    hdr_box = nullptr;
    overwrite_box = nullptr;
    rename_box = nullptr;
}

bool ImageExportOptions::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                const wxPoint& position, const wxSize& size, long style)
{
    // Keeps the dialog's command events from travelling on to the parent window's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void ImageExportOptions::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    column->Add(new wxStaticText(this, wxID_STATIC, _("Compression Quality")), 0, wxALL, 5);
    quality_slider = new wxSlider(this, ID_IEXP_QUALITY, 80, 0, 100, wxDefaultPosition,
                                  wxSize(300, -1), wxSL_HORIZONTAL | wxSL_LABELS);
    column->Add(quality_slider, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    column->Add(qualityMarks(this, 5), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    wxArrayString sizes;
    for (int i = 0; ImgSizeTab[i]; ++i)
        sizes.Add(wxString::Format("%d", ImgSizeTab[i]));
    // Added last, at index 8, which is the position of the table's closing 0.
    sizes.Add(_("Original"));
    column->Add(new wxStaticText(this, wxID_STATIC, _("Maximum Image Dimension")), 0, wxALL, 5);
    size_choice = new wxChoice(this, ID_IEXP_SIZE, wxDefaultPosition, wxDefaultSize, sizes);
    size_choice->SetSelection(0);
    column->Add(size_choice, 0, wxLEFT | wxRIGHT, 5);

    wxArrayString crops;
    // Translated when the dialog is built, so cropVal returns the text in the user's language.
    for (const char* entry : kCropEntries)
        crops.Add(wxGetTranslation(entry));
    column->Add(new wxStaticText(this, wxID_STATIC, _("Auto Crop")), 0, wxALL, 5);
    crop_choice = new wxChoice(this, ID_IEXP_CROP, wxDefaultPosition, wxDefaultSize, crops);
    crop_choice->SetSelection(0);
    column->Add(crop_choice, 0, wxLEFT | wxRIGHT, 5);

    tonemap_box = new wxCheckBox(this, ID_IEXP_TONEMAP, _("Tone-map HDR Images"));
    human_box = new wxCheckBox(this, ID_IEXP_HUMAN, _("Human Visual Response"));
    hdr_box = new wxCheckBox(this, ID_IEXP_SAVEHDR, _("Include HDR Image Data"));
    overwrite_box = new wxCheckBox(this, ID_IEXP_OVERWRITE, _("Overwrite Images"));
    rename_box = new wxCheckBox(this, ID_IEXP_RENAME, _("Rename Images"));
    for (wxCheckBox* box : {tonemap_box, human_box, hdr_box, overwrite_box, rename_box}) {
        box->SetValue(false);
        column->Add(box, 0, wxALL, 5);
    }

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    wxButton* ok = new wxButton(this, wxID_OK, _("&OK"));
    ok->SetDefault(); // Enter presses it
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    // Realize puts the buttons in the platform's order, so it must follow the last AddButton.
    buttons->Realize();
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
}

int ImageExportOptions::imgSize() const
{
    const int i = imgIdx();
    // No selection (-1) also gives 0. Index 2 gives 512.
    return i >= 0 && i < maxImgIdx() ? ImgSizeTab[i] : 0;
}

int ImageExportOptions::get_iexp_options() const
{
    wxCheckBox* const boxes[] = {tonemap_box, human_box, hdr_box, overwrite_box, rename_box};
    return getCheckboxWord(boxes, kBoxBits, 5, true);
}

void ImageExportOptions::set_iexp_options(int on, int off, int current)
{
    wxCheckBox* const boxes[] = {tonemap_box, human_box, hdr_box, overwrite_box, rename_box};
    for (int i = 0; i < 5; ++i)
        setCheckboxMask(boxes[i], i, on, off, current);
}
