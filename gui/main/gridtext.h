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

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

class DBRecord;

// Longest caption buffer, in bytes with the terminator.
enum { CAPTION_BUFFER_MAX = 80 };

// The caption's text before any width cut: the Title field's display form
// in min(picSize, 80) bytes, else the File field's; empty when neither
// gives text.
wxString CaptionSource(const DBRecord& record, int picSize);

// Width of each leading part of a text: element k is the width of its
// first k + 1 characters (wxDC::GetPartialTextExtents).
typedef std::function<std::vector<int>(const wxString&)> PartialWidths;

// text cut to fit width: when wider, the first k - 2 of the k leading
// characters that fit, followed by ".." (just ".." when k < 2).
wxString CutToWidth(const wxString& text, int width, const PartialWidths& widths);

// The bytes of field i formatted into size bytes, cut back to whole UTF-8
// characters when the buffer was filled; empty when nothing formats.
std::string FormatFieldWhole(const DBRecord& record, int i, int size);

// The info card's lines for the record, without a final line break.
wxString InfoCardText(const DBRecord& record);

#endif
