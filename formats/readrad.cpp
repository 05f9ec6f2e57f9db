// Radiance picture reader.
#include "readrad.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "radheader.h"
#include "readbuf.h"
#include "rgbe.h"
#include "tmpack.h"
#include "tonemap.h"

// Reads Radiance pictures of one or more frames and delivers RGB or XYZ floats, or 8-bit RGB
// through the tone mapper. RRopen sets up frame 0: its header lines fill in primaries, exposure
// and aspect, then the resolution line fixes how scanlines map to the image. Reading works on one
// decoded scanline, scanBuf, while scanPos and frameOffsets remember file offsets so that later
// seeks can jump. The stream must stand at scanline curScan whenever that is not negative; code
// that moves the stream elsewhere sets curScan to -1. Failures are kept in the reader's errcode,
// which the public calls return.
const IRInterface IRInterfaceRad = {
    "Radiance.hdr.pic.rgbe.xyze", RRopen, RRseekFrame, RRgetInfo, nullptr,
    RRtoneMapping,                RRreadRec, RRclose,
};

namespace {

// Sizes beyond these are refused before anything is allocated.
const long kMaxScanLength = 1L << 24;
const long long kMaxPixels = 0x7fffffffLL;

// Records the error and gives -1, so a caller can report and return in one statement.
int fail(RRreader* rr, int code, const char* text)
{
    PsetReaderErr(rr, code, text);
    return -1;
}

bool yMajor(const RRreader* rr)
{
    return rr->res.rt & YMAJOR;
}

int numScans(const RRreader* rr)
{
    // The major axis counts the scanlines: a 640 by 480 picture has 480 scanlines of 640 pixels
    // when YMAJOR is set, otherwise 640 scanlines of 480.
    return yMajor(rr) ? rr->res.yr : rr->res.xr;
}

int scanLength(const RRreader* rr)
{
    return yMajor(rr) ? rr->res.xr : rr->res.yr;
}

// Image rectangle of scanline i.
_ImgRect scanRect(const RRreader* rr, int i)
{
    if (yMajor(rr)) {
        // Without YDECR the file starts at the bottom, so with 480 rows scanline 0 is row 479.
        int row = (rr->res.rt & YDECR) ? i : rr->yres - 1 - i;
        return {0, rr->xres, row, row + 1};
    }
    // Column scanlines run the other way round: here it is the decreasing order that needs
    // mirroring.
    int col = (rr->res.rt & XDECR) ? rr->xres - 1 - i : i;
    return {col, col + 1, 0, rr->yres};
}

// Clears the pointers and the capacity as well as freeing, so it can be called again. It also
// drops brightBuf, which convert8 and RRtoneMapOK need to be non-null.
void RRfreeBuffers(RRreader* rr)
{
    free(rr->scanBuf);
    free(rr->scanPos);
    free(rr->brightBuf);
    rr->scanBuf = nullptr;
    rr->scanCap = 0;
    rr->scanPos = nullptr;
    rr->brightBuf = nullptr;
    // With the offset table gone there is no scanline the stream could be said to stand at.
    rr->curScan = -1;
}

int RRallocBuffers(RRreader* rr)
{
    RRfreeBuffers(rr);
    // One entry more than there are scanlines: the last holds the offset just past the frame's
    // pixels, where a next frame's header begins. Zero means not yet known, hence calloc.
    rr->scanPos = static_cast<long*>(calloc((size_t)numScans(rr) + 1, sizeof(long)));
    if (!rr->scanPos) {
        RRfreeBuffers(rr);
        return fail(rr, IREmemory, "cannot allocate input buffers");
    }
    return 0;
}

void RRcloseFile(RRreader* rr)
{
    if (rr->fp)
        fclose(rr->fp);
    rr->fp = nullptr;
    RRfreeBuffers(rr);
}

// Callback that getheader runs on each header line. Lines it does not know are passed over with 0;
// a negative result ends the header, with the reason left in errcode.
int RRcheckHeadline(char* line, void* p)
{
    RRreader* rr = static_cast<RRreader*>(p);
    char fmt[MAXFMTLEN];
    if (strncmp(line, "#?", 2) == 0)
        return 0;
    if (formatval(fmt, line)) {
        if (!strcmp(fmt, CIEFMT)) {
            // Null primaries stand for XYZE data throughout the reader.
            rr->filePrims = nullptr;
            // Takes out the factor 179 that positionFrame starts with, so XYZ values begin at a
            // scale of 1.
            rr->s2nits /= 179.;
        } else if (strcmp(fmt, COLRFMT)) {
            char msg[IR_ERRLEN];
            snprintf(msg, sizeof msg, "unrecognized data format: %s", fmt);
            return fail(rr, IREformat, msg);
        }
        return 0;
    }
    double v;
    if (!strncmp(line, "PIXASPECT=", 10)) {
        v = atof(line + 10);
        // atof gives 0 for text that is no number, so the range test also drops malformed values.
        // Several such lines accumulate by division.
        if (v >= 0.1 && v <= 10)
            rr->pixaspect = (float)(rr->pixaspect / v);
    } else if (!strncmp(line, "PRIMARIES=", 10)) {
        float* c = &rr->fileChroma[0][0];
        // All eight numbers must parse before filePrims changes. Pointing it at stdprims when the
        // values agree lets later code tell custom primaries by the pointer alone.
        if (sscanf(line + 10, "%f %f %f %f %f %f %f %f", c, c + 1, c + 2, c + 3, c + 4, c + 5,
                   c + 6, c + 7) == 8)
            rr->filePrims = RRcomparePrims(rr->fileChroma, stdprims) ? stdprims : rr->fileChroma;
    } else if (!strncmp(line, "EXPOSURE=", 9)) {
        v = atof(line + 9);
        // Exposures accumulate: EXPOSURE=2 turns 179 into 89.5, and a second such line makes it
        // 44.75.
        if (v > 1e-10 && v < 1e10)
            rr->s2nits /= v;
    } else if (!strncmp(line, "FRAME=", 6)) {
        // A frame line means there may be more pictures, so the count goes to 0, meaning unknown,
        // until the end of the file is met.
        if (rr->nframes == 1)
            rr->nframes = 0;
        rr->frametype = IFTtimed;
        rr->frameperiod = 0.1f;
    }
    return 0;
}

int RRnextScanline(RRreader* rr);

// Puts the stream at the start of scanline i and sets nextrec to its rectangle. i may equal the
// number of scanlines, which is the position after the last one. Calls RRnextScanline to get past
// scanlines with unknown offsets, and that calls back here with i equal to curScan, which ends the
// recursion.
int RRsetScanline(RRreader* rr, int i)
{
    const int n = numScans(rr);
    if (i < 0 || i > n || !rr->scanPos)
        return -1;
    // The offset has to be noted before any seek below, while the stream still stands at curScan.
    if (rr->curScan >= 0 && !rr->scanPos[rr->curScan])
        rr->scanPos[rr->curScan] = ftell(rr->fp);
    if (i != rr->curScan) {
        int j = i;
        if (!rr->scanPos[i]) {
            // Scanlines vary in length, so an unknown offset is reached by reading forward from
            // the current scanline if that lies before i, otherwise from scanline 0.
            j = rr->curScan >= 0 && rr->curScan < i ? rr->curScan : 0;
            if (!rr->scanPos[j])
                return -1;
            // Skips ahead over offsets already known. From scanline 5 to 9 with 6 and 7 known, j
            // becomes 7 and just two scanlines are decoded.
            while (j < i && rr->scanPos[j + 1])
                j++;
        }
        if (j != rr->curScan && fseek(rr->fp, rr->scanPos[j], SEEK_SET) != 0) {
            // After a failed seek the stream's place is unknown; -1 forces a fresh seek next time.
            rr->curScan = -1;
            return fail(rr, IREread, "seek error");
        }
        rr->curScan = j;
        while (rr->curScan < i)
            if (RRnextScanline(rr) < 0) {
                rr->curScan = -1;
                return -1;
            }
    }
    // For i equal to the scanline count this rectangle lies outside the image, such as row 480 of
    // 480, and RRscanLim refuses it.
    rr->nextrec = scanRect(rr, rr->curScan);
    return 0;
}

// Decodes the scanline at curScan into scanBuf and moves on by one, so afterwards scanBuf holds
// scanline curScan - 1.
int RRnextScanline(RRreader* rr)
{
    const int n = numScans(rr);
    if (rr->curScan < 0 || rr->curScan >= n)
        return fail(rr, IREread, "attempt to read past end of file");
    // The buffer is handed over by address with its capacity so that it can grow while reading; -2
    // means no memory, and other negative results are reported as a short file.
    const int got = freadcolrsgrow(&rr->scanBuf, &rr->scanCap, scanLength(rr), rr->fp);
    if (got == -2)
        return fail(rr, IREmemory, "cannot allocate input buffers");
    if (got < 0) {
        char msg[IR_ERRLEN];
        snprintf(msg, sizeof msg, "unexpected EOF (scanline %d)", rr->curScan);
        return fail(rr, IREtruncated, msg);
    }
    rr->curScan++;
    // After a frame's last scanline, one byte of lookahead settles an unknown frame count: at the
    // end of the file it is the current frame's index plus one. Otherwise the byte goes back,
    // since it starts the next header.
    if (rr->curScan == n && rr->nframes == 0) {
        int c = getc(rr->fp);
        if (c == EOF)
            rr->nframes = rr->frame + 1;
        else
            ungetc(c, rr->fp);
    }
    return RRsetScanline(rr, rr->curScan);
}

// Makes room for frame n in the offset table. The member frameSlot has two uses: while
// frameOffsets points at it, it is frame 0's offset; afterwards it is the table's capacity.
bool frameSlot(RRreader* rr, int n)
{
    if (rr->frameOffsets == &rr->frameSlot) {
        long* t = static_cast<long*>(calloc(60, sizeof(long)));
        if (!t)
            return false;
        // The offset must be copied out before the member is overwritten with the capacity.
        t[0] = rr->frameSlot;
        rr->frameOffsets = t;
        rr->frameSlot = 60;
    }
    // Doubles until n fits: for n = 130 the capacity goes from 60 to 120 to 240. If realloc fails,
    // the old table and its capacity still match.
    while (n >= rr->frameSlot) {
        long cap = rr->frameSlot * 2;
        long* t = static_cast<long*>(realloc(rr->frameOffsets, sizeof(long) * (size_t)cap));
        if (!t)
            return false;
        // New entries must be zero, since positionFrame takes zero as an unknown offset.
        memset(t + rr->frameSlot, 0, sizeof(long) * (size_t)(cap - rr->frameSlot));
        rr->frameOffsets = t;
        rr->frameSlot = cap;
    }
    return true;
}

int RRinitFrame(RRreader* rr, int n);

// Brings the stream to the header of frame n. Returns 0 when the header is still to be read, 1
// when the frame is already fully set up, and -1 on failure.
int positionFrame(RRreader* rr, int n)
{
    if (n == 0) {
        if (fseek(rr->fp, rr->frameOffsets[0], SEEK_SET) != 0)
            return fail(rr, IREread, "seek error");
        // Frame 0 starts from defaults. Later frames read in sequence keep what earlier headers
        // set, and their own header lines change it from there.
        rr->description = nullptr;
        rr->filePrims = stdprims;
        rr->pixaspect = 1;
        rr->s2nits = 179;
        return 0;
    }
    if (n == rr->frame + 1) {
        // The next header starts where this frame's pixels end, so any scanlines with unknown
        // offsets are decoded to get there.
        if (RRsetScanline(rr, numScans(rr)) < 0)
            return -1;
        rr->frameOffsets[n] = ftell(rr->fp);
        return 0;
    }
    if (!rr->frameOffsets[n]) {
        // Goes back to the nearest frame with a known offset and sets up each frame from there. At
        // frame 0, asking for frame 3 with nothing known runs through 0, 1, 2 and 3; each call
        // after the first then takes the branch for the next frame.
        int k = n - 1;
        while (k > 0 && !rr->frameOffsets[k])
            k--;
        for (int j = k; j <= n; j++)
            if (RRinitFrame(rr, j) < 0)
                return -1;
        return 1; // frame n is set up
    }
    if (fseek(rr->fp, rr->frameOffsets[n], SEEK_SET) != 0)
        return fail(rr, IREread, "seek error");
    return 0;
}

// Resolution of the frame, refusing sizes the file cannot hold.
int readResolution(RRreader* rr)
{
    char buf[RESOLU_BUFLEN];
    if (!fgets(buf, sizeof buf, rr->fp) || !str2resolu(&rr->res, buf))
        return fail(rr, IREformat, "missing image resolution");
    // Widened before multiplying, so two large dimensions cannot overflow the product.
    const long long pixels = (long long)rr->res.xr * rr->res.yr;
    const long rest = rr->fileSize - ftell(rr->fp);
    // Each scanline needs at least a byte of the file, so more scanlines than bytes left is
    // refused before the offset table is sized from that number.
    if (pixels > kMaxPixels || scanLength(rr) > kMaxScanLength || numScans(rr) > rest)
        return fail(rr, IREformat, "image resolution out of range");
    return 0;
}

// Turns the parsed header into the frame's colour space, size and buffers. Expects the stream at
// the resolution line, just after the header.
int setUpFrame(RRreader* rr, int n)
{
    rr->frame = n;
    // Holds just for primaries read from a PRIMARIES line that differ from the standard ones. A
    // zero check result falls back to the standard set, a negative one treats the data as XYZ.
    if (rr->filePrims == rr->fileChroma) {
        int ok = colorprimsOK(rr->fileChroma);
        if (ok == 0) {
            // some writers put zeros here when they know no primaries
            rr->filePrims = stdprims;
            PsetReaderErr(rr, IREnone, "degenerate color primaries, standard ones assumed");
        }
        if (ok < 0)
            rr->filePrims = nullptr;
    }
    if (!rr->filePrims) {
        rr->cs = ICS_XYZ;
        rr->description = "RLE XYZE";
    } else {
        rr->cs = ICS_RGB709;
        memcpy(rr->cs.chromaticities, rr->filePrims, sizeof rr->cs.chromaticities);
        rr->description = "RLE RGBE";
    }
    rr->cs.cstatic = 0;
    if (readResolution(rr) < 0 || RRallocBuffers(rr) < 0)
        return -1;
    // Pixels start right after the resolution line. This offset cannot be zero, so zero stays free
    // to mark unknown entries.
    rr->scanPos[0] = ftell(rr->fp);
    rr->xres = rr->res.xr;
    rr->yres = rr->res.yr;
    rr->curScan = 0;
    if (RRsetScanline(rr, 0) < 0)
        return fail(rr, IREformat, "cannot initialize first scanline");
    // Kept so that asking for the current frame again can restart at its first scanline without
    // reading the header.
    rr->firstrec = rr->nextrec;
    return 0;
}

// Makes frame n current: finds its header, parses it and sets up the buffers. For the frame
// already current it just resets nextrec.
int RRinitFrame(RRreader* rr, int n)
{
    if (n < 0 || !rr->fp)
        return fail(rr, IREunknown, "no such frame");
    if (n == rr->frame) {
        rr->nextrec = rr->firstrec;
        return 0;
    }
    // n differs from the current frame here, so in a single-frame picture any other index fails
    // without touching the file.
    if (rr->nframes == 1 && rr->frame == 0)
        return fail(rr, IREtruncated, "single-frame picture");
    // Frame 0 needs no table, as its offset fits in the reader itself.
    if (n > 0 && !frameSlot(rr, n))
        return fail(rr, IREmemory, "cannot allocate input buffers");
    int pos = positionFrame(rr, n);
    if (pos != 0)
        return pos > 0 ? 0 : -1;
    // Cleared so that a failure below can be told apart: a set code comes from RRcheckHeadline,
    // none means the file ended, which also fixes the frame count at n.
    rr->errcode = 0;
    if (getheader(rr->fp, RRcheckHeadline, rr) < 0) {
        if (rr->errcode)
            return -1;
        rr->nframes = n;
        return fail(rr, IREtruncated, n == 0 ? "end of file in header" : "no more frames");
    }
    if (setUpFrame(rr, n) < 0) {
        RRfreeBuffers(rr);
        // Without this, a second request for the same frame would take the early return above
        // although its buffers are gone.
        rr->frame = -1;
        return -1;
    }
    return 0;
}

// Scanlines [lim[0], lim[1]) cover the rectangle; the stream moves to lim[0].
int RRscanLim(RRreader* rr, int lim[2], const _ImgRect& r)
{
    // Empty or outlying rectangles fail without setting errcode; RRreadRec then supplies the
    // message.
    if (r.xleft >= r.xright || r.ytop >= r.ybottom || r.xleft < 0 || r.ytop < 0 ||
        r.xright > rr->xres || r.ybottom > rr->yres)
        return -1;
    const int rt = rr->res.rt;
    if (rt & YMAJOR) {
        // Files stored bottom up mirror the range: with 100 rows, rows 10 to 20 are scanlines 80
        // to 90, the upper bound being exclusive in both.
        lim[0] = (rt & YDECR) ? r.ytop : rr->yres - r.ybottom;
        lim[1] = (rt & YDECR) ? r.ybottom : rr->yres - r.ytop;
    } else {
        lim[0] = (rt & XDECR) ? rr->xres - r.xright : r.xleft;
        lim[1] = (rt & XDECR) ? rr->xres - r.xleft : r.xright;
    }
    if (rr->curScan != lim[0] && RRsetScanline(rr, lim[0]) < 0)
        return -1;
    return 0;
}

RGBPRIMSP requestPrims(const _ImgReadBuf* rb)
{
    return const_cast<RGBPRIMSP>(rb->cs.chromaticities);
}

// Adds the sampled brightness of the frame to the tone mapper's histogram.
bool RRfillHisto(RRreader* rr)
{
    const int nscan = numScans(rr), len = scanLength(rr);
    const double pixels = (double)rr->xres * rr->yres;
    // Above 262144 pixels both directions are thinned: 1048576 pixels give 1 + sqrt(4) = 3, so
    // every third pixel of every third scanline is sampled.
    const int b = pixels > 262144 ? 1 + (int)std::sqrt(pixels / 262144) : 1;
    for (int i = 0; i < nscan; i += b) {
        // Seeks just when scanlines are skipped, since reading one leaves the stream at the next.
        if ((rr->curScan != i && RRsetScanline(rr, i) < 0) || RRnextScanline(rr) < 0)
            return false;
        // Allocated after the first scanline has been read, at full scanline length, because
        // convert8 later uses the same buffer.
        if (!rr->brightBuf &&
            !(rr->brightBuf = static_cast<TMBrightness*>(malloc(sizeof(TMBrightness) * (size_t)len))))
            return false;
        if (b == 1) {
            if (tmCvColrs(rr->tms, rr->brightBuf, nullptr, rr->scanBuf, len) != TM_E_OK)
                return false;
            tmAddHisto(rr->tms, rr->brightBuf, len, 1);
            continue;
        }
        for (int p = 0, k = 0; k < len / b; p += b, k++)
            if (tmCvColrs(rr->tms, rr->brightBuf + k, nullptr, rr->scanBuf + p, 1) != TM_E_OK)
                return false;
        tmAddHisto(rr->tms, rr->brightBuf, len / b, 1);
    }
    return true;
}

// Leaves brightBuf null, which is how a tone mapping that did not succeed is recognised, while tms
// stays for its error code.
bool toneMapFailed(RRreader* rr)
{
    free(rr->brightBuf);
    rr->brightBuf = nullptr;
    return false;
}

// Prepares tone mapping for the request's primaries. Building it reads through the whole frame for
// the histogram, so the stream has moved when it returns.
bool RRtoneMapOK(RRreader* rr, const _ImgReadBuf* rb)
{
    // tmPrims holds the primaries the present tms was built for; matching ones reuse it without
    // another pass over the frame.
    if (rr->tms && RRcomparePrims(requestPrims(rb), rr->tmPrims))
        return rr->brightBuf != nullptr;
    if (rb->cs.logorig > 0)
        return false;
    // filePrims may point at tmPrims from an earlier request, and the copy below would then change
    // the file's primaries to the new request's.
    if (rr->filePrims == rr->tmPrims) { // keep the file's primaries apart
        memcpy(rr->fileChroma, rr->tmPrims, sizeof rr->fileChroma);
        rr->filePrims = rr->fileChroma;
    }
    memcpy(rr->tmPrims, rb->cs.chromaticities, sizeof rr->tmPrims);
    tmDone(rr->tms);
    rr->tms = tmInit(rr->humanVision ? 0x15B : 0x100, rr->tmPrims, rb->cs.gamma);
    if (!rr->tms)
        return toneMapFailed(rr);
    // When both sets agree, tmSetSpace gets the same array that tmInit was given.
    if (rr->filePrims && RRcomparePrims(rr->filePrims, rr->tmPrims))
        rr->filePrims = rr->tmPrims;
    if (tmSetSpace(rr->tms, rr->filePrims, rr->s2nits, nullptr) != TM_E_OK)
        return toneMapFailed(rr);
    if (!RRfillHisto(rr) ||
        tmComputeMappingOrBlack(rr->tms, rb->cs.gamma, rr->dispRange, rr->dispMax) != TM_E_OK)
        return toneMapFailed(rr);
    return true;
}

int toneMapError(RRreader* rr)
{
    int e = rr->tms ? rr->tms->errorCode : TM_E_TMINVAL;
    // The code indexes a message table, so values outside it are replaced by a valid one.
    return fail(rr, IREunknown, tmErrorMessage[e >= 0 && e <= TM_E_CODERR2 ? e : TM_E_TMINVAL]);
}

// Where the pixels of one scanline go in the request: n pixels taken from
// p0 on, every s-th, to out, out + outStep, ... (in pixels).
struct ScanPlace {
    // p0 counts in the order stored in the file, which can run against the image.
    int p0, n;
    // outStep is negative when the file runs right to left or bottom to top.
    long out, outStep;
    bool leftToRight;
};

// Works out the mapping for scanline i. With 100 columns stored right to left, a request for
// columns 10 to 20 and no subsampling, first is 19, p0 is 80, out begins at offset 9 of the row
// and steps by -1 for 10 pixels.
ScanPlace placeScan(const RRreader* rr, const _ImgReadBuf* rb, int i)
{
    const _ImgRect& r = rb->rect;
    const int s = rb->subsample, rt = rr->res.rt;
    // Width of an output row in pixels after subsampling.
    const long ow = r.xright / s - r.xleft / s;
    const _ImgRect sr = scanRect(rr, i);
    ScanPlace pl;
    if (rt & YMAJOR) {
        const bool right = rt & XDECR;
        const int first = right ? r.xright - 1 : r.xleft;
        pl.p0 = right ? rr->xres - 1 - first : first;
        pl.out = (long)((sr.ytop - r.ytop) / s) * ow + (first - r.xleft) / s;
        pl.outStep = right ? -1 : 1;
        pl.n = (r.xright - r.xleft + s - 1) / s;
        pl.leftToRight = !right;
    } else {
        // A column scanline fills one output column, so steps are whole rows. From the bottom,
        // with 10 output rows of width 4, column 1 starts at 9 * 4 + 1 = 37 and steps by -4.
        const bool top = rt & YDECR;
        const int first = top ? r.ytop : r.ybottom - 1;
        pl.p0 = top ? first : rr->yres - 1 - first;
        pl.out = (long)((first - r.ytop) / s) * ow + (sr.xleft - r.xleft) / s;
        pl.outStep = top ? ow : -ow;
        pl.n = (r.ybottom - r.ytop + s - 1) / s;
        pl.leftToRight = false;
    }
    return pl;
}

int convert8(RRreader* rr, _ImgReadBuf* rb, const ScanPlace& pl)
{
    if (!rr->brightBuf)
        return -1;
    const int s = rb->subsample;
    uchar* out = rb->buf + 3 * pl.out;
    // Adjacent output in file order can go through the tone mapper in one call; other layouts go
    // pixel by pixel.
    if (s == 1 && pl.leftToRight) {
        // out first receives the colour part from tmCvColrs and is then mapped in place to the
        // final pixels.
        if (tmCvColrs(rr->tms, rr->brightBuf, out, rr->scanBuf + pl.p0, pl.n) != TM_E_OK ||
            tmMapPixels(rr->tms, out, rr->brightBuf, out, pl.n) != TM_E_OK)
            return toneMapError(rr);
        return 0;
    }
    for (int k = 0; k < pl.n; k++, out += 3 * pl.outStep) {
        TMBrightness b;
        if (tmCvColrs(rr->tms, &b, out, rr->scanBuf + pl.p0 + (long)k * s, 1) != TM_E_OK ||
            tmMapPixels(rr->tms, out, &b, out, 1) != TM_E_OK)
            return toneMapError(rr);
    }
    return 0;
}

// Reads scanline i into scanBuf; consecutive calls need no seek.
int RRscanRead(RRreader* rr, int i)
{
    if (rr->curScan != i && RRsetScanline(rr, i) < 0)
        return -1;
    return RRnextScanline(rr);
}

// Pixels of scanline i, just read, into the request.
int RRscanConvert(RRreader* rr, _ImgReadBuf* rb, int i)
{
    const ScanPlace pl = placeScan(rr, rb, i);
    if (rb->cs.dtype == IDTubyte)
        return convert8(rr, rb, pl);
    // Floats are delivered in the file's own format, as nothing here converts between RGB and XYZ.
    if (rb->cs.dtype != IDTfloat || rb->cs.format != rr->cs.format)
        return fail(rr, IREunknown, "pixel format mismatch in RRscanConvert");
    float* out = reinterpret_cast<float*>(rb->buf) + 3 * pl.out;
    const COLR* in = rr->scanBuf + pl.p0;
    const int s = rb->subsample;
    for (int k = 0; k < pl.n; k++, out += 3 * pl.outStep, in += s)
        colr_color(out, *in);
    return 0;
}

// A request without a buffer gets one scanline, allocated once its data
// has been read, so a header cannot make us allocate ahead of the data.
void oneScanRequest(RRreader* rr, _ImgReadBuf* rb, int lim[2])
{
    // The request lets go of any buffer it had without freeing it, so that one stays with the
    // caller.
    rb->buf = nullptr;
    // RRscanLim has just moved to lim[0], so nextrec is that scanline's rectangle.
    rb->rect = rr->nextrec;
    ImgFixSampling(rb);
    // One step of the read loop, so exactly one scanline is read.
    lim[1] = lim[0] + rb->subsample;
}

// A failed read gives back the buffer it made.
int readFailed(RRreader* rr, _ImgReadBuf* rb, bool allocated)
{
    if (allocated) {
        free(rb->buf);
        rb->buf = nullptr;
    }
    // Some failures return -1 without a code; they get a general one here so that the caller does
    // not see success.
    return rr->errcode ? rr->errcode : PsetReaderErr(rr, IREunknown, "read failed");
}

} // namespace

