/*
 * Checks how PDisplayImage takes a picture from a database record to pixels on display and lets it
 * go again. Tests write a small file, make a record of it and bind it with SetImage; the pixels
 * are decoded later, by CheckLoad or by a call that needs a frame. Geometry, frame seeks, record
 * updates and closing are then tested on the bound image. Captured messages are part of the
 * expected result, so they are cleared before a call whose messages are counted. The cache budget
 * and DiskCacheObject::readTime are shared by the whole process, so tests change them only for a
 * stretch.
 */
#include <gtest/gtest.h>

#include "dispimg_util.h"
#include "pdispimg.h"
#include "support/msgcapture.h"
#include "writetiff.h"

using namespace dispt;

namespace {

// The test framework makes a new fixture for each test, so files and captured messages do not
// carry over from one to the next.
class DispImg : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }

    std::string Tiff(const std::string& name, int w, int h)
    {
        // Every sample follows from its position and channel, (5x + 11y + 70c) modulo 256, so a
        // test can work out the byte it expects without reading the file back.
        _ImgStruct im = MakeImage<uint8_t>(
            w, h, &ICS_sRGB, [](int x, int y, int c) { return (x * 5 + y * 11 + c * 70) & 255; });
        const std::string p = dir.File(name);
        EXPECT_TRUE(WritePicture(IWInterfaceTIFF, p, im));
        PfreeImage(&im);
        return p;
    }
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

// Binding checks the record, not the file. A record lacking any one of the four fields is refused,
// while one that names a missing file binds and fails only at loading.
TEST_F(DispImg, BindingNeedsNameFolderAndSize)
{
    DBRecord rec = RecordOf(Tiff("a.tif", 8, 6));
    PDisplayImage img;
    for (PDBFieldID id : {PDBFfile, PDBFlocation, PDBFxsize, PDBFysize}) {
        // Starts from the complete record each time, so exactly one field is missing and must
        // alone cause the refusal.
        DBRecord r = rec;
        r.ClearField(FieldIndex(r, id));
        msgs.Clear();
        EXPECT_FALSE(img.SetImage(r)) << id;
        EXPECT_FALSE(img.Ready());
        EXPECT_EQ(msgs.Count(DMCdata, "Cannot parse image file"), 1);
    }
    DBRecord gone = rec;
    gone.SetField(FieldIndex(gone, PDBFfile), "nothere.tif");
    ASSERT_TRUE(img.SetImage(gone)) << "binds although the file is missing";
    msgs.Clear();
    EXPECT_FALSE(img.CheckLoad());
    EXPECT_EQ(msgs.Count(DMCresource, "nothere.tif: cannot find image"), 1);
    // The same object, after refused bindings and a failed load, must still accept a good record.
    ASSERT_TRUE(img.SetImage(rec));
    ASSERT_TRUE(img.CheckLoad());
    EXPECT_FALSE(img.IsHDR());
    EXPECT_FALSE(img.IsLossy());
}

TEST_F(DispImg, ExtraUserFieldKeptInPrivateCopy)
{
    DBFieldInfo table = PDBFInfo;
    ASSERT_GE(table.Field("Mood", DBDTstring), 0);
    // The record refers to the extended table by address, so the table is declared first and
    // outlives it.
    DBRecord rec(&table);
    rec.FillFrom(RecordOf(Tiff("b.tif", 8, 6)));
    rec.SetField(table.GetID("Mood"), "calm");
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(rec));
    // Field IDs belong to a table, so "Mood" is looked up again in the table that the image's own
    // record uses.
    const DBFieldInfo* t = img.GetRec().GetFieldInfo();
    ASSERT_GE(t->GetID("Mood"), 0);
    EXPECT_STREQ(img.GetRec()[t->GetID("Mood")].GetString(0), "calm");
}

