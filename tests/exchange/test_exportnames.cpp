// Export naming, numbering and sizing without a display: the names a
// record's File value may give, the free-number search over folders with
// and without gaps, the size and crop rules, and the own-file test.

#include <set>

#include <gtest/gtest.h>

#include "dbase.h"
#include "exportnames.h"
#include "quorvex.h"

namespace {

TEST(ExportLeafName, CutsToTheLastComponentAndRefusesBadNames)
{
    // A value passed in, whether it is accepted, the leaf expected from it and the reason, printed
    // when the case fails.
    const struct {
        const char* value;
        bool ok;
        const char* leaf;
        const char* why;
    } cases[] = {
        {"IMG_0001.JPG", true, "IMG_0001.JPG", "an ordinary name"},
        {"../../etc/passwd", true, "passwd", "climbing out is cut away"},
        {"/abs/path/x.tif", true, "x.tif", "an absolute path is cut"},
        {"dir/", false, "", "nothing after the last slash"},
        {"", false, "", "empty"},
        {".", false, "", "the folder itself"},
        {"a/..", false, "", "the parent"},
        {"tab\there.jpg", false, "", "a control byte"},
        {"new\nline.jpg", false, "", "a newline"},
        {"x\" onerror=\"y.jpg", true, "x\" onerror=\"y.jpg", "quotes are escaped later, not refused"},
    };
    for (const auto& c : cases) {
        // The marker shows that a refused value leaves the output string as it was, so a caller
        // must go by the return value and not by the string.
        std::string leaf = "unchanged";
        EXPECT_EQ(c.ok, exportLeafName(c.value, &leaf)) << c.why;
        EXPECT_EQ(c.ok ? std::string(c.leaf) : std::string("unchanged"), leaf) << c.why;
    }
    std::string leaf;
    EXPECT_FALSE(exportLeafName(nullptr, &leaf));
}

TEST(ExportNames, SuffixAndNumbers)
{
    EXPECT_EQ("a.jpg", replaceSuffix("a.tif", "jpg"));
    // The part after the last dot alone is replaced, so "a.b.exr" keeps its "a.b". A dot at the
    // very start, as in ".hidden", does not begin a suffix, and the new one is added after the
    // whole name.
    EXPECT_EQ("a.b.jpg", replaceSuffix("a.b.exr", "jpg"));
    EXPECT_EQ("noext.jpg", replaceSuffix("noext", "jpg"));
    EXPECT_EQ(".hidden.jpg", replaceSuffix(".hidden", "jpg"));
    // Numbers are padded to four digits, a least width and not a limit: 12345 is written in full.
    EXPECT_EQ("img0001.jpg", numberedName(1));
    EXPECT_EQ("img9999.jpg", numberedName(9999));
    EXPECT_EQ("img12345.jpg", numberedName(12345));
}

TEST(ExportNumbering, FirstFreeNumber)
{
    // The numbers already in use and the first free one expected. The unbroken runs end before, at
    // and just after a power of two (5, 8 and 17), where a search that doubles its step could go
    // wrong.
    const struct {
        std::set<long> taken;
        long next;
        const char* why;
    } cases[] = {
        {{}, 1, "an empty folder starts at 1"},
        {{1, 2, 3, 4, 5}, 6, "after an unbroken run"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 9, "a run ending at a power of two"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 18, "a longer run"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.next, findNextNumber([&](long n) { return c.taken.count(n) > 0; })) << c.why;
}

TEST(ExportNumbering, GapsAreSkippedNotRefused)
{
    // 1, 2 and 4 taken: the search may stop at 3; the next after it must
    // skip 4 instead of refusing the record that would get it.
    const std::set<long> taken = {1, 2, 4};
    auto isTaken = [&](long n) { return taken.count(n) > 0; };
    const long first = findNextNumber(isTaken);
    EXPECT_FALSE(isTaken(first));
    // The search starts at the number given and returns it when it is free: 3 stays 3, while 4 is
    // taken and moves on to 5.
    EXPECT_EQ(5, skipTakenNumbers(4, isTaken));
    EXPECT_EQ(3, skipTakenNumbers(3, isTaken));
}

TEST(ExportNumbering, EveryNumberTakenEndsWithoutOverflow)
{
    long calls = 0;
    // Treats the numbers below EXPORT_MAX_NUMBER - 2 as taken. The checks inside run on each
    // probe, so a step that overflowed or left the range 1 to EXPORT_MAX_NUMBER would fail here.
    auto all = [&](long n) {
        ++calls;
        EXPECT_GT(n, 0);
        EXPECT_LE(n, long(EXPORT_MAX_NUMBER));
        return n < EXPORT_MAX_NUMBER - 2;
    };
    EXPECT_EQ(EXPORT_MAX_NUMBER - 2, findNextNumber(all));
    // A start beyond the highest number gives -1 without asking the predicate, whose own range
    // check would fail otherwise. The 1L makes the sum a long.
    EXPECT_EQ(-1, skipTakenNumbers(EXPORT_MAX_NUMBER + 1L, all));
}

TEST(ExportCrop, AspectFromEntryText)
{
    EXPECT_DOUBLE_EQ(0.8, cropAspectFromText("8x10"));
    EXPECT_DOUBLE_EQ(4.0 / 6.0, cropAspectFromText("4x6"));
    // The smaller number is divided by the larger whichever comes first, so "7x5" gives 5/7 and
    // the aspect does not exceed 1.
    EXPECT_DOUBLE_EQ(5.0 / 7.0, cropAspectFromText("7x5"));
    EXPECT_EQ(0, cropAspectFromText("Off"));
    EXPECT_EQ(0, cropAspectFromText("0x5"));
    EXPECT_EQ(0, cropAspectFromText("x5"));
    // Standard number parsing accepts "nan" and "inf", so reading two numbers around an x is not
    // enough: they must be finite too. Text that gives no aspect yields 0, the same as "Off".
    EXPECT_EQ(0, cropAspectFromText("nanxinf"));
    EXPECT_EQ(0, cropAspectFromText(nullptr));
}

TEST(ExportBoxRules, SizesAndZoom)
{
    // Source size, limits (0 for none) and crop aspect, then the expected box and its zoom as a
    // fraction. For 4000 x 3000 at 1024, the height is 3000 * 1024 / 4000 = 768 and the zoom
    // 768/3000. With the 0.8 crop the box is 1024 x 819, and at 819/2000 the 3000 wide picture
    // becomes about 1228, enough to cover 1024.
    const struct {
        int W, H, maxW, maxH;
        double crop;
        int w, h, num, den;
        const char* why;
    } cases[] = {
        {4000, 3000, 1024, 1024, 0, 1024, 768, 768, 3000, "landscape at 1024"},
        {3000, 4000, 1024, 1024, 0, 768, 1024, 1024, 4000, "portrait at 1024"},
        {3000, 2000, 0, 0, 5.0 / 7, 2800, 2000, 2000, 2000, "5x7 crop, landscape, 1:1"},
        {2000, 3000, 0, 0, 5.0 / 7, 2000, 2800, 2000, 2000, "5x7 crop, portrait, 1:1"},
        {640, 480, 1024, 1024, 0, 640, 480, 480, 480, "smaller than the limit"},
        {3000, 2000, 1024, 1024, 0.8, 1024, 819, 819, 2000, "8x10 crop with a limit covers the box"},
    };
    for (const auto& c : cases) {
        ExportBox box;
        ASSERT_TRUE(exportBox(c.W, c.H, c.maxW, c.maxH, c.crop, &box)) << c.why;
        EXPECT_EQ(c.w, box.w) << c.why;
        EXPECT_EQ(c.h, box.h) << c.why;
        EXPECT_EQ(c.num, box.zoomNum) << c.why;
        EXPECT_EQ(c.den, box.zoomDen) << c.why;
    }
}

TEST(ExportBoxRules, ASideBelowOneIsNoPicture)
{
    ExportBox box;
    EXPECT_FALSE(exportBox(0, 100, 0, 0, 0, &box));
    EXPECT_FALSE(exportBox(100, -5, 0, 0, 0, &box));
    EXPECT_FALSE(exportBox(100000, 1, 1024, 1024, 0, &box)) << "1024 x 0.00001 rounds to 0";
    // Both sides are the largest 32-bit int, so a product of two sides does not fit an int and
    // must be formed in a wider type.
    EXPECT_TRUE(exportBox(2147483647, 2147483647, 0, 0, 0, &box)) << "no overflow at the limit";
}

TEST(ExportBits, ExposureMode)
{
    EXPECT_EQ(0, exposureModeFromBits(0));
    EXPECT_EQ(1, exposureModeFromBits(IEB_TONEMAP));
    EXPECT_EQ(4, exposureModeFromBits(IEB_HUMAN));
    // Tone mapping adds 1 and human response adds 4. The rename bit has no part in the exposure
    // mode and is dropped.
    EXPECT_EQ(5, exposureModeFromBits(IEB_TONEMAP | IEB_HUMAN | IEB_RENAME));
}

TEST(ExportIsSelf, NameAndFolderMustBothMatch)
{
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "Photo.JPG");
    // The record holds two folders. The first check below matches the second of them, so looking
    // at the first value alone would miss it.
    const char* locations[] = {"/pics/a", "/pics/b"};
    rec.SetField(PDBFlocation, locations, 2);
    EXPECT_TRUE(isSelf("/pics/b", "photo.jpg", rec)) << "case is ignored in the name";
    EXPECT_FALSE(isSelf("/pics/c", "photo.jpg", rec)) << "another folder";
    EXPECT_FALSE(isSelf("/pics/a/", "photo.jpg", rec)) << "folders compare exactly";
    EXPECT_FALSE(isSelf("/pics/a", "other.jpg", rec));
    EXPECT_FALSE(isSelf("", "photo.jpg", rec)) << "no directory part";
}

} // namespace
