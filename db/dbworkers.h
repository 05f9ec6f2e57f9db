// Helper threads kept between jobs: started the first time a job wants
// them and then waiting for the next, so a loop that hands out many
// short jobs (a large delete compares its pages a batch at a time) does
// not start and join threads for each.
//
// One thread owns a pool and runs one job at a time on it: Start, then
// Wait before the next Start. The threads end with the pool.
#ifndef BV_DBWORKERS_H
#define BV_DBWORKERS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DBWorkers {
public:
    DBWorkers() = default;
    ~DBWorkers();
    DBWorkers(const DBWorkers&) = delete;
    DBWorkers& operator=(const DBWorkers&) = delete;

    // Runs job on up to n helper threads at once; returns how many were
    // asked (fewer than n when no more threads can be had, 0 for none).
    // job must share out its own work, and the caller runs it too: a
    // helper may take it late, or not at all (see Wait).
    int Start(int n, std::function<void()> job);
    // Returns once every helper that took the job has finished it; the
    // helpers that had not taken it yet no longer do.
    void Wait();
    // Threads, the caller's included, worth sharing a job that mostly
    // waits on memory out to: the machine's cores, at most eight.
    static int Threads();
    // Runs body(from, to) over [0, n) in runs of `run` indices, taken in
    // turn by the caller and up to threads - 1 helpers; returns once all
    // are done. A Start and Wait of its own.
    void ShareRuns(int n, int run, int threads, const std::function<void(int, int)>& body);

private:
    void Work();

    std::mutex lock;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    std::function<void()> current;
    uint64_t round = 0;  // of the job in current
    int wanted = 0;      // helpers that may still take it
    int running = 0;     // helpers running it
    bool stop = false;
};

#endif
