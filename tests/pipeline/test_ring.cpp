/*
 * Checks how views link into a ring and who deletes them, then how a view renders its picture
 * under crop, turn, zoom, offset, exposure and pixel aspect. The ring tests use views without a
 * picture. The others write small picture files, make a record of each, build a view on it and
 * render into an _ImgStruct that starts without pixels and is released with PfreeImage. Results
 * are compared with a plain rendering of the view frame, or by counting pixels in the matte
 * colour. Zoom, offset and exposure stay in the view between renders, so the order of the calls
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "dispimg_util.h"
#include "pimagering.h"
#include "support/msgcapture.h"

using namespace dispt;

namespace {

// Shared by all CountedView objects, so a test sets it to 0 before each round of deletions it
// counts.
int deleted = 0;

// Counts deletions, also those made through a PImageRing pointer, as the destructor is virtual.
// The cast picks the const char* constructor, and the null name gives a view that needs no file.
struct CountedView : PImageRing {
    explicit CountedView(PImageRing* ring) : PImageRing((const char*)nullptr, ring) {}
    ~CountedView() override { deleted++; }
};

TEST(Ring, StepsReordersAndShrinks)
{
    // A view made without a ring is its own neighbour, and unlinking it has no other view to
    // return.
    PImageRing* a = new PImageRing((const char*)nullptr, nullptr);
    EXPECT_EQ(a->GetNext(), a);
    EXPECT_EQ(a->Unlink(), nullptr) << "a lone view";
    // A new view goes in right after the one it is given: b after a, then c after b, which closes
    // the ring as a, b, c and back to a.
    PImageRing* b = new PImageRing((const char*)nullptr, a);
    PImageRing* c = new PImageRing((const char*)nullptr, b);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(b->GetNext(), c);
    EXPECT_EQ(c->GetNext(), a);
    EXPECT_EQ(a->GetPrev(), c);
    EXPECT_EQ(c->GetPrev(), b);

    c->JoinRing(a); // within one ring: c moves after a
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetNext(), b);
    EXPECT_EQ(b->GetNext(), a);
    EXPECT_EQ(b->GetPrev(), c);

    // Joining views from two rings moves the whole ring of x, not x alone. Ring a, c, b with x, y
    // put in after c becomes a, c, x, y, b.
    PImageRing* x = new PImageRing((const char*)nullptr, nullptr);
    PImageRing* y = new PImageRing((const char*)nullptr, x);
    x->JoinRing(c); // the ring x, y spliced in after c
    // The first view is listed again at the end, so that the fifth step checks the way round from
    // b to a, in both directions.
    const PImageRing* order[] = {a, c, x, y, b, a};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(order[i]->GetNext(), order[i + 1]) << i;
        EXPECT_EQ(order[i + 1]->GetPrev(), order[i]) << i;
    }

    // Unlink returns the neighbour before the view, here c, and closes the gap: c is now followed
    // by y.
    EXPECT_EQ(x->Unlink(), c);
    EXPECT_EQ(x->GetNext(), x);
    EXPECT_EQ(c->GetNext(), y);
    EXPECT_EQ(y->GetPrev(), c);
    // Out of the ring, x is no longer reached by deleting a, so it needs its own delete.
    delete x;
    delete a; // the rest of the ring with it
}

TEST(Ring, DeletingAViewDeletesItsRingUnlessUnlinked)
{
    deleted = 0;
    CountedView* a = new CountedView(nullptr);
    CountedView* b = new CountedView(a);
    // The pointer is not kept, because the ring owns the view and deletes it along with the
    // others.
    new CountedView(b);
    delete b;
    EXPECT_EQ(deleted, 3);

    deleted = 0;
    a = new CountedView(nullptr);
    b = new CountedView(a);
    new CountedView(b);
    // Once out, b takes nobody with it: its deletion counts 1. Deleting a then removes the two
    // views left, which brings the count to 3.
    EXPECT_EQ(b->Unlink(), a);
    delete b;
    EXPECT_EQ(deleted, 1);
    delete a;
    EXPECT_EQ(deleted, 3);
}

// --------------------------------------------------------------- views

class RingView : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }

    // Writes a fake picture and returns its record. The counter n gives each file a new name, so
    // several records in one test do not share a file.
    DBRecord FakeRecord(int w, int h, int dtype = IDTubyte, float aspect = 1)
    {
        FakeSpec s;
        s.w = w;
        s.h = h;
        s.dtype = dtype;
        s.aspect = aspect;
        return RecordOf(WriteFake(dir, "v" + std::to_string(n++) + ".bvfake", s));
    }
    // The view frame (or a rectangle of it) at the given size, unturned.
    _ImgStruct Reference(PImageRing* v, int w, int h, const _ImgRect* r = nullptr)
    {
        _ImgStruct ref = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
        // The qualified name calls the base class version even if PImageRing overrides it, so the
        // reference does not depend on the ring's own rendering. The caller frees the result.
        EXPECT_TRUE(v->PDisplayImage::GetSubimage(&ref, r, nullptr));
        return ref;
    }

    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
    int n = 0;
};

// Margins are found by this exact colour, so a picture pixel with the same three bytes would be
// counted as margin.
const uchar kMatte[3] = {1, 2, 3};

// For images of three bytes a pixel. The cast widens the product, which could overflow an int in a
// large image.
const uchar* at(const _ImgStruct& im, int x, int y)
{
    return im.img + (ptrdiff_t)y * im.rowsize + x * 3;
}

bool isMatte(const _ImgStruct& im, int x, int y)
{
    return std::memcmp(at(im, x, y), kMatte, 3) == 0;
}

// The upper bounds are exclusive. A count equal to the area of the rectangle means that it holds
// nothing but matte.
int matteIn(const _ImgStruct& im, int x0, int x1, int y0, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            count += isMatte(im, x, y);
    return count;
}

// a's rectangle at (ax, ay) equals all of b.
bool sameAt(const _ImgStruct& a, int ax, int ay, const _ImgStruct& b)
{
    // Compared row by row, since the two images may have different row sizes. There is no bounds
    // check: b must fit inside a at that place.
    for (int y = 0; y < b.yres; y++)
        if (std::memcmp(at(a, ax, ay + y), at(b, 0, y), (size_t)b.xres * 3) != 0)
            return false;
    return true;
}

TEST_F(RingView, FittedTurnedCropWithMatte)
{
    DBRecord rec = FakeRecord(6000, 4000);
    // Crop values are left, top, right, bottom, so this is 4000 by 3000, and 3000 by 4000 after
    // the turn. Fitted into 800 by 800 the zoom is 800 / 4000 = 0.2, which gives 600 by 800 with
    // 100 columns of matte on either side.
    SetInts(&rec, PDBFcrop, {1000, 0, 5000, 3000});
    SetInts(&rec, PDBForient, {90});
    PImageRing v(rec, nullptr);
    ASSERT_TRUE(v.Ready());
    _ImgStruct dst = {800, 800, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(v.MapImage(&dst, kMatte, nullptr));
    EXPECT_DOUBLE_EQ(v.GetZoom(nullptr), 0.2);
    EXPECT_EQ(matteIn(dst, 0, 100, 0, 800), 100 * 800);
    EXPECT_EQ(matteIn(dst, 700, 800, 0, 800), 100 * 800);

    _ImgStruct ref = Reference(&v, 800, 600);
    POrient o = v.GetOrientation();
    // The reference is the unturned crop at zoom 0.2, 800 by 600. A copy of the view's orientation
    // is given that size, so that it turns the small image instead of the full frame.
    o.SetOrigSize(800, 600);
    _ImgStruct turned = {600, 800, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(o.OrientImage(&turned, &ref));
    EXPECT_TRUE(sameAt(dst, 100, 0, turned)) << "the turned crop between the margins";

    int x, y;
    // The numbers fit the canvas before the turn: there the 800 by 600 crop has 100 free rows
    // above it, so (0, 100) is the first pixel of the view frame. MapToDest must give the same
    // pair back.
    v.MapToSource(&x, &y, 0, 100);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    v.MapToDest(&x, &y, 0, 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 100);
    PfreeImage(&turned);
    PfreeImage(&ref);
    PfreeImage(&dst);
}

TEST_F(RingView, ScrolledPastLeftEdgeAndSubRectangles)
{
    PImageRing v(FakeRecord(64, 48), nullptr);
    v.SetZoomRatio(1, 1);
    // A negative offset moves the picture to the right: columns 0 to 9 are matte and column 10
    // shows picture column 0, which leaves room for 54 of the 64 columns.
    v.SetOffset(-10, 0);
    _ImgStruct dst = {64, 48, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(v.RenderImage(&dst, kMatte, nullptr));
    EXPECT_EQ(matteIn(dst, 0, 10, 0, 48), 10 * 48);
    // An _ImgRect lists left, right, top, bottom, unlike the crop field, which lists two corners.
    const _ImgRect left = {0, 54, 0, 48};
    _ImgStruct ref = Reference(&v, 54, 48, &left);
    EXPECT_TRUE(sameAt(dst, 10, 0, ref));
    PfreeImage(&ref);

    // Only sub is written.
    v.SetOffset(0, 0);
    // Every byte gets a marker value first, so a write outside sub shows up as a changed pixel.
    // The part inside must equal the same 32 by 26 rectangle of the view frame.
    std::memset(dst.img, 0xee, (size_t)dst.rowsize * dst.yres);
    const _ImgRect sub = {8, 40, 4, 30};
    ASSERT_TRUE(v.RenderImage(&dst, kMatte, &sub));
    int touched = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const bool inSub = x >= sub.xleft && x < sub.xright && y >= sub.ytop && y < sub.ybottom;
            touched += !inSub && at(dst, x, y)[0] != 0xee;
        }
    EXPECT_EQ(touched, 0);
    ref = Reference(&v, 32, 26, &sub);
    EXPECT_TRUE(sameAt(dst, 8, 4, ref));
    PfreeImage(&ref);
    PfreeImage(&dst);
}

TEST_F(RingView, MarginsAndViewsOffThePictureAreMatte)
{
    PImageRing v(FakeRecord(64, 48), nullptr);
    _ImgStruct dst = {64, 100, &ICS_sRGB, 0, nullptr, nullptr};
    // The picture fits at its own size and sits in the middle, with (100 - 48) / 2 = 26 rows free
    // above it. Rows 0 to 9 thus need no picture pixels at all, and the call must still succeed.
    const _ImgRect margin = {0, 64, 0, 10};
    ASSERT_TRUE(v.RenderImage(&dst, kMatte, &margin)) << "a margin repaint";
    EXPECT_EQ(matteIn(dst, 0, 64, 0, 10), 640);
    PfreeImage(&dst);

    v.SetZoomRatio(1, 1);
    // Far beyond the 64 columns of the picture, so nothing of it is in sight.
    v.SetOffset(1000, 0);
    dst = {64, 48, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(v.RenderImage(&dst, kMatte, nullptr)) << "scrolled off the picture";
    EXPECT_EQ(matteIn(dst, 0, 64, 0, 48), 64 * 48);
    PfreeImage(&dst);
    // Having no picture pixels to show is an ordinary case in both renders and must not raise a
    // message.
    EXPECT_EQ(msgs.Notices().size(), 0u) << msgs.Dump();
}

// A 300 by 200 TIFF whose pixels are aspect times as tall as wide on
// paper (YResolution over XResolution), holding a disc of display radius
// r about the centre: an ellipse in its stored pixels.
std::string WriteAspectDisc(const bvtest::TempDir& dir, const std::string& name, float aspect,
                            double r)
{
    // One axis is stretched to make up for the pixel shape. With r = 40, aspect 2 gives a stored
    // ellipse of radii 40 and 80, whose height halves on display, and aspect 0.5 gives 80 and 40,
    // whose width halves. Both end as a disc of radius 40.
    const double rx = aspect < 1 ? r / aspect : r, ry = aspect > 1 ? r * aspect : r;
    _ImgStruct im = MakeImage<uint8_t>(300, 200, &ICS_sRGB, [&](int x, int y, int) {
        // Adding 0.5 measures from the middle of the pixel, which keeps the disc even about the
        // centre (150, 100).
        const double dx = (x + 0.5 - 150) / rx, dy = (y + 0.5 - 100) / ry;
        return dx * dx + dy * dy <= 1 ? 250 : 20;
    });
    _ImgWriteBuf wb;
    EXPECT_TRUE(PsetWriteBuf(&wb, &im));
    wb.pixaspect = aspect;
    const std::string path = dir.File(name);
    EXPECT_GT(IWInterfaceTIFF.writeImage(path.c_str(), &wb), 0);
    PfreeImage(&im);
    return path;
}

// Width and height of the box around the bright pixels.
void brightBox(const _ImgStruct& im, int* w, int* h)
{
    // The first bright pixel replaces all four start values. With no bright pixel at all the sizes
    // come out hugely negative, so a missing disc fails the test. The limit 128 lies between the
    // 20 and 250 that WriteAspectDisc stores.
    int x0 = INT_MAX, x1 = -1, y0 = INT_MAX, y1 = -1;
    for (int y = 0; y < im.yres; y++)
        for (int x = 0; x < im.xres; x++)
            if (at(im, x, y)[0] > 128) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    *w = x1 - x0 + 1;
    *h = y1 - y0 + 1;
}

TEST_F(RingView, PixelAspectSizesTheFrameAndKeepsRoundThingsRound)
{
    // The diameter is 80 times the fitting zoom. A longest side of 300 gives 240 / 300 = 0.8 and
    // 64 pixels, and one of 200 gives 240 / 200 = 1.2 and 96 pixels.
    const struct {
        float aspect;
        int turn;
        int frameW, frameH;  // the view frame: stored size corrected
        int shownW, shownH;  // turned
        int diameter;        // of the disc fitted into 240 by 240
    } cases[] = {
        {2.0f, 0, 300, 100, 300, 100, 64},   // the height halves
        {0.5f, 0, 150, 200, 150, 200, 96},   // the width halves
        {2.0f, 90, 300, 100, 100, 300, 64},
        {1.0f, 0, 300, 200, 300, 200, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << ", turn " << c.turn);
        DBRecord rec = RecordOf(WriteAspectDisc(dir, "disc" + std::to_string(n++) + ".tif",
                                                c.aspect, 40));
        SetInts(&rec, PDBForient, {c.turn});
        PImageRing v(rec, nullptr);
        ASSERT_TRUE(v.CheckLoad());
        EXPECT_FLOAT_EQ(v.GetAspect(), c.aspect);
        EXPECT_FLOAT_EQ(v.CurrentFrame()->aspect, c.aspect);
        // owidth and oheight are the frame before the turn, GetWidth and GetHeight the frame as
        // shown, so a turn of 90 swaps the second pair only.
        EXPECT_EQ(v.GetOrientation().owidth, c.frameW);
        EXPECT_EQ(v.GetOrientation().oheight, c.frameH);
        EXPECT_EQ(v.GetOrientation().GetWidth(), c.shownW);
        EXPECT_EQ(v.GetOrientation().GetHeight(), c.shownH);
        EXPECT_EQ(v.CurrentFrame()->c_img.xres, c.frameW);
        EXPECT_EQ(v.CurrentFrame()->c_img.yres, c.frameH);
        _ImgStruct dst = {240, 240, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(v.MapImage(&dst, kMatte, nullptr));
        int w = 0, h = 0;
        brightBox(dst, &w, &h);
        // Width and height are held to the same number, so a disc that is still squeezed fails on
        // one of them. The 2 pixels allow for edges softened by scaling.
        EXPECT_NEAR(w, c.diameter, 2);
        EXPECT_NEAR(h, c.diameter, 2);
        PfreeImage(&dst);
    }
    EXPECT_EQ(msgs.Notices().size(), 0u) << msgs.Dump();
}

TEST_F(RingView, ExtremeZoomsAndOffsetsStayInRange)
{
    PImageRing v(FakeRecord(64, 48), nullptr);
    // Every ratio is tried with every offset, 16 pairs in all. Products of such values with
    // picture sizes do not fit an int, so the view has to limit or widen them.
    const int ratios[][2] = {{INT_MAX, 1}, {1, INT_MAX}, {INT_MAX, INT_MAX - 1}, {3, 7}};
    const int offsets[][2] = {{0, 0}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {-5, 3}};
    for (const auto& r : ratios)
        for (const auto& o : offsets) {
            SCOPED_TRACE(testing::Message() << r[0] << "/" << r[1] << " at " << o[0] << "," << o[1]);
            v.SetZoomRatio(r[0], r[1]);
            v.SetOffset(o[0], o[1]);
            _ImgStruct dst = {17, 13, &ICS_sRGB, 0, nullptr, nullptr};
            // Must succeed even where the offset leaves no part of the picture in sight.
            EXPECT_TRUE(v.MapImage(&dst, kMatte, nullptr));
            PfreeImage(&dst);
            // What counts here is that these calls return after such a zoom and offset; their
            // values are not compared.
            int off[2];
            v.GetOffset(off);
            v.SelectRect(0, 0, 16, 12);
            _ImgRect s;
            v.GetSelection(&s);
        }
}

TEST_F(RingView, CropChangeAloneResetsOffset)
{
    DBRecord rec = FakeRecord(64, 48);
    PImageRing v(rec, nullptr);
    v.SetZoomRatio(1, 1);
    v.SetOffset(5, 7);
    int off[2];
    v.GetOffset(off);
    EXPECT_EQ(off[0], 5);
    EXPECT_EQ(off[1], 7);
    // An edit to another field: the record is updated, the crop stays as it was, and so must the
    // offset.
    SetInts(&rec, PDBFflip, {0});
    v.UpdateRec(rec);
    v.GetOffset(off);
    EXPECT_EQ(off[0], 5) << "no crop change";
    SetInts(&rec, PDBFcrop, {2, 2, 60, 40});
    // Cleared first, so that the flag found set below can only come from UpdateRec.
    v.dirty = false;
    EXPECT_TRUE(v.UpdateRec(rec));
    EXPECT_TRUE(v.dirty);
    v.GetOffset(off);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[1], 0);
}

TEST_F(RingView, ManualExposureAndAutoDrift)
{
    PImageRing v(FakeRecord(32, 16, IDTfloat), nullptr);
    v.SetExposureMode(0);
    v.dirty = false;
    // The view starts at multiplier 1.0, and a manual change to 1.03 is too small to be taken: the
    // old value stays and no redraw is asked for. 1.06 is beyond five percent and is stored as
    // given.
    v.SetExposure(1.03);
    double m;
    EXPECT_EQ(v.GetExposure(&m), 0);
    EXPECT_EQ(m, 1.0);
    EXPECT_FALSE(v.dirty) << "within five percent";
    v.SetExposure(1.06);
    EXPECT_EQ(v.GetExposure(&m), 0);
    EXPECT_EQ(m, 1.06);
    EXPECT_TRUE(v.dirty);
    v.SetExposureMode(PEMauto | PEMlocal | PEMhuman);
    // 1.07 is within one percent of the 1.06 set before, yet it is stored: the tolerance does not
    // hold back a call that also ends Auto and Local.
    v.SetExposure(1.07);
    EXPECT_EQ(v.GetExposure(&m), PEMhuman) << "Auto and Local cleared";
    EXPECT_EQ(m, 1.07);

    // An Auto render keeps a stored multiplier within five percent.
    v.SetExposureMode(PEMauto);
    _ImgStruct dst = {32, 16, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(v.RenderImage(&dst, kMatte, nullptr));
    PfreeImage(&dst);
    // The first Auto render has measured the picture. This value is the base for the two factors
    // tried below.
    const double measured = v.GetMultiplier();
    v.GetExposure(&m);
    EXPECT_DOUBLE_EQ(m, measured);
    for (double f : {1.03, 1.2}) {
        v.SetExposure(measured * f);
        // Auto must be set again after SetExposure, which clears it. The render then meets a
        // stored multiplier that is off by a known factor: 1.03 is kept, while 1.2 is replaced by
        // the measured value.
        v.SetExposureMode(PEMauto);
        ASSERT_TRUE(v.RenderImage(&dst, kMatte, nullptr));
        PfreeImage(&dst);
        v.GetExposure(&m);
        EXPECT_DOUBLE_EQ(m, f < 1.05 ? measured * f : measured) << f;
    }
}

TEST_F(RingView, SelectionsRoundTripInEveryOrientation)
{
    for (int turn : {0, 90, 180, 270})
        for (int flip : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "turn " << turn << " flip " << flip);
            DBRecord rec = FakeRecord(64, 48);
            SetInts(&rec, PDBFcrop, {4, 2, 60, 46});
            SetInts(&rec, PDBForient, {turn});
            SetInts(&rec, PDBFflip, {flip});
            PImageRing v(rec, nullptr);
            // The crop is 56 by 44, so half size makes it 28 by 22. In the middle of 60 by 60 it
            // covers columns 16 to 43 and rows 19 to 40, or the reverse when turned on its side,
            // and the selection below lies inside both.
            v.SetZoomRatio(1, 2);
            _ImgStruct dst = {60, 60, &ICS_sRGB, 0, nullptr, nullptr};
            // Rendered before selecting, because SelectRect takes positions on this canvas and is
            // not told its size.
            ASSERT_TRUE(v.MapImage(&dst, kMatte, nullptr));
            PfreeImage(&dst);

            v.SelectRect(22, 24, 38, 36); // inside the 28 by 22 picture at the centre
            _ImgRect r;
            ASSERT_TRUE(v.GetSelection(&r));
            // At half size one canvas pixel stands for two picture pixels, so an edge may move by
            // one on the way there and back.
            EXPECT_NEAR(r.xleft, 22, 1);
            EXPECT_NEAR(r.xright, 38, 1);
            EXPECT_NEAR(r.ytop, 24, 1);
            EXPECT_NEAR(r.ybottom, 36, 1);
            // The result tells three cases apart: 1 for a part, 0 for nothing and -1 for the whole
            // view frame.
            EXPECT_EQ(v.SomeSelected(), 1);

            _ImgRect stored;
            ASSERT_TRUE(v.GetOrigSelection(&stored));
            // The stored selection counts from the corner of the uncropped picture, so its columns
            // must lie within the crop's 4 to 60.
            EXPECT_GE(stored.xleft, 4);
            EXPECT_LE(stored.xright, 60);
            // A copy, since clearing changes the selection in the view. Setting the stored
            // rectangle again must bring back exactly the same one, without drift.
            const _ImgRect before = v.Selection();
            v.ClearSelection();
            EXPECT_EQ(v.SomeSelected(), 0);
            v.SetOrigSelection(&stored);
            EXPECT_EQ(std::memcmp(&before, &v.Selection(), sizeof before), 0);

            // A click without a drag has no area and still selects one pixel.
            v.SelectRect(20, 20, 20, 20);
            EXPECT_EQ(v.Selection().xright - v.Selection().xleft, 1);
            EXPECT_EQ(v.Selection().ybottom - v.Selection().ytop, 1);
            v.SelectRect(-100, -100, 500, 500);
            EXPECT_EQ(v.SomeSelected(), -1) << "clipped to the whole view frame";
        }
}

TEST_F(RingView, NoopOnlyForPlainPictures)
{
    PImageRing hdr(FakeRecord(32, 16, IDTfloat), nullptr);
    // A new view fits its picture to the canvas, which already rules out a no-op. At 1:1 the
    // answer for this float picture depends on the argument alone.
    EXPECT_FALSE(hdr.MapIsNoop(true)) << "fitting";
    hdr.SetZoomRatio(1, 1);
    EXPECT_TRUE(hdr.MapIsNoop(true));
    EXPECT_FALSE(hdr.MapIsNoop(false));

    struct {
        PDBFieldID id;
        std::vector<int> v;
    } edits[] = {{PDBFcrop, {1, 0, 32, 16}}, {PDBForient, {90}}, {PDBFredeye, {0, 0, 2, 2}}};
    // Each edit is tried alone on a new record at 1:1, so it must be enough by itself. The crop
    // takes off just one column.
    for (const auto& e : edits) {
        DBRecord rec = FakeRecord(32, 16, IDTfloat);
        SetInts(&rec, e.id, e.v);
        PImageRing v(rec, nullptr);
        v.SetZoomRatio(1, 1);
        EXPECT_FALSE(v.MapIsNoop(true)) << e.id;
    }
    DBRecord rec = FakeRecord(32, 16);
    SetInts(&rec, PDBFspotexp, {0, 0, 4, 4});
    PImageRing spot(rec, nullptr);
    spot.SetZoomRatio(1, 1);
    EXPECT_FALSE(spot.MapIsNoop(true)) << "spot metering baked into bytes";
    // At aspect 0.5 the view frame differs in size from the stored picture, so even 1:1 has to
    // resample.
    PImageRing squeezed(FakeRecord(32, 16, IDTubyte, 0.5f), nullptr);
    squeezed.SetZoomRatio(1, 1);
    EXPECT_FALSE(squeezed.MapIsNoop(true)) << "aspect correction";
}

TEST_F(RingView, RendersUnderATightBudgetReadTheRightPixels)
{
    DBRecord rec = FakeRecord(300, 200);
    SetInts(&rec, PDBForient, {90});
    uint64_t want[2];
    const _ImgRect sub = {20, 180, 30, 250};
    for (int tight = 0; tight < 2; tight++) {
        PImageRing v(rec, nullptr);
        ASSERT_TRUE(v.CheckLoad());
        // The tight pass has room for one decoded frame, 300 * 200 * 3 = 180000 bytes, and 4096
        // more. The limit is set after the picture has loaded and lasts to the end of the pass.
        Budget budget(tight ? 300 * 200 * 3 + 4096 : 0);
        v.SetZoomRatio(1, 1);
        _ImgStruct dst = {200, 300, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(v.MapImage(&dst, kMatte, nullptr));
        const uint64_t whole = Digest(dst);
        // Draws just sub into the finished image. A part read from the wrong place would change
        // the digest of the whole.
        ASSERT_TRUE(v.MapImage(&dst, kMatte, &sub));
        EXPECT_EQ(Digest(dst), whole) << "a part rendered again is the same";
        PfreeImage(&dst);
        // The first pass, without the tight limit, supplies the digest that the second must match.
        if (!tight)
            want[0] = whole;
        else
            EXPECT_EQ(whole, want[0]);
    }
}

} // namespace
