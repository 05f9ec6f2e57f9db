#include "lumicorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "../compat/bvcompat.h"
#include "dbworkers.h"
#include "dmessage.h"
#include "pfileid.h"
#include "pstrings.h"
#include "quorvex.h"

// ------------------------------------------------------------ write lock

static const char kLockText[] = "Catalog write lock held by process %d";

static const char* host_name()
{
    static char host[129];
    static bool known = false;
    if (!known) {
        if (gethostname(host, sizeof host - 1) != 0)
            host[0] = '\0';
        host[sizeof host - 1] = '\0';
        known = true;
    }
    return host;
}

bool PContext::LockPath(char* out, int size, const char* dbPath)
{
    if (!out || size < 1 || !dbPath || !*dbPath)
        return false;
    const char* suffix = PgetSuffix(dbPath);
    std::string lock = suffix ? std::string(dbPath, (size_t)(suffix - dbPath)) + "lock"
                              : std::string(dbPath) + ".lock";
    if ((int)lock.size() >= size)
        return false;  // a shortened lock path would name another file
    std::memcpy(out, lock.c_str(), lock.size() + 1);
    return true;
}

// The holder named by an existing lock file: -1 unreadable, -2 not a lock
// (text that does not begin with the lock text: a user's file that happens
// to sit at the lock path, never removed), 0 empty or no process named;
// host receives the text after " on ".
static int read_lock(const char* path, char* host, size_t hostSize)
{
    host[0] = '\0';
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    char text[257];
    const ssize_t n = read(fd, text, 256);
    close(fd);
    if (n < 0)
        return -1;
    text[n] = '\0';
    if (n > 0 && text[n - 1] == '\n')
        text[n - 1] = '\0';
    // A cut-off lock text (a crash while writing it) is still ours.
    static const size_t kLockWords = sizeof kLockText - 3;  // without "%d"
    if (std::strncmp(text, kLockText, std::min(std::strlen(text), kLockWords)) != 0)
        return -2;
    int pid = 0;
    if (std::sscanf(text, kLockText, &pid) != 1)
        pid = 0;
    const char* on = std::strstr(text, " on ");
    if (on)
        strlcpy(host, on + 4, hostSize);
    return pid;
}

// Whether a thread's stat line (/proc/<pid>/task/<tid>/stat) says it is a
// zombie or dead, or on its way out (the kernel's PF_EXITING flag): such a
// thread never runs the program again.
static bool thread_gone(const char* statPath)
{
    const int fd = open(statPath, O_RDONLY);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // The name in parentheses may hold anything, a ')' too.
    const char* end = std::strrchr(text, ')');
    char state = '\0';
    unsigned flags = 0;
    if (!end || std::sscanf(end + 1, " %c %*d %*d %*d %*d %*d %u", &state, &flags) != 2)
        return false;
    const unsigned kExiting = 0x4;
    return state == 'Z' || state == 'X' || state == 'x' || (flags & kExiting);
}

// A killed process keeps its id while the kernel tears it down and until
// its parent reaps it, a second or more: no thread of it will write
// again. Where /proc does not tell, the process counts as running.
static bool holder_exiting(int pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
    if (!dir)
        return false;
    int threads = 0;
    while (const dirent* e = readdir(dir.get())) {
        if (e->d_name[0] == '.')
            continue;
        if (!thread_gone((tasks + "/" + e->d_name + "/stat").c_str()))
            return false;
        threads++;
    }
    return threads > 0;
}

// Only a positive process id of this host that provably no longer runs,
// or is being torn down, gives up its lock; a live process of another
// user answers EPERM.
static bool holder_dead(int pid, const char* holderHost)
{
    if (pid <= 0 || std::strcmp(holderHost, host_name()) != 0)
        return false;
    return (kill((pid_t)pid, 0) == -1 && errno == ESRCH) || holder_exiting(pid);
}

static int create_lock(const char* path)
{
    return open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
}

// Writes the lock text into a new lock file and closes it.
static bool put_lock_text(int fd)
{
    char line[512];
    int len = std::snprintf(line, sizeof line, kLockText, (int)getpid());
    if (host_name()[0])
        len += std::snprintf(line + len, sizeof line - (size_t)len, " on %s", host_name());
    len += std::snprintf(line + len, sizeof line - (size_t)len, "\n");
    const bool written = write(fd, line, (size_t)len) == (ssize_t)len;
    close(fd);
    return written;
}

bool PContext::WriteLock(char* lockPath, const char* dbPath)
{
    if (!lockPath)
        return false;
    if (lockPath[0]) {
        std::remove(lockPath);
        lockPath[0] = '\0';
    }
    if (!dbPath || !*dbPath || !LockPath(lockPath, PCX_PATHLEN, dbPath))
        return false;
    host_name();
    int fd = create_lock(lockPath);
    if (fd < 0) {
        char holderHost[257];
        const int pid = read_lock(lockPath, holderHost, sizeof holderHost);
        const bool takeover = pid >= 0 && (pid == 0 || holder_dead(pid, holderHost)) &&
                              std::remove(lockPath) == 0;
        if (takeover)
            fd = create_lock(lockPath);
        if (fd < 0) {
            dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot capture lock file '%s'", lockPath);
            lockPath[0] = '\0';
            return false;
        }
        dmessage(DMCinfo, "Ignoring previous DB lock (dead process)", __FILE__, __LINE__);
    }
    if (!put_lock_text(fd)) {
        std::remove(lockPath);
        dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot capture lock file '%s'", lockPath);
        lockPath[0] = '\0';
        return false;
    }
    return true;
}

// A catalog file removed while open went with its lock, its folder
// deleted: before a sync writes the file again at its path the lock is
// taken again, so that no other process opens it for writing meanwhile.
// A lock another process holds there now keeps the path from this one.
static bool retake_lock(const char* lockPath, const DBHeader& header)
{
    if (!lockPath[0] || !header.Journal()->Removed())
        return true;
    const int fd = create_lock(lockPath);
    if (fd >= 0)
        return put_lock_text(fd);
    if (errno == ENOENT)
        return true;  // no folder yet: the sync says the file was removed
    char holderHost[257];
    if (read_lock(lockPath, holderHost, sizeof holderHost) == (int)getpid() &&
        std::strcmp(holderHost, host_name()) == 0)
        return true;
    dmessagef(DMCresource, __FILE__, __LINE__, "Cannot capture lock file '%s'", lockPath);
    return false;
}

// A lock of this process, left where the removed catalog was (taken
// again for a sync that then failed), goes with the catalog's move.
static void release_own_lock(char* lockPath)
{
    char holderHost[257];
    if (lockPath[0] && read_lock(lockPath, holderHost, sizeof holderHost) == (int)getpid() &&
        std::strcmp(holderHost, host_name()) == 0)
        std::remove(lockPath);
    lockPath[0] = '\0';
}

// ------------------------------------------------------------ life

PContext::PContext() : unsyncedLimit(32), syncPeriod(8), countdown(8)
{
    dbLock[0] = shadowLock[0] = dbName[0] = dbPath[0] = '\0';
}

