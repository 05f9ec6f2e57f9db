// Record-by-record reading with one kept buffer.
#include "precords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Walks through a picture's records with one reused buffer, and can track which pixels have
// arrived. PstartRecords comes first, then PwatchRecords if coverage matters, then PnextRecord
// until it returns 0 or -1, and PendRecords last. PnextRecord takes the next rectangle from the
// reader, lets it fill or replace the buffer, and then checks that the walk progresses. Coverage
// is a bitmap with one bit per watched pixel plus a running count, so asking whether the area is
// complete is a single comparison.
size_t PrecordBytes(const _ImgReadBuf* rb)
{
    // A subsample of zero or less counts as 1. The divisions below drop a partial last pixel: 7
    // pixels at 2 give 3.
    const int s = rb->subsample > 0 ? rb->subsample : 1;
    const int64_t w = ((int64_t)rb->rect.xright - rb->rect.xleft) / s;
    const int64_t h = ((int64_t)rb->rect.ybottom - rb->rect.ytop) / s;
    const int64_t pixel = ImgPixelSize(&rb->cs);
    // Dividing first keeps the products from overflowing before they are tested.
    if (w <= 0 || h <= 0 || pixel <= 0 || w > INT64_MAX / h || w * h > INT64_MAX / pixel ||
        (uint64_t)(w * h * pixel) > SIZE_MAX)
        return 0;
    return (size_t)(w * h * pixel);
}

// Overwrites the buffer pointers without freeing them, so a walk already in use must go through
// PendRecords first. Nothing is watched at this point, which makes an empty area count as covered.
void PstartRecords(ImgRecordWalk* w, _ImgReader* r)
{
    w->r = r;
    w->rb = {r->cs, r->firstrec, 1, nullptr};
    w->asked = r->firstrec;
    w->room = 0;
    w->delivered = 0;
    w->started = false;
    w->watched = {0, 0, 0, 0};
    w->watchBits = nullptr;
    w->covered = 0;
}

static int64_t rectArea(const _ImgRect& r)
{
    return (int64_t)(r.xright - r.xleft) * (r.ybottom - r.ytop);
}

bool PwatchRecords(ImgRecordWalk* w, const _ImgRect& rect)
{
    std::free(w->watchBits);
    w->watchBits = nullptr;
    w->covered = 0;
    w->watched = rect;
    const _ImgRect picture = {0, w->r->xres, 0, w->r->yres};
    if (!PclipRect(&w->watched, &picture)) {
        w->watched = {0, 0, 0, 0};
        return true;
    }
    // One bit per pixel, rounded up to whole words: 65 pixels take 2.
    const uint64_t words = ((uint64_t)rectArea(w->watched) + 63) / 64;
    if (words <= SIZE_MAX / sizeof(uint64_t))
        w->watchBits = static_cast<uint64_t*>(std::calloc((size_t)words, sizeof(uint64_t)));
    if (w->watchBits)
        return true;
    // The watched rectangle stays set while covered is 0, so a walk continued after this failure
    // cannot end as complete.
    PsetReaderErr(w->r, IREmemory, "cannot track the records read");
    return false;
}

// Sets bits [from, to); the number that were not set before.
static int64_t setBits(uint64_t* bits, int64_t from, int64_t to)
{
    int64_t added = 0;
    // Works a word at a time: bits 60 to 70 are done as 4 bits of the first word and 6 of the
    // second. A full word needs its own mask because shifting by 64 is undefined.
    while (from < to) {
        const int shift = (int)(from & 63);
        const int64_t n = std::min<int64_t>(64 - shift, to - from);
        const uint64_t mask = (n == 64 ? ~(uint64_t)0 : (((uint64_t)1 << n) - 1)) << shift;
        uint64_t& word = bits[from >> 6];
        added += __builtin_popcountll(mask & ~word);
        word |= mask;
        from += n;
    }
    return added;
}

static void watchRecord(ImgRecordWalk* w, const _ImgRect& rect)
{
    _ImgRect in = rect;
    if (!w->watchBits || !PclipRect(&in, &w->watched))
        return;
    const int64_t width = w->watched.xright - w->watched.xleft;
    for (int y = in.ytop; y < in.ybottom; y++) {
        // Offset by the left edge so that adding a picture x gives the bit index. With a left edge
        // of 10 and width 5, x = 12 in the third row is bit 2 * 5 - 10 + 12 = 12.
        const int64_t row = (int64_t)(y - w->watched.ytop) * width - w->watched.xleft;
        w->covered += setBits(w->watchBits, row + in.xleft, row + in.xright);
    }
}

bool PrecordsCovered(const ImgRecordWalk* w)
{
    return w->covered == rectArea(w->watched);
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

static int notAdvancing(_ImgReader* r)
{
    PsetReaderErr(r, IREunknown, "records do not advance");
    return -1;
}

int PnextRecord(ImgRecordWalk* w)
{
    _ImgReader* r = w->r;
    const _ImgRect next = w->started ? r->nextrec : r->firstrec;
    if (!usableRecord(next, r->xres, r->yres)) {
        if (PrecordsCovered(w))
            return 0;
        PsetReaderErr(r, IREformat, "records end before the picture does");
        return -1;
    }
    if (w->started && sameRect(next, w->asked))
        return notAdvancing(r);
    w->started = true;
    w->asked = next;
    w->rb.cs = r->cs;
    w->rb.rect = next;
    w->rb.subsample = 1;
    // Clearing the pointer tells the reader to allocate, since the old buffer is too small for
    // this request.
    if (PrecordBytes(&w->rb) > w->room) {
        std::free(w->rb.buf);
        w->rb.buf = nullptr;
        w->room = 0;
    }
    uchar* held = w->rb.buf;
    const int code = r->ri->readRec ? r->ri->readRec(r, &w->rb) : IREunsupported;
    // A changed pointer means the reader made its own buffer, so the old one is released here. If
    // the pointer is unchanged, room keeps the buffer's true size even when a smaller record was
    // delivered.
    if (w->rb.buf != held) {
        // the reader made this buffer for what it delivered, whatever was asked
        std::free(held);
        w->room = code == 0 ? PrecordBytes(&w->rb) : 0;
    }
    if (code != 0 || !w->rb.buf) {
        // An error the reader has already set is kept, as it says more than this general one.
        if (r->errcode == 0)
            PsetReaderErr(r, code ? code : IREunknown, "record not delivered");
        return -1;
    }
    _ImgRect in = w->rb.rect;
    const _ImgRect picture = {0, r->xres, 0, r->yres};
    const int64_t area = PclipRect(&in, &picture) ? rectArea(in) : 0;
    // Counting at least 1 for a record outside the picture bounds the walk: the total passes the
    // picture's area sooner or later.
    w->delivered += area > 0 ? area : 1;
    if (w->delivered > rectArea(picture))
        return notAdvancing(r);
    watchRecord(w, w->rb.rect);
    return 1;
}

void PendRecords(ImgRecordWalk* w)
{
    std::free(w->rb.buf);
    w->rb.buf = nullptr;
    w->room = 0;
    std::free(w->watchBits);
    w->watchBits = nullptr;
}
