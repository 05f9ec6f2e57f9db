// Image records, colour-space descriptions, views and byte-level fills.
#include "pimage.h"
#include "pimblock.h"
#include "picolor.h"

#include "dmessage.h"
#include "hugepool.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

// Describes pixel layouts and colour spaces and manages the image records that use them, from
// allocation and views to fills and channel copies. A record pairs a pixel pointer and a signed
// row step with an optional reference-counted block. Allocation may store a private copy of the
// colour space at the front of that block, and the release, overlap and packing code checks for it
// there. Views share the block and hold their own reference, so a linked view has to go through
// PfreeImage when done. Pixel sizes come from tables indexed directly by dtype and format.
const int ImgDataSize[4] = {1, 2, 4, 4};
const int ImgPixelLen[11] = {3, 3, 4, 3, 1, 4, 1, 1, 2, 3, 1};
const char fmtNam[11][8] = {"RGB",   "CMY",   "CMYK",  "XYZ", "Gray",  "RGBA",
                            "Alpha", "Depth", "UV",    "Vector", "Normal"};
const char typNam[4][16] = {"8-bit/sample", "16-bit/sample", "32-bit/sample",
                            "32-bit/float"};

#define THIRD (1.f / 3.f)
#define SRGB_PRIMS {{0.64f, 0.33f}, {0.3f, 0.6f}, {0.15f, 0.06f}, {0.3127f, 0.329f}}
#define ADOBE_PRIMS {{0.64f, 0.33f}, {0.21f, 0.71f}, {0.15f, 0.06f}, {0.3127f, 0.329f}}
#define XYZ_PRIMS {{1.f, 0.f}, {0.f, 1.f}, {0.f, 0.f}, {THIRD, THIRD}}
// The white point sits in slot 0 here, whereas the RGB sets above keep it in slot 3. The matching
// functions below compare no chromaticities for gray.
#define GRAY_WHITE {{THIRD, THIRD}, {0.f, 0.f}, {0.f, 0.f}, {0.f, 0.f}}
#define NO_PRIMS {{0.f, 0.f}, {0.f, 0.f}, {0.f, 0.f}, {0.f, 0.f}}

const _ImgColorSpace ICS_sRGB = {IDTubyte, IPFrgb, 1, 2.2f, 0.f, SRGB_PRIMS};
const _ImgColorSpace ICS_AdobeRGB = {IDTubyte, IPFrgb, 1, 2.19921875f, 0.f, ADOBE_PRIMS};
const _ImgColorSpace ICS_P3 = {IDTfloat, IPFrgb, 1, 1.f, 0.f,
                               {{0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.314f, 0.351f}}};
const _ImgColorSpace ICS_RGB709 = {IDTfloat, IPFrgb, 1, 1.f, 0.f, SRGB_PRIMS};
const _ImgColorSpace ICS_RGB709dB = {IDTfloat, IPFrgb, 1, 0.1f, 1.f, SRGB_PRIMS};
const _ImgColorSpace ICS_RGBradiance = {
    IDTfloat, IPFrgb, 1, 1.f, 0.f, {{0.64f, 0.33f}, {0.29f, 0.6f}, {0.15f, 0.06f}, {THIRD, THIRD}}};
const _ImgColorSpace ICS_RGB98Adobe = {IDTfloat, IPFrgb, 1, 1.f, 0.f, ADOBE_PRIMS};
const _ImgColorSpace ICS_SharpRGB = {
    IDTfloat, IPFrgb, 1, 1.f, 0.f,
    {{0.6898f, 0.3206f}, {0.0736f, 0.9003f}, {0.1166f, 0.0374f}, {THIRD, THIRD}}};
const _ImgColorSpace ICS_XYZ = {IDTfloat, IPFxyz, 1, 1.f, 0.f, XYZ_PRIMS};
const _ImgColorSpace ICS_XYZdB = {IDTfloat, IPFxyz, 1, 0.1f, 1.f, XYZ_PRIMS};
const _ImgColorSpace ICS_Y8 = {IDTubyte, IPFgray, 1, 2.2f, 0.f, GRAY_WHITE};
const _ImgColorSpace ICS_Y16 = {IDTushort, IPFgray, 1, 1.f, 0.f, GRAY_WHITE};
const _ImgColorSpace ICS_LogL16 = {IDTushort, IPFgray, 1, 77.06368f,
                                   5.4283549e-20f /* 2^(-64 + 1/512) */, GRAY_WHITE};
