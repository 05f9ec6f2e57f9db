// Where a printed image goes on its page, without a display: whether it is
// turned to fill the page better, whether its caption runs below or
// beside it, its rectangle in printer pixels and the zoom it renders at.
#ifndef BV_PAGEPLAN_H
#define BV_PAGEPLAN_H

#include <wx/gdicmn.h>

struct PageInput {
    wxRect fit;            // the room on the page, printer pixels
    double fracBelow = 0;  // caption height below / fit height
    double fracBeside = 0; // caption width beside / fit width
    int imageW = 0;        // displayed size at 1:1, unturned
    int imageH = 0;
    bool bestOrientation = true;
    bool fitToPage = true;
    bool autoCrop = false;
    // Print density of the record; density mode needs both finite and
    // above 0.
    bool hasDensity = false;
    double xDensity = 0, yDensity = 0;
    int ppiX = 0;
};

struct PagePlan {
    bool turn = false;        // rotate the record left before rendering
    bool captionBelow = true; // else turned, beside the image
    int roomW = 0, roomH = 0;
    wxRect place;             // the image, printer pixels; empty: none
    int zoomNum = 1, zoomDen = 1;
    bool reduced = false;     // density mode had to shrink the image
};

// The plan; an image or room without area gives an empty place.
PagePlan PlanPage(const PageInput& in);

// The caption rectangle in page units, right after the placed image:
// below it across fitPage, or beside it down fitPage. scale converts
// printer pixels to page units.
wxRect CaptionRect(const wxRect& fitPage, const wxRect& place, double scale, bool below);

// Both densities usable for density mode.
bool UsableDensity(double x, double y);

#endif
