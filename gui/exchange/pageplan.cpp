/*
 * Computes where an image lies on its page and at which zoom, from plain numbers. PlanPage first
 * decides on a turn, then takes the caption's share off the room, and hands both to one of three
 * placements: by print density, by cropping or by fitting. CaptionRect is meant for afterwards, as
 * it starts where the placed image ends.
 */
#include "pageplan.h"

#include <algorithm>
#include <cmath>

// Keeps zero, negative, infinite and NaN densities out of the division in PlaceByDensity.
bool UsableDensity(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0;
}

namespace {

// Density mode: the image at its own print size, reduced to the room
// unless auto crop cuts it.
void PlaceByDensity(const PageInput& in, float imgAspect, PagePlan* plan)
{
    // Printer pixels per image pixel: 300 ppi at density 150 gives 2. Averaging the densities
    // makes a turn irrelevant to the scale.
    const double s = in.ppiX / ((in.xDensity + in.yDensity) / 2);
    // Capped before the cast, since converting a double beyond int's range is undefined.
    int w = static_cast<int>(std::min(in.imageW * s, 1e9));
    int h = static_cast<int>(std::min(in.imageH * s, 1e9));
    if (in.autoCrop) {
        // The zoom takes the full height before the rectangle is cut to the room, so cropping does
        // not shrink the image.
        plan->zoomNum = std::max(h, 1);
        plan->zoomDen = in.imageH;
        w = std::min(w, plan->roomW);
        h = std::min(h, plan->roomH);
    } else {
        // Width goes first and the height test sees its result: 1200 by 600 in a room of 1000 by
        // 400 becomes 1000 by 500, then 800 by 400.
        if (w > plan->roomW) {
            w = plan->roomW;
            h = static_cast<int>(plan->roomW * imgAspect);
            plan->reduced = true;
        }
        if (h > plan->roomH) {
            h = plan->roomH;
            w = static_cast<int>(plan->roomH / imgAspect);
            plan->reduced = true;
        }
        plan->zoomNum = std::max(h, 1);
        plan->zoomDen = in.imageH;
    }
    plan->place = wxRect(in.fit.x + (plan->roomW - w) / 2, in.fit.y + (plan->roomH - h) / 2, w, h);
}

void PlaceByCrop(const PageInput& in, float imgAspect, PagePlan* plan)
{
    plan->place = wxRect(in.fit.x, in.fit.y, plan->roomW, plan->roomH);
    // The side that just fills the room sets the zoom and the other overhangs: a 400 by 400 image
    // in a 1000 by 500 room renders at 1000/400, with 500 of its height outside.
    if (imgAspect > static_cast<float>(plan->roomH) / plan->roomW) {
        plan->zoomNum = plan->roomW;
        plan->zoomDen = in.imageW;
    } else {
        plan->zoomNum = plan->roomH;
        plan->zoomDen = in.imageH;
    }
}

void PlaceByFit(const PageInput& in, float imgAspect, PagePlan* plan)
{
    int w, h;
    // The opposite choice to PlaceByCrop: the same image is limited by height, becoming 500 by 500
    // and starting 250 from the left.
    if (imgAspect > static_cast<float>(plan->roomH) / plan->roomW) {
        h = plan->roomH;
        w = static_cast<int>(plan->roomH / imgAspect);
        plan->place = wxRect(in.fit.x + (plan->roomW - w) / 2, in.fit.y, w, h);
    } else {
        w = plan->roomW;
        h = static_cast<int>(plan->roomW * imgAspect);
        plan->place = wxRect(in.fit.x, in.fit.y + (plan->roomH - h) / 2, w, h);
    }
    // A very flat image can round to height 0; the zoom's numerator stays at least 1.
    plan->zoomNum = std::max(h, 1);
    plan->zoomDen = in.imageH;
}

} // namespace

PagePlan PlanPage(const PageInput& in)
{
    PagePlan plan;
    // The empty place is what the early returns below hand back.
    plan.place = wxRect(in.fit.x, in.fit.y, 0, 0);
    const int W = in.fit.width, H = in.fit.height;
    if (W <= 0 || H <= 0 || in.imageW <= 0 || in.imageH <= 0)
        return plan;
    const int roomBelow = static_cast<int>(H * in.fracBelow);
    const int roomBeside = static_cast<int>(W * in.fracBeside);
    float imgAspect = static_cast<float>(in.imageH) / in.imageW;
    const float aspectBelow = static_cast<float>(H - roomBelow) / W;
    const float aspectBeside = static_cast<float>(W - roomBeside) / H;
    PageInput turned = in;
    // Turns when the image's shape is nearer to the turned room: 600 by 400 on 800 by 1000 without
    // caption compares 0.67 with 1.25 and 0.8, and turns. A tie stays unturned.
    if (in.bestOrientation &&
        std::fabs(imgAspect - aspectBelow) > std::fabs(imgAspect - aspectBeside)) {
        plan.turn = true;
        plan.captionBelow = false;
        std::swap(turned.imageW, turned.imageH);
        imgAspect = 1 / imgAspect;
    }
    plan.roomW = plan.captionBelow ? W : W - roomBeside;
    plan.roomH = plan.captionBelow ? H - roomBelow : H;
    if (plan.roomW <= 0 || plan.roomH <= 0) {
        plan.roomW = std::max(plan.roomW, 0);
        plan.roomH = std::max(plan.roomH, 0);
        return plan;
    }
    if (!in.fitToPage && in.hasDensity && UsableDensity(in.xDensity, in.yDensity) && in.ppiX > 0)
        PlaceByDensity(turned, imgAspect, &plan);
    else if (in.autoCrop)
        PlaceByCrop(turned, imgAspect, &plan);
    else
        PlaceByFit(turned, imgAspect, &plan);
    return plan;
}

wxRect CaptionRect(const wxRect& fitPage, const wxRect& place, double scale, bool below)
{
    if (below) {
        // The image's bottom edge in page units; the caption gets what remains down to the end of
        // fitPage.
        const int y = static_cast<int>((place.y + place.height) * scale);
        return wxRect(fitPage.x, y, fitPage.width, fitPage.y + fitPage.height - y);
    }
    const int x = static_cast<int>((place.x + place.width) * scale);
    return wxRect(x, fitPage.y, fitPage.x + fitPage.width - x, fitPage.height);
}
