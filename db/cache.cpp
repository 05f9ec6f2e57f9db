/*
 * Keeps large memory blocks within a process-wide byte budget. Objects register in one shared
 * table. A request made through CacheMalloc first checks the budget, which may purge idle objects,
 * cheapest to restore first, and GetCacheObject brings a purged block back on demand.
 * DiskCacheObject restores its block from a source file, a swap file or a rebuild, and picks
 * between swapping and rebuilding by measured times. Callers pair each successful GetCacheObject
 * with ReleaseObject, because only idle memory may be purged.
 */
#include "cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "bvcompat.h"
#include "dmessage.h"

// Reports a broken invariant whose expression text is fixed by callers.
static bool expect(bool ok, const char* expr, int line)
{
    if (!ok)
        dmessagef(DMCassert, __FILE__, (unsigned)line, "assertion failed ! (%s)", expr);
    return ok;
}

double wallTime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec * 1e-6;
}

// The factor assumes CLOCKS_PER_SEC is 1000000, as POSIX requires.
double cpuTime()
{
    return (double)std::clock() * 1e-6;
}

// ---------------------------------------------------------------- CacheTab

CacheTab::CacheTab()
    : budget(0), nentries(0), entry(nullptr), lock(0), freeHint(-1), residentBytes(0)
{
}

// The table lives as long as the process; entries may still be deleted by
// static objects after it would otherwise be destroyed.
CacheTab::~CacheTab() = default;

double CacheTab::Snore()
{
    return wallTime();
}

// The lock value is 0 when free, -1 for a writer and otherwise the number of nested readers. A
// conflicting request fails at once instead of waiting.
bool CacheTab::ObtainReadLock()
{
    if (lock < 0) {
        dmessage(DMCparameter, "Cache table is held by a writer on this thread", __FILE__,
                 __LINE__);
        return false;
    }
    ++lock;
    return true;
}

void CacheTab::ReleaseReadLock()
{
    if (lock > 0)
        --lock;
}

bool CacheTab::ObtainWriteLock()
{
    if (lock != 0) {
        dmessagef(DMCparameter, __FILE__, __LINE__,
                  "Cache table is locked (%d) by this thread and cannot be changed", lock);
        return false;
    }
    lock = -1;
    return true;
}

// Call this only after a successful ObtainWriteLock: it stores 0 regardless, which would wipe out
// a reader count.
void CacheTab::ReleaseWriteLock()
{
    lock = 0;
}

// Returns the new slot's index, or -1 when the table is locked or cannot grow. No free slot lies
// above freeHint, so the search runs downwards from there. An empty table grows to 64 slots and
// hands out 0, then 63, 62 and so on.
int CacheTab::NewCacheEntry(CacheObject* co)
{
    DASSERT(co != NULL);
    if (!co || !ObtainWriteLock())
        return -1;
    int id = -1;
    for (int i = std::min(freeHint, nentries - 1); i >= 0; i--)
        if (entry[i].refCount == 0) {
            id = i;
            break;
        }
    freeHint = id - 1;
    if (id < 0) {
        const int grown = nentries + 64;
        CacheEntry* bigger = static_cast<CacheEntry*>(
            std::realloc(entry, sizeof(CacheEntry) * (size_t)grown));
        if (!expect(bigger != nullptr, "entry != NULL", __LINE__)) {
            ReleaseWriteLock();
            return -1;
        }
        // Replaced only after the check, so the old table stays valid when realloc fails. Zeroing
        // the new slots marks them free, since refCount 0 means unused.
        entry = bigger;
        std::memset(entry + nentries, 0, sizeof(CacheEntry) * 64);
        id = nentries;
        nentries = grown;
        freeHint = grown - 1;
    }
    entry[id].refCount = 1;
    entry[id].object = co;
    ReleaseWriteLock();
    return id;
}

void CacheTab::DeleteCacheEntry(int id)
{
    // Even when the lock cannot be had, a stale entry would dangle: clear it.
    const bool locked = ObtainWriteLock();
    DASSERT((id >= 0) & (id < nentries) && entry[id].refCount <= 1);
    if (ValidID(id)) {
        entry[id].refCount = 0;
        entry[id].object = nullptr;
        // Raising the hint keeps the rule that no free slot lies above it.
        freeHint = std::max(freeHint, id);
    }
    if (locked)
        ReleaseWriteLock();
}

