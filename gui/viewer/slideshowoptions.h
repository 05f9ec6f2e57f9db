// The slide show's options: the interval in whole seconds (0 to 30, 2 at
// every opening) and the boxes "Random", "Full Screen" and "Continuous",
// one bit each of the option word (slideorder.h). OK and Cancel are the
// toolkit's stock buttons and end the modal loop with their ids.
#ifndef BV_SLIDESHOWOPTIONS_H
#define BV_SLIDESHOWOPTIONS_H

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

class wxCheckBox;
class wxSpinCtrl;

enum {
    SLIDE_OPTIONS_ID = 16000,
    SLIDE_RANDOM_ID = 16106,
    SLIDE_FULL_SCREEN_ID = 16108,
    SLIDE_CONTINUOUS_ID = 16109,
    SLIDE_INTERVAL_ID = 16119
};
enum { SLIDE_INTERVAL_MAX = 30, SLIDE_INTERVAL_START = 2 };

class SlideShowOptions : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(SlideShowOptions);

public:
    SlideShowOptions();
    SlideShowOptions(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Always true.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);
    void CreateControls();

    // Each box by its bit: disabled and unchanged when the bit is in both
    // masks, else checked from forceOn, forceOff or value, in that order.
    void set_ss_options(int forceOn, int forceOff, int value);
    bool random_order() const;
    bool continuous() const;
    bool full_scrn() const;
    // random_order() | continuous() << 1 | full_scrn() << 2.
    int get_ss_options() const;
    // Seconds.
    int interval() const;

    wxSpinCtrl* interval_ctrl() const { return intervalCtrl; }
    wxCheckBox* random_box() const { return randomBox; }
    wxCheckBox* full_scrn_box() const { return fullScrnBox; }
    wxCheckBox* continuous_box() const { return continuousBox; }

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString&) { return wxNullIcon; }

private:
    void Init();

    wxSpinCtrl* intervalCtrl;
    wxCheckBox* randomBox;
    wxCheckBox* fullScrnBox;
    wxCheckBox* continuousBox;
};

#endif
