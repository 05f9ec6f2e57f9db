// The idle sync: its states on a scripted clock, and the controller's
// catalog and thumbnail cache reaching their files when idle.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "dbhlink.h"
#include "dbjournal.h"
#include "pipeline/test_thumb_util.h"
#include "pmainw.h"
#include "support/controllerfixture.h"
#include "support/guidoubles.h"
#include "support/idlehost.h"
#include "support/idlesyncfixture.h"
#include "support/msgcapture.h"

namespace {

using bvtest::ScriptedIdleHost;

const char kFailed[] = "Could not sync the catalog; trying again when idle";

// ---- states on a scripted clock ------------------------------------------

class IdleSyncStates : public testing::Test {
protected:
    void SetUp() override { sync.SetHost(&host); }
    // The catalog's stand-in: counts its calls, fails while told to and
    // reports a failure as the journal does.
    bool Sync()
    {
        calls++;
        if (during)
            during();
        if (!succeed)
            dmessage(DMCsystem, "Cannot write journal 'x': No space left on device", __FILE__,
                     __LINE__);
        return succeed;
    }

    bvtest::MessageCapture msgs;
    ScriptedIdleHost host;
    int calls = 0;
    bool succeed = true;
    std::function<void()> during;
    IdleSync sync{[this] { return Sync(); }};
};

TEST_F(IdleSyncStates, SyncsOnceADelayAfterTheLastChange)
{
    sync.NoteChange();
    EXPECT_EQ(sync.State(), ISwaiting);
    host.Advance(600);
    sync.NoteChange();  // a second change starts the delay again
    host.Advance(999);
    EXPECT_EQ(calls, 0);
    host.Advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sync.State(), ISclean);
    EXPECT_FALSE(host.Scheduled());
    host.Advance(10000);
    EXPECT_EQ(calls, 1) << "nothing left to sync";
}

TEST_F(IdleSyncStates, WaitsWhileAModalLoopRuns)
{
    sync.NoteChange();
    host.busy = true;
    host.Advance(5000);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(host.Scheduled());
    host.busy = false;
    host.Advance(1000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sync.State(), ISclean);
}

TEST_F(IdleSyncStates, FailureIsReportedOnceAndTriedAgainQuietly)
{
    succeed = false;
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(sync.State(), ISfailed);
    EXPECT_EQ(msgs.Count(DMCsystem, kFailed), 1);
    EXPECT_EQ(msgs.Count(DMCsystem), 2) << "the catalog's own message and ours";
    host.Advance(5000);
    EXPECT_EQ(calls, 6) << "tried again at every idle delay";
    EXPECT_EQ(msgs.Count(DMCsystem), 2) << msgs.Dump();
    sync.NoteChange();  // a new change neither reports nor forgets the failure
    host.Advance(1000);
    EXPECT_EQ(msgs.Count(DMCsystem), 2) << msgs.Dump();
    succeed = true;
    host.Advance(1000);
    EXPECT_EQ(sync.State(), ISclean);
    EXPECT_FALSE(host.Scheduled());
    // A later failure is news again.
    succeed = false;
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(msgs.Count(DMCsystem, kFailed), 2);
}

TEST_F(IdleSyncStates, FirstFailureGivesItsReasonOnceAndAGoodSyncEndsIt)
{
    const std::string why = "Cannot write journal 'x': No space left on device";
    std::vector<std::string> reports;
    sync.SetReports([&](const std::string& reason) { reports.push_back("failed: " + reason); },
                    [&] { reports.push_back("recovered"); });
    succeed = false;
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(sync.FailReason(), why);
    host.Advance(3000);
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(reports, std::vector<std::string>{"failed: " + why}) << "once, not at every retry";
    succeed = true;
    host.Advance(1000);
    EXPECT_EQ(reports, (std::vector<std::string>{"failed: " + why, "recovered"}));
    EXPECT_EQ(sync.FailReason(), "");
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(reports.size(), 2u) << "a good sync after a good one ends nothing";
    // Changes dropped end the failures as well.
    succeed = false;
    sync.NoteChange();
    host.Advance(1000);
    sync.Forget();
    EXPECT_EQ(reports, (std::vector<std::string>{"failed: " + why, "recovered", "failed: " + why,
                                                 "recovered"}));
}

