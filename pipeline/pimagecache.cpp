/*
 * Opens the reader that suits an image record and keeps the decoded pixels in cache memory that
 * can be dropped and filled again. PopenImageDWhy chooses readers by format word or suffix, finds
 * the file with PlocateFile and takes the first reader that opens it. SetImage stores a reader
 * without decoding. GetSubimage settles the colour space, obtains the cache memory and lets Hand
 * give out a view or a converted copy. RestoreMemory checks the size and Decode renders the whole
 * image into one block; FreeMemory drops that block but keeps the reader, so the pixels can be
 * decoded again.
 */
#include "pimagecache.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "bvcompat.h"
#include "dmessage.h"
#include "pfileid.h"
#include "picache.h"
#include "quorvex.h"

enum { FORMAT_WORD_LEN = 64, MAX_CANDIDATES = 16 };

// ----------------------------------------------------------- PopenImageD

// The Format word cut at white space, else the file name's suffix.
static void formatWord(char* word, const DBRecord& rec, const char* file)
{
    word[0] = '\0';
    const DBField& format = PDBgetField(rec, PDBFformat);
    if (format.GetNV() > 0) {
        format.Get(word, FORMAT_WORD_LEN, 0);
        word[std::strcspn(word, " \t\r\n\f\v")] = '\0';
        return;
    }
    const char* suffix = PgetSuffix(file);
    if (suffix)
        strlcpy(word, suffix, FORMAT_WORD_LEN);
}

// The first refusal's reason is kept in why, when given.
static _ImgReader* tryReaders(const IRInterface* const* list, int n, const char* path,
                              bool quiet, char* why, size_t whylen)
{
    char reason[IR_ERRLEN + 32];
    for (int i = 0; i < n; i++) {
        _ImgReader* r = why ? PopenImageWhy(path, list[i], reason, sizeof reason)
                            : PopenImageF(path, quiet, list[i]);
        if (r)
            return r;
        // why must come in empty, as PopenImageDWhy makes it: a filled first character marks that
        // a reason is already held.
        if (why && whylen > 0 && !why[0])
            strlcpy(why, reason, whylen);
    }
    return nullptr;
}

_ImgReader* PopenImageD(const DBRecord& rec, bool quiet)
{
    return PopenImageDWhy(rec, quiet, nullptr, 0);
}

// why stays empty when the failure comes before a reader is tried: no file name, unknown format or
// file not found.
_ImgReader* PopenImageDWhy(const DBRecord& rec, bool quiet, char* why, size_t whylen)
{
    if (why && whylen > 0)
        why[0] = '\0';
    if (rec.GetNAlloc() <= 0)
        return nullptr;
    const char* file = PDBgetField(rec, PDBFfile).GetString(0);
    if (!file || !*file) {
        if (!quiet)
            dmessage(DMCdata, "Missing image file name", __FILE__, __LINE__);
        return nullptr;
    }
    char word[FORMAT_WORD_LEN];
    formatWord(word, rec, file);
    const IRInterface* list[PIR_MAXREADERS + 1];
    const int n = PtargetReader(list, word);
    if (n <= 0) {
        if (!quiet)
            dmessagef(DMCdata, __FILE__, __LINE__, "%s: unknown image format", file);
        return nullptr;
    }
    char path[PFM_PATHLEN];
    // The const form of the search is used, so a file found in another folder is opened without
    // updating the record.
    if (PlocateFile(path, sizeof path, &rec) < 0) {
        if (!quiet)
            dmessagef(DMCresource, __FILE__, __LINE__, "%s: cannot find image", file);
        return nullptr;
    }
    _ImgReader* r = tryReaders(list, n < MAX_CANDIDATES ? n : MAX_CANDIDATES, path, quiet, why, whylen);
    if (!r && !quiet)
        dmessagef(DMCdata, __FILE__, __LINE__, "%s: image format error", path);
    return r;
}

// ----------------------------------------------------------- PCacheImage

bool PfitsCacheBudget(unsigned long bytes)
{
    // A budget of 0 means no limit.
    return CacheObject::tab.budget == 0 || bytes <= CacheObject::tab.budget;
}

bool PfitsDecodeBound(double bytes)
{
    // The first comparison also refuses NaN, which fails both tests.
    return bytes >= 0 && bytes <= (double)PdecodeBound();
}

void PtooBigText(char* out, size_t len, int w, int h, double bytes)
{
    if (!out || len == 0)
        return;
    // The need is rounded up and the bound down, so the two figures cannot look equal: 512.3 MB
    // against a bound of 512 MB prints as 513 and 512.
    snprintf(out, len,
             "Image too big for memory: %d x %d pixels need %.0f MB, more than the %lu MB "
             "allowed (raise Memory Usage in Edit > Preferences)",
             w, h, std::ceil(bytes / 1048576.0), PdecodeBound() >> 20);
}

