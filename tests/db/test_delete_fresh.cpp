// Deleting records stored moments before, with no sync or read between, as
// a change and its undo do: the pages compared then hold only what the adds
// left them, and the helper threads must see them as the caller's thread
// does. Run under ThreadSanitizer as well as plainly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "titled_catalog.h"

#include "fnv1a.h"

namespace {

uint64_t fnv1a_digest(const std::string& bytes) { return fnv1a(bytes.data(), bytes.size()); }

// Records of about 300 bytes, so that 6,000 fill well over one batch of
// compared pages.
class DeleteFreshTest : public TitledCatalogTest {
protected:
    DeleteFreshTest() : TitledCatalogTest({"fresh.qvc", 'p', 240, 5000, {"sea", "sun", "holiday"}}) {}

    std::vector<DBRecord> titled(int from, int step, const char* title)
    {
        std::vector<DBRecord> v;
        for (int n = from; n < 6000; n += step)
            v.push_back(rec(n, title));
        return v;
    }
    // Adds 6,000 records and retitles every other one, then takes the
    // retitling back, the deletes always straight after the adds they
    // undo: the counts deleted, then the digests of the file and messages.
    std::vector<uint64_t> changeAndUndo(int threads)
    {
        const int before = DBAccess::SetDeleteThreads(threads);
        std::remove(path.c_str());
        open();
        messages.Clear();
        std::vector<uint64_t> got;
        const std::vector<DBRecord> plain = titled(0, 1, "Dusk");
        const std::vector<DBRecord> old = titled(0, 2, "Dusk");
        const std::vector<DBRecord> sunset = titled(0, 2, "Sunset");
        EXPECT_EQ(db.db->AddRecords(plain.data(), (int)plain.size()), (int)plain.size());
        got.push_back((uint64_t)db.db->DeleteRecords(old.data(), (int)old.size()));
        EXPECT_EQ(db.db->AddRecords(sunset.data(), (int)sunset.size()), (int)sunset.size());
        got.push_back((uint64_t)db.db->DeleteRecords(sunset.data(), (int)sunset.size()));
        EXPECT_EQ(db.db->AddRecords(old.data(), (int)old.size()), (int)old.size());
        EXPECT_TRUE(db.db->Sync());
        got.push_back((uint64_t)db.db->TotalRecords());
        db.close();
        std::string said;
        for (const bvtest::Message& m : messages.All())
            said += m.text + "\n";
        got.push_back(fnv1a_digest(bvtest::ReadFile(path)));
        got.push_back(fnv1a_digest(said));
        DBAccess::SetDeleteThreads(before);
        return got;
    }
};

TEST_F(DeleteFreshTest, ThreadsGiveTheSerialResult)
{
    const std::vector<uint64_t> serial = changeAndUndo(1);
    EXPECT_EQ(serial[0], 3000u);
    EXPECT_EQ(serial[1], 3000u);
    EXPECT_EQ(serial[2], 6000u);
    for (int threads : {2, 4, 7}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(changeAndUndo(threads), serial);
    }
}

// The file the serial run leaves, pinned so that a change to how pages
// list their records cannot move a byte.
TEST_F(DeleteFreshTest, FileBytesPinned)
{
    const std::vector<uint64_t> got = changeAndUndo(1);
    EXPECT_EQ(got[3], 0xaeaf14fb33fccad2ull) << std::hex << got[3];
}

} // namespace
