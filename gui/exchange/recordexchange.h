// Records in and out of the program as files: record text (a field-name
// line, then a line a record, values tab-separated) both ways, and whole
// catalog files for reading.
//
// Exports are written under a temporary name in the chosen folder and
// renamed over the chosen name only when complete, so a failed export
// leaves an existing file whole. Numbers in record text use "." whatever
// the user's locale: start-up keeps LC_NUMERIC at "C".
#ifndef BV_RECORDEXCHANGE_H
#define BV_RECORDEXCHANGE_H

#include <wx/string.h>

// Reads record text or (suffix "qvc", any case) a catalog into the main
// window as external records ("*EX", no album), then checks their files,
// re-reading the image facts of record text. path null: asks for it.
// Returns true when the file was read, also without records; false on
// Cancel, a file that cannot be opened or a catalog that is not ready,
// the display then left as it was.
bool importRecords(const char* path);

// The writers of the export commands, in the save chooser's shape.
// saveRecords: data a PContextState (null: the controller's); writes the
// selected, else all, displayed records in display order.
// saveCatalog: data a PContext (null: the controller's); writes the whole
// catalog with its pending change in its stored sort order.
// Both return the number of records written; 0 when there is nothing to
// write; -1 when the file cannot be made or writing fails.
int saveRecords(const wxString& path, void* data);
int saveCatalog(const wxString& path, void* data);

// The export commands: the save chooser titled "Tab-separated Fields"
// running the writers above on the controller's records.
bool exportRecordsCmd();
bool exportCatalogCmd();

#endif
