#include "viewbuffer.h"

#include <utility>

#include <wx/dcmemory.h>

void ViewBuffer::Invalidate(const wxRect& area)
{
    if (!whole && !area.IsEmpty())
        stale.Union(area);
}

// Copies the shared part into the spare bitmap at its new place; the two
// bitmaps swap, since a bitmap drawn onto itself overlapping is undefined.
void ViewBuffer::Shift(const wxRect& to)
{
    if (!spare.IsOk() || spare.GetSize() != front.GetSize())
        spare = wxBitmap(front.GetSize(), front.GetDepth());
    {
        wxMemoryDC dc(spare);
        dc.DrawBitmap(front, shown.x - to.x, shown.y - to.y, false);
    }
    std::swap(front, spare);
}

wxRegion ViewBuffer::Move(const wxRect& view, long long key)
{
    if (view.IsEmpty())
        return wxRegion();
    if (!front.IsOk() || front.GetSize() != view.GetSize()) {
        front = wxBitmap(view.GetSize());
        whole = true;
    }
    if (key != shownKey || !shown.Intersects(view))
        whole = true;
    wxRegion paint;
    if (whole) {
        paint = wxRegion(view);
    } else {
        if (view.GetPosition() != shown.GetPosition())
            Shift(view);
        paint = wxRegion(view);
        paint.Subtract(shown);
        if (!stale.IsEmpty()) {
            stale.Intersect(view);
            paint.Union(stale);
        }
    }
    shown = view;
    shownKey = key;
    whole = false;
    stale.Clear();
    return paint;
}
