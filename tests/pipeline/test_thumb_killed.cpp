// A process filling the thumbnail cache is killed at random moments: while
// it opens the folder, makes thumbnails, writes sheets or syncs. After each
// kill the folder opens again, every thumbnail synced before the kill is
// there with its pixels, the rest is rebuilt without a warning, and the
// records agree with the sheet files. Thumbnails made but not yet synced
// are lost (made again on request); their number is printed.
#include "test_thumb_util.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "jrandom.h"
#include "support/killed.h"

using namespace thumbt;

namespace {

enum {
    NBASE = 6,       // synced before any round: one full sheet
    NTHUMBS = 30,
    SYNC_EVERY = 4,  // the child syncs after every fourth thumbnail
    SYNCED = 1000,   // reported step SYNCED + k: synced through thumbnail k
    ROUNDS = 50
};

// Child: thumbnails NBASE .. NTHUMBS-1 in order, a sync after every
// SYNC_EVERY-th; each reported once done.
[[noreturn]] void FillUntilKilled(const std::string& cache, const std::vector<DBRecord>& recs,
                                  int report)
{
    PThumbnailer tn(cache.c_str());
    if (!tn.IsOpen())
        _exit(2);
    for (int k = NBASE; k < NTHUMBS; k++) {
        Request rq;
        if (tn.GetThumbnail(&rq.im, recs[k]) != PTSdone)
            _exit(3);
        bvtest::ReportStep(report, k);
        if ((k - NBASE + 1) % SYNC_EVERY == 0) {
            if (!tn.SyncCache())
                _exit(4);
            bvtest::ReportStep(report, SYNCED + k);
        }
    }
    for (;;)
        pause();
}

// The cached thumbnails' pixels, rows packed; empty where none is cached.
std::vector<std::vector<uchar>> Cached(PThumbnailer* tn, const std::vector<DBRecord>& recs)
{
    std::vector<std::vector<uchar>> out;
    for (const DBRecord& r : recs) {
        Request rq;
        jr_srand(7);  // the decoder dithers: the same seed, the same pixels
        if (tn->QuickThumb(&rq.im, r) == 1)
            out.emplace_back(rq.im.img, rq.im.img + (size_t)rq.im.rowsize * rq.im.yres);
        else
            out.emplace_back();
    }
    return out;
}

double Diff(const std::vector<uchar>& a, const std::vector<uchar>& b)
{
    _ImgStruct ia = {320, 240, &ICS_sRGB, 960, nullptr, const_cast<uchar*>(a.data())};
    _ImgStruct ib = {320, 240, &ICS_sRGB, 960, nullptr, const_cast<uchar*>(b.data())};
    return a.size() == 960u * 240 && b.size() == a.size() ? MeanDiff(ia, ib) : -1;
}

void CopyFolder(const std::string& from, const std::string& to)
{
    bvtest::RemoveTree(to);
    mkdir(to.c_str(), 0755);
    for (const std::string& name : {std::string("tncache.qvc"), std::string("C000000001.jpg")})
        ASSERT_TRUE(bvtest::WriteFile(to + "/" + name, bvtest::ReadFile(from + "/" + name)));
}

class ThumbKilled : public ThumbTest {};

TEST_F(ThumbKilled, FolderReopensWithEverySyncedThumbnail)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, NTHUMBS);
    // The pixels of every thumbnail, from a folder filled without a kill.
    const std::string ref = dir.File("ref"), base = dir.File("base"), cache = dir.File("cache");
    mkdir(ref.c_str(), 0755);
    mkdir(base.c_str(), 0755);
    {
        PThumbnailer tn(ref.c_str());
        MakeAll(&tn, recs);
    }
    PThumbnailer refTn(ref.c_str());
    const std::vector<std::vector<uchar>> want = Cached(&refTn, recs);
    ASSERT_GT(Diff(want[NBASE], want[NBASE + 1]), 5.0);
    {
        PThumbnailer tn(base.c_str());
        MakeAll(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + NBASE));
    }

    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int made = 0, lost = 0, lostRounds = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        CopyFolder(base, cache);
        const long delay = std::uniform_int_distribution<long>(0, 250000)(rng);
        const bvtest::KilledChild child =
            bvtest::RunKilled([&](int fd) { FillUntilKilled(cache, recs, fd); }, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        int done = NBASE - 1, synced = NBASE - 1;
        for (int step : child.done) {
            if (step >= SYNCED)
                synced = step - SYNCED;
            else
                done = step;
        }

        msgs.Clear();
        {
            PThumbnailer tn(cache.c_str());
            ASSERT_TRUE(tn.IsOpen()) << msgs.Dump();
            const std::vector<std::vector<uchar>> got = Cached(&tn, recs);
            int found = 0;
            for (int k = 0; k < NTHUMBS; k++) {
                if (k <= synced) {
                    EXPECT_FALSE(got[k].empty()) << "synced thumbnail " << k << " lost";
                }
                if (got[k].empty())
                    continue;
                found = k + 1;
                // A sheet synced half full differs from the full one at
                // the edges its neighbours blur into, and the decoder's
                // dither depends on what it decoded before; another
                // picture differs by tens.
                EXPECT_LT(Diff(got[k], want[k]), 1.0) << k;
            }
            EXPECT_LE(found, done + 2) << "a thumbnail never made";  // +1: under way
            if (found <= done) {
                lostRounds++;
                lost += done + 1 - found;
            }
            made += done + 1 - NBASE;
            for (int k = 0; k < NTHUMBS; k++) {
                Request rq;
                EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[k]), PTSdone) << k;
            }
        }
        for (const bvtest::Message& m : msgs.All()) {
            // The engine warns of its own hold on changed pages; ignored here.
            if (m.text.find("block in use") == std::string::npos) {
                EXPECT_NE(m.cls, DMCwarning) << m.text;
            }
        }
        ExpectWholeFolder(cache, NTHUMBS);
        if (HasFatalFailure())
            return;
    }
    std::printf("[ killed ] %d rounds, %d thumbnails made; %d rounds lost unsynced thumbnails "
                "(%d in all, made again)\n",
                ROUNDS, made, lostRounds, lost);
}

