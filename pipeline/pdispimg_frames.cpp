// Frames of a displayed image: selecting and seeking frames, loading a
// frame's pixels into its cache block, and the chain of frame nodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dmessage.h"
#include "pdispimg.h"
#include "pimagecache.h"

// ---------------------------------------------------------- frame nodes

PDisplayList::PDisplayList(PDisplayImage* owner, int n) : dimg(owner), frameno(n)
{
    // With an owner, the node points at the owner's dispcs itself, not a copy, so a change of its
    // contents shows here at once; an ownerless node falls back to sRGB.
    c_img.csp = owner ? &owner->dispcs : &ICS_sRGB;
}

PDisplayList::~PDisplayList()
{
    // The link is cleared before the successor is released, so nothing that runs during the
    // release can reach it through this node.
    if (next) {
        PDisplayList* n = next;
        next = nullptr;
        n->HolderRelease();
    }
    tmDone(tms);
    tms = nullptr;
    std::free(invmap);
    invmap = nullptr;
    Free();
}

void PDisplayList::HolderRelease()
{
    // The rest of the chain goes with the last hold on this node and is released while the node
    // still exists. A node with other holders keeps its successors.
    if (HolderCount() == 1 && next) {
        PDisplayList* n = next;
        next = nullptr;
        n->HolderRelease();
    }
    CacheObject::HolderRelease();
}

bool PDisplayList::CheckLoad()
{
    if (!dimg)
        return false;
    if (!InUse())
        DiscardStale();
    // A nonzero size counts as loaded. The reference taken to force a load is given back at once,
    // so success does not mean that the caller holds the pixels.
    if (GetSize() == 0) {
        if (void* m = GetCacheObject())
            ReleaseObject(m);
        if (GetSize() == 0)
            return false;
    }
    dimg->UpdateRec(dimg->rec);
    return true;
}

// The owner's kept reader, or a fresh one that the owner keeps.
_ImgReader* PDisplayList::FrameReader()
{
    if (dimg->reader)
        return dimg->reader;
    _ImgReader* r = PopenImageD(dimg->rec, false);
    if (!r)
        return nullptr;
    // A one-frame file cannot supply a later frame. The owner has not taken the reader yet, so it
    // is closed here.
    if (frameno != 0 && r->nframes == 1) {
        r->ri->close(r);
        return nullptr;
    }
    dimg->reader = r;
    return r;
}

// The reader at this frame; on failure the owner learns the count.
bool PDisplayList::SameFrameReader(_ImgReader* r)
{
    // A reader already at the frame needs no seek, so a format without seekFrame can still deliver
    // the frame it stands on.
    if (r->frame == frameno)
        return true;
    if (r->ri->seekFrame && r->ri->seekFrame(r, frameno, ISMabsolute) == 0)
        return true;
    PreportReaderErr(r);
    dimg->nframes = r->nframes;
    if (r->nframes == 1)
        dimg->ForgetReader();
    return false;
}

// A single-frame file does not keep its reader open.
void PDisplayList::FinishLoad(_ImgReader* r)
{
    // The count is copied before the reader is given up; the caller must not use r after this.
    dimg->nframes = r->nframes;
    if (r->nframes == 1)
        dimg->ForgetReader();
}

// Load failures name the file: several may be opening at once.
static void SayLoadFailure(int cls, const _ImgReader* r, const char* why, int line)
{
    // The precision stops at the size of the file array, so a name filling it without a terminator
    // is not read past its end.
    dmessagef((unsigned)cls, __FILE__, (unsigned)line, "%.*s: %s",
              (int)strnlen(r->file, sizeof r->file), r->file, why);
}

static void TooBig(const _ImgReader* r, int line, double bytes)
{
    char why[200];
    PtooBigText(why, sizeof why, r->xres, r->yres, bytes);
    SayLoadFailure(DMCparameter, r, why, line);
}

static bool isHDRType(const _ImgColorSpace& cs)
{
    return (cs.dtype == IDTushort || cs.dtype == IDTfloat) &&
           (cs.format == IPFrgb || cs.format == IPFxyz || cs.format == IPFgray);
}

