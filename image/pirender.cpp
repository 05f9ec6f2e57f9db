// Rendering a reader's picture, or an image, to a requested size and
// colour space.
#include "imgreader.h"
#include "picolor.h"
#include "pirenderband.h"
#include "piresamp.h"

#include "dmessage.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Picture shape, with a pixel aspect that makes no sense taken as square.
static double readerAspect(const _ImgReader* r)
{
    // The negated comparison also catches NaN.
    double pa = r->pixaspect;
    if (!(pa > 0) || !std::isfinite(pa))
        pa = 1;
    // Height over width: 4000 by 1000 pixels with pixel aspect 2 gives 1000 / 8000 = 0.125. The
    // caller must have checked that xres is positive.
    return (double)r->yres / (pa * r->xres);
}

static uchar* newBuffer(int w, int h, int bpp)
{
    // Divides instead of multiplying, so the size check itself cannot overflow.
    if (w <= 0 || h <= 0 || bpp <= 0 || (size_t)w > SIZE_MAX / (size_t)h / (size_t)bpp)
        return nullptr;
    return (uchar*)malloc((size_t)w * (size_t)h * (size_t)bpp);
}

static int callRead(_ImgReader* r, _ImgReadBuf* rb)
{
    if (!r->ri || !r->ri->readRec)
        return PsetReaderErr(r, IREunsupported, "no record reading");
    return r->ri->readRec(r, rb);
}

// A JPEG goes by height alone, rounded down to 8, 4, 2 or 1: 3000 rows for 400 give a ratio of 7
// and step 4. Other formats aim to keep about twice the target along one axis, picked by pixel
// aspect: 3000 columns for 400 give 3000 / 800 = 3. The target sides must be positive.
int PsubsampleStep(const _ImgReader* r, const _ImgStruct* im)
{
    int s;
    if (r->ri && PmatchSuffix("jpg", r->ri->suffixes)) {
        int k = r->yres / im->yres;
        s = k >= 8 ? 8 : k >= 4 ? 4 : k >= 2 ? 2 : 1;
    } else {
        s = r->pixaspect >= 1 ? r->xres / (2 * im->xres) : r->yres / (2 * im->yres);
    }
    // Each side of the read keeps at least one pixel.
    if (s > r->xres)
        s = r->xres;
    if (s > r->yres)
        s = r->yres;
    return s < 1 ? 1 : s;
}

// Expands packed gray rows to RGB in place, last row first.
static void grayToRGB(uchar* buf, int w, int h)
{
    // The buffer must hold 3 * w * h bytes. At width 100, row 1 moves from bytes 100-199 to
    // 300-599; going upwards from the last row, no gray row is overwritten before it is read.
    for (int y = h; y-- > 0;)
        PgetRGB24fromY8(buf + (size_t)y * 3 * w, buf + (size_t)y * w, w);
}

// Common exit for failures: releases the work buffer, which may be NULL, and the target's pixels.
// Callers must not touch either afterwards.
static int renderFail(_ImgStruct* im, _ImgReader* r, int quiet, uchar* own)
{
    if (!quiet)
        PreportReaderErr(r);
    free(own);
    PfreeImage(im);
    return 0;
}

// A failure the reader did not explain gets a code and text of its own, so
// that the caller never sees a code of 0 or an earlier call's text.
static int failAs(_ImgReader* r, int code, const char* text)
{
    if (r->errcode == 0)
        PsetReaderErr(r, code, text);
    return 0;
}

// The given code and text apply only if the reader left errcode at 0.
static int renderFailAs(_ImgStruct* im, _ImgReader* r, int quiet, uchar* own, int code,
                        const char* text)
{
    renderFail(im, r, quiet, own);
    return failAs(r, code, text);
}

static const char kNoMemory[] = "No buffer memory in PrenderImageR()";
static const char kMisbehaving[] = "IRreadRec() misbehaving";

int PsubsampledSpace(const _ImgReader* r, const _ImgColorSpace* fallback, _ImgColorSpace* req)
{
    int own = 1;
    // Gray is requested as 8-bit whatever the reader's depth. The sRGB test compares only data
    // type and format, so the reader's own gamma and primaries are kept for later conversion.
    if (r->cs.format == IPFgray)
        *req = ICS_Y8;
    else if (PmatchColorSpace(&r->cs, &ICS_sRGB, PICMptype))
        *req = r->cs;
    else {
        *req = *fallback;
        own = 0;
    }
    // The record is a copy in the caller's storage, so it must not pass for a permanent space.
    req->cstatic = 0;
    return own;
}

// Why the reader's pixels cannot become the colours asked for.
static const char* unconvertedKind(const _ImgReader* r)
{
    if (r->cs.format == IPFalpha)
        return "a picture of alpha (transparency) alone, with no colour channels";
    return "Unsupported image conversion";
}

