// Browsing and serving thumbnails: sheets filled and written, the records
// that find them, reading back at reduced scale, masking and orienting,
// quick requests, lost sheets and the generic icon.
#include "test_thumb_util.h"

#include <unistd.h>

#include "picture/bmp_test_util.h"
#include "support/filetimes.h"
#include "support/tempfile.h"

using namespace thumbt;

namespace {

class Thumbs : public ThumbTest {};

TEST_F(Thumbs, EmptyFolderGetsDatabaseWithItsSixFields)
{
    PThumbnailer tn(dir.path().c_str());
    ASSERT_TRUE(tn.IsOpen());
    EXPECT_TRUE(Exists(dir.File("tncache.qvc")));
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.curSize, 0);
    EXPECT_EQ(st.nthumbs, 0);
    EXPECT_EQ(st.sizeLimit, -1);
    EXPECT_EQ(tn.NextSheet(), 1);
    // A null folder is expected to return false; the test makes this call before it reads the
    // database file directly.
    EXPECT_FALSE(tn.SetCacheDirectory(nullptr));

    std::fstream f(dir.File("tncache.qvc"), std::ios::in | std::ios::out | std::ios::binary);
    PTDBHeader h;
    // Attach must report a positive result before the header's contents mean anything.
    ASSERT_GT(h.Attach(&f, true), 0);
    EXPECT_STREQ(h.GetSoftware(), "Quorvex Thumbnailer");
    const struct {
        const char* name;
        int flags;
        const char* description;
    } fields[] = {
        {"NBytes", 0x1800, "Original image size (bytes)"},
        {"HashVal", 0x1800, "Original hash value"},
        {"ImageID", 0x800, "Contact image ID"},
        {"ImageBytes", 0x800, "Contact image subsize (bytes)"},
        {"Rectangle", 0x801, "Contact image subregion"},
        {"LastUse", 0x800, "Time at last usage"},
    };
    // This stops the test on a wrong count, so the loop below does not ask for details of a field
    // that is not there.
    ASSERT_EQ(h.GetNFields(), 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_STREQ(h.GetName(i), fields[i].name);
        EXPECT_EQ((int)h.GetDetails(i)->flags, fields[i].flags);
        EXPECT_EQ(h.GetDetails(i)->type, DBDTint);
        EXPECT_STREQ(h.GetDetails(i)->description, fields[i].description);
    }
    h.Attach(nullptr, true);
}

// A sheet holds six thumbnails, three across and two down in cells of 320 x 320. It is written
// when a seventh needs room, or when the thumbnailer is destroyed.
TEST_F(Thumbs, SeventhThumbnailWritesFirstSheetAndStartsTheSecond)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 7);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    {
        PThumbnailer tn(cache.c_str());
        for (size_t k = 0; k < 7; k++) {
            Request rq;
            EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[k]), PTSdone) << k;
            EXPECT_EQ(rq.im.xres, 320);
            EXPECT_EQ(rq.im.yres, 240);
            // The first sheet is still absent after six thumbnails and appears during the request
            // with k == 6.
            EXPECT_EQ(Exists(SheetName(cache, 1)), k == 6) << k;
        }
        // NextSheet gives the number of the sheet being filled, the same number that the seventh
        // record carries.
        EXPECT_EQ(tn.NextSheet(), 2);
        DBRecord found;
        ASSERT_TRUE(tn.FindThumbnail(&found, recs[6]));
        EXPECT_EQ(found[PTDBFimageid].GetInt(0), 2);
        // The rectangle is left, top, right, bottom with the last two exclusive, and it covers the
        // thumbnail's 240 rows instead of the whole cell.
        const int cell0[4] = {0, 0, 320, 240};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(found[PTDBFrectangle].GetInt(i), cell0[i]);
        EXPECT_FALSE(Exists(SheetName(cache, 2)));
    }
    // Closing wrote the partial sheet.
    ASSERT_TRUE(Exists(SheetName(cache, 2)));
    _ImgReader* ir = PopenImageF(SheetName(cache, 1).c_str(), 1, &IRInterfaceJPEG);
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->xres, 960);
    EXPECT_EQ(ir->yres, 640);
    Request sheet(960, 640);
    ASSERT_TRUE(PrenderImageR(&sheet.im, ir, 1));
    ir->ri->close(ir);
    // Thumbnails of 240 rows leave the lowest 80 rows of a cell in background grey. Rows 260 and
    // 300 lie in that strip of the upper cells; 630 lies in that of the lower ones, which runs
    // from 560 to 639. The tolerance of 4 allows for JPEG loss.
    for (int x : {5, 400, 900})  // below each thumbnail of 240 rows
        for (int y : {260, 300, 630})
            EXPECT_NEAR(sheet.At(x, y)[1], 127, 4) << x << "," << y;

    const std::vector<ThumbRec> stored = ReadRecords(cache);
    ASSERT_EQ(stored.size(), 7u);
    // The byte counts in a sheet's records must add up to the exact length of its file, because
    // the cache size is worked out from records. A sheet without records makes at() throw.
    const std::map<int, long> sums = SheetBytes(stored);
    EXPECT_EQ(sums.at(1), FileLength(SheetName(cache, 1)));
    EXPECT_EQ(sums.at(2), FileLength(SheetName(cache, 2)));
}

