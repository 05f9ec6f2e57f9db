// The texts the thumbnail grid draws from record fields: a cell's caption
// and the info card's lines. They are made apart from any window; the
// caption's width cut takes the font's measure as a function.
//
// Record bytes reach the screen whole or visibly: a field formatted into
// a short buffer is cut back to a whole UTF-8 character, and bytes that do
// not convert show as "\xNN" (SelDisplayText). Values are always format
// arguments, never formats.
#ifndef BV_GRIDTEXT_H
#define BV_GRIDTEXT_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>

class DBRecord;

// Longest caption buffer, in bytes with the terminator.
enum { CAPTION_BUFFER_MAX = 80 };

// The caption's text before any width cut: the Title field's display form
// in min(picSize, 80) bytes, else the File field's; empty when neither
// gives text.
wxString GridCaptionSource(const DBRecord& record, int picSize);

// Width of each leading part of a text: element k is the width of its
// first k + 1 characters (wxDC::GetPartialTextExtents).
typedef std::function<std::vector<int>(const wxString&)> PartialWidths;

// text cut to fit width: when wider, the first k - 2 of the k leading
// characters that fit, followed by ".." (just ".." when k < 2).
wxString CutToWidth(const wxString& text, int width, const PartialWidths& widths);

// A caption cut to a width: the text shown and the height of the whole
// text (the caption box's).
struct CaptionCut {
    wxString shown;
    int height = 0;
};

// Cuts of captions found again for other captions that begin with the
// same characters, so that a screen of numbered file names is measured
// once per run of names rather than once per name. In one font a cut
// depends only on the widths up to the first character that does not
// fit; for plain ASCII text those depend on that character, the ones
// before it and the next two (kerning pairs, ligatures of up to three
// letters), and the line's height is the font's whatever the letters.
// Only such cuts are kept: printable ASCII, cut, one width a character
// (each wider than the last, so no ligature joined two), with more text
// after those characters.
class CaptionCuts {
public:
    // The cut kept for a text beginning as text does, at width.
    bool Find(const wxString& text, int width, CaptionCut* cut) const;
    // Keeps cut, made for text at width from its partial widths (as
    // CutToWidth takes them), when it serves other texts.
    void Keep(const wxString& text, int width, const std::vector<int>& widths,
              const CaptionCut& cut);
    void Clear();
    size_t Size() const { return kept.size(); }

private:
    // Emptied when full, so that distinct captions cannot grow it.
    enum { KEPT = 1024, AFTER = 2 };
    std::map<std::pair<int, wxString>, CaptionCut> kept;
    size_t shortest = 0, longest = 0;  // of the kept beginnings
};

// The bytes of field i formatted into size bytes, cut back to whole UTF-8
// characters when the buffer was filled; empty when nothing formats.
std::string FormatFieldWhole(const DBRecord& record, int i, int size);

// The info card's lines for the record, without a final line break.
wxString InfoCardText(const DBRecord& record);

#endif
