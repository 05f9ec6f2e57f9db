// The bytes of a journal on their way to its file: gathered in a few
// fixed buffers, each handed on as it fills to two worker threads, one
// summing it with FNV-1a and one writing it, while the caller fills the
// next. The sum is serial and takes as long as the rest of a large
// journal's work together; the caller only copies. A journal that fits in
// one buffer is summed and written by the caller, without a thread.
//
// Every write goes through dbj_calls.write, one at a time, in the
// journal's order.
#ifndef BV_DBJWRITER_H
#define BV_DBJWRITER_H

#include <atomic>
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
    // Appends bytes; false when a write failed (errno tells why), now or
    // of a buffer handed on before.
    bool Put(const void* data, size_t length);
    // Whether Put would take length bytes now, without waiting for the
    // sum to free a buffer.
    bool CanTake(size_t length) const;
    // The sum of every byte put since Begin, once they are all summed.
    // Only Finish may follow.
    uint64_t Sum();
    // Writes what is still buffered, then tail (not summed); false when a
    // write failed (errno tells why).
    bool Finish(const void* tail, size_t length);
    // Lets go of a journal whose sum is no longer wanted.
    void Abandon();

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        size_t used;
    };
    bool Post();
    bool WaitForRoom();
    bool WriteBuffer(const Buffer& b);
    bool WriteFailed();
    void StartWorkers();
    void StopWorker(std::thread* worker, bool* stopFlag, bool discarding);
    void StopSummer();
    void StopWriter(bool discard);
    void SumBuffers();
    void WriteBuffers();

    int fd;
    long long offset;      // of the next byte written
    std::vector<Buffer> ring;
    // Shared with the workers, under lock: buffers are summed and written
    // in ring order; one is free again when both are done with it.
    std::mutex lock;
    std::condition_variable posted, freed;
    uint64_t postedCount;
    std::atomic<uint64_t> summedCount;  // read without the lock by CanTake
    std::atomic<uint64_t> writtenCount;
    uint64_t sum;
    int writeError;        // errno of the first failed write, 0 if none
    bool discard;          // the journal was let go: no more writes
    bool stopSum, stopWrite;
    std::thread summer, writer;
};

#endif
