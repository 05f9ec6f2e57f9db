// How the exporters put files on disk: each file is written under a
// temporary name in its own folder and renamed over the destination when
// complete, so a failed or killed write leaves no partial file and an old
// file whole; and the files that the run's records read are never
// replaced.
//
// A temporary name is "." + the destination's name (its first 100 bytes) +
// SAFEWRITE_TEMP_MARK + the writer's process id + "." + six random
// characters, e.g. ".P0068.jpg.brevantoria-4242.YcV9W3". What a killed
// writer left is removed the first time a run writes into that folder:
// only regular files of this user of that shape whose process is gone.
#ifndef BV_SAFEWRITE_H
#define BV_SAFEWRITE_H

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

constexpr char SAFEWRITE_TEMP_MARK[] = ".brevantoria-";

// Removes from folder the temporary files of writers that died; how many.
int removeDeadTemps(const std::string& folder);

// A fresh empty temporary file beside dest (mode as a new file's), named
// as above; "" with errno when it cannot be made.
std::string makeTempBeside(const std::string& dest);

// Runs write on a fresh temporary path beside dest and renames it to
// dest when write returns true; the temporary file is removed otherwise.
// Whether dest now holds what write wrote; on failure errno says why (0
// when the system gave no reason).
bool writeThroughTemp(const std::string& dest, const std::function<bool(const char*)>& write);

// Copies src to dest byte for byte through a temporary file; false when
// src cannot be read, src and dest are one file, or writing fails, with
// errno as writeThroughTemp leaves it.
bool copyThroughTemp(const std::string& src, const std::string& dest);

// " (the system's reason)" for a failure's errno; "" for 0.
std::string systemReason(int err);

// Whether a path names an existing file (of any kind).
bool pathExists(const std::string& path);

// The files (device and inode) that must not be replaced.
class ProtectedFiles {
public:
    // Adds the file at path when it exists.
    void Add(const std::string& path);
    // Whether path names one of the added files.
    bool Holds(const std::string& path) const;
    bool Empty() const { return files.empty(); }

private:
    std::set<std::pair<dev_t, ino_t>> files;
};

#endif