TEST_F(DispImg, EightBitFrameHandsOutViews)
{
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(Tiff("c.tif", 20, 10))));
    // Size and colour space state the request; the null pixel pointer leaves it to GetSubimage to
    // supply the memory.
    _ImgStruct v = {20, 10, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&v, nullptr, nullptr));
    // The memory's owner is the frame itself: the caller gets a view into the frame, not a copy,
    // and must release it with PfreeImage.
    EXPECT_EQ(v.mobj, static_cast<MemObject*>(img.CurrentFrame()));
    EXPECT_EQ(v.img[0], 0);
    // Byte 3 * 3 + 1 is channel 1 of pixel 3 in the first row: 15 + 70 = 85.
    EXPECT_EQ(v.img[3 * 3 + 1], (3 * 5 + 70) & 255);
    PfreeImage(&v);
    _ImgStruct grey = {20, 10, &ICS_Y8, 0, nullptr, nullptr};
    msgs.Clear();
    EXPECT_FALSE(img.GetSubimage(&grey, nullptr, nullptr));
    EXPECT_EQ(msgs.Count(DMCparameter, "Request for illegal pixel type"), 1);
}

TEST_F(DispImg, CropRectangles)
{
    DBRecord rec = RecordOf(Tiff("d.tif", 100, 50));
    // The crop field is ordered left, top, right, bottom, but _ImgRect is left, right, top,
    // bottom, so {10, 5, 60, 40} becomes {10, 60, 5, 40}. Sides beyond the 100 x 50 picture are
    // cut back to it. A crop with left past right, or without four numbers, is ignored. CropRect
    // returns true only if the result is smaller than the picture.
    struct Case {
        std::vector<int> crop;
        bool narrower;
        _ImgRect r;
    } cases[] = {
        {{}, false, {0, 100, 0, 50}},
        {{0, 0, 100, 50}, false, {0, 100, 0, 50}},
        {{10, 5, 60, 40}, true, {10, 60, 5, 40}},
        {{10, 5, 300, 40}, true, {10, 100, 5, 40}},
        {{-4, 0, 50, 50}, true, {0, 50, 0, 50}},
        {{60, 5, 10, 40}, false, {0, 100, 0, 50}},
        {{1, 2, 3}, false, {0, 100, 0, 50}},
    };
    for (const Case& c : cases) {
        DBRecord r = rec;
        SetInts(&r, PDBFcrop, c.crop);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(r));
        _ImgRect got;
        EXPECT_EQ(img.CropRect(&got), c.narrower) << c.crop.size();
        EXPECT_EQ(got.xleft, c.r.xleft);
        EXPECT_EQ(got.xright, c.r.xright);
        EXPECT_EQ(got.ytop, c.r.ytop);
        EXPECT_EQ(got.ybottom, c.r.ybottom);
    }
}

TEST_F(DispImg, DensitiesSetAspectUnusableOnesCountAsSquare)
{
    DBRecord rec = RecordOf(Tiff("e.tif", 100, 50));
    // The aspect is the y density over the x density, 150 / 300 = 0.5. Zero, negative, NaN and
    // infinite densities must give 1 instead of reaching the division's result.
    struct Case {
        float xd, yd, aspect;
    } cases[] = {{300, 150, 0.5f}, {0, 150, 1}, {-3, 150, 1}, {300, NAN, 1}, {300, INFINITY, 1}};
    for (const Case& c : cases) {
        DBRecord r = rec;
        SetFloat(&r, PDBFxdensity, c.xd);
        SetFloat(&r, PDBFydensity, c.yd);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(r));
        EXPECT_FLOAT_EQ(img.GetAspect(), c.aspect) << c.xd << " " << c.yd;
        int w = 100, h = 50;
        img.CorrectAspect(&w, &h);
        // Aspect 0.5 halves the displayed width from 100 to 50; a square pixel leaves it alone.
        // OrigAspect then has to undo this exactly.
        EXPECT_EQ(w, c.aspect < 1 ? 50 : 100);
        int x = w, y = h;
        img.OrigAspect(&x, &y);
        EXPECT_EQ(x, 100) << "back to the stored width, never more";
    }
}

