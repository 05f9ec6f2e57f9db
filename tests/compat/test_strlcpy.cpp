/*
 * Checks the bounded copy and append on small buffers. The size counts the whole buffer with its
 * terminator, and the result is the length the full text would need, so a result of size or more
 * means the text was cut.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bvcompat.h"

TEST(Strlcpy, CopiesAndTruncates)
{
    struct Case { const char* src; size_t size; const char* want; size_t ret; };
    const Case cases[] = {
        {"hello", 10, "hello", 5},
        {"hello", 6, "hello", 5},
        {"hello", 5, "hell", 5},
        {"hello", 1, "", 5},
        {"", 4, "", 0},
    };
    for (const Case& c : cases) {
        char buf[16];
        // Filled with 'x' so that a missing terminator shows up in the comparison.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(strlcpy(buf, c.src, c.size), c.ret) << c.src << " " << c.size;
        EXPECT_STREQ(buf, c.want);
    }
}

TEST(Strlcpy, SizeZeroWritesNothing)
{
    char buf[4] = {'a', 'b', 'c', '\0'};
    EXPECT_EQ(strlcpy(buf, "xyz", 0), 3u);
    EXPECT_STREQ(buf, "abc");
}

TEST(Strlcat, AppendsAndTruncates)
{
    struct Case { const char* dst; const char* src; size_t size; const char* want; size_t ret; };
    const Case cases[] = {
        {"ab", "cd", 10, "abcd", 4},
        {"ab", "cd", 5, "abcd", 4},
        {"ab", "cd", 4, "abc", 4},
        {"ab", "cd", 3, "ab", 4},
        {"", "cd", 2, "c", 2},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::strcpy(buf, c.dst);
        EXPECT_EQ(strlcat(buf, c.src, c.size), c.ret);
        EXPECT_STREQ(buf, c.want);
    }
}

TEST(Strlcat, UnterminatedDestinationIsLeftAlone)
{
    char buf[4] = {'a', 'b', 'c', 'd'};
    // No terminator lies within the first 3 bytes, so the destination counts as 3 long: 3 + 2 = 5.
    EXPECT_EQ(strlcat(buf, "xy", 3), 5u);
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
}
