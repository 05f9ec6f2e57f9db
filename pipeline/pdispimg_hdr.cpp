// HDR frames: 16-bit or float pictures converted once into encoded
// brightness and colour bytes, record by record through the reader or
// whole through the tone-mapping routines' own loaders.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dmessage.h"
#include "header.h"
#include "pdispimg.h"
#include "pimagecache.h"
#include "precords.h"
#include "quorvex.h"
#include "tmload.h"
#include "tmpack.h"

// Bytes of a W by H frame at bpp, 0 when it would not fit.
static unsigned long frameBytes(int w, int h, int bpp)
{
    if (w <= 0 || h <= 0 || !PsizeOK(w, h, bpp))
        return 0;
    // The product is formed in 64 bits and then compared with ULONG_MAX, since unsigned long has
    // 32 bits on some platforms. A 4000 by 3000 frame at 5 bytes gives 60000000.
    const uint64_t n = (uint64_t)w * (uint64_t)h * (uint64_t)bpp;
    return n > (uint64_t)ULONG_MAX ? 0 : (unsigned long)n;
}

// A positive, finite StoNits; 0 when unset or unusable.
static float recordStoNits(const DBRecord& r)
{
    const DBField& f = PDBgetField(r, PDBFstonits);
    const float v = f.GetNV() > 0 ? f.GetFloat(0) : 0.f;
    return v > 0 && std::isfinite(v) ? v : 0.f;
}

void PDisplayImage::SetStoNits(float sf)
{
    // The field's index depends on the record's own layout, so the id is translated first; a
    // record without a layout or without this field stays unchanged.
    const DBFieldInfo* t = rec.GetFieldInfo();
    const int i = t ? t->XlateID(&PDBFInfo, PDBFstonits) : -1;
    if (i >= 0)
        rec.SetField(i, sf);
}

// The record's factor, else the file's (kept in the record), else 1.
static double sampleToNits(PDisplayImage* owner, _ImgReader* r)
{
    const float own = recordStoNits(owner->GetRec());
    if (own > 0)
        return own;
    // The flags start at zero so that the IIFstonits test below reflects what getInfo reported and
    // not a default.
    _ImgInfo info = defImgInfo;
    info.flags = 0;
    if (r->ri->getInfo && r->ri->getInfo(r, &info) == 0 && (info.flags & IIFstonits) &&
        info.stonits > 0 && std::isfinite(info.stonits)) {
        owner->SetStoNits(info.stonits);
        return info.stonits;
    }
    return 1.0;
}

void PDisplayList::PointAtBlock(unsigned long bytes)
{
    uchar* block = static_cast<uchar*>(Memory());
    const int W = fxres, H = fyres;
    // The block holds W * H two-byte brightness values and then, if there is colour, W * H
    // three-byte colours. At 100 by 50 the colours start at byte 10000 and the whole takes 25000.
    l_img = {W, H, &ICS_Y16, 2 * W, nullptr, block};
    const unsigned long grey = (unsigned long)((uint64_t)W * (uint64_t)H * 2);
    // The size alone tells the two layouts apart, so callers must pass the real size of the
    // object. A block of exactly 2 bytes a pixel gets no colour pointer, which the mapping code
    // takes to mean grey.
    if (block && bytes > grey)
        c_img = {W, H, c_img.csp, 3 * W, nullptr, block + grey};
    else
        c_img = {W, H, c_img.csp, 3 * W, nullptr, nullptr};
}

bool PDisplayList::SetHDRSpace(_ImgReader* r)
{
    // The primaries are copied into the node so that the pointer given to tmSetSpace outlives the
    // reader. For XYZ input a null pointer is passed instead, which is how the tone-mapping
    // library is told of it.
    std::memcpy(inprims, r->cs.chromaticities, sizeof inprims);
    RGBPRIMSP prims = r->cs.format == IPFxyz ? nullptr : inprims;
    if (tmSetSpace(tms, prims, sampleToNits(dimg, r), nullptr) == 0)
        return true;
    dmessagef(DMCdata, __FILE__, __LINE__, "Cannot set color space for '%s'", r->file);
    tmDone(tms);
    tms = nullptr;
    return false;
}