// The failure's box is modal: the next try waits until it is closed; a
// good sync the box let in leaves no retry behind.
TEST_F(IdleSyncStates, TheNextTryWaitsForTheFailureBox)
{
    for (bool syncInside : {false, true}) {
        SCOPED_TRACE(syncInside ? "a good sync inside the box" : "the box alone");
        calls = 0;
        int shown = 0;
        sync.SetReports(
            [&](const std::string&) {
                shown++;
                EXPECT_FALSE(host.Scheduled()) << "no try while the box shows";
                if (!syncInside)
                    return;
                succeed = true;
                EXPECT_TRUE(sync.SyncNow());
            },
            nullptr);
        succeed = false;
        sync.NoteChange();
        host.Advance(1000);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(host.Scheduled(), !syncInside);
        EXPECT_EQ(sync.State(), syncInside ? ISclean : ISfailed);
        succeed = true;
        host.Advance(1000);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(sync.State(), ISclean);
    }
}

TEST_F(IdleSyncStates, QuietRetriesStillPassOtherMessagesOn)
{
    succeed = false;
    sync.NoteChange();
    host.Advance(1000);
    during = [] { dmessage(DMCwarning, "unrelated", __FILE__, __LINE__); };
    host.Advance(1000);
    EXPECT_EQ(msgs.Count(DMCwarning, "unrelated"), 1);
    EXPECT_EQ(msgs.Count(DMCsystem), 2);
}

TEST_F(IdleSyncStates, ChangeDuringTheSyncLeavesASyncWaiting)
{
    during = [this] {
        during = nullptr;
        sync.NoteChange();
    };
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sync.State(), ISwaiting);
    host.Advance(1000);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sync.State(), ISclean);
}

TEST_F(IdleSyncStates, NoSyncStartsInsideAnother)
{
    bool nested = true;
    during = [&] {
        sync.Tick();
        nested = sync.SyncNow();
    };
    sync.NoteChange();
    host.Advance(1000);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(nested);
}

TEST_F(IdleSyncStates, SyncNowSyncsWhatWaitsAtOnce)
{
    EXPECT_TRUE(sync.SyncNow());
    EXPECT_EQ(calls, 0) << "nothing waited";
    sync.NoteChange();
    EXPECT_TRUE(sync.SyncNow());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(host.Scheduled());
    succeed = false;
    sync.NoteChange();
    EXPECT_FALSE(sync.SyncNow());
    EXPECT_EQ(sync.State(), ISfailed);
    EXPECT_TRUE(host.Scheduled());
}

TEST_F(IdleSyncStates, ForgetAndDestructionCancelTheCall)
{
    sync.NoteChange();
    sync.Forget();
    EXPECT_FALSE(host.Scheduled());
    host.Advance(5000);
    EXPECT_EQ(calls, 0);
    {
        IdleSync other([] { return true; });
        other.SetHost(&host);
        other.NoteChange();
        EXPECT_TRUE(host.Scheduled());
    }
    EXPECT_FALSE(host.Scheduled());
}

// ---- the controller on a catalog file ------------------------------------

using bvtest::NRECORDS;
using IdleSyncCatalog = bvtest::IdleSyncCatalogFixture<bvtest::CoreControllerTest>;

TEST_F(IdleSyncCatalog, FinishedChangeReachesTheFileWhenIdle)
{
    SetSubject(1, "harbour");
    EXPECT_EQ(OnDisk(1), "beach") << "still in memory only";
    host.Advance(999);
    EXPECT_EQ(OnDisk(1), "beach");
    host.Advance(1);
    EXPECT_EQ(OnDisk(1), "harbour");
    EXPECT_EQ(ctx()->GetDB()->GetNUnsynced(), 0);
    // Undo and redo are changes too.
    ASSERT_TRUE(main->Undo());
    host.Advance(1000);
    EXPECT_EQ(OnDisk(1), "beach");
    ASSERT_TRUE(main->Redo());
    host.Advance(1000);
    EXPECT_EQ(OnDisk(1), "harbour");
    EXPECT_EQ(msgs.Count(DMCsystem), 0) << msgs.Dump();
}

