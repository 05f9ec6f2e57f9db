// What a scrolling window last painted, kept so that a scroll repaints
// only the strip it uncovers. GTK 3 invalidates the whole window on every
// scroll (it moves no pixels itself), so without this each line step
// redraws every visible cell.
//
// 1. The buffer holds the view at one place of the virtual area; moving
//    it keeps the pixels both views share, shifted, and hands back what
//    must be painted anew: the uncovered part and every stale area in
//    the view.
// 2. Whoever changes what is drawn marks the area stale (the window's
//    Refresh does), or all of it when it cannot tell where.
// 3. A change of size, or of the key the owner paints by (e.g. the grid's
//    cell size and count), makes everything stale.
#ifndef BV_VIEWBUFFER_H
#define BV_VIEWBUFFER_H

#include <wx/bitmap.h>
#include <wx/region.h>

class ViewBuffer {
public:
    // Everything stale.
    void Invalidate() { whole = true; }
    // The area (virtual pixels) stale.
    void Invalidate(const wxRect& area);
    // Makes the buffer hold the view (virtual pixels; its size the
    // window's client size) painted with key. Returns what must be painted
    // into bitmap() now, in virtual pixels; empty when nothing changed.
    // The caller paints all of it before the next call.
    wxRegion Move(const wxRect& view, long long key);
    // The pixels, the view's top-left corner at (0, 0).
    wxBitmap& bitmap() { return front; }
    // What the buffer holds; an empty rectangle before the first Move.
    const wxRect& view() const { return shown; }

private:
    void Shift(const wxRect& to);

    wxBitmap front, spare;
    wxRect shown;
    long long shownKey = 0;
    bool whole = true;
    wxRegion stale;
};

#endif
