// Looking up thumbnails by identity: what a whole session of requests,
// deliveries, flushes, purges, deletions, a lost sheet and a reopening
// finds at each step, and the database file it leaves.
#include "test_thumb_util.h"

#include <cstdlib>
#include <random>
#include <unistd.h>

#include "jrandom.h"
#include "support/tempfile.h"

using namespace thumbt;

namespace {

// The codecs dither: each session starts from the same numbers.
class ThumbIndex : public ThumbTest {
protected:
    void SetUp() override
    {
        ThumbTest::SetUp();
        jr_srand(7);
        std::srand(7);
    }
};

// One line per identity: what FindThumbnail answers for it.
std::string Probe(PThumbnailer* tn, const std::vector<DBRecord>& universe, const char* step)
{
    std::string out = std::string("# ") + step + "\n";
    char line[160];
    for (size_t k = 0; k < universe.size(); k++) {
        DBRecord found;
        if (!tn->FindThumbnail(&found, universe[k])) {
            std::snprintf(line, sizeof line, "%zu -\n", k);
            out += line;
            continue;
        }
        const DBField& r = found[PTDBFrectangle];
        std::snprintf(line, sizeof line, "%zu %d %d %d %d %d/%d %d %d %d %d\n", k,
                      found[PTDBFnbytes].GetInt(0), found[PTDBFhashval].GetInt(0),
                      found[PTDBFimageid].GetInt(0), found[PTDBFimagebytes].GetInt(0),
                      found[PTDBFlastuse].GetInt(0), r.GetNV(), r.GetInt(0), r.GetInt(1),
                      r.GetInt(2), r.GetInt(3));
        out += line;
    }
    PThumbnailerStats st;
    if (tn->GetCacheStats(&st)) {
        std::snprintf(line, sizeof line, "= %ld %ld %d\n", st.nthumbs, st.curSize, tn->NextSheet());
        out += line;
    }
    return out;
}

void Load(PThumbnailer* tn, const DBRecord& rec, int side = 320)
{
    Request rq(side);
    tn->LoadThumbnail(&rq.im, rec);
}

std::string RecordsText(const std::string& cache)
{
    std::string out;
    char line[120];
    for (const ThumbRec& r : ReadRecords(cache)) {
        std::snprintf(line, sizeof line, "%d %d %d %d %d", r.nbytes, r.hash, r.sheet, r.bytes,
                      r.lastUse);
        out += line;
        for (int v : r.rect)
            out += " " + std::to_string(v);
        out += "\n";
    }
    return out;
}

// Every answer along the way and the file at the end are those the cache
// has always given: a faster lookup must not change one of them.
TEST_F(ThumbIndex, SessionAnswersAndFileStayAsTheyWere)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 26, 200, 150);
    std::vector<DBRecord> universe = recs;
    // Another file of the same bytes has the same identity.
    const std::string twin = dir.File("twin.jpg");
    WriteText(twin, bvtest::ReadFile(dir.File("img0.jpg")));
    universe.push_back(RecordOf(twin));
    universe.push_back(FakeIdentity(5));  // never cached
    universe.push_back(DBRecord(&PDBFInfo));  // no identity at all
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    std::string trace;
    {
        PThumbnailer tn(cache.c_str());
        trace += Probe(&tn, universe, "empty");
        MakeAll(&tn, std::vector<DBRecord>(recs.begin(), recs.begin() + 14));
        trace += Probe(&tn, universe, "two sheets and two");
        Now() += 90;
        for (int k : {0, 7, 13, 3, 7})
            Load(&tn, recs[(size_t)k], k % 2 ? 80 : 320);
        trace += Probe(&tn, universe, "delivered");
        tn.FlushLastUse();
        trace += Probe(&tn, universe, "flushed");
        MakeAll(&tn, std::vector<DBRecord>(recs.begin() + 14, recs.end()));
        trace += Probe(&tn, universe, "five sheets");
        Now() += 3600;
        for (int k : {20, 25, 1, 24})
            Load(&tn, recs[(size_t)k], 160);
        Load(&tn, universe[26]);
        trace += Probe(&tn, universe, "delivered later");
        tn.SyncCache();
        trace += Probe(&tn, universe, "synced");
        tn.DeleteThumbnail(recs[8]);
        trace += Probe(&tn, universe, "deleted from a written sheet");
        tn.DeleteThumbnail(recs[25]);
        trace += Probe(&tn, universe, "deleted from the sheet being filled");
        unlink(SheetName(cache, 3).c_str());
        Load(&tn, recs[12], 40);
        trace += Probe(&tn, universe, "lost sheet");
        Now() += 600;
        for (int k : {19, 2, 0})
            Load(&tn, recs[(size_t)k]);
        tn.SetCacheSize(40);
        trace += Probe(&tn, universe, "purged");
        tn.SetCacheSize(-1);
        Now() += 60;
        MakeAll(&tn, std::vector<DBRecord>(recs.begin() + 6, recs.begin() + 13));
        Load(&tn, recs[3]);
        trace += Probe(&tn, universe, "made again");
    }
    {
        Now() += 60;
        PThumbnailer tn(cache.c_str());
        trace += Probe(&tn, universe, "reopened");
        for (int k : {6, 9, 21})
            Load(&tn, recs[(size_t)k]);
        tn.DeleteThumbnail(recs[21]);
        MakeAll(&tn, std::vector<DBRecord>(recs.begin() + 14, recs.begin() + 16));
        trace += Probe(&tn, universe, "after reopening");
    }
    const std::string records = RecordsText(cache);
    const std::string file = bvtest::ReadFile(cache + "/tncache.qvc");
    EXPECT_EQ(fnv1a_catalog(trace), 0xd9229053aac1e085ull) << std::hex << fnv1a_catalog(trace) << "\n" << trace;
    EXPECT_EQ(fnv1a_catalog(records), 0x80f3738f695f1d3dull) << std::hex << fnv1a_catalog(records) << "\n" << records;
    EXPECT_EQ(fnv1a_catalog(file), 0xef76a394b6d2bd04ull) << std::hex << fnv1a_catalog(file) << " " << file.size();
}

