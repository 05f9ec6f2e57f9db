// Adding many records at once finds the texts it already stored by their
// interned addresses: the blocks it writes must be byte for byte those that
// adding the same records one at a time writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "fnv1a.h"
#include "dbblock.h"
#include "dbstoredtexts.h"
#include "open_file.h"
#include "pstrings.h"
#include "support/tempfile.h"

namespace {

enum { FILE_F, SUBJECT_F, KEYWORDS_F, NOTE_F, SIZE_F, NFIELDS };

void define_fields(DBHeader* h)
{
    h->Field("File", DBDTstring, "File name", DBF_HASHKEY);
    h->Field("Subject", DBDTstring, "Subject");
    h->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
    h->Field("Note", DBDTstring, "Note");
    h->Field("Size", DBDTint, "Length", DBF_ARRAY);
}

// Texts shared between records, texts ending others ("g.jpg" ends
// "img.jpg"), short ones below a stored word, empty ones, keyword lists
// longer than a noted run, and now and then a long note that fills a
// block's data area in the middle of a record.
DBRecord sample(const DBFieldInfo* table, int n)
{
    static const char* const subjects[] = {"", "ab", "Sea", "Garden", "img.jpg", "g.jpg"};
    static const char* const words[] = {"sea", "sun", "holiday", "a", "", "sunset", "sea"};
    DBRecord r(table);
    const std::string file = n % 5 == 0 ? "g.jpg" : "/photos/img" + std::to_string(n) + ".jpg";
    r.SetField(FILE_F, file.c_str());
    r.SetField(SUBJECT_F, subjects[n % 6]);
    r.SetField(KEYWORDS_F, words + n % 3, 1 + n % 5);
    if (n % 37 == 0)
        r.SetField(NOTE_F, std::string(2000 + n % 700, (char)('a' + n % 26)).c_str());
    else if (n % 4 == 0)
        r.SetField(NOTE_F, "note");
    const int sizes[] = {n, n + 1, 7};
    r.SetField(SIZE_F, sizes, 1 + n % 3);
    return r;
}

class StoredTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = std::string(BV_BINARY_DIR) + "/test_storedtexts_" + std::to_string(getpid());
    }
    void TearDown() override
    {
        std::remove((base + "_batch.qvc").c_str());
        std::remove((base + "_single.qvc").c_str());
    }
    // The file bytes after adding records [0, n) and then a second round
    // of the same records, all at once or one at a time.
    std::string Written(const std::string& path, int n, bool batch)
    {
        std::remove(path.c_str());
        OpenFileOf<DBHeader, DBAccess> f;
        EXPECT_TRUE(f.open(path));
        define_fields(f.header.get());
        for (int round = 0; round < 2; round++) {
            std::vector<DBRecord> recs;
            for (int i = 0; i < n; i++)
                recs.push_back(sample(f.header.get(), i));
            if (batch) {
                EXPECT_EQ(f.db->AddRecords(recs.data(), n), n);
            } else {
                for (const DBRecord& r : recs)
                    EXPECT_TRUE(f.db->AddRecord(r));
            }
            EXPECT_TRUE(f.db->Sync());
        }
        EXPECT_TRUE(f.close());
        return bvtest::ReadFile(path);
    }
    std::string base;
};

TEST_F(StoredTextsTest, BatchWritesTheBytesOfSingleAdds)
{
    for (int n : {2, 150, 3000}) {
        const std::string batch = Written(base + "_batch.qvc", n, true);
        const std::string single = Written(base + "_single.qvc", n, false);
        ASSERT_GT(batch.size(), (size_t)DB_BLOCKSIZE) << n;
        EXPECT_TRUE(batch == single) << n << " records";
    }
}

