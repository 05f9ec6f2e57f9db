// Pixel memory blocks (see pimblock.h): plain memory objects under the
// global memory budget.
#include "pimblock.h"

#include "cache.h"
#include "memobject.h"

MemObject* PblockAlloc(size_t n, const char* file, int line)
{
    CacheMakeRoom((unsigned long)n);
    return MobjAllocReport(n, file, line);
}

uchar* PblockData(MemObject* mo) { return (uchar*)MobjData(mo); }

void PblockRetain(MemObject* mo) { mo->Retain(); }

void PblockRelease(MemObject* mo) { mo->Release(); }

int PblockCount(const MemObject* mo) { return mo->RetainCount(); }

bool PblockIsPlain(const MemObject* mo) { return mo->freeFunc == SysFree; }
