/*
 * Exercises ABitMap and ABitMap2 with hand-written cases and with random ones checked against
 * plain bit-by-bit models. bits_of and map_of convert between a map and a vector, and picture and
 * from_picture between a two-dimensional map and rows of text, so expected results can be written
 * out and failures read as patterns. These converters touch single bits through Check and Set, so
 * the bulk operations are not used to judge themselves. Each random generator has a fixed seed, so
 * a failing round comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "abitmap.h"

namespace {

std::vector<bool> bits_of(const ABitMap& m)
{
    std::vector<bool> v(m.Length());
    for (uint32_t i = 0; i < m.Length(); ++i)
        v[i] = m.Check(i);
    return v;
}

// Element 0 becomes bit 0: map_of({1, 1, 0, 0, 1}) is a five-bit map with bits 0, 1 and 4 set.
ABitMap map_of(const std::vector<bool>& v)
{
    ABitMap m(static_cast<uint32_t>(v.size()), false);
    for (size_t i = 0; i < v.size(); ++i)
        m.Set(static_cast<uint32_t>(i), v[i]);
    return m;
}

std::vector<bool> random_bits(std::mt19937& rng, size_t n)
{
    std::vector<bool> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = rng() & 1;
    return v;
}

// Rows as text, '#' for set bits, one '/' between rows.
std::string picture(const ABitMap2& m)
{
    std::string s;
    for (int y = 0; y < m.Height(); ++y) {
        if (y)
            s += '/';
        for (int x = 0; x < m.Width(); ++x)
            s += m.Check(x, y) ? '#' : '.';
    }
    return s;
}

// The size comes from w and h, not from the text. A '/' moves to column 0 of the next row; a
// character other than '#' leaves its bit clear but still takes up a column.
ABitMap2 from_picture(int w, int h, const std::string& rows)
{
    ABitMap2 m(w, h, false);
    int x = 0, y = 0;
    for (char c : rows) {
        if (c == '/') {
            ++y;
            x = 0;
            continue;
        }
        if (c == '#')
            m.Set(x, y);
        ++x;
    }
    return m;
}

TEST(BitMap, SetCheckAndBoundaries)
{
    // One bit more than a 32-bit word holds, so bit 32 is alone in a second word and both sides of
    // the word boundary are reached.
    ABitMap m(33, false);
    EXPECT_EQ(m.Length(), 33u);
    EXPECT_EQ(m.bmlen(), 2u);
    m.Set(0);
    m.Set(32);
    m.Toggle(5);
    m.Set(7, true);
    m.Set(0, false);
    EXPECT_FALSE(m.Check(0));
    EXPECT_TRUE(m.Check(5));
    EXPECT_TRUE(m.Check(7));
    EXPECT_TRUE(m.Check(32));
    // Bit 32 is the lowest bit of the second word, hence 1. Position 33 would fall in the same
    // word but lies past the length, and reads as 0.
    EXPECT_EQ(m.WordV(32), 1u);
    EXPECT_EQ(m.WordV(33), 0u);
    EXPECT_EQ(ABitMap::Bit(37), 32u);

    ABitMap before(m);
    m.Set(33);
    m.Toggle(100);
    EXPECT_EQ(m, before);
    EXPECT_FALSE(m.Check(33));
    EXPECT_FALSE(m.TestAndSet(33));
    // True means this call turned the bit on: bit 1 was clear the first time and set the second. A
    // position off the map gives false as well.
    EXPECT_TRUE(m.TestAndSet(1));
    EXPECT_FALSE(m.TestAndSet(1));
    m.Reset(1);
    EXPECT_EQ(m, before);
}

TEST(BitMap, NewBitMapAndCounts)
{
    ABitMap m;
    EXPECT_EQ(m.Length(), 0u);
    EXPECT_EQ(m.Find(0u, true), 0u);
    EXPECT_EQ(m.SumTotal(true), 0u);
    EXPECT_FALSE(m.NewBitMap(0, true));
    EXPECT_EQ(m.base(), nullptr);
    EXPECT_TRUE(m.NewBitMap(33, true));
    EXPECT_EQ(m.SumTotal(true), 33u);
    m.ClearBitMap(false);
    m.Invert();
    EXPECT_EQ(m.SumTotal(false), 0u); // bits above the count are not counted
    EXPECT_EQ(m.SumTotal(true), 33u);
    m.ClearBits(3, 10, false);
    EXPECT_EQ(m.SumTotal(false), 10u);
    // Clipped at the length: from bit 30 just 30, 31 and 32 are cleared. With the 10 cleared
    // before, 33 - 10 - 3 = 20 stay set.
    m.ClearBits(30, 1000, false);
    EXPECT_EQ(m.SumTotal(true), 20u);
    m.ClearBits(33, 5, false);
    m.ClearBits(0, 0, false);
    EXPECT_EQ(m.SumTotal(true), 20u);
    EXPECT_FALSE(m.NewBitMap(0, false));
    EXPECT_EQ(m.Length(), 0u);
}

TEST(BitMap, Find)
{
    ABitMap m(200, false);
    // Not found is reported as the length itself, so a caller compares the result with Length().
    EXPECT_EQ(m.Find(0u, true), 200u);
    m.Set(5);
    m.Set(64);
    m.Set(199);
    EXPECT_EQ(m.Find(0u, true), 5u);
    EXPECT_EQ(m.Find(6, true), 64u);
    EXPECT_EQ(m.Find(-4, true), 5u);
    EXPECT_EQ(m.Find(65u, true), 199u);
    EXPECT_EQ(m.Find(200u, true), 200u);
    EXPECT_EQ(m.Find(5u, false), 6u);
    uint32_t pos = 6;
    // The pointer form reads the start from pos and writes the place found back to it: starting at
    // 6 skips bit 5 and stops at 64.
    EXPECT_TRUE(m.Find(&pos, true));
    EXPECT_EQ(pos, 64u);
    pos = 200;
    EXPECT_FALSE(m.Find(&pos, true));
    EXPECT_FALSE(m.Find(nullptr, true));
    ABitMap ones(40, true);
    EXPECT_EQ(ones.Find(0u, false), 40u); // bits above the count never found
    ones.Reset(39);
    EXPECT_EQ(ones.Find(0u, false), 39u);
}

TEST(BitMap, SetOperations)
{
    ABitMap a = map_of({1, 1, 0, 0, 1}), b = map_of({1, 0, 1, 0, 0});
    ABitMap c(a);
    c |= b;
    EXPECT_EQ(c, map_of({1, 1, 1, 0, 1}));
    c = a;
    c &= b;
    EXPECT_EQ(c, map_of({1, 0, 0, 0, 0}));
    c = a;
    c ^= b;
    EXPECT_EQ(c, map_of({0, 1, 1, 0, 1}));
    c = a;
    c -= b;
    EXPECT_EQ(c, map_of({0, 1, 0, 0, 1}));
    c ^= c;
    EXPECT_EQ(c.SumTotal(true), 0u);
    c = a;
    EXPECT_TRUE(c.ClearBitsFrom(c));
    EXPECT_EQ(c.SumTotal(true), 0u);

    ABitMap longer(9, true);
    c = a;
    // With unequal lengths &= and ^= leave the map as it was and ClearBitsFrom returns false; |=
    // is the exception and takes over the other map whole.
    c &= longer;
    EXPECT_EQ(c, a);
    c ^= longer;
    EXPECT_EQ(c, a);
    EXPECT_FALSE(c.ClearBitsFrom(longer));
    c |= longer; // different counts: becomes a copy
    EXPECT_EQ(c, longer);
    EXPECT_NE(a, longer);
    EXPECT_EQ(ABitMap(), ABitMap());
    ABitMap x(33, false), y(33, false);
    x.Invert(); // sets the unused bits of the last word too
    // Covers just the 33 counted bits, while Invert also flips the unused ones; equality has to
    // ignore those.
    y.ClearBits(0, 33, true);
    EXPECT_EQ(x, y);
}

uint32_t reference_find(const std::vector<bool>& v, uint32_t start, bool value)
{
    for (uint32_t i = start; i < v.size(); ++i)
        if (v[i] == value)
            return i;
    return static_cast<uint32_t>(v.size());
}

TEST(BitMap, FindAndCountMatchReference)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        size_t n = 1 + rng() % 300;
        std::vector<bool> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = rng() % 9 == 0;
        ABitMap m = map_of(v);
        uint32_t set = 0;
        for (bool b : v)
            set += b;
        ASSERT_EQ(m.SumTotal(true), set);
        ASSERT_EQ(m.SumTotal(false), n - set);
        for (uint32_t s = 0; s <= n; s += 1 + rng() % 7) {
            ASSERT_EQ(m.Find(s, true), reference_find(v, s, true));
            ASSERT_EQ(m.Find(s, false), reference_find(v, s, false));
        }
    }
}

// Bit-by-bit model of an overlapping move within one array.
void reference_move(std::vector<bool>& a, uint32_t dst, uint32_t src, uint32_t n)
{
    // The source is copied out first, so an overlapping destination cannot overwrite bits that are
    // still to be read.
    std::vector<bool> tmp(a.begin() + src, a.begin() + src + n);
    for (uint32_t i = 0; i < n; ++i)
        a[dst + i] = tmp[i];
}

TEST(BitMap, MoveBitsOverlappingAndUnaligned)
{
    std::mt19937 rng(11);
    const uint32_t N = 400;
    for (int round = 0; round < 3000; ++round) {
        std::vector<bool> v = random_bits(rng, N);
        ABitMap m = map_of(v);
        uint32_t n = rng() % (round % 3 ? 40 : N);
        // Both starts stay at or below N - n, which keeps the two ranges inside the array;
        // moveBits is given no length to check against.
        uint32_t src = rng() % (N - n + 1), dst = rng() % (N - n + 1);
        moveBits(m.base(), dst, m.base(), src, n);
        reference_move(v, dst, src, n);
        ASSERT_EQ(bits_of(m), v) << "dst " << dst << " src " << src << " n " << n;
    }
    // Between arrays: bits around the range keep their values.
    ABitMap from(100, true), to(100, false);
    // Arguments are destination, its first bit, source, its first bit and the count. Bits 37 to 86
    // become set, so the first clear bit from 37 on is 87.
    moveBits(to.base(), 37, from.base(), 3, 50);
    EXPECT_EQ(to.SumTotal(true), 50u);
    EXPECT_EQ(to.Find(0u, true), 37u);
    EXPECT_EQ(to.Find(37u, false), 87u);
}

TEST(BitMap, ShiftsMatchReference)
{
    std::mt19937 rng(3);
    for (uint32_t n : {1u, 31u, 32u, 33u, 100u, 257u}) {
        std::vector<bool> v = random_bits(rng, n);
        for (uint32_t s : {0u, 1u, 5u, 31u, 32u, 33u, 64u, 99u, 100u, 300u}) {
            ABitMap left = map_of(v), right = map_of(v);
            left <<= s;
            right >>= s;
            std::vector<bool> l(n, false), r(n, false);
            // Bit i moves up to i + s for <<= and down from i + s for >>=; bits pushed past an end
            // are lost and zeros come in. For n = 33 and s = 32 this runs once, for i = 0.
            for (uint32_t i = 0; i + s < n; ++i) {
                l[i + s] = v[i];
                r[i] = v[i + s];
            }
            ASSERT_EQ(bits_of(left), l) << n << " << " << s;
            ASSERT_EQ(bits_of(right), r) << n << " >> " << s;
        }
    }
}

TEST(BitMap, GetAssignAndOpBits)
{
    ABitMap m = map_of({1, 0, 1, 1, 0, 0, 1, 0});
    ABitMap d;
    // An empty target is sized to what is left after the start, 8 - 3 = 5 bits. A target that has
    // a length keeps it, as small does below with bits 6 and 7.
    EXPECT_TRUE(m.GetBits(&d, 3));
    EXPECT_EQ(d, map_of({1, 0, 0, 1, 0}));
    EXPECT_FALSE(m.GetBits(&m, 0));
    EXPECT_FALSE(m.GetBits(nullptr, 0));
    EXPECT_FALSE(m.GetBits(&d, 8));
    ABitMap small(2, true);
    EXPECT_TRUE(m.GetBits(&small, 6));
    EXPECT_EQ(small, map_of({1, 0}));
    ABitMap same(8, false);
    EXPECT_TRUE(m.GetBits(&same, 0));
    EXPECT_EQ(same, m);

    ABitMap t(m);
    // Four bits offered at position 5 of 8: bits 5, 6 and 7 are written and the fourth is dropped.
    EXPECT_TRUE(t.AssignBits(5, map_of({1, 1, 1, 1})));
    EXPECT_EQ(t, map_of({1, 0, 1, 1, 0, 1, 1, 1}));
    EXPECT_TRUE(t.AssignBits(3, ABitMap()));
    EXPECT_FALSE(t.AssignBits(8, map_of({1})));
    EXPECT_TRUE(t.AssignBits(0, ABitMap(8, false)));
    EXPECT_EQ(t.SumTotal(true), 0u);

    // The four bit pairs under src cover each combination once, and the bits outside positions 2
    // to 5 must stay as they were. Both '-' and '>' keep a bit that is set here and clear in src,
    // giving 0 1 0 0; '<' keeps one that is clear here and set in src, giving 0 0 1 0.
    struct OpCase {
        char op;
        std::vector<bool> expect;
    };
    // this from bit 2: 1 1 0 0 ; src: 1 0 1 0
    const OpCase ops[] = {
        {'=', {1, 0, 1, 0, 1, 0, 1, 0}}, {'&', {1, 0, 1, 0, 0, 0, 1, 0}},
        {'|', {1, 0, 1, 1, 1, 0, 1, 0}}, {'^', {1, 0, 0, 1, 1, 0, 1, 0}},
        {'-', {1, 0, 0, 1, 0, 0, 1, 0}}, {'>', {1, 0, 0, 1, 0, 0, 1, 0}},
        {'<', {1, 0, 0, 0, 1, 0, 1, 0}},
    };
    ABitMap src = map_of({1, 0, 1, 0});
    for (const OpCase& c : ops) {
        ABitMap r(m);
        EXPECT_TRUE(r.OpBits(2, c.op, src)) << c.op;
        EXPECT_EQ(bits_of(r), c.expect) << c.op;
    }
    ABitMap r(m);
    EXPECT_FALSE(r.OpBits(2, '*', src));
    EXPECT_EQ(r, m);
    EXPECT_FALSE(r.OpBits(2, '&', ABitMap()));
    EXPECT_FALSE(ABitMap().OpBits(0, '&', src));
}

TEST(BitMap, TakeAndPrimes)
{
    ABitMap a(70, true), b;
    // Take moves the bits over and leaves the source empty. Taking from itself is refused with the
    // bits kept, but a null source empties the target.
    EXPECT_TRUE(b.Take(&a));
    EXPECT_EQ(b.Length(), 70u);
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(a.base(), nullptr);
    EXPECT_FALSE(b.Take(&b));
    EXPECT_EQ(b.Length(), 70u);
    EXPECT_FALSE(b.Take(nullptr));
    EXPECT_EQ(b.Length(), 0u);

    // Not the next prime: 32 gives 61 although 37 is prime, so the results come from spaced steps.
    // An argument that is itself a step is returned, and 9000000 comes back unchanged, though it
    // is no prime.
    EXPECT_EQ(primeAbove(0), 31u);
    EXPECT_EQ(primeAbove(31), 31u);
    EXPECT_EQ(primeAbove(32), 61u);
    EXPECT_EQ(primeAbove(32000), 32749u);
    EXPECT_EQ(primeAbove(8388593), 8388593u);
    EXPECT_EQ(primeAbove(9000000), 9000000u);
    EXPECT_EQ(iSqrt(-1), 0);
    EXPECT_EQ(iSqrt(2.25), 2);
    EXPECT_EQ(iSqrt(2), 1);
}

TEST(BitMap2, SizesAndPositions)
{
    ABitMap2 m(10, 4, false);
    EXPECT_EQ(m.Width(), 10);
    EXPECT_EQ(m.Height(), 4);
    // Rows follow one another: 2 * 10 + 3 = 23. A position off the map yields 40, the bit count,
    // which the single-bit calls ignore; plain arithmetic would turn (10, 0) into 10, the bit of
    // (0, 1).
    EXPECT_EQ(m.bmi(3, 2), 23u);
    EXPECT_EQ(m.bmi(10, 0), 40u);
    EXPECT_EQ(m.bmi(-1, 0), 40u);
    EXPECT_TRUE(m.OffBitMap(0, 4));
    m.Set(3, 2);
    m.Set(10, 0); // off the map: nothing
    m.Set(-1, 1);
    EXPECT_EQ(m.SumTotal(true), 1u);
    EXPECT_TRUE(m.Check(3, 2));
    EXPECT_FALSE(m.Check(-1, 1));
    EXPECT_FALSE(m.TestAndSet(0, 9));
    EXPECT_TRUE(m.TestAndSet(0, 0));
    m.Reset(0, 0);

    // 70000 * 70000 is 4,900,000,000, more than a 32-bit bit count can hold, so the map comes out
    // empty rather than with a wrapped size.
    ABitMap2 huge(70000, 70000, true);
    EXPECT_EQ(huge.Width(), 0);
    EXPECT_EQ(huge.Height(), 0);
    EXPECT_EQ(huge.Bits().Length(), 0u);
    ABitMap2 bad(-3, 5, true);
    EXPECT_EQ(bad.Width(), 0);
    EXPECT_FALSE(bad.NewBitMap(5, 0, true));
    EXPECT_TRUE(bad.NewBitMap(5, 3, true));
    EXPECT_EQ(bad.SumTotal(true), 15u);

    ABitMap2 c(m);
    EXPECT_EQ(picture(c), picture(m));
    ABitMap2 t;
    EXPECT_TRUE(t.Take(&c));
    EXPECT_EQ(t.Width(), 10);
    EXPECT_EQ(c.Width(), 0);
}

TEST(BitMap2, FindAndBoundRect)
{
    ABitMap2 m(10, 5, false);
    m.Set(2, 3);
    m.Set(7, 1);
    int x = 0, y = 0;
    // The search goes row by row, so (7, 1) comes before (2, 3) though its column is greater. The
    // start is read from x and y, which then receive the position found.
    ASSERT_TRUE(m.Find(&x, &y, true));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 1);
    x = 8;
    ASSERT_TRUE(m.Find(&x, &y, true));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    x = 12; // past the row: next row
    ASSERT_FALSE(m.Find(&x, &y, true));
    x = -1;
    y = 4;
    ASSERT_TRUE(m.Find(&x, &y, true)); // negative restarts at (0, 0)
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(m.Find(nullptr, &y, true));

    int pos[2], size[2];
    ASSERT_TRUE(m.GetBoundRect(pos, size, true));
    // Position is the least column and row, and size counts both ends: 7 - 2 + 1 = 6 wide, 3 - 1 +
    // 1 = 3 high. When no bit matches, all four numbers are 0.
    EXPECT_EQ(pos[0], 2);
    EXPECT_EQ(pos[1], 1);
    EXPECT_EQ(size[0], 6);
    EXPECT_EQ(size[1], 3);

    ABitMap2 e(6, 6, false);
    EXPECT_FALSE(e.GetBoundRect(pos, size, true));
    EXPECT_EQ(pos[0] + pos[1] + size[0] + size[1], 0);
    ASSERT_TRUE(e.GetBoundRect(pos, size, false));
    EXPECT_EQ(size[0], 6);
    EXPECT_EQ(size[1], 6);
}

// Bounding rectangle straight from the definition.
void reference_bound(const ABitMap2& m, bool value, int pos[2], int size[2])
{
    int x0 = m.Width(), y0 = m.Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x)
            if (m.Check(x, y) == value) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) {
        pos[0] = pos[1] = size[0] = size[1] = 0;
        return;
    }
    pos[0] = x0;
    pos[1] = y0;
    size[0] = x1 - x0 + 1;
    size[1] = y1 - y0 + 1;
}

TEST(BitMap2, BoundRectMatchesReference)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        int w = 1 + rng() % 40, h = 1 + rng() % 12;
        ABitMap2 m(w, h, false);
        int n = rng() % 12;
        for (int k = 0; k < n; ++k) {
            int x = rng() % w, y = rng() % h, len = 1 + rng() % 6;
            m.ClearRect(x, y, len, 1, true);
        }
        for (bool value : {true, false}) {
            int p[2], s[2], rp[2], rs[2];
            m.GetBoundRect(p, s, value);
            reference_bound(m, value, rp, rs);
            ASSERT_EQ(p[0], rp[0]) << picture(m);
            ASSERT_EQ(p[1], rp[1]) << picture(m);
            ASSERT_EQ(s[0], rs[0]) << picture(m);
            ASSERT_EQ(s[1], rs[1]) << picture(m);
        }
    }
}

TEST(BitMap2, SetOperationsNeedMatchingSizes)
{
    ABitMap2 a = from_picture(3, 2, "##./..#"), b = from_picture(3, 2, "#.#/...");
    ABitMap2 c(a);
    c |= b;
    EXPECT_EQ(picture(c), "###/..#");
    c = a;
    c &= b;
    EXPECT_EQ(picture(c), "#../...");
    c = a;
    c ^= b;
    EXPECT_EQ(picture(c), ".##/..#");
    c = a;
    EXPECT_TRUE(c.ClearBitsFrom(b));
    EXPECT_EQ(picture(c), ".#./..#");
    // Both hold 6 bits, so comparing lengths alone would let these operations through with the
    // rows misaligned.
    ABitMap2 other(2, 3, true); // same bit count, other width
    c = a;
    c &= other;
    c ^= other;
    EXPECT_FALSE(c.ClearBitsFrom(other));
    EXPECT_EQ(picture(c), picture(a));
    c |= other; // takes the bits and the sizes of other
    EXPECT_EQ(c.Width(), 2);
    EXPECT_EQ(picture(c), "##/##/##");
}

TEST(BitMap2, GetAssignRect)
{
    ABitMap2 m = from_picture(5, 4, "#..../.##../..#../....#");
    ABitMap2 d;
    ASSERT_TRUE(m.GetRect(&d, 1, 1));
    EXPECT_EQ(picture(d), "##../.#../...#");
    ABitMap2 part(3, 3, true);
    ASSERT_TRUE(m.GetRect(&part, -1, -1)); // off-map parts keep their bits
    EXPECT_EQ(picture(part), "###/##./#.#");
    EXPECT_FALSE(m.GetRect(&part, 5, 0));
    EXPECT_FALSE(m.GetRect(&part, -3, 0));
    EXPECT_FALSE(m.GetRect(&m, 0, 0));
    EXPECT_FALSE(m.GetRect(nullptr, 0, 0));
    ABitMap2 whole(5, 4, false);
    ASSERT_TRUE(m.GetRect(&whole, 0, 0));
    EXPECT_EQ(picture(whole), picture(m));
    ABitMap2 rows(5, 2, false); // whole-width rows in one run
    ASSERT_TRUE(m.GetRect(&rows, 0, 2));
    EXPECT_EQ(picture(rows), "..#../....#");

    ABitMap2 t(5, 4, false);
    ASSERT_TRUE(t.AssignRect(3, 2, ABitMap2(3, 3, true)));
    EXPECT_EQ(picture(t), "...../...../...##/...##");
    ASSERT_TRUE(t.AssignRect(-1, -1, ABitMap2(2, 2, true)));
    EXPECT_EQ(picture(t), "#..../...../...##/...##");
    EXPECT_TRUE(t.AssignRect(0, 0, ABitMap2()));
    EXPECT_FALSE(t.AssignRect(5, 0, part));
    EXPECT_FALSE(t.AssignRect(-3, 0, part));
    ASSERT_TRUE(t.AssignRect(0, 1, rows));
    EXPECT_EQ(picture(t), "#..../..#../....#/...##");
    // Each row moves right by one and column 0 keeps its bits: "..#.." becomes "...#.". The
    // columns overlap, so a copy that read bits it had already written would smear them.
    ASSERT_TRUE(t.AssignRect(1, 0, t)); // a map written into itself
    EXPECT_EQ(picture(t), "##.../...#./...../....#");
}

ABitMap2 random_map(std::mt19937& rng, int w, int h)
{
    ABitMap2 m(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng() & 1)
                m.Set(x, y);
    return m;
}

TEST(BitMap2, RectCopiesMatchDefinition)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 400; ++round) {
        int w = 1 + rng() % 45, h = 1 + rng() % 7;
        int dw = 1 + rng() % 45, dh = 1 + rng() % 7;
        if (round % 4 == 0)
            dw = w; // whole-width rows move as one run
        ABitMap2 m = random_map(rng, w, h), d = random_map(rng, dw, dh);
        int x = int(rng() % (w + dw)) - dw, y = int(rng() % (h + dh)) - dh;
        ABitMap2 got(d);
        bool ok = m.GetRect(&got, x, y);
        ABitMap2 put(m);
        bool ok2 = put.AssignRect(x, y, d);
        bool overlap = x < w && y < h && x + dw > 0 && y + dh > 0;
        ASSERT_EQ(ok, overlap) << x << "," << y;
        ASSERT_EQ(ok2, overlap) << x << "," << y;
        for (int j = 0; j < dh; ++j)
            for (int i = 0; i < dw; ++i) {
                bool expect = m.OffBitMap(x + i, y + j) || !ok ? d.Check(i, j) : m.Check(x + i, y + j);
                ASSERT_EQ(got.Check(i, j), expect) << "get " << x << "," << y;
            }
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                bool inside = !d.OffBitMap(i - x, j - y);
                bool expect = inside && ok2 ? d.Check(i - x, j - y) : m.Check(i, j);
                ASSERT_EQ(put.Check(i, j), expect) << "assign " << x << "," << y;
            }
    }
}

TEST(BitMap2, OpRect)
{
    const ABitMap2 m = from_picture(4, 3, "##../##../....");
    const ABitMap2 src = from_picture(2, 2, "#./.#"); // over "#./.." at (1, 1)
    struct Case {
        char op;
        const char* expect;
    };
    // Just two cells matter: (1, 1) is set in both maps and (2, 2) in src alone. '&' therefore
    // changes nothing, '=' and '|' set (2, 2), '-' and '>' clear (1, 1), and '^' and '<' do both.
    const Case cases[] = {
        {'=', "##../##../..#."}, {'&', "##../##../...."}, {'|', "##../##../..#."},
        {'^', "##../#.../..#."}, {'-', "##../#.../...."}, {'>', "##../#.../...."},
        {'<', "##../#.../..#."},
    };
    for (const Case& c : cases) {
        ABitMap2 t(m);
        ASSERT_TRUE(t.OpRect(1, 1, c.op, src)) << c.op;
        EXPECT_EQ(picture(t), c.expect) << c.op;
    }
    ABitMap2 t(m);
    EXPECT_FALSE(t.OpRect(1, 1, '?', src));
    EXPECT_FALSE(t.OpRect(1, 1, '&', ABitMap2()));
    EXPECT_EQ(picture(t), picture(m));
}

TEST(BitMap2, ClearRectClips)
{
    ABitMap2 m(5, 3, false);
    // Columns -2 to 1 and rows 1 to 9 are cut down to columns 0 to 1 and rows 1 to 2. The last
    // argument is the value written, so true sets bits.
    m.ClearRect(-2, 1, 4, 9, true);
    EXPECT_EQ(picture(m), "...../##.../##...");
    m.ClearRect(0, 0, 5, 2, true);
    EXPECT_EQ(picture(m), "#####/#####/##...");
    m.ClearRect(4, -1, 3, 5, false);
    EXPECT_EQ(picture(m), "####./####./##...");
    m.ClearRect(5, 0, 1, 1, false);
    m.ClearRect(0, 0, 0, 3, false);
    EXPECT_EQ(picture(m), "####./####./##...");
}

TEST(BitMap2, ShiftMatchesDefinition)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        int w = 1 + rng() % 40, h = 1 + rng() % 9;
        ABitMap2 m(w, h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rng() & 1)
                    m.Set(x, y);
        int dx = int(rng() % (2 * w + 1)) - w, dy = int(rng() % (2 * h + 1)) - h;
        for (int fill : {0, 1}) {
            ABitMap2 s(m);
            s.Shift(dx, dy, fill);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool expect = m.OffBitMap(x - dx, y - dy) ? fill != 0 : m.Check(x - dx, y - dy);
                    if (!dx && !dy)
                        expect = m.Check(x, y);
                    ASSERT_EQ(s.Check(x, y), expect)
                        << w << "x" << h << " by " << dx << "," << dy << " fill " << fill;
                }
        }
    }
}

TEST(BitMap2, ShiftEdgeCases)
{
    ABitMap2 m = from_picture(4, 3, "...#/...#/...#");
    ABitMap2 s(m);
    s.Shift(1, 0, 0); // nothing carried into the first column
    EXPECT_EQ(s.SumTotal(true), 0u);
    s = m;
    s.Shift(0, 0, 1);
    EXPECT_EQ(picture(s), picture(m));
    s.Shift(4, 0, 1);
    EXPECT_EQ(s.SumTotal(false), 0u);
    s = m;
    s.Shift(4, 0, -1);
    EXPECT_EQ(picture(s), picture(m));
    // Bits 3, 7 and 11 move to 4, 8 and 12: the first two reappear in column 0 of the next row and
    // the third leaves the map.
    s.Shift(1, 0, -1); // carried bits stay for the caller to mask
    EXPECT_EQ(picture(s), "..../#.../#...");
}

TEST(BitMap2, ExpandDiscRows)
{
    struct Case {
        double radius;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {1, {1, 3, 1}},
        {1.5, {1, 3, 5, 3, 1}},
        {2, {1, 5, 5, 5, 1}},
        {2.5, {1, 5, 5, 7, 5, 5, 1}},
        {3, {1, 5, 7, 7, 7, 5, 1}},
    };
    for (const Case& c : cases) {
        ABitMap2 m(15, 15, false);
        m.Set(7, 7);
        m.Expand(c.radius, true);
        // rows holds the set count from top to bottom of the disc: 7 entries give R = 3, with the
        // centre row at index 3.
        int R = int(c.rows.size()) / 2;
        uint32_t total = 0;
        for (int dy = -R; dy <= R; ++dy) {
            int n = 0;
            for (int x = 0; x < 15; ++x)
                n += m.Check(x, 7 + dy);
            EXPECT_EQ(n, c.rows[dy + R]) << "radius " << c.radius << " row " << dy;
            EXPECT_TRUE(m.Check(7, 7 + dy));
            total += n;
        }
        EXPECT_EQ(m.SumTotal(true), total) << "radius " << c.radius;
    }
}

TEST(BitMap2, ExpandExamples)
{
    ABitMap2 dot(7, 7, false);
    dot.Set(3, 3);
    ABitMap2 m(dot);
    m.Expand(1, true);
    EXPECT_EQ(picture(m), "......./......./...#.../..###../...#.../......./.......");
    m = dot;
    m.Expand(1.5, true);
    EXPECT_EQ(m.SumTotal(true), 13u);
    m = dot;
    m.Expand(0.5, true);
    EXPECT_EQ(picture(m), picture(dot));

    ABitMap2 sq(7, 7, false);
    sq.ClearRect(2, 2, 3, 3, true);
    // A negative radius shrinks: of the 3 by 3 square just the centre, one cell in from each side,
    // remains.
    sq.Expand(-1, true);
    EXPECT_EQ(picture(sq), picture(dot));

    // Growing at an edge: nothing wraps to the other side.
    ABitMap2 edge(6, 3, false);
    edge.Set(5, 1);
    edge.Expand(1, true);
    EXPECT_EQ(picture(edge), ".....#/....##/.....#");
    edge.Expand(1000, true);
    EXPECT_EQ(edge.SumTotal(false), 0u);
}

TEST(BitMap2, ExpandCutMatchesUncut)
{
    // Large maps with small regions are worked on a cut-down copy; the
    // result must equal the same growth on a map too small to be cut.
    for (bool value : {true, false}) {
        ABitMap2 big(200, 150, !value);
        // Six cells and a separate seventh, placed so that growth by 3 stays within the first 100
        // columns and rows and is wholly contained in the small map.
        big.ClearRect(20, 30, 3, 2, value);
        if (value)
            big.Set(25, 36);
        else
            big.Reset(25, 36);
        ABitMap2 big2(big);
        big.Expand(3, value);
        ABitMap2 small(100, 100, !value); // below 128: never cut
        ASSERT_TRUE(big2.GetRect(&small, 0, 0));
        small.Expand(3, value);
        ABitMap2 back(200, 150, !value);
        back.AssignRect(0, 0, small);
        EXPECT_EQ(picture(big), picture(back)) << value;
        // More than the 7 cells drawn at first, so two maps that both failed to grow would not
        // pass as equal.
        EXPECT_GT(big.SumTotal(value), 7u);
    }
}

} // namespace
