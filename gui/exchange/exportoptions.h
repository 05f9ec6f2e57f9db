// The image export options dialog: quality, largest dimension, print crop
// and the five switches of ImageExportBits (exportnames.h). It only holds
// values: the export command sets them before showing it and reads them
// back on OK. Disabled boxes count with their state.
#ifndef BV_EXPORTOPTIONS_H
#define BV_EXPORTOPTIONS_H

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>

enum {
    ID_IMAGEEXPORTOPTIONS = 17500,
    ID_IEXP_QUALITY = 17501,
    ID_IEXP_SIZE = 17502,
    ID_IEXP_CROP = 17503,
    ID_IEXP_TONEMAP = 17504,
    ID_IEXP_HUMAN = 17505,
    ID_IEXP_SAVEHDR = 17506,
    ID_IEXP_OVERWRITE = 17507,
    ID_IEXP_RENAME = 17508
};

// Largest dimensions offered, ended by 0 (the "Original" entry).
extern const int ImgSizeTab[];

class ImageExportOptions : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(ImageExportOptions);

public:
    ImageExportOptions();
    ImageExportOptions(wxWindow* parent, wxWindowID id = ID_IMAGEEXPORTOPTIONS,
                       const wxString& caption = _("Image Export Options"),
                       const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxSize(400, 300),
                       long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id = ID_IMAGEEXPORTOPTIONS,
                const wxString& caption = _("Image Export Options"),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE);
    void Init();
    void CreateControls();

    int quality() const { return quality_slider->GetValue(); }
    void setQuality(int q) { quality_slider->SetValue(q); }
    int imgIdx() const { return size_choice->GetSelection(); }
    void setImgIdx(int i) { size_choice->SetSelection(i); }
    // The largest dimension of the selected entry; 0 for "Original".
    int imgSize() const;
    int maxImgIdx() const { return int(size_choice->GetCount()); }
    int cropIdx() const { return crop_choice->GetSelection(); }
    void setCropIdx(int i) { crop_choice->SetSelection(i); }
    // The selected crop entry's text, such as "4x6".
    wxString cropVal() const { return crop_choice->GetStringSelection(); }
    bool tonemap() const { return tonemap_box->GetValue(); }
    bool human() const { return human_box->GetValue(); }
    bool saveHDR() const { return hdr_box->GetValue(); }
    bool overwrite() const { return overwrite_box->GetValue(); }
    bool rename() const { return rename_box->GetValue(); }
    // ImageExportBits of the checked boxes, disabled ones included.
    int get_iexp_options() const;
    // A bit in both on and off disables its box and keeps its state.
    void set_iexp_options(int on, int off, int current);

private:
    wxSlider* quality_slider;
    wxChoice* size_choice;
    wxChoice* crop_choice;
    wxCheckBox* tonemap_box;
    wxCheckBox* human_box;
    wxCheckBox* hdr_box;
    wxCheckBox* overwrite_box;
    wxCheckBox* rename_box;
};

#endif
