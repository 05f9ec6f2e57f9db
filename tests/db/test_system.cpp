/*
 * Checks the file and date helpers of system.h against the real file system and clock. The file
 * tests share a fixture that makes a fresh directory and file before each test and removes them
 * afterwards. The date tests need no files but run inside in_utc, because the expected texts hold
 * for one time zone only.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "system.h"

namespace {

// A scratch directory with one regular file in it.
class SystemTest : public ::testing::Test {
protected:
    std::string dir, file;
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/bv_system_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/file.txt";
        FILE* fp = fopen(file.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs("x", fp);
        fclose(fp);
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the file goes first.
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
};

TEST_F(SystemTest, FileKinds)
{
    EXPECT_EQ(isdirectory(dir.c_str()), 1);
    EXPECT_EQ(isdirectory(file.c_str()), 0);
    EXPECT_EQ(isdirectory((dir + "/missing").c_str()), -1);
    EXPECT_EQ(isdirectory(nullptr), -1);
}

TEST_F(SystemTest, FileTimes)
{
    EXPECT_EQ(getfiletime((dir + "/missing").c_str()), 0);
    EXPECT_EQ(getfiletime(nullptr), 0);

    const time_t then = 1000000000; // 2001-09-09
    ASSERT_EQ(setfiletime(file.c_str(), then), 0);
    EXPECT_EQ(getfiletime(file.c_str()), then);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_GE(st.st_atime, time(nullptr) - 5);

    // A time in the future changes nothing.
    EXPECT_EQ(setfiletime(file.c_str(), time(nullptr) + 3600), -1);
    EXPECT_EQ(getfiletime(file.c_str()), then);

    // A time of 0 means now: the file's time must fall between a clock reading taken before the
    // call and one taken after it.
    time_t before = time(nullptr);
    ASSERT_EQ(setfiletime(file.c_str(), 0), 0);
    EXPECT_GE(getfiletime(file.c_str()), before);
    EXPECT_LE(getfiletime(file.c_str()), time(nullptr));
    EXPECT_EQ(setfiletime((dir + "/missing").c_str(), then), -1);
}

// Runs fn with the time zone set to UTC.
template <typename F> void in_utc(F fn)
{
    // The old value is copied because setenv may invalidate the pointer getenv returned;
    // afterwards old only tells whether TZ was set.
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    fn();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CvtDate, FormatsLocalTime)
{
    in_utc([] {
        struct Case {
            time_t t;
            const char* text;
        };
        // The last two rows are the outermost seconds whose year still fits in four digits.
        const Case cases[] = {
            {1000000000, "2001:09:09 01:46:40"},
            {1, "1970:01:01 00:00:01"},
            {-86400, "1969:12:31 00:00:00"},
            {253402300799LL, "9999:12:31 23:59:59"},
            {-62167219200LL, "0000:01:01 00:00:00"},
        };
        for (const Case& c : cases) {
            char buf[CVTDATE_SIZE];
            ASSERT_EQ(cvtdate(buf, c.t), buf) << c.text;
            EXPECT_STREQ(buf, c.text);
        }
    });
}

TEST(CvtDate, RefusesWhatDoesNotFit)
{
    in_utc([] {
        char buf[64];
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(cvtdate(buf, 0), nullptr);
        EXPECT_EQ(cvtdate(buf, 253402300800LL), nullptr);  // year 10000
        EXPECT_EQ(cvtdate(buf, -62167219201LL), nullptr);  // year -1
        EXPECT_EQ(cvtdate(buf, 0x7fffffffffffffffLL), nullptr);
        // The text takes 19 characters plus the terminator, so a size of 19 is one byte short.
        EXPECT_EQ(cvtdate(buf, 1000000000, 19), nullptr);
        EXPECT_EQ(cvtdate(nullptr, 1000000000), nullptr);
        EXPECT_EQ(buf[0], '#'); // nothing written
    });
}

} // namespace
