// Keys in the viewer beside the real main window, pressed as a person
// presses them: every key of the viewer's menus acts on the viewer
// whatever control has the focus, none reaches the main window, and the
// main window's Close Image closes the whole viewer.
#include <string>
#include <vector>

#include <wx/accel.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include "browser_window.h"
#include "imagepanel.h"
#include "imager.h"
#include "pipeline/dispimg_util.h"
#include "support/dialogdoubles.h"
#include "support/framefixture.h"
#include "viewerids.h"
#include "viewerport.h"

using namespace bvtest;

namespace {

// The test's main frame is the viewer's parent, as in the program.
class FrameHost : public NullDialogHost {
public:
    wxFrame* MainFrame() override { return frame; }
    wxFrame* frame = nullptr;
};

class ViewerKeys : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        dispt::RegisterReaders();
        savedImager = gImager;
        gImager = &port;
        savedHost = gDialogHost;
        savedWindows = gGuiWindows;
        host.frame = frame;
        installDialogs(&host);
        // Every command the main window runs, whoever sent it.
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
            mainChosen.push_back(event.GetId());
            event.Skip();
        });
    }
    void TearDown() override
    {
        if (Imager* v = port.Viewer())
            v->Destroy();
        Yield();
        gImager = savedImager;
        installDialogs(nullptr);
        gDialogHost = savedHost;
        gGuiWindows = savedWindows;
        FrameFixture::TearDown();
    }

    PContext* ctx() { return gMain->catalog(); }
    Imager* viewer() { return port.Viewer(); }
    DBRecord& Shown(int i) { return ctx()->Display()[i]; }
    wxWindow* Control(int id) { return viewer()->FindWindow(id); }

    // n HDR fakes shown in the main window, each open in the viewer, the
    // first one current.
    void OpenFakes(int n)
    {
        dispt::FakeSpec hdr;
        hdr.dtype = IDTfloat;
        ctx()->Clear(nullptr);
        ctx()->SetSource(dir.path().c_str());
        for (int i = 0; i < n; ++i)
            ctx()->Display().NewRecord() =
                dispt::RecordOf(dispt::WriteFake(dir, "p" + std::to_string(i) + ".bvfake", hdr));
        ctx()->SelectNone();
        gMain->BrowserRedisplay();
        for (int i = n - 1; i >= 0; --i)
            ASSERT_TRUE(port.AddImage(Shown(i)));
        ASSERT_EQ(viewer()->GetParent(), frame);
        viewer()->Raise();
        Yield(10);
    }
    // The viewer's commands are noted and go no further.
    void HoldViewerCommands()
    {
        viewer()->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { viewerChosen.push_back(event.GetId()); });
    }
    // The pointer over the window, which takes the focus: X gives the
    // keys to the window under the pointer.
    void PointAt(wxWindow* window)
    {
        const wxRect r = window->GetScreenRect();
        wxUIActionSimulator().MouseMove(r.GetPosition() + wxPoint(r.width * 3 / 4, r.height / 2));
        Yield(5);
    }
    void FocusOn(wxWindow* window)
    {
        window->GetParent()->Raise();
        PointAt(window);
        window->SetFocus();
        Yield(10);
    }
    // A click on the window, as the user gives it the focus.
    void ClickOn(wxWindow* window)
    {
        window->GetParent()->Raise();
        PointAt(window);
        wxUIActionSimulator().MouseClick();
        Yield(10);
    }
    void Press(int key, int modifiers)
    {
        wxUIActionSimulator().Char(key, modifiers);
        Yield(10);
    }
    static std::vector<int> Orient(const DBRecord& rec)
    {
        const DBField& f = PDBgetField(rec, PDBForient);
        std::vector<int> v(f.GetNV());
        if (!v.empty())
            f.Get(v.data(), (int)v.size());
        return v;
    }

    ViewerPort port;
    ImagerOps* savedImager = nullptr;
    FrameHost host;
    DialogHost* savedHost = nullptr;
    GuiWindows* savedWindows = nullptr;
    std::vector<int> mainChosen, viewerChosen;
};

} // namespace

// The user opens a, clicks b in the main window, comes back to the
// viewer and presses Ctrl-L: a turns, b does not.
TEST_F(ViewerKeys, CtrlLTurnsTheViewersPictureNotTheMainWindowsSelection)
{
    OpenFakes(2);
    ASSERT_TRUE(*viewer()->CurrRec() == Shown(0));
    ctx()->SelectNone();
    ctx()->Select(1, true);
    frame->grid()->Refresh(false);
    const std::vector<int> b = Orient(Shown(1)), a = Orient(Shown(0));
    FocusOn(viewer()->panel());
    mainChosen.clear();
    Press('l', wxMOD_CONTROL);
    EXPECT_EQ(Orient(Shown(1)), b) << "the main window's selection stays as it was";
    EXPECT_NE(Orient(Shown(0)), a) << "the viewer's picture turns";
    EXPECT_EQ(Orient(*viewer()->CurrRec()), Orient(Shown(0)));
    EXPECT_TRUE(mainChosen.empty()) << "the main window ran " << mainChosen.front();
    Press('r', wxMOD_CONTROL);
    EXPECT_EQ(Orient(Shown(0)), a) << "Ctrl-R turns it back";
}

