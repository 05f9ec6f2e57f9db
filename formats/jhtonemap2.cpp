// JPEG-HDR multiscale tone mapping: a histogram-adjustment curve on a
// 16-bit log-luminance image, its compression blurred over a pyramid of
// scales so local detail survives, then a white point that keeps most
// sampled colours codable.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "jhinternal.h"
#include "jrandom.h"
#include "phisto.h"
#include "piresamp.h"

namespace {

// Compresses luminance in a 16-bit log image and writes the result to ctx->tmi. A tone curve built
// from the histogram gives each pixel a log ratio between display and scene; these ratios, not the
// pixels, are blended over a pyramid and added back to the log image. A white point is then raised
// until enough sampled pixels fit, and a table turns log codes into bytes. Buffers live in one
// MSWork that error exits release. Images whose range is too narrow for the curve go to the
// default operator instead.
const int NCODES = 65536;
const int C1 = 32768;                 // code of luminance 1
const double DISPLAY_RANGE = 3.8;     // natural-log units of the tone curve
const int GAMT_GOAL = 99;             // percent codable in the YCbCr cube
const int REND_GOAL = 98;             // percent within the display range
// Upper limit for each channel in display_ok.
const float REND_GAMT[3] = {1, 1, 1};
const float LN10 = 2.3025851f;

// The code scale spans 20 decades up from 1e-10, about 3277 codes per decade. Images keep a
// pointer to this object, so it must outlive them.
const _ImgColorSpace logSpace = {IDTushort, IPFgray, 1, 20.f, 1e-10f,
                                 {{1.f / 3, 1.f / 3}, {0, 0}, {0, 0}, {0, 0}}};

// Must be zeroed before use, since free_work may run at any stage and releases every member.
struct MSWork {
    _ImgStruct log;
    _ImgStruct copy;
    uint16_t* T;
    float* lum;
    unsigned char* B;
    unsigned char* mask;
};

void free_work(MSWork& wk)
{
    PfreeImage(&wk.log);
    PfreeImage(&wk.copy);
    free(wk.T);
    free(wk.lum);
    free(wk.B);
    free(wk.mask);
    // Clearing the pointers keeps a second call from freeing the same blocks again.
    std::memset(&wk, 0, sizeof wk);
}

[[noreturn]] void fail(jpeghdr_compress_ptr ctx, MSWork& wk, int which)
{
    // The work buffers go first because the error exit does not come back to free them.
    free_work(wk);
    ERREXIT1(jh_common(ctx), JERR_OUT_OF_MEMORY, which);
    abort(); // not reached: the error exit does not return
}

bool new_image(_ImgStruct* im, int w, int h)
{
    im->xres = w;
    im->yres = h;
    im->csp = &logSpace;
    im->rowsize = 0;
    im->mobj = nullptr;
    im->img = nullptr;
    return PnewImage(im, 0) != 0;
}

uint16_t* row16(const _ImgStruct& im, int y)
{
    // rowsize is in bytes, so the offset is applied before the cast.
    return reinterpret_cast<uint16_t*>(im.img + static_cast<ptrdiff_t>(y) * im.rowsize);
}

int clamp_code(long v) { return v < 0 ? 0 : v >= NCODES ? NCODES - 1 : static_cast<int>(v); }

uint16_t log_code(float Y)
{
    // Code 0 takes black and NaN, and the top code 1e10 and above; both are left out of the
    // histogram. Y = 1 gives 32767.
    if (!(Y > JPEGHDR_BLACK))
        return 0;
    float L = std::log10(Y) + 10;
    if (L >= 20)
        return NCODES - 1;
    return static_cast<uint16_t>(L * 65535 / 20);
}

// Fills the log image; mn and mx get the extreme codes between 0 and the
// top. The row buffers are gone before any error exit.
void log_rows(jpeghdr_compress_ptr ctx, MSWork& wk, int w, int h, int* mn, int* mx)
{
    JhRows rows(w);
    for (int y = 0; y < h; y++) {
        uint16_t* row = row16(wk.log, y);
        const float* lum = rows.lum(ctx, y);
        for (int x = 0; x < w; x++) {
            uint16_t c = log_code(lum[x]);
            row[x] = c;
            if (c != 0 && c != NCODES - 1) {
                if (c < *mn)
                    *mn = c;
                if (c > *mx)
                    *mx = c;
            }
        }
    }
}

// Log image, its histogram in the context, and the darkest half percent
// raised.
void get_log_image(jpeghdr_compress_ptr ctx, MSWork& wk, int w, int h)
{
    if (!new_image(&wk.log, w, h))
        fail(ctx, wk, 217);
    // Starting with the limits crossed lets mx < mn show that no pixel had a code between the two
    // extremes.
    int mn = NCODES - 1, mx = 0;
    log_rows(ctx, wk, w, h, &mn, &mx);
    // Used only to drop the old histogram, so the early return below leaves zero bins.
    jpeghdr_comp_histo(ctx, 0, 0, 0);
    if (mx < mn)
        fail(ctx, wk, 218);
    // One bin per 32 codes: four decades, 13107 codes, give 409 bins.
    int nbins = ((mx - mn) * 2048) >> 16;
    // Fewer than 32 valid codes: no bins; the narrow range goes to the
    // default operator.
    if (nbins < 1)
        return;
    // Plain calloc instead of jh_alloc, so that a failure goes through fail and releases the log
    // image.
    ctx->histo = static_cast<uint64_t*>(calloc(static_cast<size_t>(nbins), sizeof(uint64_t)));
    if (ctx->histo == nullptr)
        fail(ctx, wk, 218);
    ctx->hist_nbins = nbins;
    ctx->hist_lmin = LN10 * (mn * 20.f / 65535 - 10);
    ctx->hist_lmax = LN10 * (mx * 20.f / 65535 - 10);
    for (int y = 0; y < h; y++) {
        const uint16_t* row = row16(wk.log, y);
        for (int x = 0; x < w; x++) {
            int c = row[x];
            if (c == 0 || c == NCODES - 1)
                continue;
            // The + 1 in the divisor keeps c == mx inside the last bin.
            ctx->histo[(c - mn) * nbins / (mx - mn + 1)]++;
            ctx->hist_total++;
        }
    }
    int64_t cut = static_cast<int64_t>(ctx->hist_total / 200);
    int i = 0;
    // Stops just past the bin where the running count exceeds 0.5 percent. That bin's lower edge
    // becomes the floor, which also lifts pixels of code 0. The histogram keeps the counts from
    // before the lift.
    while (cut >= 0 && i < nbins)
        cut -= static_cast<int64_t>(ctx->histo[i++]);
    int mnp = mn + (i - 1) * (mx - mn) / nbins;
    for (int y = 0; y < h; y++) {
        uint16_t* row = row16(wk.log, y);
        for (int x = 0; x < w; x++)
            if (row[x] < mnp)
                row[x] = static_cast<uint16_t>(mnp);
    }
}

// The histogram-adjustment tone curve; 0 sends the image to the default
// operator.
int comp_tmap(jpeghdr_compress_ptr ctx, uint16_t* T)
{
    int n = ctx->hist_nbins;
    double delta = static_cast<double>(ctx->hist_lmax) - ctx->hist_lmin;
    // A scene range within 3.8 natural-log units, about 45 to 1, needs no curve.
    if (!(delta > DISPLAY_RANGE) || n < 1)
        return 0;
    // The trimming works on a copy, because the default operator may still read ctx->histo.
    uint64_t* h = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * n));
    if (h == nullptr)
        return 0;
    std::memcpy(h, ctx->histo, sizeof(uint64_t) * n);
    uint64_t remaining = ctx->hist_total;
    for (int round = 0; round < 10000; round++) {
        // A bin at the ceiling gives the curve a slope of 1, so contrast is not raised above that
        // of the scene. With 10000 pixels left, delta = 7.6 and 100 bins, the ceiling is 200.
        // Trimming lowers the total and with it the ceiling, so it repeats until a round removes
        // at most 1 percent of the pixels.
        uint64_t ceiling =
            static_cast<uint64_t>(static_cast<double>(remaining) * delta / (DISPLAY_RANGE * n) + 0.5);
        uint64_t sum = 0;
        for (int i = 0; i < n; i++) {
            if (h[i] > ceiling) {
                sum += h[i] - ceiling;
                h[i] = ceiling;
            }
        }
        remaining -= sum;
        if (sum <= ctx->hist_total / 100)
            break;
    }
    // The counts become running sums; the last one equals remaining.
    for (int i = 1; i < n; i++)
        h[i] += h[i - 1];
    if (remaining == 0) {
        free(h);
        return 0;
    }
    const int l = C1;
    // m is 27360, or 5408 codes below l, which is 3.8 natural-log units on this scale. The
    // constant is written out, so a change to DISPLAY_RANGE must be made here too.
    const int m = static_cast<int>(-108155.30667367348 / 20 + l);
    double o = static_cast<double>(l - m) / static_cast<double>(remaining);
    double step = 20 * (std::log(10.0) / 65536);
    for (int i = 0; i < NCODES; i++) {
        // r is the bin position of the centre of code i. Codes below the histogram get m and codes
        // above it l; in between, the running sums are interpolated: sums 10 and 30 with r = 1.5
        // give 20.
        double r = (std::log(1e-10) + step * (i + 0.5) - ctx->hist_lmin) * n / delta;
        if (r <= 0) {
            T[i] = static_cast<uint16_t>(m);
            continue;
        }
        int k = static_cast<int>(r);
        if (k >= n) {
            T[i] = static_cast<uint16_t>(l);
            continue;
        }
        double a = r - k;
        double hk1 = k > 0 ? static_cast<double>(h[k - 1]) : 0;
        T[i] = static_cast<uint16_t>(clamp_code(
            static_cast<long>((static_cast<double>(h[k]) * a + (1 - a) * hk1) * o + m + 0.5)));
    }
    free(h);
    return 1;
}

