// The main window's drop targets driven as the toolkit drives them: files
// from outside as text/uri-list bytes over the frame, the grid and a value
// list, and the grid's own drag (started with the mouse through the grid's
// drag seam) over the grid and the Keyword list. Real drag and drop cannot
// run under Xvfb: the tests call OnEnter, OnDragOver, OnData and OnLeave.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "browser_window.h"
#include "dmessage.h"
#include "dropfiles.h"
#include "droptargets.h"
#include "gridgeometry.h"
#include "imgreader.h"
#include "quorvex.h"
#include "support/framefixture.h"
#include "support/msgcapture.h"

namespace {

using bvtest::Yield;

// A target whose drag data were filled by the test, as the toolkit's
// fetch would; fetched false reports the failed fetch.
template <class Target> class Filled : public Target {
public:
    using Target::Target;
    bool FetchData(wxDropTarget*) override { return fetched; }
    void Give(const std::string& uriList)
    {
        this->Data()->SetData(uriList.size(), uriList.data());
    }
    bool fetched = true;
};

std::string UriOf(const std::string& path)
{
    return "file://" + path + "\r\n";
}

// A 1 by 1 pixel 24-bit BMP.
std::string PixelBmp()
{
    static const unsigned char bytes[58] = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
        0,   1,   0,  24, 0, 0, 0, 0, 0, 4, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,   0,   0,  0,  9, 99, 199, 0};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class DropTargetTest : public bvtest::FrameFixture {
protected:
    // The real ports, on the frame size these tests were laid out for.
    DropTargetTest() : FrameFixture(wxSize(800, 560), false) {}
    void SetUp() override
    {
        FrameFixture::SetUp();
        PloadStandardReaders();
        grid = frame->grid();
        keywords = dynamic_cast<wxListBox*>(frame->FindWindow(MID_KEYWORD_LIST));
        ASSERT_NE(keywords, nullptr);
        BrowserWindow::SetFrameActive([] { return true; });
    }
    void TearDown() override
    {
        gContext.keyw_tab().set_lb(keywords);
        BrowserWindow::SetDragRunner(nullptr);
        BrowserWindow::SetFrameActive(nullptr);
        FrameFixture::TearDown();
    }
    std::string Image(const std::string& name)
    {
        EXPECT_TRUE(bvtest::WriteFile(File(name), PixelBmp()));
        return File(name);
    }
    // n records a0.bmp .. shown in the grid, from the folder.
    void ShowRecords(int n)
    {
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        ctx->SetSource(dir.path().c_str());
        for (int i = 0; i < n; i++) {
            DBRecord& r = ctx->Display().NewRecord();
            Set(r, PDBFfile, ("a" + std::to_string(i) + ".bmp").c_str());
            Set(r, PDBFlocation, dir.path().c_str());
            // What the catalog requires of a record.
            Set(r, PDBFnbytes, 1000 + i);
            Set(r, PDBFhashval, 77 * i + 1);
            Set(r, PDBFxsize, 64);
            Set(r, PDBFysize, 48);
        }
        grid->Redisplay();
        Yield(3);
    }
    // Sets the standard field id in the record's own table.
    template <class... V> static void Set(DBRecord& r, int id, V... value)
    {
        r.SetField(DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, id), value...);
    }
    wxPoint CellOnScreen(int i, int dx = 30, int dy = 30) const
    {
        int x = 0, y = 0;
        GridCellCorner(BrowserWindow::vis_params().geometry, grid->RowsCols().cols, i, &x, &y);
        return grid->ClientToScreen(wxPoint(x + dx, y + dy));
    }
    // Selects record 0, then drags it with the mouse; inside the drag the
    // toolkit's part is played by body.
    void DragFirst(std::function<void()> body)
    {
        bool ran = false;
        BrowserWindow::SetDragRunner([&](BrowserWindow* g, wxDataObject&) {
            ran = g->dragging();
            body();
        });
        wxUIActionSimulator sim;
        sim.MouseMove(CellOnScreen(0));
        Yield(3);
        sim.MouseDown();
        Yield(3);
        sim.MouseMove(CellOnScreen(0, 45, 45));
        Yield(5);
        sim.MouseUp();
        Yield(3);
        ASSERT_TRUE(ran) << "the grid's own drag ran";
    }
    std::string FileAt(int i) const
    {
        return PDBgetField(gMain->context()->Display()[i], PDBFfile).GetString(0);
    }
    std::vector<int> Rows(wxListBox* box) const
    {
        wxArrayInt rows;
        box->GetSelections(rows);
        return std::vector<int>(rows.begin(), rows.end());
    }
    // A point inside the row, found by the list's own hit test.
    wxPoint RowPoint(wxListBox* box, int row) const
    {
        for (int y = 0; y < box->GetClientSize().y; y++)
            if (box->HitTest(wxPoint(8, y)) == row)
                return wxPoint(8, y + 3);
        ADD_FAILURE() << "row " << row << " not found";
        return wxPoint(8, 0);
    }
    // Two external records a0.bmp and a1.bmp read from their files; the
    // Keyword page shows "sea", "sky" and "sun" with the first row
    // selected.
    void ShowKeywords()
    {
        ASSERT_TRUE(dropFiles({Image("a0.bmp"), Image("a1.bmp")}, false));
        grid->Redisplay();
        for (size_t p = 0; p < frame->notebook()->GetPageCount(); p++)
            if (keywords->GetParent() == frame->notebook()->GetPage(p))
                frame->notebook()->SetSelection(p);
        // Without a catalog the Keyword model has no values: it is let go
        // of the list, so the rows set here stay when a drop reloads it.
        gContext.keyw_tab().set_lb(nullptr);
        const wxString rows[] = {"sea", "sky", "sun"};
        keywords->Set(3, rows);
        keywords->SetSelection(0, true);
        Yield(5);
    }
    std::string Keywords(int i) const
    {
        const DBField& f = PDBgetField(gMain->context()->Display()[i], PDBFkeyword);
        std::string out;
        for (int k = 0; k < f.GetNV(); k++)
            out += std::string(k ? "," : "") + f.GetString(k);
        return out;
    }

