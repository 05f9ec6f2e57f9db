// Opening the viewer from the real thumbnail grid: a double click on one
// cell of a multiple selection opens every selected record and shows the
// clicked one.
#include "viewer_fixture.h"

#include <sys/stat.h>

#include <wx/frame.h>
#include <wx/image.h>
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

    // The green byte at the bitmap's centre.
    static int CentreGrey(const wxBitmap& bmp)
    {
        const wxImage im = bmp.ConvertToImage();
        return im.GetGreen(im.GetWidth() / 2, im.GetHeight() / 2);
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

// A crop and a turn in the viewer while the viewer is in front (the main
// frame not active, so no idle upgrade runs): the cell shows the cropped,
// turned picture, fitted as every other cell is, at the grid's next paint,
// and so does a grid that reads the cache afresh (a restart).
TEST_F(GridOpen, ACropAndATurnInTheViewerShowInTheCellAtItsNextPaint)
{
    ShowInGrid({Tiff("wide.tif", 400, 200), Tiff("other.tif", 400, 300)});
    const int side = BrowserWindow::vis_params().geometry.PicSize();
    const wxBitmap* before = grid->thumbnail(0)->bitmap();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->GetWidth(), side);
    EXPECT_EQ(before->GetHeight(), side / 2);
    BrowserWindow::SetFrameActive([] { return false; });

    ctx()->Select(0, true);
    port.OpenImager(0);
    ASSERT_TRUE(port.Exists());
    Paint();
    // A square of the dark left half: turned, still square.
    _ImgRect left = {0, 100, 0, 100};
    viewer()->GetCurrentIR()->SetOrigSelection(&left);
    Paint();
    ASSERT_TRUE(viewer()->panel()->rect_shown());
    for (int id : {int(VID_CROP), int(ID_ROTATE_RIGHT)}) {
        wxCommandEvent run(wxEVT_MENU, id);
        viewer()->ProcessWindowEvent(run);
        Yield();
    }
    ASSERT_EQ(PDBgetField(Shown(0), PDBFcrop).GetNV(), 4) << msgs.Dump();

    grid->Update();
    Yield(5);
    const wxBitmap* after = grid->thumbnail(0)->bitmap();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetWidth(), side) << "the crop fills the cell's size";
    EXPECT_EQ(after->GetHeight(), side) << "square, not the old shape";
    EXPECT_LT(CentreGrey(*after), 100) << "the dark crop, not the mask's grey";
    SaveScreenshot(grid, "grid_cropped_turned");

    // A grid made anew reads the same picture from the cache.
    grid->Redisplay();
    grid->UpdateThumbs();
    grid->Refresh(false);
    grid->Update();
    Yield(3);
    const wxBitmap* fresh = grid->thumbnail(0)->bitmap();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetWidth(), side);
    EXPECT_EQ(fresh->GetHeight(), side);
    EXPECT_LT(CentreGrey(*fresh), 100);
}
