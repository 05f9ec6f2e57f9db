/*
 * Checks the string helpers: hashes of a chosen width, comparisons that accept null, a table of
 * interned strings with reference counts, a sorted set and a search for the closest spelling. The
 * parts build on one another, since the set holds interned pointers and the spelling search picks
 * from a set. The table is shared by the tests of one process, so those that check reference
 * counts use texts of their own and match their links with releases.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/msgcapture.h"
#include "pstrings.h"

namespace {

// data goes in with its explicit size, bits is the width asked for and expect the exact result.
struct HashCase {
    std::string data;
    int bits;
    uint64_t expect;
};

TEST(MemHash, KnownValues)
{
    // A narrow hash is not the wide one cut short: the low 32 bits of 0x94ef0ef748f787a2 are
    // 0x48f787a2, but 32 bits give 0xca16dd80. The literal values pin the algorithm, so a change
    // to it shows up here.
    const HashCase cases[] = {
        {"A", 64, 0xddull},
        {"AB", 64, 0x3d0000ddull},
        {"Hello, world", 64, 0x94ef0ef748f787a2ull},
        {"Hello, world", 32, 0xca16dd80ull},
        {"Hello, world", 8, 0x35ull},
        {"Hello, world", 22, 0x3de240ull},
        {"Hello, world", 21, 0x40bacull},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 64, 0x5782df3395bacb7cull},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 13, 0x1fc5ull},
        {"", 64, 0},
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(memhash(c.data.data(), c.data.size(), c.bits), c.expect)
            << c.data << " bits " << c.bits;
    // Covers each byte value, including zero and those above 127, so neither a terminator nor the
    // sign of char may influence the hash.
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(memhash(all, 256, 37), 0x12e034f0f9ull);
    // Zero is a possible result for real data and can't be read as "nothing hashed".
    EXPECT_EQ(memhash(all, 256, 64), 0ull);
}

TEST(MemHash, BitsOutOfRangeMeans64AndResultFits)
{
    const char* t = "Some text to hash, long enough to wrap around";
    size_t n = strlen(t);
    EXPECT_EQ(memhash(t, n, 0), memhash(t, n, 64));
    EXPECT_EQ(memhash(t, n, 100), memhash(t, n, 64));
    EXPECT_EQ(memhash(t, n, -3), memhash(t, n, 64));
    // Stops at 63, because shifting a 64-bit value by 64 is undefined. With 8 bits the hash has to
    // stay below 256.
    for (int bits = 1; bits < 64; ++bits)
        EXPECT_LT(memhash(t, n, bits), uint64_t(1) << bits) << bits;
    EXPECT_EQ(strhash(t, 32), memhash(t, n, 32));
}

TEST(MemHash, CaseInsensitiveHashUsesChunks)
{
    EXPECT_EQ(strhash_nc("", 32), 0u);
    EXPECT_EQ(strhash_nc("HeLLo", 32), strhash("hello", 32));
    // One piece of 4096 characters and a rest of 10. The expected value is the XOR of the two
    // lowercase hashes, so the piece size is part of the result.
    std::string a(4096, 'a'), b(10, 'b');
    std::string upper = std::string(4096, 'A') + "BBBBBBBBBB";
    EXPECT_EQ(strhash_nc(upper.c_str(), 64), strhash(a.c_str(), 64) ^ strhash(b.c_str(), 64));
}

TEST(Compare, IstrcmpNullsAndSignedBytes)
{
    const char* s = "abc";
    EXPECT_EQ(istrcmp(nullptr, nullptr), 0);
    EXPECT_EQ(istrcmp(s, s), 0);
    // Null sorts before a string, and two nulls are equal.
    EXPECT_EQ(istrcmp(nullptr, "a"), -1);
    EXPECT_EQ(istrcmp("a", nullptr), 1);
    EXPECT_EQ(istrcmp("abc", "abd"), -1);
    // The result is the difference of the first bytes that differ, here 'c' minus the terminating
    // zero, so callers can count on its sign but not on -1 or 1.
    EXPECT_EQ(istrcmp("abc", "ab"), 'c');
    EXPECT_LT(istrcmp("\xe9t\xe9", "ete"), 0); // high bytes order first
}

struct OrderCase {
    const char* a;
    const char* b;
    int sign;
};

// Reduces a comparison to -1, 0 or 1, because the size of the result isn't what the table checks:
// 5 gives 1 - 0 = 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Compare, StrcmpNcDigitRunsByValue)
{
    // Digit runs compare as numbers, so img9 comes before img10, and x01b against x1c is decided
    // by b and c because both runs are 1. A digit sorts after '_', although its ASCII code is
    // lower. 18446744073709551617 is 2^64 + 1 and would wrap to 1 in a 64-bit integer.
    const OrderCase cases[] = {
        {"a2", "a10", -1},     {"img9", "img10", -1}, {"ABC", "abc", 0},
        {"IMG2", "img2", 0},   {"abc", "abc1", -1},   {"a1", "a_", 1},
        {"x01b", "x1c", -1},   {"x007y", "x7z", -1},  {"x07", "x7", 0},
        {"a12", "a13", -1},    {"a123b", "a99b", 1},  {"", "", 0},
        {"", "a", -1},         {"b", "a", 1},         {"2x10", "2x9", 1},
        // Beyond 64 bits runs still compare by value.
        {"99999999999999999999999", "1", 1},
        {"n18446744073709551617", "n18446744073709551616", 1},
        {"n000000000000000000000000012", "n12x", -1},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(sign(strcmp_nc(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, or sorting with this function would be
        // inconsistent.
        EXPECT_EQ(sign(strcmp_nc(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(strcmp_nc(nullptr, nullptr), 0);
    EXPECT_EQ(strcmp_nc(nullptr, "a"), -1);
    EXPECT_EQ(strcmp_nc("a", nullptr), 1);
}

TEST(Compare, StrstrNc)
{
    const char* text = "The Quick brown FOX";
    EXPECT_EQ(strstr_nc(text, "quick"), text + 4);
    EXPECT_EQ(strstr_nc(text, "fox"), text + 16);
    EXPECT_EQ(strstr_nc(text, "the"), text);
    // The text ends in the middle of this match, so the search must stop at the terminator.
    EXPECT_EQ(strstr_nc(text, "foxes"), nullptr);
    EXPECT_EQ(strstr_nc(text, "cat"), nullptr);
    // An empty search text is found at the very start.
    EXPECT_EQ(strstr_nc(text, ""), text);
    EXPECT_EQ(strstr_nc(text, text), text);
    EXPECT_EQ(strstr_nc("aab", "ab"), static_cast<const char*>("aab") + 1);
    EXPECT_EQ(strstr_nc(nullptr, "a"), nullptr);
    EXPECT_EQ(strstr_nc(text, nullptr), nullptr);
}

TEST(Intern, SameTextSamePointerAndRelease)
{
    bvtest::MessageCapture mc;
    // An array on the stack, so the interned pointer can be told apart from the caller's own
    // buffer.
    char buf[] = "interned text one";
    const char* p = strlink(buf);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, buf);
    EXPECT_STREQ(p, buf);
    EXPECT_EQ(strlink(buf), p);
    // Passing the interned pointer itself adds a reference as well. That makes three, matched by
    // the three releases below.
    EXPECT_EQ(strlink(p), p);
    strunlink(p);
    strunlink(p);
    EXPECT_EQ(mc.Count(DMCwarning), 0);
    strunlink(p);
    EXPECT_EQ(mc.Count(DMCwarning), 0);
    // All three references gone: the entry has left the table, so one
    // more release of the same text is refused.
    strunlink(buf);
    EXPECT_EQ(mc.Count(DMCwarning), 1);
    EXPECT_EQ(mc.Last(), "Bogus call to strunlink()");
    char* out = nullptr;
    size_t len = 0;
    FILE* fp = open_memstream(&out, &len);
    strprinttab(fp);
    // The buffer and its length are valid once the stream is closed, and the buffer then belongs
    // to the caller, who frees it.
    fclose(fp);
    EXPECT_EQ(std::string(out, len).find("(interned text one)"), std::string::npos);
    free(out);
}

// The look-up-free forms count the same references as strlink and
// strunlink: the entry leaves the table with its last reference.
TEST(Intern, RelinkAndReleaseOfInternedPointers)
{
    bvtest::MessageCapture mc;
    // References run 1, then 2 and 3 with the relinks, 1 after two releases, 2 with the next
    // strlink and 0 after two more. The release after that is the one refused.
    const char* p = strlink("relinked text");
    EXPECT_EQ(strrelink(p), p);
    EXPECT_EQ(strrelink(p), p);
    strunlink_interned(p);
    strunlink_interned(p);
    EXPECT_EQ(strlink("relinked text"), p); // one reference left, now two
    strunlink(p);
    strunlink_interned(p);
    strunlink("relinked text");
    EXPECT_EQ(mc.Count(DMCwarning), 1);
    EXPECT_EQ(mc.Last(), "Bogus call to strunlink()");
    // The empty string, strNoMemory and null come back unchanged from a relink, and releasing them
    // gives no warning: the count below is still 1.
    const char* e = strlink("");
    EXPECT_EQ(strrelink(e), e);
    EXPECT_EQ(strrelink(strNoMemory), strNoMemory);
    EXPECT_EQ(strrelink(nullptr), nullptr);
    strunlink_interned(e);
    strunlink_interned(strNoMemory);
    strunlink_interned(nullptr);
    EXPECT_EQ(mc.Count(DMCwarning), 1);
}

TEST(Intern, EmptyNullCopiesAndNoMemory)
{
    bvtest::MessageCapture mc;
    EXPECT_EQ(strlink(nullptr), nullptr);
    const char* e = strlink("");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    EXPECT_EQ(strlink(""), e);
    strunlink(e);
    strunlink(nullptr);
    strunlink(strNoMemory);
    EXPECT_STREQ(strNoMemory, "OutOfMemory");
    EXPECT_EQ(mc.Count(DMCwarning), 0);

    const char* p = strlink("another interned text");
    char copy[64];
    strcpy(copy, p);
    // Equal text at another address is refused while the entry exists, and the entry keeps its
    // reference.
    strunlink(copy);
    EXPECT_EQ(mc.Count(DMCwarning), 1);
    EXPECT_EQ(strlink("another interned text"), p); // still there
    // One release for each of the two strlink calls above.
    strunlink(p);
    strunlink(p);
}

TEST(Intern, PrintTable)
{
    const char* p = strlink("printed entry");
    const char* q = strlink("printed entry");
    char* out = nullptr;
    size_t len = 0;
    FILE* fp = open_memstream(&out, &len);
    ASSERT_NE(fp, nullptr);
    strprinttab(fp);
    fclose(fp);
    // Repeats the table's own calculation, the 32-bit hash modulo 131071. The printed line has the
    // bucket, the reference count and the text in brackets, so two links give 2.
    unsigned bucket = strhash("printed entry", 32) % 131071;
    std::string expect = std::to_string(bucket) + ": 2(printed entry)\n";
    EXPECT_NE(std::string(out, len).find(expect), std::string::npos);
    free(out);
    strunlink(p);
    strunlink(q);
}

// Joins the members in index order, so one comparison checks content, order and number together.
std::string members(const PStringSet& s)
{
    std::string r;
    for (int i = 0; i < s.GetSize(); ++i)
        r += std::string(s[i]) + ",";
    return r;
}

TEST(StringSet, InsertSortedDistinct)
{
    PStringSet s;
    EXPECT_EQ(s.GetSize(), 0);
    // An index outside the set gives null and not an error, and so does -1 further down.
    EXPECT_EQ(s[0], nullptr);
    EXPECT_EQ(s.Find("a"), -1);
    EXPECT_TRUE(s.Insert("b"));
    EXPECT_TRUE(s.Insert("a"));
    EXPECT_TRUE(s.Insert("c"));
    // A duplicate or a null leaves the set unchanged and returns false.
    EXPECT_FALSE(s.Insert("b"));
    EXPECT_FALSE(s.Insert(nullptr));
    EXPECT_EQ(members(s), "a,b,c,");
    EXPECT_EQ(s[3], nullptr);
    EXPECT_EQ(s[-1], nullptr);
    EXPECT_EQ(s.Find("c"), 2);
    EXPECT_EQ(s.Find(nullptr), -1);
    EXPECT_TRUE(s.InSet("a"));
    EXPECT_FALSE(s.InSet("A"));
    // Members are interned.
    const char* a = strlink("a");
    EXPECT_EQ(s[0], a);
    // Returns the reference taken by the strlink call above; the set keeps its own.
    strunlink(a);
}

TEST(StringSet, DeleteAddAndCopy)
{
    PStringSet s;
    const char* texts[] = {"pear", "apple", "fig", "apple"};
    // Four texts go in but apple occurs twice, so 3 are counted.
    EXPECT_EQ(s.Add(texts, 4), 3);
    EXPECT_EQ(members(s), "apple,fig,pear,");
    EXPECT_TRUE(s.Delete("fig"));
    EXPECT_FALSE(s.Delete("fig"));
    EXPECT_EQ(members(s), "apple,pear,");
    EXPECT_EQ(s[2], nullptr);

    PStringSet t;
    t = s;
    EXPECT_EQ(members(t), "apple,pear,");
    // The copy shares the interned text: both sets hold the same pointer.
    EXPECT_EQ(t[0], s[0]);
    // Assigning a set to itself must not clear the members before they are copied.
    t = t;
    EXPECT_EQ(members(t), "apple,pear,");
    // Sharing the texts doesn't tie the sets together, so s stays as it was.
    EXPECT_TRUE(t.Insert("kiwi"));
    EXPECT_EQ(members(t), "apple,kiwi,pear,");
    EXPECT_EQ(members(s), "apple,pear,");
    PStringSet u(t);
    EXPECT_EQ(members(u), "apple,kiwi,pear,");
    u = PStringSet();
    EXPECT_EQ(u.GetSize(), 0);
    s.Clear();
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_TRUE(s.Insert("again"));
}

TEST(StringSet, BinarySearchAboveEleven)
{
    PStringSet s;
    // Looks up each member at each size from 1 to 40, which covers both sides of eleven. The zero
    // padding makes text order follow number order, m09 before m10, so member k sits at index k.
    for (int n = 0; n < 40; ++n) {
        char name[16];
        snprintf(name, sizeof name, "m%02d", n);
        ASSERT_TRUE(s.Insert(name));
        for (int k = 0; k <= n; ++k) {
            snprintf(name, sizeof name, "m%02d", k);
            ASSERT_EQ(s.Find(name), k) << "size " << n + 1;
        }
        // Three misses: before the first member, after the last, and between m05 and m06 once both
        // exist.
        EXPECT_EQ(s.Find("a"), -1);
        EXPECT_EQ(s.Find("z"), -1);
        EXPECT_EQ(s.Find("m05x"), -1);
    }
    EXPECT_EQ(s.GetSize(), 40);
    EXPECT_STREQ(s[39], "m39");
}

TEST(TypoMatch, FindsClosestMember)
{
    PStringSet s;
    const char* names[] = {"Keyword", "Subject", "Album", "Caption", "Owner"};
    s.Add(names, 5);
    // The case of the first letter differs too, and that doesn't count against the match.
    EXPECT_STREQ(typo_match("keywrod", s), "Keyword");  // transposition
    EXPECT_STREQ(typo_match("Keywor", s), "Keyword");   // missing character
    EXPECT_STREQ(typo_match("Keywordd", s), "Keyword"); // extra character
    EXPECT_STREQ(typo_match("Subjext", s), "Subject");  // substitution
    EXPECT_STREQ(typo_match("caption", s), "Caption");
    // More than one edit away from Keyword, so nothing is suggested.
    EXPECT_EQ(typo_match("Kwyerod", s), nullptr);
    EXPECT_EQ(typo_match("Alb", s), nullptr); // 3 characters or fewer
    EXPECT_EQ(typo_match("Album", s), nullptr); // a member
    EXPECT_EQ(typo_match(nullptr, s), nullptr);
    EXPECT_EQ(typo_match("Keyword", PStringSet()), nullptr);
}

TEST(TypoMatch, TieGoesToHigherIndex)
{
    PStringSet s;
    // Both members are one substitution away from abcz. abcy has index 1 and wins over abcx at 0.
    s.Insert("abcx");
    s.Insert("abcy");
    EXPECT_STREQ(typo_match("abcz", s), "abcy");
}

} // namespace
