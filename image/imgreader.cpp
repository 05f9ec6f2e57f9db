// Reader registry, opening files by suffix, reader errors, read-request
// alignment, frame arithmetic and write requests.
#include "imgreader.h"

#include "bvcompat.h"
#include "cache.h"
#include "dmessage.h"
#include "pfileid.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Readers sit in a null-terminated table in the order they were added. An open checks that the
// path is readable, collects the readers whose suffix list matches, and tries them from the last
// added back to the first until one returns a record with error code 0. Refused records are closed
// after the first error text has been reported or kept for the caller. Readers store errors in
// their own head, and the reporting functions turn them into text later. The rest are rules shared
// by readers and writers: decode limits, sample-aligned rectangles, frame seeking and write
// requests.
const char* const IREMsg[IREnerrors] = {"No error",     "Unsupported feature", "Truncated file",
                                        "Format error", "Read error",          "Out of memory",
                                        "Unknown error"};
// Indexed by error code like IREMsg, so both tables must follow the order of the IRE codes.
const int IREClass[IREnerrors] = {DMCparameter, DMCparameter, DMCdata,     DMCdata,
                                  DMCsystem,    DMCmemory,    DMCparameter};

// The extra slot keeps a null after the last reader, where the loops over the table stop.
const IRInterface* PIReaderI[PIR_MAXREADERS + 1];

void PinitReader(_ImgReader* r, const IRInterface* iface, const char* path)
{
    if (!r)
        return;
    // Clears the common head only; a reader's own state behind it is left as it was.
    memset((void*)r, 0, sizeof *r);
    r->ri = iface;
    r->nframes = 1;
    r->pixaspect = 1.f;
    if (path)
        strlcpy(r->file, path, sizeof r->file);
}

int PsetReaderErr(_ImgReader* ir, int code, const char* detail)
{
    // A null reader still hands the code back, so a caller can return this call's result directly.
    if (!ir)
        return code;
    ir->errcode = code;
    // A null detail empties the text, so no earlier message stays beside the new code.
    strlcpy(ir->errmsg, detail ? detail : "", sizeof ir->errmsg);
    return code;
}

unsigned long PdecodeBound()
{
    const unsigned long floor = (unsigned long)PIR_DECODE_FLOOR_MB << 20;
    const unsigned long budget = CacheObject::tab.budget;
    // A budget of 512 MB gives the 1024 MB floor; one of 4096 MB is used as it is.
    return budget > floor ? budget : floor;
}

int PdecodeFits(_ImgReader* ir, double bytes)
{
    const unsigned long bound = PdecodeBound();
    // A need equal to the bound fits. A negative need or one that is not a number fails the test
    // and is refused.
    if (bytes >= 0 && bytes <= (double)bound)
        return 1;
    char text[IR_ERRLEN];
    snprintf(text, sizeof text, "the picture declares %d x %d pixels, more than %lu MB of memory can decode",
             ir ? ir->xres : 0, ir ? ir->yres : 0, bound >> 20);
    PsetReaderErr(ir, IREmemory, text);
    return 0;
}

float PsanePixAspect(double aspect)
{
    // Accepts 1/16 to 16, ends included: 0.0625 passes, while 0.05 gives 0.8 and becomes 1. The
    // negated test also sends a NaN to 1.
    if (!(aspect * PIR_MAXPIXASPECT >= 1.0 && aspect <= PIR_MAXPIXASPECT))
        return 1.f;
    return (float)aspect;
}

int PaddIReaderI(const IRInterface* ri)
{
    if (!ri)
        return -1;
    int i = 0;
    // Adding a reader twice returns its existing index and leaves the table unchanged.
    for (; PIReaderI[i]; i++)
        if (PIReaderI[i] == ri)
            return i;
    // Here i is the number of readers, so a full table refuses a new one and the last slot stays
    // null.
    if (i >= PIR_MAXREADERS)
        return -1;
    PIReaderI[i] = ri;
    PIReaderI[i + 1] = nullptr;
    return i;
}

