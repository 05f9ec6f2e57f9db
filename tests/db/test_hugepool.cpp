// The pool of small blocks in regions advised for huge pages: blocks of
// every size class are aligned, whole and reused; the field arrays of
// records, changed copies among them, and the arrays of long record lists
// lie in memory advised for huge pages; threads share the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dbase.h"
#include "hugepool.h"
#include "support/hugeadvice.h"

namespace {

// AddressSanitizer builds take every block from malloc (hugepool.h).
#if defined(__SANITIZE_ADDRESS__)
const bool POOLED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool POOLED = false;
#else
const bool POOLED = true;
#endif
#else
const bool POOLED = true;
#endif

enum { Name, Title, Words };

struct Table : DBFieldInfo {
    Table()
    {
        Field("Name", DBDTstring, "name");
        Field("Title", DBDTstring, "title");
        Field("Words", DBDTstring, "words", DBF_ARRAY);
        for (int k = 0; k < 30; k++)
            Field(("Spare" + std::to_string(k)).c_str(), DBDTstring);
    }
};

const Table table;

struct SizeCase {
    size_t bytes;
    const char* why;
};

const SizeCase SIZES[] = {
    {0, "nothing asked: still a block of its own"},
    {1, "the smallest class"},
    {16, "one grain"},
    {17, "just over a grain"},
    {584, "a record's field array"},
    {65536, "the largest pooled class"},
    {65537, "past the classes: from malloc"},
    {size_t(3) << 20, "larger than a huge page"},
};

TEST(HugePool, BlocksOfEverySizeAreAlignedWholeAndReused)
{
    for (const SizeCase& c : SIZES) {
        SCOPED_TRACE(c.why);
        unsigned char* a = static_cast<unsigned char*>(hugepool_alloc(c.bytes));
        unsigned char* b = static_cast<unsigned char*>(hugepool_alloc(c.bytes));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        std::memset(a, 0xa5, c.bytes);
        std::memset(b, 0x5a, c.bytes);
        for (size_t i = 0; i < c.bytes; i += 509)
            ASSERT_EQ(a[i], 0xa5);
        hugepool_free(b, c.bytes);
        void* again = hugepool_alloc(c.bytes);
        if (POOLED && c.bytes <= 65536) {
            EXPECT_EQ(again, b) << "a freed block serves the next of its class";
        }
        hugepool_free(again, c.bytes);
        hugepool_free(a, c.bytes);
    }
    hugepool_free(nullptr, 16); // ignored
    if (POOLED) {
        EXPECT_GT(hugepool_reserved(), 0u);
    }
}

TEST(HugePool, FieldArraysAndChangedCopiesLieInAdvisedMemory)
{
    if (!POOLED)
        GTEST_SKIP() << "blocks come from malloc in this build";
    DBRecord base(&table);
    base.SetField(Name, "huge-pool-name");
    DBRecord copy(base);
    copy.SetField(Title, "huge-pool-title"); // the copy's own array now
    ASSERT_NE(base.GetField(Name), nullptr);
    ASSERT_NE(copy.GetField(Title), nullptr);
    EXPECT_TRUE(bvtest::AdvisedHuge(base.GetField(Name)));
    EXPECT_TRUE(bvtest::AdvisedHuge(copy.GetField(Title)));
    EXPECT_STREQ(copy[Name].GetString(), "huge-pool-name");
    EXPECT_EQ(base.GetField(Title), nullptr);
}

TEST(HugePool, LongRecordListsLieInAdvisedMemory)
{
    DBRecordList list(&table, 200000);
    ASSERT_EQ(list.GetSize(), 200000);
    EXPECT_TRUE(bvtest::AdvisedHuge(list.Array() + 100000));
    list[150000].SetField(Title, "huge-pool-listed");
    EXPECT_STREQ(list[150000][Title].GetString(), "huge-pool-listed");
    // grown past its capacity, the array is advised again where it lands
    ASSERT_EQ(list.Resize(500000), 500000);
    EXPECT_TRUE(bvtest::AdvisedHuge(list.Array() + 400000));
    EXPECT_STREQ(list[150000][Title].GetString(), "huge-pool-listed");
}

// Each thread fills its blocks with its own byte and checks them before
// freeing: a block handed to two threads at once shows.
TEST(HugePool, ThreadsShareThePool)
{
    const int threads = 4, rounds = 20000;
    std::vector<int> bad(threads, 0);
    std::vector<std::thread> run;
    for (int t = 0; t < threads; t++)
        run.emplace_back([&bad, t] {
            std::vector<std::pair<unsigned char*, size_t>> held;
            for (int i = 0; i < rounds; i++) {
                const size_t bytes = 16 + static_cast<size_t>((i * 7 + t * 13) % 50) * 24;
                unsigned char* p = static_cast<unsigned char*>(hugepool_alloc(bytes));
                if (!p) {
                    bad[t]++;
                    continue;
                }
                std::memset(p, t + 1, bytes);
                held.emplace_back(p, bytes);
                if (held.size() > 64 || i % 3 == 0) {
                    const auto& h = held.front();
                    for (size_t k = 0; k < h.second; k++)
                        bad[t] += h.first[k] != t + 1;
                    hugepool_free(h.first, h.second);
                    held.erase(held.begin());
                }
            }
            for (const auto& h : held)
                hugepool_free(h.first, h.second);
        });
    for (std::thread& r : run)
        r.join();
    for (int t = 0; t < threads; t++)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

} // namespace