// The files are closed before their locks go, so no other process
// writes while this one still does.
PContext::~PContext()
{
    CloseShadow();
    CloseDB();
    WriteLock(shadowLock, nullptr);
    WriteLock(dbLock, nullptr);
    ClearState();
}

void PContext::SetSyncPolicy(int limit, int period)
{
    unsyncedLimit = limit;
    syncPeriod = period > 0 ? period : 1;
    countdown = syncPeriod;
}

bool PContext::Ready() const
{
    return dbName[0] != '\0' && db.Ready();
}

bool PContext::ReadOnly() const
{
    return !Ready() || db.ReadOnly();
}

bool PContext::ShadowReady() const
{
    return shadowDB.GetHeader() && shadowDB.Ready();
}

bool PContext::Unique()
{
    if (Ready())
        unique = dbHeader.Unique();
    return unique;
}

void PContext::SetUnique(bool flag)
{
    unique = flag;
    if (ReadOnly())
        return;
    db.ClearChanges();
    dbHeader.SetUnique(flag);
}

bool PContext::SyncDB()
{
    const bool catalog = SyncCatalog();
    return SyncShadow() && catalog;
}

bool PContext::SyncCatalog()
{
    countdown = syncPeriod;
    catalogUnwritten = !(ReadOnly() || (retake_lock(dbLock, dbHeader) && db.Sync()));
    return !catalogUnwritten;
}

bool PContext::SyncShadow()
{
    if (!shadowUnsynced || !ShadowReady())
        return true;
    shadowUnsynced = !(retake_lock(shadowLock, shadowHeader) && shadowDB.Sync());
    return !shadowUnsynced;
}

bool PContext::KeepRemovedCatalogAt(const std::string& target)
{
    if (!CatalogRemoved() || target.size() >= PCX_PATHLEN ||
        !dbHeader.Journal()->MoveRemovedTo(target))
        return false;
    release_own_lock(dbLock);
    WriteLock(dbLock, target.c_str());  // without it the file is still kept
    dmessagef(DMCinfo, __FILE__, __LINE__, "Kept catalog '%s', whose file was removed, as '%s'",
              dbPath, target.c_str());
    strlcpy(dbPath, target.c_str(), sizeof dbPath);
    return SyncCatalog();
}

bool PContext::TakeWrittenAgain(std::string* path, std::string* kept)
{
    if (Ready() && dbHeader.Journal()->TakeWrittenAgain(kept)) {
        *path = dbPath;
        return true;
    }
    if (ShadowReady() && shadowHeader.Journal()->TakeWrittenAgain(kept)) {
        *path = shadowPath;
        return true;
    }
    return false;
}

void PContext::Changed()
{
    if (changeHook)
        changeHook();
}

bool PContext::ClearUndo()
{
    if (ReadOnly())
        return false;
    countdown = syncPeriod;
    return db.ClearChanges();
}

// ------------------------------------------------------------ opening

void PContext::DropDB(bool releaseLock)
{
    damage.clear();
    db.Close();  // a damaged block was said as such: not as a failed close
    db.Init(nullptr, nullptr, true);
    dbHeader.Attach(nullptr, true);
    dbStream.close();
    dbStream.clear();
    dbOverlay.Close();
    if (releaseLock)
        WriteLock(dbLock, nullptr);
}

static void last_name(char* out, int size, const char* path)
{
    const char* name = PgetFilename(path);
    const char* suffix = PgetSuffix(path);
    size_t n = suffix ? (size_t)(suffix - 1 - name) : std::strlen(name);
    if (n >= (size_t)size)
        n = (size_t)size - 1;
    std::memcpy(out, name, n);
    out[n] = '\0';
}

// Why a catalog file was cut short, or null when it ends where a finished
// write leaves it. A cut file is never written: its empty pages would go
// over what is left of its records.
static const char* cut_reason(std::iostream* s, long headerSize)
{
    s->clear();
    s->seekg(0, std::ios::end);
    const long length = (long)s->tellg();
    s->clear();
    switch (DBFitOfLength(headerSize, length)) {
    case DBFinHeader:
        return "it ends inside its header";
    case DBFinBlock:
        return "it ends inside a block";
    default:
        return nullptr;
    }
}

// Gives up the writable stream and the write lock, and attaches the same
// file for reading alone.
bool PContext::ReattachReadOnly(const char* path)
{
    dbHeader.Attach(nullptr, true);
    dbStream.close();
    dbStream.clear();
    WriteLock(dbLock, nullptr);
    dbStream.open(path, std::ios::in | std::ios::binary);
    return dbStream.is_open() && dbHeader.Attach(&dbStream, true) > 0;
}

// A catalog whose interrupted sync cannot be finished now (a full disk) is
// read as its journal leaves it, read-only: its records shown, nothing
// written, the journal kept for an open that can finish it.
bool PContext::AttachUnfinished(const char* path)
{
    const std::string why = dbHeader.Unfinished();
    if (why.empty())
        return false;
    dbHeader.Attach(nullptr, true);
    dbStream.close();
    dbStream.clear();
    WriteLock(dbLock, nullptr);
    if (!dbOverlay.Open(path) || dbHeader.Attach(&dbOverlay, true) < 1)
        return false;
    damage = std::string("catalog '") + path + "' opens read-only: " + why;
    dmessagef(DMCsystem, __FILE__, __LINE__, "%s", damage.c_str());
    return true;
}

bool PContext::OpenDB(const char* path, bool readOnly)
{
    countdown = syncPeriod;
    if (!readOnly && dbLock[0] && path && std::strcmp(path, dbPath) == 0 && Ready()) {
        ClearUndo();
        Recatalog();
        return true;
    }
    CloseDB();
    if (!path || !*path)
        return false;
    char lock[PCX_PATHLEN];
    if (std::strlen(path) >= PCX_PATHLEN || !LockPath(lock, sizeof lock, path)) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open database '%s'", path);
        return false;
    }
    bool ro = readOnly;
    if (!readOnly && WriteLock(dbLock, path)) {
        dbStream.open(path, std::ios::in | std::ios::out | std::ios::binary);
        if (!dbStream.is_open()) {
            dbStream.clear();
            dbStream.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        }
        if (!dbStream.is_open())
            WriteLock(dbLock, nullptr);
    }
    if (!dbStream.is_open()) {
        dbStream.clear();
        dbStream.open(path, std::ios::in | std::ios::binary);
        if (!dbStream.is_open()) {
            dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open database '%s'", path);
            return false;
        }
        if (!readOnly)
            dmessagef(DMCwarning, __FILE__, __LINE__, "Database '%s' opened read-only", path);
        ro = true;
    }
    if (dbHeader.Attach(&dbStream, ro) < 1) {
        if (!AttachUnfinished(path)) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Bad header in database '%s'", path);
            DropDB(true);
            return false;
        }
        ro = true;
    }
    // Measured after the header has finished any interrupted sync, which
    // may complete the file.
    if (const char* cut = cut_reason(dbHeader.GetStream(), dbHeader.GetSize())) {
        damage = std::string("catalog '") + path + "' is damaged: " + cut;
        dmessagef(DMCdata, __FILE__, __LINE__, "%s", damage.c_str());
        if (!ro && !ReattachReadOnly(path)) {
            dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open database '%s'", path);
            DropDB(true);
            return false;
        }
        ro = true;
    }
    for (int i = 0; i < PDBnfields; i++)
        if (dbHeader.GetID(PDBFInfo.GetName(i)) < 0)
            dbHeader.Field(PDBFInfo.GetName(i), PDBFInfo.GetDetails(i));
    const bool changed = dbHeader.HasChanged();
    dbHeader.CopyFormat(&PDBFInfo);
    dbHeader.SetChangedFlag(!ro && changed);
    unique = dbHeader.Unique();
    if (!db.Init(&dbHeader, nullptr, ro)) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Cannot initialize database '%s'", path);
        DropDB(true);
        return false;
    }
    last_name(dbName, sizeof dbName, path);
    if (!dbName[0])
        strlcpy(dbName, "?", sizeof dbName);
    strlcpy(dbPath, path, sizeof dbPath);
    Recatalog();
    if (db.Ready()) {
        Reconcile();
        return true;
    }
    dmessagef(DMCdata, __FILE__, __LINE__, "Cannot read catalog '%s': a block is damaged", path);
    ClearSets();
    dbName[0] = dbPath[0] = '\0';
    DropDB(true);
    return false;
}

