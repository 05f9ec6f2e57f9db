// Thumbnail cache maintenance: refusing databases that are not ours,
// purging by last use, deleting one image's thumbnail, the size limit,
// statistics, and records that cannot be right.
#include "test_thumb_util.h"

#include <unistd.h>

#include "pdbase.h"
#include "support/tempfile.h"

using namespace thumbt;

namespace {

class ThumbMaint : public ThumbTest {};

// Each case leaves a tncache.qvc that must be refused: a database with another header, plain text,
// and a cache database with a damaged block. The bytes are compared before and after the open, so
// a repair, rewrite or truncation would show.
TEST_F(ThumbMaint, DatabaseNotOursIsLeftUntouchedWithTheCacheClosed)
{
    const struct {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"catalog file",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
             PDBHeader h;
             DBAccess db;
             ASSERT_TRUE(db.Init(&h, &f, false));
             DBRecord r(&h);
             r.SetField(PDBFfile, "a.jpg");
             db.AddRecord(r);
             db.Close();
             h.Attach(nullptr, true);
         }},
        {"text", [](const std::string& p) { WriteText(p, "hello, this is not a database\n"); }},
        {"rejected block",
         [](const std::string& p) {
             // BuildCache takes a folder, so the file name is cut off at the last slash; the
             // database it writes is then reopened and damaged in place.
             const std::string folder = p.substr(0, p.rfind('/'));
             BuildCache(folder, {{1, 30000, 5}});
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             PTDBHeader h;
             const int size = h.Attach(&f, true);
             h.Attach(nullptr, true);
             // An end-of-file or fail state left by reading the header would turn seekp and write
             // into no-ops, and the case would test an intact database.
             f.clear();
             // The blocks start right after the header, at size. The first four bytes of the first
             // block stay, and the next eight become 0x7fffffff twice, read as little-endian ints.
             f.seekp(size + 4);
             f.write("\xff\xff\xff\x7f\xff\xff\xff\x7f", 8);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir d;
        const std::string db = d.File("tncache.qvc");
        c.make(db);
        const std::string before = bvtest::ReadFile(db);
        msgs.Clear();
        PThumbnailer tn(d.path().c_str());
        EXPECT_FALSE(tn.IsOpen());
        EXPECT_EQ(msgs.Count(DMCdata, "Corrupt thumbnail database " + db), 1);
        PThumbnailerStats st;
        EXPECT_FALSE(tn.GetCacheStats(&st));
        EXPECT_EQ(bvtest::ReadFile(db), before);
        EXPECT_FALSE(Exists(db + ".journal"));
    }
}

TEST_F(ThumbMaint, SheetsWithTheSameLastUseGoLargerFirstOlderBeforeNewer)
{
    // 101 sheets of 100 KB: a limit of 10000 KB at 10100 frees 3 percent
    // plus a megabyte, not just the 100 KB over.
    std::vector<FakeSheet> sheets;
    // Sheet s is last used at minute 1000 + s, so a higher number is newer, except for the three
    // changed below. Index i holds sheet i + 1: sheets[50] is sheet 51.
    for (int s = 1; s <= 101; s++)
        sheets.push_back({s, 100 * 1024, 1000 + s});
    sheets[50].lastUse = 10;  // the oldest
    sheets[60].lastUse = 20;  // two of the same minute, the larger first
    sheets[61].lastUse = 20;
    sheets[61].bytes = 101 * 1024;
    BuildCache(dir.path(), sheets);
    PThumbnailer tn(dir.path().c_str());
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    ASSERT_EQ(st.curSize, 10101);
    // 3 percent of 10000 is 300, and 1024 more makes 1324. Thirteen sheets free at most 1301, so a
    // fourteenth must go: 13 * 100 + 101 = 1401.
    tn.SetCacheSize(10000);
    EXPECT_EQ(msgs.Count(DMCinfo, "Purged 1401 Kbytes from thumbnail cache"), 1);
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.curSize, 10101 - 1401);
    EXPECT_EQ(st.nthumbs, (101 - 14) * 6);
    std::vector<int> gone;
    for (int s = 1; s <= 101; s++)
        if (!Exists(SheetName(dir.path(), s)))
            gone.push_back(s);
    // Sheets 51 (minute 10), 61 and 62 (minute 20) are the oldest; the other eleven are 1 to 11,
    // at minutes 1001 to 1011.
    const std::vector<int> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 51, 61, 62};
    EXPECT_EQ(gone, want);
    // Identities count from 1, six to a sheet: 301 is the first of sheet 51, and 67 the first of
    // sheet 12, the oldest one left.
    EXPECT_FALSE(tn.FindThumbnail(nullptr, FakeIdentity(50 * 6 + 1)));
    EXPECT_TRUE(tn.FindThumbnail(nullptr, FakeIdentity(11 * 6 + 1)));
}

