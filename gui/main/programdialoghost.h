// The running program's dialog host: what the core's dialogs and boxes
// (app/dialogs/) take from the window layer. It gives them the main frame
// and the viewer as parents, the question box, the report window and,
// once the program hands over its maker, the position dialog.
// InstallDialogHost makes it the host behind the core's one way to ask.
#ifndef BV_PROGRAMDIALOGHOST_H
#define BV_PROGRAMDIALOGHOST_H

#include "dialoghost.h"

// After a header that brings the toolkit's settings.
#include <wx/weakref.h>

class ProgramDialogHost : public DialogHost {
public:
    void SetMainFrame(wxFrame* frame) { mainFrame = frame; }
    void SetViewer(wxFrame* frame) { viewer = frame; }
    wxFrame* MainFrame() override { return mainFrame.get(); }
    wxFrame* Viewer() override { return viewer.get(); }
    // The real report window.
    ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size,
                                     long style) override;
    // The QuestionDialog's answer.
    int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxString& iconName, int shownButtons, int customButtons,
                    const wxString labels[4]) override;
    // The set maker's dialog; null without one.
    PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& pos, const wxSize& size,
                                         long style) override;

private:
    wxWeakRef<wxFrame> mainFrame;
    wxWeakRef<wxFrame> viewer;
};

// Installs the core's dialogs on the program's host with frame as the main
// frame; nothing when a host is installed already.
void InstallDialogHost(wxFrame* frame);
// Takes the program's host down again when it is the installed one.
void RemoveDialogHost();
// The viewer frame the host gives the core's dialogs; null when there is
// none.
void SetViewerFrame(wxFrame* frame);

// What makes the position dialog; the viewer library has it, so the
// program hands it over. Null: none.
typedef PositionDialogOps* (*PositionDialogMaker)(wxWindow* parent, wxWindowID id,
                                                  const wxString& title, const wxPoint& pos,
                                                  const wxSize& size, long style);
void SetPositionDialogMaker(PositionDialogMaker maker);

#endif
