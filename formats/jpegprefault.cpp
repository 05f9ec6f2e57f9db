#include "jpegprefault.h"

#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {

const size_t MIN_PREFAULT = 1 << 20;
// Small enough that a stop is prompt and the decoder, starting at the
// top, finds the first chunk done almost at once.
const size_t CHUNK = 2 << 20;

std::atomic<bool> helpers{true};

struct PageRange {
    uintptr_t begin = 0, end = 0;
};

// The whole pages inside [p, p + size); empty when the advice is missing.
PageRange whole_pages(void* p, size_t size)
{
    PageRange r;
#ifdef MADV_POPULATE_WRITE
    const long ps = sysconf(_SC_PAGESIZE);
    if (size < MIN_PREFAULT || ps <= 0)
        return r;
    const uintptr_t page = static_cast<uintptr_t>(ps);
    r.begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    r.end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (r.end < r.begin)
        r.end = r.begin;
#else
    (void)p;
    (void)size;
#endif
    return r;
}

// Populating writes nothing: pages already there keep their bytes, and
// the kernel orders its own faults against the decoder's stores.
void populate(PageRange r, const std::atomic<bool>* stop)
{
#ifdef MADV_POPULATE_WRITE
    for (uintptr_t a = r.begin; a < r.end; a += CHUNK) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return;
        const size_t n = r.end - a < CHUNK ? r.end - a : CHUNK;
        if (madvise(reinterpret_cast<void*>(a), n, MADV_POPULATE_WRITE) != 0)
            return; // an old kernel or no memory: the decoder faults as usual
    }
#else
    (void)r;
    (void)stop;
#endif
}

} // namespace

void FramePrefault::Start(void* p, size_t size)
{
    Stop();
    const PageRange r = whole_pages(p, size);
    if (r.end == r.begin)
        return;
    stop.store(false);
    if (!helpers.load()) {
        populate(r, nullptr);
        return;
    }
    try {
        worker = std::thread(populate, r, &stop);
    } catch (const std::system_error&) {
        populate(r, nullptr);
    }
}

void FramePrefault::Stop()
{
    if (!worker.joinable())
        return;
    stop.store(true);
    worker.join();
}

bool jpeg_read_helpers(bool on) { return helpers.exchange(on); }
