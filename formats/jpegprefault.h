// Faults in the pages of a large frame on a thread of its own while the
// decoder fills the frame from the top. A fresh frame's pages are zeroed
// by the kernel at first touch; done one chunk ahead of the decoder, that
// work leaves the decoder's critical path. It changes no byte of the frame.
#ifndef BV_JPEGPREFAULT_H
#define BV_JPEGPREFAULT_H

#include <atomic>
#include <cstddef>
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
    // Ends the work at its next chunk and waits for the thread; the frame
    // may be freed after this returns. Harmless when nothing runs.
    void Stop();

private:
    std::atomic<bool> stop{false};
    std::thread worker;
};

// Whether large whole reads fault their frame in on a thread of their
// own (the default) or on the calling thread before the first row; both
// give the same bytes. Returns the previous setting.
bool jpeg_read_helpers(bool on);

#endif
