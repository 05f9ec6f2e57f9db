/*
 * Renders a ring picture's floating-point file for export into an image the caller supplies. The
 * size is settled first, in the file's own orientation: pixel aspect, the view's crop, a trim to
 * the print aspect, then the limits. Only after that are pixels rendered, cropped and turned, in
 * that order. An opened reader stays open until the metadata has been taken from it and is closed
 * on each way out.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dmessage.h"
#include "imgexport.h"
#include "imgreader.h"
#include "pdispimg.h"
#include "picache.h"
#include "pimagecache.h"
#include "pimagering.h"

// The pixels come from the reader at the export size; the crop and the
// turn are applied to them here, so the writer's metadata drops both.

namespace {

struct HDRGeometry {
    int width, height;      // aspect-corrected picture
    _ImgRect crop;          // in the reader's pixels
    bool cropped;
    int maxWidth, maxHeight;
};

double pixelAspect(const _ImgReader* r)
{
    const double p = r->pixaspect;
    return std::isfinite(p) && p > 0 ? p : 1.0;
}

// Trims the crop rectangle to the aspect c; a trim that would leave a
// side below 1 is not made.
void trimToAspect(_ImgRect* r, double c, double p, bool* cropped)
{
    // c is height over width for a landscape picture; it is inverted for an upright one and
    // converted to file pixels by p. With square pixels, a 3000 x 2000 crop and c = 0.8, rw * c =
    // 2400 exceeds 2000, so g = int(0.5 * (3001 - 2500)) = 250 comes off each side, leaving 2500 x
    // 2000.
    const double rw = r->xright - r->xleft, rh = r->ybottom - r->ytop;
    if (rh > p * rw)
        c = 1 / c;
    c *= p;
    if (rw * c > rh) {
        const int g = int(0.5 * (rw + 1 - rh / c));
        if (g > 0 && rw - 2.0 * g >= 1) {
            r->xleft += g;
            r->xright -= g;
            *cropped = true;
        }
    } else {
        const int g = int(0.5 * (rh + 1 - rw * c));
        if (g > 0 && rh - 2.0 * g >= 1) {
            r->ytop += g;
            r->ybottom -= g;
            *cropped = true;
        }
    }
}

void applyLimits(HDRGeometry* g)
{
    const int64_t rw = g->crop.xright - g->crop.xleft, rh = g->crop.ybottom - g->crop.ytop;
    // The limits are meant for the cropped part, but the whole picture is rendered, so they grow
    // in proportion. A 4000 wide picture with a 2000 wide crop and a limit of 1000 gets a limit of
    // 2000, and the crop comes out 1000 wide. A limit of 0 stays 0 and means none.
    if (g->cropped && rw > 0 && rh > 0) {
        g->maxWidth = int(std::min<int64_t>(INT32_MAX, int64_t(g->width) * g->maxWidth / rw));
        g->maxHeight = int(std::min<int64_t>(INT32_MAX, int64_t(g->height) * g->maxHeight / rh));
    }
    if (g->maxWidth > 0 && g->maxWidth < g->width) {
        g->height = int(int64_t(g->height) * g->maxWidth / g->width);
        g->width = g->maxWidth;
    }
    if (g->maxHeight > 0 && g->maxHeight < g->height) {
        g->width = int(int64_t(g->width) * g->maxHeight / g->height);
        g->height = g->maxHeight;
    }
}

bool cropPixels(_ImgStruct* im, const _ImgReader* r, const _ImgRect& c)
{
    _ImgRect s = {int(int64_t(c.xleft) * im->xres / r->xres),
                  int(int64_t(c.xright) * im->xres / r->xres),
                  int(int64_t(c.ytop) * im->yres / r->yres),
                  int(int64_t(c.ybottom) * im->yres / r->yres)};
    if (s.xright <= s.xleft || s.ybottom <= s.ytop)
        return true; // too small to crop at this size: keep the whole
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    // The view is linked before im is freed; on failure im is left for loadHDRImage to free.
    if (!PlinkSubimage(&view, im, &s))
        return false;
    PfreeImage(im);
    *im = view;
    return true;
}

void fillWriteInfo(_ImgWriteBuf* wb, const _ImgStruct* im, _ImgReader* r, const POrient& o,
                   bool cropped, double scale)
{
    PsetWriteBuf(wb, im);
    if (r->ri && r->ri->getInfo)
        r->ri->getInfo(r, &wb->info);
    wb->info.flags &= ~uint64_t(0x80000 | 0x100000);
    if (cropped || (o.xyswap && im->xres != im->yres))
        wb->info.flags &= ~uint64_t(0x10 | 0x4000);
    // Density shrinks with the pixel count, so the printed size stays the same.
    if (wb->info.flags & 0x8)
        wb->info.xdensity *= float(scale);
}

bool renderAndTurn(_ImgStruct* im, _ImgReader* r, const HDRGeometry& g, POrient o)
{
    if (PrenderImageR(im, r, 0) == 0)
        return false;
    if (g.cropped && !cropPixels(im, r, g.crop))
        return false;
    o.SetOrigSize(im->xres, im->yres);
    return o.OrientImage(im, nullptr);
}

} // namespace

bool loadHDRImage(PImageRing* view, _ImgStruct* im, int maxWidth, int maxHeight, _ImgWriteBuf* wb,
                  float crop, _ImgColorSpace* space)
{
    DASSERT(im->img == NULL);
    const POrient o = view->GetOrientation();
    _ImgReader* r = PopenImageD(view->GetRec(), false);
    if (!r)
        return false;
    if (r->cs.dtype != IDTfloat || r->xres < 1 || r->yres < 1) {
        r->ri->close(r);
        return false;
    }
    // The limits apply to the turned picture, while the geometry below is in the file's
    // orientation.
    if (o.xyswap)
        std::swap(maxWidth, maxHeight);
    const double p = pixelAspect(r);
    HDRGeometry g = {r->xres, r->yres, {0, r->xres, 0, r->yres}, false, maxWidth, maxHeight};
    if (p <= 1)
        g.width = std::max(1, int(g.width * p + 0.5));
    else
        g.height = std::max(1, int(g.height / p + 0.5));
    g.cropped = view->CropRect(&g.crop);
    if (crop > 0.01f)
        trimToAspect(&g.crop, crop, p, &g.cropped);
    applyLimits(&g);
    // Put back on failure. The new im points at *space, so the caller must keep that alive as long
    // as the image.
    const _ImgStruct given = *im;
    *space = r->cs;
    *im = {std::max(1, g.width), std::max(1, g.height), space, 0, nullptr, nullptr};
    // Taken before the crop and the turn change im's size. After a swap the file's height runs
    // across the output, hence yres.
    const double scale = o.xyswap ? double(im->yres) / r->yres : double(im->xres) / r->xres;
    if (!renderAndTurn(im, r, g, o)) {
        PfreeImage(im);
        *im = given;
        r->ri->close(r);
        return false;
    }
    if (wb)
        fillWriteInfo(wb, im, r, o, g.cropped, scale);
    r->ri->close(r);
    return true;
}
