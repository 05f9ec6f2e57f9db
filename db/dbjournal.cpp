#include "dbjournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbblock.h"
#include "dbheader.h"
#include "dbjwriter.h"
#include "dmessage.h"

static const char kPreamble[] = "QVRMJRNL";
static const char kTrailer[] = "QVRMJEND";
static const char kHeaderMagic[] = "QVRM = {\n";
static const uint64_t kFnvBasis = 14695981039346656037ull;
// A journal larger than this is not one of ours.
static const long kMaxJournal = 1L << 30;
// Nor a database file longer than this.
static const long kMaxFile = 1L << 50;

DBJournalCalls dbj_calls = {::write, ::fdatasync, ::fsync, ::ftruncate};

uint64_t DBJournalChecksum(const void* data, size_t size, uint64_t seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const uint64_t prime = 1099511628211ull;
    uint64_t h = seed;
    // Eight bytes a turn: the journal of a large change is hashed whole, and
    // the loop's own counting cost as much as the hashing.
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        h = (h ^ p[i]) * prime;
        h = (h ^ p[i + 1]) * prime;
        h = (h ^ p[i + 2]) * prime;
        h = (h ^ p[i + 3]) * prime;
        h = (h ^ p[i + 4]) * prime;
        h = (h ^ p[i + 5]) * prime;
        h = (h ^ p[i + 6]) * prime;
        h = (h ^ p[i + 7]) * prime;
    }
    for (; i < size; i++)
        h = (h ^ p[i]) * prime;
    return h;
}

