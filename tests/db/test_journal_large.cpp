// A journal of over a mebibyte, written a buffer at a time and summed on
// a worker thread: when the file is synced the journal on disk must be
// the whole image the sync wrote, and a sync whose file sync fails must
// leave it for the next open to finish. Run under ThreadSanitizer as well
// as plainly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "dbaccess.h"
#include "dbjournal.h"
#include "open_file.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

std::string journalPath;
std::string written;        // every byte written to the journal
std::string onDiskAtFsync;  // the journal file when the database is synced
bool failFsync = false;

ssize_t capturingWrite(int fd, const void* data, size_t size)
{
    const ssize_t n = ::write(fd, data, size);
    if (n > 0)
        written.append(static_cast<const char*>(data), (size_t)n);  // only the journal's
    return n;
}

int readingFsync(int fd)
{
    onDiskAtFsync = bvtest::ReadFile(journalPath);
    if (failFsync) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

class LargeJournalTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    std::string path;
    OpenFile db;

    void SetUp() override
    {
        path = dir.File("large.qvc");
        journalPath = path + ".journal";
        written.clear();
        onDiskAtFsync.clear();
        failFsync = false;
    }
    void TearDown() override { db.close(); }
    void open()
    {
        ASSERT_TRUE(db.open(path));
        if (db.header->GetNFields() == 0) {
            db.header->Field("File", DBDTstring, "File name", DBF_HASHKEY);
            db.header->Field("Subject", DBDTstring, "Subject");
        }
    }
    DBRecord rec(int i, const char* subject)
    {
        DBRecord r(db.header.get());
        const std::string name = "/photos/" + std::to_string(i) + "_with_a_longer_name.jpg";
        r.SetField(0, name.c_str());
        r.SetField(1, subject);
        return r;
    }
    // 20,000 records synced, then each retitled: a journal of over a
    // mebibyte, synced through the hooks.
    bool retitleAll()
    {
        open();
        for (int i = 0; i < 20000; i++)
            EXPECT_TRUE(db.db->AddRecord(rec(i, "beach")));
        EXPECT_TRUE(db.db->Sync());
        for (int i = 0; i < 20000; i++) {
            EXPECT_TRUE(db.db->DeleteRecord(rec(i, "beach")));
            EXPECT_TRUE(db.db->AddRecord(rec(i, "harbour")));
        }
        const DBJournalCalls real = dbj_calls;
        dbj_calls.write = capturingWrite;
        dbj_calls.fsync = readingFsync;
        const bool synced = db.db->Sync();
        dbj_calls = real;
        EXPECT_GT(written.size(), 1u << 20);
        return synced;
    }
};

TEST_F(LargeJournalTest, JournalIsWholeOnDiskWhenTheFileIsSynced)
{
    EXPECT_TRUE(retitleAll());
    EXPECT_TRUE(onDiskAtFsync == written);
    EXPECT_TRUE(bvtest::ReadFile(journalPath).empty());
    db.close();
    open();
    EXPECT_EQ(db.db->TotalRecords(), 20000);
    EXPECT_TRUE(db.db->DeleteRecord(rec(19999, "harbour")));
}

TEST_F(LargeJournalTest, FailedFileSyncLeavesTheJournalForTheNextOpen)
{
    failFsync = true;
    EXPECT_FALSE(retitleAll());
    EXPECT_TRUE(messages.Has(DMCsystem, "Cannot sync database '" + journalPath +
                                            "': Input/output error"));
    EXPECT_TRUE(bvtest::ReadFile(journalPath) == written);
    db.db.reset();  // as if the program died here: no further sync
    db.close();
    open();
    EXPECT_EQ(db.db->TotalRecords(), 20000);
    EXPECT_TRUE(db.db->DeleteRecord(rec(0, "harbour")));
    EXPECT_FALSE(db.db->DeleteRecord(rec(1, "beach")));
}

} // namespace