// Each share is length / n, and share 0 also takes length % n. For 5 bytes among 3 that is 1 each
// with 2 left over, so 3, 1, 1, and the shares still add up to 5.
TEST_F(Thumbs, ByteSharesGiveTheRemainderToTheFirst)
{
    const struct {
        int64_t length;
        int n;
        int shares[3];
    } cases[] = {
        {30001, 3, {10001, 10000, 10000}},
        {30000, 3, {10000, 10000, 10000}},
        {5, 3, {3, 1, 1}},
        {7, 1, {7, 0, 0}},
    };
    for (const auto& c : cases)
        for (int k = 0; k < c.n; k++)
            EXPECT_EQ(PTshareBytes(c.length, c.n, k), c.shares[k]) << c.length << " " << k;
    // No thumbnails means a share of 0 instead of a division by zero.
    EXPECT_EQ(PTshareBytes(100, 0, 0), 0);
    EXPECT_EQ(Kbytes(0), 0);
    EXPECT_EQ(Kbytes(-5), 0);
    // Kilobytes round up, so 1 byte counts as 1 and 1025 bytes as 2, while zero and negative
    // lengths count as 0.
    EXPECT_EQ(Kbytes(1), 1);
    EXPECT_EQ(Kbytes(1024), 1);
    EXPECT_EQ(Kbytes(1025), 2);
    // The argument needs 64 bits: 2^40 bytes are 2^30 kilobytes.
    EXPECT_EQ(Kbytes((int64_t)1 << 40), 1L << 30);
}

// The width decides the scale: 2000 * 320 / 3000 is 213.3, cut to 213 rows. The record's rectangle
// must follow the picture and not the square cell.
TEST_F(Thumbs, LargeImageFillsTheCellCornerAtItsAspect)
{
    DBRecord rec = RecordOf(WriteJpeg(dir.File("big.jpg"), 3000, 2000, 5));
    PThumbnailer tn(dir.path().c_str());
    Request rq;
    ASSERT_EQ(tn.GetThumbnail(&rq.im, rec), PTSdone);
    EXPECT_EQ(rq.im.xres, 320);
    EXPECT_EQ(rq.im.yres, 213);
    DBRecord found;
    ASSERT_TRUE(tn.FindThumbnail(&found, rec));
    const int want[4] = {0, 0, 320, 213};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(found[PTDBFrectangle].GetInt(i), want[i]);
}

// A BMP whose densities no device has (30,000,000 by 3 pixels per metre)
// has square pixels: its thumbnail has its shape, not a line's.
TEST_F(Thumbs, AbsurdDensityBmpThumbnailIsItsSize)
{
    const std::string path = dir.File("baddens.bmp");
    // Taken literally, these densities would make the pixel aspect ten million to one.
    bmptest::writeFile(path, bmptest::absurdDensityBmp());
    DBRecord rec = RecordOf(path);
    PThumbnailer tn(dir.path().c_str());
    Request rq;
    ASSERT_EQ(tn.GetThumbnail(&rq.im, rec), PTSdone);
    EXPECT_EQ(rq.im.xres, 320);
    EXPECT_EQ(rq.im.yres, 161); // 320 * 64 / 127
}

