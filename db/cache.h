// The memory cache: objects whose large memory can be purged when the
// process goes over its budget and recreated on the next use.
#ifndef BV_CACHE_H
#define BV_CACHE_H

#include <atomic>

#include "memobject.h"

class CacheObject;

struct CacheEntry {
    int refCount;       // 0: free entry
    CacheObject* object;
};

class CacheTab {
public:
    CacheTab();
    ~CacheTab();

    int NewCacheEntry(CacheObject* co);         // -1 when it cannot be entered
    void DeleteCacheEntry(int id);
    CacheObject* GetCacheObject(int id);
    CacheObject* GetCacheObject(const void* address);
    void ReleaseCacheObject(CacheObject* co);

    // Bytes by which the budget stays exceeded after the check (0: met).
    unsigned long CheckBudget(unsigned long need, bool purge);
    unsigned long MakeRoom(unsigned long need) { return CheckBudget(need, true); }

    // Single-threaded: a lock that is taken cannot be waited for, so these
    // report and return false instead.
    bool ObtainReadLock();
    void ReleaseReadLock();
    bool ObtainWriteLock();
    void ReleaseWriteLock();
    static double Snore();

    int EntryCount() const { return nentries; }
    const CacheEntry& Entry(int id) const { return entry[id]; }
    int LockState() const { return lock; }
    // Bytes of resident memory held by objects in the table.
    unsigned long ResidentBytes() const { return residentBytes; }
    void AddResident(unsigned long bytes) { residentBytes += bytes; }
    void SubResident(unsigned long bytes) { residentBytes -= bytes; }

    // Bytes; 0 means no budget. Atomic: decoders on helper threads weigh
    // a picture's declared size against it while the preferences may set it.
    std::atomic<unsigned long> budget;

private:
    struct Totals;
    bool ValidID(int id) const { return id >= 0 && id < nentries; }
    void Survey(Totals& t);
    unsigned long PurgeAmount(const Totals& t, unsigned long need) const;
    void Purge(unsigned long amount, int n);

    int nentries;
    CacheEntry* entry;
    int lock;               // 0 free, > 0 readers, -1 one writer
    int freeHint;           // no free entry above this index
    unsigned long residentBytes;
};

class CacheObject : public MemObject {
public:
    CacheObject();
    virtual ~CacheObject();
    CacheObject(const CacheObject&) = delete;
    CacheObject& operator=(const CacheObject&) = delete;

    virtual const char* ClassName() const { return "CacheObject"; }
    virtual void HolderRelease();
    virtual bool RestoreMemory() = 0;
    virtual void FreeMemory() = 0;

    // Takes the memory for a while, restoring it when needed; null on failure.
    void* GetCacheObject(unsigned long* size = nullptr);
    void ReleaseObject(void* memory);

    void HolderRetain() { ++holderCount; }
    int HolderCount() const { return holderCount; }
    int InUse() const { return RetainCount(); }
    bool IsResident() const { return objMemory != nullptr; }
    bool IsPurgeable() const { return IsResident() && !InUse(); }
    int GetCacheID() const { return cacheID; }
    unsigned long GetSize() const { return objSize; }
    void* Memory() const { return objMemory; }
    long LastUse() const { return lastUse; }
    int RestoreCount() const { return restoreCount; }
    double RestoreSeconds() const { return restoreSecs; }
    double CostEstimate() const;

    static int FreeCacheObject(MemObject* obj);

    static CacheTab tab;
    static long nuses;

protected:
    // Memory and size change only through these, so that the table's
    // resident total stays exact.
    void SetObjMemory(void* memory);
    void SetObjSize(unsigned long size);

    int holderCount;
    long lastUse;
    int restoreCount;
    double restoreSecs;

private:
    int cacheID;
    unsigned long objSize;
    void* objMemory;
};

// A cache object whose purged memory goes to a swap file, or which is
// rebuilt by NewOriginal. Derived classes that supply FreeOriginal must
// call Free() in their own destructor.
class DiskCacheObject : public CacheObject {
public:
    enum { NAME_SIZE = 1024, MAP_THRESHOLD = 32000 };

    DiskCacheObject();
    ~DiskCacheObject() override;

    const char* ClassName() const override { return "DiskCacheObject"; }
    bool RestoreMemory() override;
    void FreeMemory() override;
    virtual bool NewOriginal();
    virtual void FreeOriginal();

    bool SetMemory(void* memory, unsigned long size);
    bool SetFile(const char* path);
    void Free();
    void FreeFile();

    const char* FileName() const { return fileName; }
    bool IsMapped() const { return mapped; }
    bool IsBuilt() const { return built; }
    bool IsRecreatable() const { return recreatable; }

    static bool outOfTemp;
    static double readTime;
    static unsigned long readBytes;

protected:
    bool built;
    bool mapped;
    bool sourceFile;
    double buildSecs;
    char fileName[NAME_SIZE];
    bool recreatable;

private:
    bool WantSwap() const;
    void WriteSwap();
    void ReleaseMemoryByKind();
    bool ReadFile(double start);
};

void* CacheMalloc(unsigned long size, const char* file, int line);
unsigned long CacheMakeRoom(unsigned long size);
// Orders by CostEstimate(), cheaper first: -1, 0 or 1.
int CostCmp(const CacheObject* a, const CacheObject* b);
double wallTime();
double cpuTime();

#endif
