// The viewer's slide show state that holds pixels: the slide rendered
// ahead of its time, which moves into the panel in use when its tick
// comes.
#ifndef BV_SLIDESHOW_H
#define BV_SLIDESHOW_H

#include "pimage.h"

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
