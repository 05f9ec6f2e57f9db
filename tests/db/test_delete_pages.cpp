// Deleting records from many pages at once: which records go, the file's
// bytes after the sync and the messages, pinned by digests taken before
// the pages were compared on several threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbaccess.h"
#include "dbblock.h"
#include "open_file.h"
#include "support/msgcapture.h"
#include "support/wordlist.h"
#include "support/tempfile.h"

namespace {

enum { FILE_F, SIZE_F, NOTE_F, KEYWORDS_F, RATING_F, NFIELDS };

// FNV-1a, 64 bits.
uint64_t digest(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Records of about 600 bytes, so that 8,000 of them fill more pages than
// one batch of compared pages holds.
class DeletePagesTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    std::string path;
    OpenFile db;

    void SetUp() override { path = dir.File("delete.qvc"); }
    void TearDown() override { close(); }
    void open()
    {
        db.open(path);  // a new file is ready once it has fields
        DBHeader* header = db.header.get();
        if (header->GetNFields() == 0) {
            header->Field("File", DBDTstring, "File name", DBF_HASHKEY);
            header->Field("NBytes", DBDTint, "Length", DBF_HASHKEY);
            header->Field("Note", DBDTstring, "Note");
            header->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
            header->Field("Rating", DBDTfloat, "Stars", DBF_ARRAY);
        }
    }
    void close() { db.close(); }
    DBRecord rec(int n)
    {
        DBRecord r(db.header.get());
        const std::string name = "/photos/img" + std::to_string(n) + ".jpg";
        r.SetField(FILE_F, name.c_str());
        r.SetField(SIZE_F, 1000 + n);
        const std::string note = std::string(560, (char)('a' + n % 26)) + std::to_string(n);
        r.SetField(NOTE_F, note.c_str());
        const char* words[] = {"sea", "sun", "holiday"};
        r.SetField(KEYWORDS_F, words, 1 + n % 3);
        r.SetField(RATING_F, (float)(n % 5));
        return r;
    }
    // 8,000 records, record 7 twice, synced.
    void fill()
    {
        open();
        std::vector<DBRecord> all;
        for (int n = 0; n < 8000; n++)
            all.push_back(rec(n));
        all.push_back(rec(7));
        ASSERT_EQ(db.db->AddRecords(all.data(), (int)all.size()), (int)all.size());
        ASSERT_TRUE(db.db->Sync());
    }
    // Every third record, 7 (stored twice), some never stored and one
    // without its hash keys; with oversized, a copy of record 1 holding
    // more values than a compare takes.
    std::vector<DBRecord> doomed(bool oversized)
    {
        std::vector<DBRecord> v;
        for (int n = 0; n < 8000; n += 3)
            v.push_back(rec(n));
        v.push_back(rec(7));
        for (int n = 9000; n < 9010; n++)
            v.push_back(rec(n));
        DBRecord unkeyed(db.header.get());
        unkeyed.SetField(NOTE_F, "no keys");
        v.push_back(unkeyed);
        if (oversized) {
            bvtest::WordList words("w", DB_MAXARRAY + 10);
            DBRecord many = rec(1);
            many.SetField(KEYWORDS_F, words.data(), words.size());
            v.push_back(many);
        }
        return v;
    }
    // Deletes, syncs and closes: the count deleted, then the digests of
    // the file and of the messages.
    std::vector<uint64_t> deleteAll(const std::vector<DBRecord>& v)
    {
        messages.Clear();
        const int n = db.db->DeleteRecords(v.data(), (int)v.size());
        EXPECT_TRUE(db.db->Sync());
        close();
        std::string said;
        for (const bvtest::Message& m : messages.All())
            said += m.text + "\n";
        return {(uint64_t)n, digest(bvtest::ReadFile(path)), digest(said)};
    }
};

// The count deleted and the digests of the file and the messages, with
// and without a candidate whose compare reports (none is made: nothing
// stored holds that many values); the empty messages digest is that of "".
struct PinnedDelete {
    bool oversized;
    uint64_t deleted, file, said;
};
const PinnedDelete kPinned[] = {
    {false, 2669u, 0x21f633edb027fca4ull, 0xcbf29ce484222325ull},
    {true, 2669u, 0x21f633edb027fca4ull, 0xcbf29ce484222325ull},
};

TEST_F(DeletePagesTest, DeletingAcrossPagesKeepsItsResult)
{
    for (const PinnedDelete& pin : kPinned) {
        SCOPED_TRACE(pin.oversized ? "oversized" : "plain");
        std::remove(path.c_str());
        fill();
        int pages = 0;
        for (DBAccess* p = db.db.get(); p; p = p->NextPage())
            pages++;
        EXPECT_GT(pages, 64);
        const std::vector<uint64_t> got = deleteAll(doomed(pin.oversized));
        EXPECT_EQ(got[0], pin.deleted);
        EXPECT_EQ(got[1], pin.file) << std::hex << got[1];
        EXPECT_EQ(got[2], pin.said) << std::hex << got[2];
        open();
        EXPECT_EQ(db.db->TotalRecords(), 8001 - (long)pin.deleted);
        close();
    }
}

// Pages compared on the caller's thread alone and on several give the
// same result byte for byte.
TEST_F(DeletePagesTest, ThreadsGiveTheSerialResult)
{
    const int before = DBAccess::SetDeleteThreads(1);
    for (int threads : {1, 2, 4, 7}) {
        DBAccess::SetDeleteThreads(threads);
        for (const PinnedDelete& pin : kPinned) {
            SCOPED_TRACE(std::to_string(threads) + (pin.oversized ? " oversized" : " plain"));
            std::remove(path.c_str());
            fill();
            const std::vector<uint64_t> got = deleteAll(doomed(pin.oversized));
            EXPECT_EQ(got, (std::vector<uint64_t>{pin.deleted, pin.file, pin.said}));
        }
    }
    DBAccess::SetDeleteThreads(before);
}

// More records to delete than the caller looks up alone: each twice,
// with empty ones among them, none with its hash index known yet; the
// same result on one thread and on several.
TEST_F(DeletePagesTest, ManyCandidatesGiveTheSerialResult)
{
    const int before = DBAccess::SetDeleteThreads(1);
    for (int threads : {1, 4}) {
        DBAccess::SetDeleteThreads(threads);
        SCOPED_TRACE(threads);
        std::remove(path.c_str());
        fill();
        std::vector<DBRecord> v = doomed(false);
        const std::vector<DBRecord> again = doomed(false);
        v.insert(v.end(), again.begin(), again.end());
        for (int k = 0; k < 50; k++)
            v.insert(v.begin() + k * 97, DBRecord(db.header.get()));
        ASSERT_GE(v.size(), 4096u);
        const PinnedDelete& pin = kPinned[0];
        EXPECT_EQ(deleteAll(v), (std::vector<uint64_t>{pin.deleted, pin.file, pin.said}));
    }
    DBAccess::SetDeleteThreads(before);
}

// A catalog from elsewhere may hold a list longer than a compare takes
// (the block check lets any count through that fits). The compare says so,
// and messages go out on the caller's thread only: a helper leaves such a
// page to it.

TEST_F(DeletePagesTest, StoredListsTooLongToCompareAreComparedOnTheCallersThread)
{
    const int before = DBAccess::SetDeleteThreads(4);
    bvtest::WordList words("w", DB_MAXARRAY + 1);
    open();
    std::vector<DBRecord> all;
    for (int n = 0; n < 8000; n++)
        all.push_back(rec(n));
    // A stored list's texts lie just below its record's note, so a count
    // one longer reads that note as its last text. Spread over many pages,
    // so that helpers come upon some.
    for (int n = 0; n < 8000; n += 250)
        all[n].SetField(KEYWORDS_F, words.data(), DB_MAXARRAY);
    ASSERT_EQ(db.db->AddRecords(all.data(), (int)all.size()), (int)all.size());
    int patched = 0;
    for (DBAccess* p = db.db.get(); p; p = p->NextPage()) {
        auto* b = static_cast<DBRecordBlock*>(p->GetCacheObject());
        ASSERT_NE(b, nullptr);
        for (long k = 0; k < (long)b->nrecords * b->width; k++)
            if (b->area.slot[k].count == DB_MAXARRAY) {
                b->area.slot[k].count = DB_MAXARRAY + 1;
                patched++;
            }
        p->ReleaseObject(b);
    }
    ASSERT_EQ(patched, 32);
    ASSERT_TRUE(db.db->Sync()); // the block still checks: the note ends the list
    close();
    open();

    std::vector<DBRecord> doomed;
    for (int n = 0; n < 8000; n += 2) {
        doomed.push_back(rec(n));
        if (n % 250 == 0)
            doomed.back().SetField(KEYWORDS_F, words.data(), DB_MAXARRAY + 1);
    }
    messages.Clear();
    const int deleted = db.db->DeleteRecords(doomed.data(), (int)doomed.size());
    // The 512 texts compared are equal: the twins go with the others.
    EXPECT_EQ(deleted, 4000);
    EXPECT_EQ(messages.Count(DMCparameter, "Too many strings in field compare"), 32);
    EXPECT_EQ(messages.OffThread(), 0);
    EXPECT_EQ(db.db->TotalRecords(), 4000);
    DBAccess::SetDeleteThreads(before);
}

} // namespace
