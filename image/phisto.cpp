// Histograms and percentiles. Non-finite float samples are never counted
// and the top value lands in the last bin.
#include "phisto.h"
#include "picolor.h"

#include "dmessage.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Which samples of each row make up histogram i.
struct Layout {
    const _ImgStruct* im;
    int H;     // histograms
    int c;     // first channel
    // Equals the channel count when one channel is read per pixel. When PHCall pools the channels
    // it is 1 and width grows to xres * C.
    int step;  // samples from one pixel to the next
    int width; // pixels (or pooled samples) per row
};

// Integer samples are countable whatever their value. The float specialization rejects NaN and
// infinities, which would spoil both the range and the bin arithmetic.
template <class T> bool usable(T) { return true; }
template <> bool usable<float>(float v) { return std::isfinite(v); }

template <class T> const T* rowAt(const Layout& L, int y)
{
    return (const T*)(L.im->img + (ptrdiff_t)y * L.im->rowsize);
}

// Widens the range already in place, so unsetRange must run first. A histogram without a usable
// sample keeps its inverted pair, and addSamples then counts nothing for it.
template <class T> void extremes(T* range, const Layout& L)
{
    for (int y = L.im->yres; y-- > 0;) {
        const T* r = rowAt<T>(L, y);
        for (int i = 0; i < L.H; i++) {
            T lo = range[2 * i], hi = range[2 * i + 1];
            for (int x = 0; x < L.width; x++) {
                T v = r[x * L.step + L.c + i];
                if (!usable(v))
                    continue;
                if (v < lo)
                    lo = v;
                if (v > hi)
                    hi = v;
            }
            range[2 * i] = lo;
            range[2 * i + 1] = hi;
        }
    }
}

// Splits lo..hi into nbins equal parts; the caller has already checked lo <= v <= hi. For bytes
// with range 0..255 and 4 bins, v = 64 gives 256 / 256 = 1 and v = 255 gives 1020 / 256 = 3.
template <class T> int binOf(T v, T lo, T hi, int nbins)
{
    if constexpr (std::is_same<T, float>::value) {
        // The small addend puts hi just under nbins and keeps den above zero when lo equals hi. At
        // large magnitudes it rounds away, and the zero test and the clamp take over.
        double den = (double)hi + 1e-6 - lo;
        if (!(den > 0))
            return 0;
        double b = nbins * ((double)v - lo) / den;
        return b >= nbins ? nbins - 1 : b < 0 ? 0 : (int)b;
    } else {
        uint64_t b = (uint64_t)nbins * (uint64_t)(v - lo) / ((uint64_t)(hi - lo) + 1);
        return b >= (uint64_t)nbins ? nbins - 1 : (int)b;
    }
}

// Adds to counts without clearing them and returns the number of samples counted over all H
// histograms. Samples outside the range are left out, not moved to the end bins.
template <class T> long addSamples(const T* range, uint64_t* counts, int nbins, const Layout& L)
{
    long total = 0;
    bool direct = false;
    if constexpr (!std::is_same<T, float>::value) {
        const T top = (T)~(T)0;
        // With the full type range and one bin per value, binOf would return v itself (256 * v /
        // 256 for bytes), so v can index the counters directly.
        direct = L.H == 1 && range[0] == 0 && range[1] == top && (uint64_t)nbins == (uint64_t)top + 1;
    }
    for (int y = 0; y < L.im->yres; y++) {
        const T* r = rowAt<T>(L, y);
        for (int i = 0; i < L.H; i++) {
            T lo = range[2 * i], hi = range[2 * i + 1];
            uint64_t* cnt = counts + (size_t)i * nbins;
            for (int x = 0; x < L.width; x++) {
                T v = r[x * L.step + L.c + i];
                if (direct) {
                    cnt[(int)v]++;
                    total++;
                    continue;
                }
                if (!usable(v) || v < lo || v > hi)
                    continue;
                cnt[binOf(v, lo, hi, nbins)]++;
                total++;
            }
        }
    }
    return total;
}

// An inverted pair is the start that extremes needs: for bytes (255, 0), a first sample of 90
// turns it into (90, 90).
template <class T> void unsetRange(T* range, int H)
{
    for (int i = 0; i < H; i++) {
        if constexpr (std::is_same<T, float>::value) {
            range[2 * i] = 1e10f;
            range[2 * i + 1] = -1e10f;
        } else {
            range[2 * i] = (T)~(T)0;
            range[2 * i + 1] = 0;
        }
    }
}

// An unset range means a fresh histogram: the range is measured and counts is cleared. With a set
// range the counters are added to, so several images can be summed by passing the same arrays
// again.
template <class T>
long histoOf(T* range, uint64_t* counts, int nbins, const Layout& L, bool rangeSet)
{
    if (!rangeSet) {
        unsetRange(range, L.H);
        extremes(range, L);
        // Only the range is wanted; counts may be null here and must not be touched.
        if (nbins < 1)
            return 1;
        memset(counts, 0, sizeof(uint64_t) * (size_t)L.H * nbins);
    }
    return addSamples(range, counts, nbins, L);
}

