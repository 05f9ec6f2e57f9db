// The open and save choosers of the commands that read or write a whole
// file: a file kind fixes the chooser's filter and default name; the save
// chooser runs the command's writer on the chosen path. Both show the
// chooser over the main frame, store the modal answer in gConfirmResponse
// and report a cancel only as a trace message.
#ifndef BV_FILEDIALOGS_H
#define BV_FILEDIALOGS_H

#include <wx/string.h>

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
// of their writer record.
wxString FileTypeFilter(int kind, bool forOpen);
wxString FileTypeDefaultName(int kind);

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
