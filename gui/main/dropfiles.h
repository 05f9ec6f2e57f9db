// Files dropped on the main window from other programs, without the
// toolkit's windows: the paths of a text/uri-list drop, what kind of path
// each is, and what a drop does with them.
//
// Paths stay bytes from the drop to the catalog, import and image
// functions: a non-UTF-8 name, blanks, quotes and newlines arrive as the
// file manager sent them. Only folders and regular files (links followed)
// are taken, so a FIFO, device or socket never blocks the GUI.
#ifndef BV_DROPFILES_H
#define BV_DROPFILES_H

#include <cstddef>
#include <string>
#include <vector>

// The local paths of a text/uri-list: one URI a line (CRLF or LF),
// comments and blank lines skipped, "file:///p" and "file://localhost/p"
// taken with their %XX escapes decoded. Other hosts and schemes, relative
// references, and paths that would hold a zero byte are left out.
std::vector<std::string> UriListPaths(const char* bytes, size_t size);

enum DropPathKind {
    DROP_SKIPPED,         // missing, unreadable, or not a regular file
    DROP_FOLDER,          // an existing folder
    DROP_FOLDER_TOO_LONG, // a folder whose path the recent folder cannot hold
    DROP_CATALOG,         // a readable ".qvc" file, any case
    DROP_RECORDS,         // a readable ".txt" file, any case
    DROP_IMAGE            // any other readable regular file
};

// Longest folder path, in bytes, the recent-directory setting holds.
enum { DROP_FOLDER_MAX = 1023 };

DropPathKind ClassifyDroppedPath(const std::string& path);
// Whether a path of this kind may end the drop (the paths after it ignored).
bool DropTakesWhole(DropPathKind kind);

// Handles one path. count counts the image files added so far and is
// raised for each one; the first clears the display for a new record set.
// true when the path was taken whole: a folder (shown, or refused with an
// input message when too long), a catalog that opened or a record file
// that was imported (failures are reported by those and let the following
// paths be handled). Images, skipped paths and files no reader opens give
// false.
bool dropFile(const std::string& path, int* count);

// Handles the dropped paths in order until one is taken whole. Image files
// become a new set of external records ("*EX", no album); images dropped
// before a path taken whole are finished as such a set first, so the
// folder or catalog shown after them is never marked external. false
// (nothing handled) during the grid's own drag; true otherwise, also for
// an empty list.
bool dropFiles(const std::vector<std::string>& paths, bool ownDrag);

#endif
