// The bytes of a displayed picture's current frame, for tests that compare
// the frames of two files holding the same pixels.
#ifndef BV_TESTS_PIPELINE_FRAME_BYTES_H
#define BV_TESTS_PIPELINE_FRAME_BYTES_H

#include <vector>

#include "pdispimg.h"

namespace dispt {

// Row by row: an HDR frame's brightness then its colour bytes, an 8-bit
// frame's display pixels. False when the frame does not load.
inline bool FrameBytes(PDisplayImage& img, std::vector<uchar>* out)
{
    PDisplayList* f = img.CheckLoad() ? img.CurrentFrame() : nullptr;
    if (!f || !f->GetPointers())
        return false;
    out->clear();
    for (const _ImgStruct* im : {&f->l_img, &f->c_img}) {
        if (!im->img || !im->csp)
            continue;
        const size_t row = (size_t)im->xres * (size_t)ImgPixelSize(im->csp);
        for (int y = 0; y < im->yres; y++) {
            const uchar* p = im->img + (ptrdiff_t)y * im->rowsize;
            out->insert(out->end(), p, p + row);
        }
    }
    f->FreePointers();
    return true;
}

} // namespace dispt

#endif
