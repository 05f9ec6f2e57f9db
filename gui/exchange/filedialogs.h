// The open and save choosers of the commands that read or write a whole
// file, asked through the asking interface: a file kind fixes the
// chooser's filter and default name (filekinds.h); the save chooser runs
// the command's writer on the chosen path. Both show the chooser over the
// main frame, store the modal answer in gConfirmResponse and report a
// cancel only as a trace message.
#ifndef BV_FILEDIALOGS_H
#define BV_FILEDIALOGS_H

#include <wx/string.h>

#include "filekinds.h"

// Writes data to path; the command's own result (a count, 0 for nothing
// written, -1 on error).
typedef int (*FileWriter)(const wxString& path, void* data);

// Asks for an existing file; what null means "File". true with *path set
// when one was chosen; on Cancel *path is left as it was.
bool openDialog(wxString& path, const char* what, int kind);
// Asks for a file to write and runs writer on it once; the writer's
// result, or 0 when no path was chosen (the writer does not run).
int saveDialog(FileWriter writer, void* data, const char* what, int kind);

#endif