void PContext::MoveDisplayToPrivate()
{
    DBRecordList keep(nullptr, 0);
    keep.LinkAll(&rdisp);
    const bool catalogShown = source[0] == '*';
    ABitMap kept = selection;
    Clear(&dbHeader);
    for (int i = 0; i < keep.GetSize(); i++)
        rdisp.NewRecord() = keep[i];
    keep.Init(nullptr, 0);
    selection = kept;
    if (catalogShown)
        SetSource("*EX");
}

bool PContext::CloseDB()
{
    if (!dbName[0])
        return true;
    if (rdisp.GetFieldInfo() == &dbHeader) {
        if (rdisp.GetSize() > 0)
            MoveDisplayToPrivate();
        else
            rdisp.Init(&PDBFInfo, 0);
    }
    rcommon.Init(nullptr, 0);
    rdisp_link.Init(nullptr, 0);
    ClearSets();
    const bool ok = db.Close();
    dbHeader.Attach(nullptr, true);
    dbStream.close();
    dbStream.clear();
    dbOverlay.Close();
    WriteLock(dbLock, nullptr);
    if (!ok)
        dmessagef(DMCdata, __FILE__, __LINE__, "Error closing database '%s'", dbName);
    dbName[0] = dbPath[0] = '\0';
    damage.clear();
    return ok;
}

void PContext::CloseShadow()
{
    if (shadowDB.GetHeader())
        shadowDB.Close();
    shadowUnsynced = false;
    shadowPath.clear();
    shadowHeader.Attach(nullptr, true);
    shadowStream.close();
    shadowStream.clear();
    WriteLock(shadowLock, nullptr);
}

bool PContext::ShadowDB(const char* path)
{
    CloseShadow();
    if (!path || !*path || !WriteLock(shadowLock, path))
        return false;
    shadowStream.open(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!shadowStream.is_open()) {
        shadowStream.clear();
        shadowStream.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    }
    bool ok = false;
    if (!shadowStream.is_open())
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open shadow database '%s'", path);
    else if (shadowHeader.Attach(&shadowStream, false) < 1)
        dmessagef(DMCdata, __FILE__, __LINE__, "Header error in shadow database '%s'", path);
    else if (!shadowDB.Init(&shadowHeader, nullptr, false)) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Cannot initialize shadow database '%s'", path);
        shadowDB.Init(nullptr, nullptr, true);
    } else
        ok = true;
    if (!ok)
        CloseShadow();
    else
        shadowPath = path;
    return ok;
}

// ------------------------------------------------------------ history

// Older snapshots give up their copies once all copies together hold
// more than 10240 records; those changes then undo by reflection.
void PContext::DropSnapshotCopies(PSnapshot* snapshot)
{
    PCSnapshot* fresh = dynamic_cast<PCSnapshot*>(snapshot);
    long total = 0;
    if (fresh && fresh->GetState())
        total = fresh->GetState()->rdisp.GetSize() + fresh->GetState()->rcommon.GetSize();
    bool dropping = false;
    for (DBChangeList* c = db.UndoList(); c; c = c->next) {
        PCSnapshot* s = dynamic_cast<PCSnapshot*>(c->GetSnapshot());
        if (!s || !s->GetState())
            continue;
        if (!dropping) {
            total += s->GetState()->rdisp.GetSize() + s->GetState()->rcommon.GetSize() + s->AfterSize();
            dropping = total > 10240;
        }
        if (dropping)
            s->ClearState();
    }
}

bool PContext::Checkpoint(const char* name, PSnapshot* snapshot)
{
    if (ReadOnly()) {
        delete snapshot;
        return false;
    }
    // A burst syncs the catalog alone: the shadow catalog's trouble must
    // not refuse a change of the catalog.
    if (--countdown <= 0 || (unsyncedLimit > 0 && db.GetNUnsynced() >= unsyncedLimit)) {
        if (!SyncCatalog()) {
            delete snapshot;
            return false;
        }
    }
    if (snapshot)
        DropSnapshotCopies(snapshot);
    if (!db.Checkpoint(name, snapshot))
        return false;
    Changed();
    return true;
}

bool PContext::Rewrite(const DBRecordList& before, const DBRecordList& after)
{
    if (!Checkpoint(nullptr, nullptr) || !db.Rewrite(before, after))
        return false;
    Changed();
    return true;
}

bool PContext::Undo()
{
    if (ReadOnly())
        return false;
    DBChangeList* c = db.Undo();
    if (!c)
        return false;
    if (c->deleted.GetSize() == 0)
        AddShadowList(c->added);
    Changed();
    return true;
}

bool PContext::Redo()
{
    if (ReadOnly() || !db.Redo())
        return false;
    Changed();
    return true;
}

// ------------------------------------------------------------ catalog sets

int cat_call(const DBRecordList& block, void* context)
{
    static_cast<PContext*>(context)->Catalog(block.GetArray(), block.GetSize());
    return block.GetSize();
}

static int cat_block(DBRecordList* block, void* context)
{
    return block ? cat_call(*block, context) : 0;
}

void PContext::Recatalog()
{
    ClearSets();
    if (Ready())
        db.ForEachBlock(cat_block, this, nullptr);
}

void PContext::Clear(const DBFieldInfo* fields)
{
    leftOut = 0;
    if (fields)
        ClearRecords(fields, true);
    else if (Ready())
        ClearRecords(&dbHeader, false);
    else
        ClearRecords();
}