// The shift halves the cell side that many times: from 320, shifts 3, 2, 1 and 0 give 40, 80, 160
// and 320. The larger side of the request decides, so 41 x 10 needs 80 and gets shift 2. Requests
// beyond 320 stay at shift 0.
TEST_F(Thumbs, ScaleIsTheSmallestCoveringTheRequest)
{
    // A cell of 0 gives the results of a 320 cell. With 160, shift 3 gives 20, so a request of 21
    // already needs shift 2.
    const struct {
        int w, h, cell, shift;
    } cases[] = {
        {40, 40, 0, 3},   {41, 10, 0, 2},  {80, 80, 0, 2},  {81, 81, 0, 1},  {100, 100, 0, 1},
        {160, 160, 0, 1}, {161, 20, 0, 0}, {321, 321, 0, 0}, {320, 320, 0, 0}, {20, 20, 160, 3},
        {21, 21, 160, 2},
    };
    for (const auto& c : cases) {
        // Only the dimensions matter here, so the image has no pixels.
        _ImgStruct im = {c.w, c.h, &ICS_sRGB, 0, nullptr, nullptr};
        EXPECT_EQ(PThumbnailer::DenomShift(&im, c.cell), c.shift) << c.w << "x" << c.h;
    }
}

TEST_F(Thumbs, SheetsReadBackAtEachScaleMatchTheThumbnails)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 6);
    // Copies of the pixels as first delivered, kept beyond the thumbnailer that made them.
    std::vector<std::vector<uchar>> orig;
    {
        PThumbnailer tn(dir.path().c_str());
        orig = MakeAll(&tn, recs);
    }
    // The first thumbnailer has closed and written its sheet, so this one starts from the folder's
    // files.
    PThumbnailer tn(dir.path().c_str());
    // The first four sides match the four reduced scales exactly; 400 is larger than a cell and
    // must be reached by enlarging.
    for (int side : {40, 80, 160, 320, 400}) {
        for (int k = 0; k < 6; k++) {
            SCOPED_TRACE(std::to_string(side) + " #" + std::to_string(k));
            Request rq(side);
            ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[k]));
            EXPECT_EQ(rq.im.xres, side);
            EXPECT_EQ(rq.im.yres, side * 3 / 4);
            // The result is rendered back to 320 x 240 so that pixels can be compared one for one.
            Request full(320, 240);
            _ImgStruct o = {320, 240, &ICS_sRGB, 960, nullptr, orig[(size_t)k].data()};
            ASSERT_TRUE(PrenderImageI(&full.im, &rq.im));
            // At 40 or 80 pixels across much detail is gone for good, hence the looser limit.
            EXPECT_LT(MeanDiff(full.im, o), side >= 160 ? 6 : 14);
        }
    }
    // Reading back at other sizes must not add records: six pictures, six thumbnails.
    EXPECT_EQ(ThumbCount(tn), 6);
}

TEST_F(Thumbs, SheetBeingFilledServesFromMemory)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 2);
    PThumbnailer tn(dir.path().c_str());
    std::vector<std::vector<uchar>> orig = MakeAll(&tn, recs);
    // Two thumbnails do not fill a sheet of six, so nothing is on disk yet.
    EXPECT_FALSE(Exists(SheetName(dir.path(), 1)));
    Request rq;
    ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[1]));
    _ImgStruct o = {320, 240, &ICS_sRGB, 960, nullptr, orig[1].data()};
    // The difference is exactly 0 because these pixels have not been through JPEG compression.
    EXPECT_EQ(MeanDiff(rq.im, o), 0);
}

