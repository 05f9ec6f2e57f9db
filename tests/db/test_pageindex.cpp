// Equality keys, page indices and value sets: keys agree wherever the
// catalog's comparison does, searches through the index find what a scan
// finds, and lists of many or long values cost work in proportion to
// their size.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache.h"
#include "dbpageindex.h"
#include "dbsearch.h"
#include "pdbase.h"
#include "pstrings.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

TEST(EqualityKey, EqualWhereTheComparisonIsEqual)
{
    const struct {
        const char* a;
        const char* b;
    } cases[] = {
        {"Beach", "bEACH"},        {"Subject 42", "subject 042"}, {"x007y1", "X7Y01"},
        {"a1b", "A001b"},          {"", ""},                      {"a01", "A1"},
        {"12345678901234567890123", "0012345678901234567890123"}, {"\xc3\x9c", "\xc3\x9c"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(strcmp_nc(c.a, c.b), 0) << c.a << " / " << c.b;
        EXPECT_EQ(strkey_nc(c.a), strkey_nc(c.b)) << c.a << " / " << c.b;
    }
}

TEST(EqualityKey, DiffersWhereTheComparisonDiffers)
{
    const struct {
        const char* a;
        const char* b;
    } cases[] = {
        {"a0b", "ab"}, {"0", ""}, {"10", "1"}, {"1a", "1b"}, {"a1", "a 1"}, {"\xc3\x9c", "\xc3\xbc"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(strcmp_nc(c.a, c.b), 0) << c.a << " / " << c.b;
        EXPECT_NE(strkey_nc(c.a), strkey_nc(c.b)) << c.a << " / " << c.b;
    }
}

class PageIndexTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    std::string path = dir.File("values.qvc");
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<PDBHeader> header;
    std::unique_ptr<PDBAccess> db;

    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        std::ofstream(path, std::ios::binary);
        file.reset(new std::fstream(path, std::ios::in | std::ios::out | std::ios::binary));
        header.reset(new PDBHeader);
        db.reset(new PDBAccess(header.get(), file.get(), false));
    }
    void TearDown() override
    {
        db->Close();
        db.reset();
    }
    DBRecord Photo(int n)
    {
        DBRecord r(header.get());
        r.SetField(PDBFfile, ("img" + std::to_string(n) + ".jpg").c_str());
        r.SetField(PDBFnbytes, 1000 + n);
        r.SetField(PDBFhashval, 7 * n + 1);
        return r;
    }
    void Add(std::vector<DBRecord>* records)
    {
        ASSERT_EQ(db->AddRecords(records->data(), (int)records->size()), (int)records->size());
        ASSERT_TRUE(db->Sync());
    }
    int Found(int field, const char* text)
    {
        DBRecord lo(header.get());
        lo.SetField(field, text);
        DBSearch search(db.get());
        search.AddSelector(lo, lo, false);
        DBRecordList all(header.get(), 0);
        return search.FindAll(&all);
    }
};

// 100,000 records, each with a keyword of its own: the list's work grows
// as n log n, not as n squared.
TEST_F(PageIndexTest, ManyDistinctValuesListInNearLinearWork)
{
    const int n = 100000;
    std::vector<DBRecord> records;
    for (int k = 0; k < n; k++) {
        records.push_back(Photo(k));
        const std::string word = "word" + std::to_string(k * 7919 % n);
        const char* words[] = {word.c_str(), "common"};
        records.back().SetField(PDBFkeyword, words, 2);
    }
    Add(&records);
    DBValueSet set;
    ASSERT_TRUE(db->ListValues(PDBFkeyword, &set));
    EXPECT_EQ(set.Size(), (size_t)n + 1);
    // Hashing and comparing about 12 bytes a value, twice over, and a
    // sort's n log2 n comparisons: far below the n * n / 2 shifts of
    // sorted insertion.
    const double bound = 40.0 * n + 2.0 * n * std::log2((double)n);
    EXPECT_LT((double)set.Work(), bound);
    const std::vector<const char*> sorted = set.Sorted();
    ASSERT_EQ(sorted.size(), (size_t)n + 1);
    for (size_t k = 1; k < sorted.size(); k++)
        ASSERT_LT(istrcmp(sorted[k - 1], sorted[k]), 0) << k;
    EXPECT_EQ(Found(PDBFkeyword, "WORD00123"), 1);
    EXPECT_EQ(Found(PDBFkeyword, "Common"), n);
}