// Adds a reference that the caller gives back through ReleaseCacheObject. The first reference
// belongs to the registration itself, so that method never drops the count below 1.
CacheObject* CacheTab::GetCacheObject(int id)
{
    if (!ObtainReadLock())
        return nullptr;
    DASSERT((id >= 0) & (id < nentries) && entry[id].refCount > 0);
    CacheObject* co = nullptr;
    if (ValidID(id) && entry[id].refCount > 0) {
        entry[id].refCount++;
        co = entry[id].object;
    }
    ReleaseReadLock();
    return co;
}

void CacheTab::ReleaseCacheObject(CacheObject* co)
{
    if (!co || !ObtainReadLock())
        return;
    const int id = co->GetCacheID();
    DASSERT((id >= 0) & (id < nentries) && entry[id].refCount > 1);
    if (ValidID(id) && entry[id].refCount > 1)
        entry[id].refCount--;
    ReleaseReadLock();
}

// Finds the object whose resident block contains the address, interior pointers included, and adds
// a reference as the lookup by id does. A block of 16 bytes at 1000 matches 1000 to 1015.
CacheObject* CacheTab::GetCacheObject(const void* address)
{
    if (!address || !ObtainReadLock())
        return nullptr;
    const char* a = static_cast<const char*>(address);
    for (int id = nentries - 1; id >= 0; id--) {
        CacheObject* co = entry[id].object;
        // The count is tested first because a free slot has a null object.
        if (entry[id].refCount <= 0 || !co->IsResident())
            continue;
        const char* m = static_cast<const char*>(co->Memory());
        if (a >= m && a < m + co->GetSize()) {
            entry[id].refCount++;
            ReleaseReadLock();
            return co;
        }
    }
    ReleaseReadLock();
    return nullptr;
}

struct CacheTab::Totals {
    unsigned long inUse = 0;
    unsigned long purgeable = 0;
    int n = 0;
};

void CacheTab::Survey(Totals& t)
{
    for (int id = 0; id < nentries; id++) {
        const CacheObject* co = entry[id].object;
        if (entry[id].refCount <= 0 || !co->IsResident())
            continue;
        if (co->InUse()) {
            t.inUse += co->GetSize();
        } else {
            t.purgeable += co->GetSize();
            t.n++;
        }
    }
}

// How much to purge when what is in use plus the request still fits:
// at least budget/64 + 1 MiB, so that purging is not done per allocation.
unsigned long CacheTab::PurgeAmount(const Totals& t, unsigned long need) const
{
    const unsigned long minimum = budget / 64 + 1048576;
    if (t.purgeable <= minimum)
        return t.purgeable;
    // The caller has established that the sum exceeds the budget, so the subtraction cannot wrap.
    // With a 64 MiB budget the minimum is 2 MiB: 30 in use, 34 purgeable and 1 needed exceed it by
    // 1 MiB, yet 2 MiB are purged.
    return std::max(t.inUse + t.purgeable + need - budget, minimum);
}

// Returns by how many bytes the memory in use plus the request exceeds the budget, or 0 when
// purging idle blocks is enough. A budget of 0 means no limit.
unsigned long CacheTab::CheckBudget(unsigned long need, bool purge)
{
    if (budget == 0)
        return 0;
    // Resident total kept on the fly: a request that fits costs no scan.
    if (need <= budget && residentBytes <= budget - need)
        return 0;
    // Without the lock nothing can be surveyed or purged, so the answer counts all resident bytes,
    // idle ones too.
    if (!ObtainReadLock())
        return residentBytes + need - budget;
    Totals t;
    Survey(t);
    unsigned long result = 0;
    unsigned long amount = 0;
    // Testing need against the budget first keeps budget - need from wrapping. In this branch even
    // a full purge is not enough, so everything idle goes.
    if (need > budget || t.inUse > budget - need) {
        const unsigned long wanted = need > ULONG_MAX - t.inUse ? ULONG_MAX : t.inUse + need;
        result = wanted - budget;
        if (purge && t.purgeable > 0)
            amount = t.purgeable;
    } else if (purge && t.inUse + t.purgeable + need > budget) {
        amount = PurgeAmount(t, need);
    }
    // The read lock stays held during the purge, so NewCacheEntry refuses and the table cannot
    // move, while DeleteCacheEntry still clears its slot.
    if (amount > 0)
        Purge(amount, t.n);
    ReleaseReadLock();
    return result;
}

namespace {
// The id is kept beside the pointer so that a deleted object can be detected from the table
// without touching it.
struct Candidate {
    CacheObject* object;
    int id;
    bool spared;
};
}