// Reads the whole picture at a reduced step into 3-byte pixels, then converts in place or
// resamples into im. Grids that PwantsBands picks out go to PrenderBands instead.
static int renderSubsampled(_ImgStruct* im, _ImgReader* r, int quiet)
{
    _ImgColorSpace req;
    PsubsampledSpace(r, im->csp, &req);
    int s = PsubsampleStep(r, im);
    // Drops the remainder so the read divides evenly: 1003 columns at step 4 become 1000, a grid
    // 250 wide.
    int X = r->xres - r->xres % s, Y = r->yres - r->yres % s;
    int w = X / s, h = Y / s;
    if (!PsizeOK(w, h, 3)) {
        dmessage(DMCmemory, kNoMemory, __FILE__, __LINE__);
        return renderFailAs(im, r, quiet, nullptr, IREmemory, kNoMemory);
    }
    // When the grid already has the target's size and packed rows, the reader writes straight into
    // im and no second buffer is needed.
    bool direct = im->xres == w && im->yres == h && im->rowsize == 3 * w;
    if (!direct && PwantsBands(w, h, im->xres, im->yres)) {
        const int ok = PrenderBands(im, r, req, s, quiet);
        return ok ? ok : renderFailAs(im, r, quiet, nullptr, IREunknown, "reading failed");
    }
    // Counts three bytes per pixel even for a gray request, because the rows are expanded to RGB
    // in the same buffer.
    if (!direct && !PdecodeFits(r, 3.0 * w * h))
        return renderFail(im, r, quiet, nullptr);
    uchar* own = nullptr;
    if (!direct && !(own = newBuffer(w, h, 3))) {
        dmessage(DMCmemory, kNoMemory, __FILE__, __LINE__);
        return renderFailAs(im, r, quiet, nullptr, IREmemory, kNoMemory);
    }
    uchar* given = direct ? im->img : own;
    _ImgReadBuf rb = {req, {0, X, 0, Y}, s, given};
    // A reader may put its own buffer in rb.buf; it then belongs to this function and has to be
    // freed separately from the one passed in.
    if (callRead(r, &rb) != 0) {
        if (rb.buf != given)
            free(rb.buf);
        return renderFailAs(im, r, quiet, own, IREunknown, "reading failed");
    }
    // A replaced buffer means the reader could not deliver the requested space. Unlike renderFull,
    // this path does not ask again.
    if (rb.buf != given) {
        const char* why = unconvertedKind(r);
        if (!quiet)
            dmessage(DMCwarning, why, __FILE__, __LINE__);
        free(rb.buf);
        return renderFailAs(im, r, quiet, own, IREunsupported, why);
    }
    _ImgColorSpace got = rb.cs;
    if (got.format == IPFgray) {
        grayToRGB(given, w, h);
        got = ICS_sRGB;
    }
    got.cstatic = 0;
    if (direct) {
        // The pixels are still in the space the reader reported, so im is labelled with that
        // before being converted to the space the caller wanted.
        const _ImgColorSpace* target = im->csp;
        if (!PmatchColorSpace(&got, target, PICMall)) {
            im->csp = &got;
            if (!PconvertInPlace(im, target, 1.f))
                return renderFailAs(im, r, quiet, nullptr, IREunknown, "colour conversion failed");
        }
        return 1;
    }
    // Wraps the buffer without a memory block, so it stays owned here and is freed by hand.
    _ImgStruct tmp = {w, h, &got, 3 * w, nullptr, own};
    if (!PsizeImage(im, &tmp, IRBbest))
        return renderFailAs(im, r, quiet, own, IREunknown, "resampling failed");
    free(own);
    return 1;
}