TEST_F(ThumbMaint, LimitZeroEmptiesAllButTheSheetBeingFilled)
{
    // At six to a sheet, thumbnails 0 to 5 are in sheet 1, written to disk once the seventh needs
    // room; 6 and 7 are in sheet 2, still in memory.
    std::vector<DBRecord> recs = MakeRecords(dir, 8);
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, recs);
    // The length of a real JPEG is not known beforehand, so it is read here, before the purge
    // deletes the file.
    const long sheet1 = Kbytes(FileLength(SheetName(dir.path(), 1)));
    tn.SetCacheSize(0);
    EXPECT_EQ(msgs.Count(DMCinfo, "Emptied " + std::to_string(sheet1) +
                                      " Kbytes from thumbnail cache"), 1);
    EXPECT_FALSE(Exists(SheetName(dir.path(), 1)));
    EXPECT_EQ(tn.NextSheet(), 2);
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, 2);
    Request rq;
    EXPECT_TRUE(tn.LoadThumbnail(&rq.im, recs[7]));
    EXPECT_FALSE(tn.LoadThumbnail(&rq.im, recs[0]));
}

// Sheet number 1 is used twice, for different pictures. A decoded copy of the first must not be
// served for the second.
TEST_F(ThumbMaint, NumberingRestartsAndOldSheetCopiesGoWithTheirSheets)
{
    std::vector<DBRecord> a = MakeRecords(dir, 7, 400, 300, 0, "a");
    std::vector<DBRecord> b = MakeRecords(dir, 7, 400, 300, 50, "b");
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, a);
    tn.DeleteThumbnail(a[6]);  // the sheet being filled is emptied
    EXPECT_EQ(tn.NextSheet(), 2);
    Request old(100);
    ASSERT_TRUE(tn.LoadThumbnail(&old.im, a[0]));  // sheet 1 resident at 1/2
    tn.SetCacheSize(0);
    tn.SetCacheSize(-1);
    // Sheet 2 was emptied and sheet 1 purged, so no record holds a number any more and counting
    // starts over.
    EXPECT_EQ(tn.NextSheet(), 1);
    // Six of the seven fill the new sheet 1 and the seventh moves on to sheet 2, so b[0] now lies
    // in the sheet number that a[0] had.
    std::vector<std::vector<uchar>> made = MakeAll(&tn, b, 100);
    EXPECT_EQ(tn.NextSheet(), 2);
    Request again(100);
    ASSERT_TRUE(tn.LoadThumbnail(&again.im, b[0]));
    // Borrows the pixels kept from making b[0], without a copy: 100 x 75 in the proportions of 400
    // x 300, 3 bytes a pixel, 300 a row.
    _ImgStruct fresh = {100, 75, &ICS_sRGB, 300, nullptr, made[0].data()};
    // JPEG loss accounts for a small difference from the fresh pixels. A stale copy of the old
    // sheet 1 would match old instead and fail both checks.
    EXPECT_LT(MeanDiff(again.im, fresh), 6);
    EXPECT_GT(MeanDiff(again.im, old.im), 20);
}

