/*
 * Works out where thumbnails lie, which one a point means and what a click selects, on plain
 * numbers without a window. The hit test, visible range, insertion index and mark corner take
 * their columns from GridRowsCols, so they agree as long as callers pass the same cells and
 * clientWidth. Zero columns stand for no cells or an unusable geometry, and those functions check
 * for it before dividing. Indexes run row by row from 0.
 */
#include "gridgeometry.h"

#include <climits>

#include "pcontextstate.h"

namespace {

// Pixel coordinates past int saturate: such places are never drawn.
int Saturate(int64_t v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

} // namespace

GridSize GridGeometry::Cell() const
{
    if (!Usable())
        return GridSize();
    // With baseSize 200, denom 2, captionHeight 20 and margin 3, the cell is 100 by 123; spacing 5
    // then makes the pitch 105 by 128.
    const int side = baseSize / denom;
    return GridSize{side, side + captionHeight + margin};
}

GridSize GridGeometry::Card() const
{
    if (!Usable())
        return GridSize();
    const GridSize c = Cell();
    return GridSize{c.w - shadowWidth, c.h - shadowWidth};
}

GridSize GridGeometry::Pitch() const
{
    if (!Usable())
        return GridSize();
    const GridSize c = Cell();
    return GridSize{c.w + spacing, c.h + spacing};
}

int GridGeometry::PicSize() const
{
    // A shadow of 4 and a margin of 3 on both sides leave 100 - 4 - 6 = 90 of a cell 100 wide.
    return Usable() ? baseSize / denom - shadowWidth - 2 * margin : 0;
}

GridSize GridVirtualSize(const GridGeometry& g, int cells, int clientWidth)
{
    const GridLayout l = GridRowsCols(g, cells, clientWidth);
    const GridSize pitch = g.Pitch();
    return GridSize{Saturate(int64_t(l.cols) * pitch.w), Saturate(int64_t(l.rows) * pitch.h)};
}

GridLayout GridRowsCols(const GridGeometry& g, int cells, int clientWidth)
{
    GridLayout l;
    const GridSize pitch = g.Pitch();
    if (cells <= 0 || pitch.w <= 0)
        return l;
    l.cols = clientWidth / pitch.w;
    // A window narrower than one pitch still gets a column, which also keeps the division below
    // from dividing by 0.
    if (l.cols < 1)
        l.cols = 1;
    // Rounds up without a sum that could overflow: 10 cells in 4 columns give 2 + 1 = 3 rows.
    l.rows = cells / l.cols + (cells % l.cols ? 1 : 0);
    return l;
}

GridHit GridHitTest(const GridGeometry& g, int cells, int clientWidth, int x, int y)
{
    GridHit hit;
    const GridLayout l = GridRowsCols(g, cells, clientWidth);
    if (l.cols == 0 || x < 0 || y < 0)
        return hit;
    const GridSize pitch = g.Pitch();
    const GridSize cell = g.Cell();
    const int col = x / pitch.w;
    const int row = y / pitch.h;
    if (col >= l.cols || row >= l.rows)
        return hit;
    const int64_t index = int64_t(row) * l.cols + col;
    if (index >= cells)
        return hit;
    const int dx = x % pitch.w;
    const int dy = y % pitch.h;
    // What remains of the pitch beyond the cell is spacing, which hits nothing.
    if (dx >= cell.w || dy >= cell.h)
        return hit;
    hit.index = int(index);
    hit.inBadge = dx >= 1 && dx <= 15 && dy >= 1 && dy <= 15;
    return hit;
}

int GridFirstVisible(const GridGeometry& g, int cells, int clientWidth, int viewY, int unit)
{
    const GridLayout l = GridRowsCols(g, cells, clientWidth);
    if (l.cols == 0 || viewY < 0 || unit < 0)
        return 0;
    // viewY counts scroll steps of unit pixels. At viewY 30, unit 10 and pitch height 128, 300 /
    // 128 gives row 2, so a row only partly scrolled away still counts.
    const int64_t row = int64_t(viewY) * unit / g.Pitch().h;
    const int64_t first = row * l.cols;
    // A view scrolled past the last row falls back to 0, not to an index beyond the cells.
    return row < l.rows && first < cells ? int(first) : 0;
}

int GridLastVisible(const GridGeometry& g, int cells, int clientWidth, int clientHeight,
                    int viewY, int unit)
{
    const GridLayout l = GridRowsCols(g, cells, clientWidth);
    // No cells give -1, so a loop from the first to the last visible cell does not run.
    if (l.cols == 0)
        return cells > 0 ? cells - 1 : -1;
    if (viewY < 0 || unit < 0)
        return 0;
    const int64_t row = (int64_t(clientHeight) + int64_t(viewY) * unit) / g.Pitch().h;
    // The end of the row at the view's bottom edge: row 2 of 4 columns gives 11, which 10 cells
    // limit to 9.
    const int64_t last = (row + 1) * l.cols - 1;
    return row < l.rows && last < cells ? int(last) : cells - 1;
}

int GridInsertionIndex(const GridGeometry& g, int cells, int clientWidth, int x, int y,
                       bool dragging)
{
    const GridLayout l = GridRowsCols(g, cells, clientWidth);
    if (!dragging || l.cols == 0)
        return -1;
    const GridSize pitch = g.Pitch();
    // C division truncates toward zero, as the pointer's own arithmetic.
    int64_t col = x / pitch.w;
    // Past the middle of a pitch the place after the cell is meant: with pitch 105, x 40 gives
    // column 0 and x 60 column 1.
    if (x % pitch.w > pitch.w / 2)
        ++col;
    int64_t row = y / pitch.h;
    // The place after the last column is the start of the next row.
    if (col >= l.cols) {
        ++row;
        col = 0;
    }
    if (row >= l.rows)
        return cells;
    // A pointer left of or above the grid can give negative numbers, which count as the first
    // column or row.
    if (col < 0)
        col = 0;
    if (row < 0)
        row = 0;
    const int64_t index = row * l.cols + col;
    return index >= cells ? cells : int(index);
}

void GridCellCorner(const GridGeometry& g, int cols, int i, int* x, int* y)
{
    const GridSize pitch = g.Pitch();
    if (cols <= 0) {
        *x = *y = 0;
        return;
    }
    *x = Saturate(int64_t(i % cols) * pitch.w);
    *y = Saturate(int64_t(i / cols) * pitch.h);
}

bool GridMarkCorner(const GridGeometry& g, int cells, int clientWidth, int index, int* x, int* y)
{
    const GridLayout l = GridRowsCols(g, cells, clientWidth);
    if (l.cols == 0 || index < 0 || index > cells)
        return false;
    int row = index / l.cols;
    int col = index % l.cols;
    // With 8 full cells in 4 columns, index 8 would fall on row 2, which does not exist; the mark
    // goes to the right end of row 1 instead.
    if (index == cells && col == 0 && row > 0) {
        col = l.cols;
        --row;
    }
    const GridSize pitch = g.Pitch();
    *x = Saturate(int64_t(col) * pitch.w);
    *y = Saturate(int64_t(row) * pitch.h);
    return true;
}

namespace {

void SelectAlone(PContextState* state, int* anchor, int i)
{
    // A plain click on a selected thumbnail keeps the others selected and leaves the anchor where
    // it was.
    if (state->IsSelected(i))
        return;
    state->SelectNone();
    state->Select(i, true);
    *anchor = i;
}

} // namespace

void SelectThumb(PContextState* state, int cells, int* anchor, int i, bool cmd, bool shift,
                 bool dclick)
{
    if (i < 0 || i >= cells) {
        if (!cmd && !shift) {
            state->SelectNone();
            *anchor = -1;
        }
        return;
    }
    // Without an anchor inside the cells there is no range to measure, so the modifier keys are
    // ignored.
    if (*anchor < 0 || *anchor >= cells) {
        SelectAlone(state, anchor, i);
        return;
    }
    if (shift) {
        // Shift alone replaces the selection with the range; with cmd the range is added. The
        // anchor stays, so with anchor 5 a click on 2 selects 2 to 5 and a later one on 7 selects
        // 5 to 7.
        if (!cmd)
            state->SelectNone();
        const int lo = i < *anchor ? i : *anchor;
        const int hi = i < *anchor ? *anchor : i;
        for (int k = lo; k <= hi; ++k)
            state->Select(k, true);
    } else if (cmd) {
        // A double click selects instead of toggling, so the thumbnail ends up selected whatever
        // the first click did.
        state->Select(i, dclick ? true : !state->IsSelected(i));
        *anchor = i;
    } else {
        SelectAlone(state, anchor, i);
    }
}

int GridAutoScrollDirection(int y, int h, int tooClose, int viewTop)
{
    // With h 400 and tooClose 20, y from 1 to 19 scrolls up unless the view is at the top, and y
    // from 380 to 400 scrolls down. The lower end of the grid is not tested here.
    if (y > 0 && y < tooClose && viewTop > 0)
        return -1;
    if (y >= h - tooClose && y <= h)
        return 1;
    return 0;
}
