/*
 * Checks DBAccess and DBSearch by what is left in memory and on disk after adding, deleting,
 * syncing, closing and reopening. The AccessTest fixture holds a stream, a header and the first
 * page of a chain walked through NextPage; open() closes the previous set before it builds a new
 * one. rec(n) derives a whole record from a number, so add and find can name the same record
 * before and after a reopen. The tests count on an 18871-byte header followed by blocks of 65548
 * bytes, and the fixture resets the global cache budget around each of its tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbaccess.h"
#include "dbsearch.h"
#include "support/msgcapture.h"

namespace {


// Field numbers are positions in the table, so this order must match the calls in define_fields.
// NFIELDS is also the number that the next field added gets.
enum { FILE_F, SIZE_F, SUBJECT_F, KEYWORDS_F, RATING_F, ANY_F, NFIELDS };

// File and NBytes together make up the key that hashes a record, so a search by key must fix both.
// Any has no type of its own and stores the type a value brings.
void define_fields(DBHeader* h)
{
    h->Field("File", DBDTstring, "File name", DBF_HASHKEY);
    h->Field("NBytes", DBDTint, "Length", DBF_HASHKEY);
    h->Field("Subject", DBDTstring, "Subject");
    h->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
    h->Field("Rating", DBDTfloat, "Stars", DBF_ARRAY);
    h->Field("Any", DBDTunknown, "Anything", DBF_ARRAY);
}

// Reads what has reached the file, not what a stream still buffers; tests therefore flush or close
// before calling it.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A stream over memory whose writes can be made to fail, like a full disk.
class FlakyBuf : public std::stringbuf {
public:
    FlakyBuf() : std::stringbuf(std::ios::in | std::ios::out | std::ios::binary) {}
    bool failing = false;

protected:
    // A count of 0 for a request of n characters makes the stream's write fail. overflow does the
    // same for single characters that find no room in the buffer, while reading goes on as usual.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        return failing ? 0 : std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override
    {
        return failing ? traits_type::eof() : std::stringbuf::overflow(c);
    }
};

class AccessTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        // The budget is global, so a value left by one test would carry over into the next.
        CacheObject::tab.budget = 0;
        path = std::string(BV_BINARY_DIR) + "/test_access_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvc";
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        close();
        CacheObject::tab.budget = 0;
        std::remove(path.c_str());
    }
    // Opens the test file (created empty when missing) as a database.
    DBAccess* open(bool read_only = false)
    {
        close();
        if (!std::ifstream(path).good())
            std::ofstream(path, std::ios::binary);
        // Opening for both reading and writing fails on a missing file, hence the creation above.
        // The mode is the same for read_only, so refusals come from DBAccess and not from the
        // stream.
        file.reset(new std::fstream(path, std::ios::in | std::ios::out | std::ios::binary));
        header.reset(new DBHeader);
        db.reset(new DBAccess(header.get(), file.get(), read_only));
        // A file with content brings its own field table from its header when DBAccess is built;
        // the fields are defined just for a new one.
        if (header->GetNFields() == 0 && !read_only)
            define_fields(header.get());
        return db.get();
    }
    void close()
    {
        // DBAccess was given the header and the stream, so it is closed and destroyed before them.
        // With nothing open the calls do nothing, so close() may be repeated.
        if (db)
            db->Close();
        db.reset();
        header.reset();
        file.reset();
    }
    DBRecord rec(int n, const char* subject = "beach")
    {
        // Tied to the current header's field table, and open() replaces that header. As an
        // example, n = 7 gives size 1007, the 1 + 7 % 3 = 2 key words sea and sun, and rating 2;
        // Any stays unset.
        DBRecord r(header.get());
        const std::string name = "/photos/img" + std::to_string(n) + ".jpg";
        r.SetField(FILE_F, name.c_str());
        r.SetField(SIZE_F, 1000 + n);
        r.SetField(SUBJECT_F, subject);
        const char* words[] = {"sea", "sun", "holiday"};
        r.SetField(KEYWORDS_F, words, 1 + n % 3);
        r.SetField(RATING_F, (float)(n % 5));
        return r;
    }
    std::vector<DBRecord> recs(int from, int to)
    {
        std::vector<DBRecord> v;
        for (int n = from; n < to; n++)
            v.push_back(rec(n));
        return v;
    }
    int add(int from, int to)
    {
        std::vector<DBRecord> v = recs(from, to);
        return db->AddRecords(v.data(), (int)v.size());
    }
    // Records whose file is that of record n.
    int find(int n, std::vector<DBRecord>* out = nullptr)
    {
        DBQuery q(header.get());
        DBRecord key = rec(n);
        q.Low().SetField(FILE_F, key[FILE_F].GetString(0));
        q.Low().SetField(SIZE_F, key[SIZE_F].GetInt(0));
        q.High() = q.Low();  // bounds fixing every key: the term has a hash index
        // At most eight matches come back, enough to tell duplicates from a single record.
        std::vector<DBRecord> found(8);
        long pos = 0;
        const int got = db->FindRecords(&q, found.data(), 8, &pos);
        if (out)
            out->assign(found.begin(), found.begin() + got);
        return got;
    }
    int pages()
    {
        int n = 0;
        for (DBAccess* p = db.get(); p; p = p->NextPage())
            n++;
        return n;
    }
    std::string path;
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<DBHeader> header;
    std::unique_ptr<DBAccess> db;
};

TEST_F(AccessTest, NewFileWritesNothingUntilSync)
{
    open();
    ASSERT_TRUE(db->Ready());
    EXPECT_EQ(pages(), 1);
    EXPECT_EQ(db->TotalRecords(), 0);
    EXPECT_EQ(db->RecordWidth(), NFIELDS);
    ASSERT_TRUE(db->AddRecord(rec(1)));
    // Flushed first, so that an empty file means nothing was written rather than something still
    // waiting in the stream buffer.
    file->flush();
    EXPECT_EQ(slurp(path).size(), 0u);
    ASSERT_TRUE(db->Sync());
    file->flush();
    EXPECT_EQ(slurp(path).size(), 18871u + 65548u);
    EXPECT_EQ(db->GetState(), DBPclean);
}

TEST_F(AccessTest, PagesFromTheFileLength)
{
    open();
    add(0, 3);
    ASSERT_TRUE(db->Sync());
    close();
    ASSERT_EQ(slurp(path).size(), 18871u + 65548u);
    open();
    EXPECT_EQ(pages(), 1);
    EXPECT_FALSE(db->IsResident());
    EXPECT_EQ(db->TotalRecords(), 3);
    close();
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << std::string(30000, 'x');  // half a block more
    }
    open();
    // 30000 bytes are less than a block, yet they make a second page, which reads as holding no
    // records.
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(db->NextPage()->NRecords(), 0);
    EXPECT_EQ(db->TotalRecords(), 3);
}

// Whether a file ends where finished writes leave it: empty, the header
// alone, or whole blocks after it.
TEST(FileFit, LengthAgainstHeaderAndBlocks)
{
    // What counts is the remainder of (length - h) by b: h + 2 * b + 7 leaves 7 and so ends in a
    // block. Length 0 is whole although shorter than the header.
    const long h = 18871, b = DB_BLOCKSIZE;
    const struct {
        long length;
        DBFileFit fit;
    } cases[] = {
        {0, DBFwhole},          {1, DBFinHeader},          {h - 1, DBFinHeader},
        {h, DBFwhole},          {h + 1, DBFinBlock},       {h + b / 2, DBFinBlock},
        {h + b - 1, DBFinBlock}, {h + b, DBFwhole},        {h + 2 * b, DBFwhole},
        {h + 2 * b + 7, DBFinBlock},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DBFitOfLength(h, c.length), c.fit) << c.length;
}

TEST_F(AccessTest, ManyRecordsFillManyPagesAndReopen)
{
    open();
    ASSERT_EQ(add(0, 10000), 10000);
    EXPECT_GT(pages(), 10);
    EXPECT_EQ(db->TotalRecords(), 10000);
    ASSERT_TRUE(db->Sync());
    const int n = pages();
    close();
    EXPECT_EQ(slurp(path).size(), 18871u + 65548u * (size_t)n);
    open();
    EXPECT_EQ(pages(), n);
    EXPECT_EQ(db->TotalRecords(), 10000);
    std::vector<DBRecord> got;
    ASSERT_EQ(find(4321, &got), 1);
    EXPECT_STREQ(got[0][FILE_F].GetString(0), "/photos/img4321.jpg");
    EXPECT_EQ(got[0][KEYWORDS_F].GetNV(), 1 + 4321 % 3);
    std::vector<DBRecord> some(5);
    // Three records remain from 9997 on, so a request for five returns 3; a start at the end or
    // below zero returns none.
    ASSERT_EQ(db->GetRecords(some.data(), 5, 9997), 3);
    EXPECT_EQ(db->GetRecords(some.data(), 5, 10000), 0);
    EXPECT_EQ(db->GetRecords(some.data(), 5, -1), 0);
}

// After the pages are indexed, a key search loads only the pages whose
// record-hash bitmap admits the key.
TEST_F(AccessTest, KeySearchLoadsOnlyAdmittedPages)
{
    open();
    ASSERT_EQ(add(0, 10000), 10000);
    ASSERT_TRUE(db->Sync());
    close();
    open();
    ASSERT_EQ(db->TotalRecords(), 10000);  // reads and indexes every page
    // Blocks are dropped but the bitmaps built by the count above remain, so loads seen from here
    // on are caused by the search.
    for (DBAccess* p = db.get(); p; p = p->NextPage())
        p->FreeMemory();
    messages.Clear();
    ASSERT_EQ(find(777), 1);
    int loads = 0;
    for (const bvtest::Message& m : messages.All())
        loads += m.text.find("byte DBAccess") != std::string::npos;
    EXPECT_GE(loads, 1);
    // One load is for the page holding the record; a second is allowed because a hash bitmap can
    // admit a page whose keys merely share the hash.
    EXPECT_LE(loads, 2);
    EXPECT_GT(pages(), 8);
}

TEST_F(AccessTest, FindResumesFromItsPosition)
{
    open();
    ASSERT_EQ(add(0, 2000), 2000);
    DBQuery q(header.get());
    q.Low().SetField(RATING_F, 2.0f);
    std::vector<DBRecord> out(150);
    long pos = 0;
    int total = 0, rounds = 0;
    // pos carries the place from one call to the next. Every fifth of 2000 records matches, so the
    // batches are 150, 150 and 100, and a fourth call returns 0 and ends the loop.
    for (int got; (got = db->FindRecords(&q, out.data(), 150, &pos)) > 0; rounds++) {
        for (int i = 0; i < got; i++)
            EXPECT_FLOAT_EQ(out[(size_t)i][RATING_F].GetFloat(0), 2.0f);
        total += got;
    }
    EXPECT_EQ(total, 400);
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(pos, 2000);
}

TEST_F(AccessTest, DeleteRemovesEveryCopyAndCompactsOnSync)
{
    open();
    ASSERT_EQ(add(0, 300), 300);
    DBRecord twice = rec(5000, "twice");
    ASSERT_TRUE(db->AddRecord(twice));
    ASSERT_TRUE(db->AddRecord(twice));
    EXPECT_EQ(db->DeleteRecord(twice), true);
    EXPECT_EQ(db->TotalRecords(), 300);
    std::vector<DBRecord> odd;
    for (int n = 1; n < 300; n += 2)
        odd.push_back(rec(n));
    EXPECT_EQ(db->DeleteRecords(odd.data(), (int)odd.size()), 150);
    EXPECT_EQ(db->DeleteRecords(odd.data(), (int)odd.size()), 0);
    ASSERT_TRUE(db->Sync());
    close();
    open();
    EXPECT_EQ(db->TotalRecords(), 150);
    EXPECT_EQ(find(4), 1);
    EXPECT_EQ(find(5), 0);
}

// A changed page stays pinned until the sync writes it; that pin is no
// user of the page, so adding and deleting between syncs warn of nothing.
// A page someone really holds still warns.
TEST_F(AccessTest, ChangesBetweenSyncsWarnOnlyForRealUsers)
{
    open();
    ASSERT_EQ(add(0, 3), 3);
    ASSERT_EQ(add(3, 6), 3);
    DBRecord gone = rec(1);
    EXPECT_EQ(db->DeleteRecords(&gone, 1), 1);
    EXPECT_FALSE(messages.Has(DMCwarning, "Adding record to block in use"));
    EXPECT_FALSE(messages.Has(DMCwarning, "Deleting records from block in use"));
    // A hold by a user, unlike the pin of a changed page. The changes below still succeed and just
    // warn, and the same pointer must be given back to ReleaseObject.
    void* held = db->GetCacheObject();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(db->AddRecord(rec(10)));
    DBRecord also = rec(2);
    EXPECT_EQ(db->DeleteRecords(&also, 1), 1);
    db->ReleaseObject(held);
    EXPECT_TRUE(messages.Has(DMCwarning, "Adding record to block in use"));
    EXPECT_TRUE(messages.Has(DMCwarning, "Deleting records from block in use"));
}

TEST_F(AccessTest, DeleteTwoCopiesReturnsTwo)
{
    open();
    DBRecord twice = rec(7, "twice");
    ASSERT_TRUE(db->AddRecord(twice));
    ASSERT_TRUE(db->AddRecord(twice));
    add(0, 5);
    // Counts the records removed, not the records passed in: one argument matches two copies.
    EXPECT_EQ(db->DeleteRecords(&twice, 1), 2);
    EXPECT_EQ(db->TotalRecords(), 5);
}

TEST_F(AccessTest, EmptiedPageIsWrittenAndReused)
{
    open();
    ASSERT_EQ(add(0, 5), 5);
    ASSERT_TRUE(db->Sync());
    std::vector<DBRecord> all = recs(0, 5);
    EXPECT_EQ(db->DeleteRecords(all.data(), 5), 5);
    // An emptied page counts as changed and has to be written; skipped, its five records would
    // come back on reopening.
    EXPECT_EQ(db->GetState(), DBPadded);
    ASSERT_TRUE(db->Sync());
    close();
    open();
    EXPECT_EQ(db->TotalRecords(), 0);
    ASSERT_EQ(add(10, 12), 2);
    EXPECT_EQ(pages(), 1);
}

// A block written on a host of the other byte order: the header says so
// and every block is in that order. It reads and is written back so.
TEST_F(AccessTest, ForeignByteOrderFile)
{
    open();
    ASSERT_EQ(add(0, 50), 50);
    ASSERT_TRUE(db->Sync());
    close();
    std::string bytes = slurp(path);
    // The digit follows the 12 characters of "BigEndian = ", hence at + 12. Looking for 0 means
    // the test expects a little-endian host.
    const size_t at = bytes.find("BigEndian = 0");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 12] = '1';
    std::unique_ptr<DBRecordBlock> b(new DBRecordBlock);
    // The one block starts right after the header. It is swapped in place and put back, so header
    // and block agree on the other byte order.
    std::memcpy(b.get(), &bytes[18871], DB_BLOCKSIZE);
    ASSERT_TRUE(b->SwapBlock());
    std::memcpy(&bytes[18871], b.get(), DB_BLOCKSIZE);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    open();
    ASSERT_TRUE(header->NeedByteSwap());
    EXPECT_EQ(db->TotalRecords(), 50);
    EXPECT_FALSE(messages.Has(DMCwarning, "Unexpected byte swap in database block"));
    std::vector<DBRecord> got;
    ASSERT_EQ(find(17, &got), 1);
    EXPECT_EQ(got[0][SIZE_F].GetInt(0), 1017);
    ASSERT_TRUE(db->AddRecord(rec(99)));
    ASSERT_TRUE(db->Sync());
    EXPECT_EQ(db->TotalRecords(), 51);  // the resident block stays usable
    close();
    const std::string after = slurp(path);
    EXPECT_EQ((unsigned char)after[18871], 0x1a);  // still big-endian
    EXPECT_EQ((unsigned char)after[18872], 0x72);
    open();
    EXPECT_EQ(db->TotalRecords(), 51);
    EXPECT_EQ(find(99), 1);
}

TEST_F(AccessTest, CorruptedBlockLeavesOthersUsable)
{
    open();
    ASSERT_EQ(add(0, 3000), 3000);
    ASSERT_TRUE(db->Sync());
    const int n = pages();
    // Three pages are needed so that at least one page follows the damaged second one and can show
    // that the search goes on past it.
    ASSERT_GE(n, 3);
    close();
    std::string bytes = slurp(path);
    bytes[18871 + 65548 + 7] = 0x7f;  // second block: absurd record count
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    open();
    // One unreadable page makes the whole count fail with -1 instead of giving a partial sum.
    EXPECT_EQ(db->TotalRecords(), -1);
    EXPECT_TRUE(messages.Has(DMCdata, "Corrupted database disk block"));
    EXPECT_FALSE(db->Ready());
    EXPECT_EQ(find(0), 1);     // first page
    EXPECT_EQ(find(2999), 1);  // last page
    for (const bvtest::Message& m : messages.All())
        EXPECT_NE(m.cls, DMCassert) << m.text;
}

TEST_F(AccessTest, ClosingWhileInUseStillWrites)
{
    open();
    ASSERT_TRUE(db->AddRecord(rec(1)));
    // This hold is not released, so Close() returns false and reports it, but the record added is
    // on disk all the same.
    ASSERT_NE(db->GetCacheObject(), nullptr);
    EXPECT_FALSE(db->Close());
    EXPECT_TRUE(messages.Has(DMCparameter, "Database still in use when closed!"));
    close();
    open();
    EXPECT_EQ(db->TotalRecords(), 1);
}

TEST_F(AccessTest, ReadOnlyRefusesChanges)
{
    open();
    add(0, 2);
    ASSERT_TRUE(db->Sync());
    close();
    open(true);
    ASSERT_TRUE(db->ReadOnly());
    DBRecord r = rec(7);
    EXPECT_EQ(db->AddRecords(&r, 1), 0);
    EXPECT_TRUE(messages.Has(DMCdata, "AddRecords called on read-only DB"));
    EXPECT_EQ(db->DeleteRecords(&r, 1), 0);
    EXPECT_TRUE(messages.Has(DMCdata, "DeleteRecords called on read-only DB"));
    std::istringstream text("File\nx\n");
    EXPECT_EQ(db->Read(&text, nullptr, nullptr), 0);
    EXPECT_TRUE(messages.Has(DMCparameter, "Cannot add records to read-only DB"));
}

// The empty page takes the current width of the field table, so a table
// that grows after the file was opened adds records without looping.
TEST_F(AccessTest, EmptyPageTakesTheTableWidth)
{
    open();
    // The page is open but holds no record yet, so its width can still follow the table to NFIELDS
    // + 1. Once r is stored the width is fixed.
    header->Field("Extra", DBDTint, "Added late");
    DBRecord r = rec(1);
    r.SetField(NFIELDS, 5);
    ASSERT_TRUE(db->AddRecord(r));
    EXPECT_EQ(pages(), 1);
    EXPECT_EQ(db->RecordWidth(), NFIELDS + 1);
    // A still later field needs a wider block: a new page takes it.
    header->Field("Later", DBDTint, "Added later");
    DBRecord wide = rec(2);
    wide.SetField(NFIELDS + 1, 9);
    ASSERT_TRUE(db->AddRecord(wide));
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(db->TotalRecords(), 2);
}

// A record of another field table that sets the catalog's newest field,
// one past the width of the pages already written, has no slot there: the
// page refuses it and the record lands whole on a wider page.
TEST_F(AccessTest, NewestFieldOfAnotherTableKeepsItsValue)
{
    open();
    ASSERT_EQ(add(0, 3), 3);
    ASSERT_TRUE(db->Sync());
    ASSERT_EQ(header->Field("Later", DBDTint, "Added later"), NFIELDS);
    DBFieldInfo other;  // no wider than the page, in its own order
    other.Field("Later", DBDTint, "Added later");
    other.Field("File", DBDTstring, "File name", DBF_HASHKEY);
    other.Field("NBytes", DBDTint, "Length", DBF_HASHKEY);
    DBRecord late(&other);
    // Numbers here follow other's order: 0 is Later, 1 File, 2 NBytes. Stored, the same values
    // must turn up under the catalog's numbers NFIELDS, FILE_F and SIZE_F.
    late.SetField(0, 4242);
    late.SetField(1, "/photos/late.jpg");
    late.SetField(2, 77);
    // Refusing is what keeps the value: stored on this page, Later would have no slot. AddRecord
    // then goes on to a page wide enough.
    EXPECT_FALSE(db->PutRecord(late));
    EXPECT_EQ(db->NRecords(), 3);
    ASSERT_TRUE(db->AddRecord(late));
    // Run before the sync and after reopening, so memory and file are held to the same result. It
    // finds the late record by name and assumes nothing about its place.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<DBRecord> all(8);
        ASSERT_EQ(db->GetRecords(all.data(), 8, 0), 4);
        int seen = 0;
        for (int k = 0; k < 4; k++) {
            const bool is_late = std::strcmp(all[k][FILE_F].GetString(0), "/photos/late.jpg") == 0;
            seen += is_late;
            ASSERT_EQ(all[k][NFIELDS].GetNV(), is_late ? 1 : 0) << k;
            if (is_late) {
                EXPECT_EQ(all[k][NFIELDS].GetInt(0), 4242);
                EXPECT_EQ(all[k][SIZE_F].GetInt(0), 77);
            }
        }
        EXPECT_EQ(seen, 1);
    };
    check("added");
    ASSERT_TRUE(db->Sync());
    close();
    open();
    check("reopened");
}

TEST_F(AccessTest, TypelessFieldStoresByValueType)
{
    open();
    DBRecord r = rec(1);
    r.SetField(ANY_F, "free text");
    ASSERT_TRUE(db->AddRecord(r));
    DBRecord s = rec(2);
    s.SetField(ANY_F, 42);
    ASSERT_TRUE(db->AddRecord(s));
    ASSERT_TRUE(db->Sync());
    close();
    open();
    std::vector<DBRecord> got(2);
    ASSERT_EQ(db->GetRecords(got.data(), 2, 0), 2);
    EXPECT_STREQ(got[0][ANY_F].GetString(0), "free text");
    EXPECT_EQ(got[1][ANY_F].GetInt(0), 42);
    for (const bvtest::Message& m : messages.All())
        EXPECT_NE(m.cls, DMCassert) << m.text;
}

// A stored record hashes as its values do, whether the record handed in
// knew its index, had it recomputed after a key change, or lacks a key;
// and a key search finds it.
TEST_F(AccessTest, StoredRecordsHashAsTheirValues)
{
    open();
    const DBFieldInfo sameNames(*header); // hashes computed, never handed over
    const struct {
        const char* what;
        // Each maker puts the record into one state before it is added. After HashIndex() the
        // record knows its index, so the changes that follow it test that an outdated one is not
        // stored.
        void (*make)(DBRecord* r);
    } cases[] = {
        {"index known", [](DBRecord* r) { r->HashIndex(); }},
        {"index unknown", [](DBRecord*) {}},
        {"key changed after", [](DBRecord* r) {
             r->HashIndex();
             r->SetField(SIZE_F, 5);
         }},
        {"key unset", [](DBRecord* r) {
             r->HashIndex();
             r->ClearField(SIZE_F);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        DBRecord r = rec(n);
        c.make(&r);
        ASSERT_TRUE(db->AddRecord(r)) << c.what;
        std::vector<DBRecord> got(1);
        ASSERT_EQ(db->GetRecords(got.data(), 1, n), 1) << c.what;
        DBRecord recomputed;
        recomputed.Init(&sameNames, false);
        recomputed = got[0];
        EXPECT_EQ(got[0].HashIndex(), recomputed.HashIndex()) << c.what;
        // A negative index stands for a record with an unset key. Such a record is left out of the
        // key search below, which needs a value for both keys.
        EXPECT_EQ(got[0].HashIndex() < 0, r[SIZE_F].GetNV() == 0) << c.what;
        if (r[SIZE_F].GetNV() > 0) {
            DBQuery q(header.get());
            q.Low().SetField(FILE_F, r[FILE_F].GetString(0));
            q.Low().SetField(SIZE_F, r[SIZE_F].GetInt(0));
            q.High() = q.Low();
            std::vector<DBRecord> found(2);
            long pos = 0;
            EXPECT_EQ(db->FindRecords(&q, found.data(), 2, &pos), 1) << c.what;
        }
        n++;
    }
}

TEST_F(AccessTest, RecordBiggerThanABlockIsRefused)
{
    open();
    ASSERT_EQ(add(0, 3), 3);
    ASSERT_TRUE(db->Sync());
    file->flush();
    const std::string before = slurp(path);
    DBRecord huge = rec(5);
    std::vector<std::string> texts;
    // 200 texts of more than 400 characters come to over 80000 bytes, beyond the 65548 of a block.
    for (int i = 0; i < 200; i++)
        texts.push_back(std::string(400, (char)('a' + i % 26)) + std::to_string(i));
    std::vector<const char*> ptrs;
    for (const auto& t : texts)
        ptrs.push_back(t.c_str());
    huge.SetField(KEYWORDS_F, ptrs.data(), (int)ptrs.size());
    std::vector<DBRecord> batch = {rec(10), huge, rec(11)};
    // The batch stops at the record that does not fit: rec(10) is stored, rec(11) is not, and the
    // total is 3 + 1 = 4.
    EXPECT_EQ(db->AddRecords(batch.data(), 3), 1);
    EXPECT_TRUE(messages.Has(DMCdata, "Record bigger than database block"));
    EXPECT_EQ(db->TotalRecords(), 4);
    ASSERT_TRUE(db->Sync());
    file->flush();
    const std::string after = slurp(path);
    EXPECT_EQ(after.size(), before.size());
}

// A changed page whose write fails is kept resident and changed: Sync
// reports the failure and succeeds once writing works again.
TEST_F(AccessTest, FailedWriteKeepsTheChanges)
{
    FlakyBuf buf;
    std::iostream stream(&buf);
    DBHeader h;
    std::unique_ptr<DBAccess> d(new DBAccess(&h, &stream, false));
    define_fields(&h);
    header.reset();
    DBRecord r(&h);
    r.SetField(FILE_F, "/a.jpg");
    r.SetField(SIZE_F, 1);
    ASSERT_TRUE(d->AddRecord(r));
    ASSERT_TRUE(h.Sync());  // a memory stream cannot seek past its end
    ASSERT_TRUE(d->Sync());
    r.SetField(SIZE_F, 2);
    ASSERT_TRUE(d->AddRecord(r));
    buf.failing = true;
    EXPECT_FALSE(d->Sync());
    EXPECT_TRUE(messages.Contains(DMCsystem, "Cannot write database block: "));
    EXPECT_FALSE(d->IsPurgeable());  // a changed page waits for the next sync
    // The block in memory is the sole copy of the second record, so neither FreeMemory nor the
    // pressure of a tiny budget may drop it while the write is outstanding.
    d->FreeMemory();
    EXPECT_TRUE(d->IsResident());
    EXPECT_EQ(d->GetState(), DBPadded);
    CacheObject::tab.budget = 1;  // every allocation wants room
    void* m = CacheMalloc(100, __FILE__, __LINE__);
    std::free(m);
    EXPECT_TRUE(d->IsResident());
    CacheObject::tab.budget = 0;
    buf.failing = false;
    EXPECT_TRUE(d->Sync());
    EXPECT_EQ(d->GetState(), DBPclean);
    EXPECT_EQ(buf.str().size(), 18871u + 65548u);
    EXPECT_EQ(d->TotalRecords(), 2);
    EXPECT_TRUE(d->Close());
}

TEST_F(AccessTest, PagesArePurgedAndRestoredUnderTheBudget)
{
    open();
    ASSERT_EQ(add(0, 3000), 3000);
    ASSERT_TRUE(db->Sync());
    const int n = pages();
    // Room for four blocks and 1 MiB. The 2 MiB request is larger than the whole budget, so making
    // room for it pushes pages out.
    CacheObject::tab.budget = 4 * 65548 + 1048576;
    void* m = CacheMalloc(2 * 1048576, __FILE__, __LINE__);
    std::free(m);
    int resident = 0;
    for (DBAccess* p = db.get(); p; p = p->NextPage())
        resident += p->IsResident();
    EXPECT_LT(resident, n);
    EXPECT_EQ(db->TotalRecords(), 3000);
    EXPECT_EQ(find(2500), 1);
    ASSERT_EQ(add(3000, 3100), 100);  // pages are written before purging
    CacheObject::tab.budget = 0;
    ASSERT_TRUE(db->Sync());
    close();
    open();
    EXPECT_EQ(db->TotalRecords(), 3100);
}

int stop_at_third(DBRecord*, void* data)
{
    int* seen = static_cast<int*>(data);
    // 1 lets the iteration go on; -1 ends it and becomes the result of ForEachRecord, so two
    // records pass and the third stops it.
    return ++*seen == 3 ? -1 : 1;
}

TEST_F(AccessTest, IterationAndTextExchange)
{
    open();
    ASSERT_EQ(add(0, 1500), 1500);
    int seen = 0;
    EXPECT_EQ(db->ForEachRecord(stop_at_third, &seen, nullptr), -1);
    EXPECT_EQ(seen, 3);

    std::ostringstream text;
    db->Write(&text, '\t');
    std::istringstream in(text.str());
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "File\tNBytes\tSubject\tKeywords\tRating\tAny");
    close();
    // The file is removed so that the 1500 records can come from the text alone.
    std::remove(path.c_str());
    open();
    std::istringstream back(text.str());
    char sep = 0;
    DBFieldInfo table;
    EXPECT_EQ(db->Read(&back, &sep, &table), 1500);
    EXPECT_EQ(sep, '\t');
    std::vector<DBRecord> got(2);
    ASSERT_EQ(db->GetRecords(got.data(), 2, 0), 2);
    EXPECT_STREQ(got[0][FILE_F].GetString(0), "/photos/img1499.jpg");  // reversed
    EXPECT_STREQ(got[1][FILE_F].GetString(0), "/photos/img1498.jpg");
}

TEST_F(AccessTest, ReadStopsAtAMalformedLine)
{
    open();
    // The third record gives a list of two values of different kinds where File takes one string.
    // Reading ends there with the two good records counted, and the valid fourth line is not
    // reached.
    std::istringstream text("File\tNBytes\n\"/a\"\t1\n\"/b\"\t2\n{1,\"c\"}\t3\n\"/d\"\t4\n");
    const int n = db->Read(&text, nullptr, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(messages.Has(DMCdata, "Read error at record 3"));
}

TEST_F(AccessTest, SortedWriteFollowsTheSortOrder)
{
    open();
    const char* subjects[] = {"delta", "alpha", "charlie", "bravo"};
    for (int n = 0; n < 4; n++)
        ASSERT_TRUE(db->AddRecord(rec(n, subjects[n])));
    // WriteSorted takes no order of its own; it follows the one kept in the header.
    header->SortOrder().AddSort(SUBJECT_F);
    std::ostringstream text;
    db->WriteSorted(&text, ',');
    const std::string s = text.str();
    EXPECT_LT(s.find("alpha"), s.find("bravo"));
    EXPECT_LT(s.find("bravo"), s.find("charlie"));
    EXPECT_LT(s.find("charlie"), s.find("delta"));
}

TEST_F(AccessTest, StatisticsOfAnEmptyDatabase)
{
    open();
    std::ostringstream out;
    db->PrintStats(&out);
    // Even with nothing stored there is one page, so its 65548 bytes appear as 64 Kbytes and its
    // slots as free.
    EXPECT_EQ(out.str(),
              "==== Database Statistics ====\n"
              "Header size:\t\t\t18871 bytes\n"
              "Total record blocks:\t\t1 (64 Kbytes)\n"
              "Total records used:\t\t0\n"
              "Total records free:\t\t8192\n"
              "Unused space:\t\t\t64 Kbytes\n"
              "Unset field waste:\t\t0 Kbytes\n"
              "Used array space:\t\t0 Kbytes\n"
              "Fields set:\n"
              "Unused fields: File NBytes Subject Keywords Rating Any\n");
}

// ------------------------------------------------------------- searches

TEST_F(AccessTest, SearchWithTwoTermsFindsEither)
{
    open();
    ASSERT_EQ(add(0, 3000), 3000);
    DBSearch search(db.get());
    // Each selector becomes a further term of the query, linked through Next(), and a record has
    // to match just one of them.
    ASSERT_TRUE(search.AddSelector(rec(10), false));
    ASSERT_TRUE(search.AddSelector(rec(2900), false));
    ASSERT_NE(search.GetQuery()->Next(), nullptr);
    DBRecordList list;
    EXPECT_EQ(search.FindAll(&list), 2);
    EXPECT_EQ(list.GetSize(), 2);
    std::vector<std::string> files;
    for (int i = 0; i < list.GetSize(); i++)
        files.push_back(list[i][FILE_F].GetString(0));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files[0], "/photos/img10.jpg");
    EXPECT_EQ(files[1], "/photos/img2900.jpg");
}

TEST_F(AccessTest, SearchRangeIsOrderedAndResumes)
{
    open();
    const char* subjects[] = {"apple", "delta", "Cherry", "mango", "zulu"};
    for (int n = 0; n < 250; n++)
        ASSERT_TRUE(db->AddRecord(rec(n, subjects[n % 5])));
    DBSearch search(db.get());
    DBRecord lo(header.get()), hi(header.get());
    // The bounds are handed over the wrong way round and AddSelector swaps them. From c to m,
    // delta and Cherry match whatever their case, while apple comes before and mango, longer than
    // m, after: 2 * 50 = 100 records.
    lo.SetField(SUBJECT_F, "m");
    hi.SetField(SUBJECT_F, "c");
    ASSERT_TRUE(search.AddSelector(lo, hi, false));
    EXPECT_STREQ(search.GetQuery()->Low()[SUBJECT_F].GetString(0), "c");
    EXPECT_STREQ(search.GetQuery()->High()[SUBJECT_F].GetString(0), "m");
    std::vector<DBRecord> out(40);
    int total = 0;
    for (int got; (got = search.FindRecords(out.data(), 40)) > 0;) {
        for (int i = 0; i < got; i++) {
            const std::string s = out[(size_t)i][SUBJECT_F].GetString(0);
            EXPECT_TRUE(s == "delta" || s == "Cherry") << s;
        }
        total += got;
    }
    EXPECT_EQ(total, 100);
    EXPECT_EQ(search.GetPosition(), 250);
}

TEST_F(AccessTest, SearchSkipsMismatchedFields)
{
    open();
    add(0, 10);
    DBSearch search(db.get());
    // A table that accepts a value of any type, so hi can differ from lo in type or number of
    // values.
    DBFieldInfo loose;  // the same names, any type
    for (int i = 0; i < NFIELDS; i++)
        loose.Field(header->GetName(i), DBDTunknown, "any", DBF_ARRAY);
    DBRecord lo(header.get()), hi(&loose);
    lo.SetField(SIZE_F, 1003);
    hi.SetField(SIZE_F, 1005);
    lo.SetField(SUBJECT_F, "beach");
    hi.SetField(SUBJECT_F, 3);
    const char* two[] = {"sea", "sun"};
    lo.SetField(KEYWORDS_F, two, 2);
    hi.SetField(KEYWORDS_F, "sun");
    EXPECT_TRUE(search.AddSelector(lo, hi, false));
    EXPECT_TRUE(messages.Has(DMCwarning, "Pair mismatch in query field Keywords"));
    EXPECT_TRUE(messages.Has(DMCwarning, "Type mismatch for query field Subject"));
    DBRecordList list;
    // The mismatched Subject and Keywords are left out of the term, which leaves sizes 1003 to
    // 1005: three records.
    EXPECT_EQ(search.FindAll(&list), 3);
    EXPECT_FALSE(DBSearch(nullptr).AddSelector(lo, hi, false));
}

TEST_F(AccessTest, DeleteMatchingRemovesEveryMatch)
{
    open();
    ASSERT_EQ(add(0, 2000), 2000);
    DBSearch search(db.get());
    DBRecord lo(header.get());
    // Rating 3 belongs to n % 5 == 3, 400 of the 2000 records, so 1600 stay.
    lo.SetField(RATING_F, 3.0f);
    ASSERT_TRUE(search.AddSelector(lo, false));
    EXPECT_EQ(search.DeleteMatching(), 400);
    EXPECT_EQ(db->TotalRecords(), 1600);
    DBRecordList list;
    EXPECT_EQ(search.FindAll(&list), 0);
    EXPECT_EQ(list.GetSize(), 0);
    ASSERT_TRUE(db->Sync());
    close();
    open();
    EXPECT_EQ(db->TotalRecords(), 1600);
}

} // namespace
