#include "bv_events.h"

#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include "dmessage.h"
#include "guiops.h"

int gConfirmResponse = 1;
wxProgressDialog* gProgress = nullptr;
int alertLastClass = DMCnclasses;

namespace {

enum { PROGRESS_TEXT_WIDTH = 32, POSITION_DIALOG_ID = 17600 };

// The last progress text shown, carried from one dialog to the next.
wxString& lastProgressText()
{
    static wxString text;
    return text;
}

wxString paddedProgressText(const char* text)
{
    wxString s(text ? text : "Working...", wxConvLibc);
    if (s.length() < PROGRESS_TEXT_WIDTH)
        s.append(PROGRESS_TEXT_WIDTH - s.length(), ' ');
    return s;
}

void openProgress(const wxString& text)
{
    gConfirmResponse = 1;
    gProgress = new wxProgressDialog(_("Progress"), text, 100, ActiveParentWindow(),
                                     wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    // The box goes with the window it opened over (a viewer closed while
    // it showed); the next report then opens a new one.
    gProgress->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == gProgress)
            gProgress = nullptr;
        event.Skip();
    });
    lastProgressText() = text;
}

} // namespace

bool cancelResponse()
{
    return gConfirmResponse == 2 || gConfirmResponse == wxCANCEL ||
           gConfirmResponse == wxID_CANCEL;
}

void closeProgress()
{
    if (!gProgress)
        return;
    wxProgressDialog* dlg = gProgress;
    gProgress = nullptr;
    dlg->Hide();
    dlg->Destroy();
}

bool postAlert(const char* text)
{
    if (!text || !*text || dmessage_last_class >= alertLastClass)
        return false;
    wxMessageDialog box(MainFrameWindow(), wxString(text, wxConvLibc), _("Alert"),
                        wxOK | wxICON_ERROR);
    closeProgress();
    gConfirmResponse = box.ShowModal();
    wxBell();
    alertLastClass = dmessage_last_class;
    return true;
}

int postAlertCallout(const char* text)
{
    return postAlert(text) ? 1 : 0;
}

bool reportProgress(const char* text, int percent)
{
    wxString shown = paddedProgressText(text);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (!gProgress)
        openProgress(shown);
    if (percent == 0)
        gConfirmResponse = 1;
    if (text)
        lastProgressText() = shown;
    else
        shown = lastProgressText();
    if (!gProgress->Update(percent, shown)) {
        closeProgress();
        gConfirmResponse = 2;
    } else if (percent == 100) {
        closeProgress();
    }
    return !cancelResponse();
}

void setCheckboxMask(wxCheckBox* box, int n, int onMask, int offMask, int values)
{
    const unsigned m = 1u << (static_cast<unsigned>(n) % 32u);
    const unsigned on = static_cast<unsigned>(onMask), off = static_cast<unsigned>(offMask);
    if ((on & m) && (off & m)) {
        box->Disable();
        return;
    }
    box->Enable();
    if (on & m)
        box->SetValue(true);
    else if (off & m)
        box->SetValue(false);
    else
        box->SetValue((static_cast<unsigned>(values) & m) != 0);
}

int positionDialog(int last, int current)
{
    if (last < 1 || !gGuiWindows)
        return -1;
    PositionDialogOps* dlg = gGuiWindows->NewPositionDialog(
        ActiveParentWindow(), POSITION_DIALOG_ID, _("Position Dialog"), wxDefaultPosition,
        wxSize(400, 300), wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    if (!dlg)
        return -1;
    if (current > last || current < 0)
        current = 0;
    dlg->Setup(last, current);
    gConfirmResponse = dlg->Window()->ShowModal();
    const int pos = gConfirmResponse == wxID_CANCEL ? -1 : dlg->getPos();
    dlg->Window()->Destroy();
    return pos;
}
