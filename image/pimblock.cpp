// Pixel memory blocks (see pimblock.h).
#include "pimblock.h"

#include "dmessage.h"

#include <cstdint>
#include <cstdlib>

struct BlockHead;
typedef int BlockFreeFn(BlockHead*);

struct BlockHead {
    int count;
    BlockFreeFn* freeFn;
};

static BlockHead* head(const MemObject* mo) { return (BlockHead*)mo; }

static int plainFree(BlockHead* mo)
{
    free(mo);
    return 0;
}

static const size_t kHeader = 16;

MemObject* PblockAlloc(size_t n, const char* file, int line)
{
    BlockHead* h = n <= SIZE_MAX - kHeader ? (BlockHead*)malloc(kHeader + n) : nullptr;
    if (!h) {
        dmessagef(DMCmemory, file, line, "malloc() failed on %lu byte request",
                  (unsigned long)n);
        return nullptr;
    }
    h->count = 1;
    h->freeFn = plainFree;
    return (MemObject*)h;
}

uchar* PblockData(MemObject* mo) { return (uchar*)mo + kHeader; }

void PblockRetain(MemObject* mo) { head(mo)->count++; }

void PblockRelease(MemObject* mo)
{
    BlockHead* h = head(mo);
    if (h->count-- == 1 && h->freeFn)
        h->freeFn(h);
}

int PblockCount(const MemObject* mo) { return head(mo)->count; }

bool PblockIsPlain(const MemObject* mo) { return head(mo)->freeFn == plainFree; }
