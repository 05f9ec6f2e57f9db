// Band-by-band reduced renders from a reader.
#include "pirenderband.h"

#include "picolor.h"
#include "piresamp.h"

#include "dmessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A grid above this many bytes is not held whole.
const uint64_t kGridBytes = (uint64_t)32 << 20;
// Bytes of one read: a longer row is read in pieces. Each piece may cost
// the reader its whole record (a TIFF strip as wide as the picture), so
// pieces are few and large.
const size_t kPieceBytes = (size_t)48 << 20;
// A reduction beyond this one way is more than the resampler does well.
const int kMostReduction = 256;

// The step down a grid of n pixels so that about twice target remain.
int groupStep(int n, int target)
{
    const int64_t keep = 2 * (int64_t)target;
    return n > keep ? (int)((n + keep - 1) / keep) : 1;
}

struct Bands {
    _ImgReader* r;
    _ImgColorSpace req;
    int s, w, h;   // subsampling and the grid it gives
    int fx, fy;    // group sizes across and down
    int mw, mh;    // the reduced grid
    uchar* row;    // one read, with room for RGB
    uchar* mid;    // the reduced grid, RGB
    _ImgColorSpace got;
    int quiet;
};

bool failRead(Bands* b, int code, const char* text)
{
    if (b->r->errcode == 0)
        PsetReaderErr(b->r, code, text);
    return false;
}

// Grid pixels [x0, x0 + n) of grid row y into b->row as RGB.
bool readPiece(Bands* b, int x0, int n, int y)
{
    _ImgReader* r = b->r;
    if (!r->ri || !r->ri->readRec)
        return failRead(b, IREunsupported, "no record reading");
    _ImgReadBuf rb = {b->req, {x0 * b->s, (x0 + n) * b->s, y * b->s, (y + 1) * b->s}, b->s, b->row};
    if (r->ri->readRec(r, &rb) != 0) {
        if (rb.buf != b->row)
            free(rb.buf);
        return failRead(b, IREunknown, "reading failed");
    }
    if (rb.buf != b->row) {
        if (!b->quiet)
            dmessage(DMCwarning, "Unsupported image conversion", __FILE__, __LINE__);
        free(rb.buf);
        return failRead(b, IREunsupported, "Unsupported image conversion");
    }
    _ImgColorSpace got = rb.cs;
    if (got.format == IPFgray) {
        for (int x = n; x-- > 0;)
            std::memset(b->row + 3 * x, b->row[x], 3);
        got = ICS_sRGB;
    }
    got.cstatic = 0;
    b->got = got;
    return true;
}

// The mean of n RGB pixels of b->row from first into reduced pixel (i, j).
void average(Bands* b, int first, int n, int i, int j)
{
    uint64_t sum[3] = {0, 0, 0};
    for (int k = 0; k < n; k++)
        for (int c = 0; c < 3; c++)
            sum[c] += b->row[3 * (first + k) + c];
    uchar* out = b->mid + 3 * ((size_t)j * b->mw + i);
    for (int c = 0; c < 3; c++)
        out[c] = (uchar)((sum[c] + n / 2) / n);
}

int piecePixels()
{
    return (int)(kPieceBytes / 3);
}

int groupWidth(const Bands* b, int i)
{
    const int64_t left = (int64_t)b->w - (int64_t)i * b->fx;
    return left < b->fx ? (int)left : b->fx;
}

// Reduced row j from grid row y, read in pieces of whole groups; a group
// wider than one piece is sampled in its middle.
bool reduceRow(Bands* b, int j, int y)
{
    const int most = piecePixels();
    if (b->fx > most) {
        for (int i = 0; i < b->mw; i++) {
            const int g = groupWidth(b, i), n = g < most ? g : most;
            if (!readPiece(b, i * b->fx + (g - n) / 2, n, y))
                return false;
            average(b, 0, n, i, j);
        }
        return true;
    }
    const int perRead = most / b->fx;
    for (int i0 = 0; i0 < b->mw; i0 += perRead) {
        const int i1 = i0 + perRead < b->mw ? i0 + perRead : b->mw;
        const int n = (int)((int64_t)(i1 - i0 - 1) * b->fx + groupWidth(b, i1 - 1));
        if (!readPiece(b, i0 * b->fx, n, y))
            return false;
        for (int i = i0; i < i1; i++)
            average(b, (i - i0) * b->fx, groupWidth(b, i), i, j);
    }
    return true;
}

} // namespace

bool PwantsBands(int w, int h, int tw, int th)
{
    if (tw <= 0 || th <= 0)
        return false;
    const bool reduces = w > 2 * (int64_t)tw || h > 2 * (int64_t)th;
    return reduces && ((uint64_t)w * (uint64_t)h * 3 > kGridBytes || w / tw > kMostReduction ||
                       h / th > kMostReduction);
}

int PrenderBands(_ImgStruct* im, _ImgReader* r, const _ImgColorSpace& req, int s, int quiet)
{
    Bands b = {};
    b.r = r;
    b.req = req;
    b.s = s;
    b.quiet = quiet;
    b.w = (r->xres - r->xres % s) / s;
    b.h = (r->yres - r->yres % s) / s;
    b.fx = groupStep(b.w, im->xres);
    b.fy = groupStep(b.h, im->yres);
    b.mw = (int)(((int64_t)b.w + b.fx - 1) / b.fx);
    b.mh = (int)(((int64_t)b.h + b.fy - 1) / b.fy);
    const int row = b.w < piecePixels() ? b.w : piecePixels();
    b.row = (uchar*)malloc((size_t)3 * row);
    b.mid = (uchar*)malloc((size_t)3 * b.mw * b.mh);
    bool ok = b.row && b.mid;
    if (!ok) {
        dmessage(DMCmemory, "No buffer memory in PrenderImageR()", __FILE__, __LINE__);
        failRead(&b, IREmemory, "No buffer memory in PrenderImageR()");
    }
    for (int j = 0; ok && j < b.mh; j++) {
        const int64_t top = (int64_t)j * b.fy, left = (int64_t)b.h - top;
        const int y = (int)(top + (left < b.fy ? left : b.fy) / 2);
        ok = reduceRow(&b, j, y);
    }
    if (ok) {
        _ImgStruct grid = {b.mw, b.mh, &b.got, 3 * b.mw, nullptr, b.mid};
        ok = PsizeImage(im, &grid, IRBbest) != 0 || failRead(&b, IREunknown, "resampling failed");
    }
    free(b.row);
    free(b.mid);
    return ok ? 1 : 0;
}
