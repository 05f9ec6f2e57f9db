// The caption layout without a display, on a measure where every
// character is 10 units wide (12 in bold italic) and every text 20 high:
// the room counted per flag, paragraph wrapping with its character fudge,
// the drawn texts of both layouts in table order, and stopping cleanly
// when the room runs out.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captionlayout.h"
#include "captionvalues.h"
#include "quorvex.h"

namespace {

// Checks the caption code with pure arithmetic: a fake measure gives each character a fixed width,
// so positions and line counts can be worked out by hand. A test fills the fixture's record and
// album text, then asks Height for the room a caption needs or Render for the texts and where they
// go. Both pass the same record, album and measure to the layout code, so counted and drawn lines
// can be compared. Other tests call the word splitting, paragraph and value text functions
// directly.
class FixedMeasure : public CaptionMeasure {
public:
    wxSize Extent(const std::string& text, CaptionStyle style) override
    {
        // Counts characters and not bytes, so accented UTF-8 text is not measured too wide.
        // "Sunset" is 6 * 12 = 72 units in bold italic, 60 otherwise.
        return wxSize(CaptionChars(text) * (style == CAPTION_BOLD_ITALIC ? 12 : 10), 20);
    }
};

// The part of a CaptionText that differs from text to text; Render checks the clip and the angle
// itself, so expected lists stay short.
struct Drawn {
    std::string text;
    int x, y;
    CaptionStyle style;
    bool operator==(const Drawn& o) const
    {
        return text == o.text && x == o.x && y == o.y && style == o.style;
    }
};

// Lets gtest print a readable list when a comparison fails. It must stay in the namespace of Drawn
// to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Drawn& d)
{
    return out << "{\"" << d.text << "\", " << d.x << ", " << d.y << ", " << d.style << "}";
}

class CaptionLayoutTest : public testing::Test {
protected:
    CaptionLayoutTest() : record(&PDBFInfo) {}

    void Set(PDBFieldID id, const char* text) { record.SetField(id, text); }
    // For array fields. A braced list holding a single text picks the overload above instead, and
    // is stored as a plain string.
    void Set(PDBFieldID id, std::vector<const char*> values)
    {
        record.SetField(id, values.data(), static_cast<int>(values.size()));
    }

    // Runs the real drawing pass and reduces its output to Drawn values. Texts placed before the
    // room ran out are still returned, so a test of a cut caption needs complete as well as the
    // list.
    std::vector<Drawn> Render(unsigned flags, const wxRect& rect, bool horizontal,
                              bool* complete = nullptr)
    {
        CaptionSource source{&record, album};
        std::vector<CaptionText> texts;
        const bool done = RenderCaption(flags, source, measure, rect, horizontal,
                                        CaptionLineHeight(measure), &texts);
        if (complete)
            *complete = done;
        std::vector<Drawn> drawn;
        for (const CaptionText& t : texts) {
            EXPECT_EQ(rect, t.clip) << t.text;
            EXPECT_EQ(horizontal ? 0 : 90, t.angle) << t.text;
            drawn.push_back({t.text, t.at.x, t.at.y, t.style});
        }
        return drawn;
    }

    // The result is two answers in one wxSize, not a box: x is the height of horizontal text
    // wrapped to the rect's width, y the breadth of turned text wrapped to its height.
    wxSize Height(unsigned flags, const wxRect& rect)
    {
        return CaptionHeight(flags, CaptionSource{&record, album}, measure, rect);
    }