// Takes objects in order of rising restore cost until amount is reached, then spares those that
// the surplus covers. For sizes 10, 50, 5, 60 and amount 100 the total is 125: the surplus of 25
// spares 5 and then 10, and 110 bytes are purged.
void CacheTab::Purge(unsigned long amount, int n)
{
    std::vector<Candidate> list;
    list.reserve((size_t)n);
    for (int id = 0; id < nentries; id++) {
        CacheObject* co = entry[id].object;
        if (entry[id].refCount > 0 && co->IsPurgeable())
            list.push_back({co, id, false});
    }
    const int npurgeable = (int)list.size();
    DASSERT(npurgeable == n);
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        return CostCmp(a.object, b.object) < 0;
    });
    unsigned long total = 0;
    int i = 0;
    while (total < amount) {
        if (!expect(i < npurgeable, "i < npurgeable", __LINE__))
            break;
        total += list[(size_t)i++].object->GetSize();
    }
    const int last = i - 1;
    unsigned long surplus = total > amount ? total - amount : 0;
    // Starts below the last pick, which is always larger than the surplus, and goes from costly to
    // cheap so that costlier objects are spared first.
    for (int j = last - 1; j >= 0 && surplus > 0; j--) {
        if (list[(size_t)j].object->GetSize() <= surplus) {
            list[(size_t)j].spared = true;
            surplus -= list[(size_t)j].object->GetSize();
        }
    }
    for (int j = 0; j <= last; j++) {
        const Candidate& c = list[(size_t)j];
        // A FreeMemory may have deleted a later candidate.
        if (c.spared || entry[c.id].refCount <= 0 || entry[c.id].object != c.object)
            continue;
        const unsigned long size = c.object->GetSize();
        c.object->FreeMemory();
        dmessagef(DMCtrace, __FILE__, __LINE__, "Purged %lu byte %s", size,
                  c.object->ClassName());
    }
}

// ------------------------------------------------------------- CacheObject

CacheTab CacheObject::tab;
// A logical clock that advances once per successful GetCacheObject; CostEstimate measures age in
// these ticks.
long CacheObject::nuses = 1;

CacheObject::CacheObject()
    : holderCount(1), lastUse(0), restoreCount(0), restoreSecs(0), cacheID(-1), objSize(0),
      objMemory(nullptr)
{
    retainCount = 0;
    freeFunc = FreeCacheObject;
    cacheID = tab.NewCacheEntry(this);
}

CacheObject::~CacheObject()
{
    DASSERT(RetainCount() <= 0);
    DASSERT(HolderCount() <= 1);
    // Must precede the table deletion so that the size leaves the resident total. This only
    // forgets the pointer; the derived class has to have freed the block already.
    SetObjMemory(nullptr);
    if (cacheID >= 0)
        tab.DeleteCacheEntry(cacheID);
}

// Records the pointer and keeps the table's resident total in step, but frees nothing. Objects
// without a table entry are left out, since a survey could not see them either.
void CacheObject::SetObjMemory(void* memory)
{
    if (cacheID >= 0) {
        if (objMemory)
            tab.SubResident(objSize);
        if (memory)
            tab.AddResident(objSize);
    }
    objMemory = memory;
}

void CacheObject::SetObjSize(unsigned long size)
{
    if (cacheID >= 0 && objMemory) {
        tab.SubResident(objSize);
        tab.AddResident(size);
    }
    objSize = size;
}

// May delete the object, so the caller must not touch it afterwards. While the memory is still
// retained, deletion is left to FreeCacheObject.
void CacheObject::HolderRelease()
{
    if (--holderCount == 0 && RetainCount() == 0)
        delete this;
}

int CacheObject::FreeCacheObject(MemObject* obj)
{
    CacheObject* co = static_cast<CacheObject*>(obj);
    if (co->HolderCount() <= 0)
        delete co;
    return 0;
}

// Restore time divided by the uses since this object's last one, so age makes it cheaper to purge.
// A 2 second restore last used 4 ticks ago costs 0.5.
double CacheObject::CostEstimate() const
{
    double uses = (double)(nuses - lastUse);
    if (uses < 1)
        uses = 1;
    return restoreSecs / uses;
}

void* CacheObject::GetCacheObject(unsigned long* size)
{
    if (!IsResident()) {
        const double start = wallTime();
        // Residency is checked again because RestoreMemory can report success when NewOriginal did
        // not install any memory.
        if (!RestoreMemory() || !IsResident())
            return nullptr;
        restoreSecs = wallTime() - start;
        dmessagef(DMCtrace, __FILE__, __LINE__, "%s %lu byte %s",
                  restoreCount > 0 ? "Restored" : "Loaded", objSize, ClassName());
        ++restoreCount;
    }
    Retain();
    if (size)
        *size = objSize;
    lastUse = nuses++;
    return objMemory;
}

