// The grid behind another window, under a window manager (openbox, on
// the test's own display) as on a person's desktop: photos whose EXIF
// holds an empty embedded thumbnail show the generic icon until their
// final thumbnail is made. With a dialog over the main frame (Info, Find)
// the grid is still in view, so the cells scrolled into view there get
// their pictures; with another frame in front (the viewer) they wait.

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>

#include "browser_window.h"
#include "pipeline/test_thumb_util.h"
#include "pmainw.h"
#include "support/guidoubles.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "support/windowmanager.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::Yield;

const bvtest::TempDir& WmFolder()
{
    static bvtest::TempDir folder;
    return folder;
}

pid_t windowManager = 0;

class WindowManagerEnvironment : public testing::Environment {
public:
    void SetUp() override { windowManager = bvtest::StartWindowManager(WmFolder().File("ready")); }
    void TearDown() override { bvtest::StopWindowManager(windowManager); }
};

const testing::Environment* const kWm =
    testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

// Yields until the window is the active one; false after 10 s.
bool BecomesActive(wxTopLevelWindow* w)
{
    for (int i = 0; i < 1000 && !w->IsActive(); ++i) {
        Yield(1);
        wxMilliSleep(10);
    }
    return w->IsActive();
}

class GridBehind : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        ASSERT_GT(windowManager, 0) << "openbox is needed for an active window";
        ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
        dispt::RegisterReaders();
        gMain = new PMainWindow;
        ASSERT_EQ(mkdir(dir.File("cache").c_str(), 0700), 0);
        ASSERT_TRUE(gMain->thumbnailer()->SetCacheDirectory(dir.File("cache").c_str()));
        MakePhotos(60);
        frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(50, 50), wxSize(420, 330));
        grid = new BrowserWindow(frame, 11200);
        gMain->SetWindows(doubles.frame, grid, &list);
        frame->Show();
        ASSERT_TRUE(BecomesActive(frame));
        Show();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Yield();
        delete gMain;
        gMain = nullptr;
        WxTest::TearDown();
    }
    // Distinct photos whose EXIF thumbnail exiftool wrote from an empty
    // file (length 0).
    void MakePhotos(int n)
    {
        ASSERT_TRUE(bvtest::WriteFile(dir.File("empty"), ""));
        std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original", "-Make=Camera",
                                         "-ThumbnailImage<=" + dir.File("empty")};
        for (int k = 0; k < n; ++k) {
            paths.push_back(thumbt::WriteJpeg(dir.File("p" + std::to_string(100 + k) + ".jpg"),
                                              640, 480, k));
            args.push_back(paths.back());
        }
        ASSERT_EQ(bvtest::RunTool(args), 0);
        std::string out;
        ASSERT_EQ(bvtest::RunTool({"exiftool", "-n", "-T", "-ThumbnailLength", paths[0]}, &out),
                  0);
        ASSERT_EQ(out, "0\n");
    }
    void Show()
    {
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        ctx->SetSource(dir.path().c_str());
        for (const std::string& p : paths)
            ctx->Display().NewRecord() = dispt::RecordOf(p);
        grid->Redisplay();
    }
    // Whether every cell in view has its final picture, after the event
    // loop has had time for the idle upgrades.
    bool ViewFinal()
    {
        for (int i = 0; i < 200; ++i) {
            Yield(1);
            wxMilliSleep(5);
        }
        const int last = grid->GetLastVisibleThumbnail();
        for (int i = grid->GetFirstVisibleThumbnail(); i >= 0 && i <= last; ++i)
            if (!grid->thumbnail(i)->is_final())
                return false;
        return true;
    }
    // The next screen of cells, as the wheel brings it.
    void ScrollOn()
    {
        int x = 0, y = 0, ux = 1, uy = 1;
        grid->GetViewStart(&x, &y);
        grid->GetScrollPixelsPerUnit(&ux, &uy);
        grid->Scroll(0, y + grid->GetClientSize().y / std::max(uy, 1));
        grid->Refresh(false);
        grid->Update();
    }

    bvtest::TempDir dir;
    std::vector<std::string> paths;
    bvtest::GuiDoubles doubles{true};
    bvtest::NullList list;
    wxFrame* frame = nullptr;
    BrowserWindow* grid = nullptr;
};

TEST_F(GridBehind, CellsScrolledIntoViewUnderADialogGetTheirPictures)
{
    ASSERT_TRUE(ViewFinal()) << "the first screen, the frame active";
    const int first = grid->GetFirstVisibleThumbnail();

    // Info is modeless and sits over the frame.
    wxDialog* info = new wxDialog(frame, wxID_ANY, "Info", wxPoint(300, 300), wxSize(200, 150));
    info->Show();
    ASSERT_TRUE(BecomesActive(info));
    ScrollOn();
    ASSERT_GT(grid->GetFirstVisibleThumbnail(), first);
    EXPECT_FALSE(grid->thumbnail(grid->GetLastVisibleThumbnail())->is_final())
        << "the new cells start with their quick picture";
    EXPECT_TRUE(ViewFinal()) << "with Info in front";
    bvtest::SaveScreenshot(frame, "grid-under-info");
    info->Destroy();
    Yield();

    // The viewer is a frame of its own: the grid waits while it is in front.
    wxFrame* viewer = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(500, 50), wxSize(300, 200));
    viewer->Show();
    ASSERT_TRUE(BecomesActive(viewer));
    const int before = grid->GetFirstVisibleThumbnail();
    ScrollOn();
    ASSERT_GT(grid->GetFirstVisibleThumbnail(), before);
    EXPECT_FALSE(ViewFinal()) << "with another frame in front";
    viewer->Destroy();
    Yield();
    ASSERT_TRUE(BecomesActive(frame) || (frame->Raise(), BecomesActive(frame)));
    EXPECT_TRUE(ViewFinal()) << "the frame in front again";
}

} // namespace