// A made-up record of sheet with the identity of FakeIdentity(key).
struct MadeUp {
    int key, sheet, cell, lastUse, bytes;
    std::vector<int> nbytes;  // empty: 1000 + key; several leave it unset
};

void AddMadeUp(DBAccess* db, const DBFieldInfo* table, const MadeUp& m)
{
    DBRecord r(table);
    const int rect[4] = {(m.cell % 3) * 320, (m.cell / 3) * 320, (m.cell % 3) * 320 + 320,
                         (m.cell / 3) * 320 + 200};
    if (m.nbytes.empty())
        r.SetField(PTDBFnbytes, 1000 + m.key);
    else
        r.SetField(PTDBFnbytes, m.nbytes.data(), (int)m.nbytes.size());
    r.SetField(PTDBFhashval, 7 * m.key);
    r.SetField(PTDBFimageid, m.sheet);
    r.SetField(PTDBFimagebytes, m.bytes);
    r.SetField(PTDBFrectangle, rect, 4);
    r.SetField(PTDBFlastuse, m.lastUse);
    ASSERT_TRUE(db->AddRecord(r));
}

// Thirty sheets of 100 Kbytes, four of them real, with identities found
// twice (on two sheets, twice the same record, twice on one sheet) and a
// record without a size: the database's first match answers.
void BuildTwins(const bvtest::TempDir& dir)
{
    const std::string sheet = RealSheet(dir);
    std::fstream f(dir.path() + "/tncache.qvc",
                   std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    PTDBHeader header;
    DBAccess db;
    ASSERT_TRUE(db.Init(&header, &f, false));
    for (int s = 1; s <= 30; s++) {
        for (int k = 0; k < 6; k++)
            AddMadeUp(&db, &header, {(s - 1) * 6 + k + 1, s, k, 1000 + (s * 7) % 30,
                                     PTshareBytes(100 * 1024, 6, k), {}});
        if (s == 2)
            AddMadeUp(&db, &header, {7, 2, 0, 1000 + 14, PTshareBytes(100 * 1024, 6, 0), {}});
        if (s == 3)
            AddMadeUp(&db, &header, {13, 3, 4, 1000 + 21, 0, {}});
        if (s == 29)
            AddMadeUp(&db, &header, {101, 29, 5, 1000, 0, {1100, 1101}});
        if (s == 30)
            AddMadeUp(&db, &header, {1, 30, 2, 1000 + 30, 0, {}});
        const std::string path = SheetName(dir.path(), s);
        if (s <= 4)
            WriteText(path, sheet);
        else
            std::ofstream(path, std::ios::binary) << std::string(100 * 1024, 'x');
    }
    ASSERT_TRUE(db.Close());
    header.Attach(nullptr, true);
}

// The same for a cache the program never made: twins, a record without a
// size, a purge of part of it, a lost sheet, deletion of a twin.
TEST_F(ThumbIndex, MadeUpTwinsAnswerAsTheyWere)
{
    BuildTwins(dir);
    std::vector<DBRecord> universe;
    for (int key = 0; key <= 182; key++)
        universe.push_back(FakeIdentity(key));
    std::string trace;
    {
        PThumbnailer tn(dir.path().c_str());
        trace += Probe(&tn, universe, "opened");
        Now() += 600;
        for (int key : {1, 7, 13, 20, 1, 101})
            Load(&tn, universe[(size_t)key], key % 2 ? 80 : 320);
        trace += Probe(&tn, universe, "delivered");
        tn.FlushLastUse();
        trace += Probe(&tn, universe, "flushed");
        tn.SetCacheSize(2500);
        trace += Probe(&tn, universe, "purged");
        tn.DeleteThumbnail(universe[7]);
        trace += Probe(&tn, universe, "deleted a twin");
        unlink(SheetName(dir.path(), 3).c_str());
        Load(&tn, universe[14], 40);
        trace += Probe(&tn, universe, "lost sheet");
        std::vector<DBRecord> recs = MakeRecords(dir, 8, 200, 150, 50);
        MakeAll(&tn, recs);
        tn.DeleteThumbnail(universe[1]);
        trace += Probe(&tn, universe, "made and deleted");
    }
    {
        PThumbnailer tn(dir.path().c_str());
        trace += Probe(&tn, universe, "reopened");
    }
    const std::string records = RecordsText(dir.path());
    const std::string file = bvtest::ReadFile(dir.path() + "/tncache.qvc");
    EXPECT_EQ(fnv1a_catalog(trace), 0xe5b7c0a78b2f2a52ull) << std::hex << fnv1a_catalog(trace) << "\n" << trace;
    EXPECT_EQ(fnv1a_catalog(records), 0x5a44ad73c4713d7eull) << std::hex << fnv1a_catalog(records) << "\n" << records;
    EXPECT_EQ(fnv1a_catalog(file), 0xa930e7fb70eec15eull) << std::hex << fnv1a_catalog(file) << " " << file.size();
}

// FindThumbnail and the database's search give the same record, field
// by field, or both nothing.
void ExpectSameAnswer(PThumbnailer* tn, const DBRecord& rec, const std::string& what)
{
    DBRecord fast, slow;
    const bool a = tn->FindThumbnail(&fast, rec);
    const bool b = tn->SearchThumbnail(&slow, rec);
    ASSERT_EQ(a, b) << what;
    for (int f = 0; a && f < PTDBnfields; f++) {
        const DBField& x = fast[f];
        const DBField& y = slow[f];
        ASSERT_EQ(x.GetDT(), y.GetDT()) << what << " field " << f;
        ASSERT_EQ(x.GetNV(), y.GetNV()) << what << " field " << f;
        for (int i = 0; i < x.GetNV(); i++)
            ASSERT_EQ(x.GetInt(i), y.GetInt(i)) << what << " field " << f << " value " << i;
    }
}

// One random step of a session over pictures and made-up identities.
void RandomStep(PThumbnailer* tn, const std::string& folder, const std::vector<DBRecord>& pictures,
                const std::vector<DBRecord>& universe, std::mt19937* rng, std::string* what)
{
    auto pick = [rng](const std::vector<DBRecord>& v) -> const DBRecord& {
        return v[(*rng)() % v.size()];
    };
    const int op = (int)((*rng)() % 20);
    *what = "op " + std::to_string(op);
    if (op < 6) {
        Request rq(320);
        tn->GetThumbnail(&rq.im, pick(pictures));
    } else if (op < 11) {
        Load(tn, pick(universe), 40 << ((*rng)() % 4));
    } else if (op < 13) {
        Now() += (long)((*rng)() % 200);
    } else if (op == 13) {
        tn->FlushLastUse();
    } else if (op == 14) {
        tn->SyncCache();
    } else if (op == 15) {
        tn->DeleteThumbnail(pick(universe));
    } else if (op == 16) {
        tn->SetCacheSize((long)((*rng)() % 3000));
        tn->SetCacheSize(-1);
    } else if (op == 17) {
        unlink(SheetName(folder, 1 + (int)((*rng)() % (unsigned)tn->NextSheet())).c_str());
    } else if (op == 18) {
        tn->SetCacheDirectory(nullptr);
        tn->SetCacheDirectory(folder.c_str());
    } else {
        Request rq(80);
        tn->QuickThumb(&rq.im, pick(universe));
    }
}

// After any sequence of requests, deliveries, flushes, syncs, purges,
// deletions, lost sheets and reopenings, every identity gets what a
// search of the database gives: in a cache the program made and in one
// with twins and a record without a size.
TEST_F(ThumbIndex, AnswersAsTheSearchDoesAfterRandomSessions)
{
    for (const bool twins : {false, true}) {
        for (unsigned seed = 1; seed <= 4; seed++) {
            SCOPED_TRACE((twins ? "twins, seed " : "fresh, seed ") + std::to_string(seed));
            bvtest::TempDir d;
            if (twins)
                BuildTwins(d);
            std::vector<DBRecord> pictures = MakeRecords(d, 20, 120, 90, 100);
            const std::string twin = d.File("twin.jpg");
            WriteText(twin, bvtest::ReadFile(d.File("img100.jpg")));
            pictures.push_back(RecordOf(twin));
            std::vector<DBRecord> universe = pictures;
            for (int key = 0; key <= 182; key += twins ? 1 : 20)
                universe.push_back(FakeIdentity(key));
            PThumbnailer tn(d.path().c_str());
            std::mt19937 rng(seed);
            for (int step = 0; step < 60; step++) {
                std::string what;
                RandomStep(&tn, d.path(), pictures, universe, &rng, &what);
                what = "step " + std::to_string(step) + " " + what;
                for (size_t k = 0; k < universe.size(); k++)
                    ExpectSameAnswer(&tn, universe[k], what + " identity " + std::to_string(k));
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A thumbnail record of identity (1000 + key, 7 * key) on sheet; rect of
// n values.
DBRecord IndexRecord(const DBFieldInfo* table, int key, int sheet, int n = 4)
{
    DBRecord r(table);
    const int rect[4] = {0, 320, 300, 560};
    r.SetField(PTDBFnbytes, 1000 + key);
    r.SetField(PTDBFhashval, 7 * key);
    r.SetField(PTDBFimageid, sheet);
    r.SetField(PTDBFimagebytes, 500 + key);
    r.SetField(PTDBFrectangle, rect, n);
    r.SetField(PTDBFlastuse, 3000 + key);
    return r;
}

uint64_t KeyOf(int key)
{
    return PThumbKey(1000 + key, 7 * key);
}

// One pass answers each identity one record holds with its values, none
// held with nothing, and leaves twins and records it cannot keep to the
// search; changes it is told of keep it so; a record of two sizes leaves
// everything to the search.
TEST_F(ThumbIndex, IndexAnswersFromOnePassAndWhatItIsTold)
{
    std::fstream f(dir.File("tncache.qvc"),
                   std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    PTDBHeader header;
    DBAccess db;
    ASSERT_TRUE(db.Init(&header, &f, false));
    for (int key = 1; key <= 5; key++)
        ASSERT_TRUE(db.AddRecord(IndexRecord(&header, key, key)));
    ASSERT_TRUE(db.AddRecord(IndexRecord(&header, 6, 1)));
    ASSERT_TRUE(db.AddRecord(IndexRecord(&header, 6, 2)));
    ASSERT_TRUE(db.AddRecord(IndexRecord(&header, 7, 1, 3)));
    DBRecord nameless = IndexRecord(&header, 8, 1);
    nameless.ClearField(PTDBFhashval);
    ASSERT_TRUE(db.AddRecord(nameless));

    PThumbIndex index;
    index.Build(&db);
    ASSERT_TRUE(index.Usable());
    const struct {
        int key;
        PThumbIndex::Answer answer;
    } cases[] = {{1, PThumbIndex::PTIknown},  {5, PThumbIndex::PTIknown},
                 {6, PThumbIndex::PTIsearch}, {7, PThumbIndex::PTIsearch},
                 {8, PThumbIndex::PTIabsent}, {9, PThumbIndex::PTIabsent}};
    for (const auto& c : cases)
        EXPECT_EQ(index.Find(KeyOf(c.key), nullptr, &header), c.answer) << c.key;
    DBRecord got;
    ASSERT_EQ(index.Find(KeyOf(3), &got, &header), PThumbIndex::PTIknown);
    EXPECT_TRUE(got == IndexRecord(&header, 3, 3));

    DBRecord added[2] = {IndexRecord(&header, 9, 4), IndexRecord(&header, 1, 5)};
    index.Added(added, 2, 2);
    EXPECT_EQ(index.Find(KeyOf(9), nullptr, &header), PThumbIndex::PTIknown);
    EXPECT_EQ(index.Find(KeyOf(1), nullptr, &header), PThumbIndex::PTIsearch);
    DBRecord gone = IndexRecord(&header, 2, 2);
    index.Deleted(&gone, 1, 1);
    EXPECT_EQ(index.Find(KeyOf(2), nullptr, &header), PThumbIndex::PTIabsent);
    DBRecord kept = IndexRecord(&header, 3, 3);
    index.Deleted(&kept, 1, 0);
    EXPECT_EQ(index.Find(KeyOf(3), nullptr, &header), PThumbIndex::PTIknown);
    DBRecord other = IndexRecord(&header, 4, 1);  // not the record held
    index.Deleted(&other, 1, 1);
    EXPECT_EQ(index.Find(KeyOf(4), nullptr, &header), PThumbIndex::PTIsearch);
    DBRecord one = IndexRecord(&header, 6, 2);
    index.Searched(KeyOf(6), &one, 1);
    ASSERT_EQ(index.Find(KeyOf(6), &got, &header), PThumbIndex::PTIknown);
    EXPECT_TRUE(got == one);
    index.Searched(KeyOf(5), nullptr, 0);
    EXPECT_EQ(index.Find(KeyOf(5), nullptr, &header), PThumbIndex::PTIabsent);

    // Only a table that lets NBytes hold several values makes such a record.
    DBFieldInfo wideTable = header;
    wideTable.Field("NBytes", DBDTint, nullptr, DBF_ARRAY | DBF_HASHKEY);
    DBRecord wide = IndexRecord(&wideTable, 10, 1);
    const int sizes[2] = {1010, 1011};
    ASSERT_TRUE(wide.SetField(PTDBFnbytes, sizes, 2));
    index.Added(&wide, 1, 1);
    EXPECT_FALSE(index.Usable());
    EXPECT_EQ(index.Find(KeyOf(9), nullptr, &header), PThumbIndex::PTIsearch);
    EXPECT_EQ(index.Find(KeyOf(12), nullptr, &header), PThumbIndex::PTIsearch);
    db.Close();
    header.Attach(nullptr, true);
}

} // namespace
