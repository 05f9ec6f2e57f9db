// The bytes of a journal on their way to its file: gathered in a few
// fixed buffers, each written out as it fills, and summed with FNV-1a on
// a worker thread while the caller fills the next. The sum is serial and
// takes as long as the rest of a large journal's work together; beside
// that work it mostly leaves the sync's time. A journal that fits in one
// buffer is summed in place, without a thread.
//
// Every write goes through dbj_calls.write, from the caller's thread, in
// the journal's order.
#ifndef BV_DBJWRITER_H
#define BV_DBJWRITER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Writes all n bytes through dbj_calls.write, going on after a partial
// write or an interruption; false on a failure (errno tells why).
bool DBJournalWriteAll(int fd, const void* data, size_t n);

// Asks the kernel to start writing a range of fd out, so that a later
// sync finds most of it on disk already. A hint only: the sync still
// waits for all of it.
void DBStartWriteback(int fd, long long offset, size_t length);

class DBJournalWriter {
public:
    DBJournalWriter();
    ~DBJournalWriter();
    DBJournalWriter(const DBJournalWriter&) = delete;
    DBJournalWriter& operator=(const DBJournalWriter&) = delete;

    // Starts a journal at the start of fd, its sum at seed.
    void Begin(int fd, uint64_t seed);
    // Appends bytes; false when a write failed (errno tells why).
    bool Put(const void* data, size_t length);
    // The sum of every byte put since Begin, once they are all summed.
    // Only Finish may follow.
    uint64_t Sum();
    // Writes what is still buffered, then tail (not summed); false when a
    // write failed.
    bool Finish(const void* tail, size_t length);
    // Lets go of a journal whose sum is no longer wanted.
    void Abandon();

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        size_t used;
    };
    bool Post();
    void WaitForRoom();
    void StartWorker();
    void StopWorker();
    void Work();

    int fd;
    long long offset;      // of the next byte written
    std::vector<Buffer> ring;
    // Shared with the worker, under lock: buffers are summed in ring order
    // from summed % ring size on.
    std::mutex lock;
    std::condition_variable posted, freed;
    uint64_t postedCount;
    uint64_t summedCount;
    uint64_t sum;
    bool stop;
    std::thread worker;
};

#endif
