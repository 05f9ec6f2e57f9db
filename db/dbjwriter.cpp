#include "dbjwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "dbjournal.h"
#include "system.h"

// Four buffers of 128 KiB hold half of what the single buffer journals
// were gathered in before did, and let the writes run a little ahead of
// the sum.
static const size_t kBufferSize = 128 * 1024;
static const size_t kBuffers = 4;

void DBStartWriteback(int fd, long long offset, size_t length)
{
#ifdef SYNC_FILE_RANGE_WRITE
    (void)sync_file_range(fd, (off_t)offset, (off_t)length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

bool DBJournalWriteAll(int fd, const void* data, size_t n)
{
    return writeall(fd, data, n, dbj_calls.write);
}

DBJournalWriter::DBJournalWriter()
    : fd(-1), offset(0), ring(kBuffers), postedCount(0), summedCount(0), sum(0), stop(false)
{
    for (Buffer& b : ring)
        b.used = 0;
}

DBJournalWriter::~DBJournalWriter()
{
    StopWorker();
}

void DBJournalWriter::Begin(int journal, uint64_t seed)
{
    Abandon();
    fd = journal;
    sum = seed;
}

void DBJournalWriter::Abandon()
{
    StopWorker();
    fd = -1;
    offset = 0;
    postedCount = summedCount = 0;
    for (Buffer& b : ring)
        b.used = 0;
}

bool DBJournalWriter::Put(const void* data, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        Buffer& b = ring[postedCount % kBuffers];
        if (!b.bytes)
            b.bytes.reset(new unsigned char[kBufferSize]);
        const size_t n = std::min(length, kBufferSize - b.used);
        std::memcpy(b.bytes.get() + b.used, p, n);
        b.used += n;
        p += n;
        length -= n;
        if (b.used == kBufferSize && !Post())
            return false;
    }
    return true;
}

// Hands the full buffer to the worker, writes it meanwhile, and waits for
// the next buffer to be summed and free.
bool DBJournalWriter::Post()
{
    const Buffer& b = ring[postedCount % kBuffers];
    if (!worker.joinable())
        StartWorker();
    if (worker.joinable()) {
        std::lock_guard<std::mutex> hold(lock);
        postedCount++;
        posted.notify_one();
    } else {
        sum = DBJournalChecksum(b.bytes.get(), b.used, sum);
        postedCount++;
        summedCount++;
    }
    const bool ok = DBJournalWriteAll(fd, b.bytes.get(), b.used);
    if (ok)
        DBStartWriteback(fd, offset, b.used);
    offset += (long long)b.used;
    if (!ok) {
        const int error = errno;
        StopWorker();
        errno = error;
        return false;
    }
    WaitForRoom();
    ring[postedCount % kBuffers].used = 0;
    return true;
}

void DBJournalWriter::WaitForRoom()
{
    if (!worker.joinable())
        return;
    std::unique_lock<std::mutex> hold(lock);
    freed.wait(hold, [this] { return postedCount - summedCount < kBuffers; });
}

uint64_t DBJournalWriter::Sum()
{
    StopWorker();
    const Buffer& b = ring[postedCount % kBuffers];
    sum = DBJournalChecksum(b.bytes.get(), b.used, sum);
    return sum;
}

bool DBJournalWriter::Finish(const void* tail, size_t length)
{
    Buffer& b = ring[postedCount % kBuffers];
    bool ok;
    if (b.bytes && b.used + length <= kBufferSize) {
        std::memcpy(b.bytes.get() + b.used, tail, length);
        ok = DBJournalWriteAll(fd, b.bytes.get(), b.used + length);
    } else {
        ok = DBJournalWriteAll(fd, b.bytes.get(), b.used) &&
             DBJournalWriteAll(fd, tail, length);
    }
    b.used = 0;
    return ok;
}

void DBJournalWriter::StartWorker()
{
    stop = false;
    try {
        worker = std::thread(&DBJournalWriter::Work, this);
    } catch (const std::system_error&) {
        // No thread to be had: the buffers are summed in turn instead.
    }
}

// Returns once every posted buffer is summed.
void DBJournalWriter::StopWorker()
{
    if (!worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        posted.notify_one();
    }
    worker.join();
    stop = false;
}

void DBJournalWriter::Work()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        posted.wait(hold, [this] { return stop || summedCount < postedCount; });
        if (summedCount == postedCount)
            return;
        const Buffer& b = ring[summedCount % kBuffers];
        uint64_t s = sum;
        hold.unlock();
        s = DBJournalChecksum(b.bytes.get(), b.used, s);
        hold.lock();
        sum = s;
        summedCount++;
        freed.notify_one();
    }
}