// A sheet synced half full, then written again full and killed before
// the database sync: at the point where its temporary file is complete,
// and where it is renamed over the half-full one.
class ThumbRewriteKilled : public ThumbTest, public testing::WithParamInterface<int> {};

int gKillAt;

void KillAtRewrite(int point, const char* path)
{
    if (point == gKillAt && std::strstr(path, "C000000002"))
        raise(SIGKILL);
}

TEST_P(ThumbRewriteKilled, HalfSheetKeepsItsThumbnailsAndItsLength)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, 12);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    const bvtest::KilledChild child = bvtest::RunKilled(
        [&](int) {
            PThumbnailer tn(cache.c_str());
            MakeAll(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 10));
            if (!tn.SyncCache())
                _exit(2);
            MakeAll(&tn, std::vector<DBRecord>(recs.begin() + 10, recs.end()));
            gKillAt = GetParam();
            PThumbHook = KillAtRewrite;
            tn.SyncCache();
            _exit(3);
        },
        20000000);
    ASSERT_TRUE(child.killed) << child.status;
    msgs.Clear();
    {
        PThumbnailer tn(cache.c_str());
        ASSERT_TRUE(tn.IsOpen()) << msgs.Dump();
        for (int k = 0; k < 12; k++) {
            Request rq;
            EXPECT_EQ(tn.QuickThumb(&rq.im, recs[k]), k < 10 ? 1 : 0) << k;
            EXPECT_EQ(tn.GetThumbnail(&rq.im, recs[k]), PTSdone) << k;
        }
    }
    EXPECT_FALSE(msgs.Has(DMCwarning, "Missing thumbnail records in SyncCache")) << msgs.Dump();
    ExpectWholeFolder(cache, 12);
}

INSTANTIATE_TEST_SUITE_P(Points, ThumbRewriteKilled,
                         testing::Values((int)PTHsheetWritten, (int)PTHsheetRenamed));

} // namespace