TEST_F(ThumbMaint, DeletingOneThumbnailTakesItsWholeSheet)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 8);
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, recs);
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    const long before = st.curSize;
    const long sheet1 = FileLength(SheetName(dir.path(), 1));
    tn.DeleteThumbnail(recs[3]);
    EXPECT_FALSE(Exists(SheetName(dir.path(), 1)));
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, 2);
    // The total is a sum of lengths rounded to kilobytes sheet by sheet, so the drop is the
    // rounded length of sheet 1.
    EXPECT_EQ(st.curSize, before - Kbytes(sheet1));
    for (int k = 0; k < 6; k++)
        EXPECT_FALSE(tn.FindThumbnail(nullptr, recs[(size_t)k])) << k;
    // Made again into the sheet being filled when next shown.
    Request rq;
    EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[0]), PTSdone);
    DBRecord found;
    ASSERT_TRUE(tn.FindThumbnail(&found, recs[0]));
    // Sheet 2 held recs[6] and recs[7]; recs[0] joins them as its third thumbnail, and no new
    // number is taken.
    EXPECT_EQ(found[PTDBFimageid].GetInt(0), 2);

    // A thumbnail of the sheet being filled: cleared, its number kept.
    tn.DeleteThumbnail(recs[7]);
    EXPECT_EQ(tn.NextSheet(), 2);
    // recs[0] now shares sheet 2 with recs[7] and goes with it, as does recs[6], which leaves no
    // record at all.
    EXPECT_FALSE(tn.FindThumbnail(nullptr, recs[0]));
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, 0);
}

TEST_F(ThumbMaint, StricterLimitPurgesAtOnceLooserDoesNot)
{
    std::vector<FakeSheet> sheets;
    for (int s = 1; s <= 10; s++)
        sheets.push_back({s, 300 * 1024, s});
    BuildCache(dir.path(), sheets);
    PThumbnailer tn(dir.path().c_str());
    tn.SetCacheSize(50 * 1024);  // no limit before; nothing to free
    EXPECT_EQ(msgs.Count(DMCinfo), 0);
    // The ten sheets hold 3000 KB. 3 percent of 2800 is 84, plus 1024 is 1108: three sheets free
    // 900, so four go, 1200 KB, and 1800 remain.
    tn.SetCacheSize(2800);
    EXPECT_EQ(msgs.Count(DMCinfo, "Purged 1200 Kbytes from thumbnail cache"), 1);
    msgs.Clear();
    // 1800 KB is still over this limit, so it purges once more; that is the single message counted
    // below.
    tn.SetCacheSize(1000);
    tn.SetCacheSize(5000);  // looser: no purge
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.sizeLimit, 5000);
    EXPECT_EQ(msgs.Count(DMCinfo), 1);
    // The purge was synced: a fresh open sees the same.
    const long size = st.curSize;
    // Without a folder the cache is closed and the call returns false, which is the expected
    // result here.
    ASSERT_TRUE(tn.SetCacheDirectory(nullptr) == false);
    EXPECT_FALSE(tn.GetCacheStats(&st));
    ASSERT_TRUE(tn.SetCacheDirectory(dir.path().c_str()));
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.curSize, size);
    EXPECT_EQ(st.sizeLimit, 5000);
}

