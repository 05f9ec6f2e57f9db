/*
 * Checks reading, writing and shifting of six-number dates, first with tables and then against
 * other ways of reaching the same result. Shifted is the common path: sscanDate reads the text,
 * adjDate moves the date and sprintDate writes it, with the word refused standing for failure. The
 * calendar under test runs from 1980 to 9999, has a leap day every fourth year and accepts a 31
 * February as input. The later tests compare with a slow month-by-month walk, the catalog's
 * seconds, GNU date and exiftool; the last two need those tools installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "bv_set.h"
#include "quorvex.h"
#include "support/tempfile.h"
#include "support/tools.h"

namespace {

// Year, month, day, hour, minute, second, used for dates and for signed offsets alike. The struct
// lets the array sit in a table row as one value.
struct Date {
    int d[6];
};

std::string Text(const int date[6])
{
    char text[DATE_TEXT_SIZE];
    if (!sprintDate(text, sizeof text, date))
        return "refused";
    return text;
}

// Adds offset to the date text; the result's text, or "refused".
std::string Shifted(const char* from, const Date& offset)
{
    int date[6];
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(sscanDate(date, from)) << from;
    if (!adjDate(date, offset.d))
        return "refused";
    return Text(date);
}

// Seconds, minutes, hours and days are carried first, months and years are added last. So 31
// January 2011 plus a month and a day goes to 1 February and then 1 March; the other order would
// give 4 March.
TEST(Dates, ShiftTable)
{
    // A zero offset still carries a day its month lacks, so 31 February 2011 becomes 31 - 28 = 3
    // March. 178956970 years with -2147483648 months is -8 months in all, since 178956970 * 12 =
    // 2147483640, which takes January 5000 to May 4999; the sum needs more than a 32-bit int, and
    // the range can be judged only on the final result. 1461 is four years of days with one leap
    // day.
    const struct {
        const char* from;
        Date offset;
        const char* to;
    } cases[] = {
        // Leap days: every fourth year.
        {"2012:03:01 10:00:00", {{0, 0, -1, 0, 0, 0}}, "2012:02:29 10:00:00"},
        {"2013:03:01 10:00:00", {{0, 0, -1, 0, 0, 0}}, "2013:02:28 10:00:00"},
        {"2000:02:28 10:00:00", {{0, 0, 1, 0, 0, 0}}, "2000:02:29 10:00:00"},
        {"2100:02:28 12:00:00", {{0, 0, 1, 0, 0, 0}}, "2100:02:29 12:00:00"},
        // Year and month ends, both ways.
        {"2010:12:31 23:00:00", {{0, 0, 0, 0, 90, 0}}, "2011:01:01 00:30:00"},
        {"2011:01:01 00:30:00", {{0, 0, 0, 0, -90, 0}}, "2010:12:31 23:00:00"},
        {"2010:04:30 23:59:59", {{0, 0, 0, 0, 0, 1}}, "2010:05:01 00:00:00"},
        {"2010:05:01 00:00:00", {{0, 0, 0, 0, 0, -1}}, "2010:04:30 23:59:59"},
        {"2010:01:01 00:00:00", {{0, 0, 0, -1, 0, 0}}, "2009:12:31 23:00:00"},
        // Carries over several months and years.
        {"2010:01:15 00:00:00", {{0, 0, 100, 0, 0, 0}}, "2010:04:25 00:00:00"},
        {"2010:04:25 00:00:00", {{0, 0, -100, 0, 0, 0}}, "2010:01:15 00:00:00"},
        {"2010:06:15 12:00:00", {{0, 0, 0, 0, 0, 86400 * 400}}, "2011:07:20 12:00:00"},
        {"2010:06:15 12:00:00", {{0, 0, 0, 49, 0, 0}}, "2010:06:17 13:00:00"},
        {"2010:06:15 12:00:00", {{0, 0, 1461 * 3 + 10, 0, 0, 0}}, "2022:06:25 12:00:00"},
        {"2010:06:15 12:00:00", {{0, 0, -1461 * 3 - 10, 0, 0, 0}}, "1998:06:05 12:00:00"},
        // Month and year steps are not followed by a day check.
        {"2011:01:31 12:00:00", {{0, 1, 0, 0, 0, 0}}, "2011:02:31 12:00:00"},
        {"2012:02:29 12:00:00", {{1, 0, 0, 0, 0, 0}}, "2013:02:29 12:00:00"},
        {"2011:02:31 12:00:00", {{0, 0, 0, 0, 0, 0}}, "2011:03:03 12:00:00"},
        {"2011:01:31 12:00:00", {{0, 1, 1, 0, 0, 0}}, "2011:03:01 12:00:00"},
        {"2011:03:15 00:00:00", {{0, -15, 0, 0, 0, 0}}, "2009:12:15 00:00:00"},
        {"2011:03:15 00:00:00", {{1, 25, 0, 0, 0, 0}}, "2014:04:15 00:00:00"},
        // The ends of the range, and a second beyond either.
        {"1980:01:01 00:00:00", {{0, 0, 0, 0, 0, 0}}, "1980:01:01 00:00:00"},
        {"1980:01:01 00:00:00", {{0, 0, 0, 0, 0, -1}}, "refused"},
        {"9999:12:31 23:59:59", {{0, 0, 0, 0, 0, 0}}, "9999:12:31 23:59:59"},
        {"9999:12:31 23:59:59", {{0, 0, 0, 0, 0, 1}}, "refused"},
        {"2010:01:01 00:00:00", {{-31, 0, 0, 0, 0, 0}}, "refused"},
        {"2010:01:01 00:00:00", {{7990, 0, 0, 0, 0, 0}}, "refused"},
        // Huge offsets cost what small ones do.
        {"2010:01:01 00:00:00", {{0, 0, 2147483647, 0, 0, 0}}, "refused"},
        {"2010:01:01 00:00:00", {{0, 0, -2147483647 - 1, 0, 0, 0}}, "refused"},
        {"2010:01:01 00:00:00", {{2147483647, 2147483647, 2147483647, 2147483647, 2147483647,
                                  2147483647}},
         "refused"},
        {"2010:01:01 00:00:00", {{0, -2147483647 - 1, 0, 0, 0, 0}}, "refused"},
        {"5000:01:01 00:00:00", {{178956970, -2147483647 - 1, 0, 0, 0, 0}}, "4999:05:01 00:00:00"},
        {"5000:01:01 00:00:00", {{0, 0, 0, 0, 0, 2147483647}}, "5068:01:19 03:14:07"},
        {"5000:01:01 00:00:00", {{0, 0, 0, 0, 0, -2147483647 - 1}}, "4931:12:13 20:45:52"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shifted(c.from, c.offset), c.to) << c.from;
}

TEST(Dates, RefusedShiftLeavesTheDate)
{
    int date[6] = {1980, 1, 1, 0, 0, 0};
    const int back[6] = {0, 0, 0, 0, 0, -1};
    // adjDate changes its argument in place, so a refusal must not leave the date half carried.
    EXPECT_FALSE(adjDate(date, back));
    EXPECT_EQ(Text(date), "1980:01:01 00:00:00");
    // One second more would be 1980:01:01 00:00:00, a legal date, but the start is out of range
    // and that is enough to refuse.
    int illegal[6] = {1979, 12, 31, 23, 59, 59};
    const int ahead[6] = {0, 0, 0, 0, 0, 1};
    EXPECT_FALSE(adjDate(illegal, ahead));
    EXPECT_EQ(illegal[0], 1979);
}

TEST(Dates, ReadAndWriteTable)
{
    // Reading stops at the first thing that does not fit and leaves the rest 0. In
    // 2012:03:0110:00:00 the day takes all of 0110, giving 110, and a colon then stands where a
    // space is needed. 4294967296 is 2 to the 32nd, which would wrap to a legal 0 in a 32-bit int,
    // so it has to be refused as too large.
    const struct {
        const char* text;
        bool legal;
        Date read; // what was read, also on failure
    } cases[] = {
        {"2012:03:01 10:00:00", true, {{2012, 3, 1, 10, 0, 0}}},
        {"1980:01:01 00:00:00", true, {{1980, 1, 1, 0, 0, 0}}},
        {"9999:12:31 23:59:59", true, {{9999, 12, 31, 23, 59, 59}}},
        {"2011:02:31 12:00:00", true, {{2011, 2, 31, 12, 0, 0}}},
        {"2012:3:1 7:5:9", true, {{2012, 3, 1, 7, 5, 9}}},
        {"2012:03:01  10:00:00 trailing", true, {{2012, 3, 1, 10, 0, 0}}},
        {"2012:03:0110:00:00", false, {{2012, 3, 110, 0, 0, 0}}},
        {"1979:12:31 23:59:59", false, {{1979, 12, 31, 23, 59, 59}}},
        {"0000:01:01 00:00:00", false, {{0, 1, 1, 0, 0, 0}}},
        {"10000:01:01 00:00:00", false, {{10000, 1, 1, 0, 0, 0}}},
        {"2012:13:01 00:00:00", false, {{2012, 13, 1, 0, 0, 0}}},
        {"2012:00:01 00:00:00", false, {{2012, 0, 1, 0, 0, 0}}},
        {"2012:01:32 00:00:00", false, {{2012, 1, 32, 0, 0, 0}}},
        {"2012:01:01 24:00:00", false, {{2012, 1, 1, 24, 0, 0}}},
        {"2012:01:01 00:60:00", false, {{2012, 1, 1, 0, 60, 0}}},
        {"2012:01:01 00:00:60", false, {{2012, 1, 1, 0, 0, 60}}},
        {"2012:01:01 00:00:-1", false, {{2012, 1, 1, 0, 0, -1}}},
        {"2012-01-01 00:00:00", false, {{2012, 0, 0, 0, 0, 0}}},
        {"2012:01:01T00:00:00", false, {{2012, 1, 1, 0, 0, 0}}},
        {"2012:01:01 00:00", false, {{2012, 1, 1, 0, 0, 0}}},
        {"", false, {{0, 0, 0, 0, 0, 0}}},
        {"99999999999999999999:01:01 00:00:00", false, {{0, 0, 0, 0, 0, 0}}},
        {"2012:01:01 00:00:4294967296", false, {{2012, 1, 1, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        // The sevens show that all six numbers are written: one left alone would still be 7.
        int date[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(sscanDate(date, c.text), c.legal) << c.text;
        EXPECT_EQ(std::memcmp(date, c.read.d, sizeof date), 0) << c.text;
        if (c.legal) {
            const std::string written = Text(date);
            EXPECT_EQ(written.size(), 19u) << c.text;
            int again[6];
            EXPECT_TRUE(sscanDate(again, written.c_str()));
            EXPECT_EQ(std::memcmp(date, again, sizeof date), 0) << written;
        }
    }
    int date[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(sscanDate(date, nullptr));
    EXPECT_EQ(Text(date), "refused");
    EXPECT_EQ(date[0], 0);
}

TEST(Dates, WritingNeedsRoomAndALegalDate)
{
    const int legal[6] = {2012, 3, 1, 10, 0, 0};
    const int huge[6] = {100000, 1, 1, 0, 0, 0};
    // Starts non-empty so that the checks below show a refusal emptying the buffer, not just
    // leaving it alone.
    char text[DATE_TEXT_SIZE] = "x";
    EXPECT_FALSE(sprintDate(text, DATE_TEXT_SIZE - 1, legal));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(sprintDate(text, sizeof text, huge));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(sprintDate(nullptr, 0, legal));
    EXPECT_TRUE(sprintDate(text, sizeof text, legal));
    EXPECT_STREQ(text, "2012:03:01 10:00:00");
}

// The Part's day walk taken literally, one month at a time: the reference
// for the carried form on small offsets.
void WalkDate(int64_t d[6], const int off[6])
{
    // Entry 0 is the December before January, needed because a borrow steps the month back before
    // looking up its length.
    static const int days[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Divisible by 4 is the whole leap rule, so 2100 gets 29 days here as in ShiftTable.
    auto length = [&](int64_t m) { return m == 2 && d[0] % 4 == 0 ? 29 : days[m]; };
    d[5] += off[5];
    for (; d[5] < 0; d[5] += 60) --d[4];
    for (; d[5] >= 60; d[5] -= 60) ++d[4];
    d[4] += off[4];
    for (; d[4] < 0; d[4] += 60) --d[3];
    for (; d[4] >= 60; d[4] -= 60) ++d[3];
    d[3] += off[3];
    for (; d[3] < 0; d[3] += 24) --d[2];
    for (; d[3] > 23; d[3] -= 24) ++d[2];
    d[2] += off[2];
    // Borrows the length of the month before: 1 March 2012 less a day is day 0, then February with
    // 0 + 29. One pass per month is why offsets should stay small.
    while (d[2] < 1) {
        d[2] += length(--d[1]);
        if (d[1] == 0) {
            --d[0];
            d[1] = 12;
        }
    }
    while (d[2] > length(d[1])) {
        d[2] -= length(d[1]);
        if (++d[1] > 12) {
            ++d[0];
            d[1] = 1;
        }
    }
    d[1] += off[1];
    for (; d[1] < 1; d[1] += 12) --d[0];
    for (; d[1] > 12; d[1] -= 12) ++d[0];
    d[0] += off[0];
}

TEST(Dates, CarriedShiftEqualsTheWalk)
{
    uint32_t seed = 12345;
    // The fixed seed makes each run draw the same numbers. Unsigned arithmetic wraps without
    // undefined behaviour, the shift drops the low bits, which repeat soonest in such a generator,
    // and the result lies from -range to range.
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % (2 * range + 1)) - range;
    };
    // Together these move a date by about 36 years at most. Start years run from 2031 to 2069, so
    // the result stays within 1980 to 9999 and adjDate has no reason to refuse.
    const int ranges[6] = {20, 30, 5000, 200, 5000, 200000};
    for (int n = 0; n < 20000; ++n) {
        int date[6] = {2050 + next(19), 7 + next(5), 16 + next(15), 12 + next(11), 30 + next(29),
                       30 + next(29)};
        int offset[6];
        for (int i = 0; i < 6; ++i)
            offset[i] = next(ranges[i]);
        int64_t walked[6];
        for (int i = 0; i < 6; ++i)
            walked[i] = date[i];
        WalkDate(walked, offset);
        const std::string from = Text(date);
        ASSERT_TRUE(adjDate(date, offset)) << from;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(date[i], walked[i]) << from << " field " << i;
    }
}

// Steps of days to seconds move the catalog's seconds count by exactly the
// offset, whatever the time zone, also across a daylight-saving change.
TEST(Dates, ShiftsAgreeWithCatalogSecondsInAnyZone)
{
    // The text is copied because setenv may invalidate what getenv returned; later, saved only
    // tells whether the variable was set.
    const char* saved = std::getenv("TZ");
    const std::string keep = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const struct {
        const char* from;
        Date offset;
    } cases[] = {
        {"2010:03:28 01:30:00", {{0, 0, 0, 1, 0, 0}}},   // clocks go forward at 02:00
        {"2010:10:31 01:30:00", {{0, 0, 0, 2, 0, 0}}},   // and back at 03:00
        {"1980:01:01 00:00:00", {{0, 0, 43829, 23, 59, 59}}},
        {"2099:12:31 23:59:59", {{0, 0, -43829, 0, 0, -1}}},
        {"2000:02:28 00:00:00", {{0, 0, 0, 0, 0, 86400 * 2}}},
    };
    // On 28 March 01:30 plus an hour is 02:30, which Berlin clocks skip; the count must still grow
    // by 3600 seconds.
    for (const auto& c : cases) {
        const std::string to = Shifted(c.from, c.offset);
        // The cast keeps the sum in 64 bits: 43829 days and 23:59:59 make 3786911999 seconds, more
        // than a 32-bit int holds. Years and months have no fixed length in seconds and are 0 in
        // these rows.
        const int64_t seconds = ((int64_t)c.offset.d[2] * 24 + c.offset.d[3]) * 3600 +
                                c.offset.d[4] * 60 + c.offset.d[5];
        EXPECT_EQ(PsecsFromDate(to.c_str()) - PsecsFromDate(c.from), seconds) << c.from;
    }
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Where the calendars agree, GNU date gives the same shifted dates.
TEST(Dates, ShiftsMatchGnuDate)
{
    ASSERT_TRUE(bvtest::RequireTool("date", "coreutils"));
    // GNU date has no leap day in 2100, so the rows stay below that year. Rows with months start
    // on the 15th, a day found in each month.
    const struct {
        const char* from;
        Date offset;
        const char* relative;
    } cases[] = {
        {"2012:03:01 10:00:00", {{0, 0, -1, 0, 0, 0}}, "-1 day"},
        {"2010:12:31 23:00:00", {{0, 0, 0, 0, 90, 0}}, "+90 minutes"},
        {"2010:06:15 12:00:00", {{0, 0, 0, 0, 0, 86400 * 400}}, "+34560000 seconds"},
        {"2096:02:28 23:59:59", {{0, 0, 1, 0, 0, 1}}, "+1 day +1 second"},
        {"2011:03:15 00:00:00", {{0, -15, 0, 0, 0, 0}}, "-15 months"},
        {"2011:01:15 06:00:00", {{3, 2, 0, -7, 0, 0}}, "+3 years +2 months -7 hours"},
        {"1984:02:29 00:00:00", {{0, 0, -1500, 0, 0, 0}}, "-1500 days"},
    };
    for (const auto& c : cases) {
        std::string iso = c.from;
        // Only the colons of the date become hyphens. UTC in the command keeps a following +90
        // from being read as a time zone, and -u keeps local clock changes out.
        iso[4] = iso[7] = '-';
        std::string out;
        ASSERT_EQ(bvtest::RunTool({"date", "-u", "-d", iso + " UTC " + c.relative,
                                   "+%Y:%m:%d %H:%M:%S"},
                                  &out),
                  0)
            << c.relative;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        EXPECT_EQ(Shifted(c.from, c.offset), out) << c.from << " " << c.relative;
    }
}

// A small JPEG made by cjpeg from a grey PPM, for exiftool to date.
bool SmallJpeg(const std::string& dir, const std::string& jpeg)
{
    const std::string ppm = dir + "/grey.ppm";
    // 2 x 2 pixels of three bytes make the 12. The temporary stream is closed at the end of the
    // statement, so the file is complete before cjpeg reads it.
    std::ofstream(ppm, std::ios::binary) << "P6\n2 2\n255\n" << std::string(12, '\x80');
    return bvtest::RunTool({"cjpeg", "-outfile", jpeg, ppm}) == 0;
}

// exiftool's date after setting from and shifting by shift ("+=" or "-="
// and "Y:M:D h:m:s"), each in its own run so no step becomes seconds.
std::string ExiftoolShifted(const std::string& jpeg, const char* from, const std::string& shift)
{
    std::string out;
    // The first run sets the date afresh, so one JPEG serves all rows. A failed run skips those
    // after it, and the text returned then equals no date, which fails the row.
    if (bvtest::RunTool({"exiftool", "-q", "-overwrite_original",
                         std::string("-DateTimeOriginal=") + from, jpeg}) != 0 ||
        bvtest::RunTool({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal" + shift,
                         jpeg}) != 0 ||
        bvtest::RunTool({"exiftool", "-s3", "-DateTimeOriginal", jpeg}, &out) != 0)
        return "exiftool failed";
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Where the calendars agree, exiftool shifts to the same dates.
TEST(Dates, ShiftsMatchExiftool)
{
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    bvtest::TempDir dir;
    const std::string jpeg = dir.File("shift.jpg");
    ASSERT_TRUE(SmallJpeg(dir.path(), jpeg));
    const struct {
        const char* from;
        Date offset;
        const char* shift;
    } cases[] = {
        {"2012:03:01 10:00:00", {{0, 0, -1, 0, 0, 0}}, "-=0:0:1 0:0:0"},
        {"2013:03:01 10:00:00", {{0, 0, -1, 0, 0, 0}}, "-=0:0:1 0:0:0"},
        {"2000:02:28 10:00:00", {{0, 0, 1, 0, 0, 0}}, "+=0:0:1 0:0:0"},
        {"2010:12:31 23:00:00", {{0, 0, 0, 0, 90, 0}}, "+=0:0:0 0:90:0"},
        {"2010:06:15 12:00:00", {{0, 0, 400, 0, 0, 0}}, "+=0:0:400 0:0:0"},
        {"2096:02:28 23:59:59", {{0, 0, 1, 0, 0, 1}}, "+=0:0:1 0:0:1"},
        {"2011:03:15 00:00:00", {{0, -15, 0, 0, 0, 0}}, "-=0:15:0 0:0:0"},
        {"1984:02:29 00:00:00", {{0, 0, -1500, 0, 0, 0}}, "-=0:0:1500 0:0:0"},
        {"2011:01:15 06:00:00", {{3, 2, 0, 0, 0, 0}}, "+=3:2:0 0:0:0"},
        {"2020:01:01 00:00:00", {{0, 0, 0, 0, 0, -1}}, "-=0:0:0 0:0:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shifted(c.from, c.offset), ExiftoolShifted(jpeg, c.from, c.shift))
            << c.from << " " << c.shift;
}

} // namespace
