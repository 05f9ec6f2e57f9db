#include "support/wxtestapp.h"

#include <X11/Xlib.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/window.h>

#include "bv_events.h"
#include "system.h"

namespace bvtest {

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool started = false;
bool programLocale = false;
wxApp* (*appMaker)() = nullptr;

// Xvfb may not accept connections at once, and GTK gives up on the first
// try. The connection found stays open until wx has its own: the server
// resets when its last client leaves and refuses connections meanwhile.
Display* WaitForDisplay()
{
    for (int tries = 0; tries < 20; ++tries) {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        usleep(250 * 1000);
    }
    return nullptr;
}

// Takes wx down at the end of the program, after the last test.
class WxEnvironment : public testing::Environment {
public:
    void TearDown() override
    {
        if (!started)
            return;
        wxTheApp->OnExit();
        wxEntryCleanup();
        started = false;
    }
};

const testing::Environment* const wxEnvironment =
    testing::AddGlobalTestEnvironment(new WxEnvironment);

} // namespace

void StartInProgramLocale()
{
    programLocale = true;
}

bool StartWx()
{
    if (started)
        return true;
    // CI sets no LANG; GTK takes its locale from the environment.
    if (!programLocale) {
        setenv("LC_ALL", "C.UTF-8", 1);
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    Display* probe = WaitForDisplay();
    if (!probe) {
        std::fprintf(stderr, "cannot open the display '%s'\n", std::getenv("DISPLAY"));
        return false;
    }
    static int argc = 1;
    static char name[] = "brevantoria";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(appMaker ? appMaker() : new TestApp);
    const bool up = wxEntryStart(argc, argv);
    XCloseDisplay(probe);
    if (!up) {
        std::fprintf(stderr, "wx did not start on '%s'\n", std::getenv("DISPLAY"));
        return false;
    }
    wxTheApp->SetAppName("brevantoria");
    wxSetAssertHandler(FailOnAssert);
    wxTheApp->CallOnInit();
    // The toolkit's own messages go to standard error: its default target
    // would show them in a modal box that nobody answers.
    if (!appMaker)
        delete wxLog::SetActiveTarget(new wxLogStderr);
    // GTK took the locale from the environment; the library reads and
    // writes numbers in the "C" form.
    PtakeUserLocale();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    started = true;
    return true;
}

void SetAppMaker(wxApp* (*maker)())
{
    appMaker = maker;
}

void Yield(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxYield();
        usleep(10 * 1000);
    }
}

wxImage ShownPixels(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    wxBitmap shot(size);
    {
        wxClientDC from(window);
        wxMemoryDC to(shot);
        to.Blit(0, 0, size.x, size.y, &from, 0, 0);
    }
    return shot.ConvertToImage();
}

std::string SaveScreenshot(wxWindow* window, const std::string& name)
{
    if (!window)
        return "";
    window->Show();
    window->Raise();
    Yield(10);
    window->Update();
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return "";
    const std::string dir = std::string(BV_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name + ".png";
    return ShownPixels(window).SaveFile(path, wxBITMAP_TYPE_PNG) ? path : "";
}

bool IsBlankImage(const std::string& path)
{
    wxImage img;
    if (!img.LoadFile(path, wxBITMAP_TYPE_PNG) || !img.IsOk())
        return true;
    const unsigned char* rgb = img.GetData();
    const size_t n = static_cast<size_t>(img.GetWidth()) * img.GetHeight();
    for (size_t i = 1; i < n; ++i)
        if (std::memcmp(rgb, rgb + 3 * i, 3) != 0)
            return false;
    return true;
}

class ModalCounter::Hook : public wxModalDialogHook {
public:
    explicit Hook(int a) : answer(a) { Register(); }
    ~Hook() override { Unregister(); }
    int Enter(wxDialog*) override
    {
        ++count;
        return answer;
    }
    void Exit(wxDialog*) override {}
    int answer;
    int count = 0;
};

ModalCounter::ModalCounter(int answer) : hook(new Hook(answer)) {}

ModalCounter::~ModalCounter()
{
    delete hook;
}

int ModalCounter::Count() const
{
    return hook->count;
}

void WxTest::SetUp()
{
    ASSERT_TRUE(StartWx()) << "no X display: run the test under xvfb-run -a";
    // A test that took the router down left no target; the toolkit would
    // make a GUI one on demand.
    wxLog* active = wxLog::SetActiveTarget(nullptr);
    wxLog::SetActiveTarget(active ? active : new wxLogStderr);
    CoreTest::SetUp();
}

void WxTest::TearDown()
{
    if (!started)
        return;
    closeProgress();
    for (wxWindow* w : wxTopLevelWindows)
        w->Destroy();
    Yield(3);
    CoreTest::TearDown();
}

} // namespace bvtest
