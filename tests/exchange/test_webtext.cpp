// The web album's text without a display: escaping and line breaking,
// path encoding, picture names from the image hash, the sizes of inline
// and linked pictures, the info lines in their order, the two option
// words both ways, and the head, entries and end of the page.

#include <string>

#include <gtest/gtest.h>

#include "dbase.h"
#include "quorvex.h"
#include "webtext.h"

namespace {

// Each test feeds literal input to the page-text functions and compares the returned strings,
// sizes or bit words with expected values. Records are built field by field in memory, then passed
// to the hash and info-line functions; page entries come from a struct of paths and flags. The
// tests share no state and can run in any order. Escaping and size cases sit in tables, and the
// failure message names the row that broke.
TEST(Fix4Web, EntitiesDashesAndUnprintables)
{
    // Hyphens are taken in pairs from the left, so three give an em dash and then an en dash.
    // Well-formed UTF-8 becomes one decimal reference per character, while a stray 0xff, a cut-off
    // lead byte or an overlong pair gives one question mark per byte.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Tom & Jerry's \"<b>\"", "Tom &amp; Jerry&rsquo;s &quot;&lt;b&gt;&quot;"},
        {"a--b-c", "a&mdash;b&ndash;c"},
        {"a---b", "a&mdash;&ndash;b"},
        {"`q'", "&lsquo;q&rsquo;"},
        {"tab\there\nnl", "tab?here?nl"},
        {"M\xc3\xbcller", "M&#252;ller"},
        {"\xe2\x82\xac", "&#8364;"},
        {"bad\xff\xc3", "bad??"},
        {"\xc0\xaf", "??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, fix4web(c.in)) << c.in;
}

TEST(BreakLine, SixtyOneLetterWordsBreakAfterTheFiftyFirst)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += i ? " x" : "x";
    breakLine(text);
    const size_t nl = text.find('\n');
    ASSERT_NE(std::string::npos, nl);
    // Word n starts at index 2(n-1), so word 51 sits at 100 and the blank after it at 101. The
    // newline replaces that blank, which is why the total length stays 119.
    EXPECT_EQ(51u * 2 - 1, nl) << "51 words and 50 blanks on the first line";
    EXPECT_EQ(std::string::npos, text.find('\n', nl + 1));
    EXPECT_EQ(60u * 2 - 1, text.size());
}

TEST(BreakLine, SeparatorRunsCollapseToTheFirst)
{
    // The first character of a run decides what remains: blank-tab-blank leaves a blank, two
    // newlines leave one. Runs at either end vanish, so text made only of separators becomes
    // empty.
    std::string text = "  one \t two\n\nthree  ";
    breakLine(text);
    EXPECT_EQ("one two\nthree", text);
    std::string empty = " \t ";
    breakLine(empty);
    EXPECT_EQ("", empty);
}

TEST(HtmlEscape, PlainEntitiesKeepHyphens)
{
    EXPECT_EQ("my-photo.jpg", htmlEscape("my-photo.jpg"));
    EXPECT_EQ("x&quot; onerror=&quot;y.jpg", htmlEscape("x\" onerror=\"y.jpg"));
    EXPECT_EQ("&lt;script&gt;&amp;&#39;", htmlEscape("<script>&'"));
    // The literal is split because a hex escape would otherwise take the b as another digit.
    EXPECT_EQ("a?b", htmlEscape("a\x01" "b"));
}

TEST(PercentEncode, SegmentsOnly)
{
    EXPECT_EQ("pageimg/IMG_0001_i1A3.jpg", percentEncodePath("pageimg/IMG_0001_i1A3.jpg"));
    EXPECT_EQ("a%20b/x%22%20onerror%3D%22y_i001.jpg",
              percentEncodePath("a b/x\" onerror=\"y_i001.jpg"));
    // The UTF-8 letter is encoded byte by byte, and the percent sign itself is encoded too; only
    // the slash between segments stays.
    EXPECT_EQ("%3Cs%3E/%C3%BC%25", percentEncodePath("<s>/\xc3\xbc%"));
}

TEST(WebNames, HashesAreUnsignedAndFollowEdits)
{
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "IMG_1.JPG");
    rec.SetField(PDBFhashval, -5);
    const uint32_t h2 = webCopyHash(rec);
    // As unsigned, -5 is 4294967291, whose remainder is 2299; a signed remainder would be -5 and
    // give no usable name.
    EXPECT_EQ((uint32_t(-5)) % 4093, h2);
    EXPECT_LT(webImageHash(rec), 4093u);
    EXPECT_EQ("IMG_1_o" + std::string(), webPictureName("IMG_1", 'o', h2, "").substr(0, 7));
    // The largest remainder, 4092, is FFC in hex, so three digits always suffice. An empty suffix
    // adds no dot.
    EXPECT_EQ(3u + 7u, webPictureName("IMG_1", 'o', h2, "").size()) << "three hex digits";

