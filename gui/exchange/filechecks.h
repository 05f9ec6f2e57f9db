// Making sure that the image files of displayed records are still where
// the records say, before a command works on them: moved files are found
// by their identity, missing ones are asked for, files changed in place
// are read again, and the changes go back to a writable whole catalog as
// one unnamed change.
//
// Everything here runs on the GUI thread.
#ifndef BV_FILECHECKS_H
#define BV_FILECHECKS_H

#include <wx/string.h>

class DBRecord;
class PContext;
class PContextState;

// Working sets of this many records show the progress box.
enum { FILECHECK_PROGRESS_FROM = 100 };

// Verifies the files of the selected (else all, then never re-reading)
// displayed records of ctx (null: the controller's); reread: read the
// image facts of every file found. A missing file the user gives up on
// stops the run; the records handled so far keep their updates.
// Returns true when any record was found changed, moved or re-read.
bool checkRecordFiles(bool reread, PContext* ctx);

// The missing-file callback of the locating search: asks the user where
// rec's file went. True with the path written into path (size bytes).
bool locateImage(char* path, int size, const DBRecord* rec);

// Adds to the selection every displayed record that lacks a required
// file fact of the display's field table.
void selectRecordsForUpdate(PContextState* state);

// The chooser through which the user points at a missing file (at first
// chooseImage): same arguments and answer as locateImage. Null answers as
// a cancel would; tests put their own in.
typedef bool (*ImageChooser)(char* path, int size, const DBRecord* rec);
extern ImageChooser gImageChooser;

// The remount question's text for a missing volume and the folder path
// on it (may be empty).
const char* remountText(char* buffer, int size, const char* volume, const char* path);
// Asks, over the main frame with a warning icon and OK and Cancel, for the
// volume to be remounted; the answer in gConfirmResponse, false on Cancel.
bool askRemount(const wxString& volume, const wxString& path);

#endif
