/*
 * Allocates the pixel memory for one read request with malloc. Each edge is divided by the
 * subsampling before subtracting, and an empty size or failed allocation sets the reader's error.
 */
#include "readbuf.h"

#include <cstdlib>

bool PallocReadBuf(_ImgReader* ir, _ImgReadBuf* rb)
{
    const int s = rb->subsample;
    const _ImgRect& r = rb->rect;
    const long long size = (long long)ImgPixelSize(&rb->cs) * (r.xright / s - r.xleft / s) *
                           (r.ybottom / s - r.ytop / s);
    if (size < 1) {
        PsetReaderErr(ir, IREunknown, "internal buffer size error");
        return false;
    }
    rb->buf = static_cast<uchar*>(malloc((size_t)size));
    if (!rb->buf) {
        PsetReaderErr(ir, IREmemory, "cannot allocate new read buffer");
        return false;
    }
    return true;
}