// Each key of the main window's menus, pressed in the viewer, runs
// nothing of the main window's.
TEST_F(ViewerKeys, NoKeyOfTheMainWindowLeaksFromTheViewer)
{
    OpenFakes(2);
    HoldViewerCommands();
    ctx()->Select(1, true);
    FocusOn(viewer()->panel());
    int pressed = 0;
    for (int i = 0; i < kMainMenuRowCount; ++i) {
        const MenuRow& row = kMainMenuRows[i];
        const wxString label = row.label ? wxString(row.label) : wxString();
        std::unique_ptr<wxAcceleratorEntry> accel(wxAcceleratorEntry::Create(label));
        if (!accel || !(accel->GetFlags() & wxACCEL_CTRL))
            continue;
        int modifiers = wxMOD_CONTROL;
        if (accel->GetFlags() & wxACCEL_SHIFT)
            modifiers |= wxMOD_SHIFT;
        const int key = accel->GetKeyCode();
        mainChosen.clear();
        Press(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key, modifiers);
        ++pressed;
        EXPECT_TRUE(mainChosen.empty()) << label << " ran main command " << mainChosen.front();
    }
    EXPECT_GT(pressed, 10);
}

namespace {

// A key of the viewer's menus and the command it runs.
struct ViewerKey {
    int key, modifiers, id;
};

const ViewerKey kViewerKeys[] = {
    {'w', wxMOD_CONTROL, ID_CLOSE_IMAGE},
    {'k', wxMOD_CONTROL, ID_SLIDE_SHOW},
    {'b', wxMOD_CONTROL, VID_SYNC_VIEW},
    {'j', wxMOD_CONTROL, VID_HISTOGRAM},
    {'n', wxMOD_CONTROL, VID_FALSE_COLOR},
    {'r', wxMOD_CONTROL, ID_ROTATE_RIGHT},
    {'l', wxMOD_CONTROL, ID_ROTATE_LEFT}, // before Log's Ctrl-L
    {'u', wxMOD_CONTROL, ID_ROTATE_180},
    {'a', wxMOD_CONTROL | wxMOD_SHIFT, ID_ZOOM_100},
    {'[', wxMOD_CONTROL, ID_ZOOM_IN},
    {']', wxMOD_CONTROL, ID_ZOOM_OUT},
    {'=', wxMOD_CONTROL, ID_ZOOM_FIT},
};

} // namespace

// Every key of the viewer runs its command whichever control the user
// last clicked or moved to.
TEST_F(ViewerKeys, EveryViewerKeyWorksWhateverControlHasTheFocus)
{
    OpenFakes(2);
    HoldViewerCommands();
    for (const ViewerKey& k : kViewerKeys)
        ASSERT_TRUE(viewer()->GetMenuBar()->IsEnabled(k.id)) << k.id;
    const struct {
        const char* name;
        int id;
        bool click;
    } places[] = {
        {"image panel", VID_IMAGE_PANEL, false},    {"exposure stepper", VID_EXP_STEPPER, true},
        {"image stepper", VID_IMAGE_STEPPER, true}, {"zoom choice", VID_ZOOM_CHOICE, false},
        {"Title toggle", VID_TITLE_TOGGLE, true},   {"Auto box", VID_EXP_AUTO, true},
        {"title field", VID_TITLE_TEXT, true},
    };
    for (const auto& place : places) {
        wxWindow* control = Control(place.id);
        ASSERT_NE(control, nullptr) << place.name;
        if (place.click)
            ClickOn(control);
        else
            FocusOn(control);
        EXPECT_EQ(wxWindow::FindFocus(), control) << place.name;
        for (const ViewerKey& k : kViewerKeys) {
            viewerChosen.clear();
            mainChosen.clear();
            Press(k.key, k.modifiers);
            EXPECT_EQ(viewerChosen, std::vector<int>{k.id}) << place.name << ", key " << (char)k.key;
            EXPECT_TRUE(mainChosen.empty()) << place.name << ", key " << (char)k.key;
        }
    }
}

// As the user met it: after a click on the exposure stepper's +,
// Shift-Ctrl-A shows the picture at actual size.
TEST_F(ViewerKeys, ActualSizeAfterAClickOnTheExposureStepper)
{
    OpenFakes(1);
    wxChoice* zoom = dynamic_cast<wxChoice*>(Control(VID_ZOOM_CHOICE));
    ASSERT_EQ(zoom->GetStringSelection(), "Fit");
    ClickOn(Control(VID_EXP_STEPPER));
    ASSERT_EQ(wxWindow::FindFocus(), Control(VID_EXP_STEPPER));
    Press('a', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(zoom->GetStringSelection(), "100%");
}

// Ctrl-W in the main window: the title being typed is stored, every image
// closed and the viewer hidden, as the viewer's own Close does.
TEST_F(ViewerKeys, CloseImageInTheMainWindowClosesTheWholeViewer)
{
    OpenFakes(3);
    wxMenuItem* item = frame->GetMenuBar()->FindItem(ID_CLOSE_IMAGE);
    ASSERT_TRUE(item->IsEnabled());
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    text->ChangeValue("Harbour at dawn");
    FocusOn(frame->grid());
    Press('w', wxMOD_CONTROL);
    EXPECT_FALSE(viewer()->IsShown());
    EXPECT_EQ(viewer()->ImageCount(), 0);
    char title[64] = "";
    PDBgetField(Shown(0), PDBFtitle).Get(title, sizeof title, 0);
    EXPECT_STREQ(title, "Harbour at dawn");
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_EQ(wxWindow::FindFocus() ? wxGetTopLevelParent(wxWindow::FindFocus()) : nullptr, frame);
}
