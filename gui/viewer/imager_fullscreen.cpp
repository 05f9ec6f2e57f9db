// The viewer in and out of full screen: the control bar and the image
// panel give way to the full-screen panel, on black.
#include <wx/sizer.h>

#include "fullscreen.h"
#include "imagepanel.h"
#include "imager.h"

// Swaps the windowed image panel for the full-screen panel and back, keeping the fullScreen flag,
// the control bar, the frame's own state and the matte in step. The toggle and the slide show's
// enter and leave pair are built from the same helpers, and set_fullscrn alone changes the flag
// here.
void Imager::SetMatte(const wxColour& colour)
{
    matte[0] = colour.Red();
    matte[1] = colour.Green();
    matte[2] = colour.Blue();
    SetBackgroundColour(colour);
}

void Imager::set_fullscrn(bool on)
{
    // Asking for the state already held does nothing, so a show can start from full screen without
    // a second switch.
    if (on == fullScreen)
        return;
    fullScreen = on;
    if (on) {
        imagePanel->Hide();
        fullPanel->Show();
        fullPanel->force_refresh();
        fullPanel->SetFocus();
        fullPanel->Refresh();
    } else {
        imagePanel->Show();
        imagePanel->force_refresh();
        fullPanel->Hide();
        imagePanel->SetFocus();
        imagePanel->Refresh();
    }
}

void Imager::ShowControlBar(bool on)
{
    outerSizer->Show(barSizer, on, true);
    Layout();
}

void Imager::ToggleFullScrn()
{
    if (fullScreen) {
        ShowControlBar(true);
        set_fullscrn(false);
        ShowFullScreen(false);
        SetMatte(imagePanel->GetBackgroundColour());
    } else {
        ShowControlBar(false);
        set_fullscrn(true);
        ShowFullScreen(true, wxFULLSCREEN_ALL);
        SetMatte(*wxBLACK);
    }
    Layout();
    // Marked dirty, as after a zoom choice, so that Redraw renders it anew for the other panel.
    if (PImageRing* ir = ring.Current())
        ir->dirty = true;
    ClearBackground();
    Redraw();
}

// Only a full-screen show hides the pointer.
void Imager::EnterShowFullScreen()
{
    ShowControlBar(false);
    set_fullscrn(true);
    Layout();
    ShowFullScreen(true, wxFULLSCREEN_ALL);
    SetCursor(wxCursor(wxCURSOR_BLANK));
    fullPanel->SetCursor(wxCursor(wxCURSOR_BLANK));
    SetMatte(*wxBLACK);
    ClearBackground();
    // RedrawOnce picks its panel by fullScreen, so this has to follow set_fullscrn.
    Redraw();
}

void Imager::LeaveShowFullScreen()
{
    set_fullscrn(false);
    ShowControlBar(true);
    SetMatte(imagePanel->GetBackgroundColour());
    ClearBackground();
    ShowFullScreen(false);
    SetCursor(wxCursor(wxCURSOR_ARROW));
    fullPanel->SetCursor(wxCursor(wxCURSOR_ARROW));
}
