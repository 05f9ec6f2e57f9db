// The HDR options dialog: a camera description over seven check boxes
// and OK / Cancel. The HDR command decides which boxes may change and
// reads back one option word; a disabled box counts as off.
#ifndef BV_HDROPTIONS_H
#define BV_HDROPTIONS_H

#include <wx/dialog.h>

class wxCheckBox;
class wxStaticText;

// The option word, one bit per box.
enum HDROptionBits {
    HDRO_USE_RESPONSE = 0x01,
    HDRO_SAVE_RESPONSE = 0x02,
    HDRO_REMOVE_FLARE = 0x04,
    HDRO_REMOVE_GHOSTS = 0x08,
    HDRO_ALIGN = 0x10,
    HDRO_FINE_TUNE = 0x20,
    HDRO_SKIP_EXTRA = 0x40
};

enum {
    ID_HDROPTIONS = 16700,
    ID_HDR_USE_RESPONSE = 16703,
    ID_HDR_ALIGN = 16704,
    ID_HDR_SAVE_RESPONSE = 16705,
    ID_HDR_FINE_TUNE = 16706,
    ID_HDR_REMOVE_FLARE = 16707,
    ID_HDR_SKIP_EXTRA = 16708,
    ID_HDR_REMOVE_GHOSTS = 16709
};

class HDROptions : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(HDROptions);

public:
    HDROptions();
    HDROptions(wxWindow* parent, wxWindowID id, const wxString& caption,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
               long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    void CreateControls();

    void set_cam_descr(const wxString& text);
    // Each box from its bit: disabled when in both masks, else checked by
    // forceOn, unchecked by forceOff, or as value says.
    void set_hdr_options(int forceOn, int forceOff, int value);

    // True when the box is enabled and checked.
    bool get_use_resp() const { return Get(HDRO_USE_RESPONSE); }
    bool get_save_resp() const { return Get(HDRO_SAVE_RESPONSE); }
    bool get_rm_flare() const { return Get(HDRO_REMOVE_FLARE); }
    bool get_rm_ghosts() const { return Get(HDRO_REMOVE_GHOSTS); }
    bool get_align() const { return Get(HDRO_ALIGN); }
    bool get_tune_exp() const { return Get(HDRO_FINE_TUNE); }
    bool get_skip_exp() const { return Get(HDRO_SKIP_EXTRA); }
    int get_hdr_options() const;

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxStaticText* description() const { return descr; }
    // The box of an option bit; null before the controls exist.
    wxCheckBox* Box(int bit) const;

private:
    bool Get(int bit) const;

    wxStaticText* descr = nullptr;
    wxCheckBox* boxes[7] = {};
};

#endif