bool RRcomparePrims(const float (*a)[2], const float (*b)[2])
{
    if (a == b)
        return true;
    // Null, meaning XYZ, equals nothing but null.
    if (!a || !b)
        return false;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++)
            if (std::fabs(a[i][j] - b[i][j]) > 1e-4)
                return false;
    return true;
}

// Returns null when the file cannot be opened or belongs to another format. A reader returned
// after a failed setup has its file closed and its error code set, so the caller must check that
// too.
_ImgReader* RRopen(const char* path)
{
    if (!path || !*path)
        return nullptr;
    RRreader* rr = new (std::nothrow) RRreader();
    if (!rr)
        return nullptr;
    PinitReader(rr, &IRInterfaceRad, path);
    rr->fp = fopen(path, "rb");
    if (!rr->fp) {
        delete rr;
        return nullptr;
    }
    if (fseek(rr->fp, 0, SEEK_END) == 0)
        rr->fileSize = ftell(rr->fp);
    rewind(rr->fp);
    rr->frameOffsets = &rr->frameSlot;
    // No frame is current yet; otherwise RRinitFrame would take frame 0 as already set up.
    rr->frame = -1;
    const bool radiance = getc(rr->fp) == '#' && getc(rr->fp) == '?';
    rewind(rr->fp);
    if (RRinitFrame(rr, 0) == 0)
        return rr;
    RRcloseFile(rr);
    // a file that is no Radiance picture is left to the other readers; one
    // that is says what is wrong with it
    if (!radiance && (rr->errcode == IREtruncated || rr->errcode == IREformat)) {
        RRclose(rr);
        return nullptr;
    }
    return rr;
}