TEST_F(IdleSyncCatalog, BurstsStillSyncByTheCatalogsRule)
{
    ctx()->SetSyncPolicy(0, 4);
    for (int i = 0; i < 5; i++)
        SetSubject(i % NRECORDS, ("burst" + std::to_string(i)).c_str());
    // The fourth change's checkpoint synced the three before it, with no
    // idle; the fourth and fifth wait for it.
    EXPECT_EQ(OnDisk(2), "burst2");
    EXPECT_EQ(OnDisk(3), "beach");
    EXPECT_EQ(OnDisk(0), "burst0");
    host.Advance(1000);
    EXPECT_EQ(OnDisk(3), "burst3");
    EXPECT_EQ(OnDisk(0), "burst4");
}

// Paths that record a change on the catalog without the controller's
// change protocol (album order, the rename sequence, the HDR command, a
// re-saved file's records): the catalog tells the idle sync itself.
TEST_F(IdleSyncCatalog, ChangesRecordedOnTheCatalogDirectlyReachTheFileWhenIdle)
{
    struct Case {
        const char* name;
        std::function<void(PContext*, const char*)> record;
    };
    const Case cases[] = {
        {"every shown record",
         [](PContext* c, const char* v) {
             c->Display()[1].SetField(PDBFsubject, v);
             c->RecordChange(nullptr, nullptr, nullptr);
         }},
        {"marked records, named",
         [](PContext* c, const char* v) {
             ABitMap marks((uint32_t)c->Display().GetSize(), false);
             marks.Set(1);
             c->Display()[1].SetField(PDBFsubject, v);
             c->RecordChange("Rename", &marks, nullptr);
         }},
        {"a checkpoint, then records not shown",
         [](PContext* c, const char* v) {
             const DBRecord old = *c->GetDBOrig(1);
             DBRecord changed = old;
             changed.SetField(PDBFsubject, v);
             c->Checkpoint(nullptr, nullptr);
             c->GetDB()->DeleteRecord(old);
             c->GetDB()->AddRecord(changed);
         }},
    };
    std::string before = "beach";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.record(ctx(), c.name);
        EXPECT_EQ(main->idleSync()->State(), ISwaiting);
        EXPECT_EQ(OnDisk(1), before) << "still in memory only";
        host.Advance(1000);
        EXPECT_EQ(main->idleSync()->State(), ISclean);
        EXPECT_EQ(OnDisk(1), c.name);
        before = c.name;
    }
}

// Images outside the catalog: their edits live in the shadow catalog,
// with or without a catalog open.
TEST_F(IdleSyncCatalog, ShadowCatalogChangesReachTheFileWhenIdle)
{
    const std::string shadow = dir.File("shadow.qvc");
    ASSERT_TRUE(ctx()->ShadowDB(shadow.c_str()));
    for (bool catalogOpen : {true, false}) {
        SCOPED_TRACE(catalogOpen ? "catalog open" : "no catalog");
        if (!catalogOpen)
            main->CloseCatalog();
        host.Advance(1000);
        const std::string file = catalogOpen ? "img11.jpg" : "img12.jpg";
        DBRecord r = Photo(catalogOpen ? 11 : 12);
        ASSERT_TRUE(ctx()->AddShadow(r));
        EXPECT_EQ(main->idleSync()->State(), ISwaiting);
        EXPECT_EQ(bvtest::ReadFile(shadow).find(file), std::string::npos);
        host.Advance(1000);
        EXPECT_EQ(main->idleSync()->State(), ISclean);
        EXPECT_NE(bvtest::ReadFile(shadow).find(file), std::string::npos);
    }
    ctx()->ShadowDB(nullptr);
}

