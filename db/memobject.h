// Reference-counted memory: objects with a retain count and a free
// function, and plain memory blocks carrying the same header in front of
// their data area.
#ifndef BV_MEMOBJECT_H
#define BV_MEMOBJECT_H

#include <cstddef>

class MemObject {
public:
    // Called when the count drops from 1 to 0; its result is Release()'s.
    typedef int (*FreeFunc)(MemObject* obj);

    MemObject() : retainCount(1), freeFunc(FreeObj) {}

    int Retain() { return ++retainCount; }
    int Release();
    int RetainCount() const { return retainCount; }

    // The default free function: deletes the object.
    static int FreeObj(MemObject* obj);

    int retainCount;
    FreeFunc freeFunc;
};

// Plain blocks: a MemObject header, then the caller's data area.
enum { MOBJ_HEADER_SIZE = 16 };
static_assert(sizeof(MemObject) == MOBJ_HEADER_SIZE, "memory block header must stay 16 bytes");

// Frees a plain block (header address); the free function of MobjAlloc blocks.
int SysFree(MemObject* obj);

// Header + size bytes, count 1, free function SysFree; null on failure.
MemObject* MobjAlloc(size_t size);
// The same, reporting "malloc() failed on %lu byte request" on failure.
MemObject* MobjAllocReport(size_t size, const char* file, int line);
// As above but return the data area.
void* MobjMemAlloc(size_t size);
void* MobjMemAllocReport(size_t size, const char* file, int line);

// Data area of a block and the block of a data area.
inline void* MobjData(MemObject* obj)
{
    return reinterpret_cast<char*>(obj) + MOBJ_HEADER_SIZE;
}
inline MemObject* MobjFromData(void* data)
{
    return reinterpret_cast<MemObject*>(static_cast<char*>(data) - MOBJ_HEADER_SIZE);
}

// Drops one reference to the block in front of data; frees it at 0.
void MOMrelease(void* data);

#endif