TEST_F(Thumbs, RecordsOfOneFileShareAThumbnailAlsoAfterAMove)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 1);
    PThumbnailer tn(dir.path().c_str());
    Request first;
    ASSERT_EQ(tn.GetThumbnail(&first.im, recs[0]), PTSdone);
    mkdir(dir.File("moved").c_str(), 0755);
    ASSERT_EQ(rename(dir.File("img0.jpg").c_str(), dir.File("moved/renamed.jpg").c_str()), 0);
    DBRecord moved = RecordOf(dir.File("moved/renamed.jpg"));
    // This record still names the old path, where there is no file any more, yet it must find the
    // thumbnail as well.
    DBRecord second = recs[0];
    for (const DBRecord* r : {&moved, &second}) {
        Request rq;
        EXPECT_EQ(tn.QuickThumb(&rq.im, *r), 1);
        EXPECT_EQ(MeanDiff(rq.im, first.im), 0);
    }
    // Had the path been part of the identity, the moved file would have gained a thumbnail of its
    // own.
    EXPECT_EQ(ThumbCount(tn), 1);
}

// Another program rewrites rows of an uncompressed picture that lie
// between the blocks its hash reads: its length and hash stay, its time is
// new. The thumbnail delivered for it is made from the file as it is now,
// and the new one is then what the cache gives.
TEST_F(Thumbs, AFileChangedInPlaceUnderTheSameIdentityGetsANewThumbnail)
{
    const std::string path = dir.File("street.tif");
    _ImgStruct grey = MakeImage<uint8_t>(400, 300, &ICS_sRGB, [](int, int, int) { return 90; });
    ASSERT_TRUE(WritePicture(IWInterfaceTIFF, path, grey, 100));
    PfreeImage(&grey);
    // The times are set explicitly, here and after the rewrite 60 seconds later, so the test does
    // not depend on how fast it runs.
    ASSERT_TRUE(bvtest::SetFileTime(path, 1500000000));
    const DBRecord before = RecordOf(path);
    bvtest::TempDir cache;
    PThumbnailer tn(cache.path().c_str());
    Request old;
    ASSERT_EQ(tn.GetThumbnail(&old.im, before), PTSdone);

    {
        // Opening for both reading and writing keeps the existing contents; output alone would
        // empty the file.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20000);
        // 60000 bytes are 50 rows of 400 pixels. They end at byte 80000, well inside the 360000
        // bytes of samples, so the file does not grow.
        const std::string white(60000, '\xff');
        f.write(white.data(), (std::streamsize)white.size());
    }
    ASSERT_TRUE(bvtest::SetFileTime(path, 1500000060));
    const DBRecord after = RecordOf(path);
    // The case depends on this: if length or hash differed, the rewritten picture would simply be
    // a new one.
    for (PDBFieldID id : {PDBFnbytes, PDBFhashval})
        ASSERT_EQ(PDBgetField(after, id).GetInt(0), PDBgetField(before, id).GetInt(0));

    Request quick, made, cached;
    EXPECT_EQ(tn.QuickThumb(&quick.im, after), 0) << "the old one is not given";
    ASSERT_EQ(tn.GetThumbnail(&made.im, after), PTSdone);
    // About a sixth of the rows went from 90 to 255, a mean change near 27, so 5 separates a new
    // thumbnail from the old one.
    EXPECT_GT(MeanDiff(made.im, old.im), 5);
    EXPECT_EQ(tn.QuickThumb(&cached.im, after), 1);
    EXPECT_EQ(MeanDiff(cached.im, made.im), 0);
    // The new thumbnail takes the place of the old record instead of standing beside it.
    EXPECT_EQ(ThumbCount(tn), 1);
}

TEST_F(Thumbs, DeliveriesRewriteLastUse)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 2);
    {
        PThumbnailer tn(dir.path().c_str());
        MakeAll(&tn, recs);
        // An hour passes on the test's clock before the second picture alone is delivered again.
        Now() += 3600;
        Request rq;
        ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[1]));
    }
    // The records are read after the thumbnailer has closed, so its updates are in the file.
    const std::vector<ThumbRec> stored = ReadRecords(dir.path());
    ASSERT_EQ(stored.size(), 2u);
    for (const ThumbRec& r : stored) {
        // The byte count tells the two records apart, since their order in the database is not
        // relied on.
        const bool second = r.nbytes == (int)PDBgetField(recs[1], PDBFnbytes).GetInt(0);
        // Last use is kept in whole minutes: 1800000000 / 60 is 30000000, and the later delivery
        // is 60 more.
        EXPECT_EQ(r.lastUse, (int)((1800000000L + (second ? 3600 : 0)) / 60));
    }
}

