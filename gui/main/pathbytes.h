// A path the toolkit's file chooser gave, as the bytes of its name on
// disk.
#ifndef BV_PATHBYTES_H
#define BV_PATHBYTES_H

#include <string>

#include <wx/string.h>

// The bytes on disk of path, which the toolkit decoded from them (as
// UTF-8, else one byte per character). Both readings decode to the same
// text, so the one naming an existing file, or else an existing folder,
// is taken; UTF-8 first. false, with a message (class input), for an
// empty path or one that does not convert.
bool ChosenPathBytes(const wxString& path, std::string* bytes);

#endif
