// Contact sheets: the sheet being filled, sheets read back at reduced
// scale, and the generic icon.
#include "pthumb.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "dbjournal.h"
#include "dmessage.h"
#include "picolor.h"
#include "readjpeg.h"

// Fills a contact sheet cell by cell in memory, writes it as a JPEG named after its folder and
// number, and reads such sheets back at a reduced scale as objects of the memory cache. AddThumb
// renders a picture into the next cell and hands back its rectangle; that full-scale rectangle
// finds the thumbnail again, in the open sheet or, divided by denom, in one read back. Reading
// back goes through RestoreMemory, or through Reserve, ReadInto and SettleReserved in that order.
// A drawn icon, tinted by status, is made independently of the sheets.
long Kbytes(int64_t bytes)
{
    return bytes <= 0 ? 0 : (long)((bytes + 1023) >> 10);
}

// The order is left, top, right, bottom, with right and bottom exclusive: a cell flush with the
// sheet's edge passes, an empty or reversed one fails.
bool PTcheckRect(const int r[4], int w, int h)
{
    return 0 <= r[0] && r[0] < r[2] && r[2] <= w && 0 <= r[1] && r[1] < r[3] && r[3] <= h;
}

// Share 0 takes the remainder, so the shares add up to length: 1000 bytes over 3 give 334, 333 and
// 333.
int PTshareBytes(int64_t length, int n, int k)
{
    if (n < 1 || length <= 0)
        return 0;
    int64_t share = length / n + (k == 0 ? length % n : 0);
    // The result is an int, so a larger share is capped instead of wrapping to a negative number.
    return share > INT32_MAX ? INT32_MAX : (int)share;
}

