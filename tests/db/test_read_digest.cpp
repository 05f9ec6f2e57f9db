// What reading a database file gives, pinned by digests: the records each
// way of reading loads with every field value, the matches of searches in
// order, page counts, and the file's bytes. The expected values were taken
// from the reader as it stood before its loading was made faster; a change
// of any of them is a change of results, not of speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbaccess.h"
#include "dbsearch.h"
#include "pdbase.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

// FNV-1a, 64 bits.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 0x100000001b3ull;
        }
    }
    void Add(int64_t v) { Add(&v, sizeof v); }
    void Add(const char* s) { Add(s, std::strlen(s) + 1); }
};

void addField(Digest* d, const DBField& f)
{
    d->Add((int64_t)f.GetDT());
    d->Add((int64_t)f.GetNV());
    for (int i = 0; i < f.GetNV(); i++) {
        if (f.GetDT() == DBDTint) {
            d->Add((int64_t)f.GetInt(i));
        } else if (f.GetDT() == DBDTfloat) {
            const float x = f.GetFloat(i);
            d->Add(&x, sizeof x);
        } else if (f.GetString(i)) {
            d->Add(f.GetString(i));
        }
    }
}

// Every field of the table, assigned or not, and what a record tells of
// itself.
void addRecord(Digest* d, const DBRecord& r)
{
    d->Add((int64_t)r.GetNFields());
    d->Add((int64_t)r.GetNAssigned());
    d->Add((int64_t)r.HashIndex());
    d->Add((int64_t)r.ReadOnly());
    for (int i = 0; i < r.GetNFields(); i++)
        addField(d, r[i]);
}

// The catalog's own field table, and one field of any type.
void defineFields(DBHeader* h)
{
    for (int i = 0; i < PDBFInfo.GetNFields(); i++)
        h->Field(PDBFInfo.GetName(i), PDBFInfo.GetDetails(i));
    h->Field("Anything", DBDTunknown, "Any value", DBF_ARRAY);
}

// Record n: a varied mix of present and absent fields, arrays, numbers of
// each type and repeated texts (shared in the block's data).
DBRecord makeRecord(const DBHeader* h, int n)
{
    DBRecord r(h);
    const std::string file = "IMG_" + std::to_string(n) + ".jpg";
    PDBsetText(&r, PDBFfile, file.c_str(), ';');
    r.SetField(PDBFnbytes, 100000 + 37 * n);
    r.SetField(PDBFhashval, (int)(((long long)n * 2654435761LL) & 0x7fffffff));
    if (n % 3 != 2) {
        const std::string date = "20" + std::to_string(10 + n % 9) + ":0" +
                                 std::to_string(1 + n % 9) + ":1" + std::to_string(n % 10) +
                                 " 12:" + std::to_string(10 + n % 50) + ":00";
        PDBsetText(&r, PDBFcapdate, date.c_str(), ';');
    }
    static const char* const subjects[] = {"Family", "Holiday", "Garden", "Work", "Sea"};
    if (n % 7 != 3)
        PDBsetText(&r, PDBFsubject, subjects[n % 5], ';');
    const std::string words = "kw" + std::to_string(n % 11) + ";family;kw" + std::to_string(n % 4);
    if (n % 5 != 1)
        PDBsetText(&r, PDBFkeyword, words.c_str(), ';');
    if (n % 4 == 0)
        r.SetField(PDBFquality, n % 6);
    if (n % 2 == 0) {
        r.SetField(PDBFlatitude, (float)(n % 120) - 60.25f);
        r.SetField(PDBFlongitude, (float)(n % 360) * 0.5f - 90.0f);
    }
    const int any = r.GetFieldInfo()->GetID("Anything");
    if (n % 9 == 4) {
        const int v[] = {7, n, -n};
        r.SetField(any, v, 1 + n % 3);
    } else if (n % 9 == 5) {
        const float v[] = {0.5f * n, -1.0f};
        r.SetField(any, v, 2);
    } else if (n % 9 == 6) {
        r.SetField(any, (n % 2) ? "odd" : "even");
    }
    return r;
}

const int kRecords = 2500;

class ReadDigestTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    std::string path;
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<DBHeader> header;
    std::unique_ptr<DBAccess> db;

    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        path = dir.File("digest.qvc");
        std::ofstream(path, std::ios::binary);
        open(false);
        defineFields(header.get());
        for (int first = 0; first < kRecords; first += 500) {
            std::vector<DBRecord> batch;
            for (int n = first; n < first + 500; n++)
                batch.push_back(makeRecord(header.get(), n));
            ASSERT_EQ(db->AddRecords(batch.data(), (int)batch.size()), 500);
            ASSERT_TRUE(db->Sync());
        }
        close();
    }
    void TearDown() override
    {
        close();
        CacheObject::tab.budget = 0;
    }
    void open(bool readOnly)
    {
        close();
        file.reset(new std::fstream(path, std::ios::in | std::ios::out | std::ios::binary));
        header.reset(new DBHeader);
        db.reset(new DBAccess(header.get(), file.get(), readOnly));
    }
    void close()
    {
        if (db)
            db->Close();
        db.reset();
        header.reset();
        file.reset();
    }
};

uint64_t fileDigest(const std::string& path)
{
    const std::string bytes = bvtest::ReadFile(path);
    Digest d;
    d.Add(bytes.data(), bytes.size());
    return d.h;
}

uint64_t pagesDigest(DBAccess* db)
{
    Digest d;
    d.Add((int64_t)db->TotalRecords());
    for (DBAccess* p = db; p; p = p->NextPage()) {
        d.Add((int64_t)p->NRecords());
        d.Add((int64_t)p->NRecordsAvail());
        d.Add((int64_t)p->RecordWidth());
    }
    return d.h;
}

uint64_t getRecordsDigest(DBAccess* db)
{
    Digest d;
    std::vector<DBRecord> batch(97);
    int start = 0;
    for (int got; (got = db->GetRecords(batch.data(), (int)batch.size(), start)) > 0;
         start += got)
        for (int k = 0; k < got; k++)
            addRecord(&d, batch[(size_t)k]);
    d.Add((int64_t)start);
    return d.h;
}

int digestRecord(DBRecord* r, void* data)
{
    addRecord(static_cast<Digest*>(data), *r);
    return 1;
}

uint64_t forEachDigest(DBAccess* db, const DBFieldSort* sort)
{
    Digest d;
    d.Add((int64_t)db->ForEachRecord(digestRecord, &d, sort));
    return d.h;
}

// The matches of a search, each with the position after it; a search
// that finds nothing pins nothing.
void addSearch(Digest* d, DBAccess* db, const DBRecord& lo, const DBRecord& hi, bool unset)
{
    int total = 0;
    DBSearch search(db);
    search.AddSelector(lo, hi, unset);
    DBRecord found[3];
    for (int got; (got = search.FindRecords(found, 3)) > 0;) {
        for (int k = 0; k < got; k++)
            addRecord(d, found[k]);
        d->Add((int64_t)search.GetPosition());
        total += got;
    }
    d->Add((int64_t)-1);
    EXPECT_GT(total, 0);
    DBRecordList all(db->GetHeader(), 0);
    EXPECT_EQ(search.FindAll(&all), total);
    for (int k = 0; k < all.GetSize(); k++)
        addRecord(d, all[k]);
}

uint64_t searchDigest(DBAccess* db, const DBHeader* h)
{
    Digest d;
    DBRecord key = makeRecord(h, 1234), none(h);
    DBRecord lo(h), hi(h);
    lo.SetField(PDBFfile, key[PDBFfile]);  // every hash key fixed
    lo.SetField(PDBFnbytes, key[PDBFnbytes]);
    lo.SetField(PDBFhashval, key[PDBFhashval]);
    addSearch(&d, db, lo, lo, false);
    lo.Init(h, false);
    lo.SetField(PDBFsubject, "Garden");
    addSearch(&d, db, lo, lo, false);
    lo.Init(h, false);
    hi.Init(h, false);
    lo.SetField(PDBFcapdate, "2012:01:01 00:00:00");
    hi.SetField(PDBFcapdate, "2014:06:30 23:59:59");
    addSearch(&d, db, lo, hi, false);
    lo.Init(h, false);
    lo.SetField(PDBFkeyword, "kw7");
    addSearch(&d, db, lo, lo, false);
    lo.Init(h, false);
    hi.Init(h, false);
    lo.SetField(PDBFlatitude, -10.0f);
    hi.SetField(PDBFlatitude, 20.0f);
    lo.SetField(PDBFquality, 2);
    hi.SetField(PDBFquality, 4);
    addSearch(&d, db, lo, hi, true);
    lo.Init(h, false);
    lo.SetField(h->GetID("Anything"), 7);
    addSearch(&d, db, lo, lo, false);
    // Bounds in another table: fields found by name.
    DBRecord other(&PDBFInfo);
    other.SetField(PDBFsubject, "Holiday");
    addSearch(&d, db, other, other, false);
    return d.h;
}

