// Opening the viewer from the real thumbnail grid: a double click on one
// cell of a multiple selection opens every selected record and shows the
// clicked one.
#include "viewer_fixture.h"

#include <sys/stat.h>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include "browser_window.h"
#include "gridgeometry.h"

using namespace bvtest;

namespace {

class GridOpen : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        ASSERT_EQ(mkdir(dir.File("cache").c_str(), 0700), 0);
        ASSERT_TRUE(main->thumbnailer()->SetCacheDirectory(dir.File("cache").c_str()));
        gridFrame = new wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(420, 330));
        grid = new BrowserWindow(gridFrame, 11200);
        main->SetWindows(gui->frame, grid, &list);
        gridFrame->Show();
        Yield();
        BrowserWindow::SetFrameActive([] { return true; });
    }
    void TearDown() override
    {
        BrowserWindow::SetFrameActive(nullptr);
        // The viewer goes first: its ring follows the grid's selection.
        if (Imager* v = port.Viewer())
            v->Destroy();
        Yield();
        main->SetWindows(gui->frame, &browser, &list);
        gridFrame->Destroy();
        Yield();
        ViewerTest::TearDown();
    }
    // Shows the paths in the grid with every cell's final thumbnail.
    void ShowInGrid(const std::vector<std::string>& paths)
    {
        Show(paths);
        grid->Redisplay();
        grid->set_tn_denom(4);
        grid->SetVirtualBrowserSize();
        grid->UpdateThumbs();
        grid->ImproveDisplay(true);
        grid->ImproveDisplay(true);
        grid->Refresh(false);
        Yield();
    }
    // The middle of cell i's picture, on the screen.
    wxPoint Cell(int i) const
    {
        int x = 0, y = 0;
        GridCellCorner(BrowserWindow::vis_params().geometry, grid->RowsCols().cols, i, &x, &y);
        return grid->ClientToScreen(wxPoint(x + 38, y + 38));
    }

    wxFrame* gridFrame = nullptr;
    BrowserWindow* grid = nullptr;
};

} // namespace

TEST_F(GridOpen, DoubleClickOnOneOfASelectionOpensAllAndShowsIt)
{
    std::vector<std::string> paths;
    for (const char* n : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"})
        paths.push_back(Tiff(n, 40, 30));
    ShowInGrid(paths);
    for (int i : {1, 2, 3})
        ctx()->Select(i, true);
    grid->Refresh(false);
    Yield();
    ASSERT_EQ(grid->th_num(), 5);

    wxUIActionSimulator sim;
    sim.MouseMove(Cell(2));
    Yield(3);
    sim.MouseDblClick();
    Yield(5);
    ASSERT_TRUE(port.Exists()) << "the double click opened no viewer";
    EXPECT_EQ(viewer()->ImageCount(), 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(viewer()->ImageIndex(viewer()->MatchImage(Shown(i))), i - 1)
            << "record " << i << " in selection order";
    EXPECT_EQ(viewer()->MatchImage(Shown(0)), nullptr);
    EXPECT_EQ(viewer()->MatchImage(Shown(4)), nullptr);
    ASSERT_NE(viewer()->CurrRec(), nullptr);
    EXPECT_TRUE(*viewer()->CurrRec() == Shown(2));
    EXPECT_EQ(viewer()->GetTitle(), "Image 2 (of 3)");
    // The grid keeps only the shown image selected.
    EXPECT_EQ(ctx()->TotalSelected(), 1);
    EXPECT_TRUE(ctx()->IsSelected(2));
}