// Sheet 12 in /a becomes /a/C000000012.jpg. On failure a usable buf is left as an empty string,
// never as half a path.
bool PcontactName(char* buf, size_t size, const char* folder, int sheet)
{
    if (!buf || size == 0)
        return false;
    buf[0] = '\0';
    if (!folder || sheet < 1 || sheet > PThumbMaxImageID)
        return false;
    int n = std::snprintf(buf, size, "%s%cC%09d.jpg", folder, '/', sheet);
    // snprintf returns the length it needed, so n >= size means the name was cut and would point
    // at some other file.
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

// ------------------------------------------------------------ sheet being filled

PThumbImage::PThumbImage() : wcs(ICS_sRGB)
{
    // wcs is this object's own copy of ICS_sRGB, so AdoptPrimaries can change its chromaticities
    // without touching the shared constant.
    wcs.cstatic = 0;
}

PThumbImage::~PThumbImage()
{
    PfreeImage(&pix);
}

// Starts an empty sheet. A buffer of the right size is kept and repainted, so filling sheet after
// sheet does not allocate anew.
bool PThumbImage::ClearImage()
{
    const int w = PThumbNCols * PThumbCell, h = PThumbNRows * PThumbCell;
    if (!pix.img || pix.xres != w || pix.yres != h) {
        PfreeImage(&pix);
        pix = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
        if (!PnewImage(&pix, 0)) {
            // Leaves no image behind, which makes WriteImage refuse and the next AddThumb try the
            // allocation again.
            pix = {0, 0, nullptr, 0, nullptr, nullptr};
            used = 0;
            return false;
        }
    }
    pix.csp = &wcs;
    ncols = PThumbNCols;
    nrows = PThumbNRows;
    cellw = cellh = PThumbCell;
    // Painted row by row because rowsize may be more than 3 * w. Whatever the thumbnails leave
    // uncovered stays this grey.
    for (int y = 0; y < h; y++)
        std::memset(pix.img + (size_t)y * pix.rowsize, 127, (size_t)w * 3);
    used = 0;
    return true;
}

static bool chromasOK(const _ImgColorSpace& cs)
{
    // The test is written as a negation so that a NaN, which fails every comparison, is refused
    // too.
    for (int i = 0; i < 4; i++) {
        const float x = cs.chromaticities[i][0], y = cs.chromaticities[i][1];
        if (!(x >= 0.01f && x <= 0.8f && y >= 0.01f && y <= 0.7f))
            return false;
    }
    return true;
}

// Takes over the chromaticities alone, and leaves wcs as it is when the reader's format differs or
// its values are out of range. AddThumb calls it before rendering, because the view it renders
// into points at wcs.
void PThumbImage::AdoptPrimaries(const _ImgReader* reader)
{
    if (reader->cs.format != wcs.format || !chromasOK(reader->cs))
        return;
    std::memcpy(wcs.chromaticities, reader->cs.chromaticities, sizeof wcs.chromaticities);
}

// Returns 1 when the thumbnail is in the sheet and rendered into im, 2 when the reader gave no
// picture yet reports no error, and 0 for other failures. rect is written before rendering, so it
// means something only after success.
int PThumbImage::AddThumb(_ImgStruct* im, int rect[4], _ImgReader* reader)
{
    if (IsFull() || !reader)
        return 0;
    if (!pix.img && !ClearImage())
        return 0;
    // Cells fill from left to right, then downwards: with 6 columns, used = 8 gives column 8 % 6 =
    // 2 and row 8 / 6 = 1.
    rect[0] = (used % ncols) * cellw;
    rect[1] = (used / ncols) * cellh;
    rect[2] = rect[0] + cellw;
    rect[3] = rect[1] + cellh;
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    if (!SetThumbnail(&view, rect))
        return 0;
    AdoptPrimaries(reader);
    // The view must still point at this cell after rendering. If the renderer put another buffer
    // in its place, the pixels are not in the sheet, and the cell is left for the next thumbnail.
    uchar* const cell = view.img;
    if (!PrenderImageR(&view, reader, 1) || view.img != cell) {
        PfreeImage(&view);
        return reader->errcode != IREnone ? 0 : 2;
    }
    // The rectangle shrinks from the whole cell to the size the render left in view, so later
    // reads do not take in the grey around the picture.
    rect[2] = rect[0] + view.xres;
    rect[3] = rect[1] + view.yres;
    // From here the cell is taken, whether or not im can be rendered below.
    used++;
    const int ok = PrenderImageI(im, &view);
    PfreeImage(&view);
    return ok ? 1 : 0;
}

// Makes im a window onto the sheet's own pixels, not a copy: what AddThumb renders into it lands
// in the sheet. The caller releases the view with PfreeImage.
bool PThumbImage::SetThumbnail(_ImgStruct* im, const int rect[4])
{
    if (!im || !pix.img || !PTcheckRect(rect, pix.xres, pix.yres))
        return false;
    // _ImgRect wants both x values first, so left, top, right, bottom {10, 20, 30, 40} becomes
    // {10, 30, 20, 40}.
    _ImgRect r = {rect[0], rect[2], rect[1], rect[3]};
    if (!PlinkSubimage(im, &pix, &r))
        return false;
    im->csp = &wcs;
    return true;
}

bool PThumbImage::GetThumb(_ImgStruct* im, const int rect[4])
{
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    if (!SetThumbnail(&view, rect))
        return false;
    const int ok = PrenderImageI(im, &view);
    PfreeImage(&view);
    return ok != 0;
}

// The temporary file reaches the disk before it takes the sheet's name,
// and the name before the database that points at it; through the
// database's system calls, which tests may replace.
static bool syncFile(const char* path)
{
    // fsync acts on the file, not on the descriptor that wrote it, so opening it again for reading
    // is enough.
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = dbj_calls.fsync(fd) == 0;
    close(fd);
    return ok;
}

// Returns the length of the JPEG, or 0. The sheet is written beside its final name and renamed
// over it, so a failed write leaves an earlier sheet of that name untouched.
long PThumbImage::WriteImage(const char* path)
{
    if (!path || !pix.img || used == 0)
        return 0;
    char part[PThumbDirLen + 32];
    if (std::snprintf(part, sizeof part, "%s.part", path) >= (int)sizeof part)
        return 0;
    _ImgWriteBuf wb;
    std::memset(&wb, 0, sizeof wb);
    wb.xres = Width();
    wb.yres = Height();
    wb.rowsize = pix.rowsize;
    wb.pixaspect = 1.f;
    wb.csp = &ICS_sRGB;
    wb.info.flags = IIFquality;
    wb.info.quality = PThumbQuality;
    wb.img = pix.img;
    const long length = IWInterfaceJPEG.writeImage(part, &wb);
    // errno stays the write's, for the caller to give the reason.
    if (length <= 0 || !syncFile(part)) {
        // unlink may set errno itself, hence the copy.
        const int err = errno;
        unlink(part);
        errno = err;
        return 0;
    }
    // The hook sees the file complete and synced, but still under its .part name.
    if (PThumbHook)
        PThumbHook(PTHsheetWritten, part);
    if (std::rename(part, path) != 0) {
        const int err = errno;
        unlink(part);
        errno = err;
        return 0;
    }
    return length;
}

// ------------------------------------------------------------ sheets read back

PThumbList::PThumbList(int sheet, const char* dir, int d) : id(sheet), folder(dir), denom(d) {}

// Puts a sheet in front of an existing chain, with the same folder and scale. With nothing behind
// it, the folder is empty and denom is 1, so the divisions by denom stay valid.
PThumbList::PThumbList(int sheet, PThumbList* behind)
    : next(behind), id(sheet), folder(behind ? behind->folder : ""), denom(behind ? behind->denom : 1)
{
}

PThumbList::~PThumbList()
{
    if (IsResident()) {
        // Cleared with SetObjMemory and not SetBlock, which would count a sheet that is going away
        // as swapped out.
        void* block = Memory();
        SetObjMemory(nullptr);
        std::free(block);
    } else if (swappedCount) {
        --*swappedCount;
    }
    // The chain behind is destroyed in a loop: chains can be long.
    PThumbList* p = next;
    next = nullptr;
    while (p) {
        PThumbList* behind = p->next;
        // Unlinked before the delete, so that its destructor finds no chain and does not recurse.
        p->next = nullptr;
        delete p;
        p = behind;
    }
}

// Decoding stops at libjpeg's first complaint too: a sheet that decodes
// only in part would show grey where its thumbnails were.
static bool decodedClean(const _ImgReader* ir)
{
    // The cast holds because the callers open their reader with IRInterfaceJPEG.
    return static_cast<const JPEGReader*>(ir)->jerr.num_warnings == 0;
}

// Only a sheet of our size and square pixels is decoded: a file put in
// its place must not decide how much memory we take.
static bool sheetShaped(const _ImgReader* ir)
{
    return ir->pixaspect >= 0.98f && ir->pixaspect <= 1.02f &&
           ir->xres == PThumbNCols * PThumbCell && ir->yres == PThumbNRows * PThumbCell;
}

// Pixels in sRGB as they stand: a sheet that would need converting is
// left to RestoreMemory, since conversion shares tables across threads.
static bool plainSRGB(const _ImgReader* ir)
{
    return PmatchColorSpace(&ir->cs, &ICS_sRGB, PICMall) != 0;
}

// Renders an opened sheet at 1/denom into block, rows packed.
static bool renderSheet(_ImgReader* ir, int denom, uchar* block)
{
    // block must hold 3 * w * h bytes, the amount SheetBytes gives for a sheet that passed
    // sheetShaped.
    const int w = ir->xres / denom, h = ir->yres / denom;
    _ImgStruct pix = {w, h, &ICS_sRGB, 3 * w, nullptr, block};
    // decodedClean comes last, since the warnings are counted while the render decodes. The other
    // tests make sure that the pixels went into block at the expected size.
    const bool ok = PrenderImageR(&pix, ir, 1) && pix.img == block && pix.xres == w &&
                    pix.yres == h && decodedClean(ir);
    // Frees a buffer the renderer put in place of block; block itself stays the caller's, also on
    // failure.
    if (pix.img != block)
        PfreeImage(&pix);
    return ok;
}

unsigned long PThumbList::SheetBytes(int denom)
{
    // Each side is divided before multiplying, as renderSheet does, so both agree to the byte: a
    // side of 1001 at denom 2 counts as 500.
    const int w = PThumbNCols * PThumbCell / denom, h = PThumbNRows * PThumbCell / denom;
    return (unsigned long)w * (unsigned long)h * 3;
}

// Fills the caller's block of SheetBytes(denom) bytes and changes no member; the object's state
// moves in Reserve before it and in SettleReserved after it.
bool PThumbList::ReadInto(uchar* block) const
{
    char path[PThumbDirLen + 32];
    if (!block || !PcontactName(path, sizeof path, folder, id))
        return false;
    _ImgReader* ir = PopenImageF(path, 1, &IRInterfaceJPEG);
    if (!ir)
        return false;
    // The shape is tested before rendering because the render's size follows from the file, while
    // the block was sized for a standard sheet.
    const bool ok = sheetShaped(ir) && plainSRGB(ir) && renderSheet(ir, denom, block);
    ir->ri->close(ir);
    return ok;
}

// A sheet without memory adds itself at once. From then on SetBlock and the destructor keep the
// count in step, so count must outlive the sheet.
void PThumbList::CountSwappedIn(int* count)
{
    swappedCount = count;
    if (count && !IsResident())
        ++*count;
}

void PThumbList::SetBlock(void* block)
{
    const bool was = IsResident();
    SetObjMemory(block);
    // Counts a change of state only: losing the block adds one, gaining one subtracts one, and
    // swapping one block for another changes nothing.
    if (swappedCount && was != IsResident())
        *swappedCount += was ? 1 : -1;
}

// Hands the sheet its block before the pixels are there. pix does not describe the block until
// SettleReserved keeps it.
void PThumbList::Reserve(uchar* block)
{
    SetObjSize(SheetBytes(denom));
    SetBlock(block);
}

// Ends what Reserve began. If the read failed, the block is freed and the sheet counts as swapped
// out again; otherwise the fields are set as Decode would set them.
void PThumbList::SettleReserved(bool kept, double seconds)
{
    if (!kept) {
        void* block = Memory();
        SetBlock(nullptr);
        std::free(block);
        return;
    }
    width = PThumbNCols * PThumbCell;
    height = PThumbNRows * PThumbCell;
    pix = {width / denom, height / denom, &ICS_sRGB, 3 * (width / denom), nullptr,
           static_cast<uchar*>(Memory())};
    lost = false;
    // As GetCacheObject records a restore, so that purging weighs it alike.
    restoreSecs = seconds;
    dmessagef(DMCtrace, __FILE__, __LINE__, "%s %lu byte %s",
              restoreCount > 0 ? "Restored" : "Loaded", GetSize(), ClassName());
    ++restoreCount;
    lastUse = nuses++;
}

bool PThumbList::RestoreMemory()
{
    if (IsResident())
        return true;
    // Presumed lost until the decoding shows otherwise, so a bad name, a file that does not open
    // or a wrong shape reaches GetThumb's caller as PTLlost and not as PTLbusy.
    lost = true;
    char path[PThumbDirLen + 32];
    if (!PcontactName(path, sizeof path, folder, id))
        return false;
    _ImgReader* ir = PopenImageF(path, 1, &IRInterfaceJPEG);
    if (!ir)
        return false;
    const bool ok = sheetShaped(ir) && Decode(ir);
    ir->ri->close(ir);
    return ok;
}

// Renders the sheet at 1/denom straight into a block of the cache.
bool PThumbList::Decode(_ImgReader* ir)
{
    width = ir->xres;
    height = ir->yres;
    const int w = width / denom, h = height / denom;
    const unsigned long bytes = (unsigned long)w * (unsigned long)h * 3;
    uchar* block = static_cast<uchar*>(CacheMalloc(bytes, __FILE__, __LINE__));
    lost = block != nullptr;  // no memory now says nothing of the file
    if (!block)
        return false;
    if (!renderSheet(ir, denom, block)) {
        std::free(block);
        return false;
    }
    // Set only after a full decode, so a failed one leaves the sheet without memory.
    pix = {w, h, &ICS_sRGB, 3 * w, nullptr, block};
    SetObjSize(bytes);
    SetBlock(block);
    lost = false;
    return true;
}

void PThumbList::FreeMemory()
{
    if (!IsPurgeable())
        return;
    void* block = Memory();
    SetBlock(nullptr);
    // pix pointed into the block about to be freed.
    pix = {0, 0, nullptr, 0, nullptr, nullptr};
    std::free(block);
}

// Takes the rectangle in full-scale sheet pixels, as AddThumb gave it. PTLlost means the sheet or
// the rectangle is of no use, PTLbusy that memory or the rendering failed and the file is not to
// blame.
PTListResult PThumbList::GetThumb(_ImgStruct* im, const int rect[4])
{
    if (!GetCacheObject())
        return lost ? PTLlost : PTLbusy;
    PTListResult result = PTLlost;
    if (PTcheckRect(rect, width, height)) {
        const int d = denom;
        // At denom 4 a thumbnail 130 by 3 becomes 32 by 1; without the lower bound of 1 its height
        // would be 0.
        _ImgStruct view = {std::max((rect[2] - rect[0]) / d, 1), std::max((rect[3] - rect[1]) / d, 1),
                           &ICS_sRGB, pix.rowsize, nullptr, nullptr};
        // Division can drop the sheet's last pixels: 10 wide at denom 4 keeps 2 columns, and a
        // rectangle starting at 8 would ask for column 2. It is moved to column 1, and the size is
        // cut to what remains.
        const int x = std::min(rect[0] / d, pix.xres - 1), y = std::min(rect[1] / d, pix.yres - 1);
        view.xres = std::min(view.xres, pix.xres - x);
        view.yres = std::min(view.yres, pix.yres - y);
        view.img = pix.img + (size_t)y * pix.rowsize + (size_t)x * 3;
        result = PrenderImageI(im, &view) ? PTLok : PTLbusy;
    }
    // Pairs with the successful GetCacheObject above, also when the rectangle was refused.
    ReleaseObject(Memory());
    return result;
}

// ------------------------------------------------------------ generic icon

namespace {

// Capital letters 5 wide and 7 high, one row a byte, high bit on the left.
const uchar kGlyphs[5][7] = {
    {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}, // P
    {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}, // H
    {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}, // O
    {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // T
    {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}, // O
};

struct Icon {
    uchar grey[PThumbIconWidth * PThumbIconWidth];
    Icon();
    void Letter(int k, int x0, int y0);
};

// A letter at 2 pixels a dot, its baseline rising to the right.
void Icon::Letter(int k, int x0, int y0)
{
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++) {
            if (!(kGlyphs[k][row] & (0x10 >> col)))
                continue;
            // d runs over the 2 by 2 pixels of a dot. Subtracting col lifts each dot column one
            // pixel: from (8, 52), row 6, column 3, d = 3 lands on x = 15, y = 62.
            for (int d = 0; d < 4; d++) {
                const int x = x0 + 2 * col + (d & 1);
                const int y = y0 + 2 * row + (d >> 1) - col;
                if (x >= 0 && x < PThumbIconWidth && y >= 0 && y < PThumbIconWidth)
                    grey[y * PThumbIconWidth + x] = 60;
            }
        }
}

Icon::Icon()
{
    const int n = PThumbIconWidth;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const bool frame = x < 4 || y < 4 || x >= n - 4 || y >= n - 4;
            grey[y * n + x] = frame ? 48 : 200;
        }
    // Each letter starts 13 pixels right of and 11 above the last, from (8, 52) to (60, 8). A
    // letter is 10 wide, which leaves a gap of 3.
    for (int k = 0; k < 5; k++)
        Letter(k, 8 + 13 * k, 52 - 11 * k);
}

// Tints by status: a grey of 200 stays 200, 200, 200 for PTSdone, turns green as 100, 200, 100 for
// PTSnone, and orange as 200, 100, 50 for the rest.
void drawIcon(_ImgStruct* im, int status)
{
    const uchar* grey = PThumbIconData();
    for (int y = 0; y < PThumbIconWidth; y++) {
        uchar* p = im->img + (size_t)y * im->rowsize;
        for (int x = 0; x < PThumbIconWidth; x++, p += 3) {
            const uchar v = grey[y * PThumbIconWidth + x];
            p[0] = status == PTSnone ? v >> 1 : v;
            p[1] = status == PTSdone || status == PTSnone ? v : v >> 1;
            p[2] = status == PTSdone ? v : status == PTSnone ? v >> 1 : v >> 2;
        }
    }
}

// Speckles for a reader error, clustered about the centre.
void speckle(_ImgStruct* im)
{
    const double half = PThumbIconWidth / 2;
    for (int i = 0; i < 128; i++) {
        const double u = (double)std::rand() / RAND_MAX;
        const double a = 2 * M_PI * ((double)std::rand() / RAND_MAX);
        // Squaring draws the points inwards: u = 0.5 lands a quarter of the way out, not half.
        const double r = u * u;
        // With r = 1 and a = 0 the sum gives PThumbIconWidth, one past the last column, hence the
        // clamp.
        const int x = std::min(std::max((int)((1 + r * std::cos(a)) * half), 0), PThumbIconWidth - 1);
        const int y = std::min(std::max((int)((1 + r * std::sin(a)) * half), 0), PThumbIconWidth - 1);
        std::memset(im->img + (size_t)y * im->rowsize + (size_t)x * 3, 255, 3);
    }
}

} // namespace

const uchar* PThumbIconData()
{
    // Drawn once, at the first call; the language makes that first construction safe across
    // threads.
    static const Icon icon;
    return icon.grey;
}

// The target must match sRGB in data type and format, but its primaries may differ. One at least
// as large as the icon is reduced to the icon's size and drawn directly; a smaller one gets a
// scaled rendering.
bool PgenericThumbnail(_ImgStruct* im, const DBRecord&, int status)
{
    if (!im || !PmatchColorSpace(im->csp, &ICS_sRGB, PICMdtype | PICMformat))
        return false;
    const bool direct = im->xres >= PThumbIconWidth && im->yres >= PThumbIconWidth;
    _ImgStruct icon = {PThumbIconWidth, PThumbIconWidth, im->csp, 0, nullptr, nullptr};
    _ImgStruct* target = direct ? im : &icon;
    if (direct)
        im->xres = im->yres = PThumbIconWidth;
    if (!PnewImage(target, 0))
        return false;
    drawIcon(target, status);
    if (status == PTSreaderError)
        speckle(target);
    if (direct)
        return true;
    const int ok = PrenderImageI(im, &icon);
    PfreeImage(&icon);
    return ok != 0;
}
