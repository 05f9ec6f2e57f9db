/*
 * Decides which Apply items are on and where a zoomed picture sits, from the arguments alone, with
 * no state kept between calls. ComputeApplyStates turns facts about an image into 0, 1 or -1 per
 * item, and ApplyItemLabel picks a label from such a state. PlaceView and CheckScrollBounds bound
 * the view position, and ScrollStrips gives what a scroll uncovers. GrabMask makes the bit mask
 * that DragSelection takes to move edges.
 */
#include "viewergeom.h"

#include <algorithm>
#include <climits>

#include "viewerids.h"

namespace {

// Offsets and increments beyond any picture's size mean the same as the
// size: this keeps their sums far from the 64-bit limits.
const int64_t kFar = (int64_t)1 << 40;

int64_t Tame(int64_t v)
{
    return std::max(-kFar, std::min(kFar, v));
}

int ClampInt(int64_t v)
{
    return (int)std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v));
}

// Sides span up to 2^32, so the product needs more than 64 bits.
__int128 Area(const _ImgRect& r)
{
    const int64_t w = (int64_t)r.xright - r.xleft;
    const int64_t h = (int64_t)r.ybottom - r.ytop;
    // An empty or inverted rectangle counts as area 0, not as a negative or falsely positive
    // product.
    return w > 0 && h > 0 ? (__int128)w * h : 0;
}

// |a - b| <= 6 without int overflow.
bool Near(int a, int b)
{
    const int64_t d = (int64_t)a - b;
    return d >= -6 && d <= 6;
}

} // namespace

bool ApplyStates::AllZero() const
{
    return !crop && !redEye && !spot && !panoOrig && !panoDest && !calibration;
}

bool SelectionAboveLimit(int64_t storedWidth, int64_t storedHeight, const _ImgRect& sel)
{
    const int64_t w = std::max<int64_t>(0, std::min<int64_t>(storedWidth, INT_MAX));
    const int64_t h = std::max<int64_t>(0, std::min<int64_t>(storedHeight, INT_MAX));
    // Compares 25 times the selection with the picture, avoiding division. For 1000 x 1000 stored
    // pixels, 200 x 200 is still within the limit (1000000 < 1000000 fails), while 201 x 200 is
    // above it.
    return (__int128)w * h < (__int128)25 * Area(sel);
}

bool AnchorTooLarge(int64_t storedWidth, int64_t storedHeight, const _ImgRect& sel)
{
    // False here means the area limit already rules the selection out, so a false result alone
    // does not show that an anchor fits.
    if (SelectionAboveLimit(storedWidth, storedHeight, sel))
        return false;
    const int64_t w = std::max<int64_t>(0, std::min<int64_t>(storedWidth, INT_MAX));
    const int64_t h = std::max<int64_t>(0, std::min<int64_t>(storedHeight, INT_MAX));
    const int64_t sw = (int64_t)sel.xright - sel.xleft, sh = (int64_t)sel.ybottom - sel.ytop;
    // With a stored width of 1000, a selection 80 wide passes and one 81 wide is too large (8000 <
    // 8100).
    return 8 * w < 100 * sw || 8 * h < 100 * sh;
}

ApplyStates ComputeApplyStates(const ApplyFacts& f)
{
    ApplyStates s;
    if (!f.ready || f.nframes > 1)
        return s;
    if (f.partSelected) {
        s.crop = s.spot = 1;
        if (SelectionAboveLimit(f.storedWidth, f.storedHeight, f.storedSelection))
            return s;
        s.redEye = 1;
        s.calibration = f.hdr && f.selectionLuminance > 0 ? 1 : 0;
        s.panoOrig = f.panoOrigAccepts ? 1 : 0;
        s.panoDest = f.panoDestAccepts ? 1 : 0;
        return s;
    }
    // Without a part selected there is nothing to apply, so items are only undoable (-1) or off;
    // panoDest and calibration keep their 0.
    s.crop = f.cropNarrows ? -1 : 0;
    s.redEye = f.redEyeValues >= 4 ? -1 : 0;
    s.spot = f.spotValues >= 4 ? -1 : 0;
    s.panoOrig = f.panoMembers > 0 ? -1 : 0;
    return s;
}

namespace {

struct ApplyLabelRow {
    int id;
    const char* apply;
    const char* undo;
};

// Pano Dest has one text twice because ComputeApplyStates never gives it -1. Calibration has no
// row, so its lookup ends in null.
const ApplyLabelRow kApplyLabels[] = {
    {VID_CROP, "Crop\tCtrl-S", "Crop Undo\tCtrl-S"},
    {VID_RED_EYE, "RedEye", "RedEye Undo"},
    {VID_SPOT_METER, "SpotMeter", "SpotMeter Undo"},
    {VID_PANO_ORIG, "Pano Orig", "Clear Pano"},
    {VID_PANO_DEST, "Pano Dest", "Pano Dest"},
};

} // namespace

