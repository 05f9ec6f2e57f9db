// Orientation of a record's picture: the state built from the record's
// rotation and flip, point maps, and turned copies of images.
#include "picache.h"

#include <cstring>
#include <utility>

#include "abitmap.h"
#include "dmessage.h"
#include "picolor.h"

// Keeps a picture's orientation as two mirrors of the unturned axes followed by an exchange of
// axes, and applies it to points and pixels. SetRecord builds the flags through the turn and flip
// methods, which work relative to the displayed picture; the point maps and PorientCode read them.
// OrientImage checks its images, then turns out of place or in place. In place, a bottom-up image
// may just be repointed, packed pixels are permuted within their memory, and other layouts go
// through a new copy. The unturned size must equal the source image's before OrientImage is
// called.
void POrient::SetRecord(const DBRecord* rec)
{
    owidth = oheight = 1;
    hflip = vflip = xyswap = false;
    if (!rec || rec->GetNAlloc() == 0)
        return;
    const DBField& xs = PDBgetField(*rec, PDBFxsize);
    const DBField& ys = PDBgetField(*rec, PDBFysize);
    if (xs.GetNV() > 0)
        owidth = xs.GetInt(0);
    if (ys.GetNV() > 0)
        oheight = ys.GetInt(0);
    // The turn must come before the flips, which act on the turned picture: Orient 90 with Flip 1
    // ends as xyswap alone, while flipping first would set all three flags.
    const DBField& turn = PDBgetField(*rec, PDBForient);
    if (turn.GetNV() > 0)
        RotateCW(turn.GetInt(0));
    const DBField& flip = PDBgetField(*rec, PDBFflip);
    if (flip.GetNV() == 0)
        return;
    if (flip.GetInt(0) & 1)
        HFlip();
    if (flip.GetInt(0) & 2)
        VFlip();
}

// A remainder rather than repeated steps of 360, so that any int is quick.
POrient& POrient::RotateCW(int degrees)
{
    int d = degrees % 360;
    if (d < 0)
        d += 360;
    // A quarter turn clockwise is a top to bottom flip and then an exchange of axes: in a 3 by 2
    // picture (0, 0) goes to y = 1, then to (1, 0), the top right corner.
    if (d >= 46 && d <= 135) {
        VFlip();
        xyswap = !xyswap;
    } else if (d >= 136 && d <= 225) {
        hflip = !hflip;
        vflip = !vflip;
    } else if (d >= 226 && d <= 304) {
        HFlip();
        xyswap = !xyswap;
    }
    return *this;
}

POrient& POrient::HFlip()
{
    // With the axes exchanged, displayed x comes from unturned y, so the other flag changes.
    if (xyswap)
        vflip = !vflip;
    else
        hflip = !hflip;
    return *this;
}

POrient& POrient::VFlip()
{
    if (xyswap)
        hflip = !hflip;
    else
        vflip = !vflip;
    return *this;
}

void POrient::MapToCorrect(int* xo, int* yo, int x, int y) const
{
    // The mirrors use owidth and oheight, so they must run while x and y are still unturned
    // coordinates.
    if (hflip)
        x = owidth - 1 - x;
    if (vflip)
        y = oheight - 1 - y;
    if (xyswap)
        std::swap(x, y);
    *xo = x;
    *yo = y;
}

void POrient::MapToOrig(int* xo, int* yo, int x, int y) const
{
    if (xyswap)
        std::swap(x, y);
    if (hflip)
        x = owidth - 1 - x;
    if (vflip)
        y = oheight - 1 - y;
    *xo = x;
    *yo = y;
}

