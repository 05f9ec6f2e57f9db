// For benchmarks that drive the application core under a real toolkit:
// a main frame that shows nothing and notes nothing (the grid is the tests'
// null double, bvtest::NullBrowser), and
// the toolkit started as the program starts it (app name "brevantoria",
// which places the preferences in $HOME/.brevantoria). The toolkit needs
// a display.
#ifndef BV_BENCH_BENCHGUI_H
#define BV_BENCH_BENCHGUI_H

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "guiops.h"
#include "pmainw.h"
#include "support/guidoubles.h"

namespace bvbench {

// A hidden toolkit frame for the selector controls, whose port is the
// tests' null double ("Hand" order: no sort field).
class QuietFrame : public wxFrame, public bvtest::NullFrame {
public:
    QuietFrame() : wxFrame(nullptr, wxID_ANY, "Brevantoria") { sortField = -1; }
    void SetTitle(const wxString& title) override { wxFrame::SetTitle(title); }
    void SetFocus() override {}
};

// Once per process; false when the toolkit did not start.
inline bool startToolkit()
{
    struct App : wxApp {
        bool OnInit() override { return true; }
    };
    static int argc = 1;
    static char name[] = "brevantoria";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new App);
    if (!wxEntryStart(argc, argv))
        return false;
    wxTheApp->SetAppName("brevantoria");
    return wxTheApp->CallOnInit();
}

// The toolkit and, once, a main window over a quiet frame and the tests'
// null browser and list; false without a display.
inline bool startMainWindow()
{
    static bvtest::NullBrowser browser;
    static bvtest::NullList list;
    if (!wxTheApp && !startToolkit())
        return false;
    if (!gMain) {
        gMain = new PMainWindow;
        QuietFrame* frame = new QuietFrame;
        gMainWindow = frame;
        gMain->SetWindows(frame, &browser, &list);
    }
    return true;
}

} // namespace bvbench

#endif