    FixedMeasure measure;
    DBRecord record;
    // Null means no album is shown, the state each test starts in. The pointer is borrowed, so the
    // text must outlive the Render or Height call.
    const char* album = nullptr;
};

TEST_F(CaptionLayoutTest, LineHeightIsTheMeasuredHeightPlusOne)
{
    EXPECT_EQ(21, CaptionLineHeight(measure));
}

TEST_F(CaptionLayoutTest, CountsTheRoomOfEachFlag)
{
    const wxRect rect(0, 0, 400, 300);
    EXPECT_EQ(wxSize(0, 0), Height(0, rect));
    // Reserved whether or not the record holds a value.
    for (unsigned bit : {CF_FILENAME, CF_SIZE, CF_LENGTH})
        EXPECT_EQ(wxSize(21, 21), Height(bit, rect)) << bit;
    // Counted only with their values.
    const struct {
        unsigned flags;
        PDBFieldID field;
    } valued[] = {{CF_TITLE, PDBFtitle},     {CF_CAPDATE, PDBFcapdate}, {CF_SUBJECT, PDBFsubject},
                  {CF_OWNER, PDBFowner},     {CF_KEYWORDS, PDBFkeyword}, {CF_FORMAT, PDBFformat},
                  {CF_GLOBAL, PDBFgmtdate}};
    // The field is cleared before and after, so each flag is tested on its own value alone. The
    // date text serves string and date fields alike.
    for (const auto& c : valued) {
        record.ClearField(c.field);
        EXPECT_EQ(wxSize(0, 0), Height(c.flags, rect)) << c.flags;
        ASSERT_TRUE(record.SetField(c.field, "2026:01:02 03:04:05")) << c.field;
        EXPECT_EQ(wxSize(21, 21), Height(c.flags, rect)) << c.flags;
        record.ClearField(c.field);
    }
    record.SetField(PDBFbearing, 12.0f);
    EXPECT_EQ(wxSize(21, 21), Height(CF_GLOBAL, rect));
    // Cleared so that the latitude and longitude check below cannot pass because of the bearing.
    record.ClearField(PDBFbearing);
    // Pairs need both values.
    Set(PDBFmake, "Maker");
    EXPECT_EQ(wxSize(0, 0), Height(CF_SOURCE, rect));
    Set(PDBFmodel, "M1");
    EXPECT_EQ(wxSize(21, 21), Height(CF_SOURCE, rect));
    record.SetField(PDBFexptime, 0.01f);
    EXPECT_EQ(wxSize(0, 0), Height(CF_EXPOSURE, rect));
    record.SetField(PDBFaperture, 4.0f);
    EXPECT_EQ(wxSize(21, 21), Height(CF_EXPOSURE, rect));
    record.SetField(PDBFlatitude, 1.0f);
    record.SetField(PDBFlongitude, 2.0f);
    EXPECT_EQ(wxSize(21, 21), Height(CF_GLOBAL, rect));
    // Album caption without an album shown: nothing.
    EXPECT_EQ(wxSize(0, 0), Height(CF_ALBUM_CAPTION, rect));
}

TEST_F(CaptionLayoutTest, ParagraphsCountTheirWrappedLinesBelowAndBeside)
{
    const wxRect rect(0, 0, 100, 300);
    album = "aaa bbb ccc";
    // 2 lines across 100 units, 1 along 300.
    EXPECT_EQ(wxSize(42, 21), Height(CF_ALBUM_CAPTION, rect));
    // Comments start after their bold italic label (108 units).
    Set(PDBFcomment, {"aaa", "bbb ccc ddd eee"});
    // Below, the album takes 2 lines, "aaa" 1 and the long comment 3: its label already fills the
    // 100 units, so "bbb" stands alone, then "ccc ddd" and "eee". Without the indent it would take
    // 2. Beside, 108 + 150 units fit in 300, so each text takes one line.
    EXPECT_EQ(wxSize((2 + 1 + 3) * 21, (1 + 1 + 1) * 21),
              Height(CF_ALBUM_CAPTION | CF_COMMENTS, rect));
}

// A line fits when its width plus a third of its characters, rounded down, stays within the width:
// 110 + 11 / 3 = 113. In the last case "a b " needs 40 + 1 units of 40, so 14 letters stand alone,
// while "o p" needs 31.
TEST(ParagraphHeight, WrapsWithTheCharacterFudge)
{
    FixedMeasure measure;
    const struct {
        const char* text;
        int indent, width, lines;
    } cases[] = {
        {"", 0, 100, 1},
        {"aaa bbb ccc", 0, 100, 2},  // 80 + 30 wide
        {"aaa bbb ccc", 0, 200, 1},
        {"aaa bbb ccc", 0, 111, 2},  // 110 fits, but not with 11 / 3 characters
        {"aaa bbb ccc", 0, 113, 1},
        {"aaa bbb ccc", 50, 100, 2}, // the indent on the first line only
        {"a\t\t  b\r\nc", 0, 1000, 1},
        {"xxxxxxxxxxxxxxx y", 0, 100, 2}, // an over-wide word stands alone
        {"a b c d e f g h i j k l m n o p", 0, 40, 15}, // only "o p" share a line
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, ParagraphHeight(measure, c.indent, c.width, c.text))
            << c.text << " indent " << c.indent << " width " << c.width;
}

TEST(CaptionWords, KeepOneDelimiterAsABlankAndNoEmptyWords)
{
    // Leading delimiters vanish, and a run of them becomes one blank kept on the word before it.
    // That is why wrapped lines in the drawing tests end in a blank, as in "aaa bbb ".
    EXPECT_EQ((std::vector<std::string>{"a ", "b ", "c"}), CaptionWords(" a\t\t  b\r\nc"));
    EXPECT_EQ((std::vector<std::string>{"a "}), CaptionWords("a \n"));
    EXPECT_TRUE(CaptionWords(" \t").empty());
    // Five bytes, three characters: each accented letter takes two bytes in UTF-8.
    EXPECT_EQ(3, CaptionChars("\xc3\xa9t\xc3\xa9"));
}

TEST_F(CaptionLayoutTest, HorizontalLinesFollowTheTableOrder)
{
    Set(PDBFfile, "a.jpg");
    Set(PDBFtitle, "Sunset");
    Set(PDBFsubject, "Sea");
    Set(PDBFkeyword, {"k1", "k2"});
    album = "aaa bbb ccc";
    bool complete = false;
    const std::vector<Drawn> drawn =
        Render(CF_ALL, wxRect(0, 0, 100, 300), true, &complete);
    EXPECT_TRUE(complete);
    // The x values follow from the widths: 100 - 50 = 50 flush right, (100 - 72) / 2 = 14 centred,
    // 9 * 12 = 108 after the "Subject" label. File name, title and paragraph lines step down by
    // the text height of 20, the labelled row by the line height of 21, hence 80 to 101.
    const std::vector<Drawn> want = {
        {"a.jpg", 50, 0, CAPTION_ITALIC},            // flush right
        {"Sunset", 14, 20, CAPTION_BOLD_ITALIC},     // centred
        {"aaa bbb ", 0, 40, CAPTION_NORMAL},         // the album caption wraps
        {"ccc", 0, 60, CAPTION_NORMAL},
        {"Subject  ", 0, 80, CAPTION_BOLD_ITALIC},
        {"Sea", 108, 80, CAPTION_NORMAL},
        {"Keywords  ", 0, 101, CAPTION_BOLD_ITALIC},
        {"k1, k2", 120, 101, CAPTION_NORMAL},        // runs past the edge, clipped
        // Size and length reserve room but draw nothing without values.
    };
    EXPECT_EQ(want, drawn);
}

TEST_F(CaptionLayoutTest, TurnedTextReadsUpwardInColumnsFromTheBottom)
{
    Set(PDBFfile, "a.jpg");
    Set(PDBFtitle, "Sunset");
    Set(PDBFsubject, "Sea");
    const std::vector<Drawn> drawn =
        Render(CF_FILENAME | CF_TITLE | CF_SUBJECT, wxRect(10, 0, 400, 300), false);
    // Here y is where a text starts, and it reads towards smaller y: the file name runs from 51 up
    // to 1, and "Sea" starts at 300 - 108 - 3 = 189. Columns move right by 20.
    const std::vector<Drawn> want = {
        {"a.jpg", 10, 51, CAPTION_ITALIC},        // ends near the top
        {"Sunset", 30, 187, CAPTION_BOLD_ITALIC}, // centred along the column
        {"Subject  ", 50, 300, CAPTION_BOLD_ITALIC},
        {"Sea", 50, 189, CAPTION_NORMAL},         // after the label and 9 / 3
    };
    EXPECT_EQ(want, drawn);
}

TEST_F(CaptionLayoutTest, TurnedParagraphsStartNewColumnsAtTheBottom)
{
    album = "aaa bbb ccc";
    // Turned text wraps against the rect's height, here 100, and not its width of 300.
    const std::vector<Drawn> drawn = Render(CF_ALBUM_CAPTION, wxRect(0, 0, 300, 100), false);
    const std::vector<Drawn> want = {{"aaa bbb ", 0, 100, CAPTION_NORMAL},
                                     {"ccc", 20, 100, CAPTION_NORMAL}};
    EXPECT_EQ(want, drawn);
}

TEST_F(CaptionLayoutTest, StopsWhereTheRoomRunsOutKeepingEarlierLines)
{
    Set(PDBFfile, "a.jpg");
    Set(PDBFtitle, "Sunset");
    Set(PDBFsubject, "Sea");
    // Starts as the opposite of what is expected, so the check proves that Render set it.
    bool complete = true;
    const std::vector<Drawn> drawn =
        Render(CF_FILENAME | CF_TITLE | CF_SUBJECT, wxRect(0, 0, 400, 50), true, &complete);
    // The third line would run from 40 to 60 in a room of 50.
    EXPECT_FALSE(complete);
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ("Sunset", drawn[1].text);

    // A paragraph cut after its first line keeps that line.
    album = "aaa bbb ccc";
    const std::vector<Drawn> cut =
        Render(CF_ALBUM_CAPTION, wxRect(0, 0, 100, 30), true, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ((std::vector<Drawn>{{"aaa bbb ", 0, 0, CAPTION_NORMAL}}), cut);
}

TEST_F(CaptionLayoutTest, NoFlagsDrawNothingAndSucceed)
{
    // A title is present, so the empty result comes from the flags and not from an empty record.
    Set(PDBFtitle, "Sunset");
    bool complete = false;
    EXPECT_TRUE(Render(0, wxRect(0, 0, 10, 10), true, &complete).empty());
    EXPECT_TRUE(complete);
}

TEST_F(CaptionLayoutTest, ValueTextsAreWrittenAsSpecifiedWithPointsInNumbers)
{
    record.SetField(PDBFlatitude, 0.0f);
    record.SetField(PDBFlongitude, 0.0f);
    // Zero counts as south and west; only values above it read N or E. The sign is dropped from
    // the number, so -122.25 below reads 122.250000 W.
    EXPECT_EQ("0.000000 deg. S latitude 0.000000 deg. W longitude ", PositionText(record));
    record.SetField(PDBFlatitude, 37.5f);
    record.SetField(PDBFlongitude, -122.25f);
    record.SetField(PDBFaltitude, 10.5f);
    EXPECT_EQ("37.500000 deg. N latitude 122.250000 deg. W longitude 10.500000  meters altitude",
              PositionText(record));
    record.SetField(PDBFbearing, 90.0f);
    EXPECT_EQ("90.000000 degrees East of North", BearingText(record));
    record.SetField(PDBFxsize, 3000);
    record.SetField(PDBFysize, 2000);
    EXPECT_EQ("3000 x 2000 pixels", SizeText(record));
    record.SetField(PDBFnbytes, 12345);
    EXPECT_EQ("12345 bytes", LengthText(record));
    Set(PDBFmake, "Maker");
    // The percent sign shows that field text is copied as it stands and not read as a format.
    Set(PDBFmodel, "M%s1");
    EXPECT_EQ("Maker M%s1", SourceText(record));
}

TEST_F(CaptionLayoutTest, KeywordsStopAt32AndUserFieldsKeepPercentSigns)
{
    std::vector<std::string> keep;
    std::vector<const char*> words;
    for (int i = 0; i < 40; ++i)
        keep.push_back("k" + std::to_string(i));
    // Pointers are taken only once keep is full: growing the vector moves its strings and would
    // leave earlier pointers dangling.
    for (const std::string& k : keep)
        words.push_back(k.c_str());
    Set(PDBFkeyword, words);
    const std::vector<Drawn> drawn = Render(CF_KEYWORDS, wxRect(0, 0, 100, 100), true);
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ(0u, drawn[1].text.rfind("k0, k1, "));
    EXPECT_NE(std::string::npos, drawn[1].text.find(", k31"));
    EXPECT_EQ(std::string::npos, drawn[1].text.find("k32"));

    // The extra fields go into a local copy, which is declared before the record that points to it
    // and so outlives it.
    DBFieldInfo table = PDBFInfo;
    const int mood = table.Field("Mood", DBDTstring, nullptr, DBF_USERDEF | DBF_ARRAY);
    table.Field("Fixed", DBDTstring, nullptr, DBF_USERDEF | DBF_NOEDIT);
    DBRecord own(&table);
    const char* values[] = {"100% calm", "%n%s"};
    ASSERT_TRUE(own.SetField(mood, values, 2));
    own.SetField(table.GetID("Fixed"), "hidden");
    std::vector<CaptionText> texts;
    EXPECT_TRUE(RenderCaption(CF_OTHER, CaptionSource{&own, nullptr}, measure,
                              wxRect(0, 0, 100, 100), true, 21, &texts));
    // One label and one value: the field marked DBF_NOEDIT is left out although it has a value.
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("Mood  ", texts[0].text);
    EXPECT_EQ(CAPTION_ITALIC, texts[0].style);
    EXPECT_EQ("100% calm, %n%s", texts[1].text);
    // This label is plain italic, so it is 6 * 10 = 60 units wide, not 72.
    EXPECT_EQ(wxPoint(60, 0), texts[1].at);
    EXPECT_EQ(wxSize(21, 21),
              CaptionHeight(CF_OTHER, CaptionSource{&own, nullptr}, measure, wxRect(0, 0, 100, 100)));
}

} // namespace
