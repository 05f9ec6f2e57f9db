// The caption of a printed image laid out as a list of drawn texts, without
// a display: the record facts that the caption flags select, as labelled
// lines and wrapped paragraphs, either horizontal below the image or turned
// by 90 degrees (reading upward) beside it. Widths and heights come from a
// measuring interface, so the same layout runs on a printer's device
// context, a bitmap, or a fixed-width stand-in in tests and fuzzing.
//
// Lengths are in the logical units of whatever the measure measures in.
#ifndef BV_CAPTIONLAYOUT_H
#define BV_CAPTIONLAYOUT_H

#include <string>
#include <vector>

#include <wx/gdicmn.h>

class DBRecord;

// Caption items; the table order of drawing is not the bit order.
enum CaptionFlags : unsigned {
    CF_TITLE = 0x1,
    CF_CAPDATE = 0x2,
    CF_ALBUM_CAPTION = 0x4,
    CF_SUBJECT = 0x8,
    CF_OWNER = 0x10,
    CF_KEYWORDS = 0x20,
    CF_COMMENTS = 0x40,
    CF_SIZE = 0x80,
    CF_FORMAT = 0x100,
    CF_LENGTH = 0x200,
    CF_SOURCE = 0x400,
    CF_EXPOSURE = 0x800,
    CF_OTHER = 0x1000,
    CF_FILENAME = 0x2000,
    CF_GLOBAL = 0x4000, // GMT, GPS position and sight bearing
    CF_ALL = 0x7fff
};

enum CaptionStyle { CAPTION_NORMAL, CAPTION_ITALIC, CAPTION_BOLD_ITALIC };

// One text to draw: at is its top-left corner before turning; angle 90
// turns it counter-clockwise about that corner. Texts are UTF-8.
struct CaptionText {
    std::string text;
    wxPoint at;
    int angle = 0;
    CaptionStyle style = CAPTION_NORMAL;
    wxRect clip;
};

class CaptionMeasure {
public:
    virtual ~CaptionMeasure() {}
    // Width and height of text in the caption font at style.
    virtual wxSize Extent(const std::string& text, CaptionStyle style) = 0;
};

// What a caption reads: the record and its caption in the album shown
// (null when no album is shown or the record has none there).
struct CaptionSource {
    const DBRecord* record = nullptr;
    const char* albumCaption = nullptr;
};

// Height of one caption line: "Get Height" in the normal font, plus 1.
int CaptionLineHeight(CaptionMeasure& measure);

// Room the caption needs: x is the height below an image as wide as rect,
// y the width beside an image as high as rect. *lineHeight, when given,
// gets CaptionLineHeight.
wxSize CaptionHeight(unsigned flags, const CaptionSource& source, CaptionMeasure& measure,
                     const wxRect& rect, int* lineHeight = nullptr);

// Lines (at least 1) that text takes wrapped into width, its first line
// beginning indent in.
int ParagraphHeight(CaptionMeasure& measure, int indent, int width, const std::string& text);

// Lays out the items of flags into rect, horizontal (below the image) or
// turned (beside it), appending to *out; every text is clipped to rect.
// false when the room ran out: the texts laid out before stay in *out.
bool RenderCaption(unsigned flags, const CaptionSource& source, CaptionMeasure& measure,
                   const wxRect& rect, bool horizontal, int lineHeight,
                   std::vector<CaptionText>* out);

// Words of text split at blanks, tabs, carriage returns and line feeds,
// each but the last keeping one delimiter, written as a blank; runs of
// delimiters give no empty words.
std::vector<std::string> CaptionWords(const std::string& text);
// Characters (code points) of UTF-8 text.
int CaptionChars(const std::string& text);

#endif