int PmatchSuffix(const char* suffix, const char* list)
{
    if (!suffix || !list || !*suffix)
        return 0;
    const char* p = list;
    for (;;) {
        const char* s = suffix;
        // Compares without regard to case. The casts matter because tolower is undefined for
        // negative char values.
        while (*s && *p && *p != '.' &&
               tolower((unsigned char)*s) == tolower((unsigned char)*p)) {
            s++;
            p++;
        }
        // Both must end together: "tif" against "TIFF.tif" stops inside the first entry, skips to
        // the dot and matches the second.
        if (!*s && (!*p || *p == '.'))
            return 1;
        while (*p && *p != '.')
            p++;
        if (!*p)
            return 0;
        p++;
    }
}

// The list needs room for PIR_MAXREADERS entries; it gets no terminating null, so callers must use
// the returned count.
int PtargetReader(const IRInterface** list, const char* suffix)
{
    if (!list)
        return 0;
    int n = 0;
    for (int i = 0; PIReaderI[i]; i++)
        if (PmatchSuffix(suffix, PIReaderI[i]->suffixes))
            list[n++] = PIReaderI[i];
    return n;
}

// Keeps the first reason a failed open gives, when the caller asked for one.
static void note_reason(char* why, size_t whylen, const char* text)
{
    if (why && whylen > 0 && !why[0])
        strlcpy(why, text, whylen);
}

// Opens through the registry; the messages of PopenImageF unless quiet, and
// the reason of a failure in why when it is set.
static _ImgReader* open_image(const char* path, int quiet, const IRInterface* forced, char* why,
                              size_t whylen)
{
    // note_reason writes only into an empty buffer, so it has to be emptied first.
    if (why && whylen > 0)
        why[0] = '\0';
    if (!path)
        return nullptr;
    if (access(path, R_OK) != 0) {
        // Saved at once, because the calls below may change errno.
        const int err = errno;
        if (!quiet)
            dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open '%s' (%s)", path,
                      strerror(err));
        char text[160];
        snprintf(text, sizeof text, "cannot read the file (%s)", strerror(err));
        note_reason(why, whylen, text);
        return nullptr;
    }
    const IRInterface* cand[PIR_MAXREADERS];
    int n;
    // A forced reader skips the suffix match, but the file must still be readable.
    if (forced) {
        cand[0] = forced;
        n = 1;
    } else {
        const char* suffix = PgetSuffix(path);
        n = suffix ? PtargetReader(cand, suffix) : 0;
    }
    if (n == 0) {
        if (!quiet)
            dmessagef(DMCparameter, __FILE__, __LINE__, "Unsupported image format '%s'", path);
        note_reason(why, whylen, "no reader for its suffix");
        return nullptr;
    }
    bool reported = false;
    // Counts down, so a reader added later is tried before an earlier one with the same suffix.
    while (n-- > 0) {
        if (!cand[n]->open)
            continue;
        _ImgReader* ir = cand[n]->open(path);
        if (!ir)
            continue;
        // Every reader's header aspect gets the same sanity check here.
        ir->pixaspect = PsanePixAspect(ir->pixaspect);
        if (ir->errcode == 0) {
            // a reader that read the file by assuming something says so
            if (!quiet && ir->errmsg[0])
                dmessagef(DMCwarning, nullptr, 0, "%.*s: %.*s", (int)strnlen(ir->file, sizeof ir->file),
                          ir->file, (int)strnlen(ir->errmsg, sizeof ir->errmsg), ir->errmsg);
            // A candidate tried earlier may have left its reason here; success must return it
            // empty.
            if (why && whylen > 0)
                why[0] = '\0';
            return ir;
        }
        if (!quiet && !reported) {
            PreportReaderErr(ir);
            reported = true;
        }
        // The text lives in the record, so it has to be copied before the close below.
        if (why && whylen > 0 && !why[0])
            PreaderErrText(ir, why, whylen);
        if (ir->ri && ir->ri->close)
            ir->ri->close(ir);
        else if (cand[n]->close)
            cand[n]->close(ir);
    }
    if (!quiet && !reported)
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open '%s'", path);
    note_reason(why, whylen, "not a picture this program reads");
    return nullptr;
}

_ImgReader* PopenImageF(const char* path, int quiet, const IRInterface* forced)
{
    return open_image(path, quiet, forced, nullptr, 0);
}

_ImgReader* PopenImageWhy(const char* path, const IRInterface* forced, char* why, size_t whylen)
{
    return open_image(path, 1, forced, why, whylen);
}