namespace {

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

void put64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

uint32_t get32(const unsigned char* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

uint64_t get64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// length bytes of fd at offset at, whole; false with errno otherwise.
bool read_at(int fd, unsigned char* out, size_t length, long at)
{
    for (size_t got = 0; got < length;) {
        const ssize_t r = pread(fd, out + got, length - got, (off_t)(at + (long)got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                errno = EIO;
            return false;
        }
        got += (size_t)r;
    }
    return true;
}

DBJournalKind refuse(const char** problem, const char* what)
{
    *problem = what;
    return DBJbad;
}

// Offset and length of one entry must name the header region or a whole
// block no further past the file's end than the journal's own blocks reach.
const char* check_entry(uint64_t offset, uint32_t length, int header_size, long file_length,
                        uint32_t count, const unsigned char* data)
{
    if (offset == 0) {
        if (length != (uint32_t)header_size)
            return "header entry of the wrong size";
        if (std::memcmp(data, kHeaderMagic, sizeof kHeaderMagic - 1) != 0)
            return "header entry without the header's magic";
        return nullptr;
    }
    if (length != DB_BLOCKSIZE)
        return "block entry of the wrong size";
    if (offset < (uint64_t)header_size || (offset - (uint64_t)header_size) % DB_BLOCKSIZE != 0)
        return "block entry off a block boundary";
    const uint64_t in_file =
        file_length > header_size ? (uint64_t)(file_length - header_size) / DB_BLOCKSIZE : 0;
    if ((offset - (uint64_t)header_size) / DB_BLOCKSIZE > in_file + count)
        return "block entry far past the end of the file";
    return nullptr;
}

} // namespace

uint32_t DBJournalPieces(long offset, uint32_t length, long file_length)
{
    const long end = std::min(offset + (long)length, file_length);
    if (offset < 0 || end <= offset)
        return 0;
    return (uint32_t)((end - 1) / DBJ_PIECE - offset / DBJ_PIECE + 1);
}

static DBJournalKind parse(const unsigned char* data, size_t size, long file_length,
                           std::vector<DBJournalEntry>* entries, int* header_size,
                           const char** problem, long* began);

DBJournalKind DBJournalParse(const unsigned char* data, size_t size, long file_length,
                             std::vector<DBJournalEntry>* entries, int* header_size,
                             const char** problem)
{
    long began = -1;
    return DBJournalParse(data, size, file_length, entries, header_size, problem, &began);
}

DBJournalKind DBJournalParse(const unsigned char* data, size_t size, long file_length,
                             std::vector<DBJournalEntry>* entries, int* header_size,
                             const char** problem, long* began)
{
    const DBJournalKind kind =
        parse(data, size, file_length, entries, header_size, problem, began);
    if (kind != DBJvalid) {
        entries->clear();
        *header_size = 0;
    }
    return kind;
}

static DBJournalKind parse(const unsigned char* data, size_t size, long file_length,
                           std::vector<DBJournalEntry>* entries, int* header_size,
                           const char** problem, long* began)
{
    entries->clear();
    *header_size = 0;
    *problem = nullptr;
    *began = -1;
    if (size == 0)
        return DBJnone;
    // Whatever lacks a trailer that sums up all before it was cut short
    // (after a power cut even its first bytes may be missing).
    if (size < DBJ_PREAMBLE + DBJ_TRAILER) {
        *problem = "incomplete journal";
        return DBJtorn;
    }
    const unsigned char* t = data + size - DBJ_TRAILER;
    const uint64_t body = size - DBJ_TRAILER;
    if (std::memcmp(t, kTrailer, 8) != 0 || get64(t + 16) != body ||
        get64(t + 24) != DBJournalChecksum(data, body + 24, kFnvBasis)) {
        *problem = "incomplete journal";
        return DBJtorn;
    }
    if (std::memcmp(data, kPreamble, 8) != 0)
        return refuse(problem, "not a journal");
    const uint32_t version = get32(data + 8);
    if (version != 1 && version != DBJ_VERSION)
        return refuse(problem, "unknown journal version");
    const bool sums = version >= 2;
    const uint32_t hs = get32(data + 12);
    if (hs < sizeof kHeaderMagic || hs > DBH_MAXSIZE)
        return refuse(problem, "absurd header size");
    size_t at = DBJ_PREAMBLE;
    if (sums) {
        if (body - at < DBJ_IDENTITY || get64(data + at) > (uint64_t)kMaxFile)
            return refuse(problem, "absurd file length");
        *began = (long)get64(data + at);
        at += DBJ_IDENTITY;
    }
    const uint32_t count = get32(t + 8);
    if (count > body / DBJ_ENTRYHEAD)
        return refuse(problem, "absurd entry count");
    for (uint32_t k = 0; k < count; k++) {
        if (body - at < DBJ_ENTRYHEAD)
            return refuse(problem, "entries past the trailer");
        const uint64_t offset = get64(data + at);
        const uint32_t length = get32(data + at + 8);
        const uint32_t pieces = get32(data + at + 12);
        at += DBJ_ENTRYHEAD;
        if (length > body - at)
            return refuse(problem, "entries past the trailer");
        const char* bad = check_entry(offset, length, (int)hs, file_length, count, data + at);
        if (bad)
            return refuse(problem, bad);
        if (pieces != (sums ? DBJournalPieces((long)offset, length, *began) : 0))
            return refuse(problem, "sums of the replaced bytes miscounted");
        if ((uint64_t)pieces * 8 > body - at - length)
            return refuse(problem, "entries past the trailer");
        const unsigned char* before = sums ? data + at + length : nullptr;
        entries->push_back(DBJournalEntry{(long)offset, length, data + at, pieces, before});
        at += length + (size_t)pieces * 8;
    }
    if (at != body)
        return refuse(problem, "bytes between the entries and the trailer");
    *header_size = (int)hs;
    return count ? DBJvalid : DBJnone;
}

// ------------------------------------------------------------ binding

namespace {

// The descriptor behind a standard file buffer: libstdc++ keeps it in a
// protected member, reached here through a derived class's member pointer.
struct FileBufDescriptor : std::filebuf {
    static int Of(std::filebuf* buf)
    {
#ifdef __GLIBCXX__
        return (buf->*(&FileBufDescriptor::_M_file)).fd();
#else
        (void)buf;
        return -1;
#endif
    }
};

int stream_descriptor(std::iostream* stream)
{
    std::filebuf* buf = stream ? dynamic_cast<std::filebuf*>(stream->rdbuf()) : nullptr;
    return buf && buf->is_open() ? FileBufDescriptor::Of(buf) : -1;
}

// The path of an open file, checked to name that very file.
bool descriptor_path(int fd, std::string* out)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/')
        return false;
    target[n] = '\0';
    struct stat a, b;
    if (fstat(fd, &a) != 0 || stat(target, &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino || !S_ISREG(a.st_mode))
        return false;
    *out = target;
    return true;
}

bool sync_directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (d < 0)
        return false;
    const bool ok = dbj_calls.fsync(d) == 0;
    close(d);
    return ok;
}

} // namespace

DBJournal::DBJournal()
    : stream(nullptr), dbFd(-1), fd(-1), written(0), count(0), fileRunStart(0), fileRunEnd(-1),
      unapplied(false), fileEnd(-1), replayError(0), writtenAgain(false), headerSize(0),
      problem(nullptr), beganAt(-1)
{
}

DBJournal::~DBJournal()
{
    Unbind();
}

bool DBJournal::Bind(std::iostream* s)
{
    Unbind();
    const int d = stream_descriptor(s);
    std::string file;
    if (d < 0 || !descriptor_path(d, &file))
        return false;
    stream = s;
    dbFd = d;
    path = file + ".journal";
    return true;
}

void DBJournal::Close()
{
    if (fd < 0)
        return;
    struct stat st;
    const bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
    close(fd);
    fd = -1;
    if (empty && !unapplied)
        unlink(path.c_str());
}

void DBJournal::Unbind()
{
    Close();
    stream = nullptr;
    dbFd = -1;
    path.clear();
    unapplied = false;
    writtenAgain = false;
    keptAs.clear();
    Drop();
}

void DBJournal::Drop()
{
    writer.Abandon();
    image.clear();
    image.shrink_to_fit();
    entries.clear();
    headerSize = 0;
    beganAt = -1;
}

bool DBJournal::Fail(const char* what)
{
    dmessagef(DMCsystem, __FILE__, __LINE__, "%s '%s': %s", what, path.c_str(),
              std::strerror(errno));
    return false;
}

// ------------------------------------------------------------ opening

DBJournalKind DBJournal::Load(long file_length)
{
    Drop();
    problem = nullptr;
    if (!Active())
        return DBJnone;
    // The journal this binding wrote is read where it is, even when its
    // folder was deleted since.
    const bool own = fd < 0;
    const int j = own ? open(path.c_str(), O_RDONLY) : fd;
    if (j < 0) {
        if (errno == ENOENT)
            return DBJnone;
        problem = "cannot be read";
        return DBJbad;
    }
    struct stat st;
    DBJournalKind kind = DBJbad;
    problem = "cannot be read";
    if (fstat(j, &st) == 0 && st.st_size > kMaxJournal) {
        problem = "too large";
    } else if (fstat(j, &st) == 0) {
        image.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < image.size()) {
            const ssize_t r = pread(j, image.data() + got, image.size() - got, (off_t)got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        if (got == image.size())
            kind = DBJournalParse(image.data(), image.size(), file_length, &entries, &headerSize,
                                  &problem, &beganAt);
    }
    if (own)
        close(j);
    if (kind != DBJvalid)
        entries.clear();
    return kind;
}

bool DBJournal::HasHeader() const
{
    for (const DBJournalEntry& e : entries)
        if (e.offset == 0)
            return true;
    return false;
}

bool DBJournal::Replay()
{
    if (!Active() || entries.empty())
        return false;
    replayError = 0;
    struct stat st;
    const long before = fstat(dbFd, &st) == 0 ? (long)st.st_size : -1;
    stream->clear();
    errno = 0;
    // What reaches past the file's end goes first, as in a sync: a full
    // disk then stops the replay before it wrote over the file's bytes.
    for (int past = 1; past >= 0 && *stream; past--)
        for (const DBJournalEntry& e : entries) {
            if ((e.offset + (long)e.length > before) != (past == 1))
                continue;
            stream->seekp(e.offset);
            stream->write(reinterpret_cast<const char*>(e.data), e.length);
            if (!*stream)
                break;
        }
    if (*stream)
        stream->flush();
    if (!*stream)
        return FailReplay(errno ? errno : EIO, before);
    if (dbj_calls.fsync(dbFd) != 0) {
        replayError = errno;
        return Fail("Cannot sync database after journal");
    }
    unapplied = false;
    return true;
}

// What a failed replay added to the file goes again (the journal holds it
// all): a full disk keeps its last bytes for the rest of the program.
bool DBJournal::FailReplay(int err, long before)
{
    stream->clear();
    struct stat st;
    // A failure here costs the space only: the journal still holds it all.
    if (before >= 0 && fstat(dbFd, &st) == 0 && st.st_size > before)
        (void)!::ftruncate(dbFd, before);
    replayError = err;
    dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot replay database journal '%s': %s",
              path.c_str(), std::strerror(err));
    errno = err;
    return false;
}

bool DBJournal::Remove()
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    Drop();
    unapplied = false;  // nothing is left to finish
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return Fail("Cannot remove database journal");
    return true;
}

