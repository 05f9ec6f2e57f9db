// Index sheet layout without a display: units, grid, spread gaps and page
// count for the four sizes on Letter and on a small card, worked out by
// hand; the header's placement and fallbacks; labels; titles.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <regex>

#include "indexlayout.h"

namespace {

// Letter at 72 units an inch, half-inch margins.
const IndexPage kLetter = {72, 72, 612, 792, 612, 792, {36, 36, 540, 720}};
// A 2 x 2 inch card without margins.
const IndexPage kCard = {72, 72, 144, 144, 144, 144, {0, 0, 144, 144}};

TEST(IndexLayout, FourSizesOnLetterAndOnACard)
{
    // The last records share a page, so pages round up. Letter at size 1 by hand: 4 thumbnails of
    // 108 leave 540 - 432 = 108 units for 3 gaps of 36. Down the page the numbers come out when
    // one more label height is set aside: 720 - 9 - 5 * (108 + 9) = 126, over 5 rows 25. 45
    // records in 4 * 5 cells need 3 pages.
    const struct {
        const char* paper;
        const IndexPage* page;
        int size;
        int thumb, label, columns, rows, gapW, gapH, pages; // pages of 45 records
    } cases[] = {
        {"letter", &kLetter, 0, 216, 12, 2, 3, 108, 8, 8},
        {"letter", &kLetter, 1, 108, 9, 4, 5, 36, 25, 3},
        {"letter", &kLetter, 2, 54, 7, 9, 11, 6, 3, 1},
        {"letter", &kLetter, 3, 27, 3, 19, 23, 1, 1, 1},
        {"card", &kCard, 1, 108, 9, 1, 1, 36, 18, 45},
        {"card", &kCard, 2, 54, 7, 2, 2, 36, 7, 12},
        {"card", &kCard, 3, 27, 3, 5, 4, 2, 5, 3},
    };
    for (const auto& c : cases) {
        IndexLayout l;
        ASSERT_TRUE(layoutIndex(*c.page, c.size, 45, &l)) << c.paper << " " << c.size;
        // Units an inch are page units times ppi over paper pixels: 612 * 72 / 612, and 144 * 72 /
        // 144 on the card.
        EXPECT_DOUBLE_EQ(l.unitsX, 72.0);
        EXPECT_EQ(l.thumbW, c.thumb) << c.paper << " " << c.size;
        EXPECT_EQ(l.thumbH, c.thumb) << c.paper << " " << c.size;
        EXPECT_EQ(l.labelH, c.label) << c.paper << " " << c.size;
        EXPECT_EQ(l.columns, c.columns) << c.paper << " " << c.size;
        EXPECT_EQ(l.rows, c.rows) << c.paper << " " << c.size;
        EXPECT_EQ(l.gapW, c.gapW) << c.paper << " " << c.size;
        EXPECT_EQ(l.gapH, c.gapH) << c.paper << " " << c.size;
        EXPECT_EQ(l.pages, c.pages) << c.paper << " " << c.size;
    }
}

TEST(IndexLayout, UnitsFollowThePrinterResolution)
{
    // A 300 ppi printer whose page units are not its pixels.
    const IndexPage page = {300, 300, 2550, 3300, 1000, 1000, {0, 0, 1000, 1000}};
    IndexLayout l;
    ASSERT_TRUE(layoutIndex(page, 1, 1, &l));
    EXPECT_NEAR(l.unitsX, 1000.0 * 300 / 2550, 1e-9);
    EXPECT_NEAR(l.unitsY, 1000.0 * 300 / 3300, 1e-9);
    // Thumbnails are square on paper, not in units: 117.6 units an inch across and 90.9 down give
    // 176 by 136, each cut to a whole number.
    EXPECT_EQ(l.thumbW, (int)(1.5 * l.unitsX));
    EXPECT_EQ(l.thumbH, (int)(1.5 * l.unitsY));
}

TEST(IndexLayout, TooSmallPagesHaveNoPagesAndNeverDivideByZero)
{
    // Each copy of the good page spoils one field, so a failure names the check that went missing.
    IndexPage zeroPpi = kLetter;
    zeroPpi.ppiX = 0;
    IndexPage noPaper = kLetter;
    noPaper.paperPixelsH = 0;
    IndexPage noUnits = kLetter;
    noUnits.paperUnitsW = 0;
    IndexPage noArea = kLetter;
    noArea.area.width = 0;
    // So few units an inch that a small thumbnail is under one unit.
    const IndexPage coarse = {72, 72, 612, 792, 2, 2, {0, 0, 2, 2}};
    // A three-inch thumbnail needs 216 units and the card has 144. The coarse page has 2 * 72 /
    // 612 = 0.24 units an inch, so 3/8 inch comes to 0.09 and is cut to 0.
    const struct {
        const char* why;
        const IndexPage* page;
        int size;
    } cases[] = {
        {"preview size on a card", &kCard, 0}, {"no resolution", &zeroPpi, 1},
        {"no paper pixels", &noPaper, 1},      {"no paper units", &noUnits, 1},
        {"no area", &noArea, 1},                {"thumbnail under a unit", &coarse, 3},
    };
    for (const auto& c : cases) {
        IndexLayout l;
        EXPECT_FALSE(layoutIndex(*c.page, c.size, 10, &l)) << c.why;
        // A refused page must leave zeros, so that code which reads the layout after a failure
        // finds no cells and no pages.
        EXPECT_EQ(l.rows, 0) << c.why;
        EXPECT_EQ(l.columns, 0) << c.why;
        EXPECT_EQ(l.pages, 0) << c.why;
    }
}

TEST(IndexLayout, ColumnsSpanTheAreaOrSitAtTheLeft)
{
    IndexLayout l;
    ASSERT_TRUE(layoutIndex(kLetter, 1, 45, &l));
    int x, y;
    // The two numbers after the cell index are where the grid starts; cell 0 sits exactly there.
    indexCellOrigin(l, 0, 36, 50, &x, &y);
    EXPECT_EQ(x, 36);
    EXPECT_EQ(y, 50);
    indexCellOrigin(l, l.columns - 1, 0, 0, &x, &y);
    // Column 3 starts at 3 * (108 + 36) = 432. The sum is exact only because 108 divides by 3; at
    // size 2 the gap of 54 / 8 is cut to 6 and 6 units stay free at the right.
    EXPECT_EQ(x + l.thumbW, kLetter.area.width); // the last touches the right edge
    indexCellOrigin(l, l.columns, 0, 0, &x, &y);
    EXPECT_EQ(x, 0);
    // Cells run row by row, so index 4 of 4 columns opens the second row, one thumbnail, gap and
    // label down: 108 + 25 + 9 = 142.
    EXPECT_EQ(y, l.thumbH + l.gapH + l.labelH);

    ASSERT_TRUE(layoutIndex(kCard, 1, 3, &l));
    EXPECT_EQ(l.columns, 1);
    EXPECT_EQ(l.gapW, kCard.area.width - l.thumbW); // all spare room after it
    indexCellOrigin(l, 0, 0, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(l.pages, 3);
    // No records is not a failure: the grid still fits, it just has no pages.
    ASSERT_TRUE(layoutIndex(kCard, 1, 0, &l));
    EXPECT_EQ(l.pages, 0);
}

TEST(IndexLayout, FontPointsOfTheFourSizes)
{
    // Indexed by size, largest first. If INDEX_SIZES grows, the missing entries become 0, so add
    // the new number here too.
    const int points[INDEX_SIZES] = {11, 8, 6, 3};
    for (int s = 0; s < INDEX_SIZES; s++)
        EXPECT_EQ(indexFontPoints(s), points[s]) << s;
}

TEST(IndexLayout, HeaderPlacementAndItsFallbacks)
{
    // A blank is 10 wide: a pushed text keeps it from the one before.
    const struct {
        // Page text is centred, (1000 - 100) / 2 = 450, unless the title pushes it to 500 + 10.
        // The right text ends at the area's edge; if it would start before the page text's end and
        // a blank, the date alone takes its place, 1000 - 80 = 920. If even the date does not fit,
        // it starts after the blank and is clipped: 710 + 200 + 10 = 920, where 150 more passes
        // 1000.
        const char* why;
        int areaW, titleW, pageW, rightW, dateW;
        int pageX, rightX;
        bool dateOnly, clip;
    } cases[] = {
        {"all fit", 1000, 200, 100, 300, 80, 450, 700, false, false},
        {"long title pushes the page text", 1000, 500, 100, 450, 80, 510, 920, true, false},
        {"nothing fits: after the page text", 1000, 700, 200, 300, 150, 710, 920, true, true},
        {"title and page fit, right text alone too long", 1000, 100, 100, 560, 80, 450, 920,
         true, false},
        {"no title: the page text may start at 0", 100, 0, 100, 300, 80, 0, 110, true, true},
    };
    for (const auto& c : cases) {
        const IndexHeader h = placeIndexHeader(c.areaW, c.titleW, c.pageW, c.rightW, c.dateW, 10);
        EXPECT_EQ(h.pageX, c.pageX) << c.why;
        EXPECT_EQ(h.rightX, c.rightX) << c.why;
        EXPECT_EQ(h.dateOnly, c.dateOnly) << c.why;
        EXPECT_EQ(h.clip, c.clip) << c.why;
    }
}

TEST(IndexLayout, LabelsAreCentredOrClipped)
{
    // Starts as true so that the first call has to write false itself. The centred label begins at
    // (108 - 40) / 2 = 34.
    bool clip = true;
    EXPECT_EQ(placeIndexLabel(108, 40, &clip), 34);
    EXPECT_FALSE(clip);
    EXPECT_EQ(placeIndexLabel(108, 300, &clip), 0);
    EXPECT_TRUE(clip);
}

TEST(IndexLayout, TitlesBySource)
{
    // An album name wins over the source, and null counts as no album. The catalog's title uses
    // its file name without folder and ending.
    const struct {
        const char* album;
        bool all;
        const char* source;
        const char* title;
    } cases[] = {
        {"Trip", true, "*DB", "Index of album 'Trip'"},
        {"Trip", false, "*DB", "Partial index of album 'Trip'"},
        {"", true, "*DB", "Index from catalog 'family'"},
        {nullptr, true, "/home/u/pics", "Index from folder '/home/u/pics'"},
        {"", true, "*EX", ""},
        {"100%s", true, "*DB", "Index of album '100%s'"}, // never a format
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexTitle(c.album, c.all, c.source, "/data/family.qvc"), c.title);
}

TEST(IndexLayout, SortAndTimeTexts)
{
    // The last argument follows after a blank, and an empty one must leave no blank at the end.
    EXPECT_EQ(indexSortText("CapDate", false, "t"), "Sorted by CapDate t");
    EXPECT_EQ(indexSortText("File", true, ""), "Sorted by File (reverse)");
    EXPECT_EQ(indexSortText(nullptr, false, "t"), "Sorted by hand t");

    struct tm noon = {};
    noon.tm_year = 126;
    noon.tm_mon = 11;
    noon.tm_mday = 15;
    noon.tm_hour = 9;
    noon.tm_min = 5;
    // Lets mktime work out daylight saving, so the local hour stays 9 in whatever zone the test
    // runs.
    noon.tm_isdst = -1;
    const long t = (long)mktime(&noon);
    const std::string text = indexTimeText(t);
    // The date part comes from indexDateText, so its form is not fixed here.
    EXPECT_EQ(text, indexDateText(t) + " 09:05");
    // The anchor at the end rules out seconds or anything else after the minutes.
    EXPECT_TRUE(std::regex_search(text, std::regex(" \\d\\d:\\d\\d$")));
}

} // namespace