bool PDisplayList::LoadHDR(_ImgReader* r)
{
    if (!dimg || !r || (r->cs.dtype != IDTushort && r->cs.dtype != IDTfloat))
        return false;
    tmDone(tms);
    tms = nullptr;
    if (!c_img.csp) {
        dmessage(DMCassert, "assertion failed ! (c_img.csp != NULL)", __FILE__, __LINE__);
        return false;
    }
    tms = tmInit(dimg->tmflags, dimg->dispcs.chromaticities, dimg->dispcs.gamma);
    if (!tms) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Cannot set tone-mapping for '%s'", r->file);
        return false;
    }
    const int bpp = (tms->flags & TM_F_BW) ? 2 : 5;
    if (!PsizeOK(r->xres, r->yres, bpp)) {
        dmessage(DMCparameter, "Image too big to fit in memory", __FILE__, __LINE__);
        return false;
    }
    const unsigned long bytes = frameBytes(r->xres, r->yres, bpp);
    if (bytes == 0 || !PfitsDecodeBound(bytes)) {
        char why[200];
        PtooBigText(why, sizeof why, r->xres, r->yres, (double)r->xres * r->yres * bpp);
        dmessage(DMCparameter, why, __FILE__, __LINE__);
        return false;
    }
    // These are set before either loading path runs, because PointAtBlock lays out both pictures
    // from them.
    fxres = r->xres;
    fyres = r->yres;
    // False means that the direct path declined, not that the load failed: tms is kept and the
    // record path below sets its own input space.
    if (LoadHDRspecial(r))
        return true;
    if (!SetHDRSpace(r))
        return false;
    void* block = CacheMalloc(bytes, __FILE__, __LINE__);
    if (!block) {
        SetObjSize(0);
        return false;
    }
    // The block goes to the cache object before conversion because PointAtBlock finds it through
    // Memory().
    SetObjSize(bytes);
    SetObjMemory(block);
    PointAtBlock(bytes);
    if (LoadByRecords(r, bytes))
        return true;
    // The block is taken back from the cache object before it is freed, and the picture pointers
    // are cleared, so that nothing refers to it afterwards.
    SetObjMemory(nullptr);
    SetObjSize(0);
    std::free(block);
    l_img.img = c_img.img = nullptr;
    tmDone(tms);
    tms = nullptr;
    return false;
}

// One record's rows, clipped to the picture (edge tiles reach past it).
bool PDisplayList::ConvertRecord(_ImgReader* r, const _ImgReadBuf& rb)
{
    _ImgRect c = rb.rect;
    const _ImgRect pic = {0, fxres, 0, fyres};
    // A record wholly outside the picture has nothing to convert and is not an error.
    if (!PclipRect(&c, &pic))
        return true;
    const int chans = rb.cs.format == IPFgray ? 1 : 3;
    const int sample = rb.cs.dtype == IDTfloat ? 4 : 2;
    const size_t pixel = (size_t)chans * (size_t)sample;
    // The source stride follows the full record, since pixels clipped away still occupy the
    // buffer. For a record over columns 96 to 128 of a picture 100 wide, len is 4 while a row
    // still spans 32 pixels.
    const size_t row = (size_t)(rb.rect.xright - rb.rect.xleft) * pixel;
    const int len = c.xright - c.xleft;
    const double gamma = r->cs.gamma > 0 ? r->cs.gamma : 1.0;
    for (int y = c.ytop; y < c.ybottom; y++) {
        const uchar* src = rb.buf + (size_t)(y - rb.rect.ytop) * row +
                           (size_t)(c.xleft - rb.rect.xleft) * pixel;
        TMBrightness* ls = (TMBrightness*)(l_img.img + (size_t)y * l_img.rowsize) + c.xleft;
        // Without a colour block the converters get a null colour pointer and write brightness
        // alone.
        uint8_t* cs = c_img.img ? c_img.img + (size_t)y * c_img.rowsize + 3 * (size_t)c.xleft
                                : nullptr;
        int err;
        if (sample == 4 && chans == 1)
            err = tmCvGrays(tms, ls, (const float*)src, len);
        else if (sample == 4)
            err = tmCvColors(tms, ls, cs, (const COLOR*)src, len);
        else if (chans == 1)
            err = tmCvGray16(tms, ls, (const uint16_t*)src, len, gamma);
        else
            err = tmCvRGB48(tms, ls, cs, (const uint16_t(*)[3])src, len, gamma);
        if (err != TM_E_OK) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Cannot map luminances in HDR image '%s'",
                      r->file);
            return false;
        }
    }
    return true;
}

static bool deliveredKind(const _ImgColorSpace& cs)
{
    return (cs.dtype == IDTfloat || cs.dtype == IDTushort) &&
           (cs.format == IPFgray || cs.format == IPFrgb || cs.format == IPFxyz);
}