DBFieldInfo* PContext::EditableFieldInfo()
{
    if (privateFields)
        return privateFields;
    return Ready() && rdisp.GetFieldInfo() == &dbHeader ? &dbHeader : nullptr;
}

// ------------------------------------------------------------ identity

namespace {

// Positions of the identity fields in one table, resolved once per table.
struct IdFields {
    const DBFieldInfo* table = nullptr;
    int at[3] = {-1, -1, -1};

    const DBField* Get(const DBRecord& r, int k)
    {
        if (r.GetFieldInfo() != table) {
            table = r.GetFieldInfo();
            const PDBFieldID ids[3] = {PDBFfile, PDBFnbytes, PDBFhashval};
            for (int j = 0; j < 3; j++)
                at[j] = DBFieldID::XlateID(table, &PDBFInfo, ids[j]);
        }
        return r.GetField(at[k]);
    }
};

// Case-insensitive hash of a text, folding ASCII letters only as the
// catalog's text order does. FNV-1a: names are short.
uint64_t folded_hash(const char* text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char* s = text; s && *s; s++) {
        const unsigned char c = (unsigned char)*s;
        h = (h ^ (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c)) * 0x100000001b3ull;
    }
    return h;
}

uint64_t number_key(const DBField* f)
{
    if (!f)
        return 0x9e3779b97f4a7c15ull;
    switch (f->GetDT()) {
    case DBDTint:
        return (uint64_t)(int64_t)f->GetInt(0);
    case DBDTfloat:
        return (uint64_t)(int64_t)f->GetFloat(0);
    default:
        return folded_hash(f->GetString(0));
    }
}

// The bucket of an image: its file name ignoring case, length and hash.
// Buckets only narrow the search; the queries decide what matches.
bool identity_key(const DBRecord& r, IdFields* ix, uint64_t* key)
{
    const DBField* file = ix->Get(r, 0);
    if (!file || file->GetDT() != DBDTstring)
        return false;
    uint64_t h = folded_hash(file->GetString(0));
    h = h * 1000003u ^ number_key(ix->Get(r, 1));
    h = h * 1000003u ^ number_key(ix->Get(r, 2));
    *key = h;
    return true;
}

// Indices grouped by key, each group in the order added. The groups'
// ends lie in an open-addressed table of at most half load, searched
// from the slot the key's mixed bits give.
class Buckets {
public:
    void Add(uint64_t key, int i)
    {
        if ((size_t)i >= next.size())
            next.resize((size_t)i + 1, -1);
        if (2 * (used + 1) > slots.size())
            Rehash(std::max<size_t>(16, 2 * slots.size()));
        Slot& s = slots[Probe(key)];
        if (s.first < 0) {
            s = {key, i, i};
            used++;
            return;
        }
        next[(size_t)s.last] = i;
        s.last = i;
    }
    int First(uint64_t key) const { return slots.empty() ? -1 : slots[Probe(key)].first; }
    int Next(int i) const { return next[(size_t)i]; }
    void Clear()
    {
        slots.clear();
        used = 0;
        next.clear();
    }
    void Reserve(size_t n)
    {
        size_t size = 16;
        while (size < 2 * n)
            size *= 2;
        if (size > slots.size())
            Rehash(size);
    }

private:
    struct Slot {
        uint64_t key;
        int first, last; // first < 0: empty
    };
    size_t Probe(uint64_t key) const
    {
        const size_t mask = slots.size() - 1;
        size_t at = (size_t)((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots[at].first >= 0 && slots[at].key != key)
            at = (at + 1) & mask;
        return at;
    }
    // size: a power of two
    void Rehash(size_t size)
    {
        std::vector<Slot> old(size, Slot{0, -1, -1});
        old.swap(slots);
        for (const Slot& s : old)
            if (s.first >= 0)
                slots[Probe(s.key)] = s;
    }

    std::vector<Slot> slots;
    size_t used = 0;
    std::vector<int> next;
};

std::unique_ptr<DBQuery> make_query(const DBRecord& r, bool identityOnly, bool allowUnset = false)
{
    std::unique_ptr<DBQuery> q(new DBQuery(r.GetFieldInfo(), allowUnset));
    if (!PCsetQuery(q.get(), r, identityOnly))
        q.reset();
    return q;
}

// Whether each name of t leads back to its own field.
bool distinct_names(const DBFieldInfo* t)
{
    for (int k = 0; t && k < t->GetNFields(); k++)
        if (t->GetID(t->GetName(k)) != k)
            return false;
    return t != nullptr;
}

bool texts_present(const DBField& f)
{
    const char* texts[DB_MAXARRAY];
    const int n = f.Get(texts, DB_MAXARRAY);
    for (int k = 0; k < n; k++)
        if (!texts[k])
            return false;
    return n > 0;
}

// Whether r surely matches its own identity query, so that the match need
// not be run. When every name leads back to its field, the query holds
// r's own values in their own fields (those the table takes as they are),
// its hash index is r's (or none), and an int, or a text that is there,
// lies within bounds made of itself. Floats (NaN, infinities), other
// types and values the table would refuse are matched as before.
bool matches_itself(const DBRecord& r, bool namesDistinct)
{
    if (!namesDistinct)
        return false;
    const int n = r.GetNAlloc();
    for (int k = 0; k < n; k++) {
        const DBField* f = r.GetField(k);
        if (!f)
            continue;
        const DBFDetails* d = r.GetFieldDetails(k);
        const DBDataType t = f->GetDT();
        if (!d || (t != DBDTint && t != DBDTstring) || (d->type != DBDTunknown && d->type != t) ||
            (f->GetNV() > 1 && !(d->flags & DBF_ARRAY)) || (t == DBDTstring && !texts_present(*f)))
            return false;
    }
    return true;
}

} // namespace

// The working state of reconciling. Per displayed record: its identity
// key, whether it takes part, its query and identity-only query, bucketed
// by identity, and its key in the buckets that gathering used.
// Per gathered catalog record: that key and the first displayed record of
// its bucket whose query it matched, so that linking knows the pairs
// gathering has matched already.
struct PCMatcher {
    const DBRecordList* disp = nullptr;
    bool identityOnly = false;
    bool namesDistinct = false; // in the display's table
    std::vector<uint64_t> key;
    std::vector<char> inPlay; // takes part; its query is made when first asked for
    std::vector<std::unique_ptr<DBQuery>> query;
    std::vector<std::unique_ptr<DBQuery>> idOwned;
    std::vector<const DBQuery*> idQuery;
    Buckets buckets;
    IdFields ix;
    std::vector<uint64_t> gatherKey;
    std::vector<uint64_t> commonKey;
    std::vector<int> matchedBy;
    Buckets common; // the common records by identity
    std::vector<DBRecord> folded; // shown files that gave their place to a repeat
};