// Pages filled, a third of their records deleted and compacted, then the
// freed room filled again with texts the pages already hold: the bytes
// written, as digests of the whole file after each sync.
TEST_F(StoredTextsTest, RefillingPagesWritesTheseBytes)
{
    const std::string path = base + "_batch.qvc";
    std::remove(path.c_str());
    OpenFileOf<DBHeader, DBAccess> f;
    ASSERT_TRUE(f.open(path));
    define_fields(f.header.get());
    std::vector<DBRecord> recs;
    for (int i = 0; i < 3000; i++)
        recs.push_back(sample(f.header.get(), i));
    ASSERT_EQ(f.db->AddRecords(recs.data(), 3000), 3000);
    ASSERT_TRUE(f.db->Sync());
    const uint64_t filled = fnv1a_catalog(bvtest::ReadFile(path));
    std::vector<DBRecord> gone;
    for (int i = 0; i < 3000; i += 3)
        gone.push_back(recs[(size_t)i]);
    ASSERT_EQ(f.db->DeleteRecords(gone.data(), (int)gone.size()), (int)gone.size());
    ASSERT_TRUE(f.db->Sync());
    const uint64_t thinned = fnv1a_catalog(bvtest::ReadFile(path));
    ASSERT_EQ(f.db->AddRecords(recs.data() + 1000, 1500), 1500);
    ASSERT_TRUE(f.db->Sync());
    const uint64_t refilled = fnv1a_catalog(bvtest::ReadFile(path));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(filled, 0xb1e1b15d92b97f52u);
    EXPECT_EQ(thinned, 0x417a70ed48349c9bu);
    EXPECT_EQ(refilled, 0xe30f13032a4d6901u);
}

struct BlockFixture {
    BlockFixture() : block(new DBRecordBlock) { block->Init(); }
    // A run of texts stored in the block as StrAlloc stores it.
    const char* Store(const char* const* texts, int n) { return block->StrAlloc(texts, n); }
    std::unique_ptr<DBRecordBlock> block;
};

TEST(StoredTexts, FindsOnlyWhatWasNotedInThatBlock)
{
    BlockFixture one, two;
    const char* a = strlink("sunset");
    const char* b = strlink("sea");
    const char* run[] = {a, b};
    const char* reversed[] = {b, a};
    DBStoredTexts texts;
    EXPECT_EQ(texts.Find(one.block.get(), run, 2), nullptr);
    const char* at = one.Store(run, 2);
    texts.Note(one.block.get(), run, 2, at);
    EXPECT_EQ(texts.Find(one.block.get(), run, 2), at);
    EXPECT_EQ(texts.Find(one.block.get(), run, 1), nullptr);
    EXPECT_EQ(texts.Find(one.block.get(), reversed, 2), nullptr);
    // Another block: everything of the first is forgotten.
    EXPECT_EQ(texts.Find(two.block.get(), run, 2), nullptr);
    EXPECT_EQ(texts.Find(one.block.get(), run, 2), nullptr);
    texts.Note(one.block.get(), run, 2, at);
    texts.Clear();
    EXPECT_EQ(texts.Find(one.block.get(), run, 2), nullptr);
    strunlink(a);
    strunlink(b);
}

TEST(StoredTexts, RunsItCannotNoteAreNotFound)
{
    BlockFixture one;
    const char* s = strlink("sea");
    const char* five[] = {s, s, s, s, s};
    const char* withNull[] = {s, nullptr};
    DBStoredTexts texts;
    const char* at = one.Store(five, 5);
    texts.Note(one.block.get(), five, 5, at);
    EXPECT_EQ(texts.Find(one.block.get(), five, 5), nullptr);
    texts.Note(one.block.get(), withNull, 2, at);
    EXPECT_EQ(texts.Find(one.block.get(), withNull, 2), nullptr);
    texts.Note(one.block.get(), five, 0, at);
    EXPECT_EQ(texts.Find(one.block.get(), five, 0), nullptr);
    strunlink(s);
}

// A full table stops noting and keeps finding what it holds; every
// position comes back as noted.
TEST(StoredTexts, ManyRunsComeBackWhereTheyWereNoted)
{
    BlockFixture one;
    std::vector<const char*> interned;
    std::vector<const char*> where;
    for (int i = 0; i < 3000; i++) {
        interned.push_back(strlink(("text" + std::to_string(i)).c_str()));
        where.push_back(one.Store(&interned.back(), 1));
        ASSERT_NE(where.back(), nullptr);
    }
    DBStoredTexts texts;
    for (int i = 0; i < 3000; i++)
        texts.Note(one.block.get(), &interned[i], 1, where[i]);
    int found = 0;
    for (int i = 0; i < 3000; i++) {
        const char* at = texts.Find(one.block.get(), &interned[i], 1);
        if (at) {
            EXPECT_EQ(at, where[i]) << i;
            found++;
        }
    }
    EXPECT_GT(found, 500);
    EXPECT_LT(found, 3000);
    for (const char* s : interned)
        strunlink(s);
}

} // namespace