// The crop is cut out and fills the requested box as an uncropped picture
// does, whatever the box and wherever it comes from; then it is turned.
TEST_F(Thumbs, CropCutToFitTheBoxAndOrientationTurnsTheThumbnail)
{
    DBRecord rec = MakeRecords(dir, 1, 400, 200)[0];
    // Copied before the crop is set; it has the same identity and so finds the same cached
    // thumbnail uncropped.
    const DBRecord uncropped = rec;
    // The right half: square.
    SetInts(&rec, PDBFcrop, {200, 0, 400, 200});
    PThumbnailer tn(dir.path().c_str());
    std::vector<std::vector<int>> corners;
    const struct {
        const char* how;
        int side;
    } kCases[] = {{"made", 320}, {"cached", 320}, {"cached, smaller", 80}, {"quick", 160}};
    // The order matters: "made" creates the thumbnail that the other three cases read from the
    // cache.
    for (const auto& c : kCases) {
        Request cut(c.side);
        const std::string how = c.how;
        if (how == "quick")
            ASSERT_EQ(tn.QuickThumb(&cut.im, rec), 1);
        else if (how == "made")
            ASSERT_EQ(tn.GetThumbnail(&cut.im, rec), PTSdone);
        else
            ASSERT_TRUE(tn.LoadThumbnail(&cut.im, rec));
        // The cached thumbnail is 320 x 160, so the cropped half is 160 x 160 in it; a request for
        // 320 must still come back at 320.
        EXPECT_EQ(cut.im.xres, c.side) << c.how;
        EXPECT_EQ(cut.im.yres, c.side) << c.how;
        const uchar* corner = cut.At(1, 1);
        corners.push_back({corner[0], corner[1], corner[2]});
    }
    // The cut's top left is the picture's top middle.
    Request plain;
    ASSERT_TRUE(tn.LoadThumbnail(&plain.im, uncropped));
    ASSERT_EQ(plain.im.xres, 320);
    // The crop starts at x = 200 of 400, which is 160 of 320, so its pixel (1, 1) is found here at
    // (161, 1).
    const uchar* middle = plain.At(161, 1);
    for (size_t i = 0; i < corners.size(); i++)
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(corners[i][ch], middle[ch], 40) << kCases[i].how << " channel " << ch;

    // With cutting off, the crop in the record is ignored and the whole 320 x 160 thumbnail turns
    // to 160 x 320.
    tn.SetOrientFixing(true);
    tn.SetCropCutting(false);
    SetInts(&rec, PDBForient, {90});
    Request turned;
    ASSERT_TRUE(tn.LoadThumbnail(&turned.im, rec));
    EXPECT_EQ(turned.im.xres, 160);
    EXPECT_EQ(turned.im.yres, 320);
    tn.SetCropCutting(true);
    // The crop of 400 x 100 is turned to 1:4 and then fills the 200 box by its height, which
    // leaves a width of 50.
    SetInts(&rec, PDBFcrop, {0, 0, 400, 100});
    Request both(200);
    ASSERT_TRUE(tn.LoadThumbnail(&both.im, rec));
    EXPECT_EQ(both.im.xres, 50) << "the top quarter, 4:1, turned upright";
    EXPECT_EQ(both.im.yres, 200);
}

// A cached thumbnail that cannot be read leaves the request as it was.
TEST_F(Thumbs, AMissedCroppedReadLeavesTheRequest)
{
    DBRecord rec = MakeRecords(dir, 1, 400, 200)[0];
    // The crop is square and the request below is 120 x 90, so fitting the box to the crop too
    // early would change the size seen at the end.
    SetInts(&rec, PDBFcrop, {200, 0, 250, 50});
    PThumbnailer tn(dir.path().c_str());
    Request asked(120, 90);
    // No thumbnail has been made for this record, so the load has to fail.
    EXPECT_FALSE(tn.LoadThumbnail(&asked.im, rec));
    EXPECT_EQ(asked.im.xres, 120);
    EXPECT_EQ(asked.im.yres, 90);
}

