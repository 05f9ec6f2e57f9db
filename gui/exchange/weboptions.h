// The web export options dialog: quality, inline picture size, linked
// picture multiplier and the boxes of WebExportBits (webtext.h). It only
// holds values; the album command sets and reads it. Disabled boxes
// count with their state.
#ifndef BV_WEBOPTIONS_H
#define BV_WEBOPTIONS_H

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>

enum {
    ID_WEBEXPORTOPTIONS = 17400,
    ID_WEB_QUALITY = 17401,
    ID_WEB_IMGSIZE = 17402,
    ID_WEB_LINKED = 17403,
    ID_WEB_TONEMAP = 17404,
    ID_WEB_HUMAN = 17405,
    ID_WEB_SAVEHDR = 17406,
    ID_WEB_LINKORIG = 17407,
    ID_WEB_TITLE = 17408, // then caption, date, settings, file info, origin, other
    ID_WEB_OTHER = 17414
};

class WebExportOptions : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(WebExportOptions);
    wxDECLARE_EVENT_TABLE();

public:
    WebExportOptions();
    WebExportOptions(wxWindow* parent, wxWindowID id = ID_WEBEXPORTOPTIONS,
                     const wxString& caption = _("Web Export Options"),
                     const wxPoint& position = wxDefaultPosition,
                     const wxSize& size = wxSize(400, 300), long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id = ID_WEBEXPORTOPTIONS,
                const wxString& caption = _("Web Export Options"),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxDEFAULT_DIALOG_STYLE);
    void Init();
    void CreateControls();

    int quality() const { return quality_slider->GetValue(); }
    void setQuality(int q) { quality_slider->SetValue(q); }
    int imgSize() const { return size_slider->GetValue(); }
    void setImgSize(int s) { size_slider->SetValue(s); }
    // 1: no linked pictures; 2 to 7 the multiples; 8 full size.
    int limgMult() const { return linked_choice->GetSelection() + 1; }
    void setLimgMult(int m) { linked_choice->SetSelection(m - 1); }
    int maxLimgMult() const { return int(linked_choice->GetCount()); }
    bool tonemap() const { return box(0); }
    bool human() const { return box(1); }
    bool saveHDR() const { return box(2); }
    bool linkOrig() const { return box(3); }
    bool showTitle() const { return box(4); }
    bool showCaption() const { return box(5); }
    bool showDate() const { return box(6); }
    bool showSettings() const { return box(7); }
    bool showFinfo() const { return box(8); }
    bool showOrigin() const { return box(9); }
    bool showOther() const { return box(10); }
    // WebExportBits of the checked boxes, disabled ones included.
    int get_web_options() const;
    // A bit in both on and off disables its box and keeps its state.
    void set_web_options(int on, int off, int current);

    enum { NBOXES = 11 };

private:
    bool box(int i) const { return boxes[i]->GetValue(); }
    wxSizer* LeftColumn();
    wxSizer* RightColumn();

    wxSlider* quality_slider;
    wxSlider* size_slider;
    wxChoice* linked_choice;
    // In the order tone-map, human, HDR data, link, title, caption, date,
    // settings, file information, origin, other.
    wxCheckBox* boxes[NBOXES];
};

#endif