int PorientCode(const POrient& o)
{
    // Indexed by swap, vertical, horizontal flags.
    static const int code[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return code[(o.xyswap ? 4 : 0) + (o.vflip ? 2 : 0) + (o.hflip ? 1 : 0)];
}

namespace {

uchar* pixelAt(const _ImgStruct* im, int x, int y, int psiz)
{
    // Widened before multiplying, so a large image does not overflow int; a negative rowsize steps
    // back through memory.
    return im->img + (ptrdiff_t)y * im->rowsize + (ptrdiff_t)x * psiz;
}

bool failOrient(const char* text, int line)
{
    dmessage(DMCparameter, text, __FILE__, line);
    return false;
}

} // namespace

bool POrient::OrientImage(_ImgStruct* dst, const _ImgStruct* src) const
{
    if (!dst || !dst->csp || (src && !src->csp))
        return false;
    const _ImgStruct* from = src ? src : dst;
    if (!from->img)
        return false;
    if (from->xres != owidth || from->yres != oheight)
        return failOrient("Mismatched source resolution in OrientImage", __LINE__);
    if (from == dst)
        return OrientInPlace(dst);
    return OrientOutOfPlace(dst, src);
}

bool POrient::OrientOutOfPlace(_ImgStruct* dst, const _ImgStruct* src) const
{
    if (!dst->img) {
        dst->xres = GetWidth();
        dst->yres = GetHeight();
    } else if (!PmatchColorSpace(dst->csp, src->csp, PICMall)) {
        PfreeImage(dst);
        return failOrient("Color space mismatch in OrientImage", __LINE__);
    } else if (dst->xres != GetWidth() || dst->yres != GetHeight()) {
        PfreeImage(dst);
        return failOrient("Size mismatch in OrientImage", __LINE__);
    } else if (PimagesOverlap(dst, src)) {
        // Unlike the two mismatches above, shared pixels are left allocated.
        return failOrient("Cannot orient linked images in place", __LINE__);
    }
    const int psiz = ImgPixelSize(src->csp);
    // Bytes are copied as they are: a destination of another pixel size
    // would be overrun.
    if (psiz <= 0 || ImgPixelSize(dst->csp) != psiz)
        return failOrient("Color space mismatch in OrientImage", __LINE__);
    if (IsNoop())
        return PmapImage(dst, src, 1.0f) != 0;
    if (!PnewImage(dst, 0))
        return false;
    // A vertical mirror alone keeps each row intact, so whole rows are copied; of three rows, row
    // 0 lands in row 2.
    if (vflip && !hflip && !xyswap) {
        for (int y = 0; y < oheight; y++)
            std::memcpy(pixelAt(dst, 0, oheight - 1 - y, psiz), pixelAt(src, 0, y, psiz),
                        (size_t)owidth * psiz);
        return true;
    }
    for (int y = 0; y < oheight; y++)
        for (int x = 0; x < owidth; x++) {
            int tx, ty;
            MapToCorrect(&tx, &ty, x, y);
            std::memcpy(pixelAt(dst, tx, ty, psiz), pixelAt(src, x, y, psiz), psiz);
        }
    return true;
}

bool POrient::OrientInPlace(_ImgStruct* im) const
{
    const int psiz = ImgPixelSize(im->csp);
    if (psiz <= 0)
        return false;
    if (IsNoop())
        return true;
    const long packed = (long)owidth * psiz;
    // No pixel moves here: img goes to the last row, which is lowest in memory, and the step turns
    // positive. With 3 rows of 30 bytes, img drops by 60 and rowsize goes from -30 to 30.
    if (vflip && !hflip && !xyswap && im->rowsize == -packed) {
        im->img += (ptrdiff_t)im->rowsize * (oheight - 1);
        im->rowsize = -im->rowsize;
        return true;
    }
    if (im->rowsize == packed)
        return CycleWalk(im);
    return OrientThroughCopy(im);
}

// Each pixel moves once: positions are visited in cycles of the
// permutation, a bit map marking the ones already final.
bool POrient::CycleWalk(_ImgStruct* im) const
{
    enum { MAXPIX = 48 };
    const int psiz = ImgPixelSize(im->csp);
    if (psiz > MAXPIX)
        return false;
    const int w = GetWidth(), h = GetHeight();
    ABitMap2 done(w, h, false);
    if (done.Width() != w || done.Height() != h)
        return false;
    _ImgStruct turned = *im;
    turned.xres = w;
    turned.yres = h;
    turned.rowsize = w * psiz;
    uchar held[MAXPIX];
    int sx = 0, sy = 0;
    while (done.Find(&sx, &sy, false)) {
        std::memcpy(held, pixelAt(&turned, sx, sy, psiz), psiz);
        done.Set(sx, sy);
        int hx = sx, hy = sy;
        // The hole at (hx, hy) takes the pixel that belongs there; its offset in the old layout,
        // read as a turned position, is the next hole. Turning 3 by 2 one-byte pixels a quarter
        // clockwise, (0, 0) needs offset 3, which is (1, 1); that needs offset 1, (1, 0); that
        // needs offset 0, the start.
        for (;;) {
            int ox, oy;
            MapToOrig(&ox, &oy, hx, hy);
            const long offset = (long)oy * im->rowsize + (long)ox * psiz;
            const int cx = (int)(offset % turned.rowsize) / psiz;
            const int cy = (int)(offset / turned.rowsize);
            if (!done.TestAndSet(cx, cy))
                break;
            std::memcpy(pixelAt(&turned, hx, hy, psiz), pixelAt(&turned, cx, cy, psiz), psiz);
            hx = cx;
            hy = cy;
        }
        // The cycle has closed on its start, whose old pixel was overwritten first and survives in
        // held.
        std::memcpy(pixelAt(&turned, hx, hy, psiz), held, psiz);
    }
    *im = turned;
    return true;
}

// A view whose rows are not packed (gaps between them, or bottom-up)
// gets new memory: writing packed rows into its old memory would change
// the parent's pixels between or beyond the view's rows.
bool POrient::OrientThroughCopy(_ImgStruct* im) const
{
    _ImgStruct tmp = {0, 0, im->csp, 0, nullptr, nullptr};
    if (!OrientOutOfPlace(&tmp, im))
        return false;
    // Freed after the copy succeeded, so a failure leaves im as it was; im then owns the new
    // pixels.
    PfreeImage(im);
    *im = tmp;
    return true;
}