// Messages above notices (trace tells of each block loaded).
int problems(const bvtest::MessageCapture& messages)
{
    int n = 0;
    for (int cls = DMCassert; cls <= DMCwarning; cls++)
        n += messages.Count(cls);
    return n;
}

// The record text of the whole database, in storage and in sort order.
uint64_t textDigest(DBAccess* db)
{
    std::ostringstream text;
    db->Write(&text, '\t');
    db->WriteSorted(&text, ';');
    Digest d;
    d.Add(text.str().data(), text.str().size());
    return d.h;
}

struct Expected {
    uint64_t pages, get, each, sorted, search, file, text;
};

// Every reading of the open database against the pinned digests.
void checkReads(DBAccess* db, const DBHeader* h, const std::string& path, const Expected& e)
{
    DBFieldSort sort;
    sort.AddSort(PDBFsubject);
    sort.AddSort(PDBFcapdate, true);
    sort.AddSort(PDBFnbytes);
    EXPECT_EQ(pagesDigest(db), e.pages);
    EXPECT_EQ(getRecordsDigest(db), e.get);
    EXPECT_EQ(forEachDigest(db, nullptr), e.each);
    EXPECT_EQ(forEachDigest(db, &sort), e.sorted);
    EXPECT_EQ(searchDigest(db, h), e.search);
    EXPECT_EQ(fileDigest(path), e.file);
    EXPECT_EQ(textDigest(db), e.text);
}

const Expected kNative = {15892401434291499356ull, 9885007536005139891ull,
                          8470033667094635851ull,  8068529291158065521ull,
                          13667669240138806091ull, 3266655075896244191ull,
                          6052943790979050731ull};

TEST_F(ReadDigestTest, ReadOnlyOpen)
{
    open(true);
    checkReads(db.get(), header.get(), path, kNative);
    EXPECT_EQ(problems(messages), 0) << messages.Dump();
}

TEST_F(ReadDigestTest, WritableOpen)
{
    open(false);
    checkReads(db.get(), header.get(), path, kNative);
    close();
    EXPECT_EQ(fileDigest(path), kNative.file);
}

// A budget of three blocks: pages are purged and read again in between.
TEST_F(ReadDigestTest, SmallBudgetRereadsBlocks)
{
    CacheObject::tab.budget = 3 * DB_BLOCKSIZE;
    open(true);
    checkReads(db.get(), header.get(), path, kNative);
    EXPECT_EQ(problems(messages), 0) << messages.Dump();
}

// The same records in a file of the other byte order.
TEST_F(ReadDigestTest, ForeignByteOrder)
{
    open(true);
    const long head = header->GetSize();
    close();
    std::string bytes = bvtest::ReadFile(path);
    const size_t at = bytes.find("BigEndian = 0");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 12] = '1';
    std::unique_ptr<DBRecordBlock> b(new DBRecordBlock);
    for (size_t pos = (size_t)head; pos + DB_BLOCKSIZE <= bytes.size(); pos += DB_BLOCKSIZE) {
        std::memcpy(b.get(), &bytes[pos], DB_BLOCKSIZE);
        ASSERT_TRUE(b->SwapBlock());
        std::memcpy(&bytes[pos], b.get(), DB_BLOCKSIZE);
    }
    ASSERT_TRUE(bvtest::WriteFile(path, bytes));
    open(true);
    ASSERT_TRUE(header->NeedByteSwap());
    Expected e = kNative;
    e.file = 9374543380168308738ull;
    checkReads(db.get(), header.get(), path, e);
}

