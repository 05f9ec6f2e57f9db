// The viewer edits' record values without a window: stored rectangles,
// region appends, caption padding, typed luminances and positions, and
// the calibration's numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "dbase.h"
#include "regions.h"

namespace {

// Passes the length along with the array, so an empty vector becomes a field set with zero values
// and its data pointer is not read through.
DBField Ints(const std::vector<int>& v)
{
    DBField f;
    f.Set(v.data(), (int)v.size());
    return f;
}

DBField Texts(const std::vector<const char*>& v)
{
    DBField f;
    f.Set(v.data(), (int)v.size());
    return f;
}

// Gives 0 to n - 1, so each value equals its own index. The append test relies on this to notice a
// stored value that was lost or moved.
std::vector<int> Count(int n)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

} // namespace

// Checked against a picture 100 wide and 80 high. Left and top are inclusive, right and bottom
// exclusive: xright may equal 100 but not 101, and the last pixel is 99 to 100 by 79 to 80.
TEST(Regions, StoredRectangleMustLieInsideAndNotBeEmpty)
{
    struct Row {
        const char* why;
        _ImgRect r; // xleft, xright, ytop, ybottom
        bool valid;
    };
    const Row rows[] = {
        {"whole picture", {0, 100, 0, 80}, true},
        {"one pixel in the corner", {99, 100, 79, 80}, true},
        {"past the right edge", {10, 101, 0, 10}, false},
        {"past the bottom edge", {0, 10, 70, 81}, false},
        {"negative left", {-1, 10, 0, 10}, false},
        {"negative top", {0, 10, -1, 10}, false},
        {"empty width", {10, 10, 0, 10}, false},
        {"turned over", {20, 10, 0, 10}, false},
        {"empty height", {0, 10, 10, 10}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StoredRectValid(row.r, 100, 80), row.valid) << row.why;
}

// AppendRegion first cuts the stored list to whole groups of four and to its limit, then adds the
// new rectangle. With 6 values stored, 4 survive and 4 are added, giving 8. With 100 red-eye
// values stored, the first 96 survive and the result is 100 again.
TEST(Regions, AppendKeepsWholeRectanglesUpToTheLimit)
{
    // The struct holds both x edges and then both y edges, while the record stores left, top,
    // right, bottom. The four numbers differ so that a mixed-up order shows.
    const _ImgRect r = {10, 30, 20, 40}; // stored as 10, 20, 30, 40
    struct Row {
        const char* why;
        int stored, kept;
        size_t want;
    };
    const Row rows[] = {
        {"empty red-eye list", 0, REDEYE_KEPT, 4},
        {"24 red-eye regions take a 25th", 96, REDEYE_KEPT, 100},
        {"more than 24 keep their first 24", 100, REDEYE_KEPT, 100},
        {"a hostile long list", 4000, REDEYE_KEPT, 100},
        {"spot list of 7 regions", 28, SPOT_KEPT, 32},
        {"spot list past its limit", 40, SPOT_KEPT, 32},
        {"partial tail dropped", 6, REDEYE_KEPT, 8},
        {"lone partial rectangle dropped", 3, SPOT_KEPT, 4},
    };
    for (const Row& row : rows) {
        const std::vector<int> v = AppendRegion(Ints(Count(row.stored)), row.kept, r);
        // Stops here on a wrong size, because the next check steps back four values from the end.
        ASSERT_EQ(v.size(), row.want) << row.why;
        EXPECT_EQ(std::vector<int>(v.end() - 4, v.end()), (std::vector<int>{10, 20, 30, 40}))
            << row.why;
        // Walks the old values and leaves out the last four. Adding 4 to i, rather than taking 4
        // from the unsigned size, avoids wrapping round.
        for (size_t i = 0; i + 4 < v.size(); ++i)
            ASSERT_EQ(v[i], (int)i) << row.why << ": stored values keep their order";
    }
}

// A text field contributes no numbers even when its text looks like a rectangle, so only the new
// region is returned, reordered from 1, 2, 3, 4 to 1, 3, 2, 4.
TEST(Regions, AppendIgnoresValuesOfAnotherType)
{
    DBField text("12 13 14 15");
    const std::vector<int> v = AppendRegion(text, REDEYE_KEPT, {1, 2, 3, 4});
    EXPECT_EQ(v, (std::vector<int>{1, 3, 2, 4}));
}

// The caption goes to the slot of the given index, and slots missing before it are filled with
// empty strings. An index of -1 leaves the list as it was.
TEST(Regions, CaptionsArePaddedToTheIndex)
{
    struct Row {
        const char* why;
        std::vector<const char*> stored;
        int index;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"album position 3 of a record with one caption", {"Pier"}, 3,
         {"Pier", "", "", "Dusk"}},
        {"replaces in place", {"a", "b", "c"}, 1, {"a", "Dusk", "c"}},
        {"first caption", {}, 0, {"Dusk"}},
        {"beyond the 128th album", {"a"}, 130, {}},
        {"no album", {"a", "b"}, -1, {"a", "b"}},
    };
    for (const Row& row : rows) {
        const std::vector<std::string> got = PadCaptions(Texts(row.stored), row.index, "Dusk");
        // The row for index 130 has no written-out result. The size of 131, the first caption, the
        // new one and one padded slot are checked instead.
        if (row.index >= 128) {
            ASSERT_EQ(got.size(), (size_t)row.index + 1) << row.why;
            EXPECT_EQ(got[0], "a");
            EXPECT_EQ(got[row.index], "Dusk");
            EXPECT_EQ(got[row.index - 1], "");
            continue;
        }
        EXPECT_EQ(got, row.want) << row.why;
    }
}

