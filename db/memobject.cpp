/*
 * Implements the counted blocks: the allocators build on MobjAlloc, which puts a MemObject header
 * before the data, and releasing the last reference runs the header's free function.
 */
#include "memobject.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "dmessage.h"

int MemObject::Release()
{
    if (retainCount-- == 1 && freeFunc)
        return freeFunc(this);
    return 0;
}

int MemObject::FreeObj(MemObject* obj)
{
    delete obj;
    return 0;
}

int SysFree(MemObject* obj)
{
    std::free(obj);
    return 0;
}

MemObject* MobjAlloc(size_t size)
{
    // Without this check the sum would wrap: a size of SIZE_MAX - 3 plus 16 would allocate only 12
    // bytes.
    if (size > SIZE_MAX - MOBJ_HEADER_SIZE)
        return nullptr;
    void* mem = std::malloc(MOBJ_HEADER_SIZE + size);
    if (!mem)
        return nullptr;
    MemObject* obj = new (mem) MemObject;
    // Replaces the constructor's FreeObj, since memory from malloc must go to free, not delete.
    obj->freeFunc = SysFree;
    return obj;
}

MemObject* MobjAllocReport(size_t size, const char* file, int line)
{
    MemObject* obj = MobjAlloc(size);
    if (!obj)
        dmessagef(DMCmemory, file, (unsigned)line, "malloc() failed on %lu byte request",
                  (unsigned long)size);
    return obj;
}

void* MobjMemAlloc(size_t size)
{
    MemObject* obj = MobjAlloc(size);
    // Null is tested first because adding the header size to it would give a non-null pointer.
    return obj ? MobjData(obj) : nullptr;
}

void* MobjMemAllocReport(size_t size, const char* file, int line)
{
    MemObject* obj = MobjAllocReport(size, file, line);
    return obj ? MobjData(obj) : nullptr;
}

void MOMrelease(void* data)
{
    if (!data)
        return;
    MemObject* obj = MobjFromData(data);
    const int count = --obj->retainCount;
    if (count > 0)
        return;
    if (count < 0) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Negative reference count (%d)", count);
        return;
    }
    if (obj->freeFunc)
        obj->freeFunc(obj);
}
