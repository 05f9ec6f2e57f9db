/*
 * Keeps the one host object through which the core's dialogs reach the program's windows, and the
 * calls that install it, remove it and feed it. Frames and the position dialog's maker are stored
 * when handed over and read only when a dialog asks for them. They may therefore be set or changed
 * after the host is installed.
 */
#include "programdialoghost.h"

#include "details_window.h"
#include "questiondialog.h"

namespace {

ProgramDialogHost programHost;
PositionDialogMaker positionDialogMaker = nullptr;

} // namespace

ReportWindowOps* ProgramDialogHost::NewReportWindow(wxWindow* parent, wxWindowID id,
                                                    const wxString& title, const wxPoint& pos,
                                                    const wxSize& size, long style)
{
    return new Details_Window(parent, id, title, pos, size, style);
}

int ProgramDialogHost::AskQuestion(wxWindow* parent, const wxString& title,
                                   const wxString& message, const wxString& iconName,
                                   int shownButtons, int customButtons, const wxString labels[4])
{
    return ShowQuestion(parent, title, message, iconName, shownButtons, customButtons, labels);
}

PositionDialogOps* ProgramDialogHost::NewPositionDialog(wxWindow* parent, wxWindowID id,
                                                        const wxString& title, const wxPoint& pos,
                                                        const wxSize& size, long style)
{
    return positionDialogMaker ? positionDialogMaker(parent, id, title, pos, size, style)
                               : nullptr;
}

void InstallDialogHost(wxFrame* frame)
{
    // Leaving before SetMainFrame means that a second call keeps the earlier main frame.
    if (gDialogHost)
        return;
    programHost.SetMainFrame(frame);
    installDialogs(&programHost);
}

void RemoveDialogHost()
{
    // A host installed by someone else stays in place.
    if (gDialogHost == &programHost)
        installDialogs(nullptr);
}

void SetViewerFrame(wxFrame* frame)
{
    programHost.SetViewer(frame);
}

void SetPositionDialogMaker(PositionDialogMaker maker)
{
    positionDialogMaker = maker;
}
