// The rename journal (layout and rules in prename_journal.h).

#include "prename_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dmessage.h"
#include "lumicorder.h"
#include "pfileid.h"
#include "prename.h"
#include "quorvex.h"
#include "system.h"

// Guards file renames by writing each one to a file beside the catalog before it happens, and
// undoes the unfinished ones at a later opening. A writer calls Begin, then List ahead of the
// renames, then Finish; Keep closes the file and leaves it in place. The object's path doubles as
// its state: while it is empty, List and Finish do nothing. The reading half shares only the path
// rule, the head line and the entry format with the writer. It loads the whole file, parses it,
// walks the entries backwards and finally deletes the file.
const char kRenameJournalHead[] = "Brevantoria renames 1\n";

std::string renameJournalPath(const char* catalogPath)
{
    return std::string(catalogPath ? catalogPath : "") + ".renaming";
}

// ------------------------------------------------------------ writing

std::string renameJournalEntries(const std::vector<RenamePair>& pairs)
{
    std::string bytes;
    for (const RenamePair& p : pairs) {
        bytes.append(p.from).push_back('\0');
        bytes.append(p.to).push_back('\0');
    }
    return bytes;
}

// Closes the file but leaves path set, so after a failure a later List fails again on fd < 0
// instead of passing as if no journal were needed.
bool RenameJournal::Failed()
{
    dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot write rename journal '%s'", path.c_str());
    Keep();
    return false;
}

bool RenameJournal::Begin(PContext* ctx)
{
    if (ctx->ReadOnly())
        return true;
    path = renameJournalPath(ctx->GetDBPath());
    // Non-blocking, so that a pipe put in its place cannot stop the
    // program; appending, so that renames whose catalog change is not yet
    // synced stay listed.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
              0600);
    struct stat st;
    // O_NOFOLLOW makes the open fail on a symbolic link; the S_ISREG test turns away the other
    // things a name can stand for, such as a pipe or a device.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Failed();
    const size_t headSize = sizeof kRenameJournalHead - 1;
    // Only an empty file gets the head; one with bytes in it is taken as begun earlier and is
    // appended to. The folder is synced too, since syncing a new file does not by itself make its
    // name last.
    if (st.st_size == 0 && (!writeall(fd, kRenameJournalHead, headSize) || fdatasync(fd) != 0 ||
                            !SyncFolder(folderPart(path))))
        return Failed();
    return true;
}

bool RenameJournal::List(const std::vector<RenamePair>& pairs)
{
    if (path.empty())
        return true;
    std::vector<RenamePair> fresh;
    // Pairs are compared with earlier calls only. One given twice in the same call is written
    // twice, which does no harm: once the first is put back, its source name is taken and the
    // second is passed over.
    for (const RenamePair& p : pairs)
        if (!listed.count({p.from, p.to}))
            fresh.push_back(p);
    if (fresh.empty())
        return true;
    const std::string bytes = renameJournalEntries(fresh);
    struct stat st;
    // The size is checked before any byte is written, so a batch that would pass the limit is
    // refused whole and the file stays within what parseRenameJournal accepts.
    if (fd < 0 || fstat(fd, &st) != 0 || (size_t)st.st_size + bytes.size() > REN_JOURNALMAX ||
        !writeall(fd, bytes.data(), bytes.size()) || fdatasync(fd) != 0)
        return Failed();
    // Remembered only after the sync succeeded, so a pair that List skips is known to be on disk.
    for (const RenamePair& p : fresh)
        listed.insert({p.from, p.to});
    return true;
}

bool RenameJournal::List(const std::string& from, const std::string& to)
{
    return List(std::vector<RenamePair>{{from, to}});
}

// May be called repeatedly: fd becomes -1 after the first close. Failed, Finish and the destructor
// all rely on this.
void RenameJournal::Keep()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void RenameJournal::Finish(PContext* ctx)
{
    if (path.empty())
        return;
    Keep();
    // The entries may go only when the catalog is synced; before that they are the sole way back.
    // Path and list are cleared either way, so the object needs a new Begin before it lists again.
    if (ctx->SyncDB())
        unlink(path.c_str());
    path.clear();
    listed.clear();
}

// ------------------------------------------------------------ reading

bool renamePairUsable(const RenamePair& pair)
{
    const std::string folder = folderPart(pair.from);
    return !pair.from.empty() && pair.from[0] == '/' && pair.from.size() <= REN_PATHMAX &&
           pair.to.size() <= REN_PATHMAX && folderPart(pair.to) == folder &&
           bareFileName(namePart(pair.from).c_str()) && bareFileName(namePart(pair.to).c_str()) &&
           pair.from != pair.to;
}

// Returns false in every case, so a caller can report and fail in one statement. The first fault
// is kept and later ones do not replace it.
static bool Problem(std::string* problem, const char* what)
{
    if (problem && problem->empty())
        *problem = what;
    return false;
}

// One path up to its NUL from *at: 1 read, 0 the bytes ended first, -1
// too long.
static int ReadPath(const char* data, size_t size, size_t* at, std::string* out)
{
    const void* nul = std::memchr(data + *at, 0, size - *at);
    // With no NUL left, more than REN_PATHMAX remaining bytes cannot be a path that was merely cut
    // short, so that counts as a fault; fewer can.
    if (!nul)
        return size - *at > REN_PATHMAX ? -1 : 0;
    const size_t n = (size_t)(static_cast<const char*>(nul) - (data + *at));
    if (n > REN_PATHMAX)
        return -1;
    out->assign(data + *at, n);
    *at += n + 1;
    return 1;
}