// ------------------------------------------------------------ syncing

bool DBJournal::Open()
{
    if (fd >= 0)
        return dbj_calls.ftruncate(fd, 0) == 0 || Fail("Cannot write database journal");
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail("Cannot create database journal");
    // A journal the directory forgets after a power cut protects nothing.
    if (!sync_directory_of(path))
        return Fail("Cannot sync the directory of database journal");
    return true;
}

std::string DBJournal::FilePath() const
{
    return path.substr(0, path.size() - std::strlen(".journal"));
}

// A database file removed while open (its folder deleted) takes every
// write and keeps none: its changes would go with it at the close, and
// the journal, held open, would not notice either.
bool DBJournal::Removed() const
{
    struct stat st;
    return Active() && fstat(dbFd, &st) == 0 && st.st_nlink == 0;
}

bool DBJournal::TakeWrittenAgain(std::string* kept)
{
    if (!writtenAgain)
        return false;
    writtenAgain = false;
    *kept = keptAs;
    return true;
}

// "Trip-found.qvc", "Trip-found-2.qvc"...
std::string DBFreeName(const std::string& file, const char* tag)
{
    const size_t slash = file.rfind('/');
    const size_t from = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = file.rfind('.');
    const bool suffixed = dot != std::string::npos && dot > from;
    const std::string stem = suffixed ? file.substr(0, dot) : file;
    const std::string suffix = suffixed ? file.substr(dot) : std::string();
    for (int k = 1; k <= 1000; k++) {
        const std::string name =
            stem + tag + (k > 1 ? "-" + std::to_string(k) : std::string()) + suffix;
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    errno = EEXIST;
    return std::string();
}

namespace {

std::string free_name(const std::string& file)
{
    return DBFreeName(file, "-found");
}

std::string folder_of(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == 0 ? "/" : file.substr(0, slash);
}

// The first length bytes of from into to.
bool copy_bytes(int from, int to, off_t length)
{
    std::vector<unsigned char> buf(1 << 20);
    for (off_t at = 0; at < length;) {
        const size_t want = (size_t)std::min<off_t>(length - at, (off_t)buf.size());
        if (!read_at(from, buf.data(), want, (long)at) ||
            !DBJournalWriteAll(to, buf.data(), want))
            return false;
        at += (off_t)want;
    }
    return true;
}

// A new file beside file holding the bytes of the descriptor db, synced;
// "" when it could not be made (errno says why, nothing is left behind).
std::string copy_beside(int db, const std::string& file)
{
    struct stat st;
    if (fstat(db, &st) != 0)
        return std::string();
    std::string temp = file + ".XXXXXX";
    const int t = mkostemp(&temp[0], O_CLOEXEC);
    if (t < 0)
        return std::string();
    const bool ok = fchmod(t, st.st_mode & 07777) == 0 && copy_bytes(db, t, st.st_size) &&
                    dbj_calls.fsync(t) == 0;
    const int error = errno;
    close(t);
    if (ok)
        return temp;
    unlink(temp.c_str());
    errno = error;
    return std::string();
}

} // namespace

// Made beside target under a passing name and linked in at the end, so
// that target never holds a part of the file, nor replaces one there.
bool DBCopyWhole(int db, const std::string& target)
{
    const std::string temp = copy_beside(db, target);
    if (temp.empty())
        return false;
    bool ok = link(temp.c_str(), target.c_str()) == 0;
    if (ok && !sync_directory_of(target)) {
        ok = false;
        const int error = errno;
        unlink(target.c_str());
        errno = error;
    }
    const int error = errno;
    unlink(temp.c_str());
    errno = error;
    return ok;
}

namespace {

bool say_not_written_again(const std::string& file)
{
    dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot write database file '%s' again: %s",
              file.c_str(), std::strerror(errno));
    return false;
}

} // namespace