double get_level_gamma(int level, int nlevels)
{
    // The shares of levels 1 to nlevels add up to 1: four levels get 0.1, 0.2, 0.3 and 0.4, the
    // largest at full resolution.
    return 2.0 * level / (static_cast<double>(nlevels) * (nlevels + 1));
}

// Replaces img by a weighted sum of itself and its blurred versions. Each call weights its own
// scale, lets the recursion do the same to a half-size copy, and adds that enlarged result.
// Because the shares sum to 1, a flat image keeps its value, apart from rounding. A return of 0
// means that an image could not be made or resized.
int comp_multiscale(_ImgStruct* img, int level, int nlevels)
{
    double g = get_level_gamma(level, nlevels);
    int w = img->xres, h = img->yres;
    if (level <= 1) {
        for (int y = 0; y < h; y++) {
            uint16_t* row = row16(*img, y);
            for (int x = 0; x < w; x++)
                row[x] = static_cast<uint16_t>(clamp_code(static_cast<long>((row[x] - C1) * g + C1 + 0.5)));
        }
        return 1;
    }
    _ImgStruct half = {}, up = {};
    // The order matters: the half-size image must be finished before it is enlarged, and the first
    // failure skips the rest.
    bool ok = new_image(&half, w >> 1, h >> 1) && PsizeImage(&half, img, IRBgaussian) &&
              comp_multiscale(&half, level - 1, nlevels) && new_image(&up, w, h) &&
              PsizeImage(&up, &half, IRBlinear);
    PfreeImage(&half);
    if (ok) {
        for (int y = 0; y < h; y++) {
            uint16_t* row = row16(*img, y);
            const uint16_t* u = row16(up, y);
            // u already carries the C1 offset from the level below, so it is not added again here.
            for (int x = 0; x < w; x++)
                row[x] = static_cast<uint16_t>(clamp_code(static_cast<long>((row[x] - C1) * g + u[x] + 0.5)));
        }
    }
    PfreeImage(&up);
    return ok ? 1 : 0;
}