const _ImgColorSpace ICS_Y = {IDTfloat, IPFgray, 1, 1.f, 0.f, GRAY_WHITE};
const _ImgColorSpace ICS_Alpha = {IDTfloat, IPFalpha, 1, 1.f, 0.f, GRAY_WHITE};
const _ImgColorSpace ICS_YdB = {IDTfloat, IPFgray, 1, 0.1f, 1.f, GRAY_WHITE};
const _ImgColorSpace ICS_D = {IDTfloat, IPFdepth, 1, 1.f, 0.f, NO_PRIMS};
const _ImgColorSpace ICS_VEC3 = {IDTfloat, IPFvector, 1, 1.f, 0.f, NO_PRIMS};
const _ImgColorSpace ICS_ENORM = {IDTint, IPFnormal, 1, 1.f, 0.f, NO_PRIMS};

const ImgPixel Pblack = {nullptr, {{0}}};

// Bytes per pixel, for example 4 * 3 = 12 for float RGB. A null or out-of-range space gives 0,
// which several callers use as their validity test.
int ImgPixelSize(const _ImgColorSpace* cs)
{
    if (!cs || cs->dtype < 0 || cs->dtype > IDTfloat || cs->format < 0 ||
        cs->format > IPFnormal)
        return 0;
    return ImgDataSize[cs->dtype] * ImgPixelLen[cs->format];
}

// ---------------------------------------------------------------- colour spaces

static bool chromaNear(const float a[2], const float b[2])
{
    return std::fabs((double)a[0] - (double)b[0]) < 1e-4 &&
           std::fabs((double)a[1] - (double)b[1]) < 1e-4;
}

static bool isRGBandRGBA(int fa, int fb)
{
    return (fa == IPFrgb && fb == IPFrgba) || (fa == IPFrgba && fb == IPFrgb);
}

// CMYK compares its fourth chromaticity pair before falling through to the first three; formats
// outside the list count as matching.
static bool primsMatch(const _ImgColorSpace* a, const _ImgColorSpace* b)
{
    switch (a->format) {
    case IPFcmyk:
        if (!chromaNear(a->chromaticities[3], b->chromaticities[3]))
            return false;
        [[fallthrough]];
    case IPFrgb:
    case IPFcmy:
    case IPFrgba:
        for (int i = 0; i < 3; i++)
            if (!chromaNear(a->chromaticities[i], b->chromaticities[i]))
                return false;
        return true;
    default:
        return true;
    }
}

static bool whiteMatch(const _ImgColorSpace* a, const _ImgColorSpace* b)
{
    switch (a->format) {
    case IPFrgb:
    case IPFcmy:
    case IPFxyz:
    case IPFrgba:
        return chromaNear(a->chromaticities[3], b->chromaticities[3]);
    default:
        return true;
    }
}

int PmatchColorSpace(const _ImgColorSpace* a, const _ImgColorSpace* b, int flags)
{
    if (!a || !b)
        return 0;
    if (a == b)
        return 1;
    if ((flags & PICMdtype) && a->dtype != b->dtype)
        return 0;
    // Asking for primaries or white also demands equal formats, except that RGB may match RGBA.
    // The two helpers rely on this because they switch on a's format alone.
    if ((flags & (PICMprims | PICMwhite)) && !isRGBandRGBA(a->format, b->format))
        flags |= PICMformat;
    if ((flags & PICMformat) && a->format != b->format)
        return 0;
    if ((flags & PICMgamma) &&
        (!(std::fabs(a->gamma - b->gamma) < 1e-4) || a->logorig != b->logorig))
        return 0;
    if ((flags & PICMprims) && !primsMatch(a, b))
        return 0;
    if ((flags & PICMwhite) && !whiteMatch(a, b))
        return 0;
    return 1;
}

