/*
 * Checks how fields, records and chains of query terms are matched, and how hash indexes rule out
 * terms early. Low and High of a term hold its bounds field by field; a record has to satisfy the
 * bound fields of one term, and one matching term in the chain is enough. A bitmap shared by the
 * terms can reject a record by its hash index before any fields are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "abitmap.h"
#include "dbase.h"

namespace {

// These values serve as field indexes, so their order has to follow the Field calls in Table.
enum { File, NBytes, HashVal, Subject, Keyword, Latitude, Count };

struct Table : DBFieldInfo {
    Table()
    {
        Field("File", DBDTstring, nullptr, DBF_HASHKEY);
        Field("NBytes", DBDTint, nullptr, DBF_HASHKEY);
        Field("HashVal", DBDTint, nullptr, DBF_HASHKEY);
        Field("Subject", DBDTstring);
        Field("Keyword", DBDTstring, nullptr, DBF_ARRAY);
        Field("Latitude", DBDTfloat);
        Field("Count", DBDTint, nullptr, DBF_ARRAY);
    }
};
// Records and queries are built on the address of this object, so it has to outlive them.
const Table table;

DBField ints(std::vector<int> v)
{
    DBField f;
    f.Set(v.data(), (int)v.size());
    return f;
}

DBField words(std::vector<const char*> v)
{
    DBField f;
    f.Set(v.data(), (int)v.size());
    return f;
}

TEST(Query, IntRanges)
{
    DBField f = ints({3, 9});
    // One value inside the range is enough: 9 lies in 5 to 10, while neither 3 nor 9 lies in 4 to
    // 8.
    EXPECT_TRUE(f.MatchRange(5, 10));
    EXPECT_FALSE(f.MatchRange(4, 8));
    EXPECT_FALSE(f.MatchRange(5.0f, 10.0f)); // other type
    EXPECT_FALSE(DBField().MatchRange(0, 100));
}

TEST(Query, FloatWidening)
{
    DBField f(0.1f);
    // The next float above 0.1 as both bounds excludes 0.1 by exact comparison. The match shows
    // that bounds are widened a little, and near zero by an amount between 1e-17 and 1e-15.
    float near = std::nextafter(0.1f, 1.0f);
    EXPECT_TRUE(f.MatchRange(near, near));
    DBField tiny(1e-17f);
    EXPECT_TRUE(tiny.MatchRange(0.0f, 0.0f));
    DBField g(1e-15f);
    EXPECT_FALSE(g.MatchRange(0.0f, 0.0f));
    DBField h(1.5f);
    EXPECT_TRUE(h.MatchRange(1.0f, 2.0f));
    EXPECT_FALSE(h.MatchRange(1.6f, 2.0f));
}

TEST(Query, TextRanges)
{
    struct Case {
        const char* value;
        const char* lo;
        const char* hi;
        bool want;
    };
    // Bounds are inclusive, case is ignored and digit runs compare by value: img10 lies between
    // img9 and img11, and img2 falls below img10.
    const Case cases[] = {
        {"APPLE", "apple", "apple", true}, {"Cherry", "b", "d", true},
        {"delta", "b", "d", false},        {"img10", "img9", "img11", true},
        {"img2", "img10", "img20", false}, {"b", "b", "b", true},
    };
    for (const auto& c : cases) {
        DBField f;
        f.Set(c.value);
        EXPECT_EQ(f.MatchRange(c.lo, c.hi), c.want) << c.value << " " << c.lo << ".." << c.hi;
    }
    DBField f;
    f.Set("x");
    // The cast gives the null a type, so that the text overload is chosen.
    EXPECT_FALSE(f.MatchRange((const char*)nullptr, "z"));
    // The same pointer serves as both bounds, which leaves equality apart from case as the test.
    const char* same = "X";
    EXPECT_TRUE(betweenStrings(same, "x", same));
    EXPECT_FALSE(betweenStrings(same, "xy", same));
    EXPECT_TRUE(betweenStrings("X", "xy", "XZ"));
}

TEST(Query, PairwiseBounds)
{
    DBField kw = words({"beach", "sea", "sun"});
    DBField bounds = words({"sun", "sea"});
    // Low and high are paired by position, and each pair needs some value inside it. Here sun and
    // sea are both present; a field with just sun fails the second pair.
    EXPECT_TRUE(kw.MatchRange(bounds, bounds));
    DBField justsun = words({"sun"}), one;
    one.Set("sun");
    EXPECT_FALSE(justsun.MatchRange(bounds, bounds));
    EXPECT_TRUE(justsun.MatchRange(one, one));
    DBField abc = words({"a", "b", "c"}), ac = words({"a", "c"});
    EXPECT_TRUE(abc.MatchRange(ac, ac));
    EXPECT_FALSE(abc.MatchRange(ac, words({"a", "c", "d"}))); // counts differ
    DBField n = ints({1, 5, 9});
    EXPECT_TRUE(n.MatchRange(ints({0, 8}), ints({2, 10})));
    EXPECT_FALSE(n.MatchRange(ints({2, 8}), ints({3, 10})));
    EXPECT_FALSE(n.MatchRange(words({"a"}), words({"b"})));
}

// Without a subject the field stays unset, which differs from an empty text and is what the tests
// for unset fields need.
DBRecord rec(const char* file, int nbytes, int hash, const char* subject = nullptr)
{
    DBRecord r(&table);
    r.SetField(File, file);
    r.SetField(NBytes, nbytes);
    r.SetField(HashVal, hash);
    if (subject)
        r.SetField(Subject, subject);
    return r;
}

TEST(Query, RecordMatching)
{
    DBQuery q(&table);
    q.Low().SetField(Subject, "b");
    q.High().SetField(Subject, "d");
    EXPECT_TRUE(rec("a", 1, 1, "Cherry").MatchQuery(&q));
    EXPECT_FALSE(rec("a", 1, 1, "delta").MatchQuery(&q));
    EXPECT_FALSE(rec("a", 1, 1).MatchQuery(&q)); // unset
    q.SetAllowUnset(true);
    EXPECT_TRUE(rec("a", 1, 1).MatchQuery(&q));

    // A table lacking the field, or a record with fewer allocated fields,
    // counts as unset.
    DBFieldInfo small;
    // Has File at index 0 and no Subject at all, so the bound field can't be found in the record's
    // table.
    small.Field("File", DBDTstring);
    DBRecord s(&small);
    s.SetField(0, "x");
    EXPECT_TRUE(s.MatchQuery(&q));
    q.SetAllowUnset(false);
    EXPECT_FALSE(s.MatchQuery(&q));

    // AND within a term: every bound field must match.
    q.Low().SetField(NBytes, 10);
    q.High().SetField(NBytes, 20);
    EXPECT_TRUE(rec("a", 15, 1, "c").MatchQuery(&q));
    EXPECT_FALSE(rec("a", 25, 1, "c").MatchQuery(&q));

    // A term without bounds matches nothing, not everything.
    DBQuery empty(&table);
    EXPECT_FALSE(rec("a", 1, 1).MatchQuery(&empty));
    EXPECT_FALSE(rec("a", 1, 1).MatchQuery(nullptr));
    EXPECT_FALSE(DBRecord().MatchQuery(&q));
}

TEST(Query, OrChainAndPruning)
{
    DBQuery* second = new DBQuery(&table);
    DBRecord a = rec("a.jpg", 1, 2), b = rec("b.jpg", 3, 4), c = rec("c.jpg", 5, 6);
    // Equal bounds in all the key fields pin the term to one record, which gives it that record's
    // hash index.
    second->Low() = b;
    second->High() = b;
    // The new term goes in front of the one passed in.
    DBQuery* first = new DBQuery(second);
    first->Low() = a;
    first->High() = a;
    EXPECT_EQ(first->Next(), second);
    EXPECT_EQ(first->HashIndex(), a.HashIndex());
    EXPECT_TRUE(a.MatchQuery(first));
    EXPECT_TRUE(b.MatchQuery(first));
    EXPECT_FALSE(c.MatchQuery(first));

    // Terms with a known, different hash index are skipped, so b leads straight to the second
    // term.
    EXPECT_EQ(first->FirstPossible(a.HashIndex()), first);
    EXPECT_EQ(first->FirstPossible(b.HashIndex()), second);
    EXPECT_EQ(first->FirstPossible(c.HashIndex()), nullptr);
    EXPECT_EQ(first->FirstPossible(-1), nullptr);
    EXPECT_EQ(second->NextPossible(b.HashIndex()), nullptr);

    ABitMap map(32749, false);
    EXPECT_TRUE(first->HashSet(&map));
    const uint32_t ha = (uint32_t)(a.HashIndex() % 32749), hb = (uint32_t)(b.HashIndex() % 32749);
    // A bit position is the hash index modulo 32749, so two records may share one bit.
    EXPECT_EQ(map.SumTotal(true), ha == hb ? 1u : 2u);
    EXPECT_EQ(first->GetHashSet(), &map);
    EXPECT_EQ(second->GetHashSet(), &map);
    EXPECT_TRUE(map.Check(ha));
    EXPECT_FALSE(first->HashReject(a.HashIndex()));
    EXPECT_TRUE(first->HashReject(-1));
    // If c falls on a bit already set, the map can't tell it apart, so rejection is expected just
    // when the bit is clear.
    if (!map.Check((uint32_t)(c.HashIndex() % 32749))) {
        EXPECT_TRUE(first->HashReject(c.HashIndex()));
    }
    EXPECT_TRUE(a.MatchQuery(first));

    // A term without a hash index empties the set.
    DBQuery* third = new DBQuery(first);
    third->Low().SetField(Subject, "s");
    EXPECT_EQ(third->HashIndex(), -1);
    // The map can't represent a term whose hash index is unknown and would reject records that the
    // term matches. It is therefore emptied and detached from the whole chain.
    EXPECT_FALSE(third->HashSet(&map));
    EXPECT_EQ(map.Length(), 0u);
    EXPECT_EQ(third->GetHashSet(), nullptr);
    EXPECT_EQ(first->GetHashSet(), nullptr);
    // An unknown hash index never prunes the term.
    EXPECT_EQ(third->FirstPossible(c.HashIndex()), third);
    EXPECT_EQ(third->NextPossible(b.HashIndex()), second);
    EXPECT_TRUE(rec("z", 1, 1, "s").MatchQuery(third));
    EXPECT_TRUE(b.MatchQuery(third));
    delete third; // and the terms after it
}

TEST(Query, SingleTermHashSet)
{
    DBQuery q(&table);
    DBRecord a = rec("a", 1, 1);
    q.Low() = a;
    q.High().Link(&q.Low());
    EXPECT_EQ(q.HashIndex(), a.HashIndex());
    ABitMap map(64, true);
    // With a single term no set is built: the call returns false and empties the map, and without
    // a set nothing is rejected.
    EXPECT_FALSE(q.HashSet(&map));
    EXPECT_EQ(map.Length(), 0u);
    EXPECT_FALSE(q.HashSet(nullptr));
    EXPECT_FALSE(q.HashReject(5));
    // The term's own hash index is enough to rule out another one without a map.
    EXPECT_EQ(q.FirstPossible(a.HashIndex() + 1), nullptr);

    DBQuery range(&table);
    range.Low().SetField(NBytes, 1);
    range.High().SetField(NBytes, 9);
    // Bounds that differ cover many records, so no single hash index fits.
    EXPECT_EQ(range.HashIndex(), -1);
    DBQuery unset(&table, true);
    unset.Low().SetField(Subject, "x");
    EXPECT_EQ(unset.FirstPossible(-1), &unset);
}

TEST(Query, LongChainsAreDeletedIteratively)
{
    // Puts 200000 terms into one chain. A destructor that recursed into the next term would need a
    // stack frame for each and could exhaust the stack.
    DBQuery* q = nullptr;
    for (int i = 0; i < 200000; i++)
        q = new DBQuery(q);
    delete q;
}

} // namespace
