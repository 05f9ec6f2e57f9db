// The write journal of a database file: a companion file "<file>.journal"
// that holds the complete byte images a sync is about to write into the
// database file, so that a sync cut short is finished at the next open
// instead of leaving some blocks new and some old.
//
// Layout (numbers little-endian):
//   preamble  "QVRMJRNL", uint32 version 2, uint32 header size of the file,
//             uint64 the file's length when the sync began, uint64 0
//   entries   uint64 file offset, uint32 length, uint32 n, the bytes, then
//             n uint64 FNV-1a sums of the file's own bytes that the entry
//             replaces, one per piece between 4096-byte file pages
//   trailer   "QVRMJEND", uint32 entry count, uint32 0, uint64 byte count
//             before the trailer, uint64 FNV-1a of all bytes before it
// An entry is the header region (offset 0, header-size bytes) or one block
// (65548 bytes at header size + 65548 k).
//
// Order of a sync: journal written and fsynced (its directory too when it
// was created), then the database file written and fsynced, then the
// journal emptied. A complete journal found at open is replayed; one
// without a valid trailer was cut short before the file was touched, and
// is dropped. A file removed while open (its folder deleted) is written
// again whole at its path, from its open descriptor, by the first sync
// after its folder is back; until then a sync fails before it writes.
// A sync whose growth of the file fails before it wrote over any of the
// file's own bytes is unwound: the growth cut off, the journal emptied.
// A journal is replayed only into the file it was written for: each piece
// it replaces must hold the file's bytes before the sync or the journal's
// own (a write cut short leaves whole pages of either). Any other file
// put at the path is never written into; the journal is kept aside.
// Version 1 journals, without the sums, are still read and replayed.
#ifndef BV_DBJOURNAL_H
#define BV_DBJOURNAL_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <sys/types.h>

#include "dbjwriter.h"

enum {
    DBJ_PREAMBLE = 16,
    DBJ_ENTRYHEAD = 16,
    DBJ_TRAILER = 32,
    DBJ_IDENTITY = 16,  // after the preamble, from version 2
    DBJ_VERSION = 2,
    DBJ_PIECE = 4096    // the file's pages, the unit a cut-short write leaves
};

// What a journal file holds.
enum DBJournalKind {
    DBJnone = 0,  // no journal, or an empty one
    DBJtorn = 1,  // cut short while being written: the file was not touched
    DBJbad = 2,   // complete but describing impossible writes
    DBJvalid = 3  // complete: its writes belong in the file
};

struct DBJournalEntry {
    long offset;
    uint32_t length;
    const unsigned char* data;    // into the journal image
    uint32_t pieces;              // sums of the bytes replaced (version 2)
    const unsigned char* before;  // those sums, or null
};

// The number of pieces of the bytes [offset, offset + length) that lie
// before file_length, split at DBJ_PIECE boundaries of the file.
uint32_t DBJournalPieces(long offset, uint32_t length, long file_length);

// A free name beside file: "<stem><tag><suffix>", then "<stem><tag>-2<suffix>"
// and so on, suffix being what follows the last dot of the name; "" when
// none of the first thousand is free.
std::string DBFreeName(const std::string& file, const char* tag);

// Writes the bytes of the open file db into a new file at target (which
// must not exist), synced; false with errno when it could not (nothing is
// left behind then).
bool DBCopyWhole(int db, const std::string& target);

// Checks a journal image for a database file of file_length bytes; entries
// (pointing into data) and header_size are filled for a valid one, problem
// names what is wrong otherwise.
DBJournalKind DBJournalParse(const unsigned char* data, size_t size, long file_length,
                             std::vector<DBJournalEntry>* entries, int* header_size,
                             const char** problem);
// The same, with the file's length when the journal's sync began (-1 for
// a version 1 journal, which does not say).
DBJournalKind DBJournalParse(const unsigned char* data, size_t size, long file_length,
                             std::vector<DBJournalEntry>* entries, int* header_size,
                             const char** problem, long* began);

uint64_t DBJournalChecksum(const void* data, size_t size, uint64_t seed);