bool PDisplayList::LoadByRecords(_ImgReader* r, unsigned long)
{
    ImgRecordWalk walk;
    PstartRecords(&walk, r);
    // A frame with pixels no record delivered is a failed load.
    if (!PwatchRecords(&walk, {0, fxres, 0, fyres})) {
        PreportReaderErr(r);
        return false;
    }
    bool ok = true;
    int got = 0;
    // A positive result brings a record, zero ends the frame and a negative one is a reader
    // failure. When a conversion fails, got is still positive, so no reader error is reported on
    // top of it.
    while (ok && (got = PnextRecord(&walk)) > 0) {
        // ConvertRecord takes anything but float as two-byte samples and anything but grey as
        // three channels, so the record's own colour space must be checked before it is called.
        if (!deliveredKind(walk.rb.cs)) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Cannot map luminances in HDR image '%s'",
                      r->file);
            ok = false;
        } else {
            ok = ConvertRecord(r, walk.rb);
        }
    }
    if (got < 0) {
        PreportReaderErr(r);
        ok = false;
    }
    PendRecords(&walk);
    return ok;
}

// ------------------------------------------------------------ direct load

static bool directTIFF(const _ImgReader* r)
{
    // Two groups qualify: 16-bit samples with a gamma from 2.1 to 2.3, and the log encodings
    // recognised by their description. A 16-bit TIFF with gamma 1 and no such description goes
    // through the records.
    if (r->cs.dtype == IDTushort && r->cs.gamma >= 2.1f && r->cs.gamma <= 2.3f)
        return true;
    const char* d = r->description;
    return d && (std::strcmp(d, "RLE-Log Luv") == 0 || std::strcmp(d, "24-bit-Log Luv") == 0 ||
                 std::strcmp(d, "RLE-Log luminance") == 0);
}

static int loadRadiance(TMstruct* tms, TMBrightness** lp, uint8_t** cp, int* xr, int* yr,
                        const _ImgReader* r, unsigned long room)
{
    FILE* fp = std::fopen(r->file, "rb");
    if (!fp)
        return -1;
    // The header is read without a handler, just to reach the resolution line behind it.
    getheader(fp, nullptr, nullptr);
    int w = 0, h = 0;
    if (fgetresolu(&w, &h, fp) != 6) {
        std::fclose(fp);
        return -1;
    }
    CacheMakeRoom(room);
    // tmLoadPicture parses the header itself, so the file must be back at its start.
    std::rewind(fp);
    const int rc = tmLoadPicture(tms, lp, cp, xr, yr, r->file, fp);
    std::fclose(fp);
    return rc;
}

bool PDisplayList::LoadHDRspecial(_ImgReader* r)
{
    // The direct loaders are given the file but no frame number, so they can serve frame 0 alone.
    if (!dimg || !r || frameno != 0 || r->cs.logorig != 0)
        return false;
    const int W = r->xres, H = r->yres;
    const unsigned long room = frameBytes(W, H, 5);
    TMBrightness* lp = nullptr;
    uint8_t* cp = nullptr;
    int xr = 0, yr = 0, rc;
    if (r->ri == &IRInterfaceRad) {
        rc = loadRadiance(tms, &lp, &cp, &xr, &yr, r, room);
    } else if (r->ri == &IRInterfaceTIFF && directTIFF(r)) {
        CacheMakeRoom(room);
        rc = tmLoadTIFF(tms, &lp, &cp, &xr, &yr, r->file, nullptr);
    } else {
        return false;
    }
    // Two parsers of one file may disagree on a crafted one: decline.
    if (rc != TM_E_OK || !lp || xr != W || yr != H) {
        std::free(lp);
        std::free(cp);
        return false;
    }
    const uint64_t npix = (uint64_t)W * (uint64_t)H;
    unsigned long bytes = (unsigned long)(2 * npix);
    uchar* block = reinterpret_cast<uchar*>(lp);
    if (cp) {
        // Growing the brightness array in place keeps the peak near one
        // frame: a large block is remapped, not copied.
        bytes = (unsigned long)(5 * npix);
        block = static_cast<uchar*>(std::realloc(lp, bytes));
        // A failed realloc leaves the old array allocated, so lp still has to be freed here.
        if (!block) {
            std::free(lp);
            std::free(cp);
            return false;
        }
        // The colours go directly behind the brightness values, where PointAtBlock expects them.
        std::memcpy(block + 2 * npix, cp, (size_t)(3 * npix));
        std::free(cp);
    }
    SetObjSize(bytes);
    SetObjMemory(block);
    PointAtBlock(bytes);
    return true;
}
