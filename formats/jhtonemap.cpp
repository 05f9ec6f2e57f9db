// JPEG-HDR log-luminance histogram, tone-mapped plane and the default
// global operator.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <jerror.h>

#include "jhinternal.h"
#include "jrandom.h"

namespace {

// Turns scene luminance into the 8-bit plane ctx->tmi. A histogram of log luminance, kept in the
// context and reused if already there, supplies the average and the two ends of the range; these
// choose a linear or a saturating mapping. A search over sampled pixels then lowers the mapping's
// factor for the sake of colour, and the final loop converts each pixel through a threshold table.
// Large images are sampled with the generator behind jr_state(), which is copied at the start of a
// scan and stored back at its end.
const int SAMPLE_GOAL = 400000;

bool empty_image(jpeghdr_compress_ptr ctx)
{
    return ctx->cinfo.image_width == 0 || ctx->cinfo.image_height == 0;
}

// Centre of bin i in natural-log luminance.
double bin_centre(jpeghdr_compress_ptr ctx, int i)
{
    // The caller must ensure that hist_nbins is not 0. With limits 0 and 8 and four bins, bin 0 is
    // centred at 1.
    return ctx->hist_lmin +
           (i + 0.5) / ctx->hist_nbins * (static_cast<double>(ctx->hist_lmax) - ctx->hist_lmin);
}

struct Mapping {
    bool linear;
    double scale;
};

// The curved form s / (s + 1) approaches f for bright input: s = 1 gives half of f. An infinite s
// returns f directly, since the quotient would be NaN.
double mapped(const Mapping& m, double Y, double f)
{
    if (m.linear)
        return Y * m.scale * f;
    double s = Y * m.scale;
    if (std::isinf(s))
        return f;
    return s * f / (s + 1);
}

unsigned char map_code(const Mapping& m, double Y, double f, const JhCodeTable& tab)
{
    double t = mapped(m, Y, f);
    return std::isnan(t) ? 255 : static_cast<unsigned char>(jh_code_quick(tab, t));
}

// Codes by luminance bucket: the positive floats sharing their top bits.
// The mapping is increasing in exact arithmetic and its computed value lies
// within a few units in the last place of the exact one, so a bucket whose
// ends, widened far beyond that, fall in one code has that code throughout;
// -1 marks a bucket with a threshold inside (or non-finite ends).
const int BUCKET_SHIFT = 14;
// Filling the table costs two code lookups for each of up to 131072 buckets, which only a large
// image wins back.
const double BUCKET_TABLE_MIN_PIXELS = 1 << 18;

// The sign bit of Y must be clear, or the index passes the end of the 131072-entry table. Infinity
// is still in range and finds -1 there. Y = 1 falls in bucket 65024.
int float_bucket(float Y)
{
    uint32_t bits;
    std::memcpy(&bits, &Y, sizeof bits);
    return static_cast<int>(bits >> BUCKET_SHIFT);
}

void bucket_codes(std::vector<int16_t>* out, const Mapping& m, double f, const JhCodeTable& tab)
{
    const uint32_t n = 1u << (31 - BUCKET_SHIFT);
    out->assign(n, -1);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t lo = i << BUCKET_SHIFT, hi = lo | ((1u << BUCKET_SHIFT) - 1);
        float Ya, Yb;
        std::memcpy(&Ya, &lo, sizeof Ya);
        std::memcpy(&Yb, &hi, sizeof Yb);
        // Buckets ascend in value, so from here on they hold infinities and NaNs and keep their
        // -1.
        if (!std::isfinite(Yb))
            break;
        double ta = mapped(m, Ya, f), tb = mapped(m, Yb, f);
        if (!(ta >= 0 && tb >= ta && tb < HUGE_VAL))
            continue;
        int ca = jh_code(tab, ta * (1 - 1e-13)), cb = jh_code(tab, tb * (1 + 1e-13));
        if (ca == cb)
            (*out)[i] = static_cast<int16_t>(ca);
    }
}

