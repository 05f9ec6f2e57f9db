// The Save Options dialog of the viewer's Save As: which of the viewer's
// treatments the saved file takes over, and the compression quality.
#ifndef BV_SAVEOPTIONS_H
#define BV_SAVEOPTIONS_H

#include <wx/dialog.h>

class wxCheckBox;
class wxSlider;

// One bit per box; the bit numbers are the boxes' positions.
enum SaveOptionBits {
    SOB_HDR = 0x1,         // "Save in high dynamic range"
    SOB_ORIENT_CROP = 0x2, // "Apply orientation and cropping"
    SOB_ZOOM = 0x4,        // "Apply zoom (resample)"
    SOB_SELECTION = 0x8,   // "Save selection only"
    SOB_ALL = 0xF
};

enum {
    SAVE_OPTIONS_ID = 16400,
    SAVE_HDR_ID = 16401,
    SAVE_ORIENT_CROP_ID = 16402,
    SAVE_ZOOM_ID = 16403,
    SAVE_SELECTION_ID = 16404,
    SAVE_QUALITY_ID = 16405,
    SAVE_QUALITY_MIN = 45,
    SAVE_QUALITY_MAX = 100
};

// The masks the viewer's state gives the boxes: all bits in both (every
// box disabled), then each treatment that applies opened up.
struct SaveOptionMasks {
    int forceOn = SOB_ALL;
    int forceOff = SOB_ALL;
};

// What decides which boxes the user may change.
struct SaveFacts {
    double zoom = 1;       // the view's effective zoom
    bool hdr = false;      // high dynamic range data
    bool turned = false;   // a rotation or flip
    bool cropped = false;  // a crop narrower than the picture
    bool redEye = false;   // red-eye regions in the record
    bool spots = false;    // spot-metered regions in the record
    bool selection = false; // a selection smaller than the picture
};

SaveOptionMasks SaveMasks(const SaveFacts& facts);

class SaveOptions : public wxDialog {
public:
    SaveOptions() {}
    SaveOptions(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);

    void set_quality(int quality, bool enable);
    int get_quality() const;
    // A bit in both masks disables its box and leaves its mark; otherwise
    // the box is enabled, checked from forceOn, unchecked from forceOff,
    // else as value says.
    void set_save_options(int forceOn, int forceOff, int value);
    // A disabled box counts as off.
    bool get_hdr() const { return IsOn(hdrBox); }
    bool get_orient_crop() const { return IsOn(orientCropBox); }
    bool get_zoom() const { return IsOn(zoomBox); }
    bool get_sel() const { return IsOn(selBox); }
    int get_save_options() const;

    static bool ShowToolTips() { return true; }

private:
    void CreateControls();
    static bool IsOn(const wxCheckBox* box);

    wxCheckBox* hdrBox = nullptr;
    wxCheckBox* orientCropBox = nullptr;
    wxCheckBox* zoomBox = nullptr;
    wxCheckBox* selBox = nullptr;
    wxSlider* qualitySlider = nullptr;

    wxDECLARE_DYNAMIC_CLASS(SaveOptions);
};

#endif
