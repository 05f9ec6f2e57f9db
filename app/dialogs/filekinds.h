// The kinds of file the commands that read or write a whole file ask
// for: each kind fixes the chooser's filter and the name it offers, and
// the open and save questions put over the main frame for a kind.
#ifndef BV_FILEKINDS_H
#define BV_FILEKINDS_H

#include <wx/string.h>

#include "guiops.h"

enum FileType {
    FT_ALL = 0,
    FT_CATALOG = 1,
    FT_TIFF = 2,
    FT_RADIANCE = 3,
    FT_EXR = 4,
    FT_JPEG = 5,
    FT_TEXT = 6,
    FT_HTML = 7,
    // Record text or a catalog: the open chooser only; saving it is FT_ALL.
    FT_RECORDS = 8
};

// The filter and the default name of kind; image kinds carry the suffix
// of their writer record. Unknown kinds: "*.*" and "Untitled".
wxString FileTypeFilter(int kind, bool forOpen);
wxString FileTypeDefaultName(int kind);

// "Open <what>" for an existing file of kind, and "Save <what> as" offering
// the kind's default name and confirming a replacement; what empty means
// "File".
PathQuestion OpenFileQuestion(const wxString& what, int kind);
PathQuestion SaveFileQuestion(const wxString& what, int kind);

#endif