long histoDispatch(void* range, uint64_t* counts, int nbins, const Layout& L, bool set)
{
    switch (L.im->csp->dtype) {
    case IDTubyte:
        return histoOf((uchar*)range, counts, nbins, L, set);
    case IDTushort:
        return histoOf((uint16_t*)range, counts, nbins, L, set);
    default:
        return histoOf((float*)range, counts, nbins, L, set);
    }
}

// Only the first pair is looked at, so for PHCrgb3 it decides for all three. Equal ends count as
// not set.
bool rangeIsSet(const void* range, int dtype)
{
    switch (dtype) {
    case IDTubyte:
        return ((const uchar*)range)[0] < ((const uchar*)range)[1];
    case IDTushort:
        return ((const uint16_t*)range)[0] < ((const uint16_t*)range)[1];
    default:
        return ((const float*)range)[0] < ((const float*)range)[1];
    }
}

// Converts n float gray values between two encodings.
bool mapGray(float* v, int n, const _ImgColorSpace* to, const _ImgColorSpace* from)
{
    const ImgColorConv* cv = PgetColorConv(to, from);
    return cv && PmapPixels((uchar*)v, (const uchar*)v, n, cv);
}

// Luminance of a float image binned in decibels.
long dbLuminance(float* range, uint64_t* counts, int nbins, const _ImgStruct* im, bool set)
{
    _ImgColorSpace lin = *im->csp;
    lin.format = IPFgray;
    // lin is a local, and PgetColorConv keeps the address of a space marked cstatic. With the flag
    // cleared the cache takes its own copy.
    lin.cstatic = 0;
    _ImgStruct tmp = {0, 0, &ICS_YdB, 0, nullptr, nullptr};
    if (!PmapImage(&tmp, im, 1.f))
        return 0;
    // The caller's limits are in the image's own gray encoding but the bins are in ICS_YdB, so a
    // copy is converted. A range measured here is converted back below; one that was set is left
    // as given.
    float r[2] = {range[0], range[1]};
    if (set && !mapGray(r, 2, &ICS_YdB, &lin)) {
        PfreeImage(&tmp);
        return 0;
    }
    Layout L = {&tmp, 1, 0, 1, tmp.xres};
    long n = histoOf(r, counts, nbins, L, set);
    PfreeImage(&tmp);
    if (!set && n > 0) {
        if (!mapGray(r, 2, &lin, &ICS_YdB))
            return 0;
        range[0] = r[0];
        range[1] = r[1];
    }
    return n;
}

} // namespace

// Chooses which samples to read and whether a converted copy is needed, then hands over to the
// typed code. Returns the samples counted, 1 when only the range was asked for, or 0 on failure or
// when nothing was counted.
long PcomputeHisto(void* range, uint64_t* counts, int nbins, const _ImgStruct* im, int chan)
{
    if (!range || !im || !im->img || !im->csp || (nbins >= 1 && !counts))
        return 0;
    const _ImgColorSpace* cs = im->csp;
    if (cs->dtype != IDTubyte && cs->dtype != IDTushort && cs->dtype != IDTfloat) {
        dmessage(DMCparameter, "Unsupported image data type for histogram", __FILE__, __LINE__);
        return 0;
    }
    if (chan < PHCred || chan > PHCrgb3)
        return 0;
    int H = chan == PHCrgb3 ? 3 : 1;
    int c = chan <= PHCblue ? chan : 0;
    int C = ImgPixelLen[cs->format];
    bool set = rangeIsSet(range, cs->dtype);
    if (nbins < 1 && set)
        return 0;
    if (C < H) {
        dmessage(DMCparameter, "Bad color space for PHCrgb3", __FILE__, __LINE__);
        return 0;
    }
    Layout L = {im, H, c, C, im->xres};
    if (chan == PHCall && C > 1) {
        L.c = 0;
        L.step = 1;
        L.width = im->xres * C;
    } else if (L.c >= C) {
        // A channel the image lacks is replaced by its last one, so PHCblue on a gray image reads
        // the gray samples.
        L.c = C - 1;
    }
    if (chan != PHClum)
        return histoDispatch(range, counts, nbins, L, set);
    bool isFloat = cs->dtype == IDTfloat, gray = cs->format == IPFgray;
    // The gray copy keeps the sample type and encoding, so the caller's range keeps its meaning.
    if (!isFloat && !gray) {
        _ImgColorSpace g = *cs;
        g.format = IPFgray;
        g.cstatic = 0;
        _ImgStruct tmp = {0, 0, &g, 0, nullptr, nullptr};
        if (!PmapImage(&tmp, im, 1.f))
            return 0;
        Layout T = {&tmp, 1, 0, 1, tmp.xres};
        long n = histoDispatch(range, counts, nbins, T, set);
        PfreeImage(&tmp);
        return n;
    }
    if (!isFloat)
        return histoDispatch(range, counts, nbins, L, set);
    bool logarithmic = cs->logorig > 0;
    // Y is the second XYZ sample and needs no conversion. With fewer than two bins their spacing
    // does not matter, so data that is not logarithmic can be read this way too.
    if (cs->format == IPFxyz && (logarithmic || nbins < 2)) {
        L.c = 1;
        return histoDispatch(range, counts, nbins, L, set);
    }
    if (!logarithmic && nbins >= 2)
        return dbLuminance((float*)range, counts, nbins, im, set);
    if (!gray) {
        _ImgColorSpace g = *cs;
        g.format = IPFgray;
        g.cstatic = 0;
        _ImgStruct tmp = {0, 0, &g, 0, nullptr, nullptr};
        if (!PmapImage(&tmp, im, 1.f))
            return 0;
        Layout T = {&tmp, 1, 0, 1, tmp.xres};
        long n = histoDispatch(range, counts, nbins, T, set);
        PfreeImage(&tmp);
        return n;
    }
    return histoDispatch(range, counts, nbins, L, set);
}