bool parseRenameJournal(const char* data, size_t size, std::vector<RenamePair>* pairs,
                        std::string* problem)
{
    const size_t headSize = sizeof kRenameJournalHead - 1;
    if (size > REN_JOURNALMAX)
        return Problem(problem, "too large");
    // Comparing only the bytes present accepts a journal cut off inside its head: 5 matching bytes
    // of the 22 pass, and the loop below then starts past the end and reads no entry.
    if (size > 0 && std::memcmp(data, kRenameJournalHead, std::min(size, headSize)) != 0)
        return Problem(problem, "not a rename journal");
    bool clean = true;
    RenamePair pair;
    for (size_t at = headSize; at < size;) {
        const int from = ReadPath(data, size, &at, &pair.from);
        // When the source could not be read its result is copied, so the target is not read from a
        // wrong position.
        const int to = from > 0 ? ReadPath(data, size, &at, &pair.to) : from;
        if (from == 0 || to == 0)
            break;
        if (from < 0 || to < 0)
            return Problem(problem, "path too long");
        // An unusable entry is skipped and the reading goes on; only a cut or an overlong path
        // ends the loop.
        if (renamePairUsable(pair))
            pairs->push_back(pair);
        else
            clean = Problem(problem, "not a rename within one folder");
    }
    return clean;
}

// ------------------------------------------------------------ putting back

// Whether a catalog record names path's file, in its folder or in one of
// its earlier folders (a copy renamed with it), and has the identity of
// the file now called otherwise.
static bool CatalogNames(PContext* ctx, const std::string& path, int hash, int bytes)
{
    DBRecord probe(&PDBFInfo);
    probe.SetField(PDBFfile, namePart(path).c_str());
    probe.SetField(PDBFhashval, hash);
    probe.SetField(PDBFnbytes, bytes);
    DBRecordList found(ctx->GetDB()->GetHeader(), 0);
    findCatalogRecords(ctx, probe, &found);
    const std::string folder = folderPart(path);
    for (int k = 0; k < found.GetSize(); k++) {
        const DBField& location = PDBgetField(found[k], PDBFlocation);
        // Location can hold several folders, and one equal to the path's folder is enough.
        for (int v = 0; v < location.GetNV(); v++)
            if (location.GetDT() == DBDTstring && folder == location.GetString(v))
                return true;
    }
    return false;
}

// true when the file listed at pair.to went back to pair.from.
static bool PutBack(PContext* ctx, const RenamePair& pair)
{
    struct stat st;
    // lstat does not follow links, so even a dangling link counts as occupying the source name.
    // These cheap tests come before the whole file is hashed.
    if (lstat(pair.from.c_str(), &st) == 0 || lstat(pair.to.c_str(), &st) != 0)
        return false;
    int hash = 0, bytes = 0;
    // The file is hashed under its present name but looked up under its old one. If the catalog
    // already holds the new name, nothing matches and the finished rename stands.
    if (!PhashFile(&hash, &bytes, pair.to.c_str()) || !CatalogNames(ctx, pair.from, hash, bytes))
        return false;
    return imgRenameBytes(pair.to, pair.from);
}

static void BadJournal(const std::string& path, const std::string& problem)
{
    dmessagef(DMCdata, __FILE__, __LINE__, "Bad rename journal '%s' (%s)", path.c_str(),
              problem.c_str());
}

// The journal's bytes, at most one past the largest size allowed.
static std::string ReadAll(int fd)
{
    std::string bytes;
    char chunk[65536];
    while (bytes.size() <= REN_JOURNALMAX) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, (size_t)n);
    }
    return bytes;
}

// Puts back what the open journal lists, the last rename first (a name
// freed by one rename may have been taken by a later one); the folders
// renamed in.
static int PutBackListed(PContext* ctx, int fd, const std::string& path,
                         std::set<std::string>* folders)
{
    const std::string bytes = ReadAll(fd);
    std::vector<RenamePair> pairs;
    std::string problem;
    // A fault is only reported; the pairs read before it are still put back.
    if (!parseRenameJournal(bytes.data(), bytes.size(), &pairs, &problem))
        BadJournal(path, problem);
    int count = 0;
    // Example: a to b, then c to a. Going backwards, a returns to c first, which frees the name a
    // for b.
    for (size_t k = pairs.size(); k-- > 0;) {
        if (PutBack(ctx, pairs[k])) {
            count++;
            folders->insert(folderPart(pairs[k].from));
        }
    }
    return count;
}

int putBackInterruptedRenames(PContext* ctx)
{
    if (ctx->ReadOnly())
        return 0;
    const std::string path = renameJournalPath(ctx->GetDBPath());
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // No journal is the ordinary case and is silent; any other failure to open is reported below.
    if (fd < 0 && errno == ENOENT)
        return 0;
    struct stat st;
    int count = 0;
    std::set<std::string> folders;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        BadJournal(path, "not a regular file");
        if (fd >= 0)
            close(fd);
    } else {
        count = PutBackListed(ctx, fd, path, &folders);
        close(fd);
    }
    // The names put back must outlast the journal.
    for (const std::string& folder : folders)
        SyncFolder(folder);
    // Removed whatever the outcome, so entries passed over are not tried again. For a symbolic
    // link this removes the link, not what it points to.
    unlink(path.c_str());
    if (count > 0)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Put back %d file(s) of an interrupted rename",
                  count);
    return count;
}
