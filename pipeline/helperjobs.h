// Jobs handed to helper threads and taken back in turn: the owner queues
// each job, goes on with its own work, and waits for a job by its number
// when it needs the result. Helpers take the jobs first come first served.
//
// One thread owns the queue: it queues, waits and destroys; the helpers
// start with the queue and are joined when it is destroyed, after every
// queued job has run. A job touches only what its owner handed it.
#ifndef BV_HELPERJOBS_H
#define BV_HELPERJOBS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class HelperJobs {
public:
    // Starts up to `helpers` threads; with none (or none to be had), a job
    // runs on the owner when waited for.
    explicit HelperJobs(int helpers);
    ~HelperJobs();
    HelperJobs(const HelperJobs&) = delete;
    HelperJobs& operator=(const HelperJobs&) = delete;

    // The job's number, for Wait.
    uint64_t Add(std::function<void()> job);
    // Returns once job n has run; runs it here when no helper took it yet.
    void Wait(uint64_t n);
    int Helpers() const { return static_cast<int>(threads.size()); }

private:
    struct Queued {
        uint64_t n;
        std::function<void()> job;
    };
    void Work();

    std::mutex lock;
    std::condition_variable wake, done;
    std::deque<Queued> queue;
    std::set<uint64_t> running; // taken by a helper, not finished
    std::vector<std::thread> threads;
    uint64_t added = 0;
    bool stop = false;
};

#endif
