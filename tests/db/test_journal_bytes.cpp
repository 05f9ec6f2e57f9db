// The exact bytes a sync of many pages hands to its journal and leaves in
// the file, as digests: faster ways of writing them must not change one.
// The journal is captured through its replaceable write call, so the
// image is the one the writer produced, before the sync empties it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fnv1a.h"
#include "dbaccess.h"
#include "dbjournal.h"
#include "failing_write.h"
#include "open_file.h"
#include "support/journalcapture.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

using bvtest::captured;
using bvtest::capturePath;
using bvtest::capturingWrite;

// Reaches a page's block in memory, to spoil it as a stray write would.
struct BlockOf : DBAccess {
    static DBRecordBlock* Get(const DBAccess* page) { return (page->*(&BlockOf::Block))(); }
};

class JournalBytesTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        path = std::string(BV_BINARY_DIR) + "/test_journal_bytes_" + std::to_string(getpid()) +
               ".qvc";
        capturePath = path + ".journal";
        std::remove(path.c_str());
        std::remove(capturePath.c_str());
    }
    void TearDown() override
    {
        opened.close();
        std::remove(path.c_str());
        std::remove(capturePath.c_str());
    }
    void open()
    {
        ASSERT_TRUE(opened.open(path));
        if (opened.header->GetNFields() == 0) {
            opened.header->Field("File", DBDTstring, "File name", DBF_HASHKEY);
            opened.header->Field("Size", DBDTint, "Size");
            opened.header->Field("Subject", DBDTstring, "Subject");
        }
    }
    DBRecord rec(int i, const char* subject)
    {
        DBRecord r(opened.header.get());
        const std::string name = "/photos/" + std::to_string(i / 100) + "/img_" +
                                 std::to_string(i) + "_with_a_longer_name.jpg";
        r.SetField(0, name.c_str());
        r.SetField(1, 1000 + i * 7);
        r.SetField(2, subject);
        return r;
    }
    void add(int from, int to, const char* subject)
    {
        for (int i = from; i < to; i++)
            ASSERT_TRUE(opened.db->AddRecord(rec(i, subject)));
    }
    // Every seventh record of [from, to) gets another subject: a deletion
    // and an addition on most pages.
    void change(int from, int to, const char* subject)
    {
        for (int i = from; i < to; i += 7) {
            ASSERT_TRUE(opened.db->DeleteRecord(rec(i, "beach")));
            ASSERT_TRUE(opened.db->AddRecord(rec(i, subject)));
        }
    }
    // Syncs and returns the digest of the journal image it wrote.
    uint64_t syncCaptured(size_t* entries)
    {
        captured.clear();
        const DBJournalCalls real = dbj_calls;
        dbj_calls.write = capturingWrite;
        const bool synced = opened.db->Sync();
        dbj_calls = real;
        EXPECT_TRUE(synced);
        std::vector<DBJournalEntry> list;
        int hs = 0;
        const char* problem = nullptr;
        EXPECT_EQ(DBJournalParse(reinterpret_cast<const unsigned char*>(captured.data()),
                                 captured.size(), 1L << 40, &list, &hs, &problem),
                  DBJvalid);
        *entries = list.size();
        return fnv1a_catalog(captured);
    }
    int pages()
    {
        int n = 0;
        for (DBAccess* p = opened.db.get(); p; p = p->NextPage())
            n++;
        return n;
    }
    // The file turned into the other byte order, as a host of that order
    // writes it: the header says so and every block is swapped.
    void makeForeign()
    {
        std::string bytes = bvtest::ReadFile(path);
        const size_t at = bytes.find("BigEndian = 0");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 12] = '1';
        const size_t hs = (size_t)std::atoi(bytes.c_str() + bytes.find("HeaderSize = ") + 13);
        std::unique_ptr<DBRecordBlock> b(new DBRecordBlock);
        for (size_t k = hs; k + DB_BLOCKSIZE <= bytes.size(); k += DB_BLOCKSIZE) {
            std::memcpy(b.get(), &bytes[k], DB_BLOCKSIZE);
            ASSERT_TRUE(b->SwapBlock());
            std::memcpy(&bytes[k], b.get(), DB_BLOCKSIZE);
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string path;
    OpenFile opened;
};