// A keyword of 10,000 bytes on 1,000 records: each page hashes it once a
// record, the list keeps one copy.
TEST_F(PageIndexTest, LongValueListsAndSearchesInLinearWork)
{
    const std::string longWord(10000, 'k');
    std::vector<DBRecord> records;
    for (int k = 0; k < 1000; k++) {
        records.push_back(Photo(k));
        records.back().SetField(PDBFkeyword, longWord.c_str());
        records.back().SetField(PDBFsubject, k % 2 ? longWord.c_str() : "short");
    }
    Add(&records);
    DBValueSet set;
    ASSERT_TRUE(db->ListValues(PDBFkeyword, &set));
    ASSERT_EQ(set.Size(), 1u);
    EXPECT_EQ(std::string(set.Sorted()[0]), longWord);
    EXPECT_LT(set.Work(), 4u * 1000 * longWord.size());
    EXPECT_EQ(Found(PDBFsubject, longWord.c_str()), 500);
    EXPECT_EQ(Found(PDBFkeyword, std::string(9999, 'K').c_str()), 0);
}

// The index follows additions and deletions between searches without a
// sync, and a search that lets unset fields match still finds them.
TEST_F(PageIndexTest, FollowsChangesBetweenSearches)
{
    std::vector<DBRecord> records;
    for (int k = 0; k < 50; k++) {
        records.push_back(Photo(k));
        records.back().SetField(PDBFsubject, k % 5 ? "Sea" : "Lake 7");
    }
    Add(&records);
    EXPECT_EQ(Found(PDBFsubject, "lake 007"), 10);
    DBRecord more = Photo(99);
    more.SetField(PDBFsubject, "LAKE 7");
    ASSERT_TRUE(db->AddRecord(more));
    EXPECT_EQ(Found(PDBFsubject, "lake 7"), 11);
    ASSERT_EQ(db->DeleteRecords(records.data(), 10), 10);
    EXPECT_EQ(Found(PDBFsubject, "lake 7"), 9);
    DBRecord lo(header.get());
    lo.SetField(PDBFsubject, "Lake 7");
    DBSearch search(db.get());
    search.AddSelector(lo, lo, true);
    DBRecordList all(header.get(), 0);
    EXPECT_EQ(search.FindAll(&all), 9);
    DBValueSet set;
    ASSERT_TRUE(db->ListValues(PDBFsubject, &set));
    EXPECT_EQ(set.Size(), 3u);  // Lake 7, LAKE 7, Sea
}

// Texts the key calls alike but the comparison does not ("0" and "00"
// compare apart when their bytes agree up to the shorter's end): the
// index only proposes, each record is still matched.
TEST_F(PageIndexTest, KeyTwinsAreMatchedOneByOne)
{
    const char* const subjects[] = {"0", "00", "x0y", "x00y", "X1Y", "x01y", "x001y"};
    std::vector<DBRecord> records;
    for (int k = 0; k < 70; k++) {
        records.push_back(Photo(k));
        records.back().SetField(PDBFsubject, subjects[k % 7]);
    }
    Add(&records);
    for (const char* term : subjects) {
        int expected = 0;
        for (int k = 0; k < 70; k++)
            expected += strcmp_nc(term, subjects[k % 7]) == 0;
        EXPECT_EQ(Found(PDBFsubject, term), expected) << term;
    }
}

} // namespace