// buf needs room for 64 bytes. Without one the text goes to a static buffer that the next such
// call overwrites. ICS_sRGB gives "gamma 2.20 8-bit/sample RGB".
const char* PdescribeCS(const _ImgColorSpace* cs, char* buf)
{
    static char modbuf[64];
    if (!buf)
        buf = modbuf;
    if (!cs) {
        snprintf(buf, 64, "NULL colorspace");
        return buf;
    }
    if (cs->dtype < 0 || cs->dtype > IDTfloat || cs->format < 0 || cs->format > IPFnormal) {
        snprintf(buf, 64, "BAD colorspace");
        return buf;
    }
    char prefix[32];
    // Tested before gamma because log spaces fill that field too: ICS_YdB has gamma 0.1 and would
    // otherwise be described as "gamma 0.10".
    if (cs->logorig > 0)
        snprintf(prefix, sizeof prefix, "log ");
    else if (1 - 1e-4 < cs->gamma && cs->gamma < 1 + 1e-4)
        snprintf(prefix, sizeof prefix, "linear ");
    else
        snprintf(prefix, sizeof prefix, "gamma %.2f ", (double)cs->gamma);
    snprintf(buf, 64, "%s%s %s", prefix, typNam[cs->dtype], fmtNam[cs->format]);
    return buf;
}

// ---------------------------------------------------------------- rectangles

_ImgRect* PsetRect(_ImgRect* r, int x0, int y0, int x1, int y1)
{
    if (!r)
        return nullptr;
    // The two corners are inclusive and may come in either order, while the stored right and
    // bottom edges are exclusive: (5,2) and (3,2) give x from 3 to 6 and y from 2 to 3.
    r->xleft = x0 < x1 ? x0 : x1;
    r->xright = (x0 < x1 ? x1 : x0) + 1;
    r->ytop = y0 < y1 ? y0 : y1;
    r->ybottom = (y0 < y1 ? y1 : y0) + 1;
    return r;
}

// Shrinks r in place and reports whether anything is left. Without an overlap r is left with
// crossed edges, so use it only after a nonzero result.
int PclipRect(_ImgRect* r, const _ImgRect* clip)
{
    if (!r || !clip)
        return 0;
    if (r == clip)
        return 1;
    if (r->xleft < clip->xleft)
        r->xleft = clip->xleft;
    if (r->xright > clip->xright)
        r->xright = clip->xright;
    if (r->ytop < clip->ytop)
        r->ytop = clip->ytop;
    if (r->ybottom > clip->ybottom)
        r->ybottom = clip->ybottom;
    return r->xleft < r->xright && r->ytop < r->ybottom;
}

// ---------------------------------------------------------------- allocation

int PsizeOK(int xres, int yres, int bytesPerPixel)
{
    if (xres <= 0 || yres <= 0 || bytesPerPixel <= 0)
        return 0;
    // rowsize is an int: a row must fit one.
    if ((int64_t)xres * bytesPerPixel > INT_MAX)
        return 0;
    // The product is formed in double, where it cannot wrap; exp(44.36141944) is just under 2^64.
    // PnewImage follows with an exact size_t check in bufferSize.
    return std::log((double)xres * (double)yres * (double)bytesPerPixel) < 44.36141944;
}

// Total bytes of yres rows of rowsize plus a header, or false on overflow.
static bool bufferSize(size_t* out, int yres, int rowsize, size_t header)
{
    size_t rows = (size_t)yres, row = (size_t)rowsize;
    if (rows && row > (SIZE_MAX - header) / rows)
        return false;
    *out = rows * row + header;
    return true;
}

// One pixel of slack keeps rounding from trimming; n may be INT_MAX.
void PtrimToShape(_ImgStruct* im, double aspect)
{
    if (!im || !(aspect > 0) || !std::isfinite(aspect))
        return;
    // aspect is height over width. A 100x80 image with aspect 0.5 is too tall: ideal is 50.5, n is
    // 50, and 80 > 51 cuts yres to 50, while a yres of 51 would stay.
    if (im->yres >= im->xres * aspect) {
        double ideal = 0.5 + im->xres * aspect;
        int n = ideal >= INT_MAX ? INT_MAX : (int)ideal;
        if (n < 1)
            n = 1;
        if (im->yres > (int64_t)n + 1)
            im->yres = n;
    } else {
        double ideal = 0.5 + im->yres / aspect;
        int n = ideal >= INT_MAX ? INT_MAX : (int)ideal;
        if (n < 1)
            n = 1;
        if (im->xres > (int64_t)n + 1)
            im->xres = n;
    }
}

// A fresh buffer of many megabytes costs a page fault per 4 KB on its first
// write, often more than the operation filling it; huge pages make that one
// per 2 MB.
void PpreferHugePages(void* p, size_t n)
{
    if (n >= ((size_t)8 << 20))
        hugepool_advise(p, n);
}