int RRseekFrame(_ImgReader* ir, int n, ImgSeekMode mode)
{
    RRreader* rr = static_cast<RRreader*>(ir);
    if (!rr)
        return IREunknown;
    int target = rr->frame;
    if (mode == ISMabsolute)
        target = n;
    else if (!PabsFrame(&target, rr->nframes, rr->frametype, n, mode) && rr->nframes == 0)
        target = rr->frame + n < 0 ? 0 : rr->frame + n;
    rr->errcode = 0;
    if (RRinitFrame(rr, target) < 0 && !rr->errcode)
        PsetReaderErr(rr, IREunknown, "frame seek failed");
    return rr->errcode;
}

int RRgetInfo(_ImgReader* ir, _ImgInfo* info)
{
    RRreader* rr = static_cast<RRreader*>(ir);
    if (!rr || !info || !rr->fp)
        return rr ? PsetReaderErr(rr, IREunknown, "no open picture") : IREunknown;
    *info = defImgInfo;
    // The stream is about to leave the pixel data. With curScan still set, RRsetScanline would
    // take header offsets for scanline offsets.
    rr->curScan = -1;
    if (fseek(rr->fp, rr->frameOffsets[0], SEEK_SET) != 0)
        return PsetReaderErr(rr, IREread, "cannot rewind to picture header");
    info->stonits = (float)rr->s2nits;
    info->flags |= IIFstonits;
    if (RHgetInfo(rr->fp, info) < 0)
        return PsetReaderErr(rr, IREunknown, "error encountered reading info header");
    // The current frame's header is read over the first one's, into the same info.
    if (rr->frame > 0 && rr->frameOffsets[rr->frame] &&
        (fseek(rr->fp, rr->frameOffsets[rr->frame], SEEK_SET) != 0 ||
         RHgetInfo(rr->fp, info) < 0))
        return PsetReaderErr(rr, IREunknown, "error encountered reading frame header");
    return PsetReaderErr(rr, IREnone, "");
}