void CacheObject::ReleaseObject(void* memory)
{
    if (!memory || !InUse())
        return;
    // A wrong pointer is only reported; the retain is given back all the same.
    expect(memory == objMemory, "m == objCache", __LINE__);
    Release();
}

int CostCmp(const CacheObject* a, const CacheObject* b)
{
    const double ca = a->CostEstimate();
    const double cb = b->CostEstimate();
    return ca < cb ? -1 : ca > cb ? 1 : 0;
}

// The budget is soft: malloc is tried even when room could not be made, and the excess appears
// only in the failure message. The block counts as resident once an object records it.
void* CacheMalloc(unsigned long size, const char* file, int line)
{
    const unsigned long over = CacheObject::tab.CheckBudget(size, true);
    void* memory = std::malloc(size);
    if (!memory)
        dmessagef(DMCmemory, file, (unsigned)line,
                  "malloc failed on %lu byte request (%u Mbytes over cache budget)", size,
                  (unsigned)(over / 1048576));
    return memory;
}

unsigned long CacheMakeRoom(unsigned long size)
{
    return CacheObject::tab.MakeRoom(size);
}

// --------------------------------------------------------- DiskCacheObject

bool DiskCacheObject::outOfTemp = false;
// Together these give the read speed, starting at 70 MiB per second. ReadFile adds each completed
// read to both, so measurements gradually outweigh the starting guess.
double DiskCacheObject::readTime = 1.0;
unsigned long DiskCacheObject::readBytes = 73400320;

DiskCacheObject::DiskCacheObject()
    : built(false), mapped(false), sourceFile(false), buildSecs(0), recreatable(true)
{
    fileName[0] = '\0';
}

DiskCacheObject::~DiskCacheObject()
{
    // Calls made from here reach this class's own FreeOriginal, which only reports an error, so a
    // subclass must release built memory in its own destructor.
    Free();
}

bool DiskCacheObject::NewOriginal()
{
    dmessage(DMCassert, "Missing NewOriginal call", __FILE__, __LINE__);
    return false;
}

void DiskCacheObject::FreeOriginal()
{
    dmessage(DMCassert, "Missing FreeOriginal call", __FILE__, __LINE__);
}

// Adopts a block that FreeOriginal will later free. It cannot be rebuilt, so it must reach a swap
// file before it may be purged. Earlier contents are dropped even when the arguments are rejected.
bool DiskCacheObject::SetMemory(void* memory, unsigned long size)
{
    Free();
    if (!memory || size == 0)
        return false;
    built = true;
    SetObjSize(size);
    SetObjMemory(memory);
    restoreSecs = (double)size * readTime / (double)readBytes;
    fileName[0] = '\0';
    recreatable = false;
    return true;
}

// Only notes the path; the data is read at the next restore, which also takes the size from the
// file. Marking it as a source file keeps FreeFile from deleting it.
bool DiskCacheObject::SetFile(const char* path)
{
    Free();
    if (!path || !*path || std::strlen(path) >= NAME_SIZE || access(path, R_OK) != 0)
        return false;
    strlcpy(fileName, path, sizeof fileName);
    sourceFile = true;
    recreatable = false;
    return true;
}

void DiskCacheObject::FreeFile()
{
    if (!fileName[0] || sourceFile)
        return;
    std::remove(fileName);
    fileName[0] = '\0';
    // Removing a swap file gives back disk space, so swapping may be tried again.
    outOfTemp = false;
}

// The two flags choose the matching way to free: FreeOriginal, munmap or free. Pointer and size
// must still be the original ones here, so both are reset only afterwards.
void DiskCacheObject::ReleaseMemoryByKind()
{
    void* memory = Memory();
    if (built)
        FreeOriginal();
    else if (mapped)
        munmap(memory, GetSize());
    else
        std::free(memory);
    SetObjMemory(nullptr);
    built = false;
    mapped = false;
}

void DiskCacheObject::Free()
{
    FreeFile();
    DASSERT(!InUse());
    if (IsResident() && expect(GetSize() != 0, "objSize != 0", __LINE__))
        ReleaseMemoryByKind();
    SetObjSize(0);
    fileName[0] = '\0';
    sourceFile = false;
    recreatable = true;
}