// Reads at full resolution in at most two attempts. The first asks for the target space; if the
// reader answers with its own buffer, the second asks for the space it named there, and the
// conversion happens on this side.
static int renderFull(_ImgStruct* im, _ImgReader* r, int quiet)
{
    const _ImgColorSpace* target = im->csp;
    // A reader already in the target space has no reason to refuse it, so no second attempt is
    // granted.
    bool retry = !PmatchColorSpace(&r->cs, target, PICMall);
    _ImgColorSpace req = *target;
    req.cstatic = 0;
    for (int attempt = 0;; attempt++) {
        int bpp = ImgPixelSize(&req);
        if (!PsizeOK(r->xres, r->yres, bpp)) {
            dmessage(DMCmemory, kNoMemory, __FILE__, __LINE__);
            PfreeImage(im);
            return failAs(r, IREmemory, kNoMemory);
        }
        // Worked out anew on each attempt, since bpp may change: a target of 12-byte pixels cannot
        // take 3-byte ones directly. The product is 64-bit so that it cannot wrap.
        bool direct = im->xres == r->xres && im->yres == r->yres &&
                      (int64_t)im->rowsize == (int64_t)bpp * r->xres;
        if (!direct && !PdecodeFits(r, (double)bpp * r->xres * r->yres))
            return renderFail(im, r, quiet, nullptr);
        uchar* own = nullptr;
        if (!direct && !(own = newBuffer(r->xres, r->yres, bpp))) {
            dmessage(DMCmemory, kNoMemory, __FILE__, __LINE__);
            PfreeImage(im);
            return failAs(r, IREmemory, kNoMemory);
        }
        uchar* given = direct ? im->img : own;
        _ImgReadBuf rb = {req, {0, r->xres, 0, r->yres}, 1, given};
        if (callRead(r, &rb) != 0) {
            if (rb.buf != given)
                free(rb.buf);
            return renderFailAs(im, r, quiet, own, IREunknown, "reading failed");
        }
        if (rb.buf == given) {
            _ImgColorSpace got = rb.cs;
            got.cstatic = 0;
            if (!direct) {
                _ImgStruct tmp = {r->xres, r->yres, &got, bpp * r->xres, nullptr, own};
                // Resampling also carries the pixels from got into im's space.
                int ok = PsizeImage(im, &tmp, IRBbest);
                free(own);
                return ok ? ok : failAs(r, IREunknown, "resampling failed");
            }
            // The first request was for the target space itself, so nothing is left to convert.
            if (attempt == 0)
                return 1;
            im->csp = &got;
            return PconvertInPlace(im, target, 1.f)
                       ? 1
                       : failAs(r, IREunknown, "colour conversion failed");
        }
        // Only the space in rb.cs is kept from the refused read; both buffers go before the next
        // attempt allocates.
        free(rb.buf);
        free(own);
        if (!retry || attempt > 0) {
            dmessage(DMCparameter, kMisbehaving, __FILE__, __LINE__);
            PfreeImage(im);
            return failAs(r, IREunknown, kMisbehaving);
        }
        req = rb.cs;
        req.cstatic = 0;
        // A space without a valid pixel size cannot be requested or given a buffer.
        if (ImgPixelSize(&req) <= 0) {
            dmessage(DMCparameter, kMisbehaving, __FILE__, __LINE__);
            PfreeImage(im);
            return failAs(r, IREunknown, kMisbehaving);
        }
    }
}

int PrenderImageR(_ImgStruct* im, _ImgReader* reader, int quiet)
{
    if (!im || !reader || !im->csp)
        return 0;
    // Clears any earlier error first, because failAs takes a nonzero errcode as the reader's own
    // explanation.
    PsetReaderErr(reader, IREnone, "");
    if (im->xres <= 0 || im->yres <= 0) {
        dmessage(DMCparameter, "Illegal output resolution", __FILE__, __LINE__);
        return failAs(reader, IREunknown, "Illegal output resolution");
    }
    if (reader->xres <= 0 || reader->yres <= 0)
        return failAs(reader, IREformat, "picture without size");
    // The picture's own shape, however narrow: PnewImage's "no trim"
    // below an aspect of 0.01 would stretch a strip to fill the request.
    PtrimToShape(im, readerAspect(reader));
    // The target is held whole: it too stays within what a decode may take.
    if (!im->img && !PdecodeFits(reader, (double)ImgPixelSize(im->csp) * im->xres * im->yres))
        return renderFail(im, reader, quiet, nullptr);
    if (!PnewImage(im, 0))
        return failAs(reader, IREmemory, kNoMemory);
    // Only data type and format are compared, so any space laid out like sRGB may use the reduced
    // read; other targets need full-resolution pixels.
    if (PmatchColorSpace(im->csp, &ICS_sRGB, PICMptype))
        return renderSubsampled(im, reader, quiet);
    return renderFull(im, reader, quiet);
}

int PrenderImageI(_ImgStruct* dst, const _ImgStruct* src)
{
    if (!dst || !src || src->xres <= 0 || src->yres <= 0)
        return 0;
    if (dst->xres <= 0 || dst->yres <= 0) {
        dmessage(DMCparameter, "Illegal output resolution", __FILE__, __LINE__);
        return 0;
    }
    // Source pixels count as square. A 400 by 300 source has shape 0.75, so a 200 by 200 request
    // is trimmed to about 200 by 150. This must come before allocation, which uses the trimmed
    // size.
    PtrimToShape(dst, (double)src->yres / src->xres);
    if (!PnewImage(dst, 0))
        return 0;
    return PsizeImage(dst, src, IRBbest);
}