TEST_F(Thumbs, QuickThumbAnswersOnlyFromTheCache)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 2);
    PThumbnailer tn(dir.path().c_str());
    Request made;
    ASSERT_EQ(tn.GetThumbnail(&made.im, recs[0]), PTSdone);
    Request cached;
    EXPECT_EQ(tn.QuickThumb(&cached.im, recs[0]), 1);
    Request icon(100);
    // A result of 0 still fills the request, with an icon, but makes no thumbnail and adds no
    // record.
    EXPECT_EQ(tn.QuickThumb(&icon.im, recs[1]), 0);
    EXPECT_FALSE(tn.FindThumbnail(nullptr, recs[1]));
    EXPECT_EQ(ThumbCount(tn), 1);
    // Our JPEGs carry no preview: the grey icon, 80 by 80.
    ASSERT_EQ(icon.im.xres, 80);
    const uchar* grey = PThumbIconData();
    // The icon has one grey byte per pixel in rows of 80, so index p is column p % 80 and row p /
    // 80; 3240 is the pixel (40, 40). The same level goes to all three channels.
    for (int p : {0, 40 * 80 + 40, 79 * 80 + 3})
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(icon.At(p % 80, p / 80)[c], grey[p]);
}

// When a sheet cannot be used, the records pointing to it go together with the file, and the
// requested thumbnail is made again from its picture before the call returns. The other pictures
// of that sheet lose their thumbnails until they are asked for.
TEST_F(Thumbs, LostSheetIsReportedDroppedAndRemadeInTheSameCall)
{
    // Each entry damages the closed sheet in another way: no file, a JPEG that ends early, a
    // readable JPEG too small for the recorded rectangles, and a file that is no picture.
    const struct {
        const char* name;
        void (*spoil)(const std::string& sheet, const bvtest::TempDir& dir);
    } cases[] = {
        {"deleted", [](const std::string& s, const bvtest::TempDir&) { unlink(s.c_str()); }},
        {"cut short",
         [](const std::string& s, const bvtest::TempDir&) {
             ASSERT_EQ(truncate(s.c_str(), FileLength(s) / 2), 0);
         }},
        {"replaced by a smaller picture",
         [](const std::string& s, const bvtest::TempDir& d) {
             WriteJpeg(d.File("small.jpg"), 100, 100, 1);
             ASSERT_EQ(rename(d.File("small.jpg").c_str(), s.c_str()), 0);
         }},
        {"replaced by text",
         [](const std::string& s, const bvtest::TempDir&) { WriteText(s, "junk"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir d;
        // Seven pictures put 0 to 5 on sheet 1 and leave 6 on sheet 2, which must survive.
        std::vector<DBRecord> recs = MakeRecords(d, 7);
        {
            PThumbnailer tn(d.path().c_str());
            MakeAll(&tn, recs);
        }
        c.spoil(SheetName(d.path(), 1), d);
        // Cleared so that the count below covers only messages from the reopened cache.
        msgs.Clear();
        PThumbnailer tn(d.path().c_str());
        Request rq;
        EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[2]), PTSdone);
        EXPECT_EQ(msgs.Count(DMCwarning, "Missing contact sheet (1)"), 1);
        EXPECT_EQ(rq.im.xres, 320);
        // The file goes too, even in the cases where something was still there under its name.
        EXPECT_FALSE(Exists(SheetName(d.path(), 1)));
        DBRecord found;
        ASSERT_TRUE(tn.FindThumbnail(&found, recs[2]));
        // The remade thumbnail goes to the sheet being filled, not back to its old cell.
        EXPECT_EQ(found[PTDBFimageid].GetInt(0), tn.NextSheet());
        // Picture 0 was on the damaged sheet as well, and its record must be gone.
        EXPECT_FALSE(tn.FindThumbnail(nullptr, recs[0]));
        PThumbnailerStats st;
        ASSERT_TRUE(tn.GetCacheStats(&st));
        EXPECT_EQ(st.nthumbs, 2);  // picture 6 and the new one
        // Kilobytes are counted by database block, so one may be rounded away.
        EXPECT_NEAR(st.curSize, Kbytes(FileLength(SheetName(d.path(), 2))), 1);
    }
}

TEST_F(Thumbs, RecordWithoutIdentityUsesACellButAddsNoRecord)
{
    DBRecord rec = MakeRecords(dir, 1)[0];
    // Without a hash the record cannot serve as a key for the cache, so adding it to the database
    // must fail and be reported.
    rec.ClearField(FieldIndex(rec, PDBFhashval));
    PThumbnailer tn(dir.path().c_str());
    Request rq;
    EXPECT_EQ(tn.GetThumbnail(&rq.im, rec), PTSreaderError);
    EXPECT_EQ(msgs.Count(DMCdata, "Error adding new thumbnail record"), 1);
    EXPECT_FALSE(tn.FindThumbnail(nullptr, rec));
    EXPECT_EQ(rq.im.xres, 80);  // the icon, with status 0
}

TEST_F(Thumbs, GenericIconSizesAndTints)
{
    DBRecord none(&PDBFInfo);
    Request small(40), large(100);
    // The icon is 80 x 80; a smaller request reduces it, while a request for 100 gets 80 and no
    // enlargement.
    ASSERT_TRUE(PgenericThumbnail(&small.im, none, PTSdone));
    EXPECT_EQ(small.im.xres, 40);
    EXPECT_EQ(small.im.yres, 40);
    const uchar* grey = PThumbIconData();
    // A status is shown as a tint made by shifting channels. PTSnone halves red and blue, which
    // leaves green; PTSnoFile halves green and quarters blue, which leaves a reddish tone.
    const struct {
        int status;
        int r, g, b;  // shifts of the grey level
    } tints[] = {{PTSdone, 0, 0, 0}, {PTSnone, 1, 0, 1}, {PTSnoFile, 0, 1, 2}};
    for (const auto& t : tints) {
        Request rq(100);
        ASSERT_TRUE(PgenericThumbnail(&rq.im, none, t.status));
        ASSERT_EQ(rq.im.xres, 80);
        // Row 20, column 10 of the 80-pixel rows, the same pixel as At(10, 20).
        const int p = 20 * 80 + 10;
        EXPECT_EQ(rq.At(10, 20)[0], grey[p] >> t.r);
        EXPECT_EQ(rq.At(10, 20)[1], grey[p] >> t.g);
        EXPECT_EQ(rq.At(10, 20)[2], grey[p] >> t.b);
    }
    Request y8(100);
    // The icon is given in RGB here, and a grey request is refused.
    y8.im.csp = &ICS_Y8;
    EXPECT_FALSE(PgenericThumbnail(&y8.im, none, PTSdone));

    // A thumbnailer without a folder reports PTSnone but still delivers the icon in that status's
    // tint.
    PThumbnailer closed;
    Request rq(100);
    EXPECT_EQ(closed.GetThumbnail(&rq.im, none), PTSnone);
    EXPECT_EQ(rq.At(40, 40)[0], grey[40 * 80 + 40] >> 1);
}

TEST_F(Thumbs, LongFolderRefusedAndSheetNamesBounded)
{
    const std::string longer(600, 'a');
    PThumbnailer tn(longer.c_str());
    EXPECT_FALSE(tn.IsOpen());
    char buf[32];
    // The folder's 22 characters, the 15 of the sheet name with its slash and the final zero need
    // 38 bytes, more than the 32 available. On failure the buffer holds an empty string, not a cut
    // path.
    EXPECT_FALSE(PcontactName(buf, sizeof buf, "/some/long/folder/name", 1));
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(PcontactName(buf, sizeof buf, "/f", 12));
    EXPECT_STREQ(buf, "/f/C000000012.jpg");
    // Sheet numbers start at 1 and are written with nine digits, so 0 and 1000000000 are both
    // refused.
    EXPECT_FALSE(PcontactName(buf, sizeof buf, "/f", 0));
    EXPECT_FALSE(PcontactName(buf, sizeof buf, "/f", 1000000000));
}

} // namespace

