// A page makes the views of records stored whole only when its records are
// first read: those views must read, hash and delete as views made from
// the file do, on any number of the delete's threads. Run under
// ThreadSanitizer as well as plainly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "titled_catalog.h"

#include "fnv1a.h"

namespace {

class LazyViewsTest : public TitledCatalogTest {
protected:
    LazyViewsTest() : TitledCatalogTest({"lazy.qvc", 'q', 200, 7000, {"snow", "hut", "ski"}}) {}

    std::vector<DBRecord> titled(int from, int to, int step, const char* title)
    {
        std::vector<DBRecord> v;
        for (int n = from; n < to; n += step)
            v.push_back(rec(n, title));
        return v;
    }
    // Each record's text and hash index, as GetRecords gives them.
    std::vector<std::string> readAll()
    {
        std::vector<DBRecord> got((size_t)db.db->TotalRecords());
        EXPECT_EQ(db.db->GetRecords(got.data(), (int)got.size(), 0), (int)got.size());
        std::vector<std::string> seen;
        for (const DBRecord& r : got) {
            std::ostringstream text;
            r.Write(&text, '\t');
            seen.push_back(text.str() + " #" + std::to_string(r.HashIndex()));
        }
        return seen;
    }
    // Appends to got digests of every record's text and hash index, then,
    // synced and closed, of the file.
    void digestAndClose(std::vector<uint64_t>* got)
    {
        std::string texts;
        for (const std::string& s : readAll())
            texts += s + "\n";
        got->push_back(fnv1a(texts.data(), texts.size()));
        EXPECT_TRUE(db.db->Sync());
        db.close();
        const std::string bytes = bvtest::ReadFile(path);
        got->push_back(fnv1a(bytes.data(), bytes.size()));
    }
};

// One page holding whole records, then one of another table (its fields
// in another order, so mapped and viewed at once), then whole ones again,
// then one without a key: read before any view is made, and again from
// the file.
TEST_F(LazyViewsTest, LateViewsReadAsViewsOfTheFile)
{
    open();
    const std::vector<DBRecord> first = titled(0, 20, 1, "Dawn");
    ASSERT_EQ(db.db->AddRecords(first.data(), (int)first.size()), 20);
    DBFieldInfo other;
    other.Field("Title", DBDTstring);
    other.Field("NBytes", DBDTint);
    other.Field("File", DBDTstring);
    DBRecord mapped(&other);
    mapped.SetField(0, "Noon");
    mapped.SetField(1, 6999);
    mapped.SetField(2, "/photos/mapped.jpg");
    ASSERT_TRUE(db.db->AddRecord(mapped));
    const std::vector<DBRecord> second = titled(20, 40, 1, "Dusk");
    ASSERT_EQ(db.db->AddRecords(second.data(), (int)second.size()), 20);
    DBRecord keyless(db.header.get());
    keyless.SetField(TITLE_F, "no key");
    ASSERT_TRUE(db.db->AddRecord(keyless));
    ASSERT_EQ(db.db->NextPage(), nullptr) << "one page";

    const std::vector<std::string> late = readAll();
    ASSERT_EQ(late.size(), 42u);
    EXPECT_NE(late[20].find("Noon"), std::string::npos);
    EXPECT_NE(late[41].find(" #-1"), std::string::npos) << late[41];
    ASSERT_TRUE(db.db->Sync());
    db.close();
    open();
    EXPECT_EQ(readAll(), late);
    for (const bvtest::Message& m : messages.All())
        EXPECT_NE(m.cls, DMCassert) << m.text;
}

// Pages whose first records were read (their views made) and whose later
// ones were not, the delete taking records of both straight after: its
// helper threads compare the views the caller's thread made for them.
TEST_F(LazyViewsTest, ThreadsDeleteFromLateViewsAsOneThreadDoes)
{
    const auto run = [this](int threads) {
        const int before = DBAccess::SetDeleteThreads(threads);
        std::remove(path.c_str());
        open();
        messages.Clear();
        std::vector<uint64_t> got;
        const std::vector<DBRecord> early = titled(0, 6000, 2, "Dawn");
        const std::vector<DBRecord> later = titled(1, 6000, 2, "Dusk");
        EXPECT_EQ(db.db->AddRecords(early.data(), (int)early.size()), 3000);
        EXPECT_EQ(readAll().size(), 3000u);
        EXPECT_EQ(db.db->AddRecords(later.data(), (int)later.size()), 3000);
        const std::vector<DBRecord> doomed = titled(0, 6000, 3, "Dawn");
        const std::vector<DBRecord> doomedLater = titled(1, 6000, 3, "Dusk");
        std::vector<DBRecord> both(doomed);
        both.insert(both.end(), doomedLater.begin(), doomedLater.end());
        got.push_back((uint64_t)db.db->DeleteRecords(both.data(), (int)both.size()));
        digestAndClose(&got);
        std::string said;
        for (const bvtest::Message& m : messages.All())
            said += m.text + "\n";
        got.push_back(fnv1a(said.data(), said.size()));
        DBAccess::SetDeleteThreads(before);
        return got;
    };
    const std::vector<uint64_t> serial = run(1);
    EXPECT_EQ(serial[0], 1000u + 1000u);
    for (int threads : {2, 4, 7}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(run(threads), serial);
    }
}

// The delete compares records no view was made for through one view lent
// to each of them in turn: it must find what views made for them find,
// over pages of two row widths (a field added between them) and a record
// that differs from a stored one only in the field its row lacks.
TEST_F(LazyViewsTest, LentViewsDeleteAsMadeViewsDo)
{
    const auto run = [this](bool viewsMade) {
        std::remove(path.c_str());
        open();
        messages.Clear();
        const std::vector<DBRecord> narrow = titled(0, 600, 1, "Dawn");
        EXPECT_EQ(db.db->AddRecords(narrow.data(), (int)narrow.size()), 600);
        db.header->Field("Extra", DBDTstring, "Extra");
        const std::vector<DBRecord> emptied = titled(0, 200, 1, "Dawn");
        EXPECT_EQ(db.db->DeleteRecords(emptied.data(), (int)emptied.size()), 200);
        std::vector<DBRecord> wide = titled(1000, 1200, 1, "Dusk");
        for (DBRecord& r : wide)
            r.SetField(NFIELDS, "extra");
        EXPECT_EQ(db.db->AddRecords(wide.data(), (int)wide.size()), 200);
        if (viewsMade)
            readAll();
        std::vector<DBRecord> doomed = {wide[0], rec(300, "Dawn"), rec(301, "Dawn")};
        doomed[1].SetField(NFIELDS, "extra");  // no stored record has it
        std::vector<uint64_t> got;
        got.push_back((uint64_t)db.db->DeleteRecords(doomed.data(), (int)doomed.size()));
        digestAndClose(&got);
        for (const bvtest::Message& m : messages.All())
            EXPECT_GE(m.cls, DMCinfo) << m.text;
        return got;
    };
    const std::vector<uint64_t> made = run(true);
    EXPECT_EQ(made[0], 2u);
    EXPECT_EQ(run(false), made);
}

} // namespace
