/*
 * Checks how image files are opened through catalog records and how the cache of decoded pictures
 * lends out its pixels. The fixture's tests write small TIFF or made-up pictures into a temporary
 * folder, then open them either as a bare reader or through a PCacheImage. A bare reader belongs
 * to the test, which must close it. Pixels got from the cache are released with PfreeImage, and a
 * view that is still held keeps the cache from purging them. The reader table is shared by all
 * tests, so one that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include "dispimg_util.h"
#include "pimagecache.h"
#include "support/msgcapture.h"
#include "writetiff.h"

using namespace dispt;

namespace {

class ImageCache : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

std::string WriteTiff(const bvtest::TempDir& dir, const std::string& name, int w, int h)
{
    // The mask wraps the sum into one byte: x=39, y=29, c=2 gives 351+116+120 = 587, stored as 75.
    _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB,
                                       [](int x, int y, int c) { return (x * 9 + y * 4 + c * 60) & 255; });
    const std::string p = dir.File(name);
    // An ASSERT macro needs a void function, so a failed write is only recorded here and the image
    // is still freed.
    EXPECT_TRUE(WritePicture(IWInterfaceTIFF, p, im));
    PfreeImage(&im);
    return p;
}

void CloseReader(_ImgReader* r)
{
    // Null is accepted so that a failed open can be passed on without a check at the call.
    if (r)
        r->ri->close(r);
}

TEST_F(ImageCache, OpenFailuresReportedOnceEachUnlessQuiet)
{
    const std::string tif = WriteTiff(dir, "a.tif", 4, 3);
    DBRecord good = RecordOf(tif);
    DBRecord noName(&PDBFInfo);
    // One unrelated field makes this record non-empty, which sets it apart from the "no fields"
    // case that expects no message.
    SetInts(&noName, PDBFxsize, {4});
    DBRecord unknown = good;
    // The file itself exists and is a good TIFF, so only the format word can make this open fail.
    unknown.SetField(FieldIndex(unknown, PDBFformat), "QQQ");
    DBRecord missing = good;
    missing.SetField(FieldIndex(missing, PDBFfile), "gone.tif");
    WriteText(dir.File("junk.tif"), "not a tiff at all");
    DBRecord junk = RecordOf(dir.File("junk.tif"));
    junk.SetField(FieldIndex(junk, PDBFformat), "TIFF");
    struct Case {
        const char* name;
        const DBRecord* rec;
        int cls;
        std::string text;
    } cases[] = {
        {"no fields", &DBRecordList::dummy, -1, ""},
        {"no file name", &noName, DMCdata, "Missing image file name"},
        {"unknown format", &unknown, DMCdata, "a.tif: unknown image format"},
        {"file missing", &missing, DMCresource, "gone.tif: cannot find image"},
        {"format error", &junk, DMCdata, dir.File("junk.tif") + ": image format error"},
    };
    for (const Case& c : cases) {
        msgs.Clear();
        // The quiet call comes first, straight after Clear, because both calls write to the same
        // capture: zero notices now, then exactly one of the expected text after the loud call.
        EXPECT_EQ(PopenImageD(*c.rec, true), nullptr) << c.name;
        EXPECT_EQ(msgs.Notices().size(), 0u) << c.name << "\n" << msgs.Dump();
        EXPECT_EQ(PopenImageD(*c.rec, false), nullptr) << c.name;
        // Class -1 marks the case for which no message is looked up.
        if (c.cls >= 0) {
            EXPECT_EQ(msgs.Count(c.cls, c.text), 1) << c.name;
        }
    }
    _ImgReader* r = PopenImageD(good, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ri, &IRInterfaceTIFF);
    CloseReader(r);
}

TEST_F(ImageCache, ReadersChosenByFirstFormatWordOrSuffix)
{
    const std::string tif = WriteTiff(dir, "b.tif", 4, 3);
    ASSERT_EQ(std::rename(tif.c_str(), dir.File("B.TIF").c_str()), 0);
    DBRecord rec = RecordOf(dir.File("B.TIF"));
    // With the format field gone, the suffix alone can select the reader.
    rec.ClearField(FieldIndex(rec, PDBFformat));
    _ImgReader* r = PopenImageD(rec, false);
    ASSERT_NE(r, nullptr) << "suffix in capitals";
    CloseReader(r);
    rec.SetField(FieldIndex(rec, PDBFformat), "TIFF LZW RGB");
    r = PopenImageD(rec, false);
    ASSERT_NE(r, nullptr) << "first word only";
    CloseReader(r);
    // The file is a TIFF, so a null result shows that the second word is not tried after the
    // first.
    rec.SetField(FieldIndex(rec, PDBFformat), "JPEG TIFF");
    EXPECT_EQ(PopenImageD(rec, true), nullptr);
}

// A reader that never opens, listed before the made-up one.
const IRInterface kRefuser = {"BVFAKE.bvfake", [](const char*) -> _ImgReader* { return nullptr; },
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(ImageCache, SecondListedReaderTriedWhenFirstCannotOpen)
{
    // The extra element holds the null that ends the table, which the search loop below relies on.
    const IRInterface* before[PIR_MAXREADERS + 1];
    std::memcpy(before, PIReaderI, sizeof before);
    // Put the refuser first among the "bvfake" readers.
    int i = 0;
    while (PIReaderI[i] && PIReaderI[i] != &FakeInterface())
        i++;
    ASSERT_NE(PIReaderI[i], nullptr);
    // The refuser takes the slot of the made-up reader, which therefore has to be added again to
    // be found at all.
    PIReaderI[i] = &kRefuser;
    ASSERT_TRUE(PaddIReaderI(&FakeInterface()));
    DBRecord rec = RecordOf(WriteFake(dir, "f.bvfake", FakeSpec()));
    rec.SetField(FieldIndex(rec, PDBFformat), "bvfake");
    msgs.Clear();
    _ImgReader* r = PopenImageD(rec, false);
    // The table is restored before the assertions, since a failing ASSERT leaves the test at once
    // and would pass the refuser on to later tests.
    std::memcpy(PIReaderI, before, sizeof before);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ri, &FakeInterface());
    EXPECT_EQ(msgs.Count(DMCdata), 0) << "no format error";
    CloseReader(r);
}

TEST_F(ImageCache, FirstRequesterChoosesSpaceViewsPinUntilReleased)
{
    // 65,536 bytes hold the 40 by 30 picture either way: 3,600 bytes in sRGB, 14,400 in float.
    Budget budget(64 * 1024);
    PCacheImage ci;
    ASSERT_TRUE(ci.SetImage(WriteTiff(dir, "c.tif", 40, 30).c_str(), false));
    EXPECT_EQ(PDBgetField(ci.GetRec(), PDBFxsize).GetInt(0), 40);
    _ImgStruct view = {40, 30, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(ci.GetImage(&view));
    EXPECT_TRUE(ci.IsResident());
    EXPECT_EQ(view.mobj, static_cast<MemObject*>(&ci)) << "a view, not a copy";
    EXPECT_EQ((void*)view.img, ci.Memory());
    // A megabyte is more than the whole budget, so anything that may be purged has to go.
    CacheMakeRoom(1 << 20);
    EXPECT_TRUE(ci.IsResident()) << "a live view keeps the pixels";

    _ImgStruct linear = {40, 30, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(ci.GetImage(&linear));
    EXPECT_NE(linear.mobj, static_cast<MemObject*>(&ci)) << "other pixel size: converted";
    EXPECT_EQ(ci.GetSize(), 40u * 30 * 3) << "still decoded in sRGB";
    PfreeImage(&linear);

    PfreeImage(&view);
    CacheMakeRoom(1 << 20);
    EXPECT_FALSE(ci.IsResident()) << "purged once no view holds it";
    // The sRGB pixels are gone, so this request is the first again and its colour space decides
    // the stored form, at three floats or 12 bytes a pixel.
    _ImgStruct again = {40, 30, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(ci.GetImage(&again));
    EXPECT_EQ(again.mobj, static_cast<MemObject*>(&ci)) << "decoded anew in float";
    EXPECT_EQ(ci.GetSize(), 40u * 30 * 12);
    PfreeImage(&again);
}

TEST_F(ImageCache, SubimagesBoundedByDecodedPicture)
{
    FakeSpec s;
    s.w = 40;
    s.h = 20;
    s.aspect = 0.5f; // pixels half as wide as high: the render trims the height
    PCacheImage ci;
    ASSERT_TRUE(ci.SetImage(WriteFake(dir, "d.bvfake", s).c_str(), false));
    _ImgStruct whole = {40, 20, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(ci.GetImage(&whole));
    // The aspect of 0.5 halves the 40 recorded columns to 20, and this decoded size is what limits
    // subimages.
    EXPECT_EQ(ci.Width(), 20);
    EXPECT_EQ(ci.Height(), 20);
    PfreeImage(&whole);
    // The sides are given as left, right, top, bottom. The first is 10 by 6 and fits; the second
    // ends at column 25, inside the file's 40 columns but beyond the 20 decoded ones.
    const _ImgRect inside = {10, 20, 2, 8}, outside = {15, 25, 0, 10};
    _ImgStruct part = {10, 6, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_TRUE(ci.GetSubimage(&part, &inside));
    PfreeImage(&part);
    part = {10, 10, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_FALSE(ci.GetSubimage(&part, &outside));
    // The refusal has to come back as false and not as an assertion message.
    EXPECT_EQ(msgs.Count(DMCassert), 0);
}

TEST_F(ImageCache, HandedReaderNotClosedFailedDecodeRetried)
{
    FakeSpec s;
    s.failRead = 1;
    _ImgReader* r = PopenImageF(WriteFake(dir, "e.bvfake", s).c_str(), 1, nullptr);
    ASSERT_NE(r, nullptr);
    {
        PCacheImage ci;
        EXPECT_FALSE(ci.SetImage(static_cast<_ImgReader*>(nullptr)));
        ASSERT_TRUE(ci.SetImage(r));
        _ImgStruct im = {8, 6, &ICS_sRGB, 0, nullptr, nullptr};
        // A failed decode must leave no memory behind, or the next request would find a block
        // without valid pixels.
        EXPECT_FALSE(ci.GetImage(&im));
        EXPECT_FALSE(ci.IsResident());
        EXPECT_EQ(ci.GetSize(), 0u);
        static_cast<FakeReader*>(r)->spec.failRead = 0;
        EXPECT_TRUE(ci.GetImage(&im)) << "the next request decodes again";
        PfreeImage(&im);
    }
    // The inner block has ended and destroyed the cache, yet the reader handed to it still belongs
    // to the test.
    EXPECT_EQ(r->xres, 8) << "reader still open after the cache closed";
    CloseReader(r);
}

TEST_F(ImageCache, RecordSetImageOpensThroughLocation)
{
    PCacheImage ci;
    DBRecord rec = RecordOf(WriteTiff(dir, "g.tif", 6, 5));
    ASSERT_TRUE(ci.SetImage(rec, false));
    EXPECT_TRUE(ci.Ready());
    EXPECT_NE(ci.GetReader(), nullptr);
    ci.CloseImage();
    EXPECT_FALSE(ci.Ready());
    // Closing also empties the record, so nothing of the old picture can be read from it.
    EXPECT_EQ(ci.GetRec().GetNAlloc(), 0);
    EXPECT_FALSE(ci.SetImage(static_cast<const char*>(nullptr), true));
}

} // namespace

// Mapping a block's pages ahead of the decoder is a hint: whatever the
// block's size and alignment, every byte it held is still there.
// The decoded-image cache (export, web pages) takes a camera picture
// larger than the memory preference's default of 128 MB whole.
TEST_F(ImageCache, CameraPictureDecodedWholeAtTheDefaultMemoryPreference)
{
    // 8700 x 5800 x 3 is 151,380,000 bytes, against a budget of 134,217,728.
    Budget budget(128ul << 20);
    FakeSpec s;
    s.w = 8700;
    s.h = 5800;
    PCacheImage ci;
    ASSERT_TRUE(ci.SetImage(WriteFake(dir, "cam.bvfake", s).c_str(), false));
    _ImgStruct v = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    v.xres = s.w;
    v.yres = s.h;
    ASSERT_TRUE(ci.GetImage(&v)) << msgs.Dump();
    // Index 31 is the second component of pixel 10 in the first row; the expected value is 70 + 40
    // = 110.
    EXPECT_EQ(v.img[3 * 10 + 1], (10 * 7 + 40) & 255);
    PfreeImage(&v);
}

TEST(DecodeBlock, MappingPagesAheadKeepsEveryByte)
{
    // A null block has to be tolerated; the check is that the call returns.
    PmapDecodeBlock(nullptr, 1 << 20);
    const size_t sizes[] = {1, 4095, 4096, 4097, 3 * 4096 + 17, 5u << 20};
    for (size_t n : sizes) {
        for (size_t shift : {0, 1, 16}) {
            // The extra bytes let the block start off alignment and still end inside the vector.
            std::vector<uchar> bytes(n + shift);
            for (size_t i = 0; i < bytes.size(); i++)
                bytes[i] = (uchar)(i * 131 + 7);
            // The copy includes the bytes before the offset, so a change just outside the block is
            // noticed too.
            const std::vector<uchar> before = bytes;
            PmapDecodeBlock(bytes.data() + shift, (unsigned long)n);
            EXPECT_EQ(bytes, before) << n << " bytes at offset " << shift;
        }
    }
}
