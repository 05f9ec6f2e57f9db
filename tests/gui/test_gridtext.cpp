// Texts of the grid from record fields: captions cut at character
// boundaries and to a width, the info card's lines, and the files a drag
// offers in their transfer form.

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbase.h"
#include "dragfiles.h"
#include "gridtext.h"
#include "quorvex.h"
#include "support/tempfile.h"

namespace {

class GridTextTest : public testing::Test {
protected:
    // The locale belongs to the whole process, so it is set for each test and put back to "C"
    // afterwards; otherwise tests run later would inherit it.
    void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

// Results are compared as UTF-8 bytes, so the comparison does not depend on the current locale.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Six pixels a character, whatever the character.
std::vector<int> SixEach(const wxString& t)
{
    // The widths are running totals, not single characters: "abc" gives 6, 12, 18. Entry k - 1 is
    // the width of the first k characters, the form CutToWidth() and CaptionCuts::Keep() are given
    // throughout these tests.
    std::vector<int> w;
    for (size_t k = 1; k <= t.length(); ++k)
        w.push_back(int(6 * k));
    return w;
}

TEST_F(GridTextTest, CaptionSourceTitleElseFile)
{
    // "ab" and four two-byte letters.
    const char* const abE4 = "ab\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    // The picture size also limits the caption's bytes, one of which is taken by the end mark: 26
    // leaves 25 letters, a to y. With 9, the 8 bytes left hold "ab" and exactly three two-byte
    // letters, so nothing is split. A bad byte is spelled out as the four characters \xFF.
    const struct {
        const char* title;
        const char* file;
        int picSize;
        std::string caption;
        const char* why;
    } rows[] = {
        {"Harbour", "img1.jpg", 66, "Harbour", "title first"},
        {nullptr, "img1.jpg", 66, "img1.jpg", "no title: the file"},
        {"", "img1.jpg", 66, "img1.jpg", "empty title: the file"},
        {nullptr, nullptr, 66, "", "neither: no caption"},
        {"abcdefghijklmnopqrstuvwxyz", nullptr, 26, "abcdefghijklmnopqrstuvwxy",
         "cut to the 26-byte buffer of d = 8"},
        // 8 bytes of buffer hold 7: "ab", two whole letters and the lead
        // byte of the third, which must not reach the screen half.
        {abE4, nullptr, 8, "ab\xc3\xa9\xc3\xa9", "cut at a character"},
        {abE4, nullptr, 9, "ab\xc3\xa9\xc3\xa9\xc3\xa9", "a cut between characters"},
        {"bad \xff byte", nullptr, 66, "bad \\xFF byte", "bad bytes show visibly"},
        {nullptr, "two\nlines\t.jpg", 66, "two lines .jpg", "a name is one line"},
    };
    for (const auto& r : rows) {
        DBRecord rec(&PDBFInfo);
        // A null leaves the field unset, which keeps "no title" apart from a title stored as an
        // empty string.
        if (r.title)
            rec.SetField(PDBFtitle, r.title);
        if (r.file)
            rec.SetField(PDBFfile, r.file);
        EXPECT_EQ(Utf8(GridCaptionSource(rec, r.picSize)), r.caption) << r.why;
    }
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFtitle, std::string(200, 'x').c_str());
    // A size of 306 would allow far more than 79 characters; the limit of 80 bytes, less the end
    // mark, applies first.
    EXPECT_EQ(GridCaptionSource(rec, 306).length(), 79u) << "the buffer is at most 80 bytes";
}

TEST_F(GridTextTest, CutToWidth)
{
    // k is how many characters fit the width. When all fit the text is unchanged; otherwise the
    // first k - 2 and two dots are shown. 66 pixels at 6 each give k = 11, so eleven characters
    // pass whole and twelve become nine and the dots. The dots are given even where they are wider
    // than the box themselves, as at width 6.
    const struct {
        const char* text;
        int width;
        const char* out;
        const char* why;
    } rows[] = {
        {"short", 66, "short", "fits"},
        {"exactly11ch", 66, "exactly11ch", "66 pixels exactly"},
        {"twelve chars", 66, "twelve ch..", "k = 11, first 9 and .."},
        {"Zürich – Köln am Rhein", 66, "Zürich – ..", "non-ASCII counts characters"},
        {"ab", 6, "..", "k = 1: k - 2 is negative"},
        {"abc", 0, "..", "k = 0"},
        {"", 10, "", "empty"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Utf8(CutToWidth(wxString::FromUTF8(r.text), r.width, SixEach)), r.out) << r.why;
    // A first character wider than the box.
    auto wide = [](const wxString& t) {
        // At 100 pixels a character not even the first fits into 26, so k is 0 and only the dots
        // remain.
        std::vector<int> w;
        for (size_t k = 1; k <= t.length(); ++k)
            w.push_back(int(100 * k));
        return w;
    };
    EXPECT_EQ(Utf8(CutToWidth("WWW", 26, wide)), "..");
}

// A cut made with SixEach at width 26: k = 4 characters fit, so the cut
// depends on the first 4 + 1 + 2.
CaptionCut SixEachCut(const wxString& text)
{
    CaptionCut cut;
    cut.shown = CutToWidth(text, 26, SixEach);
    // Any height would do; it is there to show that Find() hands back the whole cut and not just
    // its text.
    cut.height = 12;
    return cut;
}

TEST_F(GridTextTest, CaptionCutsServeTextsBeginningAlike)
{
    CaptionCuts cuts;
    const wxString first = "IMG_000120.jpg";
    // One text is kept and then looked up by others. Of "IMG_000120.jpg" the cut depends on
    // "IMG_000", so another text may use it if it has the same seven characters, at least one more
    // after them, the same width and only plain characters.
    cuts.Keep(first, 26, SixEach(first), SixEachCut(first));
    ASSERT_EQ(cuts.Size(), 1u);
    const struct {
        const char* text;
        int width;
        bool found;
        const char* why;
    } rows[] = {
        {"IMG_000129.jpg", 26, true, "the same first seven"},
        {"IMG_000", 26, false, "no character after them: nothing beyond the seventh"},
        {"IMG_0001", 26, true, "one more"},
        {"IMG_001120.jpg", 26, false, "differs in the seventh"},
        {"IMG_000120.jpg", 30, false, "another width"},
        {"IMG_000Ã©.jpg", 26, false, "not plain ASCII"},
        {"IMG_000	.jpg", 26, false, "a control character"},
    };
    for (const auto& r : rows) {
        // A new cut for each row keeps the result of an earlier hit from passing for this one's.
        CaptionCut cut;
        EXPECT_EQ(cuts.Find(wxString::FromUTF8(r.text), r.width, &cut), r.found) << r.why;
        if (r.found) {
            EXPECT_EQ(Utf8(cut.shown), "IM..") << r.why;
            EXPECT_EQ(cut.height, 12) << r.why;
        }
    }
}

TEST_F(GridTextTest, CaptionCutsKeepOnlyCutsThatServeOthers)
{
    // Five widths, the last two equal: two letters made one glyph.
    auto joined = [](const wxString& t) {
        std::vector<int> w = SixEach(t);
        // The running totals become 6, 12, 12, 24, 30: the third character adds nothing. Keep()
        // must then store nothing.
        w[2] = w[1];
        return w;
    };
    const struct {
        const char* text;
        std::function<std::vector<int>(const wxString&)> widths;
        const char* why;
    } rows[] = {
        {"IMG_1", SixEach, "fits"},
        {"IMG_000", SixEach, "cut, but nothing after the characters it depends on"},
        {"CafÃ© au lait", SixEach, "not plain ASCII"},
        {"IMG_000120.jpg", joined, "a width no wider than the one before"},
    };
    for (const auto& r : rows) {
        CaptionCuts cuts;
        const wxString text = wxString::FromUTF8(r.text);
        CaptionCut cut;
        // The cut is made with the row's own width function, so the text and the widths given to
        // Keep() belong together.
        cut.shown = CutToWidth(text, 26, r.widths);
        cuts.Keep(text, 26, r.widths(text), cut);
        EXPECT_EQ(cuts.Size(), 0u) << r.why;
    }
    CaptionCuts cuts;
    const wxString text = "IMG_000120.jpg";
    // The text has 14 characters and this list only 13 widths. The same text with its full list is
    // kept just below, so the missing width is what made the difference.
    std::vector<int> shorter = SixEach(text);
    shorter.pop_back();
    cuts.Keep(text, 26, shorter, SixEachCut(text));
    EXPECT_EQ(cuts.Size(), 0u) << "a width for each character";
    cuts.Keep(text, 26, SixEach(text), SixEachCut(text));
    EXPECT_EQ(cuts.Size(), 1u);
    cuts.Clear();
    CaptionCut cut;
    EXPECT_FALSE(cuts.Find(text, 26, &cut));
}

// The record has a value for nearly each line of the card, but no capture date, so the expected
// text has no line for one.
DBRecord FullRecord()
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "IMG_0001.JPG");
    r.SetField(PDBFlocation, "/photos/2024");
    r.SetField(PDBFsubject, "harbour");
    r.SetField(PDBFtitle, "Boats at dawn");
    r.SetField(PDBFowner, "Ann");
    const char* keys[] = {"sea", "boat", "dawn", "red", "calm"};
    r.SetField(PDBFkeyword, keys, 5);
    const char* comments[] = {"first", "second"};
    r.SetField(PDBFcomment, comments, 2);
    r.SetField(PDBFxsize, 4000);
    r.SetField(PDBFysize, 3000);
    r.SetField(PDBFformat, "JPEG");
    // 2049 is one byte over 2 Kbytes; the card must round up and say 3.
    r.SetField(PDBFnbytes, 2049);
    r.SetField(PDBFexptime, 0.008f);
    r.SetField(PDBFaperture, 5.6f);
    r.SetField(PDBFasa, 200.0f);
    // The flash is recorded as off, which leaves the exposure's last line to the white balance.
    r.SetField(PDBFflash, 0);
    r.SetField(PDBFwhitebal, 1);
    return r;
}

