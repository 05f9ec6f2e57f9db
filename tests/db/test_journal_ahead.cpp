// A catalog's change journals the pages its stores leave behind while it
// goes on storing, and its journal is summed and written by worker
// threads. Neither may change a byte: the journal and the file must be
// those of the same change applied and synced page by page afterwards,
// and a journal write that fails part way must leave the file as it was.
// Run under ThreadSanitizer as well as plainly.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <unistd.h>

#include "dbjournal.h"
#include "failing_write.h"
#include "open_file.h"
#include "pdbase.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

std::string journalBytes;  // every byte written to a journal

ssize_t capturingWrite(int fd, const void* data, size_t size)
{
    const ssize_t n = ::write(fd, data, size);
    if (n > 0)
        journalBytes.append(static_cast<const char*>(data), (size_t)n);
    return n;
}

using Catalog = OpenFileOf<PDBHeader, PDBAccess>;

class JournalAheadTest : public ::testing::Test {
protected:
    enum { kRecords = 12000 };

    bvtest::MessageCapture messages;
    bvtest::TempDir dir;

    void TearDown() override { dbj_calls = real; }

    void open(Catalog* c, const std::string& path)
    {
        ASSERT_TRUE(c->open(path));
        DBHeader* h = c->header.get();
        if (h->GetNFields() == 0) {
            h->Field("File", DBDTstring, "File name", DBF_HASHKEY);
            h->Field("Title", DBDTstring, "Title");
            h->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
        }
    }
    static DBRecord rec(const Catalog& c, int i, const char* title)
    {
        DBRecord r(c.header.get());
        const std::string name = "/photos/" + std::to_string(i) + "_with_a_longer_name.jpg";
        static const char* const words[] = {"sea", "harbour", "boat"};
        r.SetField(0, name.c_str());
        r.SetField(1, title);
        r.SetField(2, words, 1 + i % 3);
        return r;
    }
    // A catalog at path of kRecords records titled "beach", synced.
    void make(const std::string& path)
    {
        Catalog c;
        open(&c, path);
        DBRecordList all(c.header.get(), 0);
        for (int i = 0; i < kRecords; i++)
            all.NewRecord() = rec(c, i, "beach");
        ASSERT_EQ(c.db->DBAccess::AddRecords(all.GetArray(), all.GetSize()), kRecords);
        ASSERT_TRUE(c.db->Sync());
        ASSERT_TRUE(c.close());
    }
    // Every record of c retitled "harbour": the old records and the new.
    static void retitled(const Catalog& c, DBRecordList* dels, DBRecordList* adds)
    {
        for (int i = 0; i < kRecords; i++) {
            dels->NewRecord() = rec(c, i, "beach");
            adds->NewRecord() = rec(c, i, "harbour");
        }
    }
    // The retitling as one queued change of the catalog, then a sync; the
    // journal's bytes in journalBytes.
    bool retitleAsAChange(Catalog* c)
    {
        DBRecordList dels(c->header.get(), 0), adds(c->header.get(), 0);
        retitled(*c, &dels, &adds);
        EXPECT_TRUE(c->db->Checkpoint("Set", nullptr));
        c->db->TakeChange(&dels, &adds);
        journalBytes.clear();
        dbj_calls.write = capturingWrite;
        const bool synced = c->db->Sync();
        dbj_calls.write = real.write;
        return synced;
    }

    const DBJournalCalls real = dbj_calls;
};

TEST_F(JournalAheadTest, ChangeWritesTheJournalAndFileOfItsStoresSyncedAfter)
{
    const std::string ahead = dir.File("ahead.qvc"), after = dir.File("after.qvc");
    make(ahead);
    make(after);
    ASSERT_TRUE(bvtest::ReadFile(ahead) == bvtest::ReadFile(after));

    Catalog a;
    open(&a, ahead);
    ASSERT_TRUE(retitleAsAChange(&a));
    const std::string aheadJournal = journalBytes;
    ASSERT_TRUE(a.close());

    // The same deletes and stores straight into the pages, synced after.
    Catalog b;
    open(&b, after);
    DBRecordList dels(b.header.get(), 0), adds(b.header.get(), 0);
    retitled(b, &dels, &adds);
    ASSERT_EQ(b.db->DBAccess::DeleteRecords(dels.GetArray(), dels.GetSize()), kRecords);
    ASSERT_EQ(b.db->DBAccess::AddRecords(adds.GetArray(), adds.GetSize()), kRecords);
    journalBytes.clear();
    dbj_calls.write = capturingWrite;
    ASSERT_TRUE(b.db->DBAccess::Sync());
    dbj_calls.write = real.write;
    ASSERT_TRUE(b.close());

    EXPECT_GT(aheadJournal.size(), 4u << 20);  // many buffers, through the workers
    EXPECT_TRUE(aheadJournal == journalBytes);
    EXPECT_TRUE(bvtest::ReadFile(ahead) == bvtest::ReadFile(after));
    for (const bvtest::Message& m : messages.All())
        if (m.cls < DMCinfo)
            ADD_FAILURE() << m.text;
}

// However far the journal got (the first write failing, or one of the
// workers' later ones), the failed sync leaves the file as it was and
// says so; the next sync writes the change whole.
TEST_F(JournalAheadTest, FailedJournalWriteLeavesTheFileForTheNextSync)
{
    for (int allowed : {0, 1, 7, 30}) {
        SCOPED_TRACE(allowed);
        const std::string path = dir.File("failing" + std::to_string(allowed) + ".qvc");
        make(path);
        const std::string before = bvtest::ReadFile(path);
        Catalog c;
        open(&c, path);
        failing_write::writesLeft = allowed;
        DBRecordList dels(c.header.get(), 0), adds(c.header.get(), 0);
        retitled(c, &dels, &adds);
        EXPECT_TRUE(c.db->Checkpoint("Set", nullptr));
        c.db->TakeChange(&dels, &adds);
        dbj_calls.write = failing_write::write;
        EXPECT_FALSE(c.db->Sync());
        dbj_calls.write = real.write;
        EXPECT_TRUE(messages.Has(DMCsystem, "Cannot write database journal '" + path +
                                                ".journal': No space left on device"));
        EXPECT_TRUE(bvtest::ReadFile(path) == before);
        messages.Clear();
        EXPECT_TRUE(c.db->Sync());
        ASSERT_TRUE(c.close());
        open(&c, path);
        EXPECT_EQ(c.db->TotalRecords(), kRecords);
        DBRecordList all(nullptr, kRecords);
        ASSERT_EQ(c.db->GetRecords(all.Array(), kRecords, 0), kRecords);
        int retitled = 0;
        for (int i = 0; i < kRecords; i++)
            retitled += std::string(all[i].GetField(1)->GetString()) == "harbour";
        EXPECT_EQ(retitled, kRecords);
        ASSERT_TRUE(c.close());
    }
}

} // namespace