    const uint32_t before = webImageHash(rec);
    rec.SetField(PDBForient, 90);
    EXPECT_NE(before, webImageHash(rec)) << "a rotation renames inline and linked pictures";
    EXPECT_EQ(h2, webCopyHash(rec)) << "the copy keeps its name";
    EXPECT_EQ("a_i00A.jpg", webPictureName("a", 'i', 10, "jpg"));
}

TEST(WebNames, BaseAndSuffix)
{
    std::string base, suffix;
    ASSERT_TRUE(webBaseName("../x/IMG_9.tif", &base, &suffix));
    EXPECT_EQ("IMG_9", base);
    EXPECT_EQ("tif", suffix);
    ASSERT_TRUE(webBaseName("plain", &base, &suffix));
    EXPECT_EQ("plain", base);
    EXPECT_EQ("", suffix);
    // A base name is cut at 127 characters, here from 300.
    ASSERT_TRUE(webBaseName(std::string(300, 'a').append(".jpg").c_str(), &base, &suffix));
    EXPECT_EQ(127u, base.size());
    EXPECT_FALSE(webBaseName("..", &base, &suffix));
    EXPECT_FALSE(webBaseName("", &base, &suffix));
}

TEST(WebSizes, InlineAndLinked)
{
    // W and H are the picture, box the inline limit, and box times mult the linked limit. The
    // inline width stays 300 even for a 100-pixel picture; only the height follows the shape, as
    // in 480 * 300 / 640 = 225, and it stops at the box. The linked size keeps the proportions and
    // never enlarges; fitted is true only when it had to shrink.
    const struct {
        int W, H, box, mult;
        int iw, ih, lw, lh;
        bool fitted;
        const char* why;
    } cases[] = {
        {3000, 2000, 300, 3, 300, 200, 900, 600, true, "landscape"},
        {2000, 3000, 300, 3, 300, 300, 600, 900, true, "portrait keeps the square box"},
        {640, 480, 300, 3, 300, 225, 640, 480, false, "fits the 900 box: 1:1"},
        {100, 50, 300, 3, 300, 50, 100, 50, false, "smaller than the inline box"},
    };
    for (const auto& c : cases) {
        int w, h;
        webInlineSize(c.W, c.H, c.box, c.box, &w, &h);
        EXPECT_EQ(c.iw, w) << c.why;
        EXPECT_EQ(c.ih, h) << c.why;
        const int l = c.box * c.mult;
        EXPECT_EQ(c.fitted, webLinkedSize(c.W, c.H, l, l, &w, &h)) << c.why;
        EXPECT_EQ(c.lw, w) << c.why;
        EXPECT_EQ(c.lh, h) << c.why;
    }
    int w, h;
    // A zero box means no limit, so the picture keeps its own size and counts as not fitted.
    EXPECT_FALSE(webLinkedSize(3000, 2000, 0, 0, &w, &h)) << "Full";
    EXPECT_EQ(3000, w);
    webInlineSize(2147483647, 2147483647, 1024, 1024, &w, &h);
    EXPECT_EQ(1024, h) << "64-bit products";
}

TEST(WebWords, BitsAndInfoBothWays)
{
    EXPECT_EQ(0x2, webInfoFromBits(WEB_DATE));
    EXPECT_EQ(0x2078, webInfoFromBits(WEB_SETTINGS));
    // Bit 0x2000 belongs to two options, so the way back is not exact: 0x2000 gives 0x480, which
    // gives 0x2078.
    EXPECT_EQ(0x480, webBitsFromInfo(0x2000)) << "Settings and Other";
    EXPECT_EQ(0x2078, webInfoFromBits(0x480));
    EXPECT_EQ(WEB_TITLE | WEB_DATE | WEB_CAPTION, webBitsFromInfo(WIF_DEFAULT));
    EXPECT_EQ(0x3fff, webInfoFromBits(0x7f0));
    // The low four bits select no info lines.
    EXPECT_EQ(0, webInfoFromBits(0xf));
}

