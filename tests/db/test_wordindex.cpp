// The word index finds the same stored run as the plain downward scan, on
// many distinct texts, texts that are word-aligned tails of others, and
// numbers without zero bytes between them, until the block is full.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbblock.h"

namespace {

std::unique_ptr<DBRecordBlock> empty_block()
{
    std::unique_ptr<DBRecordBlock> b(new DBRecordBlock);
    std::memset(b.get(), 0, sizeof(DBRecordBlock));
    b->Init();
    return b;
}

std::string random_text(std::mt19937& rng, unsigned longest)
{
    static const char letters[] = "ab/_.01";
    std::string s((size_t)(rng() % (longest + 1)), 'a');
    for (char& c : s)
        c = letters[rng() % (sizeof letters - 1)];
    return s;
}

void store_until_full(unsigned seed, unsigned longest = 22)
{
    std::mt19937 rng(seed);
    std::unique_ptr<DBRecordBlock> plain = empty_block(), indexed = empty_block();
    DBWordIndex index;
    std::vector<std::string> seen;
    for (int round = 0;; round++) {
        std::string texts[3];
        const char* run[3];
        const int n = 1 + (int)(rng() % 3);
        for (int i = 0; i < n; i++) {
            const unsigned pick = rng() % 4;
            if (pick == 0 && !seen.empty()) {  // an earlier text or its word-aligned tail
                const std::string& old = seen[rng() % seen.size()];
                texts[i] = old.substr(std::min(old.size(), (size_t)(4 * (rng() % 4))));
            } else {
                texts[i] = random_text(rng, longest);
            }
            seen.push_back(texts[i]);
            run[i] = texts[i].c_str();
        }
        const char* a = plain->StrAlloc(run, n);
        const char* b = indexed->StrAlloc(run, n, &index);
        ASSERT_EQ(a == nullptr, b == nullptr) << round;
        if (!a)
            break;
        ASSERT_EQ(a - reinterpret_cast<const char*>(plain.get()),
                  b - reinterpret_cast<const char*>(indexed.get()))
            << "seed " << seed << " round " << round;
        if (rng() % 5 == 0) {  // numbers: long stretches without a zero byte
            const uint32_t v[2] = {0x41424344u + (uint32_t)(rng() % 8), 0x2f2f2f2fu};
            void* p = plain->Balloc(8);
            void* q = indexed->Balloc(8);
            if (!p || !q)
                break;
            std::memcpy(p, v, 8);
            std::memcpy(q, v, 8);
            index.Update(indexed.get());
        }
    }
    EXPECT_GT(plain->datasize, 60000);
    EXPECT_EQ(std::memcmp(plain.get(), indexed.get(), sizeof(DBRecordBlock)), 0) << seed;
}

TEST(WordIndex, FindsTheRunTheScanFindsUntilTheBlockIsFull)
{
    for (unsigned seed : {1u, 2u, 3u, 20261214u})
        store_until_full(seed);
}

// Texts longer and shorter than the keys a lookup keeps for the store.
TEST(WordIndex, LongTextsFindTheRunTheScanFinds)
{
    for (unsigned seed : {4u, 5u})
        store_until_full(seed, 300);
}

TEST(WordIndex, RebuildsAfterTheDataShrinks)
{
    std::unique_ptr<DBRecordBlock> b = empty_block();
    DBWordIndex index;
    const char* one[] = {"holiday"};
    const char* p = b->StrAlloc(one, 1, &index);
    ASSERT_NE(p, nullptr);
    b->Init();  // data given back
    const char* other[] = {"family"};
    const char* q = b->StrAlloc(other, 1, &index);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(b->StrAlloc(other, 1, &index), q);
    EXPECT_NE(b->StrAlloc(one, 1, &index), nullptr);
    EXPECT_EQ(b->datasize, 16);
}

} // namespace