// Bins walked before cut drops to 0 or below, from the low or the high end.
int walk_cut(jpeghdr_compress_ptr ctx, int64_t cut, bool upward)
{
    int n = ctx->hist_nbins;
    if (upward) {
        int i = 0;
        for (; i < n; i++) {
            cut -= static_cast<int64_t>(ctx->histo[i]);
            if (cut <= 0)
                break;
        }
        return i;
    }
    int i = n - 1;
    for (; i >= 0; i--) {
        cut -= static_cast<int64_t>(ctx->histo[i]);
        if (cut <= 0)
            break;
    }
    return i;
}

// The pixels of one row that the sample takes (all when thresh < 0), one
// draw per pixel in column order. Fetched together, their cache misses
// overlap instead of following one another.
class RowSample {
public:
    explicit RowSample(int w) : xs_(static_cast<size_t>(w)), px_(static_cast<size_t>(w) * 3) {}
    int take(jpeghdr_compress_ptr ctx, JrState& rng, long thresh, int y)
    {
        int w = static_cast<int>(xs_.size()), n = 0;
        for (int x = 0; x < w; x++) {
            // The column is stored first and kept only if n advances, which avoids a branch; n
            // cannot exceed x, so the write stays in bounds. With thresh < 0 no random number is
            // drawn.
            xs_[n] = x;
            n += static_cast<int>(thresh < 0 || jr_next(rng) <= thresh);
        }
        for (int i = 0; i < n; i++)
            jh_fetch(ctx, xs_[i], y, &px_[static_cast<size_t>(i) * 3]);
        return n;
    }
    // Index i counts the pixels taken, not columns; the next take() overwrites them.
    float* rgb(int i) { return &px_[static_cast<size_t>(i) * 3]; }

private:
    std::vector<int> xs_;
    std::vector<float> px_;
};

// Lowers the compression factor until the brightest sampled colours fit
// the YCbCr cube.
double gamut_search(jpeghdr_compress_ptr ctx, const Mapping& m, double Ymax)
{
    int w = static_cast<int>(ctx->cinfo.image_width), h = static_cast<int>(ctx->cinfo.image_height);
    long thresh = jpeghdr_sample_thresh(w, h);
    double f = 1;
    JrState rng = jr_state();
    RowSample sample(w);
    // Once f is at or below 0.42 little room is left above the floor of 0.4, so the remaining rows
    // are skipped.
    for (int y = 0; y < h && f > 0.42; y++) {
        int n = sample.take(ctx, rng, thresh, y);
        for (int i = 0; i < n; i++) {
            const float* rgb = sample.rgb(i);
            double Y = jpeghdr_lum(rgb);
            // Written as a negation so that a NaN luminance is skipped too.
            if (!(Y > JPEGHDR_BLACK && Y <= Ymax))
                continue;
            double g = f;
            // Each round dims the pixel by 3 percent with its channel ratios kept. The loop ends
            // because t shrinks with g and passes 0.072 at the latest.
            for (;;) {
                double t = mapped(m, Y, g);
                if (t <= 0.072)
                    break;
                float c[3];
                for (int k = 0; k < 3; k++)
                    c[k] = static_cast<float>(rgb[k] * (t / Y));
                if (jpeghdr_in_gamut(ctx, c))
                    break;
                g *= 0.97;
            }
            // A pixel that needs a factor below 0.4 is ignored, so one extreme colour cannot
            // darken the whole picture. From 1 that allows about 30 cuts, as 0.97 to the 30th is
            // about 0.401.
            if (g >= 0.4)
                f = g;
        }
    }
    jr_state() = rng;
    return f;
}