using bvtest::FullDisk;

TEST_F(IdleSyncCatalog, FailedSyncIsReportedOnceAndTriedAgain)
{
    SetSubject(2, "dunes");
    {
        FullDisk full;
        host.Advance(1000);
        EXPECT_EQ(msgs.Count(DMCsystem, kFailed), 1) << msgs.Dump();
        const int reports = msgs.Count(DMCsystem);
        host.Advance(4000);
        EXPECT_EQ(msgs.Count(DMCsystem), reports) << msgs.Dump();
        EXPECT_EQ(main->idleSync()->State(), ISfailed);
        EXPECT_EQ(OnDisk(2), "beach");
    }
    host.Advance(1000);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    EXPECT_EQ(OnDisk(2), "dunes") << "nothing lost by the failed tries";
    msgs.Clear();
    main->CloseCatalog();
    EXPECT_EQ(msgs.Count(DMCsystem), 0) << msgs.Dump();
}

TEST_F(IdleSyncCatalog, QuitRightAfterAChangeKeepsIt)
{
    SetSubject(3, "forest");
    EXPECT_TRUE(host.Scheduled());
    // As at exit: the controller goes, closing the catalog.
    main->idleSync()->SetHost(nullptr);
    delete main;
    main = nullptr;
    gMain = nullptr;
    EXPECT_EQ(OnDisk(3), "forest");
}

} // namespace

// ---- the thumbnail cache on the controller -------------------------------

namespace {

int syncCalls = 0;

int CountedFsync(int fd)
{
    syncCalls++;
    return fsync(fd);
}

int CountedFdatasync(int fd)
{
    syncCalls++;
    return fdatasync(fd);
}

void MakeThumbnails(PThumbnailer* cache, const std::vector<DBRecord>& recs)
{
    for (const DBRecord& r : recs) {
        thumbt::Request made;
        EXPECT_EQ(cache->GetThumbnail(&made.im, r), PTSdone);
    }
}

// New thumbnails and the minutes of deliveries reach the cache's files
// once the program idles, so that closing the cache at the quit has
// nothing left to write and no sync to wait for.
TEST(IdleSyncThumbnails, TheCacheReachesItsFilesWhenIdleAndClosingWritesNothing)
{
    dispt::RegisterReaders();
    long (*savedClock)() = PThumbClock;
    PThumbClock = thumbt::TestClock;
    bvtest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("cache").c_str(), 0700), 0);
    // A full sheet and two thumbnails on the sheet being filled.
    const std::vector<DBRecord> recs = thumbt::MakeRecords(dir, PThumbNCols * PThumbNRows + 2);
    ScriptedIdleHost host;
    PMainWindow main;
    main.thumbSync()->SetHost(&host);
    PThumbnailer* cache = main.thumbnailer();
    ASSERT_TRUE(cache->SetCacheDirectory(dir.File("cache").c_str()));
    const DBJournalCalls saved = dbj_calls;
    dbj_calls.fsync = CountedFsync;
    dbj_calls.fdatasync = CountedFdatasync;
    MakeThumbnails(cache, recs);
    EXPECT_TRUE(host.Scheduled()) << "the new thumbnails wait for the idle sync";
    syncCalls = 0;
    host.Advance(IDLESYNC_DELAY_MS);
    EXPECT_GT(syncCalls, 0) << "idle wrote the sheet being filled";

    // A delivery in a later hour has a minute to write.
    thumbt::Now() += 3600;
    const int minute = PThumbMinute();
    thumbt::Request seen;
    EXPECT_EQ(cache->QuickThumb(&seen.im, recs[0]), 1);
    EXPECT_TRUE(host.Scheduled()) << "the delivery's minute waits for the idle sync";
    host.Advance(IDLESYNC_DELAY_MS);
    EXPECT_EQ(cache->PendingLastUse(), 0u);

    syncCalls = 0;
    cache->SetCacheDirectory(nullptr);
    EXPECT_EQ(syncCalls, 0) << "closing found nothing to write";
    dbj_calls = saved;
    PThumbClock = savedClock;

    PThumbnailer again(dir.File("cache").c_str());
    for (const DBRecord& r : recs)
        EXPECT_TRUE(again.FindThumbnail(nullptr, r));
    DBRecord found;
    ASSERT_TRUE(again.FindThumbnail(&found, recs[0]));
    EXPECT_EQ(found[PTDBFlastuse].GetInt(0), minute);
}

} // namespace

