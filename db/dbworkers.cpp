/*
 * Hands one job at a time to waiting threads through fields guarded by a single lock. Start stores
 * the job, raises round and sets how many helpers may take it; Work sleeps until it sees a new
 * round with places left, and runs the job unlocked. Wait closes the remaining places and sleeps
 * until running is zero.
 */
#include "dbworkers.h"

#include <algorithm>
#include <atomic>
#include <system_error>

DBWorkers::~DBWorkers()
{
    {
        // Set under the lock, so a helper about to sleep cannot miss it.
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

int DBWorkers::Start(int n, std::function<void()> job)
{
    std::unique_lock<std::mutex> hold(lock);
    try {
        while ((int)threads.size() < n)
            threads.emplace_back(&DBWorkers::Work, this);
    } catch (const std::system_error&) {
        // Fewer helpers: the caller's share grows.
    }
    current = std::move(job);
    round++;
    wanted = std::min(n, (int)threads.size());
    running = 0;
    const int asked = wanted;
    hold.unlock();
    if (asked > 0)
        wake.notify_all();
    return asked;
}

// Helpers not yet woken are let off: under load one may wait long for a
// core, and the caller has done all its share by now.
void DBWorkers::Wait()
{
    std::unique_lock<std::mutex> hold(lock);
    wanted = 0;
    done.wait(hold, [this] { return running == 0; });
    current = nullptr;
}

int DBWorkers::Threads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : (int)std::min(cores, 8u);
}

void DBWorkers::ShareRuns(int n, int run, int threads,
                          const std::function<void(int, int)>& body)
{
    // With n = 10 and run = 4 the runs are [0,4), [4,8) and [8,10).
    std::atomic<int> next{0};
    auto job = [&] {
        for (int from; (from = next.fetch_add(run)) < n;)
            body(from, std::min(n, from + run));
    };
    if (threads > 1)
        Start(threads - 1, job);
    job();
    Wait();
}

void DBWorkers::Work()
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [&] { return stop || (round != seen && wanted > 0); });
        if (stop)
            return;
        seen = round;
        wanted--;
        running++;
        // Only a reference, valid unlocked because Wait empties current after running reaches
        // zero.
        const std::function<void()>& job = current;
        hold.unlock();
        job();
        hold.lock();
        running--;
        if (running == 0)
            done.notify_all();
    }
}