// The system calls by which a sync writes the journal and syncs both files
// (the database file's own writes go through its stream). Tests replace
// them to record their order or to make one fail; by default they are the
// real calls.
struct DBJournalCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
};
extern DBJournalCalls dbj_calls;

class DBJournal {
public:
    DBJournal();
    ~DBJournal();
    DBJournal(const DBJournal&) = delete;
    DBJournal& operator=(const DBJournal&) = delete;

    // Binds to the file behind stream (a file stream); without one there
    // is no journal and writes go straight to the stream as before.
    bool Bind(std::iostream* stream);
    // Closes the journal; an empty one is removed.
    void Unbind();
    // The same, but the binding stays for later syncs.
    void Close();
    bool Active() const { return dbFd >= 0; }
    const char* Path() const { return path.c_str(); }

    // Opening: reads the journal file; for a valid one Entries() and
    // HeaderSize() describe it.
    DBJournalKind Load(long file_length);
    const std::vector<DBJournalEntry>& Entries() const { return entries; }
    int HeaderSize() const { return headerSize; }
    const char* Problem() const { return problem; }
    bool HasHeader() const;
    // Whether the loaded journal was written for the file now bound: every
    // piece it replaces holds the bytes from before its sync or its own.
    // A journal without the sums (version 1) is taken as the file's.
    bool Belongs();
    // Renames the journal file to a free name beside it, given in kept.
    bool KeepAside(std::string* kept);
    // Writes the loaded entries into the file and fsyncs it; when that
    // fails, ReplayError() is the system's error number (else 0).
    bool Replay();
    int ReplayError() const { return replayError; }
    // Removes the journal file.
    bool Remove();

    // Syncing: Begin, Add for every image, Commit; the caller then writes
    // the same images into the file; Finish fsyncs the file and empties
    // the journal, or keeps it when the file writes failed.
    bool Begin(int header_size);
    bool Add(long offset, const void* data, size_t length);
    // Whether Add would take an image of length bytes now, without
    // waiting for the sum of those before.
    bool CanTake(size_t length) const { return writer.CanTake(DBJ_ENTRYHEAD + length); }
    bool Commit();
    // The caller wrote these bytes of the file: the kernel may start
    // writing them out before Finish syncs them.
    void Written(long offset, size_t length);
    bool Finish(bool written);
    // The file's length when the sync began.
    long FileEnd() const { return fileEnd; }
    // After a failed write past FileEnd() and none before it: cuts the
    // file back to that length and empties the journal, so the file is
    // what the last good sync left. false when it could not (the journal
    // then stays, to be replayed).
    bool Unwind();
    // A committed journal whose writes did not all reach the file.
    bool Unapplied() const { return unapplied; }

    // The database file's path.
    std::string FilePath() const;
    // Whether the database file was removed while open.
    bool Removed() const;
    // True once after a sync wrote the removed file again at its path,
    // with the name under which the file then found at the path was kept
    // ("" when there was none).
    bool TakeWrittenAgain(std::string* kept);
    // The removed file written whole at target (a new file), then bound in
    // its place: the journal goes with it, and the next sync writes there.
    bool MoveRemovedTo(const std::string& target);

private:
    bool Put(const void* data, size_t length);
    bool SumsBefore(long offset, size_t length, std::vector<unsigned char>* sums) const;
    bool WriteAgain();
    bool Reattach(const std::string& file);
    bool Open();
    void Drop();
    bool Fail(const char* what);
    bool FailReplay(int err, long before);

    std::iostream* stream;
    int dbFd;              // the database file's descriptor (not owned)
    int fd;                // the journal's, once created
    std::string path;
    DBJournalWriter writer;
    uint64_t written;
    uint32_t count;
    long fileRunStart;     // file bytes written, not yet handed to writeback
    long fileRunEnd;
    bool unapplied;        // a committed journal whose writes failed
    long fileEnd;          // the file's length when the sync began
    int replayError;
    bool writtenAgain;     // the removed file, at its path again
    std::string keptAs;
    std::vector<unsigned char> image;
    std::vector<DBJournalEntry> entries;
    int headerSize;
    const char* problem;
    long beganAt;          // the loaded journal's file length at its begin, or -1
};

#endif