TEST(WebInfo, LinesInTableOrder)
{
    DBRecord rec(&PDBFInfo);
    // The title's lone hyphen turns into an en dash, while the model's hyphen further down stays
    // plain.
    rec.SetField(PDBFtitle, "T & -");
    rec.SetField(PDBFcapdate, "2004:06:01 12:30:00");
    rec.SetField(PDBFsubject, "Sub");
    rec.SetField(PDBFxsize, 640);
    rec.SetField(PDBFysize, 480);
    rec.SetField(PDBFformat, "JPEG <odd>");
    rec.SetField(PDBFmake, "M&M");
    rec.SetField(PDBFmodel, "X-1");
    rec.SetField(PDBFlatitude, -33.5f);
    rec.SetField(PDBFlongitude, 151.25f);
    const std::string lines = webInfoLines(rec, 0x3fff, "a caption");
    const char* order[] = {"<b>T &amp; &ndash;</b><br>\n", "a caption<br>\n", "<i>Captured</i> ",
                           "<i>Subject</i> Sub<br>\n", "<i>Size</i> 640x480 pixels<br>\n",
                           "<i>Format</i> JPEG &lt;odd&gt;<br>\n",
                           "<i>Source</i> M&amp;M X-1<br>\n",
                           "<i>GPS</i> 33.500000&deg; S latitude 151.250000&deg; E longitude "};
    size_t at = 0;
    for (const char* piece : order) {
        // Each search starts where the previous piece was found, so a line that moved ahead of its
        // predecessor is reported as missing.
        const size_t found = lines.find(piece, at);
        ASSERT_NE(std::string::npos, found) << piece << "\nin\n" << lines;
        at = found;
    }
    EXPECT_EQ("", webInfoLines(rec, 0, "x"));
    // A caption that is passed in still appears only if its own bit is set.
    EXPECT_EQ(std::string::npos, webInfoLines(rec, WIF_TITLE, "cap").find("cap"));
}

TEST(WebPage, HeadTitleAndEnd)
{
    const unsigned char grey[3] = {200, 200, 200};
    EXPECT_EQ("<HTML>\n<HEAD>\n<! Web page created by Brevantoria >\n<TITLE>A&amp;B</TITLE>\n"
              "</HEAD>\n<BODY bgcolor=#C8C8C8>\n\n<H1>A&amp;B</H1>\n",
              webPageHead("A&B", grey));
    // An empty title drops both the TITLE element and the H1 heading.
    EXPECT_EQ("<HTML>\n<HEAD>\n<! Web page created by Brevantoria >\n</HEAD>\n"
              "<BODY bgcolor=#C8C8C8>\n",
              webPageHead("", grey))
        << "external records: no title";
    EXPECT_EQ("\n<P>\n<i>Page created now</i></P>\n</BODY>\n</HTML>\n", webPageEnd("now"));
}

TEST(WebPage, EntryForms)
{
    // One entry is changed step by step, so each expectation also depends on the fields set before
    // it.
    WebEntry e;
    e.inlinePath = "pimg/a_i001.jpg";
    e.alt = "a";
    e.file = "a.jpg";
    EXPECT_EQ("\n<P>\n<IMG src=\"pimg/a_i001.jpg\" alt=\"a\" align=\"top\" border=\"0\">\n"
              "a.jpg<BR clear=\"all\">\nINFO",
              webEntryHtml(e, "INFO"))
        << "no linked picture, no closing paragraph";
    e.linkedPath = "pimg/a_l001.jpg";
    EXPECT_EQ("\n<P>\n<A href=\"pimg/a_l001.jpg\">\n<IMG src=\"pimg/a_i001.jpg\" alt=\"a\" "
              "align=\"top\" border=\"0\"></A>\na.jpg<BR clear=\"all\">\nINFO</P>",
              webEntryHtml(e, "INFO"));
    e.copyPath = "pimg/a_o002.jpg";
    e.copyIsLinked = true;
    // The copy takes over the link although linkedPath is still set. The file name moves inside
    // the anchor, and the closing paragraph tag goes away.
    EXPECT_EQ("\n<P>\n<A href=\"pimg/a_o002.jpg\">\n<IMG src=\"pimg/a_i001.jpg\" alt=\"a\" "
              "align=\"top\" border=\"0\">\na.jpg</A><BR clear=\"all\">\nINFO",
              webEntryHtml(e, "INFO"));
    e.copyIsLinked = false;
    e.alt = "x\" onerror=\"y";
    const std::string hostile = webEntryHtml(e, "");
    EXPECT_EQ(std::string::npos, hostile.find("\" onerror")) << hostile;
}

} // namespace
