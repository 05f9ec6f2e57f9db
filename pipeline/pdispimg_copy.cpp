// A second view of a picture that another view has in memory takes a copy
// of that view's decoded frame, or borrows it: decoding a large HDR file
// again costs far more than copying its five bytes a pixel, and a view
// that lives only while the first is kept need not copy at all.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pdispimg.h"
#include "pimagecache.h"
#include "parallelrows.h"
#include "pimage.h"

// The record fields that decide an HDR frame's stored pixels.
static const PDBFieldID kPixelFields[] = {PDBFfile, PDBFhashval, PDBFnbytes, PDBFredeye,
                                          PDBFstonits};

static bool samePixels(const DBRecord& a, const DBRecord& b)
{
    for (PDBFieldID id : kPixelFields)
        if (!(PDBgetField(a, id) == PDBgetField(b, id)))
            return false;
    return true;
}

// A pointer into the source's own arrays must point into ours.
static RGBPRIMSP repoint(RGBPRIMSP p, RGBPRIMSP srcInput, RGBPRIMSP ownInput,
                         RGBPRIMSP srcDisplay, RGBPRIMSP ownDisplay)
{
    if (p == srcInput)
        return ownInput;
    return p == srcDisplay ? ownDisplay : p;
}

bool PDisplayImage::CopyLoadedFrame(PDisplayImage* from)
{
    return TakeLoadedFrame(from, false);
}

bool PDisplayImage::BorrowLoadedFrame(PDisplayImage* from)
{
    return TakeLoadedFrame(from, true);
}

bool PDisplayImage::TakeLoadedFrame(PDisplayImage* from, bool lent)
{
    if (!from || from == this || dlist || !Ready() || !from->Ready() || from->nframes != 1)
        return false;
    PDisplayList* src = from->dlp;
    if (!src || src->frameno != 0 || !src->tms || (src->tms->flags & TM_F_BW) ||
        ((src->tms->flags ^ tmflags) & TM_F_MESOPIC) || !src->IsResident() ||
        from->StaleBit(0) || !samePixels(rec, from->rec) ||
        !PmatchColorSpace(&dispcs, &from->dispcs, PICMall))
        return false;
    if (!src->GetPointers())
        return false;
    dlist = dlp = new PDisplayList(this, 0);
    dlp->seed = src;
    dlp->seedLends = lent;
    dlp->CheckLoad();
    const bool copied = dlp->seed == nullptr;
    dlp->seed = nullptr;
    dlp->seedLends = false;
    src->FreePointers();
    return copied;
}

// A frame's block is some hundred megabytes: its pages are faulted in and
// filled on several threads, in huge pages where the system allows.
static void copyBlock(void* to, const void* from, size_t bytes)
{
    const size_t chunk = (size_t)1 << 20;
    PpreferHugePages(to, bytes);
    const int chunks = (int)((bytes + chunk - 1) / chunk);
    PforRows(chunks, (double)chunk, [&](int c0, int c1) {
        const size_t a = (size_t)c0 * chunk, e = std::min(bytes, (size_t)c1 * chunk);
        std::memcpy(static_cast<char*>(to) + a, static_cast<const char*>(from) + a, e - a);
        return true;
    });
}

// The seed's block, copied, or lent: the seed's own memory held for this
// frame until it is freed. Null when it cannot be had.
void* PDisplayList::SeedBlock(unsigned long bytes)
{
    if (seedLends) {
        void* block = seed->GetCacheObject();
        if (block)
            lender = seed;
        return block;
    }
    if (!PfitsDecodeBound(bytes))
        return nullptr;
    void* block = CacheMalloc(bytes, __FILE__, __LINE__);
    if (block)
        copyBlock(block, seed->Memory(), bytes);
    return block;
}

void PDisplayList::FreeOriginal()
{
    if (lender)
        lender->ReleaseObject(Memory());
    else
        std::free(Memory());
    lender = nullptr;
    l_img.img = c_img.img = nullptr;
    l_img.mobj = c_img.mobj = nullptr;
}

// As a fresh load leaves it: no histogram, no map, the owner's flags.
bool PDisplayList::LoadFromSeed()
{
    const PDisplayList* src = seed;
    const unsigned long bytes = src->GetSize();
    if (!src->Memory() || bytes == 0)
        return false;
    TMstruct* t = tmDup(src->tms);
    if (!t)
        return false;
    if ((src->tms->histogram && !t->histogram) || (src->tms->brightnessMap && !t->brightnessMap)) {
        tmDone(t);
        return false;
    }
    void* block = SeedBlock(bytes);
    if (!block) {
        tmDone(t);
        return false;
    }
    std::memcpy(inprims, src->inprims, sizeof inprims);
    tmClearHisto(t);
    std::free(t->brightnessMap);
    t->brightnessMap = nullptr;
    t->histMin = t->mapMin = 10;
    t->histMax = t->mapMax = -10;
    RGBPRIMSP srcIn = const_cast<RGBPRIMSP>(src->inprims);
    RGBPRIMSP srcDisp = src->dimg->dispcs.chromaticities;
    t->inputPrimaries = repoint(t->inputPrimaries, srcIn, inprims, srcDisp, dimg->dispcs.chromaticities);
    t->displayPrimaries =
        repoint(t->displayPrimaries, srcIn, inprims, srcDisp, dimg->dispcs.chromaticities);
    dimg->tmflags &= ~(TM_F_NOSTDERR | TM_F_BW);
    t->flags = dimg->tmflags & ~TM_F_UNIMPL;
    tmDone(tms);
    tms = t;
    fxres = src->fxres;
    fyres = src->fyres;
    aspect = src->aspect;
    lossy = true;
    dimg->frametype = src->dimg->frametype;
    dimg->frameperiod = src->dimg->frameperiod;
    dimg->nframes = 1;
    SetObjSize(bytes);
    SetObjMemory(block);
    PointAtBlock(bytes);
    dimg->UpdateRec(dimg->rec);
    seed = nullptr;
    return true;
}
