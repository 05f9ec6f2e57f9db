// A path the toolkit's file chooser gave, as the bytes of its name on
// disk.
#ifndef BV_PATHBYTES_H
#define BV_PATHBYTES_H

#include <string>

#include <wx/string.h>

// The file-name conversion of path into *bytes (a name that is not UTF-8
// comes back as its own bytes). false, with a message (class input), for
// an empty path or one that does not convert.
bool ChosenPathBytes(const wxString& path, std::string* bytes);

#endif