TEST_F(ThumbMaint, BadRecordsDroppedAtOpenAndBytesCountedSafely)
{
    // Seven good records: six in sheet 1 and one in sheet 999999999, the highest number accepted.
    BuildCache(dir.path(), {{1, 4096, 5}, {999999999, 2048, 5, 1}});
    {
        std::fstream f(dir.File("tncache.qvc"), std::ios::in | std::ios::out | std::ios::binary);
        PTDBHeader h;
        DBAccess db;
        ASSERT_TRUE(db.Init(&h, &f, false));
        const int rect[4] = {0, 0, 10, 10};
        // Four sheet numbers out of range, below and above. The last row has a valid number but a
        // negative length: its record is kept and adds nothing to the size.
        const struct {
            int id, bytes;
        } rows[] = {{0, 100}, {-4, 100}, {1000000000, 100}, {INT32_MAX, 100}, {2, -50000}};
        int key = 100;
        for (const auto& r : rows) {
            DBRecord t(&h);
            // One key, 100 to 104, serves as both length and hash, and moves on after the second
            // use. The identities BuildCache makes have lengths above 1000, so none collides.
            t.SetField(PTDBFnbytes, key);
            t.SetField(PTDBFhashval, key++);
            t.SetField(PTDBFimageid, r.id);
            t.SetField(PTDBFimagebytes, r.bytes);
            t.SetField(PTDBFrectangle, rect, 4);
            t.SetField(PTDBFlastuse, 1);
            ASSERT_TRUE(db.AddRecord(t));
        }
        db.Close();
        h.Attach(nullptr, true);
    }
    PThumbnailer tn(dir.path().c_str());
    ASSERT_TRUE(tn.IsOpen());
    // The four dropped records are reported in one message, not one each.
    EXPECT_EQ(msgs.Count(DMCdata), 1);
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, 6 + 1 + 1);
    EXPECT_EQ(st.curSize, 4 + 2);
    // The next number is one above the highest in use, here just past the valid range, so no new
    // sheet can be started until the cache is emptied.
    EXPECT_EQ(tn.NextSheet(), 1000000000);
    // No room left for numbers: nothing is made, nothing breaks.
    DBRecord rec = MakeRecords(dir, 1)[0];
    Request rq;
    EXPECT_EQ(tn.GetThumbnail(&rq.im, rec), PTSreaderError);
    tn.SetCacheSize(0);
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, 0);
    EXPECT_EQ(tn.NextSheet(), 1);
}

TEST_F(ThumbMaint, FailedSheetWriteChangesNoRecord)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 7);
    PThumbnailer tn(dir.path().c_str());
    // Six thumbnails fill sheet 1 but do not write it; the seventh will, so the obstacle can be
    // put in place first.
    MakeAll(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 6));
    // A folder where the temporary sheet goes: the write cannot open it.
    mkdir((SheetName(dir.path(), 1) + ".part").c_str(), 0755);
    tn.SetCacheSize(0);  // would purge if the write went on
    msgs.Clear();
    Request rq;
    // Shown all the same, made in memory.
    EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[6]), PTSdone);
    EXPECT_FALSE(tn.KeepsNew());
    EXPECT_EQ(msgs.Count(DMCdata, "Error writing contact image '" + SheetName(dir.path(), 1) +
                                      "': Is a directory"),
              1)
        << msgs.Dump();
    EXPECT_EQ(msgs.Count(DMCdata, "Cannot sync thumbnail cache"), 1);
    EXPECT_EQ(msgs.Count(DMCinfo), 0);
    // The full sheet stays in memory under its number after the failed write, which is what lets
    // the sync below succeed once the folder is removed.
    EXPECT_EQ(tn.NextSheet(), 1);
    EXPECT_FALSE(tn.SyncCache());
    rmdir((SheetName(dir.path(), 1) + ".part").c_str());
    EXPECT_TRUE(tn.SyncCache());
    EXPECT_TRUE(Exists(SheetName(dir.path(), 1)));
    EXPECT_TRUE(tn.KeepsNew());
}

