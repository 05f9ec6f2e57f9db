/*
 * Checks the catalog layer that sits on the record database: its field tables, the conversion of
 * date text to seconds, the formatters that turn field values into display text, the comparison of
 * orientations and the building of a query from a record. Most tests walk a table of cases and
 * stream the input into the failure message, so a broken row can be told from the others. The
 * formatters take a buffer and its size, terminator included, and return the buffer, or null when
 * they refuse the value or the size.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "quorvex.h"

namespace {

DBField text_field(const char* s)
{
    DBField f;
    f.Set(s);
    return f;
}

DBField int_field(int x)
{
    DBField f;
    f.Set(x);
    return f;
}

TEST(CatalogTable, StandardFields)
{
    // Ids count from zero, so Focus at 44 is the last of the 45 fields.
    EXPECT_EQ(PDBFInfo.GetNFields(), 45);
    EXPECT_EQ(PDBFInfo.GetID("Focus"), 44);
    EXPECT_EQ(PDBFInfo.GetID("File"), PDBFfile);
    const DBFDetails* d = PDBFInfo.GetDetails(PDBFInfo.GetID("Subject"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, DBDTstring);
    EXPECT_EQ(d->flags, 0xD00u);
    EXPECT_STREQ(d->description, "General Subject");
    EXPECT_EQ(PDBFInfo.GetDetails(PDBFhashval)->flags, 0x1A00u);
    EXPECT_EQ(PDBFInfo.GetDetails(PDBFexptime)->formatter, PDBformatExposure);
    EXPECT_EQ(PDBFInfo.GetDetails(PDBFhistory)->formatter, DBformatArray);
    EXPECT_EQ(PDBFInfo.SortOrder().GetSort(0), PDBFfile);
    EXPECT_EQ(PDBFInfo.SortOrder().GetSort(1), PDBFcapdate);
    EXPECT_EQ(PDBFInfo.SortOrder().GetSort(2), PDBFsubject);
    EXPECT_EQ(PDBFInfo.SortOrder().GetSort(3), PDBFowner);
    // Asking past the last sort key gives -1, which ends a walk over the sort order.
    EXPECT_EQ(PDBFInfo.SortOrder().GetSort(4), -1);
}

TEST(CatalogTable, SearchFields)
{
    EXPECT_EQ(PDBSFInfo.GetNFields(), 4);
    EXPECT_STREQ(PDBSFInfo.GetName(1), "CapDate");
    EXPECT_EQ(PDBSFInfo.GetDetails(1)->formatter, PDBformatDate);
    EXPECT_STREQ(PDBSFInfo.GetName(3), "Keyword");
    // This table has no sort keys, so the first one asked for is already -1.
    EXPECT_EQ(PDBSFInfo.SortOrder().GetSort(0), -1);
}

TEST(CatalogTable, GetFieldByName)
{
    // File stands at index 1 of this table, and PDBgetField must find it there by name, whatever
    // index the catalog's own table gives it.
    DBFieldInfo table;
    table.Field("Orient", DBDTint);
    table.Field("File", DBDTstring);
    DBRecord r(&table);
    r.SetField(1, "a.jpg");
    EXPECT_STREQ(PDBgetField(r, PDBFfile).GetString(0), "a.jpg");
    // A field the table lacks comes back as one with no values, so callers can test GetNV(). A
    // record without a table gives the same.
    EXPECT_EQ(PDBgetField(r, PDBFflash).GetNV(), 0);
    DBRecord none;
    EXPECT_EQ(PDBgetField(none, PDBFfile).GetNV(), 0);
}

TEST(CatalogDates, SecondsFromDate)
{
    // Seconds count from the start of 1980, a leap year: March 1 is 31 + 29 = 60 days on, 60 *
    // 86400 = 5184000, and the next new year 366 days on. Zero also stands for null, earlier
    // dates, parts out of range and text shorter than 19 characters, so a result of zero doesn't
    // tell these from the first second of 1980.
    struct Case { const char* date; long long secs; };
    const Case cases[] = {
        {"1980:01:01 00:00:00", 0},
        {"1980:03:01 00:00:00", 5184000},
        {"1981:01:01 00:00:00", 31622400},
        {"1979:12:31 23:59:59", 0},
        {"1980:01:01 00:00:0", 0},
        {"2001:13:01 00:00:00", 0},
        {"2009:09:15 15:04:60", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PsecsFromDate(c.date), c.secs) << (c.date ? c.date : "null");
    // Seconds past 2038 need 64 bits.
    EXPECT_EQ(PsecsFromDate("2100:01:01 00:00:00") - PsecsFromDate("2099:01:01 00:00:00"),
              365LL * 86400);
    // About 8020 years of some 31.56 million seconds make roughly 253 billion.
    EXPECT_GT(PsecsFromDate("9999:12:31 23:59:59"), 252000000000LL);
}

// Dates in other spellings than "YYYY:MM:DD hh:mm:ss" with two-digit
// parts: signs, spaces and short parts are read as the C library's scan
// reads them, so long as the text has 19 characters.
TEST(CatalogDates, SecondsFromOtherSpellings)
{
    // The 2010 row worked out: 30 years with 8 leap days are 10958 days, June 15 adds 165, and
    // 11123 * 86400 + 45045 = 961072245. A trailing "x" is harmless because the scan has already
    // read a digit for the seconds, while a "T" or "-" in place of the expected separator stops it
    // early and gives zero.
    struct Case { const char* date; long long secs; };
    const Case cases[] = {
        {"1980:1:1   0:0:0   ", 0},
        {"1981:1:01 00:00:00 ", 31622400},
        {"1981:01:01 0:0:00  ", 31622400},
        {"+1981:01:01 0:00:00", 31622400},
        {" 1981:01:01 0:00:00", 31622400},
        {"1981:+1:01 00:00:00", 31622400},
        {"01981:01:01 0:00:00", 31622400},
        {"1981:01:01T00:00:00", 0},
        {"1981-01-01 00:00:00", 0},
        {"1981:01:01 00:00:0x", 31622400},
        {"2010:06:15 12:30:45", 961072245},
        {"2024:02:29 23:59:59", 1393718399},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PsecsFromDate(c.date), c.secs) << c.date;
}

TEST(CatalogFormat, Date)
{
    DBField d = text_field("2009:09:15 15:04:05");
    // Smaller buffers get shorter forms of the date instead of a cut one. The full text has 21
    // characters and needs 22 with its terminator, so a size of 21 loses the seconds. At 5 only
    // month and year are left, and at 4 the text is empty though the buffer is still returned.
    struct Case { int size; const char* want; bool null; };
    const Case cases[] = {
        {30, "Sept 15 2009 3:04:05p", false},
        {21, "Sept 15 2009 3:04p", false},
        {16, "9/15/2009 3:04p", false},
        {14, "9/15/09 15:04", false},
        {11, "9/15/2009", false},
        {5, "9/09", false},
        {4, "", false},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The filling makes a write past the given size visible: the byte just after it must still
        // be "x".
        std::memset(buf, 'x', sizeof buf);
        char* got = PDBformatDate(buf, c.size, d);
        EXPECT_EQ(got, buf) << c.size;
        EXPECT_STREQ(buf, c.want) << c.size;
        EXPECT_EQ(buf[c.size], 'x');
    }
    char buf[32];
    // Unlike the size of 4 above, a date before 1980 gives null, and the buffer is emptied as
    // well.
    EXPECT_EQ(PDBformatDate(buf, sizeof buf, text_field("1979:01:01 00:00:00")), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(PDBformatDate(buf, 1, d), nullptr);
    // Half past midnight is shown with hour 12, not 0.
    EXPECT_EQ(PDBformatDate(buf, sizeof buf, text_field("2000:01:01 00:30:00")), buf);
    EXPECT_STREQ(buf, "Jan 1 2000 12:30:00a");
}

// EXIF's infinite subject distance is kept as a finite number, so that
// record text and every reader of a catalog take it, and shown as
// exiftool shows infinity; catalogs made before hold the same number.
TEST(CatalogFormat, ExposureAndFocus)
{
    EXPECT_EQ(PDBFInfo.GetDetails(PDBFfocus)->formatter, PDBformatFocus);
    EXPECT_TRUE(std::isfinite(PDBFocusInfinity));
    // Times below a second are shown as a reciprocal: 1 / 0.0166 is 60.24 and is rounded to 60,
    // yet 0.3 keeps its fraction. With 8 bytes "1/250 sec" does not fit and the unit is dropped.
    // For focus, 4e9 is still a number, while 4294967295, which a float holds as 4294967296, and
    // anything tested above it read as "inf".
    struct Case { DBFormatter fmt; float t; int size; const char* want; };
    const Case cases[] = {
        {PDBformatExposure, 2.0f, 32, "2 sec"},
        {PDBformatExposure, 0.004f, 32, "1/250 sec"},
        {PDBformatExposure, 0.0166f, 32, "1/60 sec"},
        {PDBformatExposure, 0.5f, 32, "1/2 sec"},
        {PDBformatExposure, 0.3f, 32, "1/3.3333333 sec"},
        {PDBformatExposure, 1.5f, 32, "1.5 sec"},
        {PDBformatExposure, 0.004f, 8, "1/250"},
        {PDBformatFocus, 2.5f, 64, "2.5"},
        {PDBformatFocus, PDBFocusInfinity, 64, "inf"},
        {PDBformatFocus, 4294967295.0f, 64, "inf"},
        {PDBformatFocus, 1e38f, 64, "inf"},
        {PDBformatFocus, 4.0e9f, 64, "4e+09"},
        {PDBformatFocus, PDBFocusInfinity, 4, "inf"},
    };
    for (const Case& c : cases) {
        char buf[64];
        DBField f(c.t);
        EXPECT_EQ(c.fmt(buf, c.size, f), buf) << c.t;
        EXPECT_STREQ(buf, c.want) << c.t;
    }
    char buf[16];
    EXPECT_EQ(PDBformatExposure(buf, 6, DBField(1.0f)), nullptr);
    // Both formatters take float fields only; an integer is refused, not converted.
    EXPECT_EQ(PDBformatExposure(buf, sizeof buf, int_field(3)), nullptr);
    EXPECT_STREQ(buf, "");
    // A time of zero has no reciprocal to show.
    EXPECT_EQ(PDBformatExposure(buf, sizeof buf, DBField(0.0f)), nullptr);
    // "inf" needs four bytes with its terminator, so three are refused.
    EXPECT_EQ(PDBformatFocus(buf, 3, DBField(PDBFocusInfinity)), nullptr);
    EXPECT_EQ(PDBformatFocus(buf, sizeof buf, int_field(3)), nullptr);
    EXPECT_STREQ(buf, "");
}

TEST(CatalogFormat, ApertureFlashWhiteBalSource)
{
    char buf[64];
    EXPECT_STREQ(PDBformatAperture(buf, sizeof buf, DBField(5.6f)), "f/5.6");
    EXPECT_EQ(PDBformatAperture(buf, 4, DBField(5.6f)), nullptr);

    struct IntCase { char* (*fmt)(char*, int, const DBField&); int x; int size; const char* want; };
    // Codes without a name give "UNKNOWN" and still return the buffer. Small buffers get shorter
    // words: "6500K" just fits in 6. For the source the switch lies between 17 and 18, although
    // "digital camera" itself would need only 15.
    const IntCase cases[] = {
        {PDBformatFlash, 16, 64, "off"},
        {PDBformatFlash, 25, 64, "on"},
        {PDBformatFlash, 13, 64, "unreturned"},
        {PDBformatFlash, 2, 64, "UNKNOWN"},
        {PDBformatWhiteBal, 0, 64, "auto"},
        {PDBformatWhiteBal, 21, 64, "6500K daylight"},
        {PDBformatWhiteBal, 255, 64, "other"},
        {PDBformatWhiteBal, 5, 64, "UNKNOWN"},
        {PDBformatWhiteBal, 21, 6, "6500K"},
        {PDBformatSource, 0, 17, "digicam"},
        {PDBformatSource, 0, 18, "digital camera"},
        {PDBformatSource, 5, 64, "rendering software"},
        {PDBformatSource, 9, 64, "UNKNOWN"},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(c.fmt(buf, c.size, int_field(c.x)), buf) << c.x;
        EXPECT_STREQ(buf, c.want) << c.x;
    }
}

TEST(CatalogFormat, FolderKeepsTheEnd)
{
    const std::string path = "/home/someone/Pictures/2009/September/xy"; // 40 characters
    ASSERT_EQ(path.size(), 40u);
    char buf[64];
    EXPECT_EQ(PDBformatFolder(buf, 20, text_field(path.c_str())), buf);
    // Of the 20 bytes, three go to the dots and one to the terminator, which leaves the last 16
    // characters of the path.
    EXPECT_EQ(std::string(buf), "..." + path.substr(40 - 16));
    // 41 is the smallest size that holds the 40 characters whole.
    EXPECT_STREQ(PDBformatFolder(buf, 41, text_field(path.c_str())), path.c_str());
    EXPECT_EQ(PDBformatFolder(buf, 3, text_field("abc")), nullptr);
    EXPECT_EQ(PDBformatFolder(buf, 10, DBField()), nullptr);
    EXPECT_STREQ(buf, "");
}

TEST(CatalogOrient, Match)
{
    // Flip 3 turns the picture over both ways, which equals a half turn, so it matches no flip
    // with 180 more degrees. Angles are compared modulo 360, hence -90 equals 270. The rows with
    // INT_MAX and INT_MIN need the angle reduced before anything is added or negated, or the sum
    // would overflow.
    struct Case { int flipa, rota, flipb, rotb; bool same; };
    const Case cases[] = {
        {3, 0, 0, 180, true},
        {0, -90, 0, 270, true},
        {0, 90, 0, 450, true},
        {1, 0, 2, 0, false},
        {0, 0, 0, 90, false},
        {1, 90, 1, 90, true},
        {3, INT_MAX, 0, 127 + 180, true}, // INT_MAX is 127 past a whole turn
        {3, INT_MIN, 3, INT_MIN, true},
    };
    for (const Case& c : cases) {
        DBRecord a(&PDBFInfo), b(&PDBFInfo);
        a.SetField(PDBFflip, c.flipa);
        a.SetField(PDBForient, c.rota);
        b.SetField(PDBFflip, c.flipb);
        b.SetField(PDBForient, c.rotb);
        EXPECT_EQ(PmatchOrient(a, b), c.same) << c.flipa << " " << c.rota << " / " << c.flipb
                                               << " " << c.rotb;
    }
}

TEST(CatalogQuery, IdentityAndUserData)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "IMG_0001.JPG");
    r.SetField(PDBFnbytes, 123456);
    DBQuery q(&PDBFInfo);
    // File and NBytes alone don't identify a picture; HashVal is needed too.
    EXPECT_FALSE(PCsetQuery(&q, r, true)); // no HashVal

    r.SetField(PDBFhashval, 987654);
    r.SetField(PDBFsubject, "Paris");
    r.SetField(PDBFtitle, "Tower");
    const char* keys[] = {"iron", "night"};
    r.SetField(PDBFkeyword, keys, 2);
    r.SetField(PDBFformat, "JPEG");
    ASSERT_TRUE(PCsetQuery(&q, r, true));
    EXPECT_EQ(q.Low().GetNAssigned(), 3);
    // An exact match needs no range, so the high bound is linked to the low record instead of
    // holding a copy.
    EXPECT_TRUE(q.High().IsLinked(&q.Low()));
    EXPECT_TRUE(r.MatchQuery(&q));

    // The same query object is filled again, and its former terms must not add to the count.
    ASSERT_TRUE(PCsetQuery(&q, r, false));
    EXPECT_EQ(q.Low().GetNAssigned(), 6); // identity, Subject, Title, Keyword
    EXPECT_STREQ(q.Low()[PDBFsubject].GetString(0), "Paris");
    // Format is set in the record but is not among the fields a query takes over.
    EXPECT_EQ(q.Low()[PDBFformat].GetNV(), 0);
    EXPECT_TRUE(r.MatchQuery(&q));

    // Identity is unchanged in this copy, so the differing Subject alone must make the match fail.
    DBRecord other(r);
    other.SetField(PDBFsubject, "London");
    EXPECT_FALSE(other.MatchQuery(&q));
    EXPECT_FALSE(PCsetQuery(nullptr, r, true));
}

} // namespace