// Swap out when the data exists nowhere else, or when rebuilding it is
// expected to take longer than reading it back.
bool DiskCacheObject::WantSwap() const
{
    if (fileName[0])
        return false;
    if (!recreatable)
        return true;
    if (outOfTemp)
        return false;
    // The factor falls towards 1 as restores add up: 1.95 / 0.75 = 2.6 after one, 4.95 / 3.75 =
    // 1.32 after four. An object restored often thus needs a smaller gain to be worth swapping.
    const double rc = restoreCount;
    const double expected =
        (double)GetSize() * (rc + 0.95) / (rc - 0.25) * readTime / (double)readBytes;
    return buildSecs > expected;
}

// Moves size bytes between memory and a file, resuming short transfers.
static bool transfer(int fd, char* data, unsigned long size, bool writing)
{
    while (size > 0) {
        const ssize_t n = writing ? write(fd, data, size) : read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the file ended early, which counts as failure.
        if (n <= 0)
            return false;
        data += n;
        size -= (unsigned long)n;
    }
    return true;
}

// The swap file gets an unpredictable name created exclusively (mode 0600).
void DiskCacheObject::WriteSwap()
{
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir || std::strlen(dir) > NAME_SIZE - 32)
        dir = "/tmp";
    std::snprintf(fileName, sizeof fileName, "%s/bvswapXXXXXX", dir);
    const int fd = mkstemp(fileName);
    if (fd < 0) {
        fileName[0] = '\0';
        outOfTemp = true;
        return;
    }
    bool ok = transfer(fd, static_cast<char*>(Memory()), GetSize(), true);
    // Closes the file even after a failed write, and counts a close error as failure because
    // delayed write errors can surface there.
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        FreeFile();
        // Set after FreeFile, which clears this flag.
        outOfTemp = true;
        return;
    }
    dmessagef(DMCtrace, __FILE__, __LINE__, "Wrote %lu byte %s to %s", GetSize(), ClassName(),
              fileName);
    outOfTemp = false;
}

void DiskCacheObject::FreeMemory()
{
    if (!IsPurgeable() || !expect(GetSize() != 0, "objSize != 0", __LINE__))
        return;
    if (WantSwap())
        WriteSwap();
    // An empty name here means no copy exists on disk, so data that cannot be rebuilt stays in
    // memory.
    if (!fileName[0] && !recreatable) {
        dmessage(DMCwarning, "FreeMemory: Out of temp disk", __FILE__, __LINE__);
        return;
    }
    ReleaseMemoryByKind();
}

// A file, whether source or swap, takes precedence over rebuilding. The time of a rebuild is kept
// for WantSwap to compare with reading.
bool DiskCacheObject::RestoreMemory()
{
    if (IsResident())
        return true;
    const double start = wallTime();
    if (fileName[0])
        return ReadFile(start);
    if (!NewOriginal())
        return false;
    buildSecs = wallTime() - start;
    built = true;
    return true;
}

bool DiskCacheObject::ReadFile(double start)
{
    // Non-blocking so that a FIFO in place of the file cannot hang us.
    const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        dmessage(DMCresource, "Could not reopen disk cache file", __FILE__, __LINE__);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot seek on file '%s'", fileName);
        close(fd);
        return false;
    }
    const unsigned long length = (unsigned long)st.st_size;
    if (GetSize() == 0) {
        if (length == 0) {
            dmessagef(DMCwarning, __FILE__, __LINE__, "Empty cache file '%s'", fileName);
            close(fd);
            return false;
        }
        SetObjSize(length);
    }
    const unsigned long size = GetSize();
    // Mapping past the end of a shrunken file would fault on first touch.
    if (length >= size && size >= MAP_THRESHOLD) {
        // The mapping stays valid after close. Being private, it keeps changes out of the file, so
        // they are lost when the block is purged.
        void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            close(fd);
            built = false;
            mapped = true;
            SetObjMemory(m);
            return true;
        }
    }
    char* m = length >= size ? static_cast<char*>(CacheMalloc(size, __FILE__, __LINE__)) : nullptr;
    // CacheMalloc has already reported this failure; a file that is too short leaves m null and
    // gets the read error below.
    if (length >= size && !m) {
        close(fd);
        return false;
    }
    if (!m || !transfer(fd, m, size, false)) {
        std::free(m);
        close(fd);
        dmessagef(DMCsystem, __FILE__, __LINE__, "Disk cache read error on '%s'", fileName);
        return false;
    }
    close(fd);
    // Mapped files skip this, since their pages are read only when touched and the time would say
    // nothing about the disk.
    readBytes += size;
    readTime += wallTime() - start;
    built = false;
    mapped = false;
    SetObjMemory(m);
    return true;
}