// The removed file is written again whole at its path from its open
// descriptor, which still reads every byte of its last write, so nothing
// of it nor the changes that follow is lost. Whatever lies at the path
// now (an older copy put back, another catalog) is never written into as
// if it were the removed file: it is kept aside under a free name.
bool DBJournal::WriteAgain()
{
    const std::string file = FilePath();
    struct stat st;
    if (stat(folder_of(file).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Database file '%s' was removed: %s",
                  file.c_str(), std::strerror(ENOENT));
        return false;
    }
    const std::string temp = copy_beside(dbFd, file);
    if (temp.empty())
        return say_not_written_again(file);
    std::string kept;
    if (lstat(file.c_str(), &st) == 0) {
        kept = free_name(file);
        if (kept.empty() || rename(file.c_str(), kept.c_str()) != 0) {
            const int error = errno;
            unlink(temp.c_str());
            dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot keep '%s' aside: %s", file.c_str(),
                      std::strerror(error));
            return false;
        }
    }
    if (rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        if (!kept.empty())
            rename(kept.c_str(), file.c_str());
        errno = error;
        return say_not_written_again(file);
    }
    if (!Reattach(file))
        return false;
    keptAs = kept;
    writtenAgain = true;
    const std::string aside =
        kept.empty() ? "" : "; the file found there is kept as '" + kept + "'";
    dmessagef(DMCinfo, __FILE__, __LINE__, "Wrote database file '%s' again%s", file.c_str(),
              aside.c_str());
    return true;
}

