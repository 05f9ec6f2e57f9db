// Placement of a printed image without a display: turning for the better
// fit, the caption's room, the fit rule, auto crop, density mode with its
// reduction, and the inputs that must not divide by zero.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pageplan.h"

namespace {

// Each row goes through PlanPage on a room of 1000 x 1500, and a failed EXPECT does not stop the
// loop, so one run reports all the rows that differ. The expected zoom is the placed height over
// the image side that runs down the page: 666/200 for the 300 x 200 image left as it is, 1500/300
// once it is turned.
TEST(PagePlan, PlacesAsEachRuleSays)
{
    // NaN answers false to every ordered comparison, so a guard written as density <= 0 would let
    // it through. The NaN and infinity rows expect the fit rule's place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        int w, h;
        bool best, fit, crop;
        double density, fracBelow;
        bool turn;
        wxRect place;
        int num, den;
        bool reduced;
    } cases[] = {
        {"portrait fills", 200, 300, true, true, false, 0, 0, false, {0, 0, 1000, 1500}, 1500, 300, false},
        {"landscape turns", 300, 200, true, true, false, 0, 0, true, {0, 0, 1000, 1500}, 1500, 300, false},
        {"landscape kept", 300, 200, false, true, false, 0, 0, false, {0, 417, 1000, 666}, 666, 200, false},
        {"square turns to landscape paper's shape", 100, 100, true, true, false, 0, 0, true, {0, 250, 1000, 1000}, 1000, 100, false},
        {"caption below", 200, 300, true, true, false, 0, 0.1, false, {50, 0, 900, 1350}, 1350, 300, false},
        {"auto crop", 300, 200, false, true, true, 0, 0, false, {0, 0, 1000, 1500}, 1500, 200, false},
        {"density", 300, 200, false, false, false, 300, 0, false, {200, 550, 600, 400}, 400, 200, false},
        {"density cropped", 300, 200, false, false, true, 300, 0, false, {200, 550, 600, 400}, 400, 200, false},
        {"density reduced", 300, 200, false, false, false, 10, 0, false, {0, 417, 1000, 666}, 666, 200, true},
        {"density 0", 300, 200, false, false, false, 0, 0, false, {0, 417, 1000, 666}, 666, 200, false},
        {"density NaN", 300, 200, false, false, false, nan, 0, false, {0, 417, 1000, 666}, 666, 200, false},
        {"density inf", 300, 200, false, false, false, inf, 0, false, {0, 417, 1000, 666}, 666, 200, false},
        {"density -300", 300, 200, false, false, false, -300, 0, false, {0, 417, 1000, 666}, 666, 200, false},
        {"fit on ignores density", 300, 200, false, true, false, 300, 0, false, {0, 417, 1000, 666}, 666, 200, false},
    };
    for (const auto& c : cases) {
        PageInput in;
        in.fit = wxRect(0, 0, 1000, 1500);
        in.imageW = c.w;
        in.imageH = c.h;
        in.bestOrientation = c.best;
        in.fitToPage = c.fit;
        in.autoCrop = c.crop;
        // True for all rows, so density 0, NaN, infinity and -300 must be turned down by their
        // value, not for want of a density.
        in.hasDensity = true;
        in.xDensity = in.yDensity = c.density;
        // At density 300 the 300 pixels are one inch, so 600 on the page, centred at (1000 - 600)
        // / 2 = 200. Density 10 would need 18000, hence the reduced row.
        in.ppiX = 600;
        in.fracBelow = c.fracBelow;
        const PagePlan plan = PlanPage(in);
        EXPECT_EQ(c.turn, plan.turn) << c.what;
        EXPECT_EQ(!c.turn, plan.captionBelow) << c.what;
        EXPECT_EQ(c.place, plan.place) << c.what;
        EXPECT_EQ(c.num, plan.zoomNum) << c.what;
        EXPECT_EQ(c.den, plan.zoomDen) << c.what;
        EXPECT_EQ(c.reduced, plan.reduced) << c.what;
    }
}

TEST(PagePlan, NothingToPlaceGivesAnEmptyPlaceAtTheRoom)
{
    PageInput in;
    in.fit = wxRect(30, 40, 1000, 1500);
    EXPECT_EQ(wxRect(30, 40, 0, 0), PlanPage(in).place) << "a view not ready";
    in.imageW = 300;
    EXPECT_TRUE(PlanPage(in).place.IsEmpty()) << "a zero side";
    in.imageH = 200;
    in.fit.width = 0;
    EXPECT_TRUE(PlanPage(in).place.IsEmpty()) << "a page without room";
    // The room has to be restored first, or the place would be empty because of the page and the
    // caption case would prove nothing.
    in.fit.width = 1000;
    in.fracBelow = 1.5;
    // Keeps the wide image unturned, so its caption stays below: 1500 less 1.5 times 1500 leaves
    // -750 for the image.
    in.bestOrientation = false;
    EXPECT_TRUE(PlanPage(in).place.IsEmpty()) << "a caption taller than the page";
}

TEST(CaptionRect, BeginsRightAtTheImagesEdge)
{
    const wxRect fitPage(10, 10, 100, 150);
    const wxRect place(20, 20, 100, 200);
    // The place's lower edge, 20 + 200 = 220, scaled by 0.5 is 110; the caption gets the 50 left
    // down to the page's edge at 160.
    EXPECT_EQ(wxRect(10, 110, 100, 50), CaptionRect(fitPage, place, 0.5, true));
    EXPECT_EQ(wxRect(60, 10, 50, 150), CaptionRect(fitPage, place, 0.5, false));
}

} // namespace
