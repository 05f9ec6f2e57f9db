// The viewer's commands: menu items, the control bar and closing.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "bv_select.h"
#include "guiops.h"
#include "imagepanel.h"
#include "imager.h"
#include "logmessage.h"
#include "pmainw.h"
#include "viewerids.h"

// Items of later work have their ids, labels and states and do nothing
// yet; the Apply commands among them come with the edits.
bool Imager::RunCommand(int id)
{
    wxWindow* focus = FindFocus();
    switch (id) {
    case VID_NEXT_IMAGE:
    case VID_PREVIOUS_IMAGE:
        // In the title field the arrow keys move the caret, not the image.
        if (focus == titleText) {
            const long at = titleText->GetInsertionPoint() + (id == VID_NEXT_IMAGE ? 1 : -1);
            titleText->SetInsertionPoint(std::max(0L, std::min(at, titleText->GetLastPosition())));
        } else {
            Spin(id == VID_NEXT_IMAGE);
        }
        return true;
    case VID_CLOSE:
        CloseFromMenu();
        return true;
    case VID_MAKE_PANORAMA:
        if (gImager)
            gImager->makePano(PARENT_VIEWER);
        return true;
    case VID_PRINT:
        return gExchange && gExchange->printCmd(PARENT_VIEWER);
    case VID_PRINT_PREVIEW:
        return gExchange && gExchange->printPreviewCmd(PARENT_VIEWER);
    case VID_PRINT_SETUP:
        return gExchange && gExchange->printSetupCmd(PARENT_VIEWER);
    case VID_UNDO:
        return gMain && gMain->Undo();
    case VID_REDO:
        return gMain && gMain->Redo();
    case VID_SET_POSITION:
        AskPosition();
        return true;
    case VID_SYNC_VIEW:
        syncView = viewMenu->IsChecked(VID_SYNC_VIEW);
        return true;
    case VID_ZOOM_100:
    case VID_ZOOM_FIT:
        zoomChoice->SetSelection(id == VID_ZOOM_100 ? ZOOM_100_INDEX : ZOOM_FIT_INDEX);
        SetZoomFromChoice();
        return true;
    case VID_SAVE_AS:
        SaveImage();
        return true;
    case VID_LOG:
        if (gMessager && gMessager->log_window())
            gMessager->log_window()->Show(true);
        return true;
    default:
        return false;
    }
}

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

void Imager::OnZoomChoice(wxCommandEvent&)
{
    SetZoomFromChoice();
}

// The zoom levels as ratios; Fit has none.
void Imager::SetZoomFromChoice()
{
    static const int kRatio[ZOOM_LEVEL_COUNT][2] = {{1, 8}, {1, 6}, {1, 4}, {1, 3},
                                                    {1, 2}, {2, 3}, {0, 0}, {1, 1},
                                                    {3, 2}, {2, 1}, {3, 1}, {4, 1}};
    PImageRing* ir = ring.Current();
    const int i = zoomChoice->GetSelection();
    if (!ir || i < 0 || i >= ZOOM_LEVEL_COUNT)
        return;
    if (i == ZOOM_FIT_INDEX)
        ir->SetZoomToFit();
    else
        ir->SetZoomRatio(kRatio[i][0], kRatio[i][1]);
    ir->dirty = true;
    imagePanel->adjust_positions();
    Redraw();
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
    // The full-screen panel's keys come with full screen.
    event.Skip();
}

void Imager::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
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
        gMainWindow->EnableCommand(VID_CLOSE, false);
    }
}
