// Record-by-record reading with one kept buffer.
#include "precords.h"

#include <cstdlib>
#include <cstring>

size_t PrecordBytes(const _ImgReadBuf* rb)
{
    const int s = rb->subsample > 0 ? rb->subsample : 1;
    const int64_t w = ((int64_t)rb->rect.xright - rb->rect.xleft) / s;
    const int64_t h = ((int64_t)rb->rect.ybottom - rb->rect.ytop) / s;
    const int64_t pixel = ImgPixelSize(&rb->cs);
    if (w <= 0 || h <= 0 || pixel <= 0 || w > INT64_MAX / h || w * h > INT64_MAX / pixel ||
        (uint64_t)(w * h * pixel) > SIZE_MAX)
        return 0;
    return (size_t)(w * h * pixel);
}

void PstartRecords(ImgRecordWalk* w, _ImgReader* r)
{
    w->r = r;
    w->rb = {r->cs, r->firstrec, 1, nullptr};
    w->asked = r->firstrec;
    w->room = 0;
    w->rounds = 0;
    w->started = false;
}

static bool usableRecord(const _ImgRect& rect, int xres, int yres)
{
    _ImgRect inside = rect;
    const _ImgRect picture = {0, xres, 0, yres};
    return rect.xleft < rect.xright && rect.ytop < rect.ybottom && PclipRect(&inside, &picture);
}

static bool sameRect(const _ImgRect& a, const _ImgRect& b)
{
    return a.xleft == b.xleft && a.xright == b.xright && a.ytop == b.ytop &&
           a.ybottom == b.ybottom;
}

int PnextRecord(ImgRecordWalk* w)
{
    _ImgReader* r = w->r;
    const _ImgRect next = w->started ? r->nextrec : r->firstrec;
    if (!usableRecord(next, r->xres, r->yres))
        return 0;
    const int64_t most = (int64_t)r->xres * r->yres + 16;
    if ((w->started && sameRect(next, w->asked)) || ++w->rounds > most) {
        PsetReaderErr(r, IREunknown, "records do not advance");
        return -1;
    }
    w->started = true;
    w->asked = next;
    w->rb.cs = r->cs;
    w->rb.rect = next;
    w->rb.subsample = 1;
    if (PrecordBytes(&w->rb) > w->room) {
        std::free(w->rb.buf);
        w->rb.buf = nullptr;
        w->room = 0;
    }
    uchar* held = w->rb.buf;
    const int code = r->ri->readRec ? r->ri->readRec(r, &w->rb) : IREunsupported;
    if (w->rb.buf != held) {
        // the reader made this buffer for what it delivered, whatever was asked
        std::free(held);
        w->room = code == 0 ? PrecordBytes(&w->rb) : 0;
    }
    if (code != 0 || !w->rb.buf) {
        if (r->errcode == 0)
            PsetReaderErr(r, code ? code : IREunknown, "record not delivered");
        return -1;
    }
    return 1;
}

void PendRecords(ImgRecordWalk* w)
{
    std::free(w->rb.buf);
    w->rb.buf = nullptr;
    w->room = 0;
}
