// The viewer's events: the menu (its commands in viewercommands.cpp), the
// control bar and closing.
#include <algorithm>
#include <memory>

#include <wx/accel.h>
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

namespace {

int AccelFlags(const wxKeyEvent& event)
{
    int flags = wxACCEL_NORMAL;
    if (event.ControlDown())
        flags |= wxACCEL_CTRL;
    if (event.ShiftDown())
        flags |= wxACCEL_SHIFT;
    if (event.AltDown())
        flags |= wxACCEL_ALT;
    return flags;
}

// The item of menu (or of its submenus) whose key this is; null when none.
wxMenuItem* ItemOfKey(wxMenu* menu, int key, int flags, wxMenu** owner)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSubMenu()) {
            if (wxMenuItem* inner = ItemOfKey(item->GetSubMenu(), key, flags, owner))
                return inner;
            continue;
        }
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (accel && accel->GetKeyCode() == key && accel->GetFlags() == flags) {
            *owner = menu;
            return item;
        }
    }
    return nullptr;
}

} // namespace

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
    // A dialog over the viewer sends its keys here too, as its parent.
    wxWindow* from = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (from && wxGetTopLevelParent(from) != this) {
        event.Skip();
        return;
    }
    const int key = event.GetKeyCode();
    // A full-screen window has no menu bar to take the accelerator.
    if (key == WXK_F11 && event.GetModifiers() == wxMOD_NONE) {
        ToggleFullScrn();
        return;
    }
    if (RunMenuKey(event))
        return;
    if ((key != WXK_LEFT && key != WXK_RIGHT) || event.GetModifiers() != wxMOD_NONE ||
        FindFocus() == titleText) {
        event.Skip();
        return;
    }
    Spin(key == WXK_RIGHT);
}

// The focused control sees a key before the menus' accelerators do: a
// stepper or the title field would take Shift-Ctrl-A for itself. So
// every key of the menus with Ctrl or Alt (GTK takes no other) is routed
// here, the first item in menu order winning (Ctrl-L rotates, as in the
// main window). True when the key is a menu's, run or not.
bool Imager::RunMenuKey(const wxKeyEvent& event)
{
    wxMenuBar* bar = GetMenuBar();
    const int flags = AccelFlags(event);
    if (fullScreen || !bar || !(flags & (wxACCEL_CTRL | wxACCEL_ALT)))
        return false;
    wxMenu* menu = nullptr;
    wxMenuItem* item = nullptr;
    for (size_t m = 0; !item && m < bar->GetMenuCount(); ++m)
        item = ItemOfKey(bar->GetMenu(m), event.GetKeyCode(), flags, &menu);
    if (!item)
        return false;
    if (!item->IsEnabled())
        return true;
    int checked = -1;
    if (item->IsCheckable()) {
        item->Check(!item->IsChecked());
        checked = item->IsChecked();
    }
    menu->SendEvent(item->GetId(), checked);
    return true;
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
