// The false-colour legend: a floating tool frame of the viewer with the
// current image's colour scale as a bar, hottest at the top, and eight
// luminance values along it (legendlabels.h). The top and bottom values
// are editable limits, applied by Return or "Set"; "Auto" returns to
// automatic limits.
//
// Invariants:
// 1. There is at most one; gFC points to it from construction to
//    destruction. Closing it hides it and turns false colour off.
// 2. It is updated whether shown or not, and hides itself when the
//    current image has no false-colour state.
// 3. The bar is repainted only for a scale other than the one it last
//    painted; the labels are rewritten at every update.
#ifndef BV_FCLEGEND_H
#define BV_FCLEGEND_H

#include <wx/frame.h>

class Imager;
class wxPanel;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

enum FCLegendId {
    FID_FRAME = 15000,
    FID_BAR = 15074,
    FID_AUTO = 15107,
    FID_STEP0 = 15200, // the bottom field; 15201 to 15206 the labels, 15207 the top field
    FID_STEP7 = 15207
};

class FCLegend : public wxFrame {
    wxDECLARE_DYNAMIC_CLASS(FCLegend);

public:
    FCLegend();
    FCLegend(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
             const wxSize& size, long style);
    ~FCLegend() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);

    // mode -1 first forgets the scale last painted. False (and hidden)
    // without a current image in false colour.
    bool UpdateFCLegend(int mode);
    // False when either field is not a finite number: nothing changes.
    bool SetFCLimits();
    bool ResetFCLegend();
    static bool ShowToolTips() { return true; }

    // The text of step i (0 bottom to 7 top), and whether Auto is checked.
    wxString StepText(int i) const;
    bool AutoChecked() const;
    // Bar paints so far, for tests.
    int BarPaints() const { return barPaints; }

private:
    void Init();
    void CreateControls();
    Imager* Viewer() const;
    void FocusViewer();
    bool HideWithoutScale();
    void WidenLimitFields();
    void OnClose(wxCloseEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnAuto(wxCommandEvent& event);
    void OnSet(wxCommandEvent& event);
    void OnPaintBar(wxPaintEvent& event);

    wxPanel* bar = nullptr;
    wxTextCtrl* topField = nullptr;
    wxStaticText* labels[6] = {};
    wxTextCtrl* bottomField = nullptr;
    wxRadioButton* autoButton = nullptr;
    wxRadioButton* fixedButton = nullptr;
    wxWindow* setButton = nullptr;
    // Not owned: identifies the scale the bar shows.
    const void* lastScale = nullptr;
    int barPaints = 0;
};

// The one legend; null while none exists.
extern FCLegend* gFC;

// Updates the legend when it exists; true otherwise.
bool UpdateFCLegend(int mode);

#endif
