// fuzz-link: bv_formats
// The JPEG reader at every scale: open the bytes as a file, then read the
// whole picture as 8-bit RGB, gray and float (with reader-allocated
// buffers) at subsamples 1, 2, 3, 4, 8, then into the caller's frame as
// gray and RGB, and as gray at 1/2 and 1/8, and the information record.
// Pictures of any size take the band decode of whole reads, in short
// bands, so that its skips and fallbacks are reached; a scan of any
// length is cut into pieces for its threads to search together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "jpegbands.h"
#include "jpegscansplit.h"
#include "readjpeg.h"

namespace {

const long MAX_PIXELS = 1L << 20; // keeps each run short

std::string& scratch()
{
    static std::string path;
    return path;
}

void remove_scratch() { remove(scratch().c_str()); }

// One scratch file per process, removed at exit.
std::string scratch_path()
{
    std::string& path = scratch();
    if (path.empty()) {
        char name[] = "/tmp/fuzzjpegXXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
        atexit(remove_scratch);
    }
    return path;
}

void read_all(_ImgReader* r, const _ImgColorSpace& cs, int sub)
{
    int y = 0;
    while (y < r->yres) {
        _ImgReadBuf rb;
        rb.cs = cs;
        rb.rect.xleft = 0;
        rb.rect.xright = r->xres;
        rb.rect.ytop = y;
        rb.rect.ybottom = r->yres;
        rb.subsample = sub;
        rb.buf = nullptr;
        int err = JRreadRec(r, &rb);
        free(rb.buf);
        if (err != 0 || rb.rect.ybottom <= y)
            return;
        y = rb.rect.ybottom;
    }
}

// The whole picture at 1/sub into the caller's frame, as the viewer asks
// for it: large frames take the reader's helper thread, grey pictures
// whole blocks wide are decoded straight into the frame.
void read_into_frame(_ImgReader* r, const _ImgColorSpace& cs, int sub = 1)
{
    const int w = r->xres / sub, h = r->yres / sub;
    if (w < 1 || h < 1)
        return;
    const size_t size = static_cast<size_t>(ImgPixelSize(&cs)) * w * h;
    unsigned char* frame = static_cast<unsigned char*>(malloc(size));
    if (frame == nullptr)
        return;
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect.xleft = 0;
    rb.rect.xright = w * sub;
    rb.rect.ytop = 0;
    rb.rect.ybottom = h * sub;
    rb.subsample = sub;
    rb.buf = frame;
    JRreadRec(r, &rb);
    if (rb.buf != frame)
        free(rb.buf);
    free(frame);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    jpeg_bands_min_pixels(0);
    jpeg_bands_rows(16);
    jpeg_bands_workers(3);
    scan_split_min_piece(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = scratch_path();
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr)
        return 0;
    _ImgInfo info;
    JRgetInfo(r, &info);
    if (r->errcode == 0 && static_cast<long>(r->xres) * r->yres <= MAX_PIXELS) {
        const int subs[] = {1, 2, 3, 4, 8};
        for (int sub : subs)
            read_all(r, ICS_sRGB, sub);
        read_all(r, ICS_Y8, 2);
        read_all(r, ICS_RGB709, 1);
        read_all(r, ICS_sRGB, 1); // again from the top: restarts decoding
        read_into_frame(r, ICS_Y8);
        read_into_frame(r, ICS_sRGB);
        read_into_frame(r, ICS_Y8, 2);
        read_into_frame(r, ICS_Y8, 8);
    }
    JRclose(r);
    return 0;
}
