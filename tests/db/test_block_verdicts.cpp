// The check a block passes before it is written, asked of a few thousand
// blocks spoiled in their slots' type, flags, count and offset, through
// several field tables: its verdicts, as a digest, must stay what they are
// while the check is made faster.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dbblock.h"
#include "fnv1a.h"
#include "support/msgcapture.h"

namespace {

using Block = std::unique_ptr<DBRecordBlock>;

const int kWidth = 6;

// StrAlloc puts the texts into the block, then SetOffsetArray ties the slot to them by offset.
// ASSERT macros leave with a plain return, so this must be a void function, and a failure ends
// just this helper: filled() carries on.
void setTexts(DBRecordBlock* b, DBFieldS* s, std::initializer_list<const char*> texts)
{
    const char* const* v = texts.begin();
    const char* p = b->StrAlloc(v, (int)texts.size());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(s->SetOffsetArray(DBDTstring, (int)texts.size(), p));
}

// Allocates and copies four bytes per element, so T must be a four-byte type, as int and float are
// here.
template <class T> void setArray(DBRecordBlock* b, DBFieldS* s, DBDataType type, std::initializer_list<T> v)
{
    void* p = b->Balloc((int)(4 * v.size()));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, v.begin(), 4 * v.size());
    ASSERT_TRUE(s->SetOffsetArray(type, (int)v.size(), p));
}

// Columns: an int, a float, a text, a text list, an int array, a float
// array; some records leave some unset, and texts are shared.
Block filled()
{
    Block b(new DBRecordBlock);
    b->Init();
    b->width = kWidth;
    for (int r = 0; r < 12; r++) {
        DBFieldS* s = b->NewRecordB();
        if (!s)
            return nullptr;
        if (r % 5 != 4) {
            s[0].type = DBDTint;
            s[0].count = 1;
            s[0].val.i = r * 7;
        }
        if (r % 3 != 2) {
            s[1].type = DBDTfloat;
            s[1].count = 1;
            s[1].val.f = 0.5f * (float)r;
        }
        if (r % 4 == 0)
            setTexts(b.get(), &s[2], {"/photos/2024/a.jpg"});
        else if (r % 4 != 3)
            setTexts(b.get(), &s[2], {r % 2 ? "odd" : "even, a longer text"});
        if (r % 2 == 0)
            setTexts(b.get(), &s[3], {"beach", "sunset", "family"});
        else if (r % 3 == 0)
            setTexts(b.get(), &s[3], {"only this record's list", "x"});
        if (r % 3 != 1)
            setArray<int>(b.get(), &s[4], DBDTint, {r, r + 1, r + 2});
        if (r % 4 == 1)
            setArray<float>(b.get(), &s[5], DBDTfloat, {1.5f, 2.5f});
    }
    return b;
}

struct Tables {
    DBFieldInfo exact, any, narrow, floats, ints, noarrays;
    Tables()
    {
        const DBDataType exactTypes[kWidth] = {DBDTint, DBDTfloat, DBDTstring, DBDTstring, DBDTint,
                                               DBDTfloat};
        for (int k = 0; k < kWidth; k++) {
            const std::string name = "F" + std::to_string(k);
            exact.Field(name.c_str(), exactTypes[k], "exact", k >= 3 ? DBF_ARRAY : 0);
            // Column 4 has no DBF_ARRAY in this table although some records hold three ints there.
            // The test still wants the clean block to pass, so with DBDTunknown the missing flag
            // is no ground for refusal.
            any.Field(name.c_str(), DBDTunknown, "any", k % 2 ? DBF_ARRAY : 0);
            narrow.Field(name.c_str(), exactTypes[k], "narrow", 0);
            floats.Field(name.c_str(), DBDTfloat, "floats", DBF_ARRAY);
            ints.Field(name.c_str(), DBDTint, "ints", k % 2 ? 0 : DBF_ARRAY);
            noarrays.Field(name.c_str(), k < 3 ? exactTypes[k] : DBDTunknown, "no arrays", 0);
        }
    }
};

// A small deterministic generator: the spoiling must be the same each run.
struct Lcg {
    uint64_t state = 88172645463325252ull;
    unsigned Next(unsigned n)
    {
        // The state wraps modulo 2^64. The result uses its top 31 bits, because the low bits of
        // such a generator repeat after short periods, and lies in 0 to n - 1; n must not be 0.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (unsigned)(state >> 33) % n;
    }
};

// Damages one slot. The slot is drawn before the kind of damage, and the digest depends on this
// sequence: one extra draw or a longer value table changes the blocks that follow. Some draws
// alter nothing, such as a flag value the slot already has, so a spoiled block can still pass.
void spoil(DBRecordBlock* b, Lcg* g)
{
    static const uint8_t types[] = {0, 1, 2, 3, 4, 9};
    static const uint8_t flags[] = {0, 1, 2, 4, 8, 9, 10, 12, 13, 15};
    static const uint16_t counts[] = {0, 1, 2, 3, 5, 300};
    DBFieldS* s = &b->GetRecordB((int)g->Next((unsigned)b->nrecords))[g->Next(kWidth)];
    switch (g->Next(5)) {
    case 0: s->type = types[g->Next(sizeof types)]; break;
    case 1: s->flags = flags[g->Next(sizeof flags)]; break;
    case 2: s->count = counts[g->Next(sizeof counts / sizeof counts[0])]; break;
    case 3: {
        static const int32_t deltas[] = {1, 2, 4, -4, 8, -8, 400, -400, -65536, 65536};
        s->val.offset += deltas[g->Next(sizeof deltas / sizeof deltas[0])];
        break;
    }
    default: { // a slot copied over another, from elsewhere in the block
        // The whole slot moves, so its type, flags, count and offset still agree with each other,
        // but it may now sit in a column meant for something else.
        const DBFieldS* from =
            &b->GetRecordB((int)g->Next((unsigned)b->nrecords))[g->Next(kWidth)];
        *s = *from;
    }
    }
}

TEST(BlockVerdicts, SpoiledBlocksThroughSeveralTables)
{
    bvtest::MessageCapture messages;
    Tables t;
    const DBFieldInfo* tables[] = {nullptr, &t.exact, &t.any, &t.narrow, &t.floats, &t.ints,
                                   &t.noarrays};
    Block clean = filled();
    ASSERT_TRUE(clean);
    // The unspoiled block must pass first, or refusals below could not be put down to the
    // spoiling.
    ASSERT_TRUE(clean->Consistent(nullptr));
    ASSERT_TRUE(clean->Consistent(&t.exact));
    ASSERT_TRUE(clean->Consistent(&t.any));
    Lcg g;
    std::string verdicts;
    int passed = 0, refused = 0;
    for (int round = 0; round < 3000; round++) {
        // A fresh copy per round keeps damage from piling up: a block gets at most three spoils.
        Block b(new DBRecordBlock(*clean));
        const int spoils = 1 + (int)g.Next(3);
        for (int k = 0; k < spoils; k++)
            spoil(b.get(), &g);
        // Each round adds seven characters in table order, 21000 in all, so adding or reordering a
        // table changes the digest even when the check stays the same.
        for (const DBFieldInfo* table : tables) {
            const bool ok = b->Consistent(table);
            verdicts += ok ? '1' : '0';
            (ok ? passed : refused)++;
        }
    }
    EXPECT_GT(passed, 1000);
    EXPECT_GT(refused, 1000);
    EXPECT_EQ(fnv1a(verdicts.data(), verdicts.size()), 8575016030753253480ull) << passed << " passed, " << refused
                                                            << " refused";
}

} // namespace
