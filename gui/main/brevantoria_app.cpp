#include "brevantoria_app.h"

#include <wx/cmndata.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/modalhook.h>

#include <csignal>

#include <X11/Xlib.h>

#include "brevantoria_frame.h"
#include "endsignals.h"
#include "guiops.h"
#include "main.h"
#include "mainids.h"
#include "pmainw.h"
#include "programdialoghost.h"
#include "standins.h"
#include "system.h"

wxPrintData* gPrintData = nullptr;
wxPageSetupDialogData* gPageSetupData = nullptr;

namespace {

int modalDepth = 0;

void AddImageHandler(wxImageHandler* handler)
{
    if (wxImage::FindHandler(handler->GetType()))
        delete handler;
    else
        wxImage::AddHandler(handler);
}

void endAtSignal(int signal)
{
    EndBrevantoria(signal == SIGHUP ? "SIGHUP" : "SIGTERM");
}

// The X server went away (the session's end, a crash): the toolkit's own
// handler would end the process with every unsynced change. Nothing of the
// display may be used here, and the handler must not return.
int endAtDisplayLoss(Display*)
{
    EndBrevantoria("the display's end");
}

} // namespace

void WatchTheEnd()
{
    WatchEndSignals(endAtSignal);
    XSetIOErrorHandler(endAtDisplayLoss);
}

class ModalDialogCount : public wxModalDialogHook {
public:
    ModalDialogCount() { Register(); }
    ~ModalDialogCount() override { Unregister(); }

protected:
    int Enter(wxDialog*) override
    {
        ++modalDepth;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        if (modalDepth > 0)
            --modalDepth;
    }
};

int ModalDepth()
{
    return modalDepth + (asker().ProgressShown() ? 1 : 0);
}

int FilterQuitKey(wxEvent& event, Brevantoria_Frame* mainFrame)
{
    if (event.GetEventType() != wxEVT_KEY_DOWN)
        return -1;
    const wxKeyEvent& key = static_cast<const wxKeyEvent&>(event);
    if (!key.CmdDown() || key.AltDown() || key.GetKeyCode() != 'Q')
        return -1;
    if (ModalDepth() > 0)
        return -1;
    if (mainFrame && !mainFrame->IsBeingDeleted())
        mainFrame->Close(false);
    return 1;
}

wxIMPLEMENT_CLASS(BrevantoriaApp, wxApp);

BrevantoriaApp::BrevantoriaApp() : modalCount(nullptr)
{
    Init();
}

BrevantoriaApp::~BrevantoriaApp()
{
    delete modalCount;
}

bool BrevantoriaApp::OnInit()
{
    // The toolkit leaves the process in the "C" locale; the folder tree
    // reads HOME and the desktop folder while the frame is made, and a
    // non-ASCII name does not convert without the person's character set.
    PtakeUserLocale();
    SetAppName("brevantoria");
    if (!modalCount)
        modalCount = new ModalDialogCount;
    AddImageHandler(new wxXPMHandler);
    AddImageHandler(new wxPNGHandler);
    AddImageHandler(new wxJPEGHandler);
    AddImageHandler(new wxGIFHandler);
    gMain = new PMainWindow();
    Brevantoria_Frame* frame = new Brevantoria_Frame(nullptr, MID_FRAME, _("Brevantoria"),
                                                     wxDefaultPosition, wxSize(900, 600),
                                                     wxDEFAULT_FRAME_STYLE);
    mainFrame = frame;
    InstallStandIns();
    InstallDialogHost(frame);
    SetTopWindow(frame);
    frame->Show(true);
    gPrintData = new wxPrintData;
    gPrintData->SetPaperId(wxPAPER_LETTER);
    gPageSetupData = new wxPageSetupDialogData(*gPrintData);
    gPageSetupData->SetMarginTopLeft(wxPoint(15, 15));
    gPageSetupData->SetMarginBottomRight(wxPoint(15, 15));
    WatchTheEnd();
    StartBrevantoria();
    return true;
}

int BrevantoriaApp::OnExit()
{
    WatchEndSignals(nullptr);
    ExitBrevantoria();
    RemoveDialogHost();
    RemoveStandIns();
    delete gMain;
    gMain = nullptr;
    delete gPrintData;
    gPrintData = nullptr;
    delete gPageSetupData;
    gPageSetupData = nullptr;
    return wxApp::OnExit();
}

int BrevantoriaApp::FilterEvent(wxEvent& event)
{
    return FilterQuitKey(event, main_window());
}