// Works from the size and colour space already in im. An aspect above 0.01 trims that size first,
// and the trimmed size stays even if the call then fails.
int PnewImage(_ImgStruct* im, double aspect)
{
    if (!im || !im->csp || im->xres <= 0 || im->yres <= 0)
        return 0;
    if (aspect > 0.01)
        PtrimToShape(im, aspect);
    int bpp = ImgPixelSize(im->csp);
    if (bpp <= 0)
        return 0;
    // An existing buffer is kept, and the call just checks that its rows are wide enough, in
    // either row direction.
    if (im->img)
        return std::abs((int64_t)im->rowsize) >= (int64_t)im->xres * bpp;
    if (!PsizeOK(im->xres, im->yres, bpp)) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "%dx%d image too big for address space",
                  im->xres, im->yres);
        return 0;
    }
    // A colour space without cstatic is copied ahead of the pixels, so the image no longer depends
    // on the caller's object.
    size_t header = im->csp->cstatic ? 0 : sizeof(_ImgColorSpace);
    int rowsize = im->xres * bpp;
    size_t n;
    if (!bufferSize(&n, im->yres, rowsize, header)) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "%dx%d image too big for address space",
                  im->xres, im->yres);
        return 0;
    }
    MemObject* mo = PblockAlloc(n, __FILE__, __LINE__);
    if (!mo)
        return 0;
    uchar* data = PblockData(mo);
    PpreferHugePages(data, n);
    im->mobj = mo;
    im->rowsize = rowsize;
    if (header) {
        _ImgColorSpace* copy = (_ImgColorSpace*)data;
        *copy = *im->csp;
        // Keeps the copy marked non-static, so an image allocated later with this pointer makes
        // its own copy instead of pointing into this block.
        copy->cstatic = 0;
        im->csp = copy;
        im->img = data + header;
    } else {
        im->img = data;
    }
    return 1;
}

// The colour-space slot at the start of an image's block.
static const _ImgColorSpace* blockSlot(const _ImgStruct* im)
{
    return im->mobj ? (const _ImgColorSpace*)PblockData(im->mobj) : nullptr;
}

// Gives up this record's reference; the pixels may live on in other views. A record without a
// block just forgets its pixel pointer and keeps its colour space. A second call returns at once
// because img is null.
void PfreeImage(_ImgStruct* im)
{
    if (!im || !im->img)
        return;
    im->img = nullptr;
    if (!im->mobj)
        return;
    // A colour space stored in the block would dangle after the release, so it is cleared first,
    // while mobj is still there to compare with.
    if (im->csp == blockSlot(im))
        im->csp = nullptr;
    PblockRelease(im->mobj);
    im->mobj = nullptr;
}

// ---------------------------------------------------------------- views

int PlinkSubimage(_ImgStruct* dst, const _ImgStruct* src, const _ImgRect* r)
{
    // dst is overwritten without being released, so a dst other than src must not still hold a
    // block. Passing dst equal to src narrows the record in place under the reference it already
    // has.
    if (!dst || !src || !src->img || !src->csp)
        return 0;
    if (!r) {
        if (dst == src)
            return 1;
        *dst = *src;
        if (dst->mobj)
            PblockRetain(dst->mobj);
        return 1;
    }
    if (r->xleft >= r->xright || r->ytop >= r->ybottom)
        return 0;
    if (r->xleft < 0 || r->xright > src->xres || r->ytop < 0 || r->ybottom > src->yres)
        return 0;
    int bpp = ImgPixelSize(src->csp);
    // The signed row step makes this work for bottom-up images too. With 3-byte pixels, rowsize
    // 300, xleft 10 and ytop 2 the offset is 630.
    uchar* first = src->img + (ptrdiff_t)r->ytop * src->rowsize + (ptrdiff_t)r->xleft * bpp;
    if (dst != src) {
        dst->csp = src->csp;
        dst->rowsize = src->rowsize;
        dst->mobj = src->mobj;
        if (dst->mobj)
            PblockRetain(dst->mobj);
    }
    dst->img = first;
    dst->xres = r->xright - r->xleft;
    dst->yres = r->ybottom - r->ytop;
    return 1;
}

