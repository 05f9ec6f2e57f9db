// The viewer's arithmetic without a window: Apply states and labels,
// placement of the picture, scroll bounds, grab zones, strips.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "viewergeom.h"
#include "viewerids.h"

namespace {

struct StateRow {
    const char* name;
    ApplyFacts facts;
    ApplyStates want;
};

// The stored picture is 100 by 100, an area of 10000, so the 1/25 limit that the selection rows
// test is 400.
ApplyFacts Ready() { ApplyFacts f; f.ready = true; f.storedWidth = 100; f.storedHeight = 100; return f; }

ApplyFacts Selected(_ImgRect r)
{
    ApplyFacts f = Ready();
    f.partSelected = true;
    f.storedSelection = r;
    return f;
}

// For each state 1 means the item can be applied, -1 that it would undo what is stored, and 0 that
// it offers neither.
ApplyStates States(int crop, int redEye, int spot, int orig, int dest, int calib)
{
    ApplyStates s;
    s.crop = crop, s.redEye = redEye, s.spot = spot;
    s.panoOrig = orig, s.panoDest = dest, s.calibration = calib;
    return s;
}

} // namespace

TEST(ViewerGeometry, ApplyStatesFollowTheImageFacts)
{
    ApplyFacts notReady;
    ApplyFacts crop = Ready();
    crop.cropNarrows = true;
    ApplyFacts redEye = Ready();
    redEye.redEyeValues = 4;
    ApplyFacts threeRed = Ready();
    threeRed.redEyeValues = 3;
    ApplyFacts spot = Ready();
    spot.spotValues = 8;
    ApplyFacts big = Selected({0, 21, 0, 20}); // 420 > 400
    ApplyFacts small = Selected({0, 20, 0, 20}); // 400: exactly 1/25
    // Copied from small, so crop, red-eye and spot stay at 1 and the light alone decides the
    // calibration state.
    ApplyFacts hdr = small;
    hdr.hdr = true;
    hdr.selectionLuminance = 0.5;
    ApplyFacts darkHdr = hdr;
    darkHdr.selectionLuminance = 0;
    ApplyFacts pano = small;
    pano.panoOrigAccepts = pano.panoDestAccepts = true;
    // Starts from the stored crop, which alone gives -1; the three frames must bring that down to
    // 0.
    ApplyFacts frames = crop;
    frames.nframes = 3;
    // Members already stored turn the first panorama state into an undo, while the second stays 0.
    ApplyFacts members = Ready();
    members.panoMembers = 2;
    const StateRow rows[] = {
        {"not ready", notReady, States(0, 0, 0, 0, 0, 0)},
        {"no selection", Ready(), States(0, 0, 0, 0, 0, 0)},
        {"stored crop", crop, States(-1, 0, 0, 0, 0, 0)},
        {"stored red-eye", redEye, States(0, -1, 0, 0, 0, 0)},
        {"three red-eye values are no region", threeRed, States(0, 0, 0, 0, 0, 0)},
        {"stored spot", spot, States(0, 0, -1, 0, 0, 0)},
        {"selection above 1/25", big, States(1, 0, 1, 0, 0, 0)},
        {"selection at 1/25", small, States(1, 1, 1, 0, 0, 0)},
        {"HDR with light", hdr, States(1, 1, 1, 0, 0, 1)},
        {"HDR without light", darkHdr, States(1, 1, 1, 0, 0, 0)},
        {"panorama accepts", pano, States(1, 1, 1, 1, 1, 0)},
        {"several frames", frames, States(0, 0, 0, 0, 0, 0)},
        {"panorama members", members, States(0, 0, 0, -1, 0, 0)},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Compared field by field, so that a failure names the state as well as the row.
        const ApplyStates s = ComputeApplyStates(row.facts);
        EXPECT_EQ(s.crop, row.want.crop);
        EXPECT_EQ(s.redEye, row.want.redEye);
        EXPECT_EQ(s.spot, row.want.spot);
        EXPECT_EQ(s.panoOrig, row.want.panoOrig);
        EXPECT_EQ(s.panoDest, row.want.panoDest);
        EXPECT_EQ(s.calibration, row.want.calibration);
    }
}

