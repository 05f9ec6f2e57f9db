/*
 * Runs numbered jobs first come first served on helper threads, with the owner stepping in where
 * needed. Add queues a job and wakes one helper; Wait either pulls the job out of the queue and
 * runs it on the spot, or sleeps until its number has left the running set. While helpers live,
 * queue, running set and stop flag change only under one lock, and the jobs themselves run outside
 * it.
 */
#include "helperjobs.h"

#include <system_error>

HelperJobs::HelperJobs(int helpers)
{
    for (int i = 0; i < helpers; i++) {
        try {
            threads.emplace_back(&HelperJobs::Work, this);
        } catch (const std::system_error&) {
            break; // fewer helpers: the owner runs what is left
        }
    }
}

HelperJobs::~HelperJobs()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
    // Without helpers, jobs never waited for still run, as queued.
    for (Queued& q : queue)
        q.job();
}

uint64_t HelperJobs::Add(std::function<void()> job)
{
    uint64_t n;
    {
        std::lock_guard<std::mutex> hold(lock);
        n = ++added;
        queue.push_back({n, std::move(job)});
    }
    wake.notify_one();
    return n;
}

void HelperJobs::Wait(uint64_t n)
{
    std::unique_lock<std::mutex> hold(lock);
    for (auto q = queue.begin(); q != queue.end(); ++q) {
        if (q->n != n)
            continue;
        std::function<void()> job = std::move(q->job);
        queue.erase(q);
        hold.unlock();
        job();
        return;
    }
    done.wait(hold, [this, n] { return running.count(n) == 0; });
}

void HelperJobs::Work()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        // Stop alone does not end a helper: it leaves only once the queue is empty.
        wake.wait(hold, [this] { return stop || !queue.empty(); });
        if (queue.empty())
            return;
        Queued q = std::move(queue.front());
        queue.pop_front();
        // Done under the same hold of the lock as the pop, so Wait cannot find the job in neither
        // place.
        running.insert(q.n);
        hold.unlock();
        q.job();
        hold.lock();
        running.erase(q.n);
        done.notify_all();
    }
}
