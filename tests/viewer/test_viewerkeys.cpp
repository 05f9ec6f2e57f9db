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

// Ctrl-W in the main window: the title being typed is stored, every image
// closed and the viewer hidden, as the viewer's own Close does.
TEST_F(ViewerKeys, CloseImageInTheMainWindowClosesTheWholeViewer)
{
    OpenFakes(3);
    wxMenuItem* item = frame->GetMenuBar()->FindItem(MID_CLOSE_IMAGE);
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