// The removed file's changes since its last good write are in memory,
// not in it: they follow by the next sync, into the new file.
bool DBJournal::MoveRemovedTo(const std::string& target)
{
    if (!Removed())
        return false;
    // A sync cut short is finished in the removed file first: copied as it
    // is, the new file would be a part of each.
    if (unapplied) {
        struct stat st;
        if (fstat(dbFd, &st) != 0 || Load((long)st.st_size) != DBJvalid || !Replay())
            return false;
        Drop();
        unapplied = false;
    }
    if (!DBCopyWhole(dbFd, target)) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot keep database file as '%s': %s",
                  target.c_str(), std::strerror(errno));
        return false;
    }
    if (!Reattach(target))
        return false;
    path = target + ".journal";
    unapplied = false;
    return true;
}

// The stream goes over to the file now at the path; the journal held open
// went with the folder, and the next sync makes a new one.
bool DBJournal::Reattach(const std::string& file)
{
    std::filebuf* buf = dynamic_cast<std::filebuf*>(stream->rdbuf());
    buf->close();
    stream->clear();
    writer.Abandon();
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    dbFd = -1;
    if (!buf->open(file.c_str(), std::ios::in | std::ios::out | std::ios::binary)) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot open database file '%s' again: %s",
                  file.c_str(), std::strerror(errno));
        return false;
    }
    dbFd = FileBufDescriptor::Of(buf);
    return dbFd >= 0;
}

bool DBJournal::Begin(int header_size)
{
    if (!Active())
        return false;
    // A journal whose writes did not all reach the file is finished first:
    // emptying it would leave the file half-written.
    if (unapplied) {
        stream->clear();
        stream->seekg(0, std::ios::end);
        const long length = (long)stream->tellg();
        if (Load(length) != DBJvalid || !Replay())
            return false;
        Drop();
    }
    if (Removed() && !WriteAgain())
        return false;
    struct stat st;
    fileEnd = fstat(dbFd, &st) == 0 ? (long)st.st_size : -1;
    if (!Open())
        return false;
    if (lseek(fd, 0, SEEK_SET) != 0)
        return Fail("Cannot write database journal");
    writer.Begin(fd, kFnvBasis);
    written = 0;
    count = 0;
    fileRunStart = 0;
    fileRunEnd = -1;
    if (fileEnd < 0)
        return Fail("Cannot measure database file for its journal");
    unsigned char pre[DBJ_PREAMBLE + DBJ_IDENTITY] = {0};
    std::memcpy(pre, kPreamble, 8);
    put32(pre + 8, DBJ_VERSION);
    put32(pre + 12, (uint32_t)header_size);
    put64(pre + 16, (uint64_t)fileEnd);
    return Put(pre, sizeof pre);
}

bool DBJournal::Put(const void* data, size_t length)
{
    written += length;
    return writer.Put(data, length) || Fail("Cannot write database journal");
}

bool DBJournal::Add(long offset, const void* data, size_t length)
{
    std::vector<unsigned char> sums;
    if (!SumsBefore(offset, length, &sums))
        return Fail("Cannot read database file for its journal");
    unsigned char head[DBJ_ENTRYHEAD] = {0};
    put64(head, (uint64_t)offset);
    put32(head + 8, (uint32_t)length);
    put32(head + 12, (uint32_t)(sums.size() / 8));
    count++;
    return Put(head, sizeof head) && Put(data, length) &&
           (sums.empty() || Put(sums.data(), sums.size()));
}

