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
// were gathered in before did, and let the caller run a little ahead of
// the workers.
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
    : fd(-1), offset(0), ring(kBuffers), postedCount(0), summedCount(0), writtenCount(0), sum(0),
      writeError(0), discard(false), stopSum(false), stopWrite(false)
{
    for (Buffer& b : ring)
        b.used = 0;
}

DBJournalWriter::~DBJournalWriter()
{
    StopSummer();
    StopWriter(true);
}

void DBJournalWriter::Begin(int journal, uint64_t seed)
{
    Abandon();
    fd = journal;
    sum = seed;
}

void DBJournalWriter::Abandon()
{
    StopSummer();
    StopWriter(true);
    fd = -1;
    offset = 0;
    postedCount = 0;
    summedCount = 0;
    writtenCount = 0;
    writeError = 0;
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

// Each buffer that fills on the way is posted, and each post waits until
// the buffer after it is free.
bool DBJournalWriter::CanTake(size_t length) const
{
    const size_t used = ring[postedCount % kBuffers].used;
    const uint64_t posts = (used + length) / kBufferSize;
    const uint64_t done = std::min(summedCount.load(), writtenCount.load());
    return postedCount - done + posts < kBuffers;
}

// Hands the full buffer to the workers and waits for the next one to be
// free; without workers the caller sums and writes it.
bool DBJournalWriter::Post()
{
    if (!summer.joinable())
        StartWorkers();
    if (summer.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            postedCount++;
        }
        posted.notify_all();
        if (!WaitForRoom())
            return false;
    } else {
        const Buffer& b = ring[postedCount % kBuffers];
        sum = DBJournalChecksum(b.bytes.get(), b.used, sum);
        if (!WriteBuffer(b))
            return false;
        postedCount++;
        summedCount++;
        writtenCount++;
    }
    ring[postedCount % kBuffers].used = 0;
    return true;
}

// False, errno set, once a write has failed.
bool DBJournalWriter::WaitForRoom()
{
    std::unique_lock<std::mutex> hold(lock);
    freed.wait(hold, [this] {
        return writeError != 0 ||
               (postedCount - summedCount < kBuffers && postedCount - writtenCount < kBuffers);
    });
    if (writeError != 0) {
        errno = writeError;
        return false;
    }
    return true;
}

bool DBJournalWriter::WriteBuffer(const Buffer& b)
{
    if (!DBJournalWriteAll(fd, b.bytes.get(), b.used))
        return false;
    DBStartWriteback(fd, offset, b.used);
    offset += (long long)b.used;
    return true;
}

uint64_t DBJournalWriter::Sum()
{
    StopSummer();
    const Buffer& b = ring[postedCount % kBuffers];
    sum = DBJournalChecksum(b.bytes.get(), b.used, sum);
    return sum;
}

bool DBJournalWriter::WriteFailed()
{
    if (writeError == 0)
        return false;
    errno = writeError;
    return true;
}

bool DBJournalWriter::Finish(const void* tail, size_t length)
{
    StopWriter(false);
    if (WriteFailed())
        return false;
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

void DBJournalWriter::StartWorkers()
{
    stopSum = stopWrite = discard = false;
    try {
        summer = std::thread(&DBJournalWriter::SumBuffers, this);
    } catch (const std::system_error&) {
        return;  // no thread to be had: the caller sums and writes instead
    }
    try {
        writer = std::thread(&DBJournalWriter::WriteBuffers, this);
    } catch (const std::system_error&) {
        StopSummer();
    }
}

// Returns once the worker has done every buffer posted (see WriteBuffers
// for discard).
void DBJournalWriter::StopWorker(std::thread* worker, bool* stopFlag, bool discarding)
{
    if (!worker->joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        *stopFlag = true;
        discard = discard || discarding;
    }
    posted.notify_all();
    worker->join();
}

void DBJournalWriter::StopSummer()
{
    StopWorker(&summer, &stopSum, false);
}

// discard: the rest is passed over, not written.
void DBJournalWriter::StopWriter(bool discarding)
{
    StopWorker(&writer, &stopWrite, discarding);
}

void DBJournalWriter::SumBuffers()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        posted.wait(hold, [this] { return stopSum || summedCount < postedCount; });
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

// After a failed write the rest is passed over: the journal is incomplete
// and the caller learns so at its next post or at Finish.
void DBJournalWriter::WriteBuffers()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        posted.wait(hold, [this] { return stopWrite || writtenCount < postedCount; });
        if (writtenCount == postedCount)
            return;
        const Buffer& b = ring[writtenCount % kBuffers];
        const bool skip = writeError != 0 || discard;
        hold.unlock();
        const int error = skip || WriteBuffer(b) ? 0 : (errno != 0 ? errno : EIO);
        hold.lock();
        if (error != 0 && writeError == 0)
            writeError = error;
        writtenCount++;
        freed.notify_one();
    }
}