TEST_F(GridTextTest, InfoCardLines)
{
    // Keywords share one line while each comment gets its own, and no line break follows the last
    // line.
    EXPECT_EQ(Utf8(InfoCardText(FullRecord())),
              "File 'IMG_0001.JPG'\n"
              "Folder '/photos/2024'\n"
              "Subject: harbour\n"
              "Title: Boats at dawn\n"
              "Owner: Ann\n"
              "Keywords: sea, boat, dawn, red, calm\n"
              "Comment: first\n"
              "Comment: second\n"
              "4000x3000 JPEG (3 Kbytes)\n"
              "Exposure: 1/125 sec @ f/5.6, ASA 200\n"
              "White balance daylight");
}

TEST_F(GridTextTest, InfoCardEdgeCases)
{
    DBRecord bare(&PDBFInfo);
    bare.SetField(PDBFfile, "a.jpg");
    bare.SetField(PDBFlocation, "/p");
    EXPECT_EQ(Utf8(InfoCardText(bare)), "File 'a.jpg'\nFolder '/p'") << "no date, no title";

    DBRecord many(&PDBFInfo);
    std::vector<std::string> values;
    for (int k = 1; k <= 17; ++k)
        values.push_back("k" + std::to_string(k));
    // The pointers are collected in a second pass, when values no longer grows. Adding to the
    // vector may move its strings, and pointers taken before would then dangle.
    std::vector<const char*> ptrs;
    for (const auto& v : values)
        ptrs.push_back(v.c_str());
    many.SetField(PDBFkeyword, ptrs.data(), 17);
    many.SetField(PDBFcomment, ptrs.data(), 17);
    const std::string text = Utf8(InfoCardText(many));
    // The line break after k16 can only be the end of the keyword line, since the comments end the
    // card without one.
    EXPECT_NE(text.find("k16\n"), std::string::npos);
    EXPECT_EQ(text.find("k17"), std::string::npos) << "a seventeenth value is not shown";

    DBRecord flash(&PDBFInfo);
    flash.SetField(PDBFflash, 1);
    flash.SetField(PDBFwhitebal, 1);
    EXPECT_EQ(Utf8(InfoCardText(flash)), "Flash on") << "flash wins over white balance";

    DBRecord format(&PDBFInfo);
    format.SetField(PDBFxsize, 10);
    format.SetField(PDBFysize, 20);
    // The largest int, divided by 1024 and rounded up, is 2097152. Adding 1023 first to round up
    // would overflow in 32 bits.
    format.SetField(PDBFnbytes, 2147483647);
    EXPECT_EQ(Utf8(InfoCardText(format)), "10x20 image (2097152 Kbytes)")
        << "Kbytes in 64 bits, no format recorded";

    // The percent signs must come out as they went in, and the two bytes that are not UTF-8 as
    // visible escapes.
    DBRecord hostile(&PDBFInfo);
    hostile.SetField(PDBFfile, "%s%n%x.jpg");
    hostile.SetField(PDBFtitle, "\xff\xfe");
    EXPECT_EQ(Utf8(InfoCardText(hostile)), "File '%s%n%x.jpg'\nTitle: \\xFF\\xFE")
        << "values are arguments, never formats";
}