// New pages, then changes on most of them with the header, then a close.
TEST_F(JournalBytesTest, SyncOfManyPagesWritesTheSameJournalAndFile)
{
    open();
    add(0, 20000, "beach");
    size_t entries = 0;
    EXPECT_EQ(syncCaptured(&entries), 0x952afcde699e450full);
    EXPECT_GE(pages(), 20);
    EXPECT_EQ(entries, (size_t)pages() + 1);
    EXPECT_EQ(fnv1a_catalog(bvtest::ReadFile(path)), 0xb96e99d43c1c980aull);
    change(0, 20000, "harbour at dusk");
    EXPECT_EQ(syncCaptured(&entries), 0xa7eec885a2ce7ef6ull);
    EXPECT_EQ(fnv1a_catalog(bvtest::ReadFile(path)), 0xe16f4dac0502d43bull);
    EXPECT_TRUE(bvtest::ReadFile(capturePath).empty());
    opened.close();
    EXPECT_EQ(fnv1a_catalog(bvtest::ReadFile(path)), 0xe16f4dac0502d43bull);
}

// A journal whose writing fails part way, a mebibyte in, never reaches the
// file; the changes stay and the next sync writes them all.
TEST_F(JournalBytesTest, JournalFailingPartWayLeavesTheFileAndTheNextSyncWritesAll)
{
    open();
    add(0, 20000, "beach");
    ASSERT_TRUE(opened.db->Sync());
    const std::string before = bvtest::ReadFile(path);
    change(0, 20000, "harbour at dusk");
    for (int allowed : {0, 5, 9}) {
        SCOPED_TRACE(allowed);
        failing_write::writesLeft = allowed;
        const DBJournalCalls real = dbj_calls;
        dbj_calls.write = failing_write::write;
        const bool synced = opened.db->Sync();
        dbj_calls = real;
        EXPECT_FALSE(synced);
        EXPECT_TRUE(messages.Has(DMCsystem, "Cannot write database journal '" + capturePath +
                                                "': No space left on device"));
        EXPECT_TRUE(bvtest::ReadFile(path) == before);
    }
    ASSERT_TRUE(opened.db->Sync());
    opened.close();
    EXPECT_TRUE(bvtest::ReadFile(capturePath).empty());
    open();
    EXPECT_EQ(opened.db->TotalRecords(), 20000);
    EXPECT_TRUE(opened.db->DeleteRecord(rec(7, "harbour at dusk")));
    EXPECT_FALSE(opened.db->DeleteRecord(rec(14, "beach")));
}

// Blocks kept in the host's order in memory go to the journal and the
// file in the file's order.
TEST_F(JournalBytesTest, ForeignByteOrderSyncWritesTheSameJournalAndFile)
{
    open();
    add(0, 6000, "beach");
    ASSERT_TRUE(opened.db->Sync());
    opened.close();
    makeForeign();
    open();
    ASSERT_TRUE(opened.header->NeedByteSwap());
    change(0, 6000, "harbour at dusk");
    size_t entries = 0;
    EXPECT_EQ(syncCaptured(&entries), 0x4537d65255d41ed9ull);
    EXPECT_GE(entries, 7u);
    EXPECT_EQ(fnv1a_catalog(bvtest::ReadFile(path)), 0xc1074e6865a44507ull);
    opened.close();
    open();
    EXPECT_EQ(opened.db->TotalRecords(), 6000);
}

// One page of many fails its check before the write: the others still go
// through the journal into the file, the bad one is left out and said so.
TEST_F(JournalBytesTest, PageFailingItsCheckIsLeftOutOfTheSync)
{
    open();
    add(0, 12000, "beach");
    ASSERT_TRUE(opened.db->Sync());
    change(0, 12000, "harbour at dusk");
    add(12000, 16000, "beach");
    const DBAccess* spoilt = nullptr;
    int deleted = 0;
    for (const DBAccess* p = opened.db.get(); p; p = p->NextPage()) {
        if (p->GetState() == DBPadded)
            spoilt = p;
        deleted += p->GetState() == DBPdeleted;
    }
    ASSERT_NE(spoilt, nullptr);
    ASSERT_GT(deleted, 5);
    BlockOf::Get(spoilt)->datasize += 2;

    messages.Clear();
    captured.clear();
    const DBJournalCalls real = dbj_calls;
    dbj_calls.write = capturingWrite;
    const bool synced = opened.db->Sync();
    dbj_calls = real;
    EXPECT_FALSE(synced);
    EXPECT_EQ(spoilt->GetState(), DBPfailed);
    std::string said;
    for (const bvtest::Message& m : messages.All())
        said += std::to_string(m.cls) + " " + m.text + "\n";
    EXPECT_EQ(said, std::to_string(DMCdata) + " Corrupted database memory block\n");
    EXPECT_EQ(fnv1a_catalog(captured), 0xf7f72d6d9ffdb868ull) << std::hex << fnv1a_catalog(captured);
    const std::string file = bvtest::ReadFile(path);
    EXPECT_EQ(fnv1a_catalog(file), 0x3356b1cfd925f036ull) << std::hex << fnv1a_catalog(file);
    EXPECT_TRUE(bvtest::ReadFile(capturePath).empty());
}

} // namespace