namespace {

// The query of displayed record i, made from the record on first use (its
// fields are unchanged until then); null when it takes no part.
const DBQuery* query_of(PCMatcher* m, int i)
{
    if (!m->inPlay[(size_t)i])
        return nullptr;
    std::unique_ptr<DBQuery>& q = m->query[(size_t)i];
    if (!q)
        q = make_query((*m->disp)[i], m->identityOnly);
    return q.get();
}

// Gathers the records of a database that match some displayed record's
// query in their bucket.
struct Gather {
    PCMatcher* m;
    DBRecordList* out;
    bool identityOnly;
    IdFields ix;
    const Buckets* byHash;  // keys: hash indices in the database's table
    const ABitMap* filter;
    bool remember;          // note in m what each gathered record matched
};

bool gather_key(const DBRecord& r, Gather* g, uint64_t* key)
{
    if (!g->byHash)
        return identity_key(r, &g->ix, key);
    const long h = r.HashIndex();
    if (h < 0 || !g->filter->Check((uint32_t)(h % g->filter->Length())))
        return false;
    *key = (uint64_t)h;
    return true;
}

// The first displayed record in r's bucket whose query r matches, or -1.
int first_match(const DBRecord& r, const Buckets& b, uint64_t key, const Gather& g)
{
    for (int i = b.First(key); i >= 0; i = b.Next(i)) {
        const DBQuery* q = g.identityOnly ? g.m->idQuery[(size_t)i] : query_of(g.m, i);
        if (q && r.MatchQuery(q))
            return i;
    }
    return -1;
}

int gather_block(DBRecordList* block, void* data)
{
    Gather* g = static_cast<Gather*>(data);
    const Buckets& b = g->byHash ? *g->byHash : g->m->buckets;
    uint64_t key = 0;
    for (int k = 0; k < block->GetSize(); k++) {
        const DBRecord& r = (*block)[k];
        const int i = gather_key(r, g, &key) ? first_match(r, b, key, *g) : -1;
        if (i < 0)
            continue;
        const int before = g->out->GetSize();
        g->out->NewRecord() = r;
        if (g->remember && g->out->GetSize() > before) {
            g->m->matchedBy.push_back(i);
            g->m->commonKey.push_back(key);
        }
    }
    return block->GetSize();
}

void bucket_list(const DBRecordList& list, Buckets* b)
{
    IdFields ix;
    uint64_t key = 0;
    b->Reserve((size_t)list.GetSize());
    for (int j = 0; j < list.GetSize(); j++)
        if (identity_key(list[j], &ix, &key))
            b->Add(key, j);
}

// True when t's hash keys are exactly the identity fields, so that the
// stored hash index of a record is a hash of its identity.
bool identity_hashed(const DBFieldInfo* t)
{
    if (!t)
        return false;
    int found = 0;
    for (int k = 0; k < t->GetNFields(); k++) {
        const DBFDetails* d = t->GetDetails(k);
        const bool key = d && (d->flags & DBF_HASHKEY);
        const int id = PDBFInfo.GetID(t->GetName(k));
        const bool identity = id == PDBFfile || id == PDBFnbytes || id == PDBFhashval;
        if (key != identity)
            return false;
        found += identity ? 1 : 0;
    }
    return found == 3;
}

// Buckets of the displayed records by their hash index in table t (also
// kept per record in keys, when given), and a bit filter of those
// indices; false when some index cannot be made.
bool hash_buckets(const DBRecordList& disp, const PCMatcher& m, const DBFieldInfo* t,
                  Buckets* b, ABitMap* filter, std::vector<uint64_t>* keys)
{
    if (!identity_hashed(t))
        return false;
    const uint32_t bits = (uint32_t)std::max(64, 16 * disp.GetSize()) | 1u;
    filter->NewBitMap(bits, false);
    b->Reserve((size_t)disp.GetSize());
    if (keys)
        keys->assign((size_t)disp.GetSize(), 0);
    for (int i = 0; i < disp.GetSize(); i++) {
        if (!m.inPlay[(size_t)i])
            continue;
        long h;
        if (disp[i].GetFieldInfo() == t) {
            h = disp[i].HashIndex();
        } else {
            DBRecord copy(t);
            copy = disp[i];
            h = copy.HashIndex();
        }
        if (h < 0)
            return false;
        filter->Set((uint32_t)(h % bits));
        b->Add((uint64_t)h, i);
        if (keys)
            (*keys)[(size_t)i] = (uint64_t)h;
    }
    return true;
}

// Whether common record j matches the query of displayed record i.
// Gathering tried j against its bucket in order up to the first match,
// so for those records the answer is known.
bool common_matches(PCMatcher* m, int j, int i, const DBRecord& c)
{
    const int first = m->matchedBy[(size_t)j];
    if (i == first)
        return true;
    if (i < first && m->gatherKey[(size_t)i] == m->commonKey[(size_t)j])
        return false;
    return c.MatchQuery(query_of(m, i));
}

bool has_identity(const DBRecord& r, IdFields* ix)
{
    return ix->Get(r, 0) && ix->Get(r, 1) && ix->Get(r, 2);
}

} // namespace

// Gives displayed record i the hash and length of its file when its
// identity is incomplete; false (record cleared) when that fails.
bool PContext::PrepareIdentity(int i)
{
    DBRecord& r = rdisp[i];
    IdFields ix;
    if (has_identity(r, &ix))
        return true;
    char path[PCX_PATHLEN];
    int hash = 0, length = 0;
    const char* file = PDBgetField(r, PDBFfile).GetString(0);
    if (!PcurrentFile(path, sizeof path, r) || !PhashFile(&hash, &length, path)) {
        // Said once per Reconcile: a disk not plugged in leaves out
        // thousands.
        if (firstLeftOut.empty())
            firstLeftOut = PcurrentFile(path, sizeof path, r) ? path : (file ? file : "");
        leftOut++;
        r.Init();
        return false;
    }
    const int hi = DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, PDBFhashval);
    const int ni = DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, PDBFnbytes);
    const bool stored = hi >= 0 && ni >= 0 && r.SetField(hi, hash) && r.SetField(ni, length);
    if (!stored || !has_identity(r, &ix)) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Bad record '%s'", file ? file : "");
        r.Init();
        return false;
    }
    return true;
}

// The catalog itself is shown: every displayed record is its own catalog
// record.
int PContext::LinkShownCatalog()
{
    const int n = rdisp.GetSize();
    rcommon.Init(rdisp.GetFieldInfo(), 0);
    rcommon = rdisp;
    rdisp_link.Init(nullptr, n);
    for (int i = 0; i < n; i++) {
        rcommon[i].SetReadOnly(true);
        rdisp_link[i].Link(&rdisp[i]);
    }
    return n;
}