// Lays b over a with its top-left corner at (x, y) and links matching views of the shared area.
// With a 100 wide, b 50 wide and x = 80, ra runs from 80 to 130; the excess of 30 comes off both,
// leaving columns 80 to 100 of a and 0 to 20 of b.
int PlinkCoverage(_ImgStruct* viewA, _ImgStruct* viewB, const _ImgStruct* a,
                  const _ImgStruct* b, int x, int y)
{
    if (!a || !b || !a->img || !b->img)
        return 0;
    _ImgRect rb = {0, b->xres, 0, b->yres};
    _ImgRect ra = {x, (int)std::min<int64_t>((int64_t)x + b->xres, INT_MAX), y,
                   (int)std::min<int64_t>((int64_t)y + b->yres, INT_MAX)};
    if (ra.xleft < 0) {
        rb.xleft = -ra.xleft;
        ra.xleft = 0;
    }
    if (ra.xright > a->xres) {
        int excess = ra.xright - a->xres;
        ra.xright -= excess;
        rb.xright -= excess;
    }
    if (ra.ytop < 0) {
        rb.ytop = -ra.ytop;
        ra.ytop = 0;
    }
    if (ra.ybottom > a->yres) {
        int excess = ra.ybottom - a->yres;
        ra.ybottom -= excess;
        rb.ybottom -= excess;
    }
    // If the images do not meet, the trimming leaves crossed edges and PlinkSubimage turns the
    // rectangle down, so no separate test is needed.
    if (!PlinkSubimage(viewB, b, &rb))
        return 0;
    if (!PlinkSubimage(viewA, a, &ra)) {
        PfreeImage(viewB);
        return 0;
    }
    return 1;
}

// Finds the column and row of the pixel holding byte p. If p falls in the padding right of the
// last column, x and y are still written although the result is 0.
int PpixPos(int* x, int* y, const _ImgStruct* im, const uchar* p)
{
    if (!x || !y || !im || !p || !im->img || !im->csp || im->rowsize == 0)
        return 0;
    int bpp = ImgPixelSize(im->csp);
    if (bpp <= 0)
        return 0;
    ptrdiff_t d = p - im->img;
    ptrdiff_t row;
    if (im->rowsize >= 0) {
        if (d < 0)
            return 0;
        row = d / im->rowsize;
    } else {
        if (d + im->rowsize + 1 > 0)
            return 0;
        // Picks the right row when rows run down in memory: with rowsize -12 and d = -9, (-9 - 12
        // + 1) / -12 is 1, and the column step then sees -9 + 12 = 3 bytes into that row.
        row = (d + im->rowsize + 1) / im->rowsize;
    }
    if (row >= im->yres)
        return 0;
    *y = (int)row;
    ptrdiff_t col = (d - row * im->rowsize) / bpp;
    *x = (int)col;
    return col < im->xres;
}

// Equivalent top-down description of an image.
static _ImgStruct topDown(const _ImgStruct* im)
{
    _ImgStruct t = *im;
    if (t.rowsize < 0) {
        // Must come before the sign flip: with yres 4 and rowsize -100 it moves img back 300
        // bytes, to the lowest row in memory.
        t.img += (ptrdiff_t)(t.yres - 1) * t.rowsize;
        t.rowsize = -t.rowsize;
    }
    return t;
}

static bool locateRect(_ImgRect* r, const _ImgStruct* area, const _ImgStruct* im, int bpp)
{
    int x0, y0, x1, y1;
    const uchar* last = im->img + (ptrdiff_t)(im->yres - 1) * im->rowsize +
                        (ptrdiff_t)(im->xres - 1) * bpp;
    if (!PpixPos(&x0, &y0, area, im->img) || !PpixPos(&x1, &y1, area, last))
        return false;
    r->xleft = x0;
    r->ytop = y0;
    r->xright = x1 + 1;
    r->ybottom = y1 + 1;
    return true;
}