    BrowserWindow* grid = nullptr;
    wxListBox* keywords = nullptr;
};

TEST_F(DropTargetTest, SetUpInstallsTheTargets)
{
    EXPECT_NE(dynamic_cast<BvDropTarget*>(frame->GetDropTarget()), nullptr);
    EXPECT_NE(dynamic_cast<ThDropTarget*>(grid->GetDropTarget()), nullptr);
    for (int id : {MID_SUBJECT_LIST, MID_ALBUM_LIST, MID_KEYWORD_LIST, MID_OWNER_LIST})
        EXPECT_NE(dynamic_cast<FldDropTarget*>(frame->FindWindow(id)->GetDropTarget()), nullptr)
            << id;
    EXPECT_EQ(HighlightColor, wxColour(230, 255, 255, 255));
}

TEST_F(DropTargetTest, FilesOverTheFrameLightTheGridUntilTheyDrop)
{
    Filled<BvDropTarget> target(grid);
    const wxColour before = grid->GetBackgroundColour();
    EXPECT_EQ(target.OnEnter(5, 5, wxDragCopy), wxDragCopy);
    EXPECT_EQ(grid->GetBackgroundColour(), HighlightColor);
    EXPECT_EQ(target.OnDragOver(9, 9, wxDragCopy), wxDragCopy);
    target.OnLeave();
    EXPECT_EQ(grid->GetBackgroundColour(), before);

    target.OnEnter(5, 5, wxDragCopy);
    target.Give(UriOf(Image("a.bmp")) + UriOf(Image("b.bmp")) + UriOf(Image("c.bmp")));
    EXPECT_EQ(target.OnData(5, 5, wxDragCopy), wxDragCopy);
    EXPECT_EQ(grid->GetBackgroundColour(), before);
    EXPECT_EQ(gMain->context()->Display().GetSize(), 3);
    EXPECT_STREQ(gMain->context()->GetSource(), "*EX");
}