// Makes the identity and query of displayed record i. A record without a
// file name is cleared; one repeating an earlier record gives that record
// its fields and is emptied.
void PContext::QueryDisplayed(int i, PCMatcher* m)
{
    DBRecord& r = rdisp[i];
    const DBField& file = PDBgetField(r, PDBFfile);
    if (file.GetNV() == 0) {
        dmessage(DMCwarning, "Ignoring record w/o file name", __FILE__, __LINE__);
        r.Init();
        return;
    }
    uint64_t key = 0;
    if (!PrepareIdentity(i) || !identity_key(r, &m->ix, &key))
        return;
    const bool sure = matches_itself(r, m->namesDistinct);
    const int first = m->buckets.First(key);
    // A record sure to match itself with no earlier one to repeat makes
    // its query only when something is compared with it.
    std::unique_ptr<DBQuery> q;
    if (!sure || first >= 0) {
        q = make_query(r, m->identityOnly);
        if (!q || Repeats(i, q.get(), first, m))
            return;
    }
    if (!sure && !r.MatchQuery(q.get())) {
        // Odd identity values of outside records: shown, not matched.
        dmessage(DMCwarning, "Search botch in Reconcile", __FILE__, __LINE__);
        return;
    }
    m->buckets.Add(key, i);
    m->key[(size_t)i] = key;
    m->inPlay[(size_t)i] = 1;
    m->query[(size_t)i] = std::move(q);
}

// Whether displayed record i, of query q, repeats an earlier record of its
// bucket (from first on); that record then takes i's fields and i is
// emptied.
bool PContext::Repeats(int i, const DBQuery* q, int first, PCMatcher* m)
{
    int j = first;
    while (j >= 0 && !rdisp[j].MatchQuery(q))
        j = m->buckets.Next(j);
    if (j < 0)
        return false;
    DBRecord& r = rdisp[i];
    dmessagef(DMCwarning, __FILE__, __LINE__, "Duplicate image '%s' ignored",
              PDBgetField(r, PDBFfile).GetString(0));
    query_of(m, j); // made from its own fields, before it takes i's
    m->folded.push_back(rdisp[j]);
    TransferFields(&r, rdisp[j]);
    rdisp[j].Take(&r);
    identity_key(rdisp[j], &m->ix, &m->key[(size_t)j]);
    return true;
}

// Drops the cleared and emptied displayed records; their keys and queries
// move along with them.
void PContext::CompactDisplay(PCMatcher* m)
{
    size_t w = 0;
    for (int i = 0; i < rdisp.GetSize(); i++) {
        if (!rdisp[i].GetFieldInfo() || !rdisp[i].AnyAssigned())
            continue;
        m->key[w] = m->key[(size_t)i];
        m->inPlay[w] = m->inPlay[(size_t)i];
        if (w != (size_t)i)
            m->query[w] = std::move(m->query[(size_t)i]);
        w++;
    }
    if (w == (size_t)rdisp.GetSize())
        return; // nothing dropped: the buckets stand
    rdisp.Compact(true);
    m->key.resize(w);
    m->inPlay.resize(w);
    m->query.resize(w);
    m->buckets.Clear();
    for (size_t i = 0; i < w; i++)
        if (m->inPlay[i])
            m->buckets.Add(m->key[i], (int)i);
}

// The identity-only queries for the shadow catalog.
static void shadow_queries(const DBRecordList& disp, PCMatcher* m)
{
    m->idQuery.assign(m->query.size(), nullptr);
    for (size_t i = 0; i < m->query.size(); i++) {
        if (!m->inPlay[i])
            continue;
        if (m->identityOnly) {
            m->idQuery[i] = query_of(m, (int)i);
            continue;
        }
        m->idOwned.push_back(make_query(disp[(int)i], true));
        m->idQuery[i] = m->idOwned.back().get();
    }
}

// Copies into the common list every catalog record matching some
// displayed record, and the link list gets as many empty entries.
void PContext::GatherCatalog(PCMatcher* m)
{
    Buckets hashed;
    ABitMap filter;
    const bool fast = hash_buckets(rdisp, *m, &dbHeader, &hashed, &filter, &m->gatherKey);
    if (!fast)
        m->gatherKey = m->key;
    Gather g = {m, &rcommon, false, IdFields(), fast ? &hashed : nullptr, &filter, true};
    db.ForEachBlock(gather_block, &g, nullptr);
    rdisp_link.Init(nullptr, rcommon.GetSize());
}

// Copies the shadow records matching some displayed record into shadows.
void PContext::GatherShadows(PCMatcher* m, DBRecordList* shadows)
{
    Buckets hashed;
    ABitMap filter;
    const bool fast = hash_buckets(rdisp, *m, &shadowHeader, &hashed, &filter, nullptr);
    Gather g = {m, shadows, true, IdFields(), fast ? &hashed : nullptr, &filter, false};
    shadowDB.ForEachBlock(gather_block, &g, nullptr);
}

// Links displayed record i to its first catalog record and takes its
// fields; further catalog records of the image are cleared. True when
// linked.
bool PContext::LinkToCatalog(int i, PCMatcher* m)
{
    DBRecord& r = rdisp[i];
    bool linked = false;
    for (int j = m->common.First(m->key[(size_t)i]); j >= 0; j = m->common.Next(j)) {
        DBRecord& c = rcommon[j];
        if (!c.GetFieldInfo() || rdisp_link[j].IsLinked() || !common_matches(m, j, i, c))
            continue;
        if (!linked) {
            rdisp_link[j].Link(&r);
            TransferFields(&r, c);
            linked = true;
        } else {
            c.Init(); // another catalog record of the same image
        }
    }
    return linked;
}

// Displayed record i takes the fields of its shadow record, which leaves
// the shadow list.
static void take_shadow(DBRecord* r, const DBQuery* q, DBRecordList* shadows,
                        const Buckets& shadowed, uint64_t key)
{
    for (int j = shadowed.First(key); j >= 0; j = shadowed.Next(j)) {
        DBRecord& sr = (*shadows)[j];
        if (sr.GetFieldInfo() && q && sr.MatchQuery(q)) {
            PContextState::TransferFields(r, sr);
            sr.Init();
            return;
        }
    }
}

// From the last displayed record to the first: its catalog record, else
// its shadow record.
void PContext::LinkDisplay(PCMatcher* m, DBRecordList* shadows, bool inShadow)
{
    Buckets shadowed;
    bucket_list(rcommon, &m->common);
    bucket_list(*shadows, &shadowed);
    for (int i = rdisp.GetSize(); i-- > 0;) {
        if (!m->inPlay[(size_t)i])
            continue;
        if (!LinkToCatalog(i, m) && inShadow)
            take_shadow(&rdisp[i], m->idQuery[(size_t)i], shadows, shadowed, m->key[(size_t)i]);
    }
}

// Keeps the linked common records, read-only, and deletes from the
// shadow catalog the shadows of displayed images the catalog holds.
int PContext::KeepLinked(DBRecordList* shadows, bool inShadow)
{
    for (int j = 0; j < rcommon.GetSize(); j++)
        if (!rcommon[j].GetFieldInfo() || !rdisp_link[j].IsLinked()) {
            rcommon[j].Init();
            rdisp_link[j].Init();
        }
    rcommon.Compact(false);
    rdisp_link.Compact(false);
    if (inShadow) {
        shadows->Compact(false);
        if (shadows->GetSize() > 0)
            shadowDB.DeleteRecordList(*shadows);
    }
    for (int j = 0; j < rcommon.GetSize(); j++)
        rcommon[j].SetReadOnly(true);
    return rcommon.GetSize();
}

