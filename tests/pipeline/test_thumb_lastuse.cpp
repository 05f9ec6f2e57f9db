// Last use of thumbnails: the minute each delivery records, what a flush,
// a close and a purge make of it, and the records that result.
#include "test_thumb_util.h"

#include <algorithm>
#include <tuple>
#include <unistd.h>

#include "support/tempfile.h"

using namespace thumbt;

namespace {

class LastUse : public ThumbTest {};

// The records of a closed folder by identity, so that their order in the
// database does not count.
std::vector<ThumbRec> ByIdentity(const std::string& folder)
{
    std::vector<ThumbRec> recs = ReadRecords(folder);
    std::sort(recs.begin(), recs.end(), [](const ThumbRec& a, const ThumbRec& b) {
        return std::tie(a.nbytes, a.hash) < std::tie(b.nbytes, b.hash);
    });
    return recs;
}

uint64_t ContentDigest(const std::vector<ThumbRec>& recs)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](int v) {
        for (int b = 0; b < 4; b++)
            h = (h ^ uint8_t(unsigned(v) >> (8 * b))) * 1099511628211ull;
    };
    for (const ThumbRec& r : recs) {
        for (int v : {r.nbytes, r.hash, r.sheet, r.bytes, r.lastUse})
            mix(v);
        for (int v : r.rect)
            mix(v);
    }
    return h;
}

int MinuteOf(long seconds)
{
    return (int)(seconds / 60);
}

// Loads spread over minutes, some repeated within one, some of the sheet
// being filled, then more thumbnails (which write that sheet) and a close:
// each record holds the minute of its last delivery, or of its making.
TEST_F(LastUse, EachRecordKeepsTheMinuteOfItsLastDelivery)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 16);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    const long made = Now();
    std::vector<long> want(recs.size(), made);
    {
        PThumbnailer tn(cache.c_str());
        MakeAll(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 14));
        const struct {
            long advance;
            std::vector<int> loads;
        } steps[] = {
            {0, {13, 12}},             // the sheet being filled, same minute
            {60, {0, 1, 0, 7}},        // a repeat within the minute
            {3600, {7, 12, 2}},        // a later hour
            {30, {2}},                 // same minute again
            {45, {8, 8, 0}},           // next minute
        };
        for (const auto& s : steps) {
            Now() += s.advance;
            for (int k : s.loads) {
                Request rq(k % 2 ? 80 : 320);
                ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[(size_t)k])) << k;
                want[(size_t)k] = Now();
            }
        }
        Now() += 120;
        MakeAll(&tn, std::vector<DBRecord>(recs.begin() + 14, recs.end()));
        want[14] = want[15] = Now();
        Now() += 60;
        Request rq;
        ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[3]));
        want[3] = Now();
    }
    ExpectWholeFolder(cache, recs.size());
    const std::vector<ThumbRec> stored = ByIdentity(cache);
    ASSERT_EQ(stored.size(), recs.size());
    for (size_t k = 0; k < recs.size(); k++) {
        const int nbytes = (int)PDBgetField(recs[k], PDBFnbytes).GetInt(0);
        const int hash = (int)PDBgetField(recs[k], PDBFhashval).GetInt(0);
        auto at = std::find_if(stored.begin(), stored.end(), [&](const ThumbRec& r) {
            return r.nbytes == nbytes && r.hash == hash;
        });
        ASSERT_NE(at, stored.end()) << k;
        EXPECT_EQ(at->lastUse, MinuteOf(want[k])) << k;
        EXPECT_EQ(at->sheet, (int)k / 6 + 1) << k;
    }
    // Sheets, rectangles, shares and minutes, all of them.
    EXPECT_EQ(ContentDigest(stored), 0x76fa2ef7356734feull) << std::hex << ContentDigest(stored);
}

// A purge picks sheets by the minutes deliveries gave them, not by those
// the records held before: the sheets read just now stay.
TEST_F(LastUse, PurgeGoesByTheMinutesOfDeliveries)
{
    const std::string sheet = RealSheet(dir);
    std::vector<FakeSheet> sheets;
    for (int s = 1; s <= 101; s++)
        sheets.push_back({s, 100 * 1024, 1000 + s});
    BuildCache(dir.path(), sheets);
    for (int s = 1; s <= 11; s++)
        WriteText(SheetName(dir.path(), s), sheet);
    const int now = PThumbMinute();
    {
        PThumbnailer tn(dir.path().c_str());
        for (int s = 1; s <= 11; s++) {
            Request rq(s % 2 ? 80 : 320);
            ASSERT_TRUE(tn.LoadThumbnail(&rq.im, FakeIdentity((s - 1) * 6 + 1 + s % 6))) << s;
        }
        // The fourteen oldest by the old minutes would be sheets 1 to 14.
        tn.SetCacheSize(10000);
        EXPECT_EQ(msgs.Count(DMCinfo, "Purged 1400 Kbytes from thumbnail cache"), 1);
        std::vector<int> gone;
        for (int s = 1; s <= 101; s++)
            if (!Exists(SheetName(dir.path(), s)))
                gone.push_back(s);
        std::vector<int> want;
        for (int s = 12; s <= 25; s++)
            want.push_back(s);
        EXPECT_EQ(gone, want);
        EXPECT_TRUE(tn.FindThumbnail(nullptr, FakeIdentity(1)));
        EXPECT_FALSE(tn.FindThumbnail(nullptr, FakeIdentity(11 * 6 + 1)));
    }
    const std::vector<ThumbRec> stored = ReadRecords(dir.path());
    EXPECT_EQ(stored.size(), (size_t)(101 - 14) * 6);
    for (const ThumbRec& r : stored) {
        const int key = r.nbytes - 1000;
        const bool read = r.sheet <= 11 && key == (r.sheet - 1) * 6 + 1 + r.sheet % 6;
        EXPECT_EQ(r.lastUse, read ? now : 1000 + r.sheet) << key;
    }
}

