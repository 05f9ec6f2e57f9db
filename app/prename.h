// Renaming image files with their sound notes, and finding a record's
// sound note. A sound note is the file beside an image named exactly
// "<base>.WAV" (upper case), where <base> is the image's name without its
// extension; an image whose name has no extension has none.
//
// Rules every rename here keeps:
// 1. No existing name is overwritten. Each file moves by one rename that
//    refuses an existing target (renameat2 with RENAME_NOREPLACE; link and
//    unlink where the file system lacks it), never by testing for the
//    target first and renaming after. Only a change of letter case of the
//    same file (same device and inode) is a plain rename.
// 2. Paths are byte strings handed to the file system as they are: never
//    cut, never converted. A record's File must be a bare name (no "/",
//    not "." or ".."); a path over 1023 bytes is refused.
// 3. Disk, display and catalog agree after every command: a file that
//    cannot be renamed keeps its name and its record, and when the catalog
//    cannot record a rename the files are renamed back.
// 4. With a writable catalog open, every rename is listed in the catalog's
//    rename journal before it begins (prename_journal.h), so that a crash
//    before the catalog is synced is undone at its next opening.
#ifndef BV_PRENAME_H
#define BV_PRENAME_H

#include <string>

#include <wx/string.h>

class DBRecord;
class DBRecordList;
class PContext;

enum { REN_PATHMAX = 1023 };

// File > "Rename...": one selected image by the save chooser, several in
// sequence under a base name asked for.
void renameFiles();
// Renames the image of one displayed record by the save chooser; its
// copies in other Location folders and its catalog records follow.
void renameFile(DBRecord* record);

// The sequence rename of the selected displayed records under base, asked
// of nobody: the number of files renamed; -1 when the catalog refused the
// change (the files are renamed back then).
int renameSequenceAs(const std::string& base);

// Renames one file and its sound note; true when the file was renamed.
// A note that cannot follow is reported, not left silently. The wxString
// form converts through the toolkit's file-name conversion.
bool imgRename(const wxString& from, const wxString& to);
bool imgRenameBytes(const std::string& from, const std::string& to);

// Every catalog record of the image record describes (same File, HashVal
// and NBytes), however many, added to found.
void findCatalogRecords(PContext* ctx, const DBRecord& record, DBRecordList* found);

// true with the full path of the record's sound note when it has one.
bool relatedSoundFile(const DBRecord& record, wxString& path);
bool relatedSoundPath(const DBRecord& record, std::string* path);

// The sound note path of an image path; empty when its name has no
// extension.
std::string soundNotePath(const std::string& imagePath);
// A name a folder can hold: not empty, no "/", not "." or "..".
bool bareFileName(const char* name);
// The last component of path; its folder without the trailing "/" ("/"
// for the root, empty for a bare name).
std::string namePart(const std::string& path);
std::string folderPart(const std::string& path);
// Makes the folder's entries (a file created, renamed or removed in it)
// survive a crash of the system; an empty folder is the current one.
// Returns false when the folder could not be opened or synced.
bool SyncFolder(const std::string& folder);

// Playing a sound note (psound.cpp): whether the file starts as a RIFF
// WAVE file; the absolute path of pw-play or aplay found on PATH (empty
// when neither is); and playback started in that player without a shell
// and not waited for: false when the file is no WAV file, no player
// exists or it cannot be started.
bool wavHeaderOK(const std::string& path);
std::string findSoundPlayer();
bool playSoundNote(const std::string& path);

// The rename system call, replaceable so that tests can make the n-th
// call fail. With noReplace an existing target fails with EEXIST. Returns
// 0, or -1 with errno set.
typedef int (*RenameCall)(const char* from, const char* to, bool noReplace);
extern RenameCall gRenameCall;
// The default: renameat2, with link and unlink where RENAME_NOREPLACE is
// not supported.
int renameFileCall(const char* from, const char* to, bool noReplace);
// Its fallback: a link to the target, then the source unlinked; the link
// undone when the unlink fails.
int renameByLink(const char* from, const char* to);

#endif