void PContext::ReportLeftOut(int count) const
{
    if (count == 1)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot hash '%s'", firstLeftOut.c_str());
    else if (count > 1)
        dmessagef(DMCwarning, __FILE__, __LINE__,
                  "Cannot hash '%s' and %d other files: %d records left out",
                  firstLeftOut.c_str(), count - 1, count);
}

int PContext::Reconcile()
{
    rcommon.Init(Ready() ? &dbHeader : nullptr, 0);
    rdisp_link.Init(nullptr, 0);
    const int n = rdisp.GetSize();
    if (n == 0)
        return 0;
    if (std::strcmp(source, "*DB") == 0)
        return LinkShownCatalog();
    const bool inCatalog = Ready() && db.TotalRecords() > 0;
    const bool inShadow = ShadowReady() && shadowDB.TotalRecords() > 0;
    PCMatcher m;
    m.disp = &rdisp;
    m.identityOnly = unique || !inCatalog;
    m.namesDistinct = distinct_names(rdisp.GetFieldInfo());
    m.key.assign((size_t)n, 0);
    m.inPlay.assign((size_t)n, 0);
    m.query.resize((size_t)n);
    m.buckets.Reserve((size_t)n);
    const int outBefore = leftOut;
    firstLeftOut.clear();
    for (int i = 0; i < n; i++)
        QueryDisplayed(i, &m);
    ReportLeftOut(leftOut - outBefore);
    CompactDisplay(&m);
    if (!inCatalog && !inShadow)
        return 0;
    if (inShadow)
        shadow_queries(rdisp, &m);
    DBRecordList shadows(ShadowReady() ? &shadowHeader : nullptr, 0);
    if (inCatalog)
        GatherCatalog(&m);
    if (inShadow)
        GatherShadows(&m, &shadows);
    LinkDisplay(&m, &shadows, inShadow);
    if (inCatalog)
        LinkByPlace(m.folded);
    return KeepLinked(&shadows, inShadow);
}

bool PContext::Reconcile(DBRecord* record)
{
    if (!record || !record->GetFieldInfo())
        return false;
    std::unique_ptr<DBQuery> q = make_query(*record, unique || !Ready());
    if (!q)
        return false;
    DBRecord found;
    long pos = 0;
    if (Ready() && db.FindRecords(q.get(), &found, 1, &pos) == 1)
        return TransferFields(record, found);
    if (!ShadowReady())
        return false;
    std::unique_ptr<DBQuery> id = make_query(*record, true);
    pos = 0;
    if (!id || shadowDB.FindRecords(id.get(), &found, 1, &pos) != 1)
        return false;
    return TransferFields(record, found);
}

// ------------------------------------------------------------ changes

// Index in rcommon of displayed record i's catalog record, or -1.
static int common_index(PContextState* s, int i)
{
    DBRecord* orig = s->GetDBOrig(i);
    return orig ? (int)(orig - &s->rcommon[0]) : -1;
}

namespace {

// Fewer changed records than this are matched on the caller's thread
// alone: starting threads would cost more.
const int kThreadedMatch = 8192;
const int kMatchChunk = 2048;

} // namespace

// For each marked record i: the place of its catalog record in rcommon
// (common[i], -1 for none) and, when asked, whether the two are equal as
// far as that is known without computing or saying anything (same[i], see
// DBRecord::EqualIfKnown). Reads only, so a large change shares the work
// out to helper threads: the compares wait on memory, 100,000 of them
// about 17 ms on one thread.
static void match_changed(PContextState* s, const ABitMap& marks, bool compare,
                          std::vector<int>* common, std::vector<signed char>* same)
{
    const int n = (int)common->size();
    DBWorkers helpers;
    helpers.ShareRuns(n, kMatchChunk, n >= kThreadedMatch ? DBWorkers::Threads() : 1,
                      [&](int from, int to) {
                          for (int i = from; i < to; i++) {
                              const int j = marks.Check((uint32_t)i) ? common_index(s, i) : -1;
                              if (j < 0)
                                  continue;
                              (*common)[(size_t)i] = j;
                              if (compare)
                                  (*same)[(size_t)i] =
                                      (signed char)s->rdisp[i].EqualIfKnown(s->rcommon[j]);
                          }
                      });
}

int PContext::RecordChange(const char* name, ABitMap* changed, PCSnapshot* snapshot)
{
    return RecordRecords(name, changed, snapshot, false);
}

int PContext::RecordReread(ABitMap* changed)
{
    return RecordRecords(nullptr, changed, nullptr, true);
}

int PContext::RecordRecords(const char* name, ABitMap* changed, PCSnapshot* snapshot, bool reread)
{
    const int n = rdisp.GetSize();
    if (n == 0 || (changed && changed->SumTotal(true) == 0)) {
        delete snapshot;
        return 0;
    }
    ABitMap marks((uint32_t)n, changed == nullptr);
    if (changed)
        for (uint32_t i = changed->Find(0u, true); i < changed->Length() && i < (uint32_t)n;
             i = changed->Find(i + 1, true))
            marks.Set(i);
    const bool writable = !ReadOnly();
    const bool catalogShown = std::strcmp(source, "*DB") == 0;
    DBRecordList shadows(ShadowReady() ? &shadowHeader : nullptr, 0);
    // Each changed record's place in the common list, found once: the
    // lists do not move until the change takes the records.
    std::vector<int> common((size_t)n, -1);
    std::vector<signed char> same((size_t)n, -1);
    match_changed(this, marks, writable, &common, &same);
    for (int i = n; i-- > 0;) {
        if (!marks.Check((uint32_t)i))
            continue;
        const int j = common[(size_t)i];
        if (j >= 0) {
            const int known = same[(size_t)i];
            if (!writable || (known >= 0 ? known == 1 : !(rdisp[i] != rcommon[j])))
                marks.Reset((uint32_t)i);
            continue;
        }
        marks.Reset((uint32_t)i);
        if (catalogShown && writable)
            dmessage(DMCwarning, "Record not found in RecordChange", __FILE__, __LINE__);
        else if (ShadowReady())
            shadows.NewRecord() = rdisp[i];
    }
    if (ShadowReady() && shadows.GetSize() > 0)
        AddShadowList(shadows);
    const int count = (int)marks.SumTotal(true);
    if (count == 0) {
        delete snapshot;
        return 0;
    }
    if (!reread && !Checkpoint(name, snapshot)) {
        dmessage(DMCdata, "Database update error in RecordChange", __FILE__, __LINE__);
        return -1;
    }
    // The catalog's old records leave the common list for the change, and
    // the read-only copies taking their place are queued as the new ones:
    // neither is copied again, and neither changes after.
    DBRecordList dels(nullptr, count), adds(nullptr, count), shown(nullptr, count);
    if (dels.GetSize() != count || adds.GetSize() != count || shown.GetSize() != count) {
        dmessage(DMCdata, "Resize failed in RecordChange", __FILE__, __LINE__);
        return -1;
    }
    // Every index below is in range: the lists' checked look-ups add up
    // over 100,000 records.
    DBRecord* const commonRecords = rcommon.Array();
    DBRecord* const shownRecords = rdisp.Array();
    DBRecord* const delsOut = dels.Array();
    DBRecord* const addsOut = adds.Array();
    DBRecord* const shownOut = shown.Array();
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (!marks.Check((uint32_t)i))
            continue;
        const int j = common[(size_t)i];
        if (j < 0)
            continue;
        DBRecord& c = commonRecords[j];
        delsOut[k].Take(&c);
        c.Init(&dbHeader, true);
        c = shownRecords[i];
        c.SetReadOnly(true);
        addsOut[k].Link(&c);
        shownOut[k++].Link(&shownRecords[i]);
    }
    dels.Resize(k);
    adds.Resize(k);
    shown.Resize(k);
    if (!reread)
        db.TakeChange(&dels, &adds);
    else if (!Rewrite(dels, adds))
        dmessage(DMCdata, "Database update error in RecordReread", __FILE__, __LINE__);
    Catalog(shown.GetArray(), shown.GetSize());
    return count;
}

