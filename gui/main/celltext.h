// Record bytes as the text of a list cell or a label: cut to a number of
// bytes only at a character boundary, bytes that are no character shown
// as \xNN, control characters as blanks.
#ifndef BV_CELLTEXT_H
#define BV_CELLTEXT_H

#include <cstddef>

#include <wx/string.h>

// The length of text cut to at most max bytes without splitting a UTF-8
// sequence (a broken one is cut like single bytes).
size_t CutAtCharacter(const char* text, size_t max);
wxString CellText(const char* bytes, size_t maxBytes);

#endif