// A record read from a block holds only the fields up to its last stored
// value; the rest read as unset and the record keeps the block's width.
TEST_F(ReadDigestTest, RecordsKeepTheirWidth)
{
    open(true);
    DBRecord r;
    ASSERT_EQ(db->GetRecords(&r, 1, 3), 1);  // record 3: no Anything, no quality
    const int last = header->GetNFields() - 1;
    EXPECT_EQ(r.GetNAlloc(), header->GetNFields());
    EXPECT_EQ(r.GetField(last), nullptr);
    EXPECT_EQ(r[last].GetNV(), 0);
    EXPECT_EQ(r[last + 1].GetNV(), 0);
    EXPECT_GE(r.HashIndex(), 0);
    std::ostringstream text;
    r.Write(&text, '\t');
    const std::string line = text.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), last);
    DBRecord copy(r);
    EXPECT_TRUE(copy == r);
    EXPECT_EQ(copy.GetNAssigned(), r.GetNAssigned());
}

// A block's own view made writable gets every field.
TEST_F(ReadDigestTest, BlockViewMadeWritable)
{
    open(true);
    DBRecordList list(header.get(), 0);
    ASSERT_EQ(db->ForEachBlock([](DBRecordList* l, void* out) {
        DBRecordList* into = static_cast<DBRecordList*>(out);
        if (into->GetSize() == 0)
            into->NewRecord().Link(&(*l)[3]);
        return 0;
    }, &list, nullptr), 0);
    DBRecord& view = list[0];
    const int any = header->GetID("Anything");
    ASSERT_TRUE(view.ReadOnly());
    const std::string date = view[PDBFcapdate].GetString();
    EXPECT_FALSE(view.SetField(any, "x"));
    ASSERT_TRUE(view.SetReadOnly(false));
    EXPECT_TRUE(view.SetField(any, "x"));
    EXPECT_STREQ(view[any].GetString(), "x");
    EXPECT_EQ(view[PDBFcapdate].GetString(), date);
    EXPECT_FALSE(date.empty());
    EXPECT_EQ(view.GetNAlloc(), header->GetNFields());
}

// Records just added, read before and after a sync without reopening:
// the views a page keeps of them give what a fresh read would. Some come
// in a table of other field order, some one at a time.
uint64_t justAddedDigest(DBAccess* db, const DBHeader* h)
{
    DBFieldSort sort;
    sort.AddSort(PDBFkeyword);
    sort.AddSort(PDBFfile, true);
    Digest d;
    d.Add((int64_t)pagesDigest(db));
    d.Add((int64_t)getRecordsDigest(db));
    d.Add((int64_t)forEachDigest(db, nullptr));
    d.Add((int64_t)forEachDigest(db, &sort));
    d.Add((int64_t)searchDigest(db, h));
    d.Add((int64_t)textDigest(db));
    return d.h;
}

TEST_F(ReadDigestTest, ReadsOfRecordsJustAdded)
{
    open(false);
    std::vector<DBRecord> batch;
    for (int n = kRecords; n < kRecords + 900; n++) {
        DBRecord r = makeRecord(header.get(), n);
        if (n % 3 == 0) {
            DBRecord other(&PDBFInfo);
            other = r;
            r = other;
        }
        batch.push_back(r);
    }
    ASSERT_EQ(db->AddRecords(batch.data(), 600), 600);
    for (size_t k = 600; k < batch.size(); k += 2)
        ASSERT_TRUE(db->AddRecord(batch[k]));
    uint64_t seen[4];
    seen[0] = justAddedDigest(db.get(), header.get());
    std::vector<DBRecord> doomed;
    for (size_t k = 1; k < batch.size(); k += 5)
        doomed.push_back(batch[k]);
    for (int n = 7; n < kRecords; n += 13)
        doomed.push_back(makeRecord(header.get(), n));
    ASSERT_EQ(db->DeleteRecords(doomed.data(), (int)doomed.size()), 342);
    ASSERT_EQ(db->AddRecords(batch.data() + 601, 150), 150);
    seen[1] = justAddedDigest(db.get(), header.get());
    ASSERT_TRUE(db->Sync());
    seen[2] = justAddedDigest(db.get(), header.get());
    close();
    seen[3] = fileDigest(path);
    const uint64_t expected[4] = {8438287621443575317ull, 16922290872654877503ull,
                                  16922290872654877503ull, 6011692462092965238ull};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(seen[i], expected[i]) << i;
    EXPECT_EQ(problems(messages), 0) << messages.Dump();
}

} // namespace