TEST(Regions, TypedLuminanceIsFinitePositiveAndWhole)
{
    struct Row {
        const char* text;
        bool ok;
        double value;
    };
    const Row rows[] = {
        {"250", true, 250},     {" 12.5 ", true, 12.5}, {"1e3", true, 1000},
        {"0", false, 0},        {"-4", false, 0},       {"inf", false, 0},
        {"nan", false, 0},      {"1e999", false, 0},    {"12cd", false, 0},
        {"", false, 0},         {"  ", false, 0},       {"3/4", false, 0},
    };
    for (const Row& row : rows) {
        // ReadLuminance must leave the output alone when it refuses the text, and -1 is a value it
        // could not have accepted.
        double v = -1;
        EXPECT_EQ(ReadLuminance(row.text, &v), row.ok) << row.text;
        EXPECT_EQ(v, row.ok ? row.value : -1) << row.text;
    }
}

// The total is 10 and positions count from 1, so 1 and 10 pass while 0 and 11 fail. Blanks around
// the number are allowed.
TEST(Regions, TypedPositionIsAWholeNumberWithinTheTotal)
{
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"10", true}, {"1", true}, {" 4 ", true}, {"11", false}, {"0", false},
        {"-3", false}, {"2.5", false}, {"x", false}, {"7a", false}, {"", false},
        {"99999999999999999999", false}, {"0x3", false},
    };
    for (const Row& row : rows) {
        int p = -1;
        EXPECT_EQ(ReadPosition(row.text, 10, &p), row.ok) << row.text;
        // std::stoi skips leading blanks but throws on text such as "x", so it is used for
        // accepted rows only.
        if (row.ok)
            EXPECT_EQ(p, std::stoi(row.text)) << row.text;
        else
            EXPECT_EQ(p, -1) << row.text;
    }
}

// The factor is the first number divided by the second, 200 / 100 = 2. A result of 0 stands for no
// usable factor.
TEST(Regions, CalibrationNumbers)
{
    EXPECT_FLOAT_EQ(CalibrationFactor(200, 100.f), 2.f);
    EXPECT_EQ(CalibrationFactor(1e300, 1.f), 0.f) << "beyond single precision";
    EXPECT_EQ(CalibrationFactor(1, 0.f), 0.f);
    EXPECT_EQ(CalibrationFactor(NAN, 1.f), 0.f);
    EXPECT_EQ(CalibrationFactor(1, INFINITY), 0.f);

    // A factor within about half a percent of 1 counts as no change: 0.995 and 1.005 are still
    // inside, 0.99 and 1.006 are not.
    EXPECT_FALSE(FactorMatters(1.0));
    EXPECT_FALSE(FactorMatters(0.995));
    EXPECT_FALSE(FactorMatters(1.005));
    EXPECT_TRUE(FactorMatters(1.006));
    EXPECT_TRUE(FactorMatters(0.99));

    struct Row {
        const char* why;
        double s;
        bool temporary, offered;
    };
    // Replacing is offered for a finite, positive sum that differs enough from 1 and does not come
    // from a temporary result.
    const Row rows[] = {
        {"ordinary sum", 3.0, false, true},
        {"sum near 1", 1.004, false, false},
        {"temporary result", 3.0, true, false},
        {"zero sum", 0.0, false, false},
        {"negative sum", -2.0, false, false},
        {"infinite sum", INFINITY, false, false},
        {"NaN sum", NAN, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OfferReplace(row.s, row.temporary), row.offered) << row.why;
}

// Whichever limit comes first applies. A null pointer is accepted and gives the same empty string
// as an empty name.
TEST(Regions, ShortMakeCutsAtTheFirstBlankAnd31Bytes)
{
    EXPECT_EQ(ShortMake("NIKON CORPORATION"), "NIKON");
    EXPECT_EQ(ShortMake("Canon"), "Canon");
    EXPECT_EQ(ShortMake(std::string(40, 'x').c_str()), std::string(31, 'x'));
    EXPECT_EQ(ShortMake(""), "");
    EXPECT_EQ(ShortMake(nullptr), "");
}