void local_compression(jpeghdr_compress_ptr ctx, MSWork& wk, int w, int h)
{
    if (!new_image(&wk.copy, w, h))
        fail(ctx, wk, 219);
    for (int y = 0; y < h; y++) {
        const uint16_t* src = row16(wk.log, y);
        uint16_t* dst = row16(wk.copy, y);
        // Stores the log ratio of display to scene around C1, so that no change reads as 32768.
        for (int x = 0; x < w; x++)
            dst[x] = static_cast<uint16_t>(wk.T[src[x]] + C1 - src[x]);
    }
    int levels = 1;
    // A side of 8 gives three levels, at 8, 4 and 2; stopping at 2 keeps each halved side at least
    // 1.
    for (int lw = w, lh = h; lw > 2 && lh > 2; lw /= 2, lh /= 2)
        levels++;
    if (!comp_multiscale(&wk.copy, levels, levels))
        fail(ctx, wk, 220);
    for (int y = 0; y < h; y++) {
        uint16_t* dst = row16(wk.log, y);
        const uint16_t* b = row16(wk.copy, y);
        // Where the blended ratio equals the pixel's own, this gives exactly T of the old code.
        // Elsewhere detail keeps more of its scene contrast. From here on wk.log holds display
        // luminance.
        for (int x = 0; x < w; x++)
            dst[x] = static_cast<uint16_t>(dst[x] + b[x] - C1);
    }
    PfreeImage(&wk.copy);
}