// The minute a record holds in the open cache; -1 when none is found.
int HeldMinute(PThumbnailer* tn, const DBRecord& rec)
{
    DBRecord found;
    return tn->FindThumbnail(&found, rec) ? (int)found[PTDBFlastuse].GetInt(0) : -1;
}

// A delivery out of a written sheet leaves its record alone until a
// flush, once per record however often it comes; one of the sheet being
// filled is written at once; a record that holds the minute already is
// not written again.
TEST_F(LastUse, DeliveriesWaitForAFlush)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 8);
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, recs);
    const int made = PThumbMinute();
    Now() += 600;
    const int later = PThumbMinute();
    for (int k : {0, 1, 0, 7, 1, 0}) {
        Request rq(k == 1 ? 80 : 320);
        ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[(size_t)k])) << k;
    }
    EXPECT_EQ(tn.PendingLastUse(), 2u);
    EXPECT_EQ(HeldMinute(&tn, recs[0]), made);
    EXPECT_EQ(HeldMinute(&tn, recs[7]), later);
    EXPECT_TRUE(tn.FlushLastUse());
    EXPECT_EQ(tn.PendingLastUse(), 0u);
    for (int k : {0, 1, 7})
        EXPECT_EQ(HeldMinute(&tn, recs[(size_t)k]), later) << k;
    EXPECT_EQ(HeldMinute(&tn, recs[2]), made);
    EXPECT_EQ(ThumbCount(tn), 8);
    Request rq;
    ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[0]));
    EXPECT_EQ(tn.PendingLastUse(), 0u);
    EXPECT_TRUE(tn.FlushLastUse());
    EXPECT_EQ(msgs.Count(DMCdata), 0);
}

// Whatever reads the minutes or changes the records writes them first:
// none is lost, none is written over a record that went.
TEST_F(LastUse, MaintenanceWritesPendingMinutesFirst)
{
    const struct {
        const char* name;
        void (*op)(PThumbnailer* tn, const std::vector<DBRecord>& recs);
        bool kept;  // the delivered record stays
    } cases[] = {
        {"sync", [](PThumbnailer* tn, const std::vector<DBRecord>&) { tn->SyncCache(); }, true},
        {"deleting another sheet's thumbnail",
         [](PThumbnailer* tn, const std::vector<DBRecord>& recs) {
             tn->DeleteThumbnail(recs[6]);
         },
         true},
        {"purge", [](PThumbnailer* tn, const std::vector<DBRecord>&) { tn->SetCacheSize(1); },
         false},
        {"close",
         [](PThumbnailer* tn, const std::vector<DBRecord>&) { tn->SetCacheDirectory(nullptr); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir d;
        std::vector<DBRecord> recs = MakeRecords(d, 13);
        const std::string cache = d.File("cache");
        mkdir(cache.c_str(), 0755);
        PThumbnailer tn(cache.c_str());
        MakeAll(&tn, recs);
        Now() += 600;
        Request rq;
        ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[1]));
        ASSERT_EQ(tn.PendingLastUse(), 1u);
        msgs.Clear();
        c.op(&tn, recs);
        EXPECT_EQ(tn.PendingLastUse(), 0u);
        EXPECT_EQ(msgs.Count(DMCdata), 0);
        tn.SetCacheDirectory(nullptr);
        const int nbytes = (int)PDBgetField(recs[1], PDBFnbytes).GetInt(0);
        int found = 0;
        for (const ThumbRec& r : ReadRecords(cache)) {
            if (r.nbytes != nbytes)
                continue;
            found++;
            EXPECT_EQ(r.lastUse, PThumbMinute());
        }
        EXPECT_EQ(found, c.kept ? 1 : 0);
    }
}

// A sheet found missing takes its records with it, the one whose minute
// waits among them: nothing comes back at the flush.
TEST_F(LastUse, LostSheetTakesItsPendingRecords)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 13);
    PThumbnailer tn(dir.path().c_str());
    MakeAll(&tn, recs);
    Now() += 600;
    Request rq;
    ASSERT_TRUE(tn.LoadThumbnail(&rq.im, recs[1]));
    ASSERT_EQ(unlink(SheetName(dir.path(), 1).c_str()), 0);
    Request other(40);  // a scale not read yet: the file is wanted
    EXPECT_FALSE(tn.LoadThumbnail(&other.im, recs[2]));
    EXPECT_TRUE(tn.FlushLastUse());
    EXPECT_EQ(ThumbCount(tn), 7);
    EXPECT_EQ(HeldMinute(&tn, recs[1]), -1);
    EXPECT_EQ(HeldMinute(&tn, recs[6]), PThumbMinute() - 10);
}

} // namespace