TEST_F(DropTargetTest, FilesOverTheGridLightItAndDrop)
{
    Filled<ThDropTarget> target(grid);
    const wxColour before = grid->GetBackgroundColour();
    target.OnEnter(5, 5, wxDragCopy);
    EXPECT_EQ(grid->GetBackgroundColour(), HighlightColor);
    Yield(3);
    const std::string shot = bvtest::SaveScreenshot(frame, "grid_files_hover");
    EXPECT_FALSE(shot.empty());
    target.Give("file://localhost" + File("missing.bmp") + "\r\n" + UriOf(Image("one.bmp")));
    EXPECT_EQ(target.OnData(5, 5, wxDragMove), wxDragMove);
    EXPECT_EQ(grid->GetBackgroundColour(), before);
    ASSERT_EQ(gMain->context()->Display().GetSize(), 1);
    EXPECT_EQ(FileAt(0), "one.bmp");
}

TEST_F(DropTargetTest, FailedFetchIsReportedAndRefused)
{
    bvtest::MessageCapture msgs;
    Filled<ThDropTarget> grids(grid);
    grids.fetched = false;
    grids.OnEnter(1, 1, wxDragCopy);
    EXPECT_EQ(grids.OnData(1, 1, wxDragCopy), wxDragNone);
    Filled<FldDropTarget> list(grid, PDBFkeyword, &gContext.keyw_tab(),
                               &frame->setMenus().keyword, keywords);
    list.fetched = false;
    EXPECT_EQ(list.OnData(1, 1, wxDragCopy), wxDragNone);
    Filled<BvDropTarget> frames(grid);
    frames.fetched = false;
    EXPECT_EQ(frames.OnData(1, 1, wxDragCopy), wxDragNone);
    ASSERT_EQ(msgs.Count(DMCinfo), 3);
    EXPECT_EQ(msgs.All()[0].text, "Failed to get drag and drop data");
    // An empty list is no file list.
    Filled<ThDropTarget> empty(grid);
    EXPECT_EQ(empty.OnData(1, 1, wxDragCopy), wxDragNone);
}

TEST_F(DropTargetTest, FilesOverAValueListKeepItsColourAndDrop)
{
    Filled<FldDropTarget> target(grid, PDBFkeyword, &gContext.keyw_tab(),
                                 &frame->setMenus().keyword, keywords);
    const wxColour before = keywords->GetBackgroundColour();
    const wxColour gridBefore = grid->GetBackgroundColour();
    target.OnEnter(5, 5, wxDragCopy);
    EXPECT_EQ(target.OnDragOver(5, 5, wxDragCopy), wxDragCopy);
    EXPECT_EQ(keywords->GetBackgroundColour(), before);
    EXPECT_EQ(grid->GetBackgroundColour(), gridBefore);
    target.Give(UriOf(Image("a.bmp")));
    EXPECT_EQ(target.OnData(5, 5, wxDragCopy), wxDragCopy);
    EXPECT_EQ(gMain->context()->Display().GetSize(), 1);
    target.OnLeave();
    EXPECT_EQ(keywords->GetBackgroundColour(), before);
}

TEST_F(DropTargetTest, FilesDuringTheGridsOwnDragAreRefused)
{
    ShowRecords(3);
    Filled<BvDropTarget> frames(grid);
    Filled<ThDropTarget> grids(grid);
    const wxColour before = grid->GetBackgroundColour();
    DragFirst([&] {
        frames.OnEnter(1, 1, wxDragCopy);
        EXPECT_EQ(grid->GetBackgroundColour(), before) << "no highlight for the own drag";
        EXPECT_FALSE(frames.OnDropFiles(1, 1, {Image("x.bmp")}));
        EXPECT_EQ(gMain->context()->Display().GetSize(), 3);
        // The drop on the grid ends the grid's own drag; the pointer never
        // moved over a cell, so nothing moves.
        EXPECT_EQ(grids.OnData(1, 1, wxDragCopy), wxDragCopy);
    });
}

