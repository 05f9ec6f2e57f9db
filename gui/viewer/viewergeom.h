// The viewer's arithmetic without a window: the Apply item states from an
// image's facts, the placement of a picture in the image panel, scroll
// bounds, the selection's grab zones and the strips a scroll exposes.
//
// Invariants:
// 1. Sizes, positions, offsets and areas are worked out in 64 bits and
//    clamped to int at the end, so a hostile picture size or a 400% zoom
//    cannot overflow.
// 2. A placement's origin lies within 0 .. excess on each axis, and the
//    offset written back reproduces that origin.
// 3. Strips lie inside the client area.
#ifndef BV_VIEWERGEOM_H
#define BV_VIEWERGEOM_H

#include <cstdint>

#include "pimage.h"

// What update_gui knows of the current image.
struct ApplyFacts {
    bool ready = false;
    int nframes = 1;
    // The panel shows a rectangle that does not cover the whole image.
    bool partSelected = false;
    // Stored picture size and the selection in stored pixels.
    int64_t storedWidth = 0, storedHeight = 0;
    _ImgRect storedSelection = {0, 0, 0, 0};
    bool hdr = false;
    double selectionLuminance = 0;
    bool panoOrigAccepts = false, panoDestAccepts = false;
    bool cropNarrows = false;
    int redEyeValues = 0, spotValues = 0;
    int panoMembers = 0;
};

// Each 0 (disabled), 1 (apply) or -1 (undo).
struct ApplyStates {
    int crop = 0, redEye = 0, spot = 0, panoOrig = 0, panoDest = 0, calibration = 0;
    bool AllZero() const;
};

ApplyStates ComputeApplyStates(const ApplyFacts& facts);

// Whether the selection is larger than 1/25 of the stored picture.
bool SelectionAboveLimit(int64_t storedWidth, int64_t storedHeight, const _ImgRect& sel);
// Whether a selection small enough for red-eye is too wide or too tall
// for a panorama anchor (more than 8 percent of the stored width or height).
bool AnchorTooLarge(int64_t storedWidth, int64_t storedHeight, const _ImgRect& sel);

// The label update_gui gives Apply item id in state; null when it keeps
// the label it has (Calibration) or the id is no Apply item.
const char* ApplyItemLabel(int id, int state);

// The placement of the picture in a client area of cw by ch.
struct ViewPlacement {
    int virtualWidth = 0, virtualHeight = 0;
    int originX = 0, originY = 0;
    // The image's view offset after clamping.
    int offsetX = 0, offsetY = 0;
};

// fit: the picture is zoomed to fit (pw, ph and the offset are ignored);
// else pw by ph is the zoomed picture and (ox, oy) its view offset.
ViewPlacement PlaceView(int cw, int ch, bool fit, int64_t pw, int64_t ph, int64_t ox,
                        int64_t oy);

// The increment limited so that position stays within 0 and
// lines - page.
int CheckScrollBounds(int64_t position, int64_t increment, int64_t lines, int64_t page);

// Which edges of selection r (view pixels) a pointer at (x, y) holds:
// 1 left, 2 right, 4 top, 8 bottom, 15 inside; 0 none.
int GrabMask(const _ImgRect& r, int x, int y);

// The strips of a cw by ch view that a scroll by (dx, dy) exposes: the
// horizontal one first when dy is not 0. Returns how many (0 to 2).
int ScrollStrips(int cw, int ch, int64_t dx, int64_t dy, _ImgRect strips[2]);

// The selection's rectangle moved or resized by (dx, dy) along the edges
// of mask, corners in the order SelectRect takes them.
_ImgRect DragSelection(const _ImgRect& saved, int mask, int dx, int dy);

#endif
