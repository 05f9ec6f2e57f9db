// The thumbnail grid's geometry and selection rule, apart from any window:
// cell sizes for a denominator, the layout of n cells in a client width,
// hit tests, the visible range, the insertion index of a drag, and the
// selection a click makes. Coordinates are virtual (scrolled) pixels.
//
// Invariants:
// 1. Every size derives from one GridGeometry; a denominator that is not
//    1, 2, 4 or 8 (0 while the list view shows) gives zero sizes, and then
//    nothing is hit, visible or laid out.
// 2. Cell i lies in column i mod cols and row i div cols; cols is at least
//    1 whenever there are cells, so a window narrower than one pitch still
//    shows one column.
// 3. Products of rows, columns and pitches are taken in 64 bits.
#ifndef BV_GRIDGEOMETRY_H
#define BV_GRIDGEOMETRY_H

#include <cstdint>

class PContextState;

struct GridSize {
    int w = 0, h = 0;
};

struct GridGeometry {
    int baseSize = 320;
    int captionHeight = 10;
    int margin = 5;
    int rounding = 3;
    int shadowWidth = 4;
    int spacing = 5;
    int denom = 4;

    bool Usable() const { return denom == 1 || denom == 2 || denom == 4 || denom == 8; }
    // Card and shadow.
    GridSize Cell() const;
    // The card alone.
    GridSize Card() const;
    // From one cell to the next.
    GridSize Pitch() const;
    // The largest side of a cell's picture.
    int PicSize() const;
};

struct GridLayout {
    int rows = 0, cols = 0;
};

// Rows and columns of cells in a client width; both 0 without cells or
// with an unusable geometry.
GridLayout GridRowsCols(const GridGeometry& g, int cells, int clientWidth);

// The scrollable area: cols by rows pitches, saturated at INT_MAX.
GridSize GridVirtualSize(const GridGeometry& g, int cells, int clientWidth);

struct GridHit {
    int index = -1;       // -1: no cell
    bool inBadge = false; // the sound badge's corner
};

// The cell under (x, y); the gap between cells belongs to none, the
// shadow to its cell.
GridHit GridHitTest(const GridGeometry& g, int cells, int clientWidth, int x, int y);

// The view's top in pixels (scroll units times pixels per unit); a
// negative top or unit gives 0 for both ends.
int GridFirstVisible(const GridGeometry& g, int cells, int clientWidth, int viewY, int unit);
// Last visible cell, th_num - 1 when the view reaches past the cells; -1
// without cells.
int GridLastVisible(const GridGeometry& g, int cells, int clientWidth, int clientHeight,
                    int viewY, int unit);

// Where a drop at (x, y) puts the selected records: a cell index, or
// cells for after the last one; -1 when not dragging.
int GridInsertionIndex(const GridGeometry& g, int cells, int clientWidth, int x, int y,
                       bool dragging);

// The top-left corner of the insertion mark for index (0 .. cells); false
// for an index outside that range. The end mark follows the last cell of
// a full last row instead of starting a new row.
bool GridMarkCorner(const GridGeometry& g, int cells, int clientWidth, int index, int* x,
                    int* y);

// The top-left corner of cell i.
void GridCellCorner(const GridGeometry& g, int cols, int i, int* x, int* y);

// The selection a click on record i makes (any index outside 0 .. cells-1
// is a click on no cell); anchor is the shift-click range's start, -1 for
// none, and is updated.
void SelectThumb(PContextState* state, int cells, int* anchor, int i, bool cmd, bool shift,
                 bool dclick);

// The scroll step of a drag near the edges: -1 up, +1 down, 0 none, for a
// pointer at client y in a client of height h, the band being tooClose
// high and viewTop the view's start in scroll units.
int GridAutoScrollDirection(int y, int h, int tooClose, int viewTop);

#endif
