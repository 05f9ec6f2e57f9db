// The toolkit side of the door between the application core and the
// windows: what the core's dialogs and boxes take from the window layer
// (the windows they open on, the question box, the position dialog and
// the report window), and the installer that makes these dialogs the
// core's one way to ask the user (gGuiWindows of guiops.h).
//
// The window layer implements DialogHost on its frames and calls
// installDialogs once its main frame exists; MainFrame and Viewer answer
// null while those windows do not exist.
#ifndef BV_DIALOGHOST_H
#define BV_DIALOGHOST_H

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "guiops.h"

// The modeless text report window; closing it hides it.
class ReportWindowOps {
public:
    virtual ~ReportWindowOps() {}
    // A frame or a modeless dialog.
    virtual wxTopLevelWindow* Window() = 0;
    virtual wxTextCtrl* text() = 0;
    virtual void Clear() = 0;
    // The owner's pointer to this window; the window sets it to null when
    // it is destroyed.
    virtual void set_ref(ReportWindowOps** ref) = 0;
};

// The "Set Position" dialog.
class PositionDialogOps {
public:
    virtual ~PositionDialogOps() {}
    virtual wxDialog* Window() = 0;
    // Shows the total last + 1 and the position current + 1.
    virtual void Setup(int last, int current) = 0;
    // The entered position minus one.
    virtual int getPos() = 0;
};

class DialogHost {
public:
    virtual ~DialogHost() {}
    // The main frame's toolkit window; null when there is none.
    virtual wxFrame* MainFrame() = 0;
    // The viewer's toolkit window; null while there is no viewer.
    virtual wxFrame* Viewer() = 0;
    // A new, not yet shown report window (owned by the toolkit).
    virtual ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id,
                                             const wxString& title, const wxPoint& pos,
                                             const wxSize& size, long style) = 0;
    // Shows the modal question box; the id of the pressed button. labels
    // holds the caller's labels for OK, Yes, No and Cancel.
    virtual int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                            const wxString& iconName, int shownButtons, int customButtons,
                            const wxString labels[4]) = 0;
    // A new position dialog; the caller destroys its Window(). Null when
    // none can be made.
    virtual PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id,
                                                 const wxString& title, const wxPoint& pos,
                                                 const wxSize& size, long style) = 0;
};

// Set by installDialogs; null before and after.
extern DialogHost* gDialogHost;

// Sets gDialogHost to host and gGuiWindows to the dialogs of this library;
// null clears both.
void installDialogs(DialogHost* host);

// The main frame's toolkit window, or null.
wxFrame* MainFrameWindow();
// The viewer when it exists and is the active window, else the main frame.
wxWindow* ActiveParentWindow();

// While one lives, the boxes and questions of the asking interface and the
// image save chooser open over the viewer when it is shown: they are about
// the image it shows, and a box over the main frame brings that frame in
// front of the viewer. Scopes nest.
class AskOverViewer {
public:
    AskOverViewer();
    ~AskOverViewer();
    AskOverViewer(const AskOverViewer&) = delete;
    AskOverViewer& operator=(const AskOverViewer&) = delete;
};
// The shown viewer within an AskOverViewer, else the main frame.
wxWindow* QuestionParentWindow();
// The window a box or chooser opens on when asked over over; null for
// none.
wxWindow* ParentFor(AskParent over);

#endif