namespace {

// The sum of each piece of bytes (which start at file offset at) between
// the file's pages.
void piece_sums(const unsigned char* bytes, long at, size_t length,
                std::vector<unsigned char>* out)
{
    for (size_t done = 0; done < length;) {
        const long page_end = ((at + (long)done) / DBJ_PIECE + 1) * DBJ_PIECE;
        const size_t n = std::min(length - done, (size_t)(page_end - (at + (long)done)));
        unsigned char sum[8];
        put64(sum, DBJournalChecksum(bytes + done, n, kFnvBasis));
        out->insert(out->end(), sum, sum + 8);
        done += n;
    }
}

} // namespace

// The file's own bytes an image replaces, summed piece by piece: what
// lets a replay tell this file from another put at its path.
bool DBJournal::SumsBefore(long offset, size_t length, std::vector<unsigned char>* sums) const
{
    const long end = std::min(offset + (long)length, fileEnd);
    if (end <= offset)
        return true;
    std::vector<unsigned char> old((size_t)(end - offset));
    if (!read_at(dbFd, old.data(), old.size(), offset))
        return false;
    piece_sums(old.data(), offset, old.size(), sums);
    return true;
}

bool DBJournal::Belongs()
{
    if (beganAt < 0)
        return true;
    struct stat st;
    if (fstat(dbFd, &st) != 0 || st.st_size < beganAt)
        return false;
    for (const DBJournalEntry& e : entries) {
        if (e.pieces == 0)
            continue;
        const size_t n = (size_t)(std::min(e.offset + (long)e.length, beganAt) - e.offset);
        std::vector<unsigned char> now(n), sums, theirs;
        if (!read_at(dbFd, now.data(), n, e.offset))
            return false;
        piece_sums(now.data(), e.offset, n, &sums);
        piece_sums(e.data, e.offset, n, &theirs);
        for (uint32_t k = 0; k < e.pieces; k++) {
            const unsigned char* s = sums.data() + 8 * k;
            if (std::memcmp(s, e.before + 8 * k, 8) != 0 &&
                std::memcmp(s, theirs.data() + 8 * k, 8) != 0)
                return false;
        }
    }
    return true;
}

bool DBJournal::KeepAside(std::string* kept)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    Drop();
    *kept = DBFreeName(path, "-not-replayed");
    if (kept->empty() || rename(path.c_str(), kept->c_str()) != 0)
        return Fail("Cannot keep database journal aside");
    return true;
}

bool DBJournal::Commit()
{
    unsigned char t[DBJ_TRAILER] = {0};
    std::memcpy(t, kTrailer, 8);
    put32(t + 8, count);
    put64(t + 16, written);
    put64(t + 24, DBJournalChecksum(t, 24, writer.Sum()));
    if (!writer.Finish(t, sizeof t))
        return Fail("Cannot write database journal");
    if (dbj_calls.fdatasync(fd) != 0)
        return Fail("Cannot sync database journal");
    return true;
}

// Neighbouring writes are handed on together, a mebibyte or so at a time.
void DBJournal::Written(long offset, size_t length)
{
    if (!Active())
        return;
    if (offset != fileRunEnd) {
        if (fileRunEnd > fileRunStart)
            DBStartWriteback(dbFd, fileRunStart, (size_t)(fileRunEnd - fileRunStart));
        fileRunStart = offset;
        fileRunEnd = offset;
    }
    fileRunEnd += (long)length;
    if (fileRunEnd - fileRunStart >= (1L << 20)) {
        DBStartWriteback(dbFd, fileRunStart, (size_t)(fileRunEnd - fileRunStart));
        fileRunStart = fileRunEnd;
    }
}

bool DBJournal::Finish(bool wrote)
{
    if (wrote && dbj_calls.fsync(dbFd) != 0) {
        Fail("Cannot sync database");
        wrote = false;
    }
    if (!wrote) {
        unapplied = true;  // replayed before the next sync or at the next open
        return false;
    }
    if (dbj_calls.ftruncate(fd, 0) != 0)
        return Fail("Cannot empty database journal");
    return true;
}

// Only bytes past the file's old end were written, so cutting them off
// leaves the file as the last good sync did; the journal, emptied after
// that, is not replayed over it. A kill in between replays it whole.
bool DBJournal::Unwind()
{
    if (!Active() || fd < 0 || fileEnd < 0)
        return false;
    const int err = errno;
    stream->clear();
    const bool ok = ::ftruncate(dbFd, fileEnd) == 0 && dbj_calls.fsync(dbFd) == 0 &&
                    dbj_calls.ftruncate(fd, 0) == 0;
    unapplied = !ok;
    errno = err;
    return ok;
}