namespace {

int FullDiskSync(int)
{
    errno = ENOSPC;
    return -1;
}

// A controller (on a frame of its own) whose thumbnail cache has made
// thumbnails while its syncs fail as on a full disk; the syncs succeed
// again after Free().
class ThumbSyncOnFullDisk : public testing::Test {
protected:
    void SetUp() override
    {
        dispt::RegisterReaders();
        ASSERT_EQ(mkdir(dir.File("cache").c_str(), 0700), 0);
        recs = thumbt::MakeRecords(dir, 3);
        main.SetWindows(gui.frame, nullptr, nullptr);
        sync = main.thumbSync();
        sync->SetHost(&host);
        cache = main.thumbnailer();
        ASSERT_TRUE(cache->SetCacheDirectory(dir.File("cache").c_str()));
        dbj_calls.fsync = FullDiskSync;
        dbj_calls.fdatasync = FullDiskSync;
        MakeThumbnails(cache, recs);
    }
    void TearDown() override { Free(); }
    void Free() { dbj_calls = saved; }

    bvtest::TempDir dir;
    std::vector<DBRecord> recs;
    bvtest::GuiDoubles gui;
    ScriptedIdleHost host;
    PMainWindow main;
    IdleSync* sync = nullptr;
    PThumbnailer* cache = nullptr;
    bvtest::MessageCapture msgs;
    const DBJournalCalls saved = dbj_calls;
};

// A failed sync of the cache waits for the next idle moment, not for the
// next thumbnail: a person who stops browsing would otherwise keep the
// failure until the quit.
TEST_F(ThumbSyncOnFullDisk, AFailedSyncIsTriedAgainWhenIdle)
{
    host.Advance(IDLESYNC_DELAY_MS);
    EXPECT_EQ(sync->State(), ISfailed);
    EXPECT_TRUE(host.Scheduled()) << "the failed sync waits for the next idle moment";
    EXPECT_TRUE(msgs.Has(DMCsystem, "Could not sync the thumbnail cache; trying again when idle"))
        << msgs.Dump();

    Free();
    host.Advance(IDLESYNC_DELAY_MS);
    EXPECT_EQ(sync->State(), ISclean);
    EXPECT_FALSE(host.Scheduled());
    cache->SetCacheDirectory(nullptr);
    PThumbnailer again(dir.File("cache").c_str());
    for (const DBRecord& r : recs)
        EXPECT_TRUE(again.FindThumbnail(nullptr, r));
}

// No box opens for the thumbnail cache: the status line gives the reason
// its sync failed, and goes when a sync succeeds.
TEST_F(ThumbSyncOnFullDisk, TheStatusLineGivesTheReasonUntilASyncSucceeds)
{
    host.Advance(IDLESYNC_DELAY_MS);
    ASSERT_EQ(sync->State(), ISfailed);
    const std::string shown(gui.frame->StatusText().utf8_str());
    EXPECT_EQ(shown,
              "Could not sync the thumbnail cache (No space left on device); trying again when idle");
    // A retry that fails again leaves it.
    host.Advance(IDLESYNC_DELAY_MS);
    EXPECT_EQ(std::string(gui.frame->StatusText().utf8_str()), shown);

    Free();
    host.Advance(IDLESYNC_DELAY_MS);
    EXPECT_EQ(sync->State(), ISclean);
    EXPECT_EQ(gui.frame->StatusText(), "");
    cache->SetCacheDirectory(nullptr);
}

} // namespace