TEST_F(DispImg, FramesWalkedAndCountLearnt)
{
    FakeSpec s;
    s.frames = 3;
    s.frametype = IFTpages;
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(WriteFake(dir, "f.bvfake", s))));
    EXPECT_EQ(img.GetNFrames(), 3);
    // Asking for a frame past the end fails and must not disturb the count.
    EXPECT_FALSE(img.SetFrame(5));
    EXPECT_EQ(img.GetNFrames(), 3);
    ASSERT_TRUE(img.SetFrame(2));
    EXPECT_EQ(img.CurrentFrameNo(), 2);
    _ImgStruct v = {8, 6, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&v, nullptr, nullptr));
    // The fake picture's first byte is 50 times the frame number, so 100 proves that the frame was
    // really decoded and not just the number changed.
    EXPECT_EQ(v.img[0], (2 * 50) & 255) << "pixels of frame 2";
    PfreeImage(&v);
    ASSERT_TRUE(img.SeekFrame(-1, ISMrelative));
    EXPECT_EQ(img.CurrentFrameNo(), 1);
    // From frame 1 this would be frame 6 of 3, and a relative seek does not wrap.
    EXPECT_FALSE(img.SeekFrame(5, ISMrelative));
    ASSERT_TRUE(img.SetFrame(0));
    EXPECT_EQ(img.CurrentFrameNo(), 0);
}

// One step back from frame 0 of 5 depends on the frame type: a loop wraps to the last frame, 4,
// while ping-pong turns round at the end and gives 1. The answer must be the same when the file
// does not state its count.
TEST_F(DispImg, WrappingSeeksLoopAndPingPong)
{
    struct Case {
        int frametype, countKnown, expect;
    } cases[] = {{IFTloop, 1, 4}, {IFTpingpong, 1, 1}, {IFTloop, 0, 4}, {IFTpingpong, 0, 1}};
    for (const Case& c : cases) {
        FakeSpec s;
        s.frames = 5;
        s.frametype = c.frametype;
        s.countKnown = c.countKnown;
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(RecordOf(WriteFake(dir, "g.bvfake", s))));
        ASSERT_TRUE(img.SeekFrame(-1, ISMcycle)) << c.frametype << c.countKnown;
        EXPECT_EQ(img.CurrentFrameNo(), c.expect) << c.frametype << c.countKnown;
    }
}

// Pages with no stated count give nothing to wrap around, so the cyclic seek has to fail with a
// message.
TEST_F(DispImg, SeekWithoutAnyCountFails)
{
    FakeSpec s;
    s.frames = 5;
    s.frametype = IFTpages;
    s.countKnown = 0;
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(WriteFake(dir, "h.bvfake", s))));
    msgs.Clear();
    EXPECT_FALSE(img.SeekFrame(-1, ISMcycle));
    EXPECT_EQ(msgs.Count(DMCparameter, "Cannot determine number of frames"), 1);

    PDisplayImage one;
    ASSERT_TRUE(one.SetImage(RecordOf(WriteFake(dir, "i.bvfake", FakeSpec()))));
    // A single picture has no next frame, but a relative seek of 0 stays where it is and succeeds.
    EXPECT_FALSE(one.SeekFrame(1, ISMrelative));
    EXPECT_TRUE(one.SeekFrame(0, ISMrelative));
}

TEST_F(DispImg, IntegerSamplesUnsupported)
{
    FakeSpec s;
    s.dtype = IDTint;
    PDisplayImage img;
    // The path is kept because the expected message begins with it. Binding succeeds, as the
    // sample type is found out only when the file is loaded.
    const std::string path = WriteFake(dir, "j.bvfake", s);
    ASSERT_TRUE(img.SetImage(RecordOf(path)));
    EXPECT_FALSE(img.CheckLoad());
    EXPECT_EQ(msgs.Count(DMCdata, path + ": Unsupported image data format"), 1);
}