// Byte ranges alone cannot settle the question, because two side-by-side views of one image
// interleave in memory without sharing a pixel. The cheap tests therefore come first, and what
// they leave open is decided by comparing rectangles on a common grid.
int PimagesOverlap(const _ImgStruct* a0, const _ImgStruct* b0)
{
    if (!a0 || !b0 || !a0->csp || !b0->csp || !a0->img || !b0->img)
        return 0;
    if (a0->img == b0->img)
        return 1;
    if (a0->mobj != b0->mobj)
        return 0;
    int bpp = ImgPixelSize(a0->csp);
    if (bpp != ImgPixelSize(b0->csp) || bpp <= 0)
        return 0;
    _ImgStruct a = topDown(a0), b = topDown(b0);
    const uchar* aend = a.img + (ptrdiff_t)a.yres * a.rowsize;
    const uchar* bend = b.img + (ptrdiff_t)b.yres * b.rowsize;
    if (aend <= b.img || bend <= a.img)
        return 0;
    // Different row steps do not fit one grid, so views of the same block count as overlapping
    // here.
    if (a.rowsize != b.rowsize)
        return a.mobj != nullptr;
    // Views this wide cannot lie side by side: 60 and 50 pixels of 3 bytes need 330 bytes, more
    // than a 300-byte row.
    if ((int64_t)a.rowsize < ((int64_t)a.xres + b.xres) * bpp)
        return 1;
    if (!a.mobj || !PblockIsPlain(a.mobj))
        return 0;
    uchar* start = PblockData(a.mobj);
    // The grid has to begin at the first pixel, past a colour space stored in the block, or the
    // computed columns would be shifted.
    if (a.csp == (const _ImgColorSpace*)start || b.csp == (const _ImgColorSpace*)start)
        start += sizeof(_ImgColorSpace);
    const uchar* end = aend > bend ? aend : bend;
    _ImgStruct area = a;
    area.img = start;
    area.xres = a.rowsize / bpp;
    area.yres = (int)((end - start + a.rowsize - 1) / a.rowsize);
    _ImgRect ra, rb;
    if (!locateRect(&ra, &area, &a, bpp) || !locateRect(&rb, &area, &b, bpp))
        return 0;
    return PclipRect(&ra, &rb);
}

// Separates im from other records sharing its block. Shared and bottom-up images are copied
// through PmapImage; otherwise gaps between rows are closed within the buffer, which moves pixels
// and makes pointers into the old layout stale.
int PdelinkImage(_ImgStruct* im)
{
    if (!im || !im->img || !im->csp)
        return 0;
    int bpp = ImgPixelSize(im->csp);
    int newrow = im->xres * bpp;
    // The old record has to last through the copy: its block may hold the colour space in use, and
    // a failed copy puts the record back whole.
    _ImgStruct old = *im;
    if (im->rowsize < 0 || (im->mobj && PblockCount(im->mobj) > 1)) {
        im->img = nullptr;
        im->mobj = nullptr;
        if (im->csp == blockSlot(&old)) {
            // keep a transient space alive in the new block
            im->csp = old.csp;
        }
        if (!PmapImage(im, &old, 1.f)) {
            *im = old;
            return 0;
        }
        PfreeImage(&old);
        return 1;
    }
    if (im->rowsize == newrow)
        return 1;
    // Rows are copied down within the same buffer (safe top row first).
    _ImgStruct packed = *im;
    // Packing may begin ahead of the image's first pixel, at the front of the block but after a
    // stored colour space. The destination stays at or below the source, which the top-row-first
    // order relies on.
    uchar* start = im->mobj ? PblockData(im->mobj) : nullptr;
    if (start && im->csp == (const _ImgColorSpace*)start)
        start += sizeof(_ImgColorSpace);
    if (!start || start > im->img)
        start = im->img;
    for (int y = 0; y < im->yres; y++)
        memmove(start + (ptrdiff_t)y * newrow, im->img + (ptrdiff_t)y * im->rowsize,
                (size_t)newrow);
    packed.img = start;
    packed.rowsize = newrow;
    *im = packed;
    return 1;
}

// ---------------------------------------------------------------- fills

int isByteRun(const uchar* p, int n)
{
    for (int i = 1; i < n; i++)
        if (p[i] != p[0])
            return 0;
    return 1;
}

// pixel points to one pixel in im's own format; null stands for zero bytes.
void PclearImage(_ImgStruct* im, const uchar* pixel)
{
    if (!im || !im->img || !im->csp)
        return;
    int bpp = ImgPixelSize(im->csp);
    size_t rowbytes = (size_t)im->xres * bpp;
    // Without gaps the image is one stretch that memset can fill. Otherwise the bytes between rows
    // may belong to a wider image that this is a view of, so they have to be left alone.
    if (im->rowsize == (int)rowbytes) {
        size_t total = rowbytes * (size_t)im->yres;
        if (!pixel) {
            memset(im->img, 0, total);
            return;
        }
        if (isByteRun(pixel, bpp)) {
            memset(im->img, pixel[0], total);
            return;
        }
    }
    if (!pixel) {
        for (int y = 0; y < im->yres; y++)
            memset(im->img + (ptrdiff_t)y * im->rowsize, 0, rowbytes);
        return;
    }
    for (int x = 0; x < im->xres; x++)
        memcpy(im->img + (size_t)x * bpp, pixel, (size_t)bpp);
    for (int y = 1; y < im->yres; y++)
        memcpy(im->img + (ptrdiff_t)y * im->rowsize, im->img, rowbytes);
}

