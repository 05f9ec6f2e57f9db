// The application object: start-up and shutdown in their fixed order,
// the shared print settings, and the application-wide quit key.
//
// Start-up (OnInit): app name "brevantoria" (before any standard path is
// read), image handlers XPM, PNG, JPEG, GIF; gMain; the main frame (id
// 11000, 900 by 600); ports not set by the window layers get stand-ins
// and the core's dialogs are installed over the frame; the frame shown;
// gPrintData (US Letter) and gPageSetupData (15 mm margins); the watch of
// the end from outside (WatchTheEnd); then StartBrevantoria. Shutdown
// (OnExit): the watch stopped, ExitBrevantoria, the stand-ins
// taken down, then gMain, gPrintData, gPageSetupData deleted, then the
// toolkit's hook.
//
// The quit key (Ctrl-Q without Alt) closes the main frame from any window,
// except while a modal dialog, message box, file chooser or the progress
// dialog is up: closing then would destroy the frame under a modal loop
// and delete a dialog its caller still holds. Key events of the histogram
// and legend windows are not forwarded anywhere.
#ifndef BV_BREVANTORIA_APP_H
#define BV_BREVANTORIA_APP_H

#include <wx/app.h>
#include <wx/weakref.h>

class Brevantoria_Frame;
class wxEvent;
class wxPageSetupDialogData;
class wxPrintData;

extern wxPrintData* gPrintData;
extern wxPageSetupDialogData* gPageSetupData;

// Counts the modal dialogs up; the quit key waits while any is.
class ModalDialogCount;
// Modal dialogs shown and not yet ended, plus one for an open progress
// dialog.
int ModalDepth();

// The quit-key rule on one event: 1 when it was the quit key and the main
// frame was asked to close (not forced), -1 (processing goes on) for any
// other event or while a modal dialog is up.
int FilterQuitKey(wxEvent& event, Brevantoria_Frame* mainFrame);

// SIGTERM, SIGHUP and the display's end end the run as Exit does without
// its questions (EndBrevantoria of main.h); OnInit calls it before
// start-up, so that a signal during start-up is kept too.
void WatchTheEnd();

class BrevantoriaApp : public wxApp {
public:
    BrevantoriaApp();
    ~BrevantoriaApp() override;
    void Init() {}
    // Always true.
    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    // Null once the frame is destroyed.
    Brevantoria_Frame* main_window() const { return mainFrame.get(); }

private:
    wxWeakRef<Brevantoria_Frame> mainFrame;
    ModalDialogCount* modalCount;

    wxDECLARE_CLASS(BrevantoriaApp);
};

#endif