void histo_add(jpeghdr_compress_ptr ctx, float Y, float ymin, float ymax, float range)
{
    if (!(Y >= ymin && Y < ymax))
        return;
    int nbins = ctx->hist_nbins;
    int bin = static_cast<int>((std::log(Y) - ctx->hist_lmin) * nbins / range);
    // Rounding in the logarithm can push a value at either limit just outside the bins.
    if (bin < 0)
        bin = 0;
    if (bin >= nbins)
        bin = nbins - 1;
    ctx->histo[bin]++;
    ctx->hist_total++;
}

} // namespace

void jh_code_table(JhCodeTable* tab, double gamma)
{
    // The thresholds must be complete before the second loop, which searches them. With gamma 2,
    // code 128 starts at 0.25. The entries 0 and HUGE_VAL bound the search at both ends.
    tab->th[0] = 0;
    for (int k = 1; k < 256; k++)
        tab->th[k] = std::pow(k / 256.0, gamma);
    tab->th[256] = HUGE_VAL;
    for (int e = 0; e < JH_BUCKET_EXPS; e++) {
        for (int m = 0; m < (1 << JH_BUCKET_MBITS); m++) {
            // Assembles the double at the lower end of a bucket from its biased exponent and top
            // mantissa bits; start then holds the code there.
            uint64_t bits = (static_cast<uint64_t>(e + JH_BUCKET_EXP_MIN + 1023) << 52) |
                            (static_cast<uint64_t>(m) << (52 - JH_BUCKET_MBITS));
            double low;
            std::memcpy(&low, &bits, sizeof low);
            tab->start[(e << JH_BUCKET_MBITS) | m] =
                static_cast<unsigned char>(jh_code_search(*tab, low));
        }
    }
}

void* jh_alloc(j_common_ptr cinfo, size_t count, size_t size, int which)
{
    // The block is zeroed and is released with free(). A zero count or size takes the error exit
    // as well.
    void* p = count == 0 || size == 0 ? nullptr : calloc(count, size);
    if (p == nullptr)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, which);
    return p;
}

long jpeghdr_sample_thresh(int w, int h)
{
    double n = static_cast<double>(w) * h;
    if (n <= SAMPLE_GOAL)
        return -1;
    // The share of pixels wanted, scaled to the generator's range: 1.6 million pixels need one in
    // four, so the threshold is 536870911.
    return static_cast<long>(SAMPLE_GOAL * 2147483647.0 / n);
}

void jpeghdr_comp_histo(jpeghdr_compress_ptr ctx, int nbins, float ymin, float ymax)
{
    // The old histogram goes first, so each early return leaves a consistent empty one. A call
    // with nbins = 0 serves as a reset.
    ctx->hist_total = 0;
    free(ctx->histo);
    ctx->histo = nullptr;
    ctx->hist_nbins = 0;
    if (empty_image(ctx))
        return;
    if (ymin < JPEGHDR_BLACK)
        ymin = JPEGHDR_BLACK;
    if (nbins < 1 || !(ymin < ymax))
        return;
    ctx->histo = static_cast<uint64_t*>(jh_alloc(jh_common(ctx), static_cast<size_t>(nbins),
                                                 sizeof(uint64_t), 199));
    ctx->hist_nbins = nbins;
    ctx->hist_lmin = std::log(ymin);
    ctx->hist_lmax = std::log(ymax);
    int w = static_cast<int>(ctx->cinfo.image_width), h = static_cast<int>(ctx->cinfo.image_height);
    long thresh = jpeghdr_sample_thresh(w, h);
    float range = ctx->hist_lmax - ctx->hist_lmin;
    if (thresh < 0) {
        JhRows rows(w);
        for (int y = 0; y < h; y++) {
            const float* lum = rows.lum(ctx, y);
            for (int x = 0; x < w; x++)
                histo_add(ctx, lum[x], ymin, ymax, range);
        }
        return;
    }
    JrState rng = jr_state();
    RowSample sample(w);
    for (int y = 0; y < h; y++) {
        int n = sample.take(ctx, rng, thresh, y);
        for (int i = 0; i < n; i++)
            histo_add(ctx, jpeghdr_lum(sample.rgb(i)), ymin, ymax, range);
    }
    jr_state() = rng;
}

