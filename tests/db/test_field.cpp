/*
 * Pins how a DBField holds, converts, compares and combines its values, which are ints, floats or
 * texts, single or in a list. Much of it turns on ownership: Set and plain copies give the field
 * its own data, while assigning a text pointer or the address of another field or slot only
 * borrows, so the source must outlive the borrower. Stored slots, which find their data by offset,
 * are read through the same fields. Faulty input is expected to be reported as a message, which a
 * MessageCapture collects, and to leave the field empty, repaired or unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "abitmap.h"
#include "dbase.h"
#include "pstrings.h"
#include "support/msgcapture.h"

namespace {

std::vector<std::string> texts(const DBField& f)
{
    // Copies each text at once, since GetString may hand out a number's text in a buffer that
    // later calls reuse.
    std::vector<std::string> out;
    for (int i = 0; i < f.GetNV(); i++)
        out.push_back(f.GetString(i));
    return out;
}

std::vector<int> ints(const DBField& f)
{
    std::vector<int> out(f.GetNV());
    // Get does not convert, so a field of another type would leave the zeros the vector starts
    // with.
    if (!out.empty())
        f.Get(out.data(), (int)out.size());
    return out;
}

DBField intlist(std::vector<int> v)
{
    DBField f;
    // One value ends up in the single form and not as a list; an empty vector leaves the field
    // unset.
    f.Set(v.data(), (int)v.size());
    return f;
}

DBField textlist(std::vector<const char*> v)
{
    DBField f;
    f.Set(v.data(), (int)v.size());
    return f;
}

TEST(Field, StorageForms)
{
    DBField f;
    EXPECT_EQ(f.GetNV(), 0);
    EXPECT_EQ(f.GetDT(), DBDTunknown);
    f.Set(7);
    EXPECT_EQ(f.GetFlags(), 0);
    EXPECT_FALSE(f.HasPointer());
    // Without an index only separate storage counts, so a single int gives null; with index 0 the
    // result points at the value inside the field.
    EXPECT_EQ(f.GetPointer(), nullptr);
    EXPECT_EQ(*(const int*)f.GetPointer(0), 7);
    EXPECT_EQ(f.GetPointer(1), nullptr);
    EXPECT_EQ(f.GetPointer(-1), nullptr);

    f.Set("abc");
    EXPECT_EQ(f.GetFlags(), DBFV_OWNED);
    // Interning gives equal texts one address. strlink takes a reference of its own here, which
    // the next line gives back.
    EXPECT_EQ(f.GetString(0), strlink("abc")); // interned
    strunlink(f.GetString(0));

    const char* borrowed = "xyz";
    // Assignment keeps the caller's pointer where Set interns, so the flags stay 0 and nothing is
    // released later.
    f = borrowed;
    EXPECT_EQ(f.GetFlags(), 0);
    EXPECT_EQ(f.GetString(0), borrowed);

    f = intlist({1, 2, 3});
    EXPECT_EQ(f.GetFlags(), DBFV_OWNED | DBFV_ARRAY);
    EXPECT_TRUE(f.HasPointer());
    EXPECT_EQ(*(const int*)f.GetPointer(2), 3);

    DBField none((const char*)nullptr);
    EXPECT_EQ(none.GetNV(), 0);
}

TEST(Field, ArraySetters)
{
    DBField f;
    f.Set(5);
    // A null array is ignored whatever the count, while a real array with count 0 empties the
    // field.
    f.Set((const int*)nullptr, 3);
    EXPECT_EQ(f.GetInt(), 5); // untouched
    int v[] = {9, 8};
    f.Set(v, 0);
    EXPECT_EQ(f.GetNV(), 0);
    f.Set(v, 1);
    EXPECT_EQ(f.GetNV(), 1);
    EXPECT_FALSE(f.HasPointer());
    EXPECT_EQ(f.GetInt(), 9);
    // A null text keeps its place in the list, so the count stays 3 and "c" stays at index 2.
    const char* t[] = {"a", nullptr, "c"};
    f.Set(t, 3);
    EXPECT_EQ(f.GetNV(), 3);
    EXPECT_EQ(f.GetPointer(1), nullptr);
    EXPECT_STREQ((const char*)f.GetPointer(2), "c");
}

TEST(Field, SetTextSplitting)
{
    struct Case {
        const char* text;
        char sep;
        std::vector<std::string> want;
    };
    // Empty pieces at the start and in the middle are kept, but a separator at the very end adds
    // none: "a," gives one piece, ",a" two.
    const Case cases[] = {
        {"a,,b", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        {"a,", ',', {"a"}},
        {"a;b", ';', {"a", "b"}},
        {"one", ',', {"one"}},
    };
    for (const auto& c : cases) {
        DBField f;
        EXPECT_EQ(f.SetText(c.text, c.sep), (int)c.want.size()) << c.text;
        EXPECT_EQ(texts(f), c.want) << c.text;
    }
    DBField f;
    f.Set(3);
    EXPECT_EQ(f.SetText("", ','), 0);
    EXPECT_EQ(f.GetNV(), 0);
    EXPECT_EQ(f.SetText(nullptr, ','), 0);
}

TEST(Field, SetTextKeepsRestInLastPiece)
{
    std::string s;
    for (int i = 0; i < 600; i++)
        s += "x,";
    DBField f;
    // The list stops at 512 pieces: indices 0 to 510 take one "x" each, and index 511 takes all
    // that is left, separators included, so no text is lost.
    EXPECT_EQ(f.SetText(s.c_str(), ','), DB_MAXARRAY);
    EXPECT_STREQ(f.GetString(510), "x");
    EXPECT_EQ(std::string(f.GetString(511)).substr(0, 4), "x,x,");
}

TEST(Field, Conversions)
{
    struct FloatCase {
        float in;
        int want;
    };
    // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1, where a plain cast would give 2
    // and 0.
    for (auto c : {FloatCase{2.5f, 3}, {-2.5f, -3}, {-0.4f, 0}, {-0.5f, -1}, {1.49f, 1}}) {
        DBField f(c.in);
        EXPECT_EQ(f.GetInt(), c.want) << c.in;
    }
    DBField f;
    f.Set("12abc");
    EXPECT_EQ(f.GetInt(), 12);
    EXPECT_FLOAT_EQ(f.GetFloat(), 12.0f);
    f.Set(1.0f);
    EXPECT_STREQ(f.GetString(), "1.0000000e+00");
    f.Set(-5);
    EXPECT_STREQ(f.GetString(), "-5");
    EXPECT_FLOAT_EQ(f.GetFloat(), -5.0f);
    // An index past the end reads as an empty text or 0, never as a null pointer.
    EXPECT_STREQ(f.GetString(3), "");
    EXPECT_EQ(f.GetInt(3), 0);
    f.Set(3e10f); // saturates instead of overflowing
    EXPECT_EQ(f.GetInt(), std::numeric_limits<int>::max());
    f.Set("99999999999999");
    EXPECT_EQ(f.GetInt(), std::numeric_limits<int>::max());
}

TEST(Field, NumberTextsRotate)
{
    DBField f;
    f.Set(1);
    const char* first = f.GetString();
    // With the first call this makes 32 texts, so a caller may hold that many at once before the
    // oldest is overwritten.
    for (int i = 0; i < 31; i++)
        f.GetString();
    EXPECT_STREQ(first, "1");
    f.Set(2);
    EXPECT_EQ(f.GetString(), first); // the 33rd reuses the first buffer
}

TEST(Field, BadFloatsZeroed)
{
    bvtest::MessageCapture mc;
    DBField f(std::numeric_limits<float>::infinity());
    EXPECT_EQ(f.GetFloat(), 0.0f);
    EXPECT_TRUE(mc.Contains(DMCwarning, "Bad float zeroed in DBField::Set()"));
    // A list is repaired in place and reported once with the count, here 2 of 3; the good value
    // keeps its index.
    float v[] = {NAN, 1.0f, NAN};
    f.Set(v, 3);
    EXPECT_TRUE(mc.Contains(DMCwarning, "2 bad float(s) zeroed in DBField::Set()"));
    EXPECT_EQ(f.GetFloat(0), 0.0f);
    EXPECT_EQ(f.GetFloat(1), 1.0f);
}

TEST(Field, Getters)
{
    DBField f = textlist({"hello", "w"});
    char buf[4];
    EXPECT_EQ(f.Get(buf, 4, 0), 1);
    // The size includes the terminator, so 4 bytes hold "hel". A size of 1 leaves no room for a
    // character and counts as failure.
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(f.Get(buf, 1, 0), 0);
    EXPECT_EQ(f.Get(buf, 4, 2), 0);
    int iv[2];
    EXPECT_EQ(f.Get(iv, 2), 0); // no conversion
    const char* tv[3];
    EXPECT_EQ(f.Get(tv, 3), 2);
    EXPECT_EQ(f.Get(tv, 0), 0);

    DBField one;
    // With a DBField as target the number is an index and not a capacity: element 1 comes out as a
    // single value that the target owns.
    EXPECT_EQ(f.Get(&one, 1), 1);
    EXPECT_STREQ(one.GetString(), "w");
    EXPECT_EQ(one.GetFlags(), DBFV_OWNED);
    EXPECT_EQ(f.Get(&one, 2), 0);
    EXPECT_EQ(f.Get((DBField*)nullptr, 0), 0);
    DBField n = intlist({4, 5});
    EXPECT_EQ(n.Get(&one, 1), 1);
    EXPECT_EQ(one.GetInt(), 5);
    EXPECT_EQ(one.GetDT(), DBDTint);
    // Source and target are the same field, so the element must be taken before the list is
    // released.
    EXPECT_EQ(n.Get(&n, 0), 1); // into itself
    EXPECT_EQ(n.GetInt(), 4);
}

TEST(Field, MatchIgnoresCase)
{
    DBField f = textlist({"Beach", "img10"});
    EXPECT_TRUE(f.Match("beach"));
    EXPECT_TRUE(f.Match("IMG10"));
    // Any element may match, but only as a whole: "img1" is merely the start of "img10".
    EXPECT_FALSE(f.Match("img1"));
    EXPECT_FALSE(f.Match(nullptr));
}

TEST(Field, RealClose)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b;
        bool want;
    };
    // The tolerance also holds as an absolute one near zero, as 1e-7 against 0 shows. Two
    // infinities count as close whatever their sign, and so do two NaNs, but neither is close to a
    // finite number.
    const Case cases[] = {
        {1.0000005f, 1, true}, {1e-7f, 0, true},  {inf, -inf, true},
        {NAN, 1, false},       {NAN, NAN, true},  {1.00001f, 1, false},
        {1, inf, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealClose(c.a, c.b, 1e-6f), c.want) << c.a << " " << c.b;
}

TEST(Field, EqualityAndOrder)
{
    DBField ab = textlist({"a", "b"}), ba = textlist({"b", "a"});
    EXPECT_FALSE(ab == ba);
    EXPECT_TRUE(ab != ba);
    DBField lower, upper;
    lower.Set("abc");
    upper.Set("ABC");
    EXPECT_FALSE(lower == upper);
    // Compare ignores case while == does not, so a result of 0 does not prove two fields equal.
    EXPECT_EQ(lower.Compare(upper), 0);
    DBField longer = textlist({"abc", "x"});
    // The first texts tie, so the shorter list comes first.
    EXPECT_LT(lower.Compare(longer), 0);

    DBField unset, one;
    one.Set(1);
    EXPECT_EQ(unset.Compare(one), -1);
    EXPECT_GT(one.Compare(unset), 0);
    EXPECT_EQ(unset.Compare(unset), 0);
    EXPECT_TRUE(unset == DBField());

    DBField fa(1.0f), fb(1.0000005f), fc(2.0f);
    // Equality of floats allows a small tolerance, so it need not carry over a chain of close
    // values.
    EXPECT_TRUE(fa == fb);
    EXPECT_EQ(fa.Compare(fb), 0);
    EXPECT_LT(fa.Compare(fc), 0);
    EXPECT_LT(one.Compare(DBField("a")), 0);

    DBField big, small;
    big.Set(2000000000);
    small.Set(-2000000000);
    // The true difference is 4,000,000,000, beyond the int limit of 2,147,483,647; a wrapped
    // subtraction would come out negative and reverse the order.
    EXPECT_GT(big.Compare(small), 0); // no overflow in the difference
    EXPECT_TRUE(intlist({1, 2}) == intlist({1, 2}));
    EXPECT_FALSE(intlist({1, 2}) == intlist({1, 3}));
    EXPECT_LT(intlist({1, 2}).Compare(intlist({1, 2, 0})), 0);
}

TEST(Field, Hash)
{
    DBField xy = textlist({"x", "y"}), yx = textlist({"y", "x"});
    // The hash ignores the order of a list and the case of its texts, though == heeds both. Equal
    // hashes therefore only pick candidates, which still need comparing.
    EXPECT_EQ(xy.Hash(31), yx.Hash(31));
    DBField a, b;
    a.Set("ABC");
    b.Set("abc");
    EXPECT_EQ(a.Hash(31), b.Hash(31));
    EXPECT_EQ(DBField().Hash(31), 0u);
    DBField n;
    n.Set(42);
    int v = 42;
    EXPECT_EQ(n.Hash(31), memhash(&v, 4, 31));
    // The argument is a number of bits: 31 keeps the result below 2 to the power 31.
    EXPECT_LT(n.Hash(31), 1ul << 31);
}

TEST(Field, SortArray)
{
    DBField f = intlist({3, -1, 2});
    EXPECT_TRUE(f.SortArray());
    EXPECT_EQ(ints(f), (std::vector<int>{-1, 2, 3}));
    DBField t = textlist({"b", "B", "a"});
    t.SortArray();
    // Sorting goes by byte value, so "B" (66) comes before "a" (97), unlike Compare, which ignores
    // case.
    EXPECT_EQ(texts(t), (std::vector<std::string>{"B", "a", "b"}));
    DBField one;
    EXPECT_FALSE(one.SortArray());
    one.Set(1);
    EXPECT_TRUE(one.SortArray());

    // A borrowed list is copied before sorting; its source stays.
    DBField src = intlist({2, 1});
    DBField ref;
    ref = &src;
    EXPECT_TRUE(ref.SortArray());
    EXPECT_EQ(ints(ref), (std::vector<int>{1, 2}));
    EXPECT_EQ(ints(src), (std::vector<int>{2, 1}));
}

TEST(Field, CombiningOperators)
{
    struct Case {
        std::vector<int> a;
        char op;
        std::vector<int> b;
        std::vector<int> want;
    };
    // The left operand's order is kept: {1,2,3} & {3,1} gives {1,3}. The union drops only what the
    // left side already holds, so {1,2} | {2,3,3} keeps both 3s.
    const Case cases[] = {
        {{1, 2, 3}, '-', {2}, {1, 3}},    {{1, 2}, '-', {5}, {1, 2}},
        {{1}, '-', {1}, {}},              {{1, 2, 3}, '&', {3, 1}, {1, 3}},
        {{1, 2}, '|', {2, 3, 3}, {1, 2, 3, 3}}, {{1, 2}, '+', {2}, {1, 2, 2}},
        {{1, 2}, '&', {}, {}},            {{1, 2}, '-', {}, {1, 2}},
        {{1, 2}, '|', {}, {1, 2}},        {{}, '|', {4, 5}, {4, 5}},
        {{}, '+', {4}, {4}},              {{}, '&', {4}, {}},
        {{1, 2}, '&', {7}, {}},
    };
    for (const auto& c : cases) {
        DBField a = intlist(c.a), b = intlist(c.b);
        switch (c.op) {
        case '+': a += b; break;
        case '-': a -= b; break;
        case '&': a &= b; break;
        case '|': a |= b; break;
        }
        EXPECT_EQ(ints(a), c.want) << c.op;
        // Among these cases only {} + {4} ends with one value, which must be held inside the field
        // and not as a list.
        if (c.want.size() == 1) {
            EXPECT_FALSE(a.HasPointer()); // single form
        }
    }
}

TEST(Field, CombiningLimitsAndTypes)
{
    std::vector<int> v400(400, 1), v200(200, 2);
    DBField a = intlist(v400), b = intlist(v200);
    // 400 and 200 values would make 600; the sum is cut at the limit.
    a += b;
    EXPECT_EQ(a.GetNV(), DB_MAXARRAY);

    bvtest::MessageCapture mc;
    DBField t = textlist({"a"}), n = intlist({1, 2});
    // Each operator refuses an int list on a text field, reports under its own name and leaves the
    // left side as it was.
    t += n;
    t -= n;
    t &= n;
    t |= n;
    for (const char* op : {"+=", "-=", "&=", "|="})
        EXPECT_TRUE(mc.Contains(DMCparameter, std::string("Mismatched types in DBField::operator") +
                                             op + "()"));
    EXPECT_STREQ(t.GetString(), "a");

    DBField kw = textlist({"sun", "Sea"}), other = textlist({"sea", "sand"});
    kw |= other; // text equality is exact
    EXPECT_EQ(texts(kw), (std::vector<std::string>{"sun", "Sea", "sea", "sand"}));
    DBField fl, fo;
    float f1[] = {1.0f, 2.0f}, f2[] = {1.0000005f};
    fl.Set(f1, 2);
    fo.Set(f2, 1);
    // Floats match within the tolerance, so 1.0000005 takes out 1.0 and leaves 2.0 as a single
    // value.
    fl -= fo;
    EXPECT_EQ(fl.GetNV(), 1);
    EXPECT_EQ(fl.GetFloat(), 2.0f);
    DBField self = intlist({1, 2});
    // The right side is the field being rebuilt, so its values must be read before the old list is
    // let go.
    self += self;
    EXPECT_EQ(ints(self), (std::vector<int>{1, 2, 1, 2}));
}

TEST(Field, CopiesDeepAndByReference)
{
    DBField packedSource = textlist({"p", "q"});
    DBField deep(packedSource);
    EXPECT_EQ(deep.GetFlags(), DBFV_OWNED | DBFV_ARRAY);
    EXPECT_TRUE(deep == packedSource);
    // Equal contents at different addresses show that the copy has storage of its own.
    EXPECT_NE(deep.GetPointer(), packedSource.GetPointer());

    DBField ref;
    ref = &packedSource;
    EXPECT_EQ(ref.GetFlags(), DBFV_ARRAY);
    EXPECT_EQ(ref.GetPointer(), packedSource.GetPointer());
    ref.Clear(); // releases nothing
    EXPECT_STREQ(packedSource.GetString(1), "q");

    DBField n;
    n.Set(3);
    ref = &n;
    EXPECT_EQ(ref.GetInt(), 3);
    // Clearing the target first would destroy the value before it is read, as would the
    // self-assignment below.
    ref = &ref; // self
    EXPECT_EQ(ref.GetInt(), 3);
    deep = deep;
    EXPECT_STREQ(deep.GetString(0), "p");
}

// A slot and its data laid out as in a record block.
struct SlotBlock {
    // A slot's methods get no block address, so the offset must count from the slot itself. Slot
    // and data have to stay in one block, and a slot copied out alone loses its data.
    DBFieldS slot[3];
    char data[64];
};

TEST(Field, StoredSlots)
{
    SlotBlock b;
    std::memset(&b, 0, sizeof b);
    // Three texts end to end, 3 + 4 + 2 = 9 bytes with their terminators, starting at 0, 3 and 7.
    std::memcpy(b.data, "ab\0cde\0f", 9);
    // Refused are a single int, which fits in the slot itself, a count of zero and missing data.
    EXPECT_FALSE(b.slot[0].SetOffsetArray(DBDTint, 1, b.data));
    EXPECT_FALSE(b.slot[0].SetOffsetArray(DBDTstring, 0, b.data));
    EXPECT_FALSE(b.slot[0].SetOffsetArray(DBDTstring, 2, nullptr));
    ASSERT_TRUE(b.slot[0].SetOffsetArray(DBDTstring, 3, b.data));
    // Compared with the 8 and 9 below: 8 is set for all three offset slots, 1 is added for the two
    // lists, and 4 only for the text list.
    EXPECT_EQ(b.slot[0].flags, 13);
    EXPECT_STREQ((const char*)b.slot[0].GetPointer(1), "cde");
    ASSERT_TRUE(b.slot[1].SetOffsetArray(DBDTstring, 1, b.data + 3));
    EXPECT_EQ(b.slot[1].flags, 8);
    int nums[2] = {11, 22};
    std::memcpy(b.data + 12, nums, 8);
    ASSERT_TRUE(b.slot[2].SetOffsetArray(DBDTint, 2, b.data + 12));
    EXPECT_EQ(b.slot[2].flags, 9);

    DBField deep, ref;
    deep = b.slot[0];
    EXPECT_EQ(texts(deep), (std::vector<std::string>{"ab", "cde", "f"}));
    EXPECT_EQ(deep.GetFlags(), DBFV_OWNED | DBFV_ARRAY); // unpacked
    ref = &b.slot[0];
    // The reference keeps the block's packed layout, so reaching text 2 means stepping over the
    // two before it; the deep copy above was unpacked into a list of its own.
    EXPECT_EQ(ref.GetFlags(), DBFV_ARRAY | DBFV_PACKED);
    EXPECT_TRUE(ref == deep);
    EXPECT_STREQ(ref.GetString(2), "f");
    const char* tv[3];
    EXPECT_EQ(ref.Get(tv, 3), 3);
    EXPECT_STREQ(tv[1], "cde");
    ref = &b.slot[1];
    EXPECT_STREQ(ref.GetString(), "cde");
    deep = b.slot[2];
    EXPECT_EQ(ints(deep), (std::vector<int>{11, 22}));
    // A slot can also hold one number directly in val, with no offset; copying and referencing
    // must both read it there.
    DBFieldS inl;
    inl.Clear();
    inl.type = DBDTfloat;
    inl.count = 1;
    inl.val.f = 2.5f;
    deep = inl;
    EXPECT_EQ(deep.GetFloat(), 2.5f);
    ref = &inl;
    EXPECT_EQ(ref.GetFloat(), 2.5f);
    EXPECT_EQ(*(const float*)inl.GetPointer(0), 2.5f);
}

// One text compares alike in every form it is held: interned, borrowed,
// in a stored slot, or as a list of one.
TEST(Field, OneTextEqualityAcrossForms)
{
    SlotBlock b;
    std::memset(&b, 0, sizeof b);
    std::memcpy(b.data, "abc", 4);
    ASSERT_TRUE(b.slot[0].SetOffsetArray(DBDTstring, 1, b.data));
    char text[] = "abc";
    DBField interned, borrowed(text), slot, listOfOne = textlist({"abc"}), other, upper;
    interned.Set("abc");
    slot = &b.slot[0];
    // As long as "abc" and different only in the last byte, so comparing lengths or first
    // characters is not enough.
    other.Set("abd");
    upper.Set("ABC");
    const DBField* same[] = {&interned, &borrowed, &slot, &listOfOne};
    for (const DBField* x : same) {
        // All 16 ordered pairs are tried, since the two sides may be held in different forms.
        for (const DBField* y : same)
            EXPECT_TRUE(*x == *y) << x->GetFlags() << " " << y->GetFlags();
        EXPECT_FALSE(*x == other) << x->GetFlags();
        EXPECT_FALSE(*x == upper) << x->GetFlags();
        EXPECT_FALSE(other == *x) << x->GetFlags();
    }
}

TEST(Field, BrokenSlotsReported)
{
    // Needed before the broken slot is used: a failed assertion ends the program by default.
    bvtest::MessageCapture mc;
    DBFieldS s;
    s.Clear();
    s.type = DBDTstring;
    s.count = 2;
    // The flags promise a packed text list but the offset is zero, so no address can be formed.
    // Both the copy and the reference must report it and end up empty.
    s.flags = 13; // no offset
    DBField f;
    f = s;
    EXPECT_TRUE(mc.Contains(DMCassert, "assertion failed ! (ptr != NULL)"));
    EXPECT_EQ(f.GetNV(), 0);
    f = &s;
    EXPECT_TRUE(mc.Contains(DMCassert, "assertion failed ! (v.ptr != NULL)"));
    EXPECT_EQ(f.GetNV(), 0);
    s.type = 7;
    s.count = 2;
    // With a non-zero offset in place, the null result can only come from the unknown type.
    s.val.offset = 4;
    EXPECT_EQ(s.GetPointer(0), nullptr);
    EXPECT_TRUE(mc.Contains(DMCparameter, "Botched type in DBFieldS::Get"));
}

TEST(Field, ArrayMatchesFreeComparators)
{
    ABitMap map(3, true);
    const int iv[] = {1, 2, 3, 2}, io[] = {2, 9};
    // Bits stand for elements of the first array: the two 2s of {1,2,3,2} set bits 1 and 3. The
    // map is resized from 3 to 4 and cleared, so bit 0 loses its initial true.
    EXPECT_EQ(arrayMatches(iv, 4, &map, io, 2), 2);
    EXPECT_EQ(map.Length(), 4u);
    EXPECT_FALSE(map.Check(0));
    EXPECT_TRUE(map.Check(1));
    EXPECT_TRUE(map.Check(3));
    EXPECT_EQ(arrayMatches(iv, 0, &map, io, 2), 0);
    EXPECT_EQ(map.Length(), 4u); // untouched
    const float fv[] = {1.0f, 2.0f}, fo[] = {1.0000005f};
    EXPECT_EQ(arrayMatches(fv, 2, &map, fo, 1), 1);
    EXPECT_TRUE(map.Check(0));
    const char* sv[] = {"a", "B"};
    const char* so[] = {"b", "a"};
    // "a" is found in spite of its other position, but "B" does not match "b".
    EXPECT_EQ(arrayMatches(sv, 2, &map, so, 2), 1); // exact bytes
    EXPECT_EQ(arrayMatches(sv, 2, &map, so, 0), 0);

    int a[] = {3, 1, 2};
    qsort(a, 3, sizeof(int), cmp_int32);
    EXPECT_EQ(a[0], 1);
    float f[] = {2.5f, -1.0f};
    qsort(f, 2, sizeof(float), cmp_float);
    EXPECT_EQ(f[0], -1.0f);
    const char* s[] = {"b", nullptr, "a"};
    qsort(s, 3, sizeof(char*), cmp_string);
    // The comparator has to accept null texts, and it puts them first.
    EXPECT_EQ(s[0], nullptr);
    EXPECT_STREQ(s[1], "a");
}

} // namespace
