// Pixel values, fills with a value, copies at an offset, shifts and
// weighted averages.
#include "pimage.h"
#include "picolor.h"

#include "dmessage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds single pixel values, reads and writes them in images, compares them, and fills, copies,
// shifts and averages whole images. A value with a NULL csp stands for black, and lookups and
// averages that fail hand back Pblack rather than an error. Copies and shifts ask PlinkCoverage
// for two matching views, let PmapImage transfer the pixels, then release both views. Averages
// stream float rows through avgSL into an AvgState, and a weight image joins that path as one more
// weight callback.
static int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

ImgPixel PsRGB(int r, int g, int b)
{
    // Tested before clamping, so (-5, 0, 0) becomes an sRGB value of zeros and not Pblack.
    // PsRGB(300, -5, 10) stores 255, 0, 10.
    if (r == 0 && g == 0 && b == 0)
        return Pblack;
    ImgPixel p = Pblack;
    p.csp = &ICS_sRGB;
    p.val.b[0] = (uchar)clampByte(r);
    p.val.b[1] = (uchar)clampByte(g);
    p.val.b[2] = (uchar)clampByte(b);
    return p;
}

ImgPixel PXYZ(float X, float Y, float Z)
{
    // Y alone decides: with no luminance, X and Z are dropped.
    if (Y == 0)
        return Pblack;
    ImgPixel p = Pblack;
    p.csp = &ICS_XYZ;
    p.val.f[0] = X;
    p.val.f[1] = Y;
    p.val.f[2] = Z;
    return p;
}

ImgPixel PgraY(float Y)
{
    if (Y == 0)
        return Pblack;
    ImgPixel p = Pblack;
    p.csp = &ICS_Y;
    p.val.f[0] = Y;
    return p;
}

static uchar* pixelAt(const _ImgStruct* im, int x, int y)
{
    if (!im || !im->img || !im->csp || x < 0 || y < 0 || x >= im->xres || y >= im->yres)
        return nullptr;
    // Signed wide arithmetic lets a negative rowsize step backwards through memory and keeps large
    // offsets from overflowing int.
    return im->img + (ptrdiff_t)y * im->rowsize + (ptrdiff_t)x * ImgPixelSize(im->csp);
}

// The result borrows the image's csp pointer, so that colour space must outlive the value. A
// position outside the image yields Pblack.
ImgPixel PgetPixel(const _ImgStruct* im, int x, int y)
{
    const uchar* p = pixelAt(im, x, y);
    if (!p)
        return Pblack;
    ImgPixel v = Pblack;
    v.csp = im->csp;
    memcpy(v.val.b, p, (size_t)ImgPixelSize(im->csp));
    return v;
}

int PsetPixel(_ImgStruct* im, int x, int y, ImgPixel value)
{
    uchar* p = pixelAt(im, x, y);
    if (!p)
        return 0;
    // Compares addresses, not contents: an identical space stored elsewhere still goes through the
    // conversion, as does black with its NULL csp.
    if (value.csp != im->csp)
        value = PconvertPixel(im->csp, value);
    memcpy(p, value.val.b, (size_t)ImgPixelSize(im->csp));
    return 1;
}

int PequalVal(ImgPixel a, ImgPixel b)
{
    if (!a.csp && !b.csp)
        return 1;
    if (!a.csp || !b.csp) {
        // One side is black without a space. The other matches if its pixel bytes are all zero,
        // except in a log space, where a zero code is not black.
        const ImgPixel& o = a.csp ? a : b;
        if (o.csp->logorig > 0)
            return 0;
        int n = ImgPixelSize(o.csp);
        for (int i = 0; i < n; i++)
            if (o.val.b[i])
                return 0;
        return 1;
    }
    // Converts toward the space with more channels, or on a tie the higher dtype, so gray against
    // RGB is compared in RGB and no colour is lost.
    if (a.csp != b.csp) {
        int ca = ImgPixelLen[a.csp->format], cb = ImgPixelLen[b.csp->format];
        if (ca > cb || (ca == cb && a.csp->dtype > b.csp->dtype))
            b = PconvertPixel(a.csp, b);
        else
            a = PconvertPixel(b.csp, a);
        // If the conversion gave no space, the other value still has one and the two count as
        // unequal.
        if (!a.csp || !b.csp)
            return !a.csp && !b.csp;
    }
    const _ImgColorSpace* cs = a.csp;
    if (cs->dtype == IDTfloat) {
        // The tolerance is absolute: 0.5 and 0.50005 match. The negated test makes NaN unequal to
        // everything.
        for (int i = 0; i < ImgPixelLen[cs->format]; i++)
            if (!(std::fabs(a.val.f[i] - b.val.f[i]) < 1e-4f))
                return 0;
        return 1;
    }
    return memcmp(a.val.b, b.val.b, (size_t)ImgPixelSize(cs)) == 0;
}