TEST_F(DropTargetTest, OwnDragOverTheGridMovesTheSelectionToThePointer)
{
    ShowRecords(4);
    ThDropTarget target(grid);
    const wxColour before = grid->GetBackgroundColour();
    DragFirst([&] {
        int x = 0, y = 0;
        GridCellCorner(BrowserWindow::vis_params().geometry, grid->RowsCols().cols, 3, &x, &y);
        EXPECT_EQ(target.OnEnter(x + 5, y + 20, wxDragMove), wxDragMove);
        EXPECT_EQ(grid->GetBackgroundColour(), before);
        EXPECT_EQ(target.OnDragOver(x + 5, y + 20, wxDragMove), wxDragMove);
        EXPECT_EQ(grid->pointer(), grid->CalcUnscrolledPosition(wxPoint(x + 5, y + 20)));
        EXPECT_EQ(grid->insertion_index(), 3) << "derived when the grid repainted";
        EXPECT_EQ(target.OnData(x + 5, y + 20, wxDragMove), wxDragMove);
        EXPECT_FALSE(grid->dragging()) << "the drop ended the drag";
    });
    std::string order;
    for (int i = 0; i < 4; i++)
        order += FileAt(i).substr(0, 2);
    EXPECT_EQ(order, "a1a2a0a3") << "hand order";
}

TEST_F(DropTargetTest, OwnDragOverTheKeywordListSelectsTheRowUnderThePointer)
{
    ShowKeywords();
    Filled<FldDropTarget> target(grid, PDBFkeyword, &gContext.keyw_tab(),
                                 &frame->setMenus().keyword, keywords);
    const wxColour before = keywords->GetBackgroundColour();
    DragFirst([&] {
        const wxPoint sun = RowPoint(keywords, 2), sky = RowPoint(keywords, 1);
        EXPECT_EQ(target.OnEnter(sun.x, sun.y, wxDragCopy), wxDragCopy);
        EXPECT_EQ(keywords->GetBackgroundColour(), HighlightColor);
        EXPECT_EQ(Rows(keywords), (std::vector<int>{0, 2}));
        EXPECT_EQ(target.OnDragOver(sky.x, sky.y, wxDragCopy), wxDragCopy);
        EXPECT_EQ(Rows(keywords), (std::vector<int>{0, 1})) << "sun left, sky taken";
        EXPECT_EQ(target.hovered(), 1);
        Yield(3);
        bvtest::SaveScreenshot(keywords->GetParent(), "keyword_list_hovered_row");
        target.OnLeave();
        EXPECT_EQ(Rows(keywords), (std::vector<int>{0}));
        EXPECT_EQ(keywords->GetBackgroundColour(), before);
        EXPECT_EQ(target.hovered(), -1);

        // Dropped on "sky": the selected record 0 gets it.
        target.OnEnter(sky.x, sky.y, wxDragCopy);
        EXPECT_EQ(target.OnData(sky.x, sky.y, wxDragCopy), wxDragCopy);
        EXPECT_EQ(Rows(keywords), (std::vector<int>{0, 1})) << "that row and the saved one";
        EXPECT_EQ(keywords->GetBackgroundColour(), before);
        EXPECT_EQ(target.hovered(), -1);
    });
    EXPECT_EQ(Keywords(0), "sky");
    EXPECT_EQ(Keywords(1), "") << "not selected";
}

TEST_F(DropTargetTest, OwnDropBesideTheRowsChangesNothing)
{
    ShowKeywords();
    FldDropTarget target(grid, PDBFkeyword, &gContext.keyw_tab(), &frame->setMenus().keyword,
                         keywords);
    const wxColour before = keywords->GetBackgroundColour();
    DragFirst([&] {
        const int below = keywords->GetClientSize().y - 3;
        ASSERT_EQ(keywords->HitTest(wxPoint(8, below)), wxNOT_FOUND);
        target.OnEnter(8, below, wxDragCopy);
        EXPECT_EQ(target.hovered(), -1);
        EXPECT_EQ(target.OnData(8, below, wxDragCopy), wxDragCopy);
        EXPECT_EQ(Rows(keywords), (std::vector<int>{0}));
        EXPECT_EQ(keywords->GetBackgroundColour(), before);
    });
    EXPECT_EQ(Keywords(0), "");
    EXPECT_EQ(Keywords(1), "");
}

} // namespace
