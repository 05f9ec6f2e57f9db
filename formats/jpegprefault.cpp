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
// How far the pages are ready ahead of the decoder: far enough that it
// never waits for a fault, near enough that the zeroed lines may still
// be cached when it writes them.
const size_t AHEAD = 4 * CHUNK;

std::atomic<bool> helpers{true};

struct PageRange {
    uintptr_t begin = 0, end = 0;
};

// The whole pages inside [p, p + size); empty when the advice is missing
// or the range is under a megabyte.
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
// the kernel orders its own faults against the decoder's stores. False
// on an old kernel or without memory: the decoder then faults as usual.
bool populate(uintptr_t a, uintptr_t end)
{
#ifdef MADV_POPULATE_WRITE
    const size_t n = end - a < CHUNK ? end - a : CHUNK;
    return madvise(reinterpret_cast<void*>(a), n, MADV_POPULATE_WRITE) == 0;
#else
    (void)a;
    (void)end;
    return false;
#endif
}

// Every chunk of r in turn; false at the first that could not be populated.
bool populate_range(const PageRange& r)
{
    for (uintptr_t a = r.begin; a < r.end; a += CHUNK)
        if (!populate(a, r.end))
            return false;
    return true;
}

} // namespace

void FramePrefault::Start(void* p, size_t size)
{
    Stop();
    const PageRange r = whole_pages(p, size);
    if (r.end == r.begin)
        return;
    stop.store(false);
    base = reinterpret_cast<uintptr_t>(p);
    reached = 0;
    next_notice = CHUNK;
    if (helpers.load()) {
        try {
            worker = std::thread(&FramePrefault::Run, this, r.begin, r.end);
            return;
        } catch (const std::system_error&) {
        }
    }
    populate_range(r);
    next_notice = SIZE_MAX; // nothing waits for the decoder
}

bool FramePrefault::MayPopulate(uintptr_t at)
{
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return stop.load() || at < base + reached + AHEAD; });
    return !stop.load();
}

void FramePrefault::Run(uintptr_t begin, uintptr_t end)
{
    for (uintptr_t a = begin; a < end; a += CHUNK)
        if (!MayPopulate(a) || !populate(a, end))
            return;
}

void FramePrefault::Progress(size_t done)
{
    if (done < next_notice)
        return;
    next_notice = done + CHUNK;
    {
        std::lock_guard<std::mutex> lock(mutex);
        reached = done;
    }
    wake.notify_one();
}

void FramePrefault::Stop()
{
    next_notice = SIZE_MAX;
    if (!worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop.store(true);
    }
    wake.notify_one();
    worker.join();
}

bool jpeg_read_helpers(bool on) { return helpers.exchange(on); }