void PclearRect(_ImgStruct* im, const _ImgRect* r, const uchar* pixel)
{
    // A null r clears the whole image, and a rectangle reaching outside it clears nothing.
    // PfreeImage returns the reference the view took.
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    if (!PlinkSubimage(&view, im, r))
        return;
    PclearImage(&view, pixel);
    PfreeImage(&view);
}

// Copies one channel's raw samples without conversion, so dtype and gamma must agree while formats
// may differ, as from Gray into the alpha of RGBA. A dst without a buffer takes src's size and
// gets a new one.
int PcopyComponent(_ImgStruct* dst, int dstChan, const _ImgStruct* src, int srcChan)
{
    if (!dst || !src || !dst->csp || !src->csp || !src->img)
        return 0;
    if (!dst->img) {
        dst->xres = src->xres;
        dst->yres = src->yres;
    } else if (dst->xres != src->xres || dst->yres != src->yres) {
        dmessage(DMCparameter, "Mismatched dimensions in PcopyComponent()", __FILE__, __LINE__);
        return 0;
    }
    // The size tests come first because they prove that both formats are valid indices into
    // ImgPixelLen.
    if (ImgPixelSize(src->csp) <= 0 || ImgPixelSize(dst->csp) <= 0 || srcChan < 0 ||
        srcChan >= ImgPixelLen[src->csp->format] || dstChan < 0 ||
        dstChan >= ImgPixelLen[dst->csp->format]) {
        dmessage(DMCparameter, "Illegal channel in PcopyComponent()", __FILE__, __LINE__);
        return 0;
    }
    // Copying between different channels of one image is allowed. On the same channel, identical
    // starts need no work and a shifted overlap is refused.
    if (dstChan == srcChan) {
        if (dst->img && dst->img == src->img)
            return 1;
        if (PimagesOverlap(dst, src)) {
            dmessage(DMCparameter, "Copy on same channel to self", __FILE__, __LINE__);
            return 0;
        }
    }
    if (!PmatchColorSpace(src->csp, dst->csp, PICMdtype | PICMgamma)) {
        dmessage(DMCparameter, "Mismatched data types in PcopyComponent()", __FILE__, __LINE__);
        return 0;
    }
    if (!PnewImage(dst, 0))
        return 0;
    int ss = ImgDataSize[src->csp->dtype];
    int sbpp = ImgPixelSize(src->csp), dbpp = ImgPixelSize(dst->csp);
    for (int y = 0; y < dst->yres; y++) {
        const uchar* sp = src->img + (ptrdiff_t)y * src->rowsize + srcChan * ss;
        uchar* dp = dst->img + (ptrdiff_t)y * dst->rowsize + dstChan * ss;
        for (int x = 0; x < dst->xres; x++, sp += sbpp, dp += dbpp)
            memcpy(dp, sp, (size_t)ss);
    }
    return 1;
}

// ---------------------------------------------------------------- byte expansions

void PgetRGB24fromY8(uchar* dst, const uchar* src, int n)
{
    // Runs backwards so that src and dst may start at the same address: pixel i writes bytes 3i to
    // 3i + 2, while the sources still to be read lie below i.
    for (int i = n; i-- > 0;) {
        uchar v = src[i];
        dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
    }
}

void PgetRGBA32fromRGB24(uchar* dst, const uchar* src, int n)
{
    // Backwards for the same reason, and the three locals matter too: in place, pixel 1 reads
    // bytes 3 to 5 and writes 4 to 7.
    for (int i = n; i-- > 0;) {
        uchar r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
        dst[4 * i] = r;
        dst[4 * i + 1] = g;
        dst[4 * i + 2] = b;
        dst[4 * i + 3] = 255;
    }
}

void PgetRGBA32fromY8(uchar* dst, const uchar* src, int n)
{
    for (int i = n; i-- > 0;) {
        uchar v = src[i];
        dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = v;
        dst[4 * i + 3] = 255;
    }
}
