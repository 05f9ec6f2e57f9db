// A thumbnail cache that cannot be written or opened: what it holds is
// still shown, the rest is made in memory, and why nothing is kept is
// said once.
#include "test_thumb_util.h"

#include <unistd.h>

#include "support/asuser.h"
#include "support/tempfile.h"

using namespace thumbt;

namespace {

class ThumbUnwritable : public ThumbTest {
protected:
    void TearDown() override
    {
        PThumbOpenStream = savedOpen;
        ThumbTest::TearDown();
    }

    // Each picture's thumbnail as a cache that keeps it makes it.
    std::vector<std::vector<uchar>> Kept(const std::vector<DBRecord>& recs)
    {
        bvtest::TempDir other;
        PThumbnailer tn(other.path().c_str());
        return MakeAll(&tn, recs);
    }

    // Thumbnails delivered now, each answering PTSdone.
    static void ExpectShown(PThumbnailer* tn, const std::vector<DBRecord>& recs,
                            const std::vector<std::vector<uchar>>& want, double tolerance)
    {
        for (size_t k = 0; k < recs.size(); k++) {
            Request rq(320);
            EXPECT_EQ(tn->GetThumbnail(&rq.im, recs[k]), PTSdone) << k;
            ASSERT_EQ(want[k].size(), (size_t)rq.im.rowsize * rq.im.yres) << k;
            _ImgStruct ref = rq.im;
            ref.img = const_cast<uchar*>(want[k].data());
            const double diff = MeanDiff(rq.im, ref);
            EXPECT_GE(diff, 0) << k;
            EXPECT_LE(diff, tolerance) << k;
        }
    }

    bool (*savedOpen)(std::fstream*, const char*, std::ios::openmode) = PThumbOpenStream;
};

TEST_F(ThumbUnwritable, ReadOnlyFolderShowsWhatItHoldsAndMakesTheRestInMemory)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, 4);
    const std::vector<std::vector<uchar>> want = Kept(recs);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    {
        PThumbnailer tn(cache.c_str());
        MakeAll(&tn, {recs[0], recs[1]});
    }
    const std::string db = cache + "/tncache.qvc";
    const std::string before = bvtest::ReadFile(db);
    const std::set<int> sheets = SheetFiles(cache);

    PThumbOpenStream = RefuseWriting;
    msgs.Clear();
    {
        PThumbnailer tn((cache + "/").c_str());
        EXPECT_TRUE(tn.IsOpen());
        EXPECT_FALSE(tn.KeepsNew());
        EXPECT_EQ(std::string(tn.GetFolder()), cache);
        EXPECT_EQ(ThumbCount(tn), 2);
        // Read back from the sheet's JPEG: close to what was made, not the icon.
        ExpectShown(&tn, {recs[0], recs[1]}, {want[0], want[1]}, 4);
        ExpectShown(&tn, {recs[2], recs[3]}, {want[2], want[3]}, 2);
        // Asked again: still made, still not kept.
        ExpectShown(&tn, {recs[3]}, {want[3]}, 2);
        EXPECT_EQ(ThumbCount(tn), 2);
        EXPECT_TRUE(tn.SyncCache());
        tn.DeleteThumbnail(recs[0]);
        tn.SetCacheSize(0);
    }
    EXPECT_EQ(msgs.Count(DMCresource, "Cannot write thumbnail database " + db +
                                          " (Read-only file system): new thumbnails are not kept"),
              1)
        << msgs.Dump();
    EXPECT_EQ(msgs.Count(DMCdata) + msgs.Count(DMCwarning), 0) << msgs.Dump();
    EXPECT_EQ(bvtest::ReadFile(db), before);
    EXPECT_EQ(SheetFiles(cache), sheets);
}