// Crop and orientation affect only how decoded pixels are shown, so changing them keeps the frame.
// A changed spot exposure or hash value makes the decoded pixels out of date, which shows as a
// higher restore count.
TEST_F(DispImg, UpdateRecReloadsOnlyWhenPixelsChange)
{
    DBRecord rec = RecordOf(Tiff("k.tif", 40, 30));
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(rec));
    ASSERT_TRUE(img.CheckLoad());
    int loads = img.CurrentFrame()->RestoreCount();
    struct Case {
        PDBFieldID id;
        std::vector<int> v;
        bool reload;
    } cases[] = {
        {PDBFcrop, {2, 2, 20, 20}, false},
        {PDBForient, {90}, false},
        {PDBFspotexp, {0, 0, 10, 10}, true},
        {PDBFhashval, {12345}, true},
    };
    for (const Case& c : cases) {
        // Starts from the image's current record, so earlier changes stay in and only this case's
        // field differs.
        DBRecord r = img.GetRec();
        SetInts(&r, c.id, c.v);
        EXPECT_TRUE(img.UpdateRec(r)) << c.id;
        ASSERT_TRUE(img.CheckLoad());
        EXPECT_EQ(img.CurrentFrame()->RestoreCount() > loads, c.reload) << c.id;
        loads = img.CurrentFrame()->RestoreCount();
    }
    // An identical record changes nothing, so the update reports false.
    EXPECT_FALSE(img.UpdateRec(img.GetRec()));
    EXPECT_FALSE(img.UpdateRec(DBRecordList::dummy));
}

TEST_F(DispImg, FramesUnderTinyBudgetComeBackEqual)
{
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(Tiff("l.tif", 64, 48))));
    _ImgStruct v = {64, 48, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&v, nullptr, nullptr));
    const uint64_t before = Digest(v);
    // The view points into the frame's memory, so it is released before the cache is asked to
    // purge that frame.
    PfreeImage(&v);
    PDisplayList* f = img.CurrentFrame();
    {
        // The frame takes at least 64 x 48 x 3 = 9216 bytes, far more than this budget of 1024, so
        // it cannot stay resident.
        Budget budget(1024);
        DiskCacheObject::readTime = 1e-9; // swapping looks cheaper than decoding
        CacheMakeRoom(1 << 20);
        EXPECT_FALSE(f->IsResident());
        // Copied as a string now, because the name is needed after the close. It may be empty, in
        // which case there is no swap file to look for.
        const std::string swap = f->FileName();
        v = {64, 48, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(img.GetSubimage(&v, nullptr, nullptr));
        EXPECT_EQ(Digest(v), before);
        PfreeImage(&v);
        // Puts the shared read time back to 1.0, so that later tests weigh swapping against
        // decoding as usual.
        DiskCacheObject::readTime = 1.0;
        img.CloseImage(false);
        if (!swap.empty()) {
            EXPECT_FALSE(Exists(swap)) << "no swap file after close";
        }
    }
}

// A close callback answers true to let the close go on; this one objects whenever objecting is
// allowed.
bool refuseCancel(PDisplayImage*, bool cancellable)
{
    return !cancellable;
}

// A refused close must leave the image bound with its record intact. A close that goes through
// empties the record and also drops the callback, so it has to be set again before the last check.
TEST_F(DispImg, CloseCallbackRefusesOnlyCancellableClose)
{
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(Tiff("m.tif", 8, 6))));
    img.closecb = refuseCancel;
    EXPECT_FALSE(img.CloseImage(true));
    EXPECT_TRUE(img.Ready());
    EXPECT_GT(img.GetRec().GetNAlloc(), 0) << "refused: unchanged";
    EXPECT_TRUE(img.CloseImage(false));
    EXPECT_EQ(img.GetRec().GetNAlloc(), 0);
    EXPECT_EQ(img.closecb, nullptr);
    // This callback answers false to everything, yet CloseImage(false) must still return true.
    img.closecb = [](PDisplayImage*, bool) { return false; };
    EXPECT_TRUE(img.CloseImage(false)) << "a close that cannot be cancelled";
}

// The two files are written the same way and differ only in name, so the name decides which one
// PDeleteTempImage removes. The user's photo stays on disk and a warning is given, but the close
// itself succeeds in both cases.
TEST_F(DispImg, TempImageCallbackRemovesOnlyOurResults)
{
    const std::string tmp = Tiff("hdrtmp42.tif", 8, 6);
    const std::string user = Tiff("photo.tif", 8, 6);
    for (const std::string& p : {tmp, user}) {
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(RecordOf(p)));
        img.closecb = PDeleteTempImage;
        msgs.Clear();
        EXPECT_TRUE(img.CloseImage(true));
        const bool ours = p == tmp;
        EXPECT_EQ(Exists(p), !ours) << p;
        EXPECT_EQ(msgs.Count(DMCwarning, "Cannot delete temp image '" + p + "'"), ours ? 0 : 1);
    }
}

