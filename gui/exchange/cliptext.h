// The texts the Edit menu puts on the clipboard, and the checks of its
// record commands, without a display: record text, file names and global
// positions of the selected records in display order, the delete marks
// and questions, and which files delete may remove.
#ifndef BV_CLIPTEXT_H
#define BV_CLIPTEXT_H

#include <string>

#include "abitmap.h"
#include "pcontextstate.h"

// The field-name line of the displayed list's table, then one line per
// selected record, tab separated; empty without a table.
std::string RecordClipText(const PContextState& state);
// Each selected record's file path and a newline; records without a path
// are skipped.
std::string FileNameClipText(const PContextState& state);
// "<latitude> <longitude>" of each selected record with 6 decimals, lines
// joined by newlines, no final newline.
std::string PositionClipText(const PContextState& state);
// At least one record selected and each selected has a latitude and a
// longitude.
bool SelectionHasPositions(const PContextState& state);

// What delete needs to know of a file; tests and fuzzing stub it.
class FileProbe {
public:
    virtual ~FileProbe() {}
    virtual bool Exists(const char* path) = 0;
    virtual bool Writable(const char* path) = 0;
};
// The probe in use: the real file system unless one was installed.
FileProbe& SystemFiles();
// Installs probe in place of the real file system; null restores it.
void UseFileProbe(FileProbe* probe);

// Delete marks: records with a catalog record when the catalog is
// read-only (catalogMarks, may be null), plus selected records whose file
// exists but is not writable. false when a selected record has no path
// (the command then changes nothing).
bool BuildDeleteMarks(const PContextState& state, const ABitMap* catalogMarks, FileProbe& files,
                      ABitMap* marks);
// The first question: n records, the one record marked read-only.
std::string DeleteQuestionText(int n, bool readOnly);

// Delete removes only a regular file or a symbolic link (never followed)
// named by a File value of one path component.
bool DeletablePath(const char* fileValue, const char* path);

// Clipboard text read as record text: valid UTF-8 without NUL bytes, else
// nothing.
bool UsableClipText(const std::string& bytes);

#endif
