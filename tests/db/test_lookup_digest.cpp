// What equality searches give on a catalog, pinned by digests: the records
// a search "is" finds on a text field, in order with their positions, as
// the catalog is changed, undone, redone, synced and opened again. Texts
// differ in letter case and in leading zeros of their digit runs, which
// the catalog's comparison treats as equal. The expected values were taken
// before equality searches were made faster; a change of any of them is a
// change of results, not of speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache.h"
#include "fnv1a.h"
#include "open_file.h"
#include "dbsearch.h"
#include "pdbase.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

struct Digest {
    uint64_t h = FNV1A_BASIS;
    void Add(int64_t v) { h = fnv1a(&v, sizeof v, h); }
    void Add(const char* s) { h = fnv1a(s, std::strlen(s) + 1, h); }
};

void addRecord(Digest* d, const DBRecord& r)
{
    d->Add((int64_t)r.GetNAssigned());
    d->Add((int64_t)r.HashIndex());
    for (int i = 0; i < r.GetNFields(); i++) {
        const DBField& f = r[i];
        d->Add((int64_t)f.GetNV());
        for (int k = 0; k < f.GetNV(); k++)
            d->Add(f.GetString(k) ? f.GetString(k) : "(null)");
    }
}

const char* const kSubjects[] = {"Beach",      "beach",        "BEACH",     "Subject 42",
                                 "subject 042", "Subject 0042", "Subject 420", "Subject 4",
                                 "a0b",        "ab",           "a00b",      "",
                                 "Ünïcode 7",  "ünïcode 007",  "x9y9",      "X09Y009"};
const int kNSubjects = sizeof kSubjects / sizeof kSubjects[0];

DBRecord makeRecord(const DBFieldInfo* table, int n)
{
    DBRecord r(table);
    const std::string file = "IMG_" + std::to_string(n) + ".jpg";
    r.SetField(PDBFfile, file.c_str());
    r.SetField(PDBFnbytes, 5000 + 11 * n);
    r.SetField(PDBFhashval, (int)(((long long)n * 2654435761LL) & 0x7fffffff));
    if (n % 17 != 5)
        r.SetField(PDBFsubject, kSubjects[(n * 7) % kNSubjects]);
    const std::string a = "kw" + std::to_string(n % 13);
    const std::string b = "KW0" + std::to_string(n % 5);
    const char* words[] = {a.c_str(), b.c_str(), (n % 3) ? "Sun" : "sun"};
    if (n % 11 != 2)
        r.SetField(PDBFkeyword, words, 1 + n % 3);
    return r;
}

const int kRecords = 3000;

// Every equality search of the list, batch by batch and whole.
uint64_t lookupDigest(DBAccess* db)
{
    static const char* const subjects[] = {"beach", "Subject 42", "SUBJECT 0042", "ab", "A00B",
                                           "",      "ünïcode 7",  "x09y9",         "nothing"};
    static const char* const keywords[] = {"kw7", "KW07", "kw0", "Kw00", "sun", "kw1", "missing"};
    Digest d;
    for (int pass = 0; pass < 2; pass++) {
        const int field = pass == 0 ? PDBFsubject : PDBFkeyword;
        const int n = pass == 0 ? 9 : 7;
        for (int t = 0; t < n; t++) {
            DBRecord lo(db->GetHeader());
            lo.SetField(field, pass == 0 ? subjects[t] : keywords[t]);
            DBSearch search(db);
            search.AddSelector(lo, lo, false);
            DBRecord found[5];
            int total = 0;
            for (int got; (got = search.FindRecords(found, 5)) > 0; total += got) {
                for (int k = 0; k < got; k++)
                    addRecord(&d, found[k]);
                d.Add((int64_t)search.GetPosition());
            }
            d.Add((int64_t)total);
            DBRecordList all(db->GetHeader(), 0);
            EXPECT_EQ(search.FindAll(&all), total);
            for (int k = 0; k < all.GetSize(); k++)
                addRecord(&d, all[k]);
        }
    }
    return d.h;
}

class LookupDigestTest : public ::testing::Test, protected OpenFileOf<PDBHeader, PDBAccess> {
protected:
    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    std::string path;

    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        path = dir.File("lookup.qvc");
        open();
        std::vector<DBRecord> all;
        for (int n = 0; n < kRecords; n++)
            all.push_back(makeRecord(header.get(), n));
        ASSERT_EQ(db->AddRecords(all.data(), kRecords), kRecords);
        ASSERT_TRUE(db->ClearChanges());
    }
    void TearDown() override
    {
        close();
        CacheObject::tab.budget = 0;
    }
    void open() { OpenFileOf::open(path); }
    // Every 4th record of the first 1200 gets another subject and keyword.
    void Change()
    {
        ASSERT_TRUE(db->Checkpoint("Set", nullptr));
        std::vector<DBRecord> before, after;
        for (int n = 0; n < 1200; n += 4) {
            before.push_back(makeRecord(header.get(), n));
            DBRecord r = makeRecord(header.get(), n);
            r.SetField(PDBFsubject, n % 8 ? "subject 42" : "Beach");
            const char* words[] = {"kw07", "new"};
            r.SetField(PDBFkeyword, words, 2);
            after.push_back(r);
        }
        ASSERT_EQ(db->DeleteRecords(before.data(), (int)before.size()), (int)before.size());
        ASSERT_EQ(db->AddRecords(after.data(), (int)after.size()), (int)after.size());
        ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    }
};

// Undo puts the old records back where the catalog has room, so their
// order differs from the fresh catalog's.
const uint64_t kFresh = 16804191355313750566ull, kChanged = 4928106770016059598ull,
               kUndone = 15110862912541231327ull;

TEST_F(LookupDigestTest, ThroughChangeUndoRedoAndReopen)
{
    EXPECT_EQ(lookupDigest(db.get()), kFresh);
    EXPECT_EQ(lookupDigest(db.get()), kFresh) << "asked twice";
    Change();
    EXPECT_EQ(lookupDigest(db.get()), kChanged);
    ASSERT_NE(db->Undo(), nullptr);
    EXPECT_EQ(lookupDigest(db.get()), kUndone);
    ASSERT_NE(db->Redo(), nullptr);
    EXPECT_EQ(lookupDigest(db.get()), kChanged);
    ASSERT_TRUE(db->Sync());
    open();
    EXPECT_EQ(lookupDigest(db.get()), kChanged);
    EXPECT_EQ(messages.Count(DMCassert) + messages.Count(DMCmemory), 0) << messages.Dump();
}

// A budget of three blocks: pages are purged and read again in between.
TEST_F(LookupDigestTest, SmallBudgetRereadsBlocks)
{
    CacheObject::tab.budget = 3 * DB_BLOCKSIZE;
    open();
    EXPECT_EQ(lookupDigest(db.get()), kFresh);
    Change();
    EXPECT_EQ(lookupDigest(db.get()), kChanged);
    ASSERT_NE(db->Undo(), nullptr);
    EXPECT_EQ(lookupDigest(db.get()), kUndone);
}

} // namespace