bool display_ok(const float rgb[3])
{
    return rgb[0] <= REND_GAMT[0] && rgb[1] <= REND_GAMT[1] && rgb[2] <= REND_GAMT[2];
}

// Raises the white point hi until goal percent of the sampled pixels pass.
int white_pass(jpeghdr_compress_ptr ctx, MSWork& wk, int w, int h, int goal, bool gamut, int hi)
{
    size_t rowbytes = static_cast<size_t>(w + 7) / 8;
    // A set bit marks a pixel as settled, either left out of the sample or already passed.
    // Clearing makes the second pass judge all its pixels afresh.
    std::memset(wk.mask, 0, rowbytes * h);
    double n = static_cast<double>(w) * h;
    if (n > 400000) {
        long thresh = static_cast<long>(0.5 + 400000 * 2147483647.0 / n);
        // n now counts only the sampled pixels, so the goal is a percentage of the sample.
        n = 0;
        JrState rng = jr_state();
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                if (jr_next(rng) > thresh)
                    wk.mask[y * rowbytes + x / 8] |= static_cast<unsigned char>(1 << (x & 7));
                else
                    n++;
            }
        jr_state() = rng;
    }
    double k = 0;
    do {
        // The step grows with the shortfall: goal 99 with 90 percent passed raises hi by 298
        // codes. While the goal is unmet the step exceeds 1, so hi keeps moving.
        if (k > 0)
            hi = static_cast<int>(1 + static_cast<float>((goal - 99.9 * k / n) * 655.36 / 20) + hi);
        for (int y = 0; y < h; y++) {
            unsigned char* mrow = wk.mask + y * rowbytes;
            const uint16_t* row = row16(wk.log, y);
            for (int x = 0; x < w; x++) {
                // Skips eight settled pixels at a time; the bound leaves the last byte of the row
                // to the bit test.
                if ((x & 7) == 0)
                    while (x + 8 < w && mrow[x / 8] == 255)
                        x += 8;
                unsigned char bit = static_cast<unsigned char>(1 << (x & 7));
                if (mrow[x / 8] & bit)
                    continue;
                // Shifts the scale so that code hi reads as luminance 1. Raising hi only dims a
                // pixel, which is why those that passed are not tested again.
                float Yp = wk.lum[clamp_code(static_cast<long>(row[x]) + C1 - hi)];
                bool pass = Yp <= 0.072f;
                if (!pass) {
                    float rgb[3];
                    jh_fetch(ctx, x, y, rgb);
                    float Y = jpeghdr_lum(rgb);
                    // Black passes at once, which also keeps the division below away from zero.
                    if (!(Y > JPEGHDR_BLACK)) {
                        pass = true;
                    } else {
                        float s = Yp / Y;
                        for (float& c : rgb)
                            c *= s;
                        pass = gamut ? jpeghdr_in_gamut(ctx, rgb) != 0 : display_ok(rgb);
                    }
                }
                if (pass) {
                    mrow[x / 8] |= bit;
                    k++;
                }
            }
        }
    } while (goal * 0.01 * n > k);
    return hi;
}

