// The viewer's slide show state: the slide rendered ahead of its time,
// which moves into the panel in use when its tick comes, and the timer
// whose ticks bring the slides.
#ifndef BV_SLIDESHOW_H
#define BV_SLIDESHOW_H

#include <functional>
#include <memory>

#include "pimage.h"

// What times the slides. The viewer runs on the toolkit's timer; tests put
// in one they step by hand, so that a show does not depend on how busy the
// machine is.
class SlideTimer {
public:
    virtual ~SlideTimer() = default;
    // Ticks every millis until stopped; restarts a running timer.
    virtual void Start(int millis) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // The interval of the last Start; 0 before the first.
    virtual int GetInterval() const = 0;

    // Called at each tick; set by the owner, whose lifetime the timer's
    // does not exceed.
    std::function<void()> tick;
};

// A timer that ticks through the toolkit's event loop.
std::unique_ptr<SlideTimer> NewToolkitSlideTimer();

struct SlideBuffer {
    SlideBuffer() = default;
    SlideBuffer(const SlideBuffer&) = delete;
    SlideBuffer& operator=(const SlideBuffer&) = delete;
    ~SlideBuffer() { PfreeImage(&img); }

    // Hands the pixels over; the buffer is left empty.
    _ImgStruct Release()
    {
        const _ImgStruct out = img;
        img = {0, 0, nullptr, 0, nullptr, nullptr};
        return out;
    }

    _ImgStruct img = {0, 0, nullptr, 0, nullptr, nullptr};
};

// The pause after a manual exposure change before the next slide.
enum { SLIDE_AFTER_EXPOSURE_MS = 350, SLIDE_POLL_MS = 100 };

#endif
