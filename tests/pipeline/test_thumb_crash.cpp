// A process filling the thumbnail cache is killed at the worst moments of
// writing a sheet and syncing the database; the folder must reopen with
// every thumbnail synced before unchanged, the rest rebuilt, and its
// statistics agreeing with its records and sheet files.
#include "test_thumb_util.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "dbjournal.h"
#include "jrandom.h"

using namespace thumbt;

namespace {

enum KillPoint {
    KPsheetHalfWritten,  // temporary sheet file cut in half, not renamed
    KPsheetRenamed,      // sheet in place, database not yet synced
    KPjournalWrite,      // inside the sync: the journal half written
    KPjournalSynced,     // inside the sync: journal complete, file not yet written
    KPjournalEmptied     // inside the sync: file written, journal not yet emptied
};

KillPoint gPoint;

void Die()
{
    raise(SIGKILL);
}

void SheetHook(int point, const char* path)
{
    if (!std::strstr(path, "C000000002"))
        return;
    if (gPoint == KPsheetHalfWritten && point == PTHsheetWritten) {
        truncate(path, FileLength(path) / 2);
        Die();
    }
    if (gPoint == KPsheetRenamed && point == PTHsheetRenamed)
        Die();
}

ssize_t HalfWrite(int fd, const void* data, size_t size)
{
    if (size > 64)
        ::write(fd, data, size / 2);
    Die();
    return -1;
}

int SyncThenDie(int fd)
{
    fdatasync(fd);
    Die();
    return 0;
}

int TruncateThenDie(int, off_t)
{
    Die();
    return -1;
}

void Arm(KillPoint point)
{
    gPoint = point;
    PThumbHook = SheetHook;
    if (point == KPjournalWrite)
        dbj_calls.write = HalfWrite;
    if (point == KPjournalSynced) {
        dbj_calls.fdatasync = SyncThenDie;
        dbj_calls.fsync = SyncThenDie;
    }
    if (point == KPjournalEmptied)
        dbj_calls.ftruncate = TruncateThenDie;
}

// Child: the second sheet of six, then a seventh thumbnail that writes it.
[[noreturn]] void FillAndDie(const std::string& folder, const std::vector<DBRecord>& recs,
                             KillPoint point)
{
    PThumbnailer tn(folder.c_str());
    for (size_t k = 6; k < 12; k++) {
        Request rq;
        tn.GetThumbnail(&rq.im, recs[k]);
    }
    Arm(point);
    Request rq;
    tn.GetThumbnail(&rq.im, recs[12]);
    _exit(3);  // not killed: the test fails on the status
}

class ThumbCrash : public ThumbTest, public testing::WithParamInterface<KillPoint> {};

TEST_P(ThumbCrash, FolderReopensWithSyncedThumbnailsAndRebuildsTheRest)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 13);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    std::vector<std::vector<uchar>> before;
    {
        PThumbnailer tn(cache.c_str());
        MakeAll(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 6));
    }
    {
        PThumbnailer tn(cache.c_str());
        for (size_t k = 0; k < 6; k++) {
            Request rq;
            jr_srand(7);  // the decoder dithers: the same seed, the same pixels
            ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[k]));
            before.emplace_back(rq.im.img, rq.im.img + (size_t)rq.im.rowsize * rq.im.yres);
        }
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        FillAndDie(cache, recs, GetParam());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    msgs.Clear();
    PThumbnailer tn(cache.c_str());
    ASSERT_TRUE(tn.IsOpen()) << msgs.Dump();
    for (size_t k = 0; k < 6; k++) {
        Request rq;
        jr_srand(7);
        ASSERT_EQ(tn.QuickThumb(&rq.im, recs[k]), 1) << k;
        _ImgStruct old = {320, 240, &ICS_sRGB, 960, nullptr, before[k].data()};
        EXPECT_EQ(MeanDiff(rq.im, old), 0) << k;
    }
    for (size_t k = 6; k < 13; k++) {
        Request rq;
        EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[k]), PTSdone) << k;
    }
    for (const bvtest::Message& m : msgs.All()) {
        // The engine warns of its own hold on changed pages; ignored here.
        if (m.text.find("block in use") == std::string::npos) {
            EXPECT_NE(m.cls, DMCwarning) << m.text;
        }
    }
    EXPECT_TRUE(tn.SetCacheDirectory(nullptr) == false);

    // Every sheet file has records that add up to its length, and no file
    // is left that no record names.
    ExpectWholeFolder(cache, 13);
}

INSTANTIATE_TEST_SUITE_P(Points, ThumbCrash,
                         testing::Values(KPsheetHalfWritten, KPsheetRenamed, KPjournalWrite,
                                         KPjournalSynced, KPjournalEmptied));

} // namespace