// Each sheet is written twice: synced while it fills, then again fuller.
// The size must count what is on disk, or a cache at its limit purges.
TEST_F(ThumbMaint, ASheetWrittenAgainIsCountedOnce)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 8);
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, {recs[0], recs[1]});
    ASSERT_TRUE(tn.SyncCache());
    const long half = FileLength(SheetName(dir.path(), 1));
    // Four of these five complete sheet 1, so it is written a second time; the fifth starts sheet
    // 2.
    MakeAll(&tn, std::vector<DBRecord>(recs.begin() + 2, recs.begin() + 7));
    ASSERT_EQ(tn.NextSheet(), 2);
    ASSERT_TRUE(tn.SyncCache());
    MakeAll(&tn, {recs[7]});
    ASSERT_TRUE(tn.SyncCache());
    const long sheet1 = FileLength(SheetName(dir.path(), 1));
    const long sheet2 = FileLength(SheetName(dir.path(), 2));
    ASSERT_GT(sheet1, half) << "the full sheet was written again";

    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.curSize, Kbytes(sheet1) + Kbytes(sheet2));
    EXPECT_EQ(st.nthumbs, 8);
    const long size = Kbytes(sheet1) + Kbytes(sheet2);
    msgs.Clear();
    tn.SetCacheSize(size);
    EXPECT_EQ(msgs.Count(DMCinfo), 0) << "at its limit, nothing is due";
    EXPECT_TRUE(Exists(SheetName(dir.path(), 1)));

    // One kilobyte over the limit makes a purge due. Sheet 2 holds two of six and is still being
    // filled, so sheet 1 alone goes.
    tn.SetCacheSize(size - 1);
    EXPECT_EQ(msgs.Count(DMCinfo, "Purged " + std::to_string(Kbytes(sheet1)) +
                                      " Kbytes from thumbnail cache"), 1) << msgs.Dump();
    EXPECT_FALSE(Exists(SheetName(dir.path(), 1)));
    EXPECT_TRUE(Exists(SheetName(dir.path(), 2)));
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.curSize, Kbytes(sheet2));
    EXPECT_EQ(st.nthumbs, 2);
    tn.SetCacheDirectory(nullptr);
    ExpectWholeFolder(dir.path(), 2);
}

TEST_F(ThumbMaint, ReopeningTheSameFolderChangesNothing)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 2);
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, recs);
    EXPECT_TRUE(tn.SetCacheDirectory(dir.path().c_str()));
    // A real close would have written the unfinished sheet; its absence shows that the open cache
    // was left as it was.
    EXPECT_FALSE(Exists(SheetName(dir.path(), 1)));
    Request rq;
    EXPECT_TRUE(tn.LoadThumbnail(&rq.im, recs[1]));
}

TEST_F(ThumbMaint, DatabaseCutInsideItsLastBlockOpensWithTheBlocksBefore)
{
    std::vector<FakeSheet> sheets;
    for (int s = 1; s <= 240; s++)  // 1440 records: two blocks
        sheets.push_back({s, 1024, s});
    BuildCache(dir.path(), sheets);
    const std::string db = dir.File("tncache.qvc");
    std::fstream f(db, std::ios::in | std::ios::binary);
    PTDBHeader h;
    DBAccess whole;
    ASSERT_TRUE(whole.Init(&h, &f, true));
    const int size = h.GetSize();
    // At this point the count covers the first block just loaded, not the whole file; the check
    // against 1440 below confirms it.
    const int firstBlock = whole.NRecords();
    whole.Close();
    h.Attach(nullptr, true);
    f.close();
    // The cut relies on this layout: the header, then two blocks of 65548 bytes. Truncating keeps
    // the first block whole and 1000 bytes of the second.
    ASSERT_EQ(FileLength(db), size + 2L * 65548);
    ASSERT_EQ(truncate(db.c_str(), size + 65548 + 1000), 0);
    PThumbnailer tn(dir.path().c_str());
    ASSERT_TRUE(tn.IsOpen());
    PThumbnailerStats st;
    ASSERT_TRUE(tn.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, firstBlock);
    EXPECT_LT(firstBlock, 1440);
    EXPECT_TRUE(tn.FindThumbnail(nullptr, FakeIdentity(1)));
}

} // namespace
