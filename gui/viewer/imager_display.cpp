// The viewer's display settings of the current image: zoom steps, manual
// exposure by stepper and wheel, false colour, and the histogram and
// legend windows. Every setting lives in the image; the controls mirror it.
#include <string>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>

#include "fclegend.h"
#include "histogram.h"
#include "imagepanel.h"
#include "imager.h"
#include "toolwindow.h"
#include "viewerexposure.h"
#include "viewerids.h"
#include "viewerzoom.h"

int Imager::ClosestZoomIndex(double zoom, int dir)
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::ClosestZoomIndex(zoom, dir);
}

void Imager::SetZoom()
{
    SetZoomFromChoice();
}

// The image's actual zoom is passed along with the chosen index, because an index such as Fit
// names no fixed zoom.
void Imager::StepZoom(int dir)
{
    PImageRing* ir = ring.Current();
    if (!ir)
        return;
    const int from = zoomChoice->GetSelection();
    const int to = StepZoomIndex(from, dir, ir->GetZoom(nullptr));
    if (to == from)
        return;
    // Setting the selection from code sends no choice event, so the new level has to be applied by
    // the next call.
    zoomChoice->SetSelection(to);
    SetZoomFromChoice();
}

bool Imager::ManualExposure(double m)
{
    PImageRing* ir = ring.Current();
    // Ready is also false for an empty ring, so ir is not null below this point.
    if (!Ready())
        return false;
    // Holds a running show before the exposure changes, so that a tick does not bring the next
    // slide during the redraw.
    PreemptSlide();
    if (m <= 1e-7) {
        double current = 1;
        ir->GetExposure(&current);
        std::string text(expValue->GetLabel().utf8_str());
        // The label's text is passed by address and written back afterwards, so the call can
        // correct what is shown.
        m = ControlsMultiplier(current, expStepper->GetValue(), &text);
        expValue->SetLabel(wxString::FromUTF8(text));
    }
    ir->SetExposure(m);
    autoBox->SetValue(false);
    localBox->SetValue(false);
    Redraw();
    // The next slide waits until the new exposure has been seen.
    DelayNextSlide();
    return true;
}

bool Imager::FalseColor(bool on)
{
    PImageRing* ir = ring.Current();
    if (!Ready())
        return false;
    // True means the wanted state holds, not that anything changed; in this case a running show
    // goes on and nothing is redrawn.
    if (ir->FalseColorIsOn() == on)
        return true;
    StopShow();
    if (on)
        ir->FalseColorOn(0, 0);
    else
        ir->FalseColorOff();
    Redraw();
    return true;
}

void Imager::OnExposureSpin(wxSpinEvent&)
{
    // Zero is below the 1e-7 limit, so the multiplier is taken from the controls.
    ManualExposure(0);
}

// Every wheel turn restarts the one-shot timer, so a quick series of turns moves the stepper and
// text at once but renders once, after the last turn. The event is not skipped, which keeps the
// stepper from also handling the wheel itself.
void Imager::OnExposureWheel(wxMouseEvent& event)
{
    exposureTimer.Stop();
    const int s = WheelStepperValue(expStepper->GetValue(), event.GetWheelRotation(),
                                    event.GetWheelDelta());
    expStepper->SetValue(s);
    expValue->SetLabel(ExposureText(s));
    exposureTimer.Start(EXP_WHEEL_DELAY_MS, wxTIMER_ONE_SHOT);
}

void Imager::OnExposureTimer(wxTimerEvent&)
{
    ManualExposure(0);
}

void Imager::OnExposureEnter(wxMouseEvent& event)
{
    expStepper->SetFocus();
    event.Skip();
}

void Imager::OnExposureLeave(wxMouseEvent& event)
{
    // Focus goes to the image panel wherever it was before the pointer entered, for example in the
    // title field.
    imagePanel->SetFocus();
    event.Skip();
}

void Imager::ToggleFalseColor()
{
    // wxWidgets flips a check item before sending its command, so this is already the new state.
    const bool on = viewMenu->IsChecked(VID_FALSE_COLOR);
    FalseColor(on);
    if (!on) {
        if (gFC)
            gFC->Hide();
        return;
    }
    // The new window's address is not kept here: the code relies on gFC being set during
    // construction, as it is used right after.
    if (!gFC)
        new FCLegend(this, FID_FRAME, _("False Color"), wxDefaultPosition, wxSize(400, 300),
                     kToolWindowStyle);
    gFC->Show();
    gFC->UpdateFCLegend(-1);
}

// The first call creates the window; later calls hide or show that same one, and it is updated
// when shown again.
void Imager::ToggleHistogram()
{
    if (!gHistogram) {
        (new Histogram(this, HID_FRAME, _("Histogram"), wxDefaultPosition, wxDefaultSize,
                       kToolWindowStyle))
            ->Show();
        return;
    }
    if (gHistogram->IsShown()) {
        gHistogram->Hide();
        return;
    }
    gHistogram->Show();
    UpdateHistogram(-1);
}

void Imager::CloseDisplayWindows()
{
    if (gHistogram)
        gHistogram->Close(true);
    if (gFC)
        gFC->Close(true);
}

void Imager::BindDisplayEvents()
{
    // Spin events travel up from the stepper and can be caught by the frame by id. Wheel, enter
    // and leave events do not, so they are bound on the stepper itself.
    Bind(wxEVT_SPIN, &Imager::OnExposureSpin, this, VID_EXP_STEPPER);
    Bind(wxEVT_TIMER, &Imager::OnExposureTimer, this, VID_EXPOSURE_TIMER);
    expStepper->Bind(wxEVT_MOUSEWHEEL, &Imager::OnExposureWheel, this);
    expStepper->Bind(wxEVT_ENTER_WINDOW, &Imager::OnExposureEnter, this);
    expStepper->Bind(wxEVT_LEAVE_WINDOW, &Imager::OnExposureLeave, this);
}