TEST_F(DispImg, ViewRectsRoundTripThroughCropAndAspect)
{
    FakeSpec s;
    s.w = 100;
    s.h = 50;
    s.aspect = 0.5f; // a loaded frame takes its reader's pixel aspect
    DBRecord rec = RecordOf(WriteFake(dir, "n.bvfake", s));
    SetInts(&rec, PDBFcrop, {20, 10, 80, 40});
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(rec));
    _ImgRect view, back;
    // To the view: subtract the crop's corner (20, 10), then scale x by the aspect. Left is (40 -
    // 20) x 0.5 = 10, right is (60 - 20) x 0.5 = 20 and top is 20 - 10 = 10. GetOrigRect takes the
    // same steps backwards.
    const _ImgRect stored = {40, 60, 20, 30};
    ASSERT_TRUE(img.GetViewRect(&view, &stored));
    EXPECT_EQ(view.xleft, 10);
    EXPECT_EQ(view.xright, 20);
    EXPECT_EQ(view.ytop, 10);
    ASSERT_TRUE(img.GetOrigRect(&back, &view));
    EXPECT_EQ(back.xleft, 40);
    EXPECT_EQ(back.xright, 60);
    EXPECT_EQ(back.ybottom, 30);
    // Without a rectangle the whole crop is meant: (80 - 20) x 0.5 = 30 wide and 40 - 10 = 30
    // high.
    ASSERT_TRUE(img.GetViewRect(&view, nullptr));
    EXPECT_EQ(view.xright, 30);
    EXPECT_EQ(view.ybottom, 30);
}

// Camera pictures of 45 to 100 megapixels open at the default memory
// preference (128 MB, less than one of them), in 8 bits and as 16-bit
// pictures shown like HDR ones; a picture beyond the decode bound is
// refused with what it needs and the preference that raises the bound.
TEST_F(DispImg, CameraPicturesOpenAtTheDefaultMemoryPreference)
{
    // At 3 bytes a pixel the first picture needs 134,283,264 bytes, just over its budget of
    // 134,217,728, and the second more than twice that. The budget limits what the cache keeps,
    // not what may be opened.
    const struct {
        int w, h, dtype;
        unsigned long budget;
        bool opens;
    } cases[] = {
        {8192, 5464, IDTubyte, 128ul << 20, true},
        {11648, 8736, IDTubyte, 128ul << 20, true},
        // a 16-bit picture above the budget, small enough to make quickly
        {3000, 2000, IDTushort, 16ul << 20, true},
        {20000, 20000, IDTubyte, 128ul << 20, false},
    };
    for (const auto& c : cases) {
        Budget budget(c.budget);
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        FakeSpec s;
        s.w = c.w;
        s.h = c.h;
        s.dtype = c.dtype;
        const std::string path = WriteFake(dir, "cam.bvfake", s);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(RecordOf(path)));
        msgs.Clear();
        EXPECT_EQ(img.CheckLoad(), c.opens) << msgs.Dump();
        if (c.opens) {
            EXPECT_EQ(img.IsHDR(), c.dtype != IDTubyte);
            // An oversized but permitted picture must open without any complaint about its size.
            EXPECT_EQ(msgs.Count(DMCparameter), 0) << msgs.Dump();
        } else {
            // The figure is 20000 x 20000 x 3 = 1,200,000,000 bytes, or 1144.4 MB of 1,048,576
            // bytes, rounded up to 1145.
            EXPECT_EQ(msgs.Count(DMCparameter,
                                 path + ": Image too big for memory: 20000 x 20000 pixels need 1145 MB, "
                                        "more than the 1024 MB allowed (raise Memory Usage in Edit > "
                                        "Preferences)"),
                      1)
                << msgs.Dump();
        }
    }
}

} // namespace
