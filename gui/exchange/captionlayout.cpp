/*
 * Lays out a record's selected facts as positioned texts by moving one drawing point through a
 * rectangle. RenderCaption builds a Layout and passes it through three groups in drawing order; a
 * false from one group skips the rest. CaptionHeight is the matching estimate made beforehand, and
 * it has to use the same word splitting, comment limit and label font as the drawing, or the room
 * reserved no longer suits what is drawn. Turned text reads upward, so there the point starts at
 * the bottom left, text runs towards smaller y, and new lines move to the right.
 */
#include "captionlayout.h"

#include <cmath>

#include "captionvalues.h"

namespace {

// Keywords and comments drawn at most.
enum { MAX_LISTED = 32 };

const char* const kCommentLabel = "Comment  ";

bool IsDelimiter(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Floor division, for offsets that may be negative.
int FloorDiv(int a, int b)
{
    // Integer division would round towards zero: -7 / 2 gives -3, while the floor is -4.
    return static_cast<int>(std::floor(static_cast<double>(a) / b));
}

// The drawing point moving through the caption rectangle.
class Layout {
public:
    // Keeps the measure by reference and out as a plain pointer, so both must outlive the layout.
    // The start point is the top left corner for horizontal text and the bottom left for turned
    // text.
    Layout(CaptionMeasure& m, const wxRect& r, bool horizontal, int lineHeight,
           std::vector<CaptionText>* out)
        : measure(m), rect(r), horiz(horizontal), lh(lineHeight), out(out),
          pt(horizontal ? wxPoint(r.x, r.y) : wxPoint(r.x, r.y + r.height))
    {
    }

    bool Single(const std::string& text, CaptionStyle style, bool centred);
    bool Header(const std::string& label);
    bool Line(const std::string& label, const std::string& value);
    bool Paragraph(const std::string& text);
    bool Other(const std::string& label, const std::string& value);

private:
    int Right() const { return rect.x + rect.width; }
    int Bottom() const { return rect.y + rect.height; }
    bool Room(int height) const
    {
        // A line ending exactly on the edge still fits: with the bottom at 50 and the point at 38,
        // a height of 12 passes and 13 does not. Only the direction across the lines is tested;
        // overlong text is left to the clip.
        return horiz ? pt.y + height <= Bottom() : pt.x + height <= Right();
    }
    void Draw(const std::string& text, int x, int y, CaptionStyle style);
    void NewLine(int height);

    CaptionMeasure& measure;
    const wxRect rect;
    const bool horiz;
    const int lh;
    std::vector<CaptionText>* out;
    wxPoint pt;
};

void Layout::Draw(const std::string& text, int x, int y, CaptionStyle style)
{
    // An empty text adds no entry to the list, but callers still move the point, so the blank line
    // keeps its place.
    if (text.empty())
        return;
    CaptionText t;
    t.text = text;
    t.at = wxPoint(x, y);
    t.angle = horiz ? 0 : 90;
    t.style = style;
    t.clip = rect;
    out->push_back(t);
}

// Returns the point to the start of a line as well as moving it on, which undoes the shift that
// Header made along the line.
void Layout::NewLine(int height)
{
    if (horiz) {
        pt.x = rect.x;
        pt.y += height;
    } else {
        pt.x += height;
        pt.y = Bottom();
    }
}

// The file name ends at the far edge, the title is centred.
bool Layout::Single(const std::string& text, CaptionStyle style, bool centred)
{
    const wxSize size = measure.Extent(text, style);
    if (!Room(size.y))
        return false;
    if (horiz) {
        const int spare = rect.width - size.x;
        Draw(text, pt.x + (centred ? spare / 2 : spare), pt.y, style);
        pt.y += size.y;
    } else {
        // Turned text is given one extra unit of length for each three characters. In a height of
        // 300, a text 60 long with 12 characters leaves 300 - 60 - 4 = 236, so an uncentred one
        // starts 236 above the bottom. The value is negative when the text is longer than the
        // rectangle, hence FloorDiv for the centred case.
        const int spare = rect.height - size.x - CaptionChars(text) / 3;
        Draw(text, pt.x, pt.y - (centred ? FloorDiv(spare, 2) : spare), style);
        pt.x += size.y;
    }
    return true;
}

// Draws the label and leaves the point just behind it on the same line, so that Line or Paragraph
// can continue there. The blanks at the end of a label are measured with it and form the gap.
bool Layout::Header(const std::string& label)
{
    if (!Room(lh))
        return false;
    Draw(label, pt.x, pt.y, CAPTION_BOLD_ITALIC);
    const int w = measure.Extent(label, CAPTION_BOLD_ITALIC).x;
    if (horiz)
        pt.x += w;
    else
        pt.y -= w + CaptionChars(label) / 3;
    return true;
}

// The value is not wrapped; whatever runs past the rectangle is cut off by the clip.
bool Layout::Line(const std::string& label, const std::string& value)
{
    if (!Header(label))
        return false;
    Draw(value, pt.x, pt.y, CAPTION_NORMAL);
    NewLine(lh);
    return true;
}

// Fills lines greedily from the current point, which may already stand behind a label. Only the
// first line is shortened by that label, because NewLine goes back to the edge. On false, the
// lines drawn so far stay in the list.
bool Layout::Paragraph(const std::string& text)
{
    if (!Room(lh))
        return false;
    std::string line;
    int lineWidth = 0;
    for (const std::string& word : CaptionWords(text)) {
        const int w = measure.Extent(word, CAPTION_NORMAL).x + lineWidth;
        const bool wraps =
            !line.empty() &&
            (horiz ? pt.x + w > Right()
                   : pt.y - (CaptionChars(line) + CaptionChars(word)) / 3 - w < rect.y);
        if (wraps) {
            Draw(line, pt.x, pt.y, CAPTION_NORMAL);
            NewLine(measure.Extent(line, CAPTION_NORMAL).y);
            if (!Room(lh))
                return false;
            line = word;
        } else {
            line += word;
        }
        // The joined line is measured again rather than adding word widths, since the extent of a
        // text need not equal the sum of its parts.
        lineWidth = measure.Extent(line, CAPTION_NORMAL).x;
    }
    // Draws the last line, which the loop leaves pending. Text without words still takes one line
    // here, as ParagraphHeight also counts it.
    Draw(line, pt.x, pt.y, CAPTION_NORMAL);
    NewLine(measure.Extent(line, CAPTION_NORMAL).y);
    return true;
}

// The label does not move the point along the line; only the value's position is shifted, so
// stepping across is enough to begin the next line.
bool Layout::Other(const std::string& label, const std::string& value)
{
    if (!Room(lh))
        return false;
    Draw(label, pt.x, pt.y, CAPTION_ITALIC);
    const int w = measure.Extent(label, CAPTION_ITALIC).x;
    if (horiz) {
        Draw(value, pt.x + w, pt.y, CAPTION_NORMAL);
        pt.y += lh;
    } else {
        Draw(value, pt.x, pt.y - w, CAPTION_NORMAL);
        pt.x += lh;
    }
    return true;
}

bool Has(const DBRecord& r, PDBFieldID id)
{
    return HoldsValue(r, id);
}

// Items 1 to 3 of the table order: file name, title, album caption.
bool RenderHead(unsigned flags, const CaptionSource& src, Layout& layout)
{
    const DBRecord& r = *src.record;
    if ((flags & CF_FILENAME) && Has(r, PDBFfile) &&
        !layout.Single(FirstValueText(r, PDBFfile), CAPTION_ITALIC, false))
        return false;
    if ((flags & CF_TITLE) && Has(r, PDBFtitle) &&
        !layout.Single(FirstValueText(r, PDBFtitle), CAPTION_BOLD_ITALIC, true))
        return false;
    // The null test has to come first, because Paragraph takes a std::string, which cannot be
    // built from a null pointer.
    if ((flags & CF_ALBUM_CAPTION) && src.albumCaption &&
        !layout.Paragraph(src.albumCaption))
        return false;
    return true;
}

// Items 4 to 7: capture date, subject, owner, keywords, comments.
bool RenderUserItems(unsigned flags, const DBRecord& r, Layout& layout)
{
    if ((flags & CF_CAPDATE) && Has(r, PDBFcapdate) &&
        !layout.Line("Captured  ", DateText(PDBgetField(r, PDBFcapdate))))
        return false;
    if ((flags & CF_SUBJECT) && Has(r, PDBFsubject) &&
        !layout.Line("Subject  ", FirstValueText(r, PDBFsubject)))
        return false;
    if ((flags & CF_OWNER) && Has(r, PDBFowner) &&
        !layout.Line("Owner  ", FirstValueText(r, PDBFowner)))
        return false;
    if ((flags & CF_KEYWORDS) && Has(r, PDBFkeyword) &&
        !layout.Line("Keywords  ", JoinedValues(PDBgetField(r, PDBFkeyword), MAX_LISTED)))
        return false;
    if ((flags & CF_COMMENTS) && Has(r, PDBFcomment)) {
        const DBField& comments = PDBgetField(r, PDBFcomment);
        // CaptionHeight applies the same limit; change both together. Each comment gets its own
        // label, with its text starting on the label's line.
        const int n = std::min(comments.GetNV(), static_cast<int>(MAX_LISTED));
        for (int i = 0; i < n; ++i) {
            if (!layout.Header(kCommentLabel))
                return false;
            // A cut comment stops the caption at the next item's room test.
            layout.Paragraph(comments.GetString(i));
        }
    }
    return true;
}

// Items 8 to 17: file facts, origin, global position, other fields.
bool RenderFacts(unsigned flags, const DBRecord& r, Layout& layout)
{
    // Row order is drawing order. Presence is worked out for each row while the table is built,
    // but a text function runs only when its flag is set and its fields are present, so those
    // functions may read the first value directly. CF_GLOBAL has three rows that appear
    // independently of each other.
    const struct {
        unsigned bit;
        bool present;
        const char* label;
        std::string (*text)(const DBRecord&);
    } lines[] = {
        {CF_SIZE, Has(r, PDBFxsize) && Has(r, PDBFysize), "Size  ", SizeText},
        {CF_FORMAT, Has(r, PDBFformat), "Format  ",
         [](const DBRecord& x) { return FirstValueText(x, PDBFformat); }},
        {CF_LENGTH, Has(r, PDBFnbytes), "Length  ", LengthText},
        {CF_SOURCE, Has(r, PDBFmake) && Has(r, PDBFmodel), "Source  ", SourceText},
        {CF_EXPOSURE, Has(r, PDBFexptime) && Has(r, PDBFaperture), "Exposure  ", ExposureText},
        {CF_GLOBAL, Has(r, PDBFgmtdate), "GMT  ",
         [](const DBRecord& x) { return DateText(PDBgetField(x, PDBFgmtdate)); }},
        {CF_GLOBAL, Has(r, PDBFlatitude) && Has(r, PDBFlongitude), "GPS  ", PositionText},
        {CF_GLOBAL, Has(r, PDBFbearing), "Sight bearing  ", BearingText},
    };
    for (const auto& line : lines)
        if ((flags & line.bit) && line.present && !layout.Line(line.label, line.text(r)))
            return false;
    if (flags & CF_OTHER)
        for (const OtherField& f : OtherFields(r))
            if (!layout.Other(f.name + "  ", f.value))
                return false;
    return true;
}

// Single lines the flags reserve room for.
int CountLines(unsigned flags, const DBRecord& r)
{
    // Album caption and comments are missing here because they wrap; CaptionHeight adds them
    // through ParagraphHeight. File name, size and length are counted by flag alone, so the
    // reserve can exceed what is drawn for a record without them.
    int n = 0;
    n += (flags & CF_FILENAME) ? 1 : 0;
    n += (flags & CF_TITLE) && Has(r, PDBFtitle);
    n += (flags & CF_CAPDATE) && Has(r, PDBFcapdate);
    n += (flags & CF_SUBJECT) && Has(r, PDBFsubject);
    n += (flags & CF_OWNER) && Has(r, PDBFowner);
    n += (flags & CF_KEYWORDS) && Has(r, PDBFkeyword);
    n += (flags & CF_SIZE) ? 1 : 0;
    n += (flags & CF_FORMAT) && Has(r, PDBFformat);
    n += (flags & CF_LENGTH) ? 1 : 0;
    n += (flags & CF_SOURCE) && Has(r, PDBFmake) && Has(r, PDBFmodel);
    n += (flags & CF_EXPOSURE) && Has(r, PDBFexptime) && Has(r, PDBFaperture);
    if (flags & CF_GLOBAL) {
        n += Has(r, PDBFgmtdate);
        n += Has(r, PDBFlatitude) && Has(r, PDBFlongitude);
        n += Has(r, PDBFbearing);
    }
    if (flags & CF_OTHER)
        n += static_cast<int>(OtherFields(r).size());
    return n;
}

} // namespace

// A tab, "red", two blanks, "car" and a line feed give "red " and "car ". Leading and repeated
// delimiters meet an empty word and add nothing, while a delimiter at the very end still leaves
// its blank on the last word.
std::vector<std::string> CaptionWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (!IsDelimiter(c)) {
            word += c;
        } else if (!word.empty()) {
            // The kept delimiter is drawn as a blank: a line feed inside a
            // drawn line would start a second line over the next one.
            words.push_back(word + ' ');
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

int CaptionChars(const std::string& text)
{
    int n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The two bytes c3 a9 of an
    // accented e count once: c3 masks to c0, a9 masks to 80.
    for (unsigned char c : text)
        n += (c & 0xc0) != 0x80;
    return n;
}

int CaptionLineHeight(CaptionMeasure& measure)
{
    return measure.Extent("Get Height", CAPTION_NORMAL).y + 1;
}

// Repeats Paragraph's wrapping without drawing, and the two must stay in step. The allowance of a
// third of the characters is added for either direction, though Paragraph needs it only for turned
// text, so the count for horizontal text can come out higher than what is drawn.
int ParagraphHeight(CaptionMeasure& measure, int indent, int width, const std::string& text)
{
    std::string line;
    int lineWidth = 0, wraps = 0, current = indent;
    for (const std::string& word : CaptionWords(text)) {
        const int w = measure.Extent(word, CAPTION_NORMAL).x + lineWidth;
        const int c = (CaptionChars(line) + CaptionChars(word)) / 3;
        if (current + w + c > width && !line.empty()) {
            ++wraps;
            line = word;
            // Only the first line is shortened by the label; wrapped lines start at the edge.
            current = 0;
        } else {
            line += word;
        }
        lineWidth = measure.Extent(line, CAPTION_NORMAL).x;
    }
    return wraps + 1;
}

// Works out both placements in one call, wrapping to the width for below and to the height for
// beside. With 3 and 4 wrapped lines, 5 single lines and a line height of 12, the result is (96,
// 108). Without a record the size is zero, but the line height is still delivered.
wxSize CaptionHeight(unsigned flags, const CaptionSource& source, CaptionMeasure& measure,
                     const wxRect& rect, int* lineHeight)
{
    const int lh = CaptionLineHeight(measure);
    if (lineHeight)
        *lineHeight = lh;
    if (!source.record)
        return wxSize(0, 0);
    const DBRecord& r = *source.record;
    int below = 0, beside = 0;
    if ((flags & CF_ALBUM_CAPTION) && source.albumCaption) {
        below += ParagraphHeight(measure, 0, rect.width, source.albumCaption);
        beside += ParagraphHeight(measure, 0, rect.height, source.albumCaption);
    }
    if ((flags & CF_COMMENTS) && Has(r, PDBFcomment)) {
        // Measured in bold italic because Header draws the label in that style.
        const int indent = measure.Extent(kCommentLabel, CAPTION_BOLD_ITALIC).x;
        const DBField& comments = PDBgetField(r, PDBFcomment);
        const int n = std::min(comments.GetNV(), static_cast<int>(MAX_LISTED));
        for (int i = n - 1; i >= 0; --i) {
            below += ParagraphHeight(measure, indent, rect.width, comments.GetString(i));
            beside += ParagraphHeight(measure, indent, rect.height, comments.GetString(i));
        }
    }
    const int n = CountLines(flags, r);
    return wxSize((below + n) * lh, (beside + n) * lh);
}

bool RenderCaption(unsigned flags, const CaptionSource& source, CaptionMeasure& measure,
                   const wxRect& rect, bool horizontal, int lineHeight,
                   std::vector<CaptionText>* out)
{
    // Having nothing to lay out counts as success, since false is kept for running out of room.
    if (!source.record || !out)
        return true;
    Layout layout(measure, rect, horizontal, lineHeight, out);
    return RenderHead(flags, source, layout) && RenderUserItems(flags, *source.record, layout) &&
           RenderFacts(flags, *source.record, layout);
}