TEST_F(ThumbUnwritable, CacheThatCannotBeOpenedStillGivesThumbnails)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, 3);
    const std::vector<std::vector<uchar>> want = Kept(recs);
    WriteText(dir.File("plain"), "a file, not a folder");
    const struct {
        const char* name;
        std::string folder;   // as the preferences give it
        std::string db;       // as the message names it
        const char* reason;
    } cases[] = {
        {"database is a folder", dir.File("dbdir") + "/", dir.File("dbdir") + "/tncache.qvc",
         "Is a directory"},
        {"folder under a file", dir.File("plain") + "/cache",
         dir.File("plain") + "/cache/tncache.qvc", "Not a directory"},
    };
    mkdir(dir.File("dbdir").c_str(), 0755);
    mkdir(dir.File("dbdir/tncache.qvc").c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        msgs.Clear();
        PThumbnailer tn(c.folder.c_str());
        EXPECT_FALSE(tn.IsOpen());
        EXPECT_FALSE(tn.KeepsNew());
        ExpectShown(&tn, recs, want, 2);
        EXPECT_EQ(msgs.Count(DMCresource, "Cannot open thumbnail database " + c.db + " (" +
                                              c.reason + "): new thumbnails are not kept"),
                  1)
            << msgs.Dump();
        EXPECT_EQ(msgs.Size() - msgs.Count(DMCtrace), 1u) << msgs.Dump();
        // Closed on purpose: the generic icon, as always.
        tn.SetCacheDirectory(nullptr);
        Request rq(80);
        EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[0]), PTSnone);
    }
}

TEST_F(ThumbUnwritable, SheetThatCannotBeWrittenStopsKeepingButNotShowing)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, 8);
    const std::vector<std::vector<uchar>> want = Kept(recs);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    // As a full disk would, the first sheet's file cannot be written.
    const std::string part = SheetName(cache, 1) + ".part";
    mkdir(part.c_str(), 0755);
    WriteText(part + "/in the way", "x");
    PThumbnailer tn(cache.c_str());
    ExpectShown(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 6),
                std::vector<std::vector<uchar>>(want.begin(), want.begin() + 6), 2);
    EXPECT_TRUE(tn.KeepsNew());
    msgs.Clear();
    ExpectShown(&tn, std::vector<DBRecord>(recs.begin() + 6, recs.end()),
                std::vector<std::vector<uchar>>(want.begin() + 6, want.end()), 2);
    EXPECT_FALSE(tn.KeepsNew());
    // The six of the unwritten sheet are still served from memory.
    ExpectShown(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 6),
                std::vector<std::vector<uchar>>(want.begin(), want.begin() + 6), 2);
    EXPECT_EQ(msgs.Count(DMCresource, "Cannot write thumbnail cache " + cache +
                                          " (Is a directory): new thumbnails are not kept"),
              1)
        << msgs.Dump();
    EXPECT_EQ(ThumbCount(tn), 6);
}

// A folder the user may not write, found so only when the first sheet is
// written: creating the sheet's file fails for want of permission, and
// removing the file that was never made fails for its absence. The reason
// said is the write's. Root may write anywhere, so the cache runs in a
// child that has given up root.
TEST_F(ThumbUnwritable, ASheetThatCannotBeWrittenSaysTheWritesReason)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, 8);
    const std::vector<std::vector<uchar>> want = Kept(recs);
    const std::string cache = dir.File("cache");
    ASSERT_EQ(system(("chown -R 65534:65534 '" + dir.path() + "'").c_str()) == 0 || geteuid() != 0,
              true);
    const int fault = bvtest::AsOrdinaryUser([&] {
        if (mkdir(cache.c_str(), 0755) != 0)
            return 1;
        PThumbnailer tn(cache.c_str());
        if (!tn.IsOpen() || chmod(cache.c_str(), 0555) != 0)
            return 2;
        msgs.Clear();
        ExpectShown(&tn, recs, want, 2);
        int f = tn.KeepsNew() ? 4 : 0;
        f |= msgs.Count(DMCresource, "Cannot write thumbnail cache " + cache +
                                         " (Permission denied): new thumbnails are not kept") == 1
                 ? 0
                 : 8;
        f |= testing::Test::HasFailure() ? 16 : 0;
        if (f)
            fprintf(stderr, "%s", msgs.Dump().c_str());
        chmod(cache.c_str(), 0755);
        return f;
    });
    EXPECT_EQ(fault, 0);
}

} // namespace
