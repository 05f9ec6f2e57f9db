// The rename journal: the file renames a command is about to make, kept
// beside the catalog whose records follow them ("<catalog>.renaming"), so
// that a process killed between moving files and recording the change
// leaves no catalog record naming a file that is gone.
//
// Layout: the line "Brevantoria renames 1\n", then one entry a rename: its
// source path and its target path, each ended by a NUL byte (no path holds
// one). An entry without its last NUL was cut short before its rename
// began.
//
// Rules:
// 1. Only a command on a writable catalog keeps a journal. It is created
//    (its folder synced) and every entry is written and synced before its
//    rename begins.
// 2. It is removed once the catalog holds the change and is synced. When
//    that sync fails it stays, and the next command appends to it.
// 3. A writable opening of the catalog reads it before anything else and,
//    the last entry first, renames a listed target back to its source only
//    when the source name is free and a catalog record still names the
//    source's file name, with the source's folder among its Location
//    folders and the target file's identity (length, hash). Sound notes
//    come back with their images. Nothing is ever overwritten; then the
//    journal goes.
// 4. The journal is outside input: one over REN_JOURNALMAX bytes is not
//    read, a path over 1023 bytes ends the reading, and an entry that is
//    not a rename within one folder of two bare names is skipped. Each is
//    reported. A command whose renames would not fit is refused before
//    its first rename.
#ifndef BV_PRENAME_JOURNAL_H
#define BV_PRENAME_JOURNAL_H

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

class PContext;

// Room for about 300,000 renames of 100-byte paths.
enum { REN_JOURNALMAX = 64 << 20 };

struct RenamePair {
    std::string from;
    std::string to;
};

extern const char kRenameJournalHead[];

class RenameJournal {
public:
    RenameJournal() = default;
    ~RenameJournal() { Keep(); }
    RenameJournal(const RenameJournal&) = delete;
    RenameJournal& operator=(const RenameJournal&) = delete;

    // Opens the journal of the catalog ctx has open; without a writable
    // catalog there is nothing to keep and this succeeds doing nothing.
    // false, with a system message, when it cannot be written.
    bool Begin(PContext* ctx);
    // Lists the renames not listed yet and syncs them; false, with a
    // system message, when they cannot be written.
    bool List(const std::vector<RenamePair>& pairs);
    bool List(const std::string& from, const std::string& to);
    // Syncs the catalog and removes the journal; when the sync fails the
    // journal is kept for the catalog's next opening.
    void Finish(PContext* ctx);
    // Closes it, leaving it for the catalog's next opening.
    void Keep();

private:
    bool Failed();

    int fd = -1;
    std::string path;
    std::set<std::pair<std::string, std::string>> listed;
};

// The journal's path for a catalog's path.
std::string renameJournalPath(const char* catalogPath);

// The entries of pairs as the journal stores them.
std::string renameJournalEntries(const std::vector<RenamePair>& pairs);

// Whether an entry may be acted on: two different bare names in one
// absolute folder, each path at most 1023 bytes.
bool renamePairUsable(const RenamePair& pair);

// Reads a journal's bytes, appending each usable entry to pairs in order.
// false, with problem naming the first fault, when something was skipped
// or the reading stopped early; a journal cut short is no fault.
bool parseRenameJournal(const char* data, size_t size, std::vector<RenamePair>* pairs,
                        std::string* problem);

// Puts back the files of a rename cut short, from the journal of the
// catalog ctx has open (writable); the number of files renamed back.
int putBackInterruptedRenames(PContext* ctx);

#endif
