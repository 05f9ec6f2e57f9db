// The thumbnail grid's geometry and selection rule without a display:
// sizes for each denominator, layout, hit tests, the visible range, the
// insertion index and its mark, the selection a click makes, and the
// auto-scroll bands.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "gridgeometry.h"
#include "pcontextstate.h"
#include "quorvex.h"

namespace {

// Only the denominator is set, so the tests expect the cell, card, pitch and picture sizes to
// follow from it alone.
GridGeometry At(int denom)
{
    GridGeometry g;
    g.denom = denom;
    return g;
}

TEST(GridGeometry, SizesForEachDenominator)
{
    // One rule runs through the rows that have a size. The cell is 320 / d wide and 15 higher than
    // wide, the card is 4 smaller than the cell each way, the pitch is 5 larger, and the picture
    // side is the cell width less 14. For d = 4: cell 80 x 95, card 76 x 91, pitch 85 x 100,
    // picture 66. A denominator of 3 is not rounded to a neighbour; it sizes nothing, like 0.
    const struct {
        int d;
        GridSize cell, card, pitch;
        int picture;
    } rows[] = {
        {1, {320, 335}, {316, 331}, {325, 340}, 306},
        {2, {160, 175}, {156, 171}, {165, 180}, 146},
        {4, {80, 95}, {76, 91}, {85, 100}, 66},
        {8, {40, 55}, {36, 51}, {45, 60}, 26},
        // The list view's 0 and anything else size nothing.
        {0, {0, 0}, {0, 0}, {0, 0}, 0},
        {3, {0, 0}, {0, 0}, {0, 0}, 0},
        {-4, {0, 0}, {0, 0}, {0, 0}, 0},
    };
    for (const auto& r : rows) {
        const GridGeometry g = At(r.d);
        // The checks below carry no text of their own, so the trace tells which denominator
        // failed.
        SCOPED_TRACE("d = " + std::to_string(r.d));
        EXPECT_EQ(g.Cell().w, r.cell.w);
        EXPECT_EQ(g.Cell().h, r.cell.h);
        EXPECT_EQ(g.Card().w, r.card.w);
        EXPECT_EQ(g.Card().h, r.card.h);
        EXPECT_EQ(g.Pitch().w, r.pitch.w);
        EXPECT_EQ(g.Pitch().h, r.pitch.h);
        EXPECT_EQ(g.PicSize(), r.picture);
    }
}

TEST(GridGeometry, RowsAndColumns)
{
    // The columns are the whole pitches that fit the width, but at least one; the rows are the
    // cells divided by the columns, rounded up. The last column needs its gap too: at 254 pixels
    // three cells of 80 and two gaps would fit in 250, yet the answer is 2. In the large catalog
    // 1920 / 325 gives 5 columns and 100000 / 5 gives 20000 rows.
    const struct {
        int d, cells, width, rows, cols;
        const char* why;
    } rows[] = {
        {4, 0, 1000, 0, 0, "no cells"},
        {4, 7, 255, 3, 3, "three pitches of 85"},
        {4, 7, 254, 4, 2, "just short of three"},
        {4, 6, 255, 2, 3, "full last row"},
        {4, 5, 10, 5, 1, "narrower than one pitch: one column"},
        {4, 5, 0, 5, 1, "no width at all"},
        {1, 100000, 1920, 20000, 5, "a large catalog"},
        {0, 7, 255, 0, 0, "list view"},
    };
    for (const auto& r : rows) {
        const GridLayout l = GridRowsCols(At(r.d), r.cells, r.width);
        EXPECT_EQ(l.rows, r.rows) << r.why;
        EXPECT_EQ(l.cols, r.cols) << r.why;
    }
}

TEST(GridGeometry, HitTest)
{
    // d = 4, 7 cells in 3 columns: pitch 85 x 100, cell 80 x 95.
    const GridGeometry g = At(4);
    // A hit is row * columns + column, and counts only inside the cell, not in the 5 pixels of
    // gap. (30, 230) is column 0 of row 2, so 6; (100, 210) is column 1 of row 2, so 7, which is
    // not a cell when there are 7. The badge covers 1 to 15 both ways, measured from its own
    // cell's corner: x 86 is 1 pixel into column 1.
    const struct {
        int x, y, index;
        bool badge;
        const char* why;
    } rows[] = {
        {0, 0, 0, false, "corner pixel is the cell but not the badge"},
        {1, 1, 0, true, "badge corner starts at 1"},
        {15, 15, 0, true, "badge corner ends at 15"},
        {16, 15, 0, false, "right of the badge"},
        {86, 1, 1, true, "badge of a record without sound still reports"},
        {79, 94, 0, false, "the shadow belongs to its cell"},
        {80, 50, -1, false, "gap right of a cell"},
        {50, 95, -1, false, "gap below a cell"},
        {84, 99, -1, false, "gap corner"},
        {30, 230, 6, false, "seventh cell"},
        {100, 210, -1, false, "past the last record in its row"},
        {260, 10, -1, false, "right of the last column"},
        {10, 300, -1, false, "below the last row"},
        {-1, 10, -1, false, "negative x"},
        {10, -1, -1, false, "negative y"},
        {INT_MAX, INT_MAX, -1, false, "far away"},
    };
    for (const auto& r : rows) {
        const GridHit hit = GridHitTest(g, 7, 255, r.x, r.y);
        EXPECT_EQ(hit.index, r.index) << r.why;
        EXPECT_EQ(hit.inBadge, r.badge) << r.why;
    }
    // The pitch is 0 here, so the answer must come without dividing by it.
    EXPECT_EQ(GridHitTest(At(0), 7, 255, 10, 10).index, -1) << "nothing at d = 0";
}

TEST(GridGeometry, VisibleRange)
{
    // d = 4, 30 cells in 3 columns (10 rows of 100), client 255 x 250.
    const GridGeometry g = At(4);
    // The view start is counted in scroll units, so viewY 15 with unit 10 is pixel 150. That lies
    // in row 1, whose first cell is 3; 150 + 250 = 400 lies in row 4, whose last cell is 14. At
    // viewY 80 the end falls in row 10, which does not exist, and the last index is held at 29.
    const struct {
        int viewY, unit, first, last;
        const char* why;
    } rows[] = {
        {0, 10, 0, 8, "top: rows 0 to 2"},
        {10, 10, 3, 11, "one row down"},
        {15, 10, 3, 14, "half a row more shows a fourth"},
        {80, 10, 24, 29, "past the end: the last cell"},
        {100, 10, 0, 29, "beyond the rows: first falls back to 0"},
        {-1, 10, 0, 0, "negative view start"},
        {5, -1, 0, 0, "negative unit"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GridFirstVisible(g, 30, 255, r.viewY, r.unit), r.first) << r.why;
        EXPECT_EQ(GridLastVisible(g, 30, 255, 250, r.viewY, r.unit), r.last) << r.why;
    }
    // With no cells the last index is -1, so a loop from 0 to the last runs no times.
    EXPECT_EQ(GridLastVisible(g, 0, 255, 250, 0, 10), -1) << "no cells";
    EXPECT_EQ(GridFirstVisible(At(0), 30, 255, 0, 10), 0);
    // The view start alone is INT_MAX * INT_MAX, about 4.6e18. It fits 64 bits but not an int, and
    // the answer must still be held at the last cell.
    EXPECT_EQ(GridLastVisible(g, 30, 255, INT_MAX, INT_MAX, INT_MAX), 29) << "no overflow";
    EXPECT_EQ(GridLastVisible(g, 30, 255, -500, 0, 10), 2) << "a negative height shows one row";
    // No width means one column, so this is INT_MAX rows of 340 pixels. Their total height is
    // beyond an int as well, and the view start is still past it, which brings the first index
    // back to 0.
    EXPECT_EQ(GridFirstVisible(At(1), INT_MAX, 0, INT_MAX, INT_MAX), 0) << "no overflow";
}

TEST(GridGeometry, InsertionIndex)
{
    // d = 4, 7 cells in 3 columns: pitch 85 x 100.
    const GridGeometry g = At(4);
    // The index is the cell's own, plus one when the point is past half the pitch. (200, 150) is
    // 30 pixels into column 2 of row 1 and goes before cell 5; (240, 150) is 70 pixels in and
    // gives 6. Results outside 0 to the number of cells are brought back to the nearer end.
    const struct {
        int x, y, index;
        const char* why;
    } rows[] = {
        {10, 10, 0, "left half of cell 0: before it"},
        {42, 10, 0, "exactly half the pitch: still before"},
        {43, 10, 1, "just right of the middle: after it"},
        {200, 150, 5, "right half of cell 4"},
        {240, 150, 6, "right half of the last column: start of the next row"},
        {10, 250, 6, "before the seventh cell"},
        {100, 250, 7, "after the seventh: the end"},
        {10, 350, 7, "below the last row: the end"},
        {-50, -50, 0, "above and left: raised to 0"},
        {INT_MAX, INT_MAX, 7, "far away"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GridInsertionIndex(g, 7, 255, r.x, r.y, true), r.index) << r.why;
    // The last argument tells whether a drag is under way; without one even a point over a cell
    // has no insertion index.
    EXPECT_EQ(GridInsertionIndex(g, 7, 255, 10, 10, false), -1) << "not dragging";
    EXPECT_EQ(GridInsertionIndex(At(0), 7, 255, 10, 10, true), -1) << "nothing at d = 0";
}

TEST(GridGeometry, InsertionMarkCorner)
{
    const GridGeometry g = At(4);
    // The corner is column * 85, row * 100 for the index. The exception is an index at the end of
    // a full last row: 6 of 6 cells would be column 0 of row 2, a row that is not there, so the
    // mark goes to the right end of row 1 at 3 * 85 = 255.
    const struct {
        int cells, index, x, y;
        const char* why;
    } rows[] = {
        {7, 6, 0, 200, "left edge of the seventh cell"},
        {7, 7, 85, 200, "the empty place after the seventh"},
        {6, 6, 255, 100, "after the third cell of the second row, not a third row"},
        {6, 0, 0, 0, "before the first"},
        {2, 2, 170, 0, "end of a short first row"},
    };
    for (const auto& r : rows) {
        int x = -1, y = -1;
        // The coordinates mean something only on success, hence the assertion. They start at -1,
        // which no row expects, so an output left unwritten shows up.
        ASSERT_TRUE(GridMarkCorner(g, r.cells, 255, r.index, &x, &y)) << r.why;
        EXPECT_EQ(x, r.x) << r.why;
        EXPECT_EQ(y, r.y) << r.why;
    }
    int x = 0, y = 0;
    // An insertion index may equal the number of cells, meaning the end, but may not go beyond it.
    EXPECT_FALSE(GridMarkCorner(g, 6, 255, 7, &x, &y));
    EXPECT_FALSE(GridMarkCorner(g, 6, 255, -1, &x, &y));
}

// ------------------------------------------------------------ selection

class SelectTest : public testing::Test {
protected:
    void SetUp() override
    {
        state.ClearRecords(&PDBFInfo, false);
        for (int i = 0; i < kCells; ++i)
            state.Display().NewRecord().SetField(PDBFfile, ("f" + std::to_string(i)).c_str());
    }
    // The selected indexes as a string, "2-5" style runs written out.
    std::string Selected() const
    {
        // The digits are joined without a separator, which stays readable only while every index
        // has one digit; kCells must not go above 10.
        std::string s;
        for (int i = 0; i < kCells; ++i)
            if (state.IsSelected(i))
                s += std::to_string(i);
        return s;
    }
    // The anchor goes in by address, so each click works from the one the click before it left.
    void Click(int i, bool cmd = false, bool shift = false, bool dclick = false)
    {
        SelectThumb(&state, kCells, &anchor, i, cmd, shift, dclick);
    }
    static const int kCells = 8;
    PContextState state;
    // -1 stands for no anchor. Each test gets a fixture of its own and so starts without one.
    int anchor = -1;
};

TEST_F(SelectTest, ShiftRangesKeepTheAnchor)
{
    // The anchor stays at 2 through both shift-clicks: first the range is 2 to 5, then 0 to 2. If
    // the shift-click moved the anchor, the second range would start at 5.
    Click(2);
    Click(5, false, true);
    EXPECT_EQ(Selected(), "2345");
    EXPECT_EQ(anchor, 2);
    Click(0, false, true);
    EXPECT_EQ(Selected(), "012") << "a new range replaces the old";
    // The command-click adds 6 and makes it the anchor; the next click then adds 6 to 7 and leaves
    // 0 to 2 selected.
    Click(6, true, false);
    Click(7, true, true);
    EXPECT_EQ(Selected(), "01267") << "shift and command add the range";
    EXPECT_EQ(anchor, 6);
}

TEST_F(SelectTest, CommandTogglesAndMovesTheAnchor)
{
    Click(1);
    Click(3, true);
    EXPECT_EQ(Selected(), "13");
    EXPECT_EQ(anchor, 3);
    // Taking a record out of the selection still moves the anchor to it.
    Click(1, true);
    EXPECT_EQ(Selected(), "3");
    EXPECT_EQ(anchor, 1);
    // Without the double-click flag this would be a second toggle and deselect 3.
    Click(3, true, false, true);
    EXPECT_EQ(Selected(), "3") << "a command-double-click keeps a selected record";
}

TEST_F(SelectTest, PlainClicks)
{
    Click(1);
    Click(4, false, true);
    Click(2);
    EXPECT_EQ(Selected(), "1234") << "a click inside a multiple selection keeps it";
    // 6 is outside the selection of 1 to 4, so here the plain click replaces it.
    Click(6);
    EXPECT_EQ(Selected(), "6");
    EXPECT_EQ(anchor, 6);
    // Both ends of "no cell" are tried: -1 and the first index past the last record.
    Click(-1, true);
    Click(kCells, false, true);
    EXPECT_EQ(Selected(), "6") << "with a modifier a click on no cell changes nothing";
    EXPECT_EQ(anchor, 6);
    Click(-1);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(anchor, -1);
}

TEST_F(SelectTest, ModifiersWithoutAnAnchorSelectOneRecord)
{
    Click(5, false, true);
    EXPECT_EQ(Selected(), "5");
    EXPECT_EQ(anchor, 5);
    // A plain click on no cell clears the anchor, so the command-click below also starts without
    // one.
    Click(-1);
    Click(3, true, false);
    EXPECT_EQ(Selected(), "3");
    EXPECT_EQ(anchor, 3);
}

// The display got shorter (a search, a delete) while the anchor stayed on
// a record past its new end: a shift-click selects the clicked record
// alone, not a range up to where the anchor was.
TEST_F(SelectTest, AnAnchorPastAShorterDisplayIsForgotten)
{
    Click(6);
    const int shorter = 4;
    state.ClearRecords(&PDBFInfo, false);
    for (int i = 0; i < shorter; ++i)
        state.Display().NewRecord().SetField(PDBFfile, ("g" + std::to_string(i)).c_str());
    // SelectThumb is called directly because Click() always passes kCells, and the count is what
    // shows that anchor 6 is past the end. A range from the old anchor would have taken in 2 and 3
    // as well.
    SelectThumb(&state, shorter, &anchor, 1, false, true, false);
    EXPECT_EQ(Selected(), "1");
    EXPECT_EQ(anchor, 1);
    SelectThumb(&state, shorter, &anchor, 3, false, true, false);
    EXPECT_EQ(Selected(), "123") << "the clicked record is the new anchor";
}

TEST(GridGeometry, AutoScrollBands)
{
    // Band 33 (pitch 100 div 3) in a client 300 high.
    const struct {
        int y, viewTop, direction;
        const char* why;
    } rows[] = {
        {10, 5, -1, "top band"},
        {10, 0, 0, "never above the top"},
        {0, 5, 0, "y 0 is outside the top band"},
        {32, 5, -1, "last row of the top band"},
        {33, 5, 0, "just below it"},
        {267, 0, 1, "first row of the bottom band"},
        {300, 0, 1, "the last pixel row is in the bottom band"},
        {301, 0, 0, "below the window"},
        {150, 5, 0, "middle"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GridAutoScrollDirection(r.y, 300, 33, r.viewTop), r.direction) << r.why;
    // The height less the band is INT_MAX - INT_MIN here, which an int cannot hold.
    EXPECT_EQ(GridAutoScrollDirection(INT_MAX, INT_MAX, INT_MIN, 0), 0) << "no overflow";
}

} // namespace