int PsetImage(_ImgStruct* im, ImgPixel value)
{
    if (!PnewImage(im, 0))
        return 0;
    if (value.csp) {
        // Converted once, so the fill only repeats finished bytes.
        ImgPixel v = PconvertPixel(im->csp, value);
        if (!v.csp) {
            dmessage(DMCparameter, "Cannot convert pixel to destination space", __FILE__,
                     __LINE__);
            return 0;
        }
        PclearImage(im, v.val.b);
        return 1;
    }
    // Black has no exact code in a log space; the fill still goes ahead and counts as success.
    if (im->csp->logorig > 0)
        dmessage(DMCwarning, "Clearing log image to zeroes", __FILE__, __LINE__);
    PclearImage(im, nullptr);
    return 1;
}

static _ImgStruct emptyImage()
{
    _ImgStruct im = {0, 0, nullptr, 0, nullptr, nullptr};
    return im;
}

int PcopyImage(_ImgStruct* dst, const _ImgStruct* src, int x, int y)
{
    _ImgStruct dv = emptyImage(), sv = emptyImage();
    if (!PlinkCoverage(&dv, &sv, dst, src, x, y))
        return 0;
    int ok = PmapImage(&dv, &sv, 1.f);
    PfreeImage(&dv);
    PfreeImage(&sv);
    return ok;
}

// Reports the areas a shift uncovered. For a 100 by 80 image with dx 10 and dy -5, these are rows
// 75 to 79 at full width, then columns 0 to 9 of rows 0 to 74. The second strip skips the first
// one's rows, so the corner is not reported twice.
static void reportStrips(_ImgStruct* im, int dx, int dy, PshiftCB* callback, void* data)
{
    if (dy != 0) {
        _ImgRect r = {0, im->xres, dy > 0 ? 0 : im->yres + dy, dy > 0 ? dy : im->yres};
        callback(im, &r, data);
    }
    if (dx != 0) {
        _ImgRect r = {dx > 0 ? 0 : im->xres + dx, dx > 0 ? dx : im->xres,
                      dy > 0 ? dy : 0, dy > 0 ? im->yres : im->yres + dy};
        callback(im, &r, data);
    }
}

int PshiftImageCB(_ImgStruct* im, int dx, int dy, PshiftCB* callback, void* data)
{
    if (!im || !im->img || !im->csp)
        return 0;
    if (dx == 0 && dy == 0)
        return 1;
    _ImgStruct dv = emptyImage(), sv = emptyImage();
    // With no overlap nothing can be moved, so the whole image is reported as uncovered. Without a
    // callback to refill it, that is a failure.
    if (!PlinkCoverage(&dv, &sv, im, im, dx, dy)) {
        if (!callback)
            return 0;
        _ImgRect all = {0, im->xres, 0, im->yres};
        callback(im, &all, data);
        return 1;
    }
    int ok = PmapImage(&dv, &sv, 1.f);
    PfreeImage(&dv);
    PfreeImage(&sv);
    if (ok && callback)
        reportStrips(im, dx, dy, callback, data);
    return ok;
}

struct AvgState {
    double sum[4];
    double wsum;
    int nchan;
    PweightCB* weight;
    void* data;
};

