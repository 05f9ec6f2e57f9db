// Size classes of 16 bytes up to 64 KiB, each with a list of freed
// blocks; new blocks are cut from the end of the latest region.
#include "hugepool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define BV_HUGEPOOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_HUGEPOOL 0
#endif
#endif
#ifndef BV_HUGEPOOL
#define BV_HUGEPOOL 1
#endif

namespace {

const size_t GRAIN = 16;
const size_t MAX_POOLED = size_t(64) << 10;
const size_t CLASSES = MAX_POOLED / GRAIN + 1;
const uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
// Large enough that a change of many records takes a few regions, small
// enough that the first one costs a small program little.
const size_t REGION = size_t(8) << 20;

struct FreeBlock {
    FreeBlock* next;
};

// Never destroyed: static records free their blocks at exit.
struct Pool {
    std::mutex lock;
    FreeBlock* freed[CLASSES] = {};
    char* next = nullptr;
    char* end = nullptr;
    size_t reserved = 0;
};

Pool& pool()
{
    static Pool* p = new Pool();
    return *p;
}

size_t class_of(size_t bytes) { return (bytes + GRAIN - 1) / GRAIN; }

// The advice for the whole units (a power of two) inside [p, p + bytes);
// only advice: a refusal changes nothing.
void advise_whole(void* p, size_t bytes, uintptr_t unit, int advice)
{
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + unit - 1) & ~(unit - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(unit - 1);
    if (e > a)
        madvise(reinterpret_cast<void*>(a), e - a, advice);
}

// A region aligned to a huge page: the slack mapped around it is given
// back, so the kernel can back every 2 MiB of it with one page.
char* new_region()
{
    void* m = mmap(nullptr, REGION + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(m);
    const uintptr_t start = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (start > at)
        munmap(m, start - at);
    const uintptr_t tail = at + REGION + HUGE_PAGE - (start + REGION);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(start + REGION), tail);
    hugepool_advise(reinterpret_cast<void*>(start), REGION);
    hugepool_populate(reinterpret_cast<void*>(start), REGION);
    return reinterpret_cast<char*>(start);
}

} // namespace

void* hugepool_alloc(size_t bytes)
{
    if (!BV_HUGEPOOL || bytes > MAX_POOLED)
        return std::malloc(bytes);
    const size_t c = class_of(bytes == 0 ? 1 : bytes);
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    if (FreeBlock* b = p.freed[c]) {
        p.freed[c] = b->next;
        return b;
    }
    const size_t size = c * GRAIN;
    if (p.next == nullptr || static_cast<size_t>(p.end - p.next) < size) {
        char* region = new_region();
        if (region == nullptr)
            return nullptr;
        p.next = region;
        p.end = region + REGION;
        p.reserved += REGION;
    }
    void* b = p.next;
    p.next += size;
    return b;
}

void hugepool_free(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    if (!BV_HUGEPOOL || bytes > MAX_POOLED) {
        std::free(block);
        return;
    }
    FreeBlock* b = static_cast<FreeBlock*>(block);
    const size_t c = class_of(bytes == 0 ? 1 : bytes);
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    b->next = p.freed[c];
    p.freed[c] = b;
}

size_t hugepool_reserved()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.reserved;
}

void* hugepool_array(size_t bytes)
{
    if (bytes < (size_t(1) << 20))
        return std::malloc(bytes == 0 ? 1 : bytes);
    const size_t whole = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void* p = nullptr;
    if (whole < bytes || posix_memalign(&p, HUGE_PAGE, whole) != 0)
        return nullptr;
    hugepool_advise(p, whole);
    hugepool_populate(p, bytes);
    return p;
}

bool hugepool_populate(void* p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const long ps = sysconf(_SC_PAGESIZE);
    if (ps <= 0)
        return false;
    advise_whole(p, bytes, static_cast<uintptr_t>(ps), MADV_POPULATE_WRITE);
    return true;
#else
    (void)p;
    (void)bytes;
    return false;
#endif
}

bool hugepool_huge_pages()
{
    static const bool on = [] {
        FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (f == nullptr)
            return false;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        return read && std::strstr(line, "[never]") == nullptr;
    }();
    return on;
}

void hugepool_fault_in(void* p, size_t bytes)
{
    volatile unsigned char* v = static_cast<unsigned char*>(p);
    if (bytes == 0)
        return;
    if (!hugepool_huge_pages() && hugepool_populate(p, bytes)) {
        v[0] = 0;
        v[bytes - 1] = 0;
        return;
    }
    for (size_t o = 0; o < bytes; o += 4096)
        v[o] = 0;
    v[bytes - 1] = 0;
}

void hugepool_advise(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    advise_whole(p, bytes, HUGE_PAGE, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