void PreaderErrText(const _ImgReader* ir, char* out, size_t len)
{
    if (!out || len == 0)
        return;
    out[0] = '\0';
    if (!ir || ir->errcode == 0)
        return;
    // Codes outside the table count as unknown, which keeps the index into IREMsg in range.
    int code = ir->errcode;
    if (code < 0 || code >= IREnerrors)
        code = IREunknown;
    // The detail may come unterminated from a careless reader.
    const int dlen = (int)strnlen(ir->errmsg, sizeof ir->errmsg);
    if (code == IREunknown)
        snprintf(out, len, "%.*s", dlen, ir->errmsg);
    else
        snprintf(out, len, "%s: %.*s", IREMsg[code], dlen, ir->errmsg);
}

void PreportReaderErr(const _ImgReader* ir)
{
    if (!ir || ir->errcode == 0)
        return;
    int code = ir->errcode;
    if (code < 0 || code >= IREnerrors)
        code = IREunknown;
    // The longest code text and its separator take 21 characters, so 32 extra bytes also cover a
    // full detail and the ending null.
    char text[IR_ERRLEN + 32];
    PreaderErrText(ir, text, sizeof text);
    const int flen = (int)strnlen(ir->file, sizeof ir->file);
    dmessagef(IREClass[code], nullptr, 0, "%.*s: %s", flen, ir->file, text);
}

// Rounds both ends down to multiples of s and keeps at least one step: with s = 4, 5 to 11 becomes
// 4 to 8, and 5 to 7 also becomes 4 to 8.
static void fixRange(int* lo, int* hi, int s)
{
    *lo -= *lo % s;
    *hi -= *hi % s;
    if (*lo >= *hi)
        *hi = *lo + s;
}

void ImgFixSampling(_ImgReadBuf* rb)
{
    if (!rb)
        return;
    // Must come before the rounding, which divides by the step.
    if (rb->subsample <= 0)
        rb->subsample = 1;
    if (rb->subsample == 1)
        return;
    fixRange(&rb->rect.xleft, &rb->rect.xright, rb->subsample);
    fixRange(&rb->rect.ytop, &rb->rect.ybottom, rb->subsample);
}

// Returns 1 when the wanted frame was reached. On 0 the frame may still have moved, to the nearest
// end of the sequence.
int PabsFrame(int* frame, int nframes, int frametype, int n, int mode)
{
    if (!frame)
        return 0;
    long t = mode == ISMabsolute ? (long)n : (long)*frame + n;
    // Staying on the current frame succeeds even when the frame count is unknown.
    if (t == *frame)
        return 1;
    if (nframes <= 0)
        return 0;
    if (mode == ISMcycle && frametype == IFTloop) {
        // With 10 frames, 13 becomes 3 and -2 becomes 8; the remainder of a negative number is
        // negative in C++, hence the correction.
        long m = t % nframes;
        *frame = (int)(m < 0 ? m + nframes : m);
        return 1;
    }
    if (mode == ISMcycle && frametype == IFTpingpong) {
        // One period runs forward and back, showing each end frame twice: with 5 frames, 4 and 5
        // both give 4, 6 gives 3, and 9 and 10 both give 0.
        long period = 2L * nframes;
        long b = (t < 0 ? -t : t) % period;
        if (b >= nframes)
            b = period - 1 - b;
        *frame = (int)b;
        return 1;
    }
    // Other seeks stop at the ends, including a cycle seek on a frame kind that does not loop.
    if (t < 0) {
        *frame = 0;
        return 0;
    }
    if (t >= nframes) {
        *frame = nframes - 1;
        return 0;
    }
    *frame = (int)t;
    return 1;
}

// The request borrows the image's pixels and colour space, so the image must outlive it.
int PsetWriteBuf(_ImgWriteBuf* wb, const _ImgStruct* im)
{
    if (!wb || !im || !im->img || !im->csp)
        return 0;
    wb->xres = im->xres;
    wb->yres = im->yres;
    wb->rowsize = im->rowsize;
    wb->pixaspect = 1.f;
    wb->csp = im->csp;
    wb->info = defImgInfo;
    wb->img = im->img;
    return 1;
}