PCacheImage::PCacheImage() {}

PCacheImage::~PCacheImage()
{
    CloseImage();
}

// The reader's facts fill a record that lacks them.
static void fillRecord(DBRecord* rec, _ImgReader* r)
{
    if (!rec->GetFieldInfo())
        rec->Init(&PDBFInfo, false);
    // A missing width marks a record not yet filled from an image; one that has it keeps its
    // values.
    if (PDBgetField(*rec, PDBFxsize).GetNV() == 0)
        PgrokImage(rec, r);
}

bool PCacheImage::SetImage(const DBRecord& r, bool quiet)
{
    CloseImage();
    irdr = PopenImageD(r, quiet);
    if (!irdr)
        return false;
    ownsReader = true;
    rec = r;
    fillRecord(&rec, irdr);
    return true;
}

bool PCacheImage::SetImage(const char* path, bool quiet)
{
    CloseImage();
    if (!path)
        return false;
    irdr = PopenImageF(path, quiet, nullptr);
    if (!irdr)
        return false;
    ownsReader = true;
    fillRecord(&rec, irdr);
    return true;
}

// The reader stays the caller's: CloseImage will not close it, so it must live until this object
// has let go of it.
bool PCacheImage::SetImage(_ImgReader* r)
{
    CloseImage();
    if (!r)
        return false;
    irdr = r;
    ownsReader = false;
    fillRecord(&rec, irdr);
    return true;
}

void PCacheImage::CloseImage()
{
    isrc.csp = nullptr;
    if (!irdr)
        return;
    // A live view would point into freed pixels: keep everything then.
    if (InUse()) {
        dmessagef(DMCassert, __FILE__, __LINE__, "assertion failed ! (%s)", "!InUse()");
        return;
    }
    // Comes before the reader is closed, because FreeMemory still reads irdr->file for its trace
    // message.
    FreeMemory();
    SetObjSize(0);
    if (ownsReader && irdr->ri && irdr->ri->close)
        irdr->ri->close(irdr);
    irdr = nullptr;
    ownsReader = false;
    isrc = {0, 0, nullptr, 0, nullptr, nullptr};
    rec.Init();
}

// After a purge the next requester decides the decoding colour space.
bool PCacheImage::PickSpace(const _ImgStruct* dst)
{
    if (ImgPixelSize(dst->csp) <= 0)
        return false;
    // A static colour space can be shared by pointer. Another one is copied into isrcSpace, since
    // isrc.csp is used after this call, when dst's space may be gone.
    if (dst->csp->cstatic) {
        isrc.csp = dst->csp;
        return true;
    }
    isrcSpace = *dst->csp;
    isrcSpace.cstatic = 0;
    isrc.csp = &isrcSpace;
    return true;
}

bool PCacheImage::GetSubimage(_ImgStruct* dst, const _ImgRect* rect)
{
    if (!dst || !dst->csp || !irdr)
        return false;
    // While pixels are resident their colour space is fixed; changing it here would mislabel them.
    if (!IsResident() && !PickSpace(dst))
        return false;
    void* memory = GetCacheObject();
    if (!memory)
        return false;
    // A dst that still views this cache is let go first; otherwise Hand would take it for a target
    // with pixels of its own and render over the cached ones.
    if (dst->img && dst->mobj == static_cast<MemObject*>(this))
        PfreeImage(dst);
    const bool ok = Hand(dst, rect);
    ReleaseObject(memory);
    return ok;
}

// Gives the requester the cached pixels of rect: a view into the cache when
// dst has no pixels and wants them at this size and in this colour space,
// else a converted copy.
bool PCacheImage::Hand(_ImgStruct* dst, const _ImgRect* rect)
{
    _ImgRect all = {0, isrc.xres, 0, isrc.yres};
    const _ImgRect r = rect ? *rect : all;
    // Right and bottom edges are exclusive. An empty rectangle or one reaching outside the image
    // is refused, not clipped.
    if (r.xleft < 0 || r.ytop < 0 || r.xright > isrc.xres || r.ybottom > isrc.yres ||
        r.xleft >= r.xright || r.ytop >= r.ybottom)
        return false;
    // For columns 100 to 300 and rows 50 to 150, a dst without pixels that asks for 200 x 100 in
    // the same colour space gets a view.
    if (!dst->img && dst->xres == r.xright - r.xleft && dst->yres == r.ybottom - r.ytop &&
        PmatchColorSpace(dst->csp, isrc.csp, PICMall))
        return PlinkSubimage(dst, &isrc, &r) != 0;
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    if (!PlinkSubimage(&view, &isrc, &r))
        return false;
    const bool ok = PrenderImageI(dst, &view) != 0;
    PfreeImage(&view);
    return ok;
}

