/*
 * Runs DBSearch against a small database file. The fixture defines a table of four fields, fill()
 * stores records whose values follow from their index, and the tests compare what a query finds or
 * deletes with counts worked out by hand. Subjects cycle through four texts, so a fill of 40 holds
 * ten records of each. Conditions are mostly built on the same header as the stored records; the
 * last test builds one on a foreign table to see it refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cache.h"
#include "dbaccess.h"
#include "dbsearch.h"
#include "support/msgcapture.h"

namespace {

// These are field indexes, so they must keep the order of the Field() calls in SetUp().
enum { File, NBytes, Subject, Keyword };

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time from sharing a file.
        path = std::string(BV_BINARY_DIR) + "/test_search_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvc";
        std::remove(path.c_str());
        // The temporary stream creates an empty file, since opening with both in and out fails
        // when the file is missing.
        std::ofstream(path, std::ios::binary);
        file.reset(new std::fstream(path, std::ios::in | std::ios::out | std::ios::binary));
        header.reset(new DBHeader);
        db.reset(new DBAccess(header.get(), file.get(), false));
        // File and NBytes together form the hash key; IdentityTermsPruneByHash fixes both.
        header->Field("File", DBDTstring, "File", DBF_HASHKEY);
        header->Field("NBytes", DBDTint, "Length", DBF_HASHKEY);
        header->Field("Subject", DBDTstring, "Subject");
        header->Field("Keyword", DBDTstring, "Keyword", DBF_ARRAY);
    }
    void TearDown() override
    {
        // DBAccess was given plain pointers to the header and the stream, so it is closed and
        // destroyed before either of them goes.
        db->Close();
        db.reset();
        header.reset();
        file.reset();
        std::remove(path.c_str());
    }
    DBRecord rec(int n, const char* subject)
    {
        DBRecord r(header.get());
        r.SetField(File, ("img" + std::to_string(n) + ".jpg").c_str());
        r.SetField(NBytes, 1000 + n);
        r.SetField(Subject, subject);
        const char* kw[] = {"sun", "sea"};
        // An even index stores only "sun", an odd one both words.
        r.SetField(Keyword, kw, 1 + n % 2);
        return r;
    }
    // A failed ASSERT_TRUE leaves only this function, and the calling test goes on with too few
    // records.
    void fill(int n)
    {
        const char* subjects[] = {"apple", "Cherry", "delta", "banana"};
        for (int i = 0; i < n; i++)
            ASSERT_TRUE(db->AddRecord(rec(i, subjects[i % 4])));
    }
    DBRecord subject(const char* s)
    {
        DBRecord r(header.get());
        r.SetField(Subject, s);
        return r;
    }

    std::string path;
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<DBHeader> header;
    std::unique_ptr<DBAccess> db;
};

TEST_F(SearchTest, RangeIsOrdered)
{
    DBSearch s(db.get());
    // The bounds are given the wrong way round on purpose; "c" must end up as the low one.
    EXPECT_TRUE(s.AddSelector(subject("m"), subject("c")));
    ASSERT_NE(s.GetQuery(), nullptr);
    EXPECT_STREQ(s.GetQuery()->Low()[Subject].GetString(), "c");
    EXPECT_STREQ(s.GetQuery()->High()[Subject].GetString(), "m");
    EXPECT_LT(s.GetPosition(), 0);

    DBRecord lo(header.get()), hi(header.get());
    lo.SetField(NBytes, 50);
    hi.SetField(NBytes, 10);
    // Array elements are ordered pair by pair: z and b change places, while a and c already stand
    // right.
    const char* kl[] = {"z", "a"};
    const char* kh[] = {"b", "c"};
    lo.SetField(Keyword, kl, 2);
    hi.SetField(Keyword, kh, 2);
    EXPECT_TRUE(s.AddSelector(lo, hi));
    // Fetched again because the condition added last is the one expected here.
    const DBQuery* q = s.GetQuery();
    EXPECT_EQ(q->Low()[NBytes].GetInt(), 10);
    EXPECT_EQ(q->High()[NBytes].GetInt(), 50);
    EXPECT_STREQ(q->Low()[Keyword].GetString(0), "b");
    EXPECT_STREQ(q->High()[Keyword].GetString(0), "z");
    EXPECT_STREQ(q->Low()[Keyword].GetString(1), "a");
}

TEST_F(SearchTest, FindAllAndResume)
{
    fill(40);
    DBSearch s(db.get());
    // "apple" sorts below "b" and "delta" after "d", being longer. "Cherry" is inside only because
    // case is ignored.
    ASSERT_TRUE(s.AddSelector(subject("b"), subject("d")));
    DBRecordList list;
    EXPECT_EQ(s.FindAll(&list), 20); // banana and Cherry
    EXPECT_EQ(list.GetSize(), 20);
    for (int i = 0; i < list.GetSize(); i++) {
        std::string subj = list[i][Subject].GetString();
        EXPECT_TRUE(subj == "banana" || subj == "Cherry") << subj;
    }

    // FindAll() has run to the end, so the search must be rewound. Batches of up to three must
    // then resume where the last one stopped to reach 20 again.
    s.Reset();
    DBRecord some[3];
    int total = 0, got;
    while ((got = s.FindRecords(some, 3)) > 0)
        total += got;
    EXPECT_EQ(total, 20);
    EXPECT_EQ(s.FindRecords(some, 0), 0);
}

TEST_F(SearchTest, TwoConditionsAreJoinedByOr)
{
    fill(40);
    DBSearch s(db.get());
    ASSERT_TRUE(s.AddSelector(subject("apple")));
    // Ten "apple" plus ten "delta", the latter found despite the capitals.
    ASSERT_TRUE(s.AddSelector(subject("DELTA")));
    ASSERT_NE(s.GetQuery()->Next(), nullptr);
    DBRecordList list;
    EXPECT_EQ(s.FindAll(&list), 20);
}

TEST_F(SearchTest, IdentityTermsPruneByHash)
{
    fill(300);
    DBSearch s(db.get());
    DBRecord a = rec(7, "x"), b = rec(250, "y");
    DBRecord ka(header.get()), kb(header.get());
    // Only the hash key fields are copied, so the subjects "x" and "y", which no stored record
    // has, don't take part in the search.
    for (int f : {File, NBytes}) {
        ka.SetField(f, a[f]);
        kb.SetField(f, b[f]);
    }
    ASSERT_TRUE(s.AddSelector(ka));
    ASSERT_TRUE(s.AddSelector(kb));
    DBRecordList list;
    EXPECT_EQ(s.FindAll(&list), 2);
    EXPECT_NE(s.GetQuery()->GetHashSet(), nullptr);
    EXPECT_EQ(s.GetQuery()->GetHashSet()->Length(), DB_HASHSETLEN);
}

TEST_F(SearchTest, DeleteMatching)
{
    fill(40);
    DBSearch s(db.get());
    ASSERT_TRUE(s.AddSelector(subject("apple")));
    // Indexes 0, 4, 8 and so on up to 36 hold "apple", ten of the 40.
    EXPECT_EQ(s.DeleteMatching(), 10);
    EXPECT_EQ(db->TotalRecords(), 30);
    DBRecordList list;
    EXPECT_EQ(s.FindAll(&list), 0);
    EXPECT_EQ(list.GetSize(), 0);
}

TEST_F(SearchTest, RefusedConditions)
{
    bvtest::MessageCapture mc;
    // With no database set, adding a condition and searching both fail quietly, even with a null
    // result array.
    DBSearch none;
    EXPECT_FALSE(none.AddSelector(subject("a")));
    EXPECT_FALSE(none.SetDB(nullptr));
    EXPECT_EQ(none.FindRecords(nullptr, 1), 0);

    DBSearch s(db.get());
    DBRecord empty(header.get());
    // A record with no field assigned gives nothing to search for.
    EXPECT_FALSE(s.AddSelector(empty));

    // Another table: names are matched, kinds checked.
    DBFieldInfo other;
    // Each field breaks a different rule: Subject is a number here but text in the database,
    // Keyword gets two low values against one high, and File is an array here but a single value
    // there.
    other.Field("Subject", DBDTint);
    other.Field("Keyword", DBDTstring, nullptr, DBF_ARRAY);
    other.Field("File", DBDTstring, nullptr, DBF_ARRAY);
    DBRecord lo(&other), hi(&other);
    lo.SetField(0, 5);
    const char* two[] = {"a", "b"};
    lo.SetField(1, two, 2);
    hi.SetField(1, "a");
    lo.SetField(2, two, 2);
    EXPECT_FALSE(s.AddSelector(lo, hi));
    EXPECT_TRUE(mc.Contains(DMCwarning, "Type mismatch for query field Subject") ||
                mc.Contains(DMCwarning, "Cannot assign query field Subject"));
    EXPECT_TRUE(mc.Contains(DMCwarning, "Pair mismatch in query field Keyword"));
    EXPECT_TRUE(mc.Contains(DMCwarning, "Cannot assign query field File"));
    // A refused field must not leave half a bound behind in the query.
    EXPECT_EQ(s.GetQuery()->Low().GetNAssigned(), 0);
}

} // namespace