void white_point(jpeghdr_compress_ptr ctx, MSWork& wk, int w, int h)
{
    const float pct[2] = {0, REND_GOAL};
    uint16_t pc[2] = {0, NCODES - 1};
    // The starting white point is the 98th percentile and the black point the minimum, or the
    // curve's lowest output if that is lower.
    PcomputePercentiles(pc, pct, 2, &wk.log, PHClum);
    int lo = pc[0] < wk.T[0] ? pc[0] : wk.T[0];
    int hi = pc[1];
    wk.mask = static_cast<unsigned char*>(malloc(static_cast<size_t>(w + 7) / 8 * h));
    wk.lum = static_cast<float*>(malloc(sizeof(float) * NCODES));
    wk.B = static_cast<unsigned char*>(malloc(NCODES));
    if (wk.mask == nullptr || wk.lum == nullptr || wk.B == nullptr)
        fail(ctx, wk, 221);
    for (int i = 0; i < NCODES; i++)
        wk.lum[i] = 1e-10f * std::exp((i + 0.5f) * (20.f / 65536) * LN10);
    // Both passes read wk.lum and the final wk.log. The second starts from the first one's hi and
    // can only raise it, so the first goal still holds.
    hi = white_pass(ctx, wk, w, h, GAMT_GOAL, true, hi);
    hi = white_pass(ctx, wk, w, h, REND_GOAL, false, hi);
    free(wk.mask);
    // Cleared so that free_work does not free it again.
    wk.mask = nullptr;
    double d = wk.lum[clamp_code(static_cast<long>(lo) + C1 - hi)];
    // The cap keeps 1 / (1 - d) finite, at 1000 or less.
    if (!(d < 0.999))
        d = 0.999;
    double e = 1 / (1 - d), p = 1.0 / ctx->gamma;
    for (long c = 0; c < NCODES; c++) {
        if (c >= hi) {
            wk.B[c] = 255;
        } else if (c > lo) {
            // Stretches luminance d to 1 over 0 to 1 before the gamma: with d near 0 and gamma 2,
            // luminance 0.25 gives 128. A value below d can make pow return NaN, which the negated
            // test turns into 0.
            double v = 256.0 * std::pow((wk.lum[clamp_code(c + C1 - hi)] - d) * e, p);
            wk.B[c] = !(v > 0) ? 0 : v > 255 ? 255 : static_cast<unsigned char>(v);
        } else {
            wk.B[c] = 0;
        }
    }
}

} // namespace

void jpeghdr_tonemap_multiscale(jpeghdr_compress_ptr ctx)
{
    int w = static_cast<int>(ctx->cinfo.image_width), h = static_cast<int>(ctx->cinfo.image_height);
    if (w == 0 || h == 0)
        return;
    MSWork wk;
    std::memset(&wk, 0, sizeof wk);
    // Done while wk is still empty, so an error exit here leaves no work buffers behind.
    jpeghdr_alloc_tmi(ctx);
    get_log_image(ctx, wk, w, h);
    wk.T = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * NCODES));
    // Failing to allocate T also falls back instead of raising an error. The default operator then
    // reuses the histogram in the context if it has bins, and otherwise builds its own.
    if (wk.T == nullptr || !comp_tmap(ctx, wk.T)) {
        free_work(wk);
        jpeghdr_tonemap_default(ctx);
        return;
    }
    local_compression(ctx, wk, w, h);
    white_point(ctx, wk, w, h);
    for (int y = 0; y < h; y++) {
        const uint16_t* row = row16(wk.log, y);
        unsigned char* out = ctx->tmi + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++)
            out[x] = wk.B[row[x]];
    }
    free_work(wk);
}
