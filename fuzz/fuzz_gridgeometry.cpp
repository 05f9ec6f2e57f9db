// fuzz-link: bv_gui_main
// The grid's geometry under any numbers: denominator, cell count, client
// size, view start, scroll unit and point, as a resized window, a huge
// catalog or a stray event can give them.
//
// Input: ten little-endian 32-bit integers (missing ones are 0):
// denominator, cells, client width, client height, view start, unit,
// x, y, band height, view top.
//
// Must hold: no division by zero or overflow; nothing is hit, visible or
// inserted at an unusable denominator; results stay in their ranges.
#include <cstdint>
#include <cstring>

#include "fuzz_db_util.h"
#include "gridgeometry.h"

using fuzzutil::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t v[10] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    GridGeometry g;
    g.denom = v[0];
    const int cells = v[1] < 0 ? 0 : v[1];
    const int width = v[2], height = v[3];
    const GridLayout l = GridRowsCols(g, cells, width);
    Check((l.cols == 0) == (cells == 0 || !g.Usable()));
    const GridHit hit = GridHitTest(g, cells, width, v[6], v[7]);
    Check(hit.index >= -1 && hit.index < cells);
    Check(g.Usable() || hit.index == -1);
    const int first = GridFirstVisible(g, cells, width, v[4], v[5]);
    Check(first >= 0 && (cells == 0 || first < cells));
    const int last = GridLastVisible(g, cells, width, height, v[4], v[5]);
    Check(last >= -1 && last < (cells > 0 ? cells : 1));
    const int insert = GridInsertionIndex(g, cells, width, v[6], v[7], true);
    Check(insert >= -1 && insert <= cells);
    Check(g.Usable() || insert == -1);
    int x = 0, y = 0;
    if (GridMarkCorner(g, cells, width, insert, &x, &y))
        Check(x >= 0 && y >= 0);
    if (hit.index >= 0)
        GridCellCorner(g, l.cols, hit.index, &x, &y);
    const int step = GridAutoScrollDirection(v[7], height, v[8], v[9]);
    Check(step >= -1 && step <= 1);
    return 0;
}
