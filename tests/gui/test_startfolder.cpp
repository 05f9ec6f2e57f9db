// The remembered folder at start-up, as a person's desktop shows it: the
// program starts under a window manager (openbox, started on the test's
// own display when it is installed) in a HOME whose preferences name a
// folder far down the folder tree. Once the window manager has mapped
// and sized the frame, that folder is selected and in view, until the
// user scrolls the tree. Without a window manager the frame has its size
// at once, and the case is weaker.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <wx/frame.h> // before dirctrl.h, which needs wx's set-up
#include <wx/dirctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "brevantoria_app.h"
#include "brevantoria_frame.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "support/windowmanager.h"
#include "support/wxtestapp.h"

namespace {

const bvtest::TempDir& Home()
{
    static bvtest::TempDir home;
    return home;
}

// Sorted between sixty folders before it and sixty after, so that it lies
// below the tree's first screen and above its last.
std::string Remembered()
{
    return Home().path() + "/harbour";
}

// The folders and the remembered one in HOME, and preferences naming it.
bool MakeHome()
{
    const std::string home = Home().path();
    char name[16];
    for (int i = 0; i < 120; ++i) {
        std::snprintf(name, sizeof name, "/%c%02d", i < 60 ? 'a' : 's', i % 60);
        if (mkdir((home + name).c_str(), 0755) != 0)
            return false;
    }
    const std::string prefs = home + "/.brevantoria/Preferences";
    return mkdir(Remembered().c_str(), 0755) == 0 &&
           mkdir((home + "/.brevantoria").c_str(), 0755) == 0 &&
           mkdir(prefs.c_str(), 0755) == 0 &&
           bvtest::WriteFile(prefs + "/Brevantoria",
                             "BrevantoriaPreferences = {\nRecentDirectory = " + Remembered() +
                                 "\n}\t// BrevantoriaPreferences\n");
}

wxApp* MakeApp()
{
    return new BrevantoriaApp;
}

class StartFolderTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("HOME", Home().path().c_str(), 1);
        made = MakeHome();
        windowManager = bvtest::StartWindowManager(Home().path() + "/.wm-ready");
        bvtest::SetAppMaker(MakeApp);
        started = made && bvtest::StartWx();
    }
    static void TearDownTestSuite()
    {
        bvtest::StopWindowManager(windowManager);
    }
    void SetUp() override
    {
        ASSERT_TRUE(made) << "cannot make the home folder";
        ASSERT_TRUE(started) << "no display: run under xvfb-run -a";
        if (!windowManager)
            std::printf("openbox is not installed: the start runs without a window manager\n");
    }

    static bool made, started;
    static pid_t windowManager;
};
bool StartFolderTest::made = false;
bool StartFolderTest::started = false;
pid_t StartFolderTest::windowManager = 0;

// Whether the item lies wholly inside the tree's client area.
bool InView(wxTreeCtrl* tree, const wxTreeItemId& item)
{
    wxRect rect;
    return item.IsOk() && tree->GetBoundingRect(item, rect, true) && rect.y >= 0 &&
           rect.GetBottom() < tree->GetClientSize().y;
}

TEST_F(StartFolderTest, TheRememberedFolderIsSelectedAndInView)
{
    Brevantoria_Frame* frame = static_cast<BrevantoriaApp*>(wxTheApp)->main_window();
    ASSERT_NE(frame, nullptr);
    wxTreeCtrl* tree = frame->folderControl()->GetTreeCtrl();
    // The window manager maps the frame, then gives it its size; under a
    // window manager the frame is also made active.
    const wxLongLong end = wxGetLocalTimeMillis() + 30000;
    while (wxGetLocalTimeMillis() < end &&
           !(tree->GetClientSize().y > 200 && (!windowManager || frame->IsActive())))
        bvtest::Yield(1);
    bvtest::Yield(20);
    ASSERT_GT(tree->GetClientSize().y, 200) << "the frame was never sized";
    const wxTreeItemId item = tree->GetSelection();
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(tree->GetItemText(item), "harbour");
    EXPECT_TRUE(InView(tree, item)) << "the remembered folder is scrolled into view";
    int x = 0, y = 0;
    tree->GetViewStart(&x, &y);
    EXPECT_GT(y, 0) << "the tree is scrolled";
    bvtest::SaveScreenshot(frame, "start-remembered-folder");

    // Once the user has scrolled away, a new size leaves the tree where
    // the user put it.
    wxUIActionSimulator sim;
    sim.MouseMove(tree->GetScreenRect().GetPosition() + tree->GetClientSize() / 2);
    bvtest::Yield(5);
    std::string err;
    ASSERT_EQ(bvtest::RunTool({"xdotool", "click", "--repeat", "5", "--delay", "30", "4"},
                              nullptr, &err),
              0)
        << "xdotool: " << err;
    bvtest::Yield(20);
    int scrolled = 0;
    tree->GetViewStart(&x, &scrolled);
    ASSERT_LT(scrolled, y) << "the wheel scrolled the tree up";
    ASSERT_FALSE(InView(tree, item));
    frame->SetSize(frame->GetSize() + wxSize(0, 120));
    bvtest::Yield(20);
    tree->GetViewStart(&x, &y);
    EXPECT_EQ(y, scrolled);
}

} // namespace