static int avgSL(const uchar* row, int n, int y, void* p)
{
    AvgState* st = (AvgState*)p;
    const float* f = (const float*)row;
    for (int x = 0; x < n; x++, f += st->nchan) {
        double w = st->weight ? st->weight(x, y, st->data) : 1.0;
        // A skipped pixel adds to neither sum, so it leaves the mean untouched.
        if (w == 0 || !std::isfinite(w))
            continue;
        for (int c = 0; c < st->nchan; c++)
            st->sum[c] += f[c] * w;
        st->wsum += w;
    }
    return n;
}

ImgPixel PweightedAverageCB(const _ImgStruct* im, const _ImgColorSpace* cs, PweightCB* weight,
                            void* data)
{
    if (!im || !im->img || !im->csp)
        return Pblack;
    if (!cs)
        cs = im->csp;
    // Averages in float with gamma 1, since a mean of gamma-encoded values is not the mean of the
    // light. Log spaces keep their encoding. The copy is local, hence not marked permanent.
    _ImgColorSpace work = *cs;
    work.dtype = IDTfloat;
    work.cstatic = 0;
    if (!(work.logorig > 0))
        work.gamma = 1.f;
    AvgState st;
    memset(&st, 0, sizeof st);
    st.nchan = ImgPixelLen[work.format];
    // AvgState and ImgPixVal hold four float channels at most.
    if (st.nchan > 4)
        return Pblack;
    st.weight = weight;
    st.data = data;
    if (PconvertImageCB(im, &work, avgSL, &st, 1.f) < 0 || st.wsum == 0)
        return Pblack;
    ImgPixel mean = Pblack;
    mean.csp = &work;
    for (int c = 0; c < st.nchan; c++)
        mean.val.f[c] = (float)(st.sum[c] / st.wsum);
    // The mean points at the local work space, so it must be converted before it leaves this
    // function.
    return PconvertPixel(cs, mean);
}

struct WeightRows {
    const _ImgStruct* weights;
    const ImgColorConv* conv; // NULL: read floats directly
    float* row;
    int loaded;
};

// Keeps one converted row, so asking for pixels row by row converts each row once. A failed
// conversion gives weight 0, which drops the pixel.
static double grayPixV(int x, int y, void* p)
{
    WeightRows* w = (WeightRows*)p;
    const uchar* src = w->weights->img + (ptrdiff_t)y * w->weights->rowsize;
    if (!w->conv)
        return ((const float*)src)[x];
    if (w->loaded != y) {
        if (!PmapPixels((uchar*)w->row, src, w->weights->xres, w->conv))
            return 0;
        w->loaded = y;
    }
    return w->row[x];
}

ImgPixel PweightedAverage(const _ImgStruct* im, const _ImgStruct* weights,
                          const _ImgColorSpace* cs)
{
    if (!im || !weights || !im->csp || !weights->csp || !weights->img)
        return Pblack;
    // grayPixV indexes the weights with the image's own coordinates, so the sizes must agree.
    if (im->xres != weights->xres || im->yres != weights->yres) {
        dmessage(DMCparameter, "Weight image dimensions do not match", __FILE__, __LINE__);
        return Pblack;
    }
    WeightRows w = {weights, nullptr, nullptr, -1};
    ImgColorConv* conv = nullptr;
    // Weights matching either space are read in place as one float per pixel; others need a
    // converter and a row buffer.
    if (!PmatchColorSpace(weights->csp, &ICS_Y, PICMall) &&
        !PmatchColorSpace(weights->csp, &ICS_Alpha, PICMall)) {
        conv = PcreateColorConv(&ICS_Y, weights->csp, 1, 1.f);
        if (!conv) {
            dmessage(DMCparameter, "Cannot convert weight image to gray", __FILE__, __LINE__);
            return Pblack;
        }
        w.row = (float*)malloc(sizeof(float) * (size_t)weights->xres);
        if (!w.row) {
            dmessage(DMCmemory, "malloc() failed in PweightedAverage", __FILE__, __LINE__);
            free(conv);
            return Pblack;
        }
        w.conv = conv;
    }
    ImgPixel result = PweightedAverageCB(im, cs, grayPixV, &w);
    free(w.row);
    free(conv);
    return result;
}
