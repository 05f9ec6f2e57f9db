/*
 * Checks the record block at the level of its bytes: fixed-size slots grow from just behind a
 * 12-byte header, while text and arrays are packed downwards from the end. Small helpers write
 * records into a block and read them back, and a shared sample of five records feeds the tests
 * that delete, compact, swap or damage a block. A test typically builds a block, changes it, then
 * compares loaded records or the raw memory with an earlier copy. Refused operations are also
 * expected to leave the block unchanged and, in several tests, to log a given message, which the
 * fixture captures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "abitmap.h"
#include "dbblock.h"
#include "support/msgcapture.h"

namespace {

using Block = std::unique_ptr<DBRecordBlock>;

Block fresh()
{
    Block b(new DBRecordBlock);
    b->Init();
    return b;
}

// Values of one record: an int, a text run, and an int array.
struct Rec {
    int number;
    std::vector<const char*> texts;
    std::vector<int> array;
};

// Appends one record. An ASSERT here returns from this helper alone: the test is marked failed,
// but the caller goes on with a record that may be half written.
void store(DBRecordBlock* b, const Rec& r)
{
    // The width belongs to the whole block, so it is set once, before the first slots are laid
    // out.
    if (b->width == 0)
        b->width = 3;
    // The slot pointer stays usable during the allocations below because data grows down from the
    // block's end and does not move the slots.
    DBFieldS* s = b->NewRecordB();
    ASSERT_NE(s, nullptr);
    s[0].type = DBDTint;
    s[0].count = 1;
    s[0].val.i = r.number;
    if (!r.texts.empty()) {
        const char* p = b->StrAlloc(r.texts.data(), (int)r.texts.size());
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(s[1].SetOffsetArray(DBDTstring, (int)r.texts.size(), p));
    }
    if (!r.array.empty()) {
        void* p = b->Balloc((int)(4 * r.array.size()));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, r.array.data(), 4 * r.array.size());
        ASSERT_TRUE(s[2].SetOffsetArray(DBDTint, (int)r.array.size(), p));
    }
}

// Reads record i back in the form it was stored.
Rec load(const DBRecordBlock* b, int i)
{
    // The text pointers collected here point into the block, so the result must not outlive the
    // block or be used after its data is moved.
    Rec r;
    const DBFieldS* s = b->GetRecordB(i);
    r.number = s[0].val.i;
    // Slots that store() left untouched must have count 0, as for record 4 of the sample, which
    // has neither texts nor array; the loops then read nothing.
    for (int k = 0; k < s[1].count; k++)
        r.texts.push_back(static_cast<const char*>(s[1].GetPointer(k)));
    for (int k = 0; k < s[2].count; k++)
        r.array.push_back(*static_cast<const int*>(s[2].GetPointer(k)));
    return r;
}

void expect_same(const Rec& a, const Rec& b)
{
    EXPECT_EQ(a.number, b.number);
    // Stops before the loop when the sizes differ, since the loop indexes both vectors by the
    // first one's size.
    ASSERT_EQ(a.texts.size(), b.texts.size());
    for (size_t k = 0; k < a.texts.size(); k++)
        EXPECT_STREQ(a.texts[k], b.texts[k]);
    EXPECT_EQ(a.array, b.array);
}

// Records 0 and 2 hold the same text so that they share one run. With padding to 4 bytes the data
// takes 20 + 20 + 12 + 8 + 36 + 8 = 104 bytes, which the compaction and damage tests rely on.
const std::vector<Rec> sample = {
    {1, {"/photos/2024/a.jpg"}, {}},
    {2, {"beach", "sunset", "family"}, {3, 4, 5}},
    {3, {"/photos/2024/a.jpg"}, {7, 8}},
    {4, {}, {}},
    {5, {"only mine, nobody shares this text"}, {9, 10}},
};

Block filled()
{
    Block b = fresh();
    for (const Rec& r : sample)
        store(b.get(), r);
    return b;
}

// The capture lives as long as one test, so messages do not carry over between tests; loops inside
// a test must clear it themselves.
class BlockTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
};

TEST_F(BlockTest, FreshBlock)
{
    Block b = fresh();
    EXPECT_TRUE(b->BlockOK());
    EXPECT_TRUE(b->Consistent(nullptr));
    EXPECT_FALSE(b->IsSwapped());
    EXPECT_EQ(b->NBytesFree(), 65536);
    // With no width set, the count is that of the widest record used here: 128 slots of 8 bytes
    // make 1024, and 65536 / 1024 = 64. With width 10 it is 65536 / 80, rounded down to 819.
    EXPECT_EQ(b->NRecordsFree(), 64);
    b->width = 10;
    EXPECT_EQ(b->NRecordsFree(), 819);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(b.get());
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 6770);  // little-endian host
    EXPECT_EQ(b->GetEndData() - reinterpret_cast<const char*>(b.get()), 65548);
}

TEST_F(BlockTest, AllocationRoundsToFourBytes)
{
    Block b = fresh();
    // Each size is paired with the growth expected after rounding up to 4; -1 as growth marks a
    // call that must return null. Size 0 succeeds without growing and yields the current start of
    // the data.
    const struct { int size; int grows; } cases[] = {{5, 8}, {4, 4}, {0, 0}, {1, 4}, {-1, -1}};
    for (const auto& c : cases) {
        const int before = b->datasize;
        void* p = b->Balloc(c.size);
        if (c.grows < 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        EXPECT_EQ(b->datasize - before, c.grows);
        EXPECT_EQ(p, b->EndData() - b->datasize);
    }
    // One byte too many must be refused without using up space, or the next request, for exactly
    // what is free, would fail.
    EXPECT_EQ(b->Balloc(b->NBytesFree() + 1), nullptr);
    EXPECT_NE(b->Balloc(b->NBytesFree()), nullptr);
    EXPECT_EQ(b->NBytesFree(), 0);
    EXPECT_EQ(b->Balloc(1), nullptr);
}

TEST_F(BlockTest, ExactSlotAndDataBytes)
{
    Block b = fresh();
    store(b.get(), {42, {"abc"}, {1, 2}});
    const unsigned char* at = reinterpret_cast<const unsigned char*>(b.get());
    // Little-endian fields in order: magic 6770 (0x1a72), width 3, one record, 12 data bytes (4
    // for the text, 8 for the two ints).
    const unsigned char header[12] = {0x72, 0x1a, 3, 0, 1, 0, 0, 0, 12, 0, 0, 0};
    EXPECT_EQ(std::memcmp(at, header, 12), 0);
    // Slot 0 inline, slot 1 a string 65544 - 20 bytes on, slot 2 an array
    // at 65536, 65536 - 28 bytes on.
    const unsigned char slots[24] = {1, 0, 1, 0, 42, 0, 0, 0,
                                     3, 8, 1, 0, 0xf4, 0xff, 0, 0,
                                     1, 9, 2, 0, 0xe4, 0xff, 0, 0};
    EXPECT_EQ(std::memcmp(at + 12, slots, 24), 0);
    const unsigned char data[12] = {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 0};
    EXPECT_EQ(std::memcmp(at + 65536, data, 12), 0);
    EXPECT_TRUE(b->Consistent(nullptr));
}

TEST_F(BlockTest, IdenticalRunsAreShared)
{
    Block b = fresh();
    const char* two[] = {"beach", "sun"};
    const char* p = b->StrAlloc(two, 2);
    const int size = b->datasize;
    // The strings lie back to back with their terminators: 6 + 4 = 10 bytes, rounded up to 12.
    EXPECT_EQ(size, 12);
    EXPECT_EQ(b->StrAlloc(two, 2), p);
    EXPECT_EQ(b->datasize, size);
    // A run inside a longer one, on a 4-byte boundary, is shared too.
    const char* longer[] = {"abc", "xyz"};
    const char* q = b->StrAlloc(longer, 2);
    const char* tail[] = {"xyz"};
    EXPECT_EQ(b->StrAlloc(tail, 1), q + 4);
    // Letter case matters.
    const char* upper[] = {"BEACH", "sun"};
    EXPECT_NE(b->StrAlloc(upper, 2), p);
    EXPECT_EQ(b->StrAlloc(two, 0), nullptr);
    EXPECT_EQ(b->StrAlloc(nullptr, 1), nullptr);
}

TEST_F(BlockTest, NullStringIsStoredEmptyWithWarning)
{
    Block b = fresh();
    const char* texts[] = {"a", nullptr, "b"};
    const char* p = b->StrAlloc(texts, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(messages.Has(DMCwarning, "NULL string in StrAlloc"));
    // Five bytes are compared, including the literal's own final terminator: the null entry
    // becomes a lone zero byte, so the run still holds three strings.
    EXPECT_EQ(std::memcmp(p, "a\0\0b", 5), 0);
}

TEST_F(BlockTest, FullBlockRefusesRecordsAndData)
{
    Block b = fresh();
    // Records of 128 * 8 = 1024 bytes fill the 65536 bytes exactly, so not a single byte is left
    // for text.
    b->width = 128;
    int n = 0;
    while (b->NewRecordB())
        n++;
    EXPECT_EQ(n, 64);
    EXPECT_EQ(b->NBytesFree(), 0);
    const char* one[] = {"x"};
    EXPECT_EQ(b->StrAlloc(one, 1), nullptr);
    EXPECT_EQ(b->GetRecordB(64), nullptr);
    EXPECT_EQ(b->GetRecordB(-1), nullptr);
    EXPECT_NE(b->GetRecordB(63), nullptr);
}

TEST_F(BlockTest, DeleteRecordsKeepsOthersReadable)
{
    Block b = filled();
    ABitMap marks(5, false);
    marks.Set(1);
    marks.Set(3);
    b->DeleteRecords(marks);
    ASSERT_EQ(b->nrecords, 3);
    // Survivors close up in their old order: 0, 2 and 4 become 0, 1 and 2. Their slots move, so
    // this also proves that the self-relative offsets were adjusted.
    expect_same(load(b.get(), 0), sample[0]);
    expect_same(load(b.get(), 1), sample[2]);
    expect_same(load(b.get(), 2), sample[4]);
    EXPECT_TRUE(b->Consistent(nullptr));
}

TEST_F(BlockTest, DeleteEverythingOrBadCall)
{
    Block b = filled();
    Block before(new DBRecordBlock(*b));
    // The bitmap must have one bit per record; four bits for five records is refused as a whole,
    // even though each bit is valid by itself.
    ABitMap wrong(4, true);
    b->DeleteRecords(wrong);
    EXPECT_TRUE(messages.Has(DMCparameter, "Bad call to DBRecordBlock::DeleteRecords"));
    EXPECT_EQ(std::memcmp(b.get(), before.get(), DB_BLOCKSIZE), 0);
    ABitMap all(5, true);
    b->DeleteRecords(all);
    Block init = fresh();
    // The full comparison also covers width, slots and data, so remains of the old records would
    // show up here.
    EXPECT_EQ(std::memcmp(b.get(), init.get(), DB_BLOCKSIZE), 0);
}

TEST_F(BlockTest, CompactDropsUnreferencedData)
{
    struct Case { std::vector<int> deleted; int freed; };
    const Case cases[] = {
        {{4}, 36 + 8},      // its own text (36) and its array (8)
        {{0}, 0},           // its text is shared with record 2
        {{0, 2}, 20 + 8},   // the shared text and record 2's array
        {{1}, 20 + 12},     // three texts (20) and three numbers
        {{3}, 0},           // no data
        {{}, 0},
    };
    for (const Case& c : cases) {
        Block b = filled();
        // Taken before the deletion, so the difference covers whatever DeleteRecords and Compact
        // release together.
        const int before = b->datasize;
        ABitMap marks(5, false);
        for (int r : c.deleted)
            marks.Set((uint32_t)r);
        if (!c.deleted.empty())
            b->DeleteRecords(marks);
        b->Compact();
        EXPECT_EQ(before - b->datasize, c.freed);
        // Walks the surviving records in their new numbering, while r keeps counting the original
        // ones.
        int i = 0;
        for (int r = 0; r < 5; r++)
            if (!marks.Check((uint32_t)r))
                expect_same(load(b.get(), i++), sample[(size_t)r]);
        EXPECT_TRUE(b->Consistent(nullptr));
        // Shared values stay shared.
        if (c.deleted.empty() || c.deleted == std::vector<int>{4}) {
            EXPECT_EQ(b->GetRecordB(0)[1].GetPointer(), b->GetRecordB(2)[1].GetPointer());
        }
    }
}

TEST_F(BlockTest, CompactOfEmptyBlockResets)
{
    Block b = fresh();
    b->width = 5;
    b->Compact();
    EXPECT_EQ(b->width, 0);
    // A block with the wrong magic must be left alone, down to the last byte.
    Block bad = filled();
    bad->magic = 1;
    Block copy(new DBRecordBlock(*bad));
    bad->Compact();
    EXPECT_EQ(std::memcmp(bad.get(), copy.get(), DB_BLOCKSIZE), 0);
}

TEST_F(BlockTest, SwapTwiceGivesTheSameBytes)
{
    Block b = filled();
    Block before(new DBRecordBlock(*b));
    ASSERT_TRUE(b->SwapBlock());
    EXPECT_TRUE(b->IsSwapped());
    EXPECT_FALSE(b->BlockOK());
    const unsigned char* at = reinterpret_cast<const unsigned char*>(b.get());
    EXPECT_EQ(at[0], 0x1a);
    EXPECT_EQ(at[1], 0x72);
    // Bytes 4 to 7 hold the record count, so in big-endian order the 5 sits in the last of them.
    EXPECT_EQ(at[7], 5);  // record count, big-endian
    ASSERT_TRUE(b->SwapBlock());
    EXPECT_EQ(std::memcmp(b.get(), before.get(), DB_BLOCKSIZE), 0);
    for (int r = 0; r < 5; r++)
        expect_same(load(b.get(), r), sample[(size_t)r]);
}

TEST_F(BlockTest, HostileSwappedHeaderTouchesNoSlot)
{
    struct Case { int16_t width; int32_t nrecords; int32_t datasize; };
    const Case cases[] = {
        {3, 0x7fffffff, 0}, {3, -1, 0}, {200, 1, 0}, {0, 5, 0}, {3, 5, 65536}, {3, 5, -4},
    };
    for (const Case& c : cases) {
        Block b = filled();
        ASSERT_TRUE(b->SwapBlock());
        // The block is already in foreign byte order, so the values are swapped before being
        // stored; SwapBlock then sees the numbers in the table once it has turned them back.
        int16_t w = c.width;
        int32_t n = c.nrecords, d = c.datasize;
        swapBytes(&w, 2);
        swapBytes(&n, 4);
        swapBytes(&d, 4);
        b->width = w;
        b->nrecords = n;
        b->datasize = d;
        Block before(new DBRecordBlock(*b));
        // Without this, the message from the previous case would satisfy the check below.
        messages.Clear();
        EXPECT_FALSE(b->SwapBlock());
        EXPECT_TRUE(messages.Has(DMCparameter, "Basic block check failed in SwapBlock"));
        EXPECT_EQ(std::memcmp(b.get(), before.get(), DB_BLOCKSIZE), 0);
    }
}

TEST_F(BlockTest, HostileSlotsAreRefusedBeforeAnyChange)
{
    // An offset of 0 means that the slot keeps its real offset, so only type and count are
    // altered.
    struct Case { int record, field; uint8_t type; uint16_t count; int32_t offset; const char* msg; };
    const Case cases[] = {
        {1, 2, DBDTint, 3, -4000, "Bad offset in SwapBlock"},      // below the data
        {1, 2, DBDTint, 60000, 0, "Bad offset in SwapBlock"},       // runs past the end
        {1, 2, 7, 3, 0, "Unknown array type in SwapBlock"},
        {0, 0, 0, 1, 0, "Unknown data type in SwapBlock"},
    };
    for (const Case& c : cases) {
        Block b = filled();
        DBFieldS* s = &b->GetRecordB(c.record)[c.field];
        s->type = c.type;
        s->count = c.count;
        if (c.offset)
            s->val.offset = c.offset;
        Block before(new DBRecordBlock(*b));
        messages.Clear();
        EXPECT_FALSE(b->SwapBlock()) << c.msg;
        EXPECT_TRUE(messages.Has(DMCparameter, c.msg));
        // The first three cases damage record 1, which lies behind record 0. Swapping slot by slot
        // while checking would already have altered record 0, so equality shows that checking
        // comes first.
        EXPECT_EQ(std::memcmp(b.get(), before.get(), DB_BLOCKSIZE), 0);
        EXPECT_FALSE(b->Consistent(nullptr));
    }
}

TEST_F(BlockTest, ConsistencyFindsBrokenSlots)
{
    struct Case {
        const char* what;
        // The lambdas capture nothing and therefore convert to plain function pointers.
        void (*spoil)(DBRecordBlock*);
    };
    const Case cases[] = {
        {"offset below the data area",
         [](DBRecordBlock* b) { b->GetRecordB(0)[1].val.offset -= 4 * 100; }},
        {"offset into the slots", [](DBRecordBlock* b) { b->GetRecordB(0)[1].val.offset = 8; }},
        {"offset not a multiple of 4", [](DBRecordBlock* b) { b->GetRecordB(0)[1].val.offset += 1; }},
        {"string without terminator",
         [](DBRecordBlock* b) { std::memset(b->EndData() - 4, 'x', 4); b->GetRecordB(0)[1].val.offset =
             (int32_t)(b->EndData() - 4 - (char*)&b->GetRecordB(0)[1]); }},
        {"more strings than terminators", [](DBRecordBlock* b) { b->GetRecordB(1)[1].count = 300; }},
        {"a shared run asked for more strings than it holds", [](DBRecordBlock* b) {
             DBFieldS& s = b->GetRecordB(2)[1]; // the run of record 0, found sound before
             s.count = 300;
             // The flags are set as a proper string array needs them, so that the count is the
             // only thing wrong. Having accepted this run for one string must not vouch for 300.
             s.flags = DBFV_OFFSET | DBFV_ARRAY | DBFV_PACKED; }},
        {"array past the end", [](DBRecordBlock* b) { b->GetRecordB(1)[2].count = 9000; }},
        {"several values without the array flag", [](DBRecordBlock* b) { b->GetRecordB(1)[2].flags = 8; }},
        {"several strings not packed", [](DBRecordBlock* b) { b->GetRecordB(1)[1].flags = 9; }},
        {"offset flag missing", [](DBRecordBlock* b) { b->GetRecordB(0)[1].flags = 0; }},
        {"owned flag set", [](DBRecordBlock* b) { b->GetRecordB(0)[1].flags |= 2; }},
        {"unknown type", [](DBRecordBlock* b) { b->GetRecordB(0)[0].type = 0; }},
        {"type 9", [](DBRecordBlock* b) { b->GetRecordB(0)[0].type = 9; }},
        {"bad magic", [](DBRecordBlock* b) { b->magic = 6771; }},
        {"records without width", [](DBRecordBlock* b) { b->width = 0; }},
        {"too much data", [](DBRecordBlock* b) { b->datasize = 65536; }},
        {"data size not a multiple of 4", [](DBRecordBlock* b) { b->datasize += 1; }},
    };
    for (const Case& c : cases) {
        Block b = filled();
        // Proves the block sound first, so that a later refusal can come only from the damage.
        ASSERT_TRUE(b->Consistent(nullptr));
        c.spoil(b.get());
        EXPECT_FALSE(b->Consistent(nullptr)) << c.what;
    }
}

TEST_F(BlockTest, ConsistencyAgainstAFieldTable)
{
    DBFieldInfo table;
    ASSERT_GE(table.Field("Number", DBDTint, "a number"), 0);
    ASSERT_GE(table.Field("Texts", DBDTstring, "texts", DBF_ARRAY), 0);
    // A field of unknown type accepts the int arrays stored in this slot.
    ASSERT_GE(table.Field("Values", DBDTunknown, "anything"), 0);
    Block b = filled();
    EXPECT_TRUE(b->Consistent(&table));

    DBFieldInfo narrow;  // a single text field: texts without the array flag
    ASSERT_GE(narrow.Field("Number", DBDTint, "a number"), 0);
    ASSERT_GE(narrow.Field("Texts", DBDTstring, "texts"), 0);
    ASSERT_GE(narrow.Field("Values", DBDTint, "ints", DBF_ARRAY), 0);
    // Record 1 has three texts, which a field without the array flag may not hold; the other two
    // fields fit.
    EXPECT_FALSE(b->Consistent(&narrow));

    DBFieldInfo floats;
    ASSERT_GE(floats.Field("Number", DBDTfloat, "a float"), 0);
    ASSERT_GE(floats.Field("Texts", DBDTstring, "texts", DBF_ARRAY), 0);
    ASSERT_GE(floats.Field("Values", DBDTunknown, "anything"), 0);
    EXPECT_FALSE(b->Consistent(&floats));

    DBFieldInfo two;  // fewer fields than the block's width
    ASSERT_GE(two.Field("Number", DBDTint, "a number"), 0);
    ASSERT_GE(two.Field("Texts", DBDTstring, "texts", DBF_ARRAY), 0);
    EXPECT_FALSE(b->Consistent(&two));
}

TEST_F(BlockTest, SwapBytesSizes)
{
    uint16_t a = 0x0102;
    uint32_t b = 0x01020304;
    uint64_t c = 0x0102030405060708ull;
    swapBytes(&a, 2);
    swapBytes(&b, 4);
    swapBytes(&c, 8);
    EXPECT_EQ(a, 0x0201);
    EXPECT_EQ(b, 0x04030201u);
    EXPECT_EQ(c, 0x0807060504030201ull);
    // An unsupported size must leave the value untouched and log a message.
    swapBytes(&b, 3);
    EXPECT_EQ(b, 0x04030201u);
    EXPECT_TRUE(messages.Has(DMCparameter, "Illegal data size in swapBytes"));
}

// The word index must find exactly the run the scan finds, so blocks come
// out byte for byte the same.
TEST_F(BlockTest, IndexedStrAllocMatchesTheScan)
{
    Block plain = fresh(), indexed = fresh();
    DBWordIndex index;
    const char* pool[] = {"/photos/2024/a.jpg", "a.jpg", "jpg", "sun", "sunset", "set", "",
                          "x", "ab", "abcd", "bcd", "family", "holiday", "Canon EOS"};
    unsigned seed = 12345;
    for (int round = 0; round < 3000; round++) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits of the generator are used because the low bits of such a sequence repeat
        // after a short period. The fixed seed makes each run of the test identical.
        const int n = 1 + (int)((seed >> 16) % 3);
        const char* run[3];
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            run[i] = pool[(seed >> 16) % (sizeof pool / sizeof pool[0])];
        }
        const char* a = plain->StrAlloc(run, n);
        const char* b = indexed->StrAlloc(run, n, &index);
        // Both blocks must run full at the same call; the loop then ends early.
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (!a)
            break;
        // Positions are compared relative to each block's start, since the two blocks lie at
        // different addresses.
        ASSERT_EQ(a - reinterpret_cast<const char*>(plain.get()),
                  b - reinterpret_cast<const char*>(indexed.get())) << round;
        if (round % 7 == 0) {  // numbers written after allocation
            void* p = plain->Balloc(8);
            void* q = indexed->Balloc(8);
            std::memcpy(p, "sun\0set", 8);
            std::memcpy(q, "sun\0set", 8);
            // These bytes arrive after Balloc and bypass StrAlloc, yet the scan can find "sun" and
            // "set" in them as a run. The index has to be updated once the bytes are written, or
            // the two blocks could diverge.
            index.Update(indexed.get());
        }
    }
    EXPECT_EQ(std::memcmp(plain.get(), indexed.get(), DB_BLOCKSIZE), 0);
}

} // namespace
