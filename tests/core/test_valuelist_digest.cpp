// What the List of a field and a search "is" show, pinned: the list text
// of text, number and list fields and the records found, on a catalog of
// several blocks, after a change, its undo and redo and a reopening. The
// expected values were taken before value lists and equality searches
// were made faster; a change of any of them is a change of results.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/searchfixture.h"
#include "fnv1a.h"
#include "psearch.h"

namespace {

uint64_t fnv(const std::string& text, uint64_t h = FNV1A_BASIS)
{
    return fnv1a(text.data(), text.size(), h);
}

class ValueListDigestTest : public bvtest::SearchCatalogTest {
protected:
    static const int kMany = 1500;

    static DBRecord Item(int n, const char* subject)
    {
        DBRecord r = Rec(n, subject, (float)(n % 90) - 45.5f, (float)(n % 7), 1.f, n % 6);
        const std::string a = "kw" + std::to_string(n % 13);
        const std::string b = "KW0" + std::to_string(n % 5);
        const char* words[] = {a.c_str(), b.c_str(), (n % 3) ? "Sun" : "sun"};
        if (n % 11 != 2)
            r.SetField(PDBFkeyword, words, 1 + n % 3);
        return r;
    }
    void SetUp() override
    {
        bvtest::SearchCatalogTest::SetUp();
        static const char* const subjects[] = {"Beach", "beach", "Subject 42", "subject 042",
                                               "Subject 420", "", "Ünïcode 7"};
        std::vector<DBRecord> many;
        for (int n = 0; n < kMany; n++)
            many.push_back(Item(100 + n, subjects[n % 7]));
        AddRecords(many);
        ctx()->Clear(nullptr);
    }
    // Every list and search of the pin, as one digest.
    uint64_t Lists()
    {
        const DBFieldInfo* table = SearchFieldTable();
        uint64_t h = FNV1A_BASIS;
        for (const char* name : {"Keyword", "Subject", "Quality", "Latitude", "Owner", "Altitude"})
            h = fnv(listValues(table->GetID(name)), h);
        for (const char* term : {"beach", "SUBJECT 0042", "ünïcode 07", "100% lake", "none"}) {
            SearchTerms t;
            t.first = {"Subject", SH_IS, term, ""};
            SearchQuery q;
            EXPECT_TRUE(q.SearchCatalog(&t, nullptr));
            for (const std::string& f : Files(ctx()->Display()))
                h = fnv(f + "\n", h);
            h = fnv("--\n", h);
        }
        SearchTerms t;
        t.first = {"Keyword", SH_IS, "KW07", ""};
        SearchQuery q;
        EXPECT_TRUE(q.SearchCatalog(&t, nullptr));
        for (const std::string& f : Files(ctx()->Display()))
            h = fnv(f + "\n", h);
        ctx()->Clear(nullptr);
        return h;
    }
    // A keyword on every 5th catalog record, as one named change.
    void Change()
    {
        PDBAccess* db = ctx()->GetDB();
        std::vector<DBRecord> before, after;
        for (int n = 0; n < kMany; n += 5) {
            DBRecord r;
            ASSERT_EQ(db->GetRecords(&r, 1, kRecords + n), 1);
            before.push_back(r);
            r.SetField(PDBFkeyword, "zz added");
            r.SetField(PDBFsubject, "Beach");
            after.push_back(r);
        }
        ASSERT_TRUE(db->Checkpoint("Add Keyword", nullptr));
        ASSERT_EQ(db->DeleteRecords(before.data(), (int)before.size()), (int)before.size());
        ASSERT_EQ(db->AddRecords(after.data(), (int)after.size()), (int)after.size());
        ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    }
};

TEST_F(ValueListDigestTest, FirstLines)
{
    const DBFieldInfo* table = SearchFieldTable();
    const std::string keywords = listValues(table->GetID("Keyword"));
    EXPECT_EQ(keywords.substr(0, keywords.find("\n\n")), "21 values for Keyword for Search:");
    EXPECT_EQ(keywords.substr(keywords.find("\n\n") + 2, 15), "KW00\nKW01\nKW02\n");
}

TEST_F(ValueListDigestTest, ThroughChangeUndoRedoAndReopen)
{
    const uint64_t fresh = 6747936294412328730ull, changed = 8043319861024429163ull;
    EXPECT_EQ(Lists(), fresh);
    EXPECT_EQ(Lists(), fresh) << "asked twice";
    Change();
    EXPECT_EQ(Lists(), changed);
    ASSERT_NE(ctx()->GetDB()->Undo(), nullptr);
    EXPECT_EQ(Lists(), fresh);
    ASSERT_NE(ctx()->GetDB()->Redo(), nullptr);
    EXPECT_EQ(Lists(), changed);
    ASSERT_TRUE(ctx()->SyncDB());
    const std::string path = ctx()->GetDBPath();
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    EXPECT_EQ(Lists(), changed);
}

// The display's own values join the catalog's.
TEST_F(ValueListDigestTest, DisplayValuesJoin)
{
    ShowCatalog();
    ctx()->Display()[3].SetField(PDBFkeyword, "only shown");
    const std::string text = listValues(SearchFieldTable()->GetID("Keyword"));
    EXPECT_EQ(text.substr(0, text.find("\n\n")), "22 values for Keyword for Search:");
    EXPECT_NE(text.find("\nonly shown\n"), std::string::npos);
}

} // namespace
