// The viewer's display settings on a display: the zoom choice and its
// keys, the exposure stepper, wheel and boxes, Sync View, false colour
// with its legend, and the histogram window.
#include "viewer_fixture.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "fclegend.h"
#include "formats/tiff_testfiles.h"
#include "histogram.h"
#include "histogramstats.h"
#include "legendlabels.h"
#include "viewerexposure.h"
#include "viewersync.h"
#include "viewerzoom.h"

using namespace bvtest;

namespace {

// Drives a real viewer window through its controls and then compares three things that must agree:
// what the controls show, what the current picture reports, and what the tool windows hold. Tests
// open pictures, send menu, spin or wheel events, let the event loop run, and read the state back.
// The histogram and the legend are reached through the globals gHistogram and gFC, which stay null
// until first asked for. The SyncViewModel tests further down need no window: they call
// SyncViewSettings on bare PImageRing objects.
class Display : public ViewerTest {
protected:
    void TearDown() override
    {
        // The tool windows go with the viewer; none may outlive a test.
        ViewerTest::TearDown();
        // These checks must follow the base teardown: until the viewer is gone, a test that opened
        // a tool window still has its global set.
        EXPECT_EQ(gHistogram, nullptr);
        EXPECT_EQ(gFC, nullptr);
    }
    // One HDR fake (float samples from 1/64 to 64) of w by h.
    std::string Hdr(const std::string& name, int w = 64, int h = 48)
    {
        dispt::FakeSpec s;
        // Float samples are what make the picture HDR to the viewer; Fake with an untouched spec
        // gives an LDR one, on which false colour stays off.
        s.dtype = IDTfloat;
        s.w = w;
        s.h = h;
        return Fake(name, s);
    }
    void Open(const std::vector<std::string>& paths)
    {
        Show(paths);
        // Every row is selected before OpenImager, so the pictures open together in one viewer.
        // The first is shown, and SpinForward then goes through the others in the order of paths.
        for (int i = 0; i < (int)paths.size(); ++i)
            ctx()->Select(i, true);
        port.OpenImager(0);
        ASSERT_TRUE(port.Exists());
        Paint();
    }
    void Command(int id)
    {
        // The event goes straight to the viewer's handlers, so the command has run when
        // ProcessWindowEvent returns. The Yield after it serves what the command left queued, such
        // as paints.
        wxCommandEvent ev(wxEVT_MENU, id);
        viewer()->ProcessWindowEvent(ev);
        Yield();
    }
    // A check item as a user toggles it: the check first, then the command.
    void Toggle(int id, bool on)
    {
        // The event made by Command carries no checked state, so the item must hold the new one
        // before the handler runs.
        Item(id)->Check(on);
        Command(id);
    }
    PImageRing* Current() { return viewer()->GetCurrentIR(); }
    wxChoice* ZoomChoice() { return dynamic_cast<wxChoice*>(Control(VID_ZOOM_CHOICE)); }
    wxSpinButton* Stepper() { return dynamic_cast<wxSpinButton*>(Control(VID_EXP_STEPPER)); }
    std::string ExpText()
    {
        return std::string(dynamic_cast<wxStaticText*>(Control(VID_EXP_VALUE))->GetLabel().utf8_str());
    }
    bool Box(int id) { return dynamic_cast<wxCheckBox*>(Control(id))->GetValue(); }
    // GetExposure returns the mode flags and hands the multiplier out through its pointer. Mode
    // passes null because it needs the flags alone.
    double Multiplier()
    {
        double m = 0;
        Current()->GetExposure(&m);
        return m;
    }
    int Mode() { return Current()->GetExposure(nullptr); }
    // A selection of 2*half by 2*half target pixels around the panel's centre.
    void SelectAroundCentre(int half)
    {
        // The rectangle is in panel pixels, not picture pixels. With a panel 700 wide and half 10
        // it spans x from 340 to 360, so how much of the picture it covers depends on the zoom.
        const wxSize c = viewer()->panel()->GetClientSize();
        Current()->SelectRect(c.x / 2 - half, c.y / 2 - half, c.x / 2 + half, c.y / 2 + half);
    }
    void Wheel(int rotation)
    {
        wxMouseEvent ev(wxEVT_MOUSEWHEEL);
        ev.m_wheelRotation = rotation;
        // With a delta of 120, a rotation of 120 is one notch, 360 is three, and 0 is no movement
        // at all.
        ev.m_wheelDelta = 120;
        ev.SetEventObject(Stepper());
        Stepper()->ProcessWindowEvent(ev);
    }
    // Runs the event loop for ms milliseconds.
    void Wait(int ms)
    {
        // The time is cut into short slices because the viewer's timers fire only while the event
        // loop runs; one long sleep would hold back the very change a test waits for. The steady
        // clock keeps the length right if the system time is set meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Yield(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

} // namespace

TEST_F(Display, EnlargeReduceAndTheChoiceFollowTheImage)
{
    Open({Tiff("a.tif", 400, 300)});
    ASSERT_EQ(ZoomChoice()->GetSelection(), ZOOM_FIT_INDEX);
    const double fit = Current()->GetZoom(nullptr);
    Command(ID_ZOOM_IN);
    // The fit zoom depends on the panel's size on this display, so the expected entry is worked
    // out from it and not written as a number.
    const int fromFit = ClosestZoomIndex(fit, 1);
    EXPECT_EQ(ZoomChoice()->GetSelection(), fromFit) << "from Fit at the effective zoom " << fit;
    EXPECT_FALSE(Current()->IsZoomToFit());
    EXPECT_DOUBLE_EQ(Current()->GetZoom(nullptr),
                     (double)kZoomRatios[fromFit][0] / kZoomRatios[fromFit][1]);
    // SetSelection on a wxChoice sends no event, so SetZoom is called by hand to apply the chosen
    // entry. Entry 5 is 67%, and Fit lies between it and 100%, so Enlarge has to step over Fit
    // here.
    ZoomChoice()->SetSelection(5);
    viewer()->SetZoom();
    Command(ID_ZOOM_IN);
    EXPECT_EQ(ZoomChoice()->GetSelection(), ZOOM_100_INDEX) << "67% to 100%, never Fit";
    Command(ID_ZOOM_OUT);
    EXPECT_EQ(ZoomChoice()->GetSelection(), 5);
    // Entry 11 is 400%, the largest level, so Enlarge has nowhere further to go.
    ZoomChoice()->SetSelection(11);
    viewer()->SetZoom();
    Command(ID_ZOOM_IN);
    EXPECT_EQ(ZoomChoice()->GetSelection(), 11) << "Enlarge at 400% stays";
    Command(ID_ZOOM_FIT);
    EXPECT_TRUE(Current()->IsZoomToFit());
    // Resynchronising shows the nearest level: 0.3 is "33%".
    Current()->SetZoomRatio(3, 10);
    // Redraw brings the controls in line with the picture, never the reverse. Entry 3 stands for
    // 1/3, yet the picture keeps its 0.3; applying the entry here would change a zoom nobody asked
    // to change.
    viewer()->Redraw();
    EXPECT_EQ(ZoomChoice()->GetSelection(), 3);
    EXPECT_DOUBLE_EQ(Current()->GetZoom(nullptr), 0.3) << "selected, not applied";
}

TEST_F(Display, SimulatorDrivesTheChoiceAndTheZoomKeys)
{
    Open({Tiff("a.tif", 400, 300)});
    viewer()->Raise();
    ZoomChoice()->SetFocus();
    Yield(10);
    // Simulated keys go to whichever window has the focus. Without it they would land elsewhere,
    // so the test is skipped rather than failed on a display that refuses the focus.
    if (wxWindow::FindFocus() != ZoomChoice())
        GTEST_SKIP() << "the zoom choice did not take the focus on this display";
    // A click opens the list over the current entry; two up and Return.
    wxUIActionSimulator sim;
    // The simulator moves the real pointer, which needs screen coordinates, not the control's own.
    const wxRect r = ZoomChoice()->GetScreenRect();
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    Yield(5);
    sim.MouseClick();
    // The list opens as a window of its own, and keys sent before it is up would be lost, hence a
    // longer wait here than between the keys.
    Wait(300);
    for (int key : {WXK_UP, WXK_UP, WXK_RETURN}) {
        sim.Char(key);
        Wait(100);
    }
    // The list starts at Fit, entry 6, so two steps up give entry 4, which is 50%.
    EXPECT_EQ(ZoomChoice()->GetSelection(), 4);
    EXPECT_DOUBLE_EQ(Current()->GetZoom(nullptr), 0.5);
    // The focus leaves the choice first, so that the shortcuts are tried from the picture and not
    // from an open or focused list.
    viewer()->panel()->SetFocus();
    Yield(5);
    sim.Char('[', wxMOD_CONTROL);
    Yield(10);
    EXPECT_EQ(ZoomChoice()->GetSelection(), 5) << "Ctrl-[ enlarges";
    sim.Char(']', wxMOD_CONTROL);
    Yield(10);
    sim.Char(']', wxMOD_CONTROL);
    Yield(10);
    EXPECT_EQ(ZoomChoice()->GetSelection(), 3) << "Ctrl-] twice reduces twice";
    EXPECT_DOUBLE_EQ(Current()->GetZoom(nullptr), 1.0 / 3);
}

TEST_F(Display, WheelStepsShowAtOnceAndApplyOnceAfterTheLastStep)
{
    Open({Hdr("h")});
    // Automatic exposure is off and the multiplier is 1, which is 2 to the power 0, so the stepper
    // starts at 0.
    Current()->SetExposureMode(0);
    Current()->SetExposure(1);
    viewer()->Redraw();
    Paint();
    const double m0 = Multiplier();
    ASSERT_EQ(Stepper()->GetValue(), 0);
    // Taken after the paint, so that the difference measured later holds just the drawing caused
    // by the wheel.
    const int64_t rendered = viewer()->panel()->rendered_pixels();
    for (int i = 0; i < 4; ++i) {
        Wheel(120);
        EXPECT_EQ(Stepper()->GetValue(), i + 1);
        Wait(60);
    }
    // One step is a third of a stop: four steps make 4/3, shown rounded as +1.3.
    EXPECT_EQ(ExpText(), "+1.3") << "the text follows each step at once";
    EXPECT_DOUBLE_EQ(Multiplier(), m0) << "nothing applied within 400 ms of the last step";
    // By the end of this wait at least 390 ms have passed since the first step, but only about 210
    // since the last one.
    Wait(150);
    EXPECT_DOUBLE_EQ(Multiplier(), m0) << "each step restarts the wait";
    // Polls for up to about five seconds and stops as soon as the multiplier moves, so a slow
    // machine does not fail the test and a fast one does not wait in vain.
    for (int i = 0; i < 100 && Multiplier() == m0; ++i)
        Wait(50);
    // Four thirds of a stop from a multiplier of 1 give 2 to the power 4/3, about 2.52.
    EXPECT_DOUBLE_EQ(Multiplier(), std::exp2(4 / 3.0));
    EXPECT_EQ(Stepper()->GetValue(), 4);
    Wait(100);
    const wxSize client = viewer()->panel()->GetClientSize();
    // The count must equal the panel's area exactly once. A render per step would give four times
    // that, and a second repaint after the change would give twice.
    EXPECT_EQ(viewer()->panel()->rendered_pixels() - rendered, (int64_t)client.x * client.y)
        << "four steps, one picture";
    Wheel(0);
    EXPECT_EQ(Stepper()->GetValue(), 4) << "a zero rotation is no step";
    // Far more turning than the range holds, to show that the value stops at its upper end and
    // does not wrap or run past it.
    for (int i = 0; i < 40; ++i)
        Wheel(360);
    EXPECT_EQ(Stepper()->GetValue(), EXP_STEPPER_MAX);
    // Lets the change still waiting from the last wheel step take effect before the viewer is
    // closed.
    Wait(500);
}

TEST_F(Display, ManualExposureClearsAutoAndLocalAndIgnoresSmallChanges)
{
    Open({Hdr("h")});
    Current()->SetExposureMode(PEMauto | PEMlocal | PEMhuman);
    viewer()->Redraw();
    Paint();
    EXPECT_TRUE(Box(VID_EXP_AUTO));
    EXPECT_TRUE(Box(VID_EXP_LOCAL));
    // An automatic multiplier reaches the stepper once the picture is painted.
    EXPECT_EQ(Stepper()->GetValue(), ExposureThirds(Multiplier()));
    const int before = Stepper()->GetValue();
    // Three more thirds are one whole stop. From a stepper value of 2, for example, it goes to 5
    // and the multiplier to 2 to the power 5/3, about 3.17.
    Stepper()->SetValue(before + 3);
    wxSpinEvent spin(wxEVT_SPIN, VID_EXP_STEPPER);
    spin.SetEventObject(Stepper());
    Stepper()->ProcessWindowEvent(spin);
    Yield();
    EXPECT_EQ(Mode(), PEMhuman) << "Auto and Local off, Human kept";
    EXPECT_FALSE(Box(VID_EXP_AUTO));
    EXPECT_FALSE(Box(VID_EXP_LOCAL));
    EXPECT_TRUE(Box(VID_EXP_HUMAN));
    EXPECT_NEAR(Multiplier(), std::exp2((before + 3) / 3.0), 1e-9) << "a spin applies at once";
    const double m = Multiplier();
    // ManualExposure returns true here too: a change too small to apply counts as handled, not as
    // a failure.
    EXPECT_TRUE(viewer()->ManualExposure(m * 1.04));
    EXPECT_DOUBLE_EQ(Multiplier(), m) << "within 5%: nothing changes";
    EXPECT_TRUE(viewer()->ManualExposure(m * 2));
    // The multiplier is taken exactly as given; only the stepper rounds it to the nearest third.
    EXPECT_DOUBLE_EQ(Multiplier(), m * 2);
    EXPECT_EQ(Stepper()->GetValue(), ExposureThirds(m * 2));
}

TEST_F(Display, SyncViewCarriesSettingsAndTheRegionOfNearSizes)
{
    // At 200% the two large pictures overflow the window, so offsets count.
    Open({Hdr("a", 1000, 750), Hdr("b", 1020, 760), Fake("ldr"), Hdr("small", 500, 375)});
    PImageRing* a = Current();
    a->SetExposureMode(PEMhuman);
    ZoomChoice()->SetSelection(9);
    viewer()->SetZoom();
    // Set after the zoom and followed by adjust_positions, so the panel has settled the offset for
    // the enlarged picture before a selection is made on it.
    a->SetOffset(150, -60);
    viewer()->panel()->adjust_positions();
    SelectAroundCentre(40);
    viewer()->FalseColor(true);
    // The upper limit is the first argument here, while GetFCLimits fills its array with the lower
    // one first. Fixed limits are needed because automatic ones would be worked out anew for the
    // next picture.
    a->FalseColorOn(500, 0);
    viewer()->Redraw();
    Paint();
    Toggle(VID_SYNC_VIEW, true);
    _ImgRect aSel;
    // Read back after painting instead of reusing the numbers set above, since the panel may have
    // moved the picture.
    ASSERT_TRUE(a->GetSelection(&aSel));
    int aOff[2];
    a->GetOffset(aOff);

    viewer()->SpinForward();
    PImageRing* b = Current();
    ASSERT_NE(b, a);
    EXPECT_EQ(b->GetExposure(nullptr), PEMhuman);
    EXPECT_TRUE(b->FalseColorIsOn());
    double lim[2] = {0, 0};
    EXPECT_TRUE(b->GetFCLimits(lim));
    EXPECT_NEAR(lim[1], 500, 5) << "the fixed scale came along";
    EXPECT_DOUBLE_EQ(b->GetZoom(nullptr), 2);
    EXPECT_EQ(ZoomChoice()->GetSelection(), 9);
    _ImgRect bSel;
    ASSERT_TRUE(b->GetSelection(&bSel)) << "sizes within a tenth: the selection too";
    // Within the scaled offset's difference and its rounding at 200%.
    // The panel places each picture anew (SyncViewExactly checks the
    // numbers without it).
    EXPECT_NEAR(bSel.xleft, aSel.xleft, 8);
    EXPECT_NEAR(bSel.ybottom, aSel.ybottom, 8);
    int bOff[2];
    b->GetOffset(bOff);
    // Guards the comparisons below: with an offset of 0 any scaling would seem right.
    EXPECT_NE(aOff[0], 0);
    EXPECT_NEAR(bOff[0], aOff[0] * 1020 / 1000, 8);
    EXPECT_NEAR(bOff[1], aOff[1] * 760 / 750, 8);

    viewer()->SpinForward();
    PImageRing* ldr = Current();
    EXPECT_FALSE(ldr->FalseColorIsOn()) << "no false colour on an LDR image";
    EXPECT_DOUBLE_EQ(ldr->GetZoom(nullptr), 2);

    // Settings pass from each picture to the next one shown, so this one takes the zoom of 2 from
    // the LDR picture, not from the first. The first picture's selection was already lost on the
    // way.
    viewer()->SpinForward();
    PImageRing* small = Current();
    EXPECT_DOUBLE_EQ(small->GetZoom(nullptr), 2) << "zoom carries over any size";
    EXPECT_EQ(small->SomeSelected(), 0) << "the LDR image's size differs: no selection";
}

TEST_F(Display, FalseColorCommandShowsTheLegendAndClosingItTurnsItOff)
{
    Open({Hdr("h")});
    EXPECT_EQ(gFC, nullptr);
    Toggle(VID_FALSE_COLOR, true);
    ASSERT_NE(gFC, nullptr);
    FCLegend* legend = gFC;
    EXPECT_TRUE(legend->IsShown());
    EXPECT_TRUE(Current()->FalseColorIsOn());
    Paint();
    EXPECT_TRUE(legend->AutoChecked()) << "automatic limits";
    Toggle(VID_FALSE_COLOR, false);
    EXPECT_FALSE(legend->IsShown());
    EXPECT_FALSE(Current()->FalseColorIsOn());
    Toggle(VID_FALSE_COLOR, true);
    EXPECT_EQ(gFC, legend) << "made once";
    EXPECT_TRUE(legend->IsShown());
    // Close(false) lets the window refuse. The legend does so and hides itself, and switches false
    // colour and its menu item off with it, so that the three cannot disagree.
    legend->Close(false);
    Yield();
    EXPECT_EQ(gFC, legend) << "a refusable close only hides it";
    EXPECT_FALSE(legend->IsShown());
    EXPECT_FALSE(Current()->FalseColorIsOn());
    EXPECT_FALSE(Item(VID_FALSE_COLOR)->IsChecked());
}

// GTK's padding left a 60-pixel field showing "1.8e+(" of "1.8e+05".
TEST_F(Display, LegendFieldsShowTheirWholeLimits)
{
    Open({Hdr("h")});
    Toggle(VID_FALSE_COLOR, true);
    Paint();
    ASSERT_NE(gFC, nullptr);
    for (int id : {FID_STEP7, FID_STEP0}) {
        auto* field = dynamic_cast<wxTextCtrl*>(gFC->FindWindow(id));
        ASSERT_NE(field, nullptr);
        // Asks the control itself for the size that fits the text with its borders and padding,
        // which differ from theme to theme. The sample has a minus sign to make it longer than the
        // usual label.
        const wxSize needed = field->GetSizeFromTextSize(field->GetTextExtent("-1.8e+05").x);
        EXPECT_GE(field->GetSize().x, needed.x) << "field " << id;
    }
}

TEST_F(Display, LegendLimitsTypedWithReturnAndAuto)
{
    Open({Hdr("h")});
    Toggle(VID_FALSE_COLOR, true);
    Paint();
    FCLegend* legend = gFC;
    ASSERT_NE(legend, nullptr);
    auto* top = dynamic_cast<wxTextCtrl*>(legend->FindWindow(FID_STEP7));
    auto* bottom = dynamic_cast<wxTextCtrl*>(legend->FindWindow(FID_STEP0));
    bottom->ChangeValue("1");
    top->ChangeValue("10000000");
    legend->Raise();
    top->SetFocus();
    Yield(10);
    // Return is typed only if the field really has the focus. Otherwise the same step is made by a
    // direct call, so the checks that follow hold on either path.
    if (wxWindow::FindFocus() == top) {
        wxUIActionSimulator().Char(WXK_RETURN);
        Yield(10);
    } else {
        EXPECT_TRUE(legend->SetFCLimits());
    }
    Paint();
    double lim[2] = {0, 0};
    EXPECT_TRUE(Current()->GetFCLimits(lim)) << "fixed limits";
    EXPECT_FALSE(legend->AutoChecked());
    // From 1 to 10000000 there are seven decades and seven gaps between the eight labels, so each
    // label is ten times the one below it.
    const char* wantLog[] = {"1", "10", "1e+02", "1e+03", "1e+04", "1e+05", "1e+06", "1e+07"};
    for (int i = 0; i < LEGEND_STEPS; ++i)
        EXPECT_EQ(legend->StepText(i), wantLog[i]) << "step " << i;
    SaveScreenshot(legend, "legend_log");

    // Unchanged scale: labels rewritten, bar not painted again.
    const int paints = legend->BarPaints();
    EXPECT_TRUE(UpdateFCLegend(0));
    EXPECT_TRUE(UpdateFCLegend(0));
    Yield(5);
    EXPECT_EQ(legend->BarPaints(), paints);
    EXPECT_TRUE(UpdateFCLegend(-1));
    legend->Update();
    Yield(5);
    EXPECT_GT(legend->BarPaints(), paints) << "mode -1 repaints";

    // "inf" and "nan" are in the list because the C library's number parsing accepts them, yet
    // neither can be a limit. The refused text is left in the field for the user to correct.
    for (const char* junk : {"12x", "inf", "nan", ""}) {
        top->ChangeValue(junk);
        EXPECT_FALSE(legend->SetFCLimits()) << junk;
        EXPECT_EQ(top->GetValue(), junk) << "the typed text stays";
    }
    // A lower limit of 0 has no logarithm, so the scale turns linear: 40 over seven gaps is 5.71 a
    // step, shown as 5.7.
    bottom->ChangeValue("0");
    top->ChangeValue("40");
    EXPECT_TRUE(legend->SetFCLimits());
    Paint();
    EXPECT_EQ(legend->StepText(1), "5.7") << "a linear scale from 0";
    wxCommandEvent autoEvent(wxEVT_RADIOBUTTON, FID_AUTO);
    legend->ProcessWindowEvent(autoEvent);
    Paint();
    EXPECT_TRUE(legend->AutoChecked());
    // GetFCLimits returns true for fixed limits and false for automatic ones, so its result tells
    // the two modes apart.
    EXPECT_FALSE(Current()->GetFCLimits(lim)) << "automatic again";
}

TEST_F(Display, HistogramOfAPhotoMatchesItsBytes)
{
    const std::string photo = Tiff("photo.tif", 120, 80);
    Open({photo});
    EXPECT_EQ(gHistogram, nullptr);
    Command(VID_HISTOGRAM);
    ASSERT_NE(gHistogram, nullptr);
    Histogram* h = gHistogram;
    EXPECT_TRUE(h->IsShown());
    EXPECT_EQ(h->Channel(), 1) << "starts at RGB";
    EXPECT_FALSE(h->islog());
    EXPECT_EQ(h->RangeMinText(), "0");
    EXPECT_EQ(h->RangeMaxText(), "255");
    uint64_t total = 0;
    for (int i = 0; i < HISTOGRAM_BINS; ++i)
        total += h->histo(i);
    // 120 by 80 pixels with three samples each make 28800. A smaller sum would mean that samples
    // were skipped or fell outside the bins.
    EXPECT_EQ(total, 120u * 80 * 3) << "every sample of the whole image";
    Yield(5);
    SaveScreenshot(h, "histogram_rgb");
    // The red channel alone, then a selection.
    EXPECT_TRUE(h->UpdateHistogram(2));
    total = 0;
    for (int i = 0; i < HISTOGRAM_BINS; ++i)
        total += h->histo(i);
    EXPECT_EQ(total, 120u * 80);
    Command(VID_HISTOGRAM);
    EXPECT_FALSE(h->IsShown());
    const wxString mean = h->MeanText();
    SelectAroundCentre(10);
    ASSERT_EQ(Current()->SomeSelected(), 1);
    // While the window is hidden the call succeeds without computing, which the unchanged mean
    // shows, though a selection has been made since.
    EXPECT_TRUE(UpdateHistogram(-1)) << "hidden: nothing computed, true";
    EXPECT_EQ(h->MeanText(), mean);
    Command(VID_HISTOGRAM);
    EXPECT_EQ(gHistogram, h) << "made once";
    EXPECT_TRUE(h->IsShown());
    // Mode -1 keeps the channel and counts again, now over the selection, so the sum is below the
    // 9600 red samples of the whole picture.
    EXPECT_TRUE(UpdateHistogram(-1));
    total = 0;
    for (int i = 0; i < HISTOGRAM_BINS; ++i)
        total += h->histo(i);
    EXPECT_LT(total, 120u * 80) << "the selection only";
}

TEST_F(Display, HdrLuminanceHistogramIsLogarithmicWithTicks)
{
    Open({Hdr("h", 260, 100)});
    Command(VID_HISTOGRAM);
    Histogram* h = gHistogram;
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->UpdateHistogram(0));
    EXPECT_TRUE(h->islog());
    EXPECT_GT(h->minmax(0), 0);
    EXPECT_GT(h->minmax(1), h->minmax(0));
    EXPECT_FALSE(HistogramTicks(h->minmax(0), h->minmax(1)).empty());
    // On a logarithmic scale the deviation is a factor, written with a trailing x; on a linear one
    // it has none.
    EXPECT_EQ(h->SdevText().Last(), 'x');
    EXPECT_NE(h->MeanText(), "Error");
    Yield(5);
    SaveScreenshot(h, "histogram_hdr_luminance");
    h->Close(false);
    Yield();
    EXPECT_FALSE(h->IsShown());
    EXPECT_EQ(gHistogram, h);
}

// Sync View on two views without a window: the offset scaled by the
// displayed sizes, the selection in the same place, the view size, zoom,
// mode and fixed false-colour scale.
TEST(SyncViewModel, NearSizesTakeTheRegionOthersOnlyTheSettings)
{
    // These tests do without the Display fixture, so they register the picture readers themselves
    // before opening a file.
    dispt::RegisterReaders();
    TempDir dir;
    auto view = [&dir](const char* name, int w, int h, int dtype) {
        dispt::FakeSpec s;
        s.w = w;
        s.h = h;
        s.dtype = dtype;
        return new PImageRing(dispt::RecordOf(dispt::WriteFake(dir, name, s)), nullptr);
    };
    PImageRing* a = view("a.bvfake", 1000, 750, IDTfloat);
    PImageRing* b = view("b.bvfake", 1020, 760, IDTfloat);
    PImageRing* far = view("far.bvfake", 500, 375, IDTfloat);
    PImageRing* ldr = view("ldr.bvfake", 1000, 750, IDTubyte);
    ASSERT_TRUE(a->Ready() && b->Ready() && far->Ready() && ldr->Ready());
    // There is no panel to give the view a size, so it is set by hand. The selection below is
    // centred in it, at 400, 300.
    a->destw = 800;
    a->desth = 600;
    a->SetExposureMode(PEMhuman);
    a->SetExposure(4);
    a->SetZoomRatio(2, 1);
    a->SetOffset(150, -60);
    a->SelectRect(360, 270, 440, 330);
    _ImgRect aSel;
    ASSERT_TRUE(a->GetSelection(&aSel));

    SyncViewSettings(b, a);
    EXPECT_EQ(b->GetExposure(nullptr), PEMhuman);
    double m = 0;
    b->GetExposure(&m);
    EXPECT_DOUBLE_EQ(m, 4) << "a manual multiplier without false colour";
    EXPECT_DOUBLE_EQ(b->GetZoom(nullptr), 2);
    EXPECT_EQ(b->destw, 800);
    EXPECT_EQ(b->desth, 600);
    int off[2];
    b->GetOffset(off);
    // The offset grows with the picture: 150 times 1020/1000 is 153. The other, -60 times 760/750,
    // is -60.8, which integer arithmetic cuts to -60; the tolerance of 1 allows for either
    // rounding.
    EXPECT_NEAR(off[0], 150 * 1020 / 1000, 1);
    EXPECT_NEAR(off[1], -60 * 760 / 750, 1);
    _ImgRect bSel;
    ASSERT_TRUE(b->GetSelection(&bSel));
    EXPECT_NEAR(bSel.xleft, aSel.xleft, 2);
    EXPECT_NEAR(bSel.ybottom, aSel.ybottom, 2);

    a->FalseColorOn(500, 5);
    SyncViewSettings(far, a);
    EXPECT_TRUE(far->FalseColorIsOn());
    double lim[2] = {0, 0};
    EXPECT_TRUE(far->GetFCLimits(lim));
    EXPECT_NEAR(lim[0], 5, 0.1);
    EXPECT_NEAR(lim[1], 500, 5);
    EXPECT_DOUBLE_EQ(far->GetZoom(nullptr), 2);
    EXPECT_EQ(far->SomeSelected(), 0) << "half the size: no region";
    // The view size belongs to the region, so it is left at 0 when the sizes are too far apart.
    EXPECT_EQ(far->destw, 0);

    // This picture has the same size as the first one, so it is the 8-bit samples, not the size,
    // that keep false colour off.
    SyncViewSettings(ldr, a);
    EXPECT_FALSE(ldr->FalseColorIsOn());
    a->SetZoomToFit();
    SyncViewSettings(ldr, a);
    EXPECT_TRUE(ldr->IsZoomToFit());
    SyncViewSettings(a, a); // itself: nothing
    // A null target must simply be passed over; there is no result to check, the call has to
    // return.
    SyncViewSettings(nullptr, a);
    for (PImageRing* v : {a, b, far, ldr})
        delete v;
}

// Each offset follows its own side: a next picture a little wider but
// shorter (or narrower but taller) opens at the same place, across and
// down, as the one before.
TEST(SyncViewModel, EachOffsetScalesByItsOwnSide)
{
    dispt::RegisterReaders();
    TempDir dir;
    const struct {
        const char* name;
        int w, h;
        int x, y; // hand-worked: 300 * w / 1000, -600 * h / 750
    } kRows[] = {
        {"wider, shorter", 1090, 690, 327, -552},
        {"narrower, taller", 920, 810, 276, -648},
    };
    dispt::FakeSpec spec;
    spec.w = 1000;
    spec.h = 750;
    PImageRing last(dispt::RecordOf(dispt::WriteFake(dir, "last.bvfake", spec)), nullptr);
    ASSERT_TRUE(last.Ready());
    // At 1:1 the displayed size is the picture's own, so the offsets scale by the plain pixel
    // counts.
    last.SetZoomRatio(1, 1);
    last.SetOffset(300, -600);
    for (const auto& r : kRows) {
        // Both sides stay within a tenth of the first picture's, the furthest being 9% wider, so
        // the offset is still carried over. One common factor for both sides would miss at least
        // one of the expected numbers.
        spec.w = r.w;
        spec.h = r.h;
        // The width goes into the name so that the two pictures are written to separate files.
        const std::string file = std::to_string(r.w) + ".bvfake";
        PImageRing next(dispt::RecordOf(dispt::WriteFake(dir, file, spec)), nullptr);
        ASSERT_TRUE(next.Ready()) << r.name;
        SyncViewSettings(&next, &last);
        int off[2] = {0, 0};
        next.GetOffset(off);
        EXPECT_EQ(off[0], r.x) << r.name;
        EXPECT_EQ(off[1], r.y) << r.name;
    }
}

TEST_F(Display, PhotoLuminanceIsLinearAndAFlatHdrPictureIsAnError)
{
    _ImgColorSpace flat = ICS_RGB709;
    flat.dtype = IDTfloat;
    flat.format = IPFrgb;
    // Every sample is 0.5, so the picture has a single luminance and no span between smallest and
    // largest to divide into bins.
    _ImgStruct im = dispt::MakeImage<float>(16, 12, &flat, [](int, int, int) { return 0.5; });
    const std::string flatPath = dir.File("flat.exr");
    ASSERT_TRUE(dispt::WritePicture(IWInterfaceEXR, flatPath, im));
    PfreeImage(&im);
    Open({Tiff("photo.tif", 120, 80), flatPath});
    Command(VID_HISTOGRAM);
    Histogram* h = gHistogram;
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->UpdateHistogram(0));
    EXPECT_FALSE(h->islog()) << "an 8-bit picture's luminance";
    EXPECT_EQ(h->minmax(0), 0);
    EXPECT_GT(h->minmax(1), 0);
    EXPECT_NE(h->SdevText().Last(), 'x');
    // Kept from the photo so the end of the test can show that these texts were filled before the
    // error blanked them.
    const wxString median = h->MedianText(), max = h->MaxText();
    viewer()->SpinForward();
    Paint();
    ASSERT_TRUE(Current()->IsHDR());
    EXPECT_FALSE(h->UpdateHistogram(-1)) << "one luminance: no logarithmic range";
    EXPECT_EQ(h->MeanText(), "Error");
    // Nothing of the previous picture stays beside the error.
    for (const wxString& cleared : {h->MedianText(), h->MaxText(), h->MinText(), h->SdevText(),
                                    h->RangeMinText(), h->RangeMaxText()})
        EXPECT_EQ(cleared, "");
    EXPECT_NE(median, "");
    EXPECT_NE(max, "");
    EXPECT_EQ(h->hpeak(), 0u);
    for (int i = 0; i < HISTOGRAM_BINS; ++i)
        ASSERT_EQ(h->histo(i), 0u) << "bin " << i;
    Yield(5);
    SaveScreenshot(h, "histogram_error_cleared");
}