TEST(ViewerGeometry, ApplyLabelsAsWritten)
{
    struct {
        int id, state;
        const char* label;
    } rows[] = {
        {VID_CROP, 1, "Crop\tCtrl-S"},        {VID_CROP, -1, "Crop Undo\tCtrl-S"},
        {VID_CROP, 0, "Crop\tCtrl-S"},        {VID_RED_EYE, 1, "RedEye"},
        {VID_RED_EYE, -1, "RedEye Undo"},     {VID_RED_EYE, 0, "RedEye"},
        {VID_SPOT_METER, 1, "SpotMeter"},     {VID_SPOT_METER, -1, "SpotMeter Undo"},
        {VID_PANO_ORIG, 1, "Pano Orig"},      {VID_PANO_ORIG, -1, "Clear Pano"},
        {VID_PANO_DEST, 1, "Pano Dest"},      {VID_PANO_DEST, 0, "Pano Dest"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(ApplyItemLabel(row.id, row.state), row.label) << row.id << " " << row.state;
    // An item without a label of its own gives a null pointer, so callers must check before using
    // the text.
    EXPECT_EQ(ApplyItemLabel(VID_CALIBRATION, 1), nullptr);
}

TEST(ViewerGeometry, SelectionLimitIn64Bits)
{
    // 25 times an area near 2^62 overflows 64 bits.
    const _ImgRect huge = {0, INT_MAX, 0, INT_MAX};
    EXPECT_FALSE(SelectionAboveLimit(INT_MAX, INT_MAX, {0, 1, 0, 1}));
    EXPECT_TRUE(SelectionAboveLimit(INT_MAX, INT_MAX, huge));
    EXPECT_TRUE(SelectionAboveLimit(INT64_MAX, INT64_MAX, huge));
    // Right is less than left and bottom less than top. Multiplying the sides, -3 by -3, would
    // give 9, and 25 times 9 is above the area of 100; the rectangle must count as empty instead.
    EXPECT_FALSE(SelectionAboveLimit(10, 10, {5, 2, 5, 2}));
    // Sides of 2^32: their product needs more than 64 bits.
    EXPECT_TRUE(SelectionAboveLimit(INT_MAX, INT_MAX, {INT_MIN, INT_MAX, INT_MIN, INT_MAX}));
}

TEST(ViewerGeometry, AnchorTooLargeOnlyBetweenTheTwoLimits)
{
    // _ImgRect is left, right, top, bottom.
    const struct {
        const char* why;
        int64_t w, h;
        _ImgRect sel;
        bool tooLarge;
    } rows[] = {
        {"8 percent each way is an anchor", 1000, 1000, {0, 80, 0, 80}, false},
        {"9 percent of the width is not", 1000, 1000, {0, 90, 0, 10}, true},
        {"9 percent of the height is not", 1000, 1000, {0, 10, 0, 90}, true},
        {"above 1/25 of the picture: no region at all, nothing to say", 1000, 1000,
         {0, 300, 0, 300}, false},
        {"sides near the int limits", INT_MAX, INT_MAX, {0, INT_MAX / 10, 0, 1}, true},
    };
    // A side of 80 in 1000 passes and one of 90 fails, even when the area is small: 90 by 10 is
    // 900, far below the 40000 that is 1/25 of the picture. 300 by 300 is 90000, above that limit,
    // so it is not reported here.
    for (const auto& row : rows)
        EXPECT_EQ(AnchorTooLarge(row.w, row.h, row.sel), row.tooLarge) << row.why;
}

TEST(ViewerGeometry, FitFillsTheClientWithoutScrolling)
{
    // With fit on, neither the picture's size nor the old offsets may reach the result: the
    // virtual size is the client's and the origin is zero.
    const ViewPlacement p = PlaceView(640, 480, true, 5000, 4000, 300, -200);
    EXPECT_EQ(p.virtualWidth, 640);
    EXPECT_EQ(p.virtualHeight, 480);
    EXPECT_EQ(p.originX, 0);
    EXPECT_EQ(p.originY, 0);
}

TEST(ViewerGeometry, SmallerAxisCentredOtherScrolls)
{
    // 300 wide in a 640 window: no horizontal excess; 1000 high in 480.
    const ViewPlacement p = PlaceView(640, 480, false, 300, 1000, 0, 0);
    EXPECT_EQ(p.virtualWidth, 640);
    EXPECT_EQ(p.virtualHeight, 1000);
    EXPECT_EQ(p.originX, 0);
    // The excess is 1000 - 480 = 520, and an offset of 0 means the middle, so the origin is half
    // of it.
    EXPECT_EQ(p.originY, 260);
    EXPECT_EQ(p.offsetY, 0);
}

TEST(ViewerGeometry, StaleOffsetClampedAndWrittenBack)
{
    // The origin is the offset plus half the excess, held between 0 and the excess. Across, the
    // excess is 360: the origin stops at 360 and the offset becomes 360 - 180 = 180. Down, it is
    // 520: the origin stops at 0 and the offset becomes 0 - 260 = -260.
    const ViewPlacement p = PlaceView(640, 480, false, 1000, 1000, 5000, -5000);
    EXPECT_EQ(p.originX, 360);
    EXPECT_EQ(p.originY, 0);
    EXPECT_EQ(p.offsetX, 180);
    EXPECT_EQ(p.offsetY, -260);
    // Offsets that were written back must give the same placement again, or the picture would
    // drift at each layout.
    const ViewPlacement again = PlaceView(640, 480, false, 1000, 1000, p.offsetX, p.offsetY);
    EXPECT_EQ(again.originX, p.originX);
    EXPECT_EQ(again.originY, p.originY);
}

TEST(ViewerGeometry, HostileSizesAndOffsetsStayInRange)
{
    // 2^40 does not fit an int, so the virtual size stops at INT_MAX and the largest origin is
    // that less the client's 800.
    const int64_t big = (int64_t)1 << 40;
    const ViewPlacement p = PlaceView(800, 600, false, big, big, INT64_MAX / 4, INT64_MIN / 4);
    EXPECT_EQ(p.virtualWidth, INT_MAX);
    EXPECT_EQ(p.originX, INT_MAX - 800);
    EXPECT_EQ(p.originY, 0);
    EXPECT_GE(p.offsetX, 0);
    // Negative sizes count as zero.
    const ViewPlacement neg = PlaceView(-5, -5, false, -10, -10, 0, 0);
    EXPECT_EQ(neg.virtualWidth, 0);
    EXPECT_EQ(neg.originX, 0);
}

TEST(ViewerGeometry, ScrollBoundsTable)
{
    struct {
        int64_t pos, inc, lines, page;
        int want;
    } rows[] = {
        {0, -10, 1000, 400, 0},       {5, -10, 1000, 400, -5},     {590, 50, 1000, 400, 10},
        {600, 10, 1000, 400, 0},      {100, 50, 1000, 400, 50},    {0, 10, 400, 400, 0},
        {0, INT64_MAX / 2, INT_MAX, 10, INT_MAX - 10},              {10, INT64_MIN / 2, 100, 10, -10},
    };
    // The result is the part of inc that can be carried out, keeping pos between 0 and lines -
    // page. From 590 with a last position of 600, a step of 50 becomes 10; where the page holds
    // all the lines, it becomes 0.
    for (const auto& r : rows)
        EXPECT_EQ(CheckScrollBounds(r.pos, r.inc, r.lines, r.page), r.want)
            << r.pos << " " << r.inc;
}

TEST(ViewerGeometry, GrabZones)
{
    // The mask adds 1 for left, 2 for right, 4 for top and 8 for bottom, so a corner is a sum such
    // as 1 + 4 = 5; 15 is the inside and 0 a miss. Across, the zones reach from 94 to 205: 93 and
    // 206 miss.
    const _ImgRect r = {100, 200, 50, 150};
    struct {
        int x, y, want;
    } rows[] = {
        {100, 50, 5},  {200, 150, 10}, {200, 50, 6},  {100, 150, 9}, {94, 100, 1},
        {205, 100, 2}, {150, 44, 4},   {150, 155, 8}, {150, 100, 15}, {93, 100, 0},
        {150, 156, 0}, {206, 100, 0},  {300, 300, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GrabMask(r, row.x, row.y), row.want) << row.x << "," << row.y;
    // Narrow: the left and top edges win.
    const _ImgRect narrow = {100, 112, 100, 110};
    // The point is 6 from both the left and right edges and 5 from both top and bottom, so each
    // pair is a tie.
    EXPECT_EQ(GrabMask(narrow, 106, 105), 5);
    // Adding a margin to INT_MAX in int would overflow; the right edge must still be found.
    EXPECT_EQ(GrabMask({INT_MIN, INT_MAX, INT_MIN, INT_MAX}, INT_MAX, 0), 2);
}

TEST(ViewerGeometry, StripsInsideTheView)
{
    _ImgRect s[2];
    // Moving down by 10 uncovers the bottom 10 rows, from 480 - 10 = 470, over the full width.
    ASSERT_EQ(ScrollStrips(640, 480, 0, 10, s), 1);
    EXPECT_EQ(s[0].ytop, 470);
    EXPECT_EQ(s[0].ybottom, 480);
    EXPECT_EQ(s[0].xright, 640);
    // Negative moves uncover the top and left sides. The horizontal strip comes first, the
    // vertical one second, so the array needs room for two.
    ASSERT_EQ(ScrollStrips(640, 480, -7, -3, s), 2);
    EXPECT_EQ(s[0].ytop, 0);
    EXPECT_EQ(s[0].ybottom, 3);
    EXPECT_EQ(s[1].xleft, 0);
    EXPECT_EQ(s[1].xright, 7);
    // A page or more: the whole view.
    ASSERT_EQ(ScrollStrips(640, 480, 5000, INT64_MIN / 2, s), 2);
    EXPECT_EQ(s[0].ytop, 0);
    EXPECT_EQ(s[0].ybottom, 480);
    EXPECT_EQ(s[1].xleft, 0);
    EXPECT_EQ(s[1].xright, 640);
    // INT64_MIN has no positive counterpart in 64 bits, so its size can't be had by plain
    // negation.
    ASSERT_EQ(ScrollStrips(640, 480, INT64_MIN, INT64_MIN, s), 2);
    EXPECT_EQ(s[0].ybottom, 480);
    EXPECT_EQ(s[1].xright, 640);
    // An empty view or no movement gives no strips.
    EXPECT_EQ(ScrollStrips(0, 480, 5, 5, s), 0);
    EXPECT_EQ(ScrollStrips(640, 480, 0, 0, s), 0);
}

TEST(ViewerGeometry, DraggedEdgesMoveAndOverflowClamps)
{
    const _ImgRect r = {10, 20, 30, 40};
    // The second argument is a mask as GrabMask gives it. 15 moves all four edges, so the size
    // stays 10 by 10.
    const _ImgRect moved = DragSelection(r, 15, 5, -5);
    EXPECT_EQ(moved.xleft, 15);
    EXPECT_EQ(moved.xright, 25);
    EXPECT_EQ(moved.ytop, 25);
    EXPECT_EQ(moved.ybottom, 35);
    // 2 moves the right edge alone: 20 - 30 = -10.
    const _ImgRect over = DragSelection(r, 2, -30, 0);
    EXPECT_EQ(over.xright, -10); // past the left edge: SelectRect turns it over
    // The sum would overflow an int, so the edge stops at INT_MAX.
    const _ImgRect far = DragSelection({0, INT_MAX, 0, 1}, 2, INT_MAX, 0);
    EXPECT_EQ(far.xright, INT_MAX);
}