bool PCacheImage::RestoreMemory()
{
    if (IsResident())
        return true;
    if (!irdr || !isrc.csp) {
        dmessagef(DMCassert, __FILE__, __LINE__, "assertion failed ! (%s)",
                  !irdr ? "irdr != NULL" : "isrc.csp != NULL");
        return false;
    }
    const int bpp = ImgPixelSize(isrc.csp);
    if (irdr->xres <= 0 || irdr->yres <= 0 || bpp <= 0 ||
        !PsizeOK(irdr->xres, irdr->yres, bpp))
        return false;
    // Computed in 64 bits: 6000 pixels of 3 bytes make a row of 18000, and 4000 rows make 72000000
    // bytes.
    const uint64_t row = (uint64_t)irdr->xres * (uint64_t)bpp;
    if (!PfitsDecodeBound((double)row * irdr->yres)) {
        char why[200];
        PtooBigText(why, sizeof why, irdr->xres, irdr->yres, (double)row * irdr->yres);
        // strnlen bounds the read to the array, whether or not the name fills it.
        dmessagef(DMCparameter, __FILE__, __LINE__, "%.*s: %s",
                  (int)strnlen(irdr->file, sizeof irdr->file), irdr->file, why);
        return false;
    }
    isrc.xres = irdr->xres;
    isrc.yres = irdr->yres;
    isrc.rowsize = (int)row;
    return Decode((unsigned long)(row * (uint64_t)irdr->yres));
}

// Only the whole pages inside the block: the allocator owns its edges.
void PmapDecodeBlock(void* block, unsigned long bytes)
{
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    if (!block || page == 0 || (page & (page - 1)) != 0)
        return;
    // Start rounds up and end rounds down: with 4096-byte pages, a block at 10000 of 20000 bytes
    // gives 12288 to 28672, four whole pages.
    const uintptr_t first = ((uintptr_t)block + page - 1) & ~(page - 1);
    const uintptr_t end = ((uintptr_t)block + bytes) & ~(page - 1);
    if (end <= first)
        return;
#ifdef MADV_HUGEPAGE
    // Asked for before the pages are populated, so that populating can already use huge pages.
    // Results are ignored, as a refusal merely leaves the pages to be mapped on first write.
    madvise((void*)first, end - first, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise((void*)first, end - first, MADV_POPULATE_WRITE);
#endif
}

bool PCacheImage::Decode(unsigned long bytes)
{
    uchar* block = static_cast<uchar*>(CacheMalloc(bytes, __FILE__, __LINE__));
    if (!block) {
        SetObjSize(0);
        return false;
    }
    PmapDecodeBlock(block, bytes);
    isrc.img = block;
    isrc.mobj = nullptr;
    dmessagef(DMCtrace, __FILE__, __LINE__, "Loading image '%s'", irdr->file);
    const _ImgColorSpace* target = isrc.csp;
    // Success also requires the pixels to be in block still, because that is the memory handed to
    // the cache below.
    const bool ok = PrenderImageR(&isrc, irdr, 0) != 0 && isrc.img == block;
    if (!ok) {
        // A render that moved the pixels owns its own buffer.
        if (isrc.img != block)
            PfreeImage(&isrc);
        isrc.img = nullptr;
        // The render may have changed isrc.csp; RestoreMemory needs the chosen space for another
        // attempt.
        isrc.csp = target;
        std::free(block);
        SetObjSize(0);
        return false;
    }
    isrc.csp = target;
    isrc.mobj = this;
    SetObjSize(bytes);
    // Memory() and isrc.img must name the same block; FreeMemory refuses to free when they differ.
    SetObjMemory(block);
    return true;
}

void PCacheImage::FreeMemory()
{
    if (!IsPurgeable())
        return;
    if (Memory() != static_cast<void*>(isrc.img)) {
        dmessagef(DMCassert, __FILE__, __LINE__, "assertion failed ! (%s)",
                  "objCache == (void *)isrc.img");
        return;
    }
    dmessagef(DMCtrace, __FILE__, __LINE__, "Unloading image '%s'", irdr ? irdr->file : "");
    void* block = Memory();
    // The pointers are cleared before the block is freed, while irdr and the image size stay for
    // the next decode.
    isrc.img = nullptr;
    isrc.mobj = nullptr;
    SetObjMemory(nullptr);
    std::free(block);
}
