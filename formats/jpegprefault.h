// Faults in the pages of a large frame on a thread of its own while the
// decoder fills the frame from the top. A fresh frame's pages are zeroed
// by the kernel at first touch; done a few chunks ahead of the decoder,
// that work leaves the decoder's critical path and is spread over the
// decode instead of competing with its start, and the zeroed lines are
// more likely still cached when the decoder writes them. It changes no
// byte of the frame.
#ifndef BV_JPEGPREFAULT_H
#define BV_JPEGPREFAULT_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class FramePrefault {
public:
    FramePrefault() = default;
    ~FramePrefault() { Stop(); }
    FramePrefault(const FramePrefault&) = delete;
    FramePrefault& operator=(const FramePrefault&) = delete;

    // Starts faulting in [p, p + size) from the top. Frames under a
    // megabyte, and kernels without the advice, are left as they are; a
    // thread that cannot be made faults the frame in before returning.
    void Start(void* p, size_t size);
    // The decoder has filled the frame's first `done` bytes; the thread
    // keeps a few chunks ahead of it. Cheap between chunk boundaries.
    void Progress(size_t done);
    // Ends the work at its next chunk and waits for the thread; the frame
    // may be freed after this returns. Harmless when nothing runs.
    void Stop();

private:
    void Run(uintptr_t begin, uintptr_t end);
    bool MayPopulate(uintptr_t at);

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    uintptr_t base = 0;      // the frame's first byte
    size_t reached = 0;      // bytes the decoder has filled, under mutex
    size_t next_notice = SIZE_MAX; // the decoder's next chunk boundary
    std::thread worker;
};

// Whether large whole reads fault their frame in on a thread of their
// own (the default) or on the calling thread before the first row; both
// give the same bytes. Returns the previous setting.
bool jpeg_read_helpers(bool on);

#endif