void RRtoneMapping(_ImgReader* ir, double range, double maxlum, int human)
{
    RRreader* rr = static_cast<RRreader*>(ir);
    if (!rr)
        return;
    rr->dispRange = range;
    rr->dispMax = maxlum;
    rr->humanVision = human;
    // Dropping the mapping makes the next 8-bit read build it anew with these settings.
    tmDone(rr->tms);
    rr->tms = nullptr;
}

// Reads the requested rectangle. If the request's colour space can be neither tone mapped nor
// matched, it is changed to the file's and a new one-scanline buffer is made, so callers must look
// at rb->cs, rb->rect and rb->buf afterwards.
int RRreadRec(_ImgReader* ir, _ImgReadBuf* rb)
{
    RRreader* rr = static_cast<RRreader*>(ir);
    if (!rr)
        return IREunknown;
    if (!rr->fp || !rb || !rr->scanPos)
        return PsetReaderErr(rr, IREunknown, "no open picture or request");
    bool allocate = rb->buf == nullptr;
    const bool eightBit = rb->cs.dtype == IDTubyte && rb->cs.format == IPFrgb;
    rr->errcode = 0;
    const bool mapped = eightBit && RRtoneMapOK(rr, rb);
    // the histogram's walk through the file met its damage: that is why
    if (eightBit && !mapped && rr->errcode != 0)
        return rr->errcode;
    if (!mapped && !PmatchColorSpace(&rb->cs, &rr->cs, PICMall)) {
        rb->cs = rr->cs;
        allocate = true;
    }
    ImgFixSampling(rb);
    // Tone mapping may have failed without harm to a plain read, so the code starts clean for the
    // read itself.
    rr->errcode = 0;
    int lim[2];
    if (RRscanLim(rr, lim, rb->rect) < 0)
        return rr->errcode ? rr->errcode
                           : PsetReaderErr(rr, IREunknown, "illegal read rectangle");
    if (allocate)
        oneScanRequest(rr, rb, lim);
    for (int i = lim[0]; i < lim[1]; i += rb->subsample) {
        if (RRscanRead(rr, i) < 0)
            return readFailed(rr, rb, allocate);
        // Runs once, after the first scanline has decoded.
        if (allocate && !rb->buf && !PallocReadBuf(rr, rb))
            return rr->errcode;
        if (RRscanConvert(rr, rb, i) < 0)
            return readFailed(rr, rb, allocate);
    }
    return rr->errcode;
}

void RRclose(_ImgReader* ir)
{
    RRreader* rr = static_cast<RRreader*>(ir);
    if (!rr)
        return;
    RRcloseFile(rr);
    tmDone(rr->tms);
    // The table may still be the slot inside the reader, which free must not be given.
    if (rr->frameOffsets != &rr->frameSlot)
        free(rr->frameOffsets);
    delete rr;
}
