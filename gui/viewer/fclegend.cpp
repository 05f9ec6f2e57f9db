/*
 * Shows the false-colour limits of the viewer's current image and lets the user change them.
 * Values go from the image through UpdateFCLegend into the fields, and from there through
 * SetFCLimits, or as a reset through ResetFCLegend, to FalseColorOn and a redraw of the viewer.
 * The image is looked up again at each use and no pointer to it is kept, so it may change or
 * vanish between calls. Only the address of the scale last painted is remembered, to tell whether
 * the bar needs repainting.
 */
#include "fclegend.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "imager.h"
#include "legendlabels.h"
#include "pimagering.h"
#include "toolwindow.h"
#include "viewerids.h"
#include "windowcreate.h"

FCLegend* gFC = nullptr;

namespace {

// The height is also the number of scale entries OnPaintBar reads, one for each pixel row, so it
// cannot be changed alone.
enum { BAR_WIDTH = 100, BAR_HEIGHT = 256 };

// Null without a viewer, a current image or a false-colour state. A caller that gets a state may
// therefore use the viewer and its image without testing them again.
const FalseColorState* StateOf(Imager* viewer)
{
    PImageRing* ir = viewer ? viewer->GetCurrentIR() : nullptr;
    return ir ? ir->GetFCState() : nullptr;
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(FCLegend, wxFrame);

FCLegend::FCLegend()
{
    Init();
}

FCLegend::FCLegend(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

FCLegend::~FCLegend()
{
    // OnClose may have cleared gFC before the deletion, and a newer legend may have taken it
    // since; that one must stay registered.
    if (gFC == this)
        gFC = nullptr;
}

void FCLegend::Init()
{
    gFC = this;
}

bool FCLegend::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                      const wxSize& size, long style)
{
    return CreateThen(wxFrame::Create(parent, id, title, pos, size, style), [this] {
        CreateControls();
        GetSizer()->Fit(this);
        FitAndCentre(this);
        // This follows the fits because a sizer layout sets the bar's size too.
        bar->SetClientSize(BAR_WIDTH, BAR_HEIGHT);
        SetBackgroundColour(bar->GetBackgroundColour());
        Bind(wxEVT_CLOSE_WINDOW, &FCLegend::OnClose, this);
        Bind(wxEVT_KEY_UP, &FCLegend::OnKeyUp, this);
        Bind(wxEVT_RADIOBUTTON, &FCLegend::OnAuto, this, FID_AUTO);
        Bind(wxEVT_BUTTON, &FCLegend::OnSet, this, wxID_APPLY);
        FocusOwnerOnMouse(this, this);
    });
}

void FCLegend::CreateControls()
{
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    SetSizer(box);
    wxBoxSizer* row1 = new wxBoxSizer(wxHORIZONTAL);
    box->Add(row1, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    bar = new wxPanel(this, FID_BAR, wxDefaultPosition, wxSize(BAR_WIDTH, BAR_HEIGHT));
    bar->SetMinClientSize(wxSize(BAR_WIDTH, BAR_HEIGHT));
    // wxAutoBufferedPaintDC in OnPaintBar requires this background style.
    bar->SetBackgroundStyle(wxBG_STYLE_PAINT);
    bar->Bind(wxEVT_PAINT, &FCLegend::OnPaintBar, this);
    FocusOwnerOnMouse(bar, this);
    row1->Add(bar, 1, wxEXPAND | wxALL, 20);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    row1->Add(column, 0, wxEXPAND);
    topField = new wxTextCtrl(this, FID_STEP7, "255", wxDefaultPosition, wxSize(60, -1));
    column->Add(topField, 0, wxALL, 5);
    // The labels are added from the top down, as the column is filled under the top field. Step 6
    // is kept in labels[5] and has id 15206.
    for (int step = 6; step >= 1; --step) {
        labels[step - 1] = new wxStaticText(this, FID_STEP0 + step, wxString::Format("%d", step));
        column->Add(labels[step - 1], 1, wxALL, 5);
    }
    bottomField = new wxTextCtrl(this, FID_STEP0, "0", wxDefaultPosition, wxSize(60, -1));
    column->Add(bottomField, 0, wxALL, 5);
    // Key events do not travel up to the parent window, so the frame's own binding would miss a
    // Return typed in a field.
    for (wxTextCtrl* field : {topField, bottomField})
        field->Bind(wxEVT_KEY_UP, &FCLegend::OnKeyUp, this);
    wxBoxSizer* row2 = new wxBoxSizer(wxHORIZONTAL);
    box->Add(row2, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    autoButton = new wxRadioButton(this, FID_AUTO, _("Auto"), wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
    autoButton->SetValue(true);
    row2->Add(autoButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // GTK cannot uncheck the only button of a group: checking this hidden
    // one does.
    fixedButton = new wxRadioButton(this, wxID_ANY, wxEmptyString);
    // Made without wxRB_GROUP, this button belongs to the group that Auto started, so checking
    // either one unchecks the other.
    fixedButton->Hide();
    setButton = new wxButton(this, wxID_APPLY, _("Set"));
    row2->Add(setButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

Imager* FCLegend::Viewer() const
{
    // Null when the parent is missing or is not an Imager, which is why callers test the result.
    return dynamic_cast<Imager*>(GetParent());
}

void FCLegend::FocusViewer()
{
    FocusToolOwner(this);
}

bool FCLegend::HideWithoutScale()
{
    // The false is there for callers to return as their own answer.
    Hide();
    return false;
}

bool FCLegend::UpdateFCLegend(int mode)
{
    PImageRing* ir = Viewer() ? Viewer()->GetCurrentIR() : nullptr;
    const FalseColorState* fcs = StateOf(Viewer());
    if (!fcs)
        return HideWithoutScale();
    // Null differs from the address of any scale, so the comparison below asks for a repaint even
    // if the scale is still at the same address.
    if (mode == -1)
        lastScale = nullptr;
    // Only automatic limits in force check it; fixed (1) and not yet
    // computed (-1) do not.
    if (ir->GetFCMode() == 0)
        autoButton->SetValue(true);
    else
        fixedButton->SetValue(true);
    double lim[2] = {0, 0};
    ir->GetFCLimits(lim);
    std::string text[LEGEND_STEPS];
    LegendLabels(lim[0], lim[1], text);
    // ChangeValue sends no text event, so an update from the image does not pass for typing.
    topField->ChangeValue(wxString::FromUTF8(text[LEGEND_STEPS - 1]));
    bottomField->ChangeValue(wxString::FromUTF8(text[0]));
    for (int step = 1; step <= 6; ++step)
        labels[step - 1]->SetLabel(wxString::FromUTF8(text[step]));
    WidenLimitFields();
    // Only OnPaintBar sets lastScale. Until the bar has really been painted, for instance while
    // the legend is hidden, each update asks for the repaint again.
    if ((const void*)fcs->scale != lastScale)
        Refresh();
    return true;
}

// 60 pixels hold only "1.8e+" once GTK has added its padding, which it
// knows only when the field is on screen: widen both fields, once, to show
// the longest limit the legend writes.
void FCLegend::WidenLimitFields()
{
    bool widened = false;
    for (wxTextCtrl* field : {topField, bottomField}) {
        // The text width alone is too small; GetSizeFromTextSize adds the control's own borders
        // and padding.
        const int needed = field->GetSizeFromTextSize(field->GetTextExtent("-8.8e+88").x).x;
        if (field->GetSize().x < needed) {
            field->SetMinSize(wxSize(needed, -1));
            widened = true;
        }
    }
    if (widened)
        Fit();
}

bool FCLegend::SetFCLimits()
{
    PImageRing* ir = Viewer() ? Viewer()->GetCurrentIR() : nullptr;
    if (!StateOf(Viewer()))
        return HideWithoutScale();
    double lo = 0, hi = 0;
    if (!ParseLegendLimit(bottomField->GetValue().ToStdString(), &lo) ||
        !ParseLegendLimit(topField->GetValue().ToStdString(), &hi))
        return false;
    // The upper limit comes first: with 5 in the bottom field and 100 in the top one the call is
    // FalseColorOn(100, 5).
    ir->FalseColorOn(hi, lo);
    Viewer()->Redraw();
    return true;
}

bool FCLegend::ResetFCLegend()
{
    PImageRing* ir = Viewer() ? Viewer()->GetCurrentIR() : nullptr;
    if (!StateOf(Viewer()))
        return HideWithoutScale();
    // Two zeros ask for automatic limits instead of a fixed range.
    ir->FalseColorOn(0, 0);
    Viewer()->Redraw();
    return true;
}

wxString FCLegend::StepText(int i) const
{
    // Steps outside the range are clamped: -3 reads the bottom field and 9 the top one. Step 3
    // reads labels[2].
    if (i <= 0)
        return bottomField->GetValue();
    if (i >= LEGEND_STEPS - 1)
        return topField->GetValue();
    return labels[i - 1]->GetLabel();
}

bool FCLegend::AutoChecked() const
{
    return autoButton->GetValue();
}

void FCLegend::OnClose(wxCloseEvent& event)
{
    Hide();
    if (Imager* viewer = Viewer()) {
        // The menu's check mark and the viewer's mode are reset together, so that they agree once
        // the legend is gone.
        if (wxMenuBar* menus = viewer->GetMenuBar())
            menus->Check(VID_FALSE_COLOR, false);
        viewer->FalseColor(false);
    }
    FocusViewer();
    // A close that can be refused is vetoed, and the hidden window stays ready for use. Only a
    // forced close goes on to destroy it.
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    // Nothing may reach the window between now and its deletion.
    gFC = nullptr;
    Destroy();
}

void FCLegend::OnKeyUp(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_RETURN) {
        event.Skip();
        return;
    }
    // The result is ignored: if a field does not parse, the limits stay as they were and the focus
    // still returns to the viewer.
    SetFCLimits();
    FocusViewer();
}

void FCLegend::OnAuto(wxCommandEvent&)
{
    ResetFCLegend();
    FocusViewer();
}

void FCLegend::OnSet(wxCommandEvent&)
{
    SetFCLimits();
    FocusViewer();
}

void FCLegend::OnPaintBar(wxPaintEvent&)
{
    // The paint DC is created before the early return because a paint handler must make one even
    // when it draws nothing.
    wxAutoBufferedPaintDC dc(bar);
    const FalseColorState* fcs = StateOf(Viewer());
    if (!Viewer() || !Viewer()->Ready() || !fcs || !fcs->scale)
        return;
    lastScale = fcs->scale;
    ++barPaints;
    const int width = bar->GetClientSize().x;
    for (int y = BAR_HEIGHT - 1; y >= 0; --y) {
        // Row 255 at the bottom takes entry 0 and row 0 at the top takes entry 255.
        const uint8_t* c = fcs->scale[BAR_HEIGHT - 1 - y];
        dc.SetPen(wxPen(wxColour(c[0], c[1], c[2]), 1));
        dc.DrawLine(0, y, width, y);
    }
}

bool UpdateFCLegend(int mode)
{
    if (!gFC)
        return true;
    return gFC->UpdateFCLegend(mode);
}