void jpeghdr_alloc_tmi(jpeghdr_compress_ptr ctx)
{
    // An existing plane is kept, so repeated calls are harmless. The context holds it until
    // jpeghdr_free_tmi.
    if (ctx->tmi != nullptr || empty_image(ctx))
        return;
    ctx->tmi = static_cast<unsigned char*>(
        jh_alloc(jh_common(ctx), static_cast<size_t>(ctx->cinfo.image_width),
                 ctx->cinfo.image_height, 200));
}

void jpeghdr_free_tmi(jpeghdr_compress_ptr ctx)
{
    free(ctx->tmi);
    ctx->tmi = nullptr;
}

void jpeghdr_tonemap_default(jpeghdr_compress_ptr ctx)
{
    if (empty_image(ctx))
        return;
    // A histogram left by an earlier step is used as it is, whatever its range and bin count.
    if (ctx->hist_nbins == 0)
        jpeghdr_comp_histo(ctx, 2048, 1e-10f, 1e10f);
    int n = ctx->hist_nbins;
    double sum = 0;
    uint64_t N = 0;
    for (int i = 0; i < n; i++) {
        sum += static_cast<double>(ctx->histo[i]) * bin_centre(ctx, i);
        N += ctx->histo[i];
    }
    jpeghdr_alloc_tmi(ctx);
    double L, low, high;
    if (N == 0) {
        L = low = high = n > 0 ? bin_centre(ctx, 0) : std::log(1e-10);
    } else {
        L = sum / static_cast<double>(N);
        // Skips about 0.5 percent of the pixels at the dark end and 0.05 percent at the bright
        // end. With N at least 1 neither cut exceeds N, so both walks stop on a real bin.
        low = bin_centre(ctx, walk_cut(ctx, static_cast<int64_t>(N / 200 + 1), true));
        high = bin_centre(ctx, walk_cut(ctx, static_cast<int64_t>(N / 2000 + 1), false));
    }
    double Ymax = std::exp(high);
    Mapping m;
    // A range of at most 4 natural-log units, about 55 to 1, is only scaled, with Ymax going to
    // 0.7. This branch also catches high == low, which would divide by zero below.
    if (high - low <= 4) {
        m.linear = true;
        m.scale = 0.7 / Ymax;
    } else {
        m.linear = false;
        // The log average maps to a key that follows its place in the range: with low = -4 and
        // high = 4, L = 0 gives 0.18 and L = 2 gives 0.36.
        double key = 0.18 * std::pow(4.0, (2 * L - low - high) / (high - low));
        m.scale = key / std::exp(L);
    }
    double f = gamut_search(ctx, m, Ymax);
    JhCodeTable tab;
    jh_code_table(&tab, ctx->gamma);
    int w = static_cast<int>(ctx->cinfo.image_width), h = static_cast<int>(ctx->cinfo.image_height);
    std::vector<int16_t> buckets;
    if (static_cast<double>(w) * h >= BUCKET_TABLE_MIN_PIXELS)
        bucket_codes(&buckets, m, f, tab);
    unsigned char* out = ctx->tmi;
    JhRows rows(w);
    for (int y = 0; y < h; y++) {
        const float* lum = rows.lum(ctx, y);
        for (int x = 0; x < w; x++, out++) {
            float Y = lum[x];
            // Also sends NaN to code 0 and keeps negative values away from float_bucket.
            if (!(Y > JPEGHDR_BLACK)) {
                *out = 0;
                continue;
            }
            if (!buckets.empty()) {
                int c = buckets[float_bucket(Y)];
                if (c >= 0) {
                    *out = static_cast<unsigned char>(c);
                    continue;
                }
            }
            *out = map_code(m, Y, f, tab);
        }
    }
}