bool PDisplayList::NewOriginal()
{
    if (!dimg)
        return false;
    if (Memory()) {
        dmessage(DMCassert, "assertion failed ! (objCache == NULL)", __FILE__, __LINE__);
        return false;
    }
    // A seed that loads settles the frame without opening a reader; otherwise the file is read as
    // usual.
    if (seed && LoadFromSeed())
        return true;
    _ImgReader* r = FrameReader();
    if (!r)
        return false;
    // Type and period are stored before the seek, so the owner has them even if this frame cannot
    // be reached. Size and aspect wait until after it, since a seek can change what the reader
    // reports.
    dimg->frametype = r->frametype;
    dimg->frameperiod = r->frameperiod;
    if (!SameFrameReader(r))
        return false;
    fxres = r->xres;
    fyres = r->yres;
    // A frame after a seek has its aspect from the reader alone.
    aspect = PsanePixAspect(r->pixaspect);
    dimg->UpdateRec(dimg->rec);
    // The inverse map belongs to the curve of an earlier load. Load8 gets a new one through
    // AdjustExposure when spot values call for a curve.
    std::free(invmap);
    invmap = nullptr;
    bool ok;
    if (r->cs.dtype == IDTubyte && (r->cs.format == IPFrgb || r->cs.format == IPFgray)) {
        ok = Load8(r);
    } else if (isHDRType(r->cs)) {
        // The flags must be settled before LoadHDR, which passes them to tmInit and sizes the
        // block by TM_F_BW: 2 bytes a pixel for grey, 5 with colour.
        dimg->tmflags &= ~TM_F_NOSTDERR;
        if (r->cs.format == IPFgray)
            dimg->tmflags |= TM_F_BW;
        else
            dimg->tmflags &= ~TM_F_BW;
        ok = LoadHDR(r);
        if (ok && r->cs.format == IPFrgb)
            RemoveRedEye();
        lossy = true;
    } else {
        SayLoadFailure(DMCdata, r, "Unsupported image data format", __LINE__);
        dimg->nframes = r->nframes;
        dimg->ForgetReader();
        return false;
    }
    // This runs after a failed load too, so the count is recorded and a single-frame reader is let
    // go either way.
    FinishLoad(r);
    return ok;
}

bool PDisplayList::Load8(_ImgReader* r)
{
    int w = r->xres, h = r->yres;
    CorrectAspect(&w, &h);
    const _ImgColorSpace* cs = &dimg->dispcs;
    const int bpp = ImgPixelSize(cs);
    if (w < 1 || h < 1 || bpp <= 0 || !PsizeOK(w, h, bpp)) {
        TooBig(r, __LINE__, (double)r->xres * r->yres * (bpp > 0 ? bpp : 3));
        return false;
    }
    const unsigned long bytes = (unsigned long)((uint64_t)w * (uint64_t)h * (uint64_t)bpp);
    // The render decodes the stored grid before the aspect is corrected: a
    // header's extreme pixel aspect must not let that grid pass unchecked.
    const unsigned long stored = (unsigned long)((uint64_t)r->xres * (uint64_t)r->yres * (uint64_t)bpp);
    if (!PfitsDecodeBound(bytes) || !PfitsDecodeBound(stored)) {
        TooBig(r, __LINE__, bytes > stored ? bytes : stored);
        return false;
    }
    uchar* block = static_cast<uchar*>(CacheMalloc(bytes, __FILE__, __LINE__));
    if (!block) {
        SetObjSize(0);
        return false;
    }
    PmapDecodeBlock(block, bytes);
    c_img = {w, h, cs, w * bpp, nullptr, block};
    // The cache will be given block, so a render that left its pixels anywhere else counts as a
    // failure.
    const bool ok = PrenderImageR(&c_img, r, 0) != 0 && c_img.img == block;
    if (!ok) {
        // A render that moved the pixels owns its own buffer.
        if (c_img.img && c_img.img != block)
            PfreeImage(&c_img);
        std::free(block);
        // The picture is emptied so that no pointer to the freed block remains, but it keeps its
        // colour space, without which LoadHDR refuses to run.
        c_img = {0, 0, cs, 0, nullptr, nullptr};
        SetObjSize(0);
        return false;
    }
    // The render may trim to the pixel aspect; the block keeps its rows.
    c_img.csp = cs;
    c_img.mobj = this;
    // The final geometry is stored apart from c_img because GetPointers rebuilds c_img from it on
    // each use and may then crop it.
    bw = c_img.xres;
    bh = c_img.yres;
    brow = c_img.rowsize;
    SetObjSize(bytes);
    SetObjMemory(block);
    AdjustExposure();
    if (r->cs.format == IPFrgb)
        RemoveRedEye();
    lossy = r->ri && PmatchSuffix("jpg", r->ri->suffixes);
    return true;
}

