// The files a drag out of the thumbnail grid offers, in the transfer form
// file managers read ("text/uri-list"): one "file://" URI a line, every
// byte of the path kept, bytes outside the URI's plain characters written
// as %XX, lines ended by CR LF.
#ifndef BV_DRAGFILES_H
#define BV_DRAGFILES_H

#include <string>
#include <vector>

class DBRecord;

// Longest path, in bytes, that a drag offers; longer ones are left out,
// never cut.
enum { DRAG_PATH_MAX = 1023 };

// The record's Location joined with its File (fields 1 and 0 of its own
// table); empty when either is missing, the join is not an absolute path,
// is longer than DRAG_PATH_MAX, or names no existing file.
std::string DragFilePath(const DBRecord& record);

// The "text/uri-list" bytes of the paths.
std::string UriList(const std::vector<std::string>& paths);

// The paths of uri-list bytes, %XX decoded; lines that are not local
// "file://" URIs are skipped (UriListPaths, dropfiles.h).
std::vector<std::string> PathsOfUriList(const std::string& list);

#endif