namespace {

TEST_F(Thumbs, ChainPrunedPastFiftySwappedSheets)
{
    const std::string sheet = RealSheet(dir);
    std::vector<FakeSheet> sheets;
    for (int s = 1; s <= 53; s++)
        sheets.push_back({s, 6000, 1});
    BuildCache(dir.path(), sheets);
    // Every sheet file gets the same real picture; only the records differ from sheet to sheet.
    for (int s = 1; s <= 53; s++)
        WriteText(SheetName(dir.path(), s), sheet);
    PThumbnailer tn(dir.path().c_str());
    Budget tiny(1);  // each sheet read purges the one before
    for (int s = 1; s <= 53; s++) {
        // Identities run six to a sheet, so sheet 2 starts at 7, and this asks for the first one
        // of sheet s.
        Request rq;
        ASSERT_TRUE(tn.LoadThumbnail(&rq.im, FakeIdentity((s - 1) * 6 + 1))) << s;
    }
    // One pruning is expected in the 53 reads, and it clears 51 sheets in one go.
    EXPECT_EQ(msgs.Count(DMCtrace, "Cleared 51 swapped contacts"), 1);
}

// Sheets read again and again in an order that swaps, prunes and reads
// back: every thumbnail comes, with the same pruning of the chains each
// time (the trace of each pruning, in order, pinned).
TEST_F(Thumbs, ChainsServeEverySheetAgainAfterPruning)
{
    const std::string sheet = RealSheet(dir);
    const int n = 80;
    std::vector<FakeSheet> sheets;
    for (int s = 1; s <= n; s++)
        sheets.push_back({s, 6000, 1});
    BuildCache(dir.path(), sheets);
    for (int s = 1; s <= n; s++)
        WriteText(SheetName(dir.path(), s), sheet);
    PThumbnailer tn(dir.path().c_str());
    Budget tiny(1);
    // There are 400 requests: up through the 80 sheets, back down, then 240 in steps of 17. Since
    // 17 and 80 have no common factor, each run of 80 steps visits every sheet once, starting 1,
    // 18, 35.
    std::vector<int> order;
    for (int s = 1; s <= n; s++)
        order.push_back(s);
    for (int s = n; s >= 1; s--)
        order.push_back(s);
    for (int k = 0; k < 3 * n; k++)
        order.push_back(1 + (k * 17) % n);
    // The side cycles through 320, 80 and 160, so sheets come back at changing scales.
    int side = 320;
    for (int s : order) {
        Request rq(side);
        // Adding s % 6 varies the cell but stays on sheet s: for s = 7 the identity is 38, within
        // that sheet's 37 to 42.
        ASSERT_TRUE(tn.LoadThumbnail(&rq.im, FakeIdentity((s - 1) * 6 + 1 + s % 6))) << s;
        side = side == 320 ? 80 : side == 80 ? 160 : 320;
    }
    // Which requests found their list, made a new one or pruned a chain:
    // the sheets' trace of loads, restores and prunings, as a digest.
    uint64_t digest = 1469598103934665603ull;
    int prunings = 0;
    for (const bvtest::Message& m : msgs.All()) {
        // Other trace messages are left out so that they cannot change the digest.
        const bool sheetTrace = m.text.find("PThumbList") != std::string::npos ||
                                m.text.find("swapped") != std::string::npos;
        if (m.cls != DMCtrace || !sheetTrace)
            continue;
        prunings += m.text.find("swapped") != std::string::npos;
        // The semicolon marks where a message ends, so text moving from one message to the next
        // changes the digest. Each byte is mixed in before the multiplication, which makes the
        // order count.
        for (char c : m.text + ";")
            digest = (digest ^ uint8_t(c)) * 1099511628211ull;
    }
    EXPECT_EQ(prunings, 5);
    // This pins wording as well as order, so rewording one of these traces changes the value; a
    // failure prints the new digest in hex.
    EXPECT_EQ(digest, 0x47937cbbbfb32597ull) << std::hex << digest;
}

} // namespace
