/*
 * Checks the word helpers: argument checking, number and name tests, scanning, quoting on output,
 * and small-block allocation. The scanning functions return a pointer to the text that remains, or
 * null when nothing was found, so one call's result can feed the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "words.h"

namespace {

TEST(Words, Badarg)
{
    char a1[] = "1", a2[] = "2", ax[] = "x", ai[] = "3.5", as[] = "  ok word";
    char ctl[] = "a\x01";
    char *fff[] = {a1, a2, ax};
    // The result is 0 when all arguments fit, the 1-based position of the first that does not, or
    // -1 when the count or the format itself is wrong. A null or empty format checks nothing.
    EXPECT_EQ(badarg(3, fff, "fff"), 3);
    EXPECT_EQ(badarg(2, fff, "fff"), -1);
    EXPECT_EQ(badarg(3, fff, nullptr), 0);
    EXPECT_EQ(badarg(3, fff, ""), 0);
    char *mix[] = {a1, ai, as};
    EXPECT_EQ(badarg(3, mix, "ifs"), 0);
    EXPECT_EQ(badarg(3, mix, "iis"), 2);
    EXPECT_EQ(badarg(3, mix, "ifq"), -1);
    char *bad[] = {ctl};
    EXPECT_EQ(badarg(1, bad, "s"), 1);
    char *nul[] = {nullptr};
    EXPECT_EQ(badarg(1, nul, "s"), -1);
}

TEST(Words, NumberTests)
{
    struct Case {
        const char *s;
        int isint, isflt;
    } cases[] = {
        {"1e5", 0, 1},  {"-.5", 0, 1}, {"5.", 0, 1},   {".", 0, 0},
        {"1e", 0, 0},   {"1e 5", 0, 0}, {"  42", 1, 1}, {"+7", 1, 1},
        {"-", 0, 0},    {"1.5e-3", 0, 1}, {"12x", 0, 0}, {"", 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(isint(c.s), c.isint) << c.s;
        EXPECT_EQ(isflt(c.s), c.isflt) << c.s;
    }
    // The variants with a delimiter set accept text after the number if it starts with one of
    // those characters.
    EXPECT_EQ(isintd("12 more", " "), 1);
    EXPECT_EQ(isfltd("1.5,2", ","), 1);
    EXPECT_EQ(isfltd("1.5;2", ","), 0);
}

TEST(Words, Names)
{
    EXPECT_EQ(isname("_a1.b"), 1);
    EXPECT_EQ(isname("1abc"), 0);
    // Underscores may lead a name but cannot make one by themselves.
    EXPECT_EQ(isname("__"), 0);
    EXPECT_EQ(isname("ab c"), 0);
}

TEST(Words, Scanning)
{
    char buf[8];
    EXPECT_STREQ(atos(buf, sizeof buf, "   hello world"), "hello");
    EXPECT_STREQ(atos(buf, 4, "abcdefg"), "abc");
    const char *s = "  'two words' next";
    char *rest = nextword(buf, sizeof buf, s);
    ASSERT_NE(rest, nullptr);
    // Only seven characters and the terminator fit, yet the scan continues past the closing quote,
    // so the lost letters do not turn up as the next word.
    EXPECT_STREQ(buf, "two wor");
    EXPECT_STREQ(rest, " next");
    rest = nextword(buf, sizeof buf, rest);
    EXPECT_STREQ(buf, "next");
    EXPECT_EQ(nextword(buf, sizeof buf, rest), nullptr);
    EXPECT_EQ(nextword(buf, sizeof buf, nullptr), nullptr);
    EXPECT_STREQ(sskip("  ab cd"), " cd");
    // sskip2 also passes the blanks after the last skipped word, whereas sskip stops in front of
    // them.
    EXPECT_STREQ(sskip2(" a b  c d", 2), "c d");
    EXPECT_STREQ(iskip(" -12x"), "x");
    EXPECT_EQ(iskip("x"), nullptr);
    EXPECT_STREQ(fskip("3.5e+2 z"), " z");
}

std::string wordOut(const char *w)
{
    char buf[64] = {0};
    FILE *fp = fmemopen(buf, sizeof buf, "w");
    fputword(w, fp);
    // Closing flushes the stream, so buf is complete only after this.
    fclose(fp);
    return buf;
}

TEST(Words, Fputword)
{
    EXPECT_EQ(wordOut("plain"), "plain");
    EXPECT_EQ(wordOut("a b"), "\"a b\"");
    // The quote mark chosen is the one the word does not contain.
    EXPECT_EQ(wordOut("say\"hi"), "'say\"hi'");
    EXPECT_EQ(wordOut("it's"), "\"it's\"");
}

TEST(Words, Bmalloc)
{
    char *a = static_cast<char *>(bmalloc(1));
    char *b = static_cast<char *>(bmalloc(1));
    ASSERT_NE(a, nullptr);
    // One byte is rounded up to 8, and the second block follows the first directly.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    // a block returned at the front of the remainder is reused
    bfree(b, 8);
    char *c = static_cast<char *>(bmalloc(8));
    EXPECT_EQ(c, b);
    void *big = bmalloc(20000); // beyond a chunk: straight from malloc
    ASSERT_NE(big, nullptr);
    static_cast<char *>(big)[19999] = 1;
    free(big); // big blocks come straight from malloc
}

} // namespace