int PcomputePercentiles(void* out, const float* pct, int n, const _ImgStruct* im, int chan)
{
    if (n <= 0 || !out || !pct || !im || !im->csp)
        return 0;
    for (int j = 0; j < n; j++)
        if (!(pct[j] >= 0 && pct[j] <= 100)) {
            dmessagef(DMCparameter, __FILE__, __LINE__, "Illegal percentile: %f", (double)pct[j]);
            return 0;
        }
    int dtype = im->csp->dtype;
    int H = chan == PHCrgb3 ? 3 : 1;
    // Sized for three histograms of the largest B. Being static it is shared between calls, so two
    // calls must not run at once.
    static uint64_t counts[3 * 1024];
    union {
        uchar b[6];
        uint16_t s[6];
        float f[6];
    } range;
    int B;
    switch (dtype) {
    case IDTubyte:
        B = 256;
        for (int h = 0; h < H; h++) {
            range.b[2 * h] = 0;
            range.b[2 * h + 1] = 255;
        }
        // The range set above makes PcomputeHisto add to counts, so leftovers of the previous call
        // must go. The other types pass an inverted range, and histoOf clears for them.
        memset(counts, 0, sizeof counts);
        break;
    case IDTushort:
        B = 1024;
        for (int h = 0; h < H; h++) {
            range.s[2 * h] = 1;
            range.s[2 * h + 1] = 0;
        }
        break;
    case IDTfloat:
        B = 1024;
        for (int h = 0; h < H; h++) {
            range.f[2 * h] = 1;
            range.f[2 * h + 1] = 0;
        }
        break;
    default:
        dmessage(DMCparameter, "Unsupported image data type", __FILE__, __LINE__);
        return 0;
    }
    long total = PcomputeHisto(&range, counts, B, im, chan);
    if (total <= 0)
        return 0;
    // True when PcomputeHisto binned in decibels, where bins are equal ratios. With lo 0.01, hi
    // 100 and f 0.5 the result is 0.01 * 10000^0.5 = 1, not the linear midpoint near 50.
    bool geometric = dtype == IDTfloat && chan == PHClum && !(im->csp->logorig > 0);
    for (int h = 0; h < H; h++) {
        const uint64_t* cnt = counts + (size_t)h * B;
        uint64_t hTotal = 0;
        for (int k = 0; k < B; k++)
            hTotal += cnt[k];
        for (int j = 0; j < n; j++) {
            // Rank of the wanted sample, used up bin by bin. With 100 samples, 25 percent gives t
            // = 25; if the first bins hold 10 and 30, t is 15 on reaching bin 1 and f is (1 +
            // 15/30) / B.
            uint64_t t = (uint64_t)(pct[j] * 0.01 * (double)hTotal + 0.5);
            int k = 0;
            while (k < B - 1 && cnt[k] < t) {
                t -= cnt[k];
                k++;
            }
            // Percentile 0 gives t = 0 and so the low end of the range; the test on cnt[k]
            // prevents a division by zero.
            double f = t == 0 || cnt[k] == 0 ? (double)k / B : (k + (double)t / cnt[k]) / B;
            if (f > 1)
                f = 1;
            size_t at = (size_t)h * n + j;
            // The factor just below 256 keeps a fully used bin in its own code: bin 10 gives f =
            // 11 / 256 and 10.99996, which truncates to 10.
            if (dtype == IDTubyte) {
                ((uchar*)out)[at] = (uchar)(255.999 * f);
            } else if (dtype == IDTushort) {
                double v = range.s[2 * h + 1] * f + range.s[2 * h] * (1 - f);
                ((uint16_t*)out)[at] = (uint16_t)v;
            } else {
                double lo = range.f[2 * h], hi = range.f[2 * h + 1];
                double v = geometric && lo > 0 && hi > 0 ? lo * std::pow(hi / lo, f)
                                                         : hi * f + lo * (1 - f);
                ((float*)out)[at] = (float)v;
            }
        }
    }
    return 1;
}
