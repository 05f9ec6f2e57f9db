#include "parallelrows.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

const int MAX_THREADS = 8;
// Below this much work a thread's start costs more than it saves.
const double WORK_PER_THREAD = 1 << 18;

std::atomic<bool> spreading{false};
thread_local bool inside = false;

int mostThreads()
{
    const char* env = std::getenv("BV_ROW_THREADS");
    if (env && *env) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n >= 1)
            return (int)std::min<long>(n, MAX_THREADS);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return (int)std::max(1u, std::min<unsigned>(cores, MAX_THREADS));
}

bool serial(int rows, const RowRun& run)
{
    const bool was = inside;
    inside = true;
    const bool ok = run(0, rows);
    inside = was;
    return ok;
}

// Runs of rows taken in turn from a shared counter; a failed run stops all.
struct Dealer {
    int rows, step;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const RowRun* run;

    void Work()
    {
        inside = true;
        for (;;) {
            if (failed.load(std::memory_order_relaxed))
                break;
            const int y0 = next.fetch_add(step, std::memory_order_relaxed);
            if (y0 >= rows)
                break;
            if (!(*run)(y0, std::min(rows, y0 + step)))
                failed.store(true, std::memory_order_relaxed);
        }
        inside = false;
    }
};

} // namespace

int ProwThreads(int rows, double rowWork)
{
    static const int most = mostThreads();
    if (rows < 2 || !(rowWork > 0))
        return 1;
    const double n = (double)rows * rowWork / WORK_PER_THREAD;
    return (int)std::max(1.0, std::min({n, (double)most, (double)rows}));
}

bool PforRows(int rows, double rowWork, const RowRun& run)
{
    if (rows <= 0)
        return true;
    const int threads = ProwThreads(rows, rowWork);
    if (threads < 2 || inside)
        return serial(rows, run);
    bool expected = false;
    if (!spreading.compare_exchange_strong(expected, true))
        return serial(rows, run);
    Dealer d;
    d.rows = rows;
    // A few runs a thread even out threads slowed by other work.
    d.step = std::max(1, rows / (threads * 4));
    d.run = &run;
    std::vector<std::thread> helpers;
    helpers.reserve((size_t)threads - 1);
    try {
        for (int i = 1; i < threads; i++)
            helpers.emplace_back(&Dealer::Work, &d);
    } catch (...) {
        // Fewer helpers than wanted: the rows still all get done.
    }
    d.Work();
    for (std::thread& t : helpers)
        t.join();
    spreading.store(false);
    return !d.failed.load();
}