const char* ApplyItemLabel(int id, int state)
{
    for (const ApplyLabelRow& row : kApplyLabels)
        if (row.id == id)
            return state < 0 ? row.undo : row.apply;
    return nullptr;
}

ViewPlacement PlaceView(int cw, int ch, bool fit, int64_t pw, int64_t ph, int64_t ox, int64_t oy)
{
    ViewPlacement p;
    cw = std::max(cw, 0);
    ch = std::max(ch, 0);
    if (fit) {
        p.virtualWidth = cw;
        p.virtualHeight = ch;
        return p;
    }
    const int64_t vw = std::min<int64_t>(std::max<int64_t>(pw, cw), INT_MAX);
    const int64_t vh = std::min<int64_t>(std::max<int64_t>(ph, ch), INT_MAX);
    const int64_t ex = vw - cw, ey = vh - ch;
    // Offset 0 centres the view. For pw 1000 and cw 600 the excess is 400: ox 0 gives origin 200,
    // and ox 300 gives 500, cut to 400, with 200 written back as offsetX.
    const int64_t x = std::max<int64_t>(0, std::min<int64_t>(ex / 2 + Tame(ox), ex));
    const int64_t y = std::max<int64_t>(0, std::min<int64_t>(ey / 2 + Tame(oy), ey));
    p.virtualWidth = (int)vw;
    p.virtualHeight = (int)vh;
    p.originX = (int)x;
    p.originY = (int)y;
    p.offsetX = ClampInt(x - ex / 2);
    p.offsetY = ClampInt(y - ey / 2);
    return p;
}

int CheckScrollBounds(int64_t position, int64_t increment, int64_t lines, int64_t page)
{
    position = Tame(position);
    increment = Tame(increment);
    const int64_t last = std::max<int64_t>(0, Tame(lines) - Tame(page));
    if (position + increment < 0)
        return ClampInt(-position);
    // With 100 lines and a page of 30, last is 70: position 60 and increment 20 give 10. A
    // position already past last gets a negative increment that pulls it back.
    if (position + increment > last)
        return ClampInt(last - position);
    return ClampInt(increment);
}

int GrabMask(const _ImgRect& r, int x, int y)
{
    const int64_t X = x, Y = y;
    if (X < (int64_t)r.xleft - 6 || X >= (int64_t)r.xright + 6 || Y < (int64_t)r.ytop - 6 ||
        Y >= (int64_t)r.ybottom + 6)
        return 0;
    int m = 0;
    // Left is tried before right, and top before bottom, so in a selection 10 wide a pointer 5
    // from both sides takes the left edge.
    if (Near(x, r.xleft))
        m += 1;
    else if (Near(x, r.xright))
        m += 2;
    if (Near(y, r.ytop))
        m += 4;
    else if (Near(y, r.ybottom))
        m += 8;
    // 15 sets all four edge bits, so DragSelection shifts the whole rectangle without resizing it.
    if (m == 0 && r.xleft <= x && x < r.xright && r.ytop <= y && y < r.ybottom)
        m = 15;
    return m;
}

int ScrollStrips(int cw, int ch, int64_t dx, int64_t dy, _ImgRect strips[2])
{
    int n = 0;
    if (cw <= 0 || ch <= 0)
        return 0;
    if (dy != 0) {
        // A scroll longer than the view exposes just the whole view. For ch 100, dy 30 exposes
        // rows 70 to 100 and dy -30 rows 0 to 30. With dx also set, the two strips overlap in a
        // corner.
        const int64_t d = std::max<int64_t>(-ch, std::min<int64_t>(dy, ch));
        const int rows = (int)(d < 0 ? -d : d);
        const int top = dy > 0 ? ch - rows : 0;
        strips[n++] = {0, cw, top, top + rows};
    }
    if (dx != 0) {
        const int64_t d = std::max<int64_t>(-cw, std::min<int64_t>(dx, cw));
        const int cols = (int)(d < 0 ? -d : d);
        const int left = dx > 0 ? cw - cols : 0;
        strips[n++] = {left, left + cols, 0, ch};
    }
    return n;
}

_ImgRect DragSelection(const _ImgRect& saved, int mask, int dx, int dy)
{
    int64_t l = saved.xleft, r = saved.xright, t = saved.ytop, b = saved.ybottom;
    if (mask & 1)
        l += dx;
    if (mask & 2)
        r += dx;
    if (mask & 4)
        t += dy;
    if (mask & 8)
        b += dy;
    return {ClampInt(l), ClampInt(r), ClampInt(t), ClampInt(b)};
}
