// The viewer's events: the menu (its commands in viewercommands.cpp), the
// control bar and closing.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "bv_select.h"
#include "guiops.h"
#include "fullscreen.h"
#include "imagepanel.h"
#include "imager.h"
#include "logmessage.h"
#include "pmainw.h"
#include "viewerids.h"
#include "viewerzoom.h"

void Imager::OnMenu(wxCommandEvent& event)
{
    if (!RunCommand(event.GetId()))
        event.Skip();
}

void Imager::OnImageSpinUp(wxSpinEvent& event)
{
    event.Veto();
    Spin(true);
}

void Imager::OnImageSpinDown(wxSpinEvent& event)
{
    event.Veto();
    Spin(false);
}

void Imager::OnZoomChoice(wxCommandEvent& event)
{
    SetZoomFromChoice();
    event.Skip();
}

// Every choice re-renders: each image keeps its own zoom, so the level
// last applied to another image says nothing about this one.
void Imager::SetZoomFromChoice()
{
    PImageRing* ir = ring.Current();
    const int i = zoomChoice->GetSelection();
    if (!ir || i < 0 || i >= ZOOM_LEVEL_COUNT)
        return;
    if (i == ZOOM_FIT_INDEX)
        ir->SetZoomToFit();
    else
        ir->SetZoomRatio(kZoomRatios[i][0], kZoomRatios[i][1]);
    ir->dirty = true;
    imagePanel->adjust_positions();
    Redraw();
    if (fullScreen)
        fullPanel->SetFocus();
    else
        imagePanel->SetFocus();
}

void Imager::OnExposureBox(wxCommandEvent& event)
{
    static const int kBit[3] = {PEMauto, PEMlocal, PEMhuman};
    PImageRing* ir = ring.Current();
    if (!ir)
        return;
    ir->SetExposureMode(kBit[event.GetId() - VID_EXP_AUTO], event.IsChecked());
    Redraw();
}

void Imager::OnKeyUp(wxKeyEvent& event)
{
    if (fullScreen)
        fullPanel->OnKeyUp(event);
    else
        event.Skip();
}

void Imager::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // A full-screen window has no menu bar to take the accelerator.
    if (key == WXK_F11 && event.GetModifiers() == wxMOD_NONE) {
        ToggleFullScrn();
        return;
    }
    if ((key != WXK_LEFT && key != WXK_RIGHT) || event.GetModifiers() != wxMOD_NONE ||
        FindFocus() == titleText) {
        event.Skip();
        return;
    }
    Spin(key == WXK_RIGHT);
}

void Imager::OnTitleFocusLost(wxFocusEvent& event)
{
    SaveImageButtonsAndUpdateInfo();
    event.Skip();
}

void Imager::OnClose(wxCloseEvent& event)
{
    if (inRedraw) {
        closeAfterRedraw = true;
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
    }
    StopShow();
    SaveImageButtonsAndUpdateInfo();
    if (changedFlag && gMain) {
        if (BrowserOps* browser = gMain->browser())
            browser->update_selection_status();
        gMain->catalog()->Recatalog();
        gContext.sync();
        gMain->BrowserRedraw();
        changedFlag = false;
    }
    CloseImages(false);
    CloseDisplayWindows();
    Hide();
    if (event.CanVeto())
        event.Veto();
    else
        Destroy();
}

void Imager::CloseFromMenu()
{
    Close(false);
    if (gMainWindow) {
        gMainWindow->SetFocus();
        gMainWindow->EnableCommand(ID_CLOSE_IMAGE, false);
    }
}