// The card tells when the picture was taken: the capture date, never the
// GMT date a camera with a clock in another zone records beside it.
TEST_F(GridTextTest, InfoCardCapturedIsTheCaptureDate)
{
    DBRecord both(&PDBFInfo);
    both.SetField(PDBFcapdate, "2024:07:05 11:34:00");
    // The two dates differ in hours and seconds, so a card that took the wrong one could not
    // match.
    both.SetField(PDBFgmtdate, "2024:07:05 09:34:27");
    EXPECT_EQ(Utf8(InfoCardText(both)), "Captured July 5 2024 11:34:00a");

    DBRecord gmtOnly(&PDBFInfo);
    gmtOnly.SetField(PDBFgmtdate, "2024:07:05 09:34:27");
    // The owner gives the card one line, so the check sees a card that is filled but has no date.
    gmtOnly.SetField(PDBFowner, "Ann");
    EXPECT_EQ(Utf8(InfoCardText(gmtOnly)), "Owner: Ann") << "no capture date, no line";
}

TEST_F(GridTextTest, DragPathsKeepTheirBytes)
{
    bvtest::TempDir dir;
    // The folder name holds a blank and Latin-1 bytes that are not valid UTF-8. A conversion to
    // text and back on the way would lose them.
    const std::string folder = dir.File("with blank \xe9t\xe9");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A blank, # and % all have to be encoded in a URI; left bare, # would start a fragment and %
    // an escape.
    const std::string file = "pic #1%.jpg";
    std::ofstream(folder + "/" + file) << "x";

    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, file.c_str());
    r.SetField(PDBFlocation, folder.c_str());
    const std::string path = DragFilePath(r);
    EXPECT_EQ(path, folder + "/" + file);
    const std::string list = UriList({path, "/a/b"});
    EXPECT_EQ(list.find(' '), std::string::npos) << "blanks are encoded";
    EXPECT_NE(list.find("%E9t%E9"), std::string::npos) << "non-UTF-8 bytes kept as bytes";
    // The list must decode to the very bytes that went in. "/a/b" is never created by the test:
    // UriList() encodes what it is given, and leaving out missing files is up to DragFilePath().
    EXPECT_EQ(PathsOfUriList(list), (std::vector<std::string>{path, "/a/b"}));

    DBRecord missing(&PDBFInfo);
    missing.SetField(PDBFfile, "gone.jpg");
    missing.SetField(PDBFlocation, folder.c_str());
    EXPECT_EQ(DragFilePath(missing), "") << "missing files are left out";

    DBRecord relative(&PDBFInfo);
    relative.SetField(PDBFfile, file.c_str());
    relative.SetField(PDBFlocation, "relative");
    EXPECT_EQ(DragFilePath(relative), "");

    // A path over 1023 bytes is left out, never cut.
    std::string deep = folder;
    // Each round adds 201 bytes and creates that one level, as mkdir makes no parents. The names
    // are 200 long because file systems commonly limit a single name to 255 bytes.
    while (deep.size() < 1030) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    // The file is created so that the empty result comes from the length of the path and not from
    // a missing file.
    std::ofstream(deep + "/f.jpg") << "x";
    DBRecord longPath(&PDBFInfo);
    longPath.SetField(PDBFfile, "f.jpg");
    longPath.SetField(PDBFlocation, deep.c_str());
    EXPECT_EQ(DragFilePath(longPath), "");
}

} // namespace