int PContext::DeleteRecords(bool fromCatalog, bool fromShadow)
{
    if (TotalSelected() == 0)
        return 0;
    const bool catalogDelete = fromCatalog && !ReadOnly();
    PCSnapshot* snapshot = catalogDelete ? new PCSnapshot(this, true) : nullptr;
    const bool catalogShown = std::strcmp(source, "*DB") == 0;
    DBRecordList removed(nullptr, 0), dels(nullptr, 0);
    for (int i = 0; NextSelected(&i); i++) {
        const int j = common_index(this, i);
        if (j >= 0) {
            dels.NewRecord().Take(&rcommon[j]);
            rdisp_link[j].Init();
        } else if (catalogDelete && catalogShown) {
            dmessage(DMCwarning, "Record not found in DeleteRecords", __FILE__, __LINE__);
        }
        removed.NewRecord().Take(&rdisp[i]);
    }
    SelectNone();
    rdisp.Compact(false);
    rcommon.Compact(false);
    rdisp_link.Compact(false);
    if (fromShadow)
        DeleteShadowList(removed);
    if (!catalogDelete || dels.GetSize() == 0) {
        delete snapshot;
        return 0;
    }
    if (!Checkpoint("Delete", snapshot)) {
        dmessage(DMCdata, "Database update error in DeleteRecords", __FILE__, __LINE__);
        return -1;
    }
    db.DeleteRecordList(dels);
    return dels.GetSize();
}

int PContext::AddRecords()
{
    const int n = rdisp.GetSize();
    if (std::strcmp(source, "*DB") == 0 || ReadOnly() || n == 0)
        return 0;
    ABitMap set = selection.Length() > 0 ? selection : ABitMap((uint32_t)n, true);
    for (int i = 0; i < n; i++) {
        if (!set.Check((uint32_t)i))
            continue;
        bool complete = true;
        for (int k = 0; k < dbHeader.GetNFields(); k++) {
            const DBFDetails* d = dbHeader.GetDetails(k);
            if (!d || !(d->flags & DBF_REQUIRED))
                continue;
            const int f = DBFieldID::XlateID(rdisp[i].GetFieldInfo(), &dbHeader, k);
            const DBField* v = f >= 0 ? rdisp[i].GetField(f) : nullptr;
            if (!v || v->GetNV() == 0) {
                dmessage(DMCwarning, "Incomplete record not added to DB", __FILE__, __LINE__);
                complete = false;
            }
        }
        if (!complete)
            set.Reset((uint32_t)i);
    }
    DBRecordList dels(nullptr, 0);
    for (int i = 0; i < n; i++) {
        if (!set.Check((uint32_t)i))
            continue;
        DBRecord* orig = GetDBOrig(i);
        if (orig && *orig == rdisp[i])
            set.Reset((uint32_t)i);
        else if (orig)
            dels.NewRecord().Link(orig);
    }
    // Records already in the catalog as they are were not added.
    const int count = (int)set.SumTotal(true);
    if (count == 0)
        return 0;
    if (!Checkpoint("Add", new PCSnapshot(this, true))) {
        dmessage(DMCdata, "Database update error in AddRecords", __FILE__, __LINE__);
        return -1;
    }
    db.DeleteRecordList(dels);
    if (!rcommon.GetFieldInfo() && rcommon.GetSize() == 0)
        rcommon.Init(&dbHeader, 0);
    DBRecordList adds(nullptr, 0);
    for (int i = 0; i < n; i++) {
        if (!set.Check((uint32_t)i))
            continue;
        adds.NewRecord().Link(&rdisp[i]);
        const int j = common_index(this, i);
        DBRecord& c = j >= 0 ? rcommon[j] : rcommon.NewRecord();
        c = rdisp[i];
        c.SetReadOnly(true);
        if (j < 0)
            rdisp_link.NewRecord().Link(&rdisp[i]);
    }
    DeleteShadowList(adds);
    db.AddRecordList(adds);
    Catalog(adds.GetArray(), adds.GetSize());
    return count;
}

// ------------------------------------------------------------ shadows

// The shadow catalog's changed pages wait for the next sync like the
// catalog's records.
int PContext::ShadowChanged(int count)
{
    if (count > 0) {
        shadowUnsynced = true;
        Changed();
    }
    return count;
}

int PContext::AddShadows(const DBRecord* r, int n)
{
    if (!ShadowReady() || !r || n <= 0)
        return 0;
    DeleteShadows(r, n);
    DBRecordList list(&shadowHeader, n);
    for (int k = 0; k < n; k++)
        list[k] = r[k];
    return ShadowChanged(shadowDB.AddRecordList(list));
}

int PContext::AddShadowList(const DBRecordList& list)
{
    return AddShadows(list.GetArray(), list.GetSize());
}

int PContext::DeleteShadows(const DBRecord* r, int n)
{
    if (!ShadowReady() || !r || n <= 0 || shadowDB.TotalRecords() <= 0)
        return 0;
    PCMatcher m;
    IdFields ix;
    uint64_t key = 0;
    for (int k = n; k-- > 0;) {
        if (!r[k].GetFieldInfo() || !identity_key(r[k], &ix, &key))
            continue;
        std::unique_ptr<DBQuery> q = make_query(r[k], true);
        if (!q)
            continue;
        m.buckets.Add(key, (int)m.idOwned.size());
        m.idQuery.push_back(q.get());
        m.idOwned.push_back(std::move(q));
    }
    if (m.idQuery.empty())
        return 0;
    DBRecordList found(&shadowHeader, 0);
    Gather g = {&m, &found, true, IdFields(), nullptr, nullptr, false};
    shadowDB.ForEachBlock(gather_block, &g, nullptr);
    return found.GetSize() > 0 ? ShadowChanged(shadowDB.DeleteRecordList(found)) : 0;
}

int PContext::DeleteShadowList(const DBRecordList& list)
{
    return DeleteShadows(list.GetArray(), list.GetSize());
}