// --------------------------------------------------------- frame choice

bool PDisplayImage::CheckLoad()
{
    return dlp ? dlp->CheckLoad() : SetFrame(0);
}

int PDisplayImage::GetNFrames()
{
    return CheckLoad() ? nframes : -1;
}

int PDisplayImage::GetFrameType(double* period)
{
    if (period)
        *period = 0;
    if (!CheckLoad())
        return 0;
    if (period)
        *period = frameperiod;
    return frametype;
}

bool PDisplayImage::IsHDR()
{
    return CheckLoad() && dlp && dlp->tms != nullptr;
}

bool PDisplayImage::IsLossy()
{
    return CheckLoad() && dlp && dlp->lossy;
}

bool PDisplayImage::OpenFrameReader()
{
    if (!reader)
        reader = PopenImageD(rec, false);
    return reader != nullptr;
}

// The node of frame n from the current one on, made where missing.
PDisplayList* PDisplayImage::WalkTo(int n)
{
    // The walk goes forward only, so dlp must stand at or before n. Numbers in the chain have no
    // gaps: from frame 2, a request for 5 adds 3, 4 and 5 where missing, without loading them.
    PDisplayList* p = dlp;
    while (p->frameno < n) {
        if (!p->next)
            p->next = new PDisplayList(this, p->frameno + 1);
        p = p->next;
    }
    return p;
}

bool PDisplayImage::SetFrame(int n)
{
    if (!Ready() || n < 0 || (nframes > 0 && n >= nframes))
        return false;
    if (!dlist)
        dlist = dlp = new PDisplayList(this, 0);
    else if (n < dlp->frameno)
        dlp = dlist;
    // Whichever branch ran above, dlp is now the node of frame 0, which can load without a reader
    // being opened here first.
    if (n == 0)
        return dlp->CheckLoad();
    if (!OpenFrameReader())
        return false;
    if (reader->nframes > 0 && n >= reader->nframes) {
        nframes = reader->nframes;
        ForgetReader();
        return false;
    }
    // While the count is unknown, a trial seek has to prove that frame n exists; otherwise WalkTo
    // would add nodes up to any number asked for.
    if (nframes == 0 &&
        (!reader->ri->seekFrame || reader->ri->seekFrame(reader, n, ISMabsolute) != 0)) {
        nframes = reader->nframes;
        ForgetReader();
        return false;
    }
    dlp = WalkTo(n);
    return dlp->CheckLoad();
}

// While the count is unknown, a wrapping seek before the start learns it.
bool PDisplayImage::SeekRelative(int n, ImgSeekMode mode)
{
    const int current = dlp->frameno;
    long target = (long)current + n;
    // Ping-pong reflects at the start: from frame 1, a step of -3 gives -2 and so frame 2. A loop
    // aims at PDI_MAXFRAMES instead, so that the failing SetFrame leaves the count in nframes.
    if (mode == ISMcycle && target < 0) {
        if (frametype == IFTpingpong)
            target = -target;
        else if (frametype == IFTloop)
            target = PDI_MAXFRAMES;
    }
    if (target >= 0 && target <= INT32_MAX && SetFrame((int)target))
        return true;
    if (mode != ISMcycle)
        return false;
    if (nframes == 0) {
        dmessage(DMCparameter, "Cannot determine number of frames", __FILE__, __LINE__);
        return false;
    }
    // The step is taken again from the frame saved on entry, because the failed SetFrame may have
    // moved dlp.
    int frame = current;
    return PabsFrame(&frame, nframes, frametype, n, mode) && SetFrame(frame);
}

bool PDisplayImage::SeekFrame(int n, ImgSeekMode mode)
{
    if (mode == ISMabsolute)
        return SetFrame(n);
    // The load comes first because it fills in nframes and frametype, on which the choices below
    // depend.
    if (!CheckLoad())
        return false;
    if (n == 0)
        return true;
    if (nframes == 1)
        return false;
    if (!dlp) {
        dmessage(DMCassert, "assertion failed ! (dlp != NULL)", __FILE__, __LINE__);
        return false;
    }
    if (nframes == 0)
        return SeekRelative(n, mode);
    int frame = dlp->frameno;
    return PabsFrame(&frame, nframes, frametype, n, mode) && SetFrame(frame);
}