// The whole channel choice lies inside the window, whatever the texts:
// the window grows with longer numbers and tells the window manager so
// (its smallest size), which otherwise keeps it as first fitted.
TEST_F(Display, HistogramChannelChoiceStaysInsideTheWindow)
{
    // Luminances in the thousands: numbers as long as "1.32e+03".
    _ImgColorSpace bright = ICS_RGB709;
    bright.dtype = IDTfloat;
    bright.format = IPFrgb;
    _ImgStruct im = dispt::MakeImage<float>(260, 100, &bright, [](int x, int y, int c) {
        // Runs from 5 in the first pixel to 10664 in the last (5 + 259 * 40 + 99 * 3 + 2), so the
        // texts reach their longer, exponent form.
        return 5 + x * 40.0 + y * 3.0 + c;
    });
    const std::string path = dir.File("bright.exr");
    ASSERT_TRUE(dispt::WritePicture(IWInterfaceEXR, path, im));
    PfreeImage(&im);
    Open({path});
    Command(VID_HISTOGRAM);
    Histogram* h = gHistogram;
    ASSERT_NE(h, nullptr);
    wxWindow* choice = h->FindWindow(HID_CHANNEL);
    ASSERT_NE(choice, nullptr);
    for (int entry = 0; entry < HISTOGRAM_CHANNELS; ++entry) {
        ASSERT_TRUE(h->UpdateHistogram(entry));
        Yield(5);
        // The choice's position is taken through screen coordinates, which holds even if it sits
        // inside another child window.
        const wxRect inFrame(h->ScreenToClient(choice->GetScreenPosition()), choice->GetSize());
        EXPECT_TRUE(wxRect(h->GetClientSize()).Contains(inFrame))
            << kHistogramChannelLabels[entry] << ": choice at " << inFrame.x << "," << inFrame.y
            << " " << inFrame.width << "x" << inFrame.height << " in "
            << h->GetClientSize().x << "x" << h->GetClientSize().y;
        const wxSize need = h->GetSizer()->GetMinSize();
        // The smallest size must follow the contents for each channel, since the texts change with
        // it. If it lagged behind, a window manager could keep the frame too small for them.
        EXPECT_GE(h->GetMinClientSize().x, need.x) << kHistogramChannelLabels[entry];
        EXPECT_GE(h->GetMinClientSize().y, need.y) << kHistogramChannelLabels[entry];
    }
    SaveScreenshot(h, "histogram_channel_choice");
}

// The frame stepper serves pictures of several frames only: a one-page
// TIFF has nothing to step through, a two-page one has.
TEST_F(Display, FrameStepperOnlyForTiffsOfSeveralPages)
{
    const struct {
        const char* name;
        int pages;
        bool stepper;
    } kCases[] = {{"one page", 1, false}, {"two pages", 2, true}};
    for (const auto& c : kCases) {
        TiffKind kind;
        kind.w = 120;
        kind.h = 80;
        kind.pages = c.pages;
        const std::string path = dir.File(std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTiffKind(path, kind)) << c.name;
        Open({path});
        ASSERT_TRUE(Current()->Ready()) << c.name;
        EXPECT_EQ(Control(VID_FRAME_STEPPER)->IsEnabled(), c.stepper) << c.name;
        // Closes the picture so that the next case starts with its own file alone; with both open,
        // the stepper might answer for the wrong one.
        ASSERT_TRUE(viewer()->CloseImages(false));
    }
}
