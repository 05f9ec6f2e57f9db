// Pointing at a record's image file when it cannot be found where the
// record says: the open chooser, started in the nearest folder that still
// exists on the way to the record's Location.
#ifndef BV_CHOOSEIMAGE_H
#define BV_CHOOSEIMAGE_H

#include <string>

#include <wx/string.h>

class DBRecord;

// The first value of a standard text field of rec; null when rec is null
// or the field is unset.
const char* FirstText(const DBRecord* rec, int field);

// location, cut back a folder level at a time until it names an existing
// folder; empty when nothing of it exists (or it is empty or relative and
// gone).
std::string NearestExistingFolder(const std::string& location);

// The chooser's title for a record's file and folder (either may be null).
wxString ChooseImageTitle(const char* file, const char* location);

// Copies path with its terminator into buffer; false, with a warning and
// the buffer untouched, when it does not fit size bytes.
bool CopyPathToBuffer(char* buffer, int size, const std::string& path);

// Asks for an existing file over the main frame, the modal answer in
// gConfirmResponse. true with the chosen path in buffer (the C library's
// multibyte encoding); false for a null buffer or size below 1, a Cancel
// ("Choose image cancelled", trace), an empty path, or a path that does
// not fit.
bool chooseImage(char* buffer, int size, const DBRecord* record);

#endif
