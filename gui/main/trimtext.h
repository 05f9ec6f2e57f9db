// Trimming of texts edited in place (the Info dialog's fields, the
// viewer's title and caption), so that a text that differs only by blanks
// at its ends counts as unchanged.
#ifndef BV_TRIMTEXT_H
#define BV_TRIMTEXT_H

#include <wx/string.h>

// text without blanks, tabs, line ends, vertical tabs or form feeds at
// either end; characters outside ASCII are never removed.
wxString Trim(const wxString& text);

#endif
