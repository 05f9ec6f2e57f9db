// JPEG-HDR compressor: ratio image in APP11 segments, then the tone-mapped
// main image.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>

#include "jhinternal.h"
#include "jrandom.h"
#include "jstreamsrc.h"

namespace {

// Lowest code of a pixel that is not black. Code 0 is kept free as the mark for black, which the
// later passes test for.
const int MIN_CODE = 20;
// The text ends in a line with a tilde; write_segments also stores its terminating zero byte, and
// the ratio image data follows directly after that.
const char* const HEADER_FMT = "ver=%d\n ln0=%f, ln1=%f, s2n=%e alp=%f bet=%f cor=%d\n~";
const char* const EXT_FMT = "ext=%d\n~";
const char SEG_TAG[] = "HDR_RI ";
// Length without the terminating zero: the parameter text overwrites that position.
const int SEG_TAG_LEN = 7;

// Image size and code-to-luminance table, filled once in jpeghdr_do_compress and then read by the
// passes over the image.
struct Frame {
    int w, h;
    float T[256]; // linear luminance of each tone-mapped code
};

// Strides are in bytes, so the address is formed on the byte pointer before the cast.
void cvt_floatRGB(float rgb[3], const hdr_image_s* im, int x, int y)
{
    const float* p = reinterpret_cast<const float*>(im->base + static_cast<ptrdiff_t>(y) * im->ystride +
                                                    static_cast<ptrdiff_t>(x) * im->xstride);
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
}

void cvt_doubleRGB(float rgb[3], const hdr_image_s* im, int x, int y)
{
    const double* p = reinterpret_cast<const double*>(
        im->base + static_cast<ptrdiff_t>(y) * im->ystride + static_cast<ptrdiff_t>(x) * im->xstride);
    rgb[0] = static_cast<float>(p[0]);
    rgb[1] = static_cast<float>(p[1]);
    rgb[2] = static_cast<float>(p[2]);
}

// Keeps the caller's pointer without copying the pixels, so they must stay valid until compression
// has finished. Rows are taken as packed, psize bytes per pixel.
void set_source(jpeghdr_compress_ptr ctx, const void* p, int w, int h, int psize, hdr_getval_f fn)
{
    if (p == nullptr || w < 1 || h < 1)
        ERREXIT(jh_common(ctx), JERR_EMPTY_IMAGE);
    ctx->cinfo.image_width = static_cast<JDIMENSION>(w);
    ctx->cinfo.image_height = static_cast<JDIMENSION>(h);
    ctx->image.base = static_cast<const unsigned char*>(p);
    ctx->image.xstride = psize;
    ctx->image.ystride = psize * w;
    ctx->image.getval = fn;
    ctx->image.userdata = nullptr;
}

bool in_unit(float v) { return v >= 0.9999f && v <= 1.0001f; }

// Equal steps of 1/256, so 0.5 gives 128. The negated test sends NaN to 0 along with zero and
// negative values, and 1 is caught before it could give 256.
unsigned char to_byte(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<unsigned char>(std::floor(256 * v));
}

// The sRGB curve, mirrored for negative values so that channels outside the gamut keep their sign
// until the YCbCr sums are formed.
float srgb_encode(float c)
{
    if (c < -0.0031308f)
        return 0.055f - 1.055f * std::pow(-c, 0.41666666f);
    if (c <= 0.0031308f)
        return 12.92f * c;
    return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

// x^0.41666666 for a positive normal float as 2^(e * p) times the mantissa's
// power, the latter interpolated in a table; relative error below 1e-7.
struct PowTable {
    static const int MBITS = 10;
    double ex[256];
    // One entry beyond the last interval, because interpolation reads man[i + 1] with i up to
    // 1023.
    double man[(1 << MBITS) + 1];
    PowTable()
    {
        // The float constant is widened on purpose to match the exponent of srgb_encode; a more
        // exact 5/12 would be a slightly different curve.
        const double p = 0.41666666f;
        for (int e = 0; e < 256; e++)
            ex[e] = std::pow(2.0, (e - 127) * p);
        for (int i = 0; i <= (1 << MBITS); i++)
            man[i] = std::pow(1 + static_cast<double>(i) / (1 << MBITS), p);
    }
    // The argument must be positive: a sign bit would push the exponent index past 255. For 3.0
    // the exponent field is 128 and the mantissa 1.5, so i is 512 and t is 0, giving 2^p * 1.5^p =
    // 3^p.
    inline double operator()(float x) const
    {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        uint32_t m = b & 0x7FFFFF;
        int i = static_cast<int>(m >> (23 - MBITS));
        double t = static_cast<double>(m & ((1u << (23 - MBITS)) - 1)) / (1 << (23 - MBITS));
        return ex[b >> 23] * (man[i] + t * (man[i + 1] - man[i]));
    }
};

const PowTable& pow_table()
{
    static const PowTable tab;
    return tab;
}

// Bounds far above the table's error plus the float roundings of the exact
// path, so that a value this far from every byte boundary has the exact
// path's byte. The weights of each sum have absolute values summing to 1.
const double ENC_REL_ERR = 1e-6;
const double SUM_REL_ERR = 1e-6;
const float ENC_MAX = 1e18f; // beyond: the exact path

// srgb_encode in double from the table; false when out of the table's range.
inline bool srgb_encode_approx(const PowTable& tab, float c, double* v)
{
    if (c < -0.0031308f) {
        if (!(c > -ENC_MAX))
            return false;
        *v = 0.055f - 1.055f * tab(-c);
    } else if (c <= 0.0031308f) {
        *v = 12.92f * static_cast<double>(c);
    } else {
        // NaN fails both comparisons above and arrives here; the negated test refuses it together
        // with infinity and huge values.
        if (!(c < ENC_MAX))
            return false;
        *v = 1.055f * tab(c) - 0.055f;
    }
    return true;
}

// to_byte of v in *byte; false when v +- margin (in byte units) may give
// another byte. Without branches, as boundaries are rare.
inline bool sure_byte(double v, double margin, unsigned char* byte)
{
    double t = 256 * v;
    // Clamping keeps the conversion to int in range. Both limits lie half a step from a boundary,
    // so values far outside still count as sure and become 0 or 255.
    t = t < -0.5 ? -0.5 : t;
    t = t > 256.5 ? 256.5 : t;
    // Truncation equals floor for positive numbers, and t + 1 is at least 0.5 after the clamp.
    int k = static_cast<int>(t + 1) - 1; // floor
    double frac = t - k;
    k = k < 0 ? 0 : k > 255 ? 255 : k;
    *byte = static_cast<unsigned char>(k);
    // A value on a boundary is refused: v = 0.5 gives t = 128 and frac = 0. Grey pixels have both
    // chroma sums there, so they take the exact path.
    return (frac > margin) & (frac < 1 - margin);
}

// The bytes of jpeghdr_rgb2ycc without a power per channel when no
// rounding boundary is near; false leaves the exact path to decide.
bool rgb2ycc_fast(const float rgb[3], unsigned char ycc[3])
{
    const PowTable& tab = pow_table();
    double r, g, b;
    if (!srgb_encode_approx(tab, rgb[0], &r) || !srgb_encode_approx(tab, rgb[1], &g) ||
        !srgb_encode_approx(tab, rgb[2], &b))
        return false;
    double ar = std::fabs(r), ag = std::fabs(g), ab = std::fabs(b);
    // The largest channel bounds the weighted sums; the added 0.56 covers the constants 0.5 and
    // 0.055. With a largest channel of 1 the margin is 256 * 2e-6 * 1.56, about 0.0008 of a code.
    double mag = (ar > ag ? (ar > ab ? ar : ab) : (ag > ab ? ag : ab)) + 0.56;
    double margin = 256 * (ENC_REL_ERR + SUM_REL_ERR) * mag;
    // The three bytes are written even when one of them is unsure, so after false the caller must
    // replace the whole triple.
    bool ok = sure_byte(0.299f * r + 0.587f * g + 0.114f * b, margin, &ycc[0]);
    ok &= sure_byte(-0.16874f * r - 0.33126f * g + 0.5f * b + 0.5f, margin, &ycc[1]);
    ok &= sure_byte(0.5f * r - 0.41869f * g - 0.08131f * b + 0.5f, margin, &ycc[2]);
    return ok;
}

// Defines the result that rgb2ycc_fast has to reproduce. A change to a weight, an offset or the
// curve must be made in both.
void rgb2ycc_exact(const float rgb[3], unsigned char ycc[3])
{
    float r = srgb_encode(rgb[0]), g = srgb_encode(rgb[1]), b = srgb_encode(rgb[2]);
    ycc[0] = to_byte(0.299f * r + 0.587f * g + 0.114f * b);
    ycc[1] = to_byte(-0.16874f * r - 0.33126f * g + 0.5f * b + 0.5f);
    ycc[2] = to_byte(0.5f * r - 0.41869f * g - 0.08131f * b + 0.5f);
}

// Raises codes below the minimum; refuses a plane with nothing above it.
void check_tonemap(jpeghdr_compress_ptr ctx, const Frame& fr)
{
    if (ctx->tmi == nullptr)
        ERREXIT(jh_common(ctx), JERR_CONVERSION_NOTIMPL);
    bool any = false;
    size_t n = static_cast<size_t>(fr.w) * fr.h;
    // Works on the context's plane in place. A pixel at exactly MIN_CODE does not count as
    // content, so a plane with no code above 20 is refused.
    for (size_t i = 0; i < n; i++) {
        if (ctx->tmi[i] < MIN_CODE)
            ctx->tmi[i] = MIN_CODE;
        else if (ctx->tmi[i] > MIN_CODE)
            any = true;
    }
    if (!any)
        ERREXIT(jh_common(ctx), JERR_CONVERSION_NOTIMPL);
}

// Finds the range of ln(luminance / tone-mapped luminance) that the 256 ratio codes will span.
// Outliers are cut by luminance, not by ratio: pixels outside the range from Ylow to Yhigh have no
// influence on it.
void log_range(jpeghdr_compress_ptr ctx, const Frame& fr, float* ln0, float* ln1)
{
    if (ctx->hist_nbins == 0)
        jpeghdr_comp_histo(ctx, 2048, 1e-10f, 1e10f);
    int n = ctx->hist_nbins;
    double Ylow = 0, Yhigh = 0;
    if (n > 0) {
        double lmin = ctx->hist_lmin, lmax = ctx->hist_lmax;
        // One sample in 5000 is cut at each end, at least one: a million samples give 200. The
        // scans below stop in the bin where that many have been passed and take its centre.
        int64_t cut = static_cast<int64_t>(ctx->hist_total / 5000);
        if (cut < 1)
            cut = 1;
        int i = 0;
        for (int64_t c = cut; i < n; i++)
            if ((c -= static_cast<int64_t>(ctx->histo[i])) <= 0)
                break;
        Ylow = std::exp(lmin + (i + 0.5) / n * (lmax - lmin));
        int j = n - 1;
        for (int64_t c = cut; j >= 0; j--)
            if ((c -= static_cast<int64_t>(ctx->histo[j])) <= 0)
                break;
        Yhigh = std::exp(lmin + (j + 0.5) / n * (lmax - lmin));
    }
    // Starting both at 1 makes the measured range contain ratio 1, whose logarithm is 0, even if
    // no pixel qualifies.
    float rmin = 1, rmax = 1;
    JhRows rows(fr.w);
    for (int y = 0; y < fr.h; y++) {
        const float* lum = rows.lum(ctx, y);
        const unsigned char* codes = ctx->tmi + static_cast<size_t>(y) * fr.w;
        for (int x = 0; x < fr.w; x++) {
            float Y = lum[x];
            // Written as a negation so that a NaN luminance is skipped as well.
            if (!(Y >= Ylow && Y <= Yhigh))
                continue;
            float r = Y / fr.T[codes[x]];
            if (r < rmin)
                rmin = r;
            if (r > rmax)
                rmax = r;
        }
    }
    float l0 = std::log(rmin), l1 = std::log(rmax);
    // A narrow range is widened evenly to 2.5, which also keeps ratio_code from dividing by zero:
    // -0.5 to 1 becomes -1 to 1.5. A range above 16 gives up its low end, and ratios below it fall
    // to code 0.
    if (l1 - l0 < 2.5f) {
        float half = (2.5f - (l1 - l0)) * 0.5f;
        l0 -= half;
        l1 += half;
    } else if (l1 - l0 > 16.f) {
        l0 = l1 - 16.f;
    }
    *ln0 = l0;
    *ln1 = l1;
}

// Quantizes the logarithm of a ratio with random dither. Code v stands for the position v + 0.5,
// so with u spread evenly over 0 to 1 the position 10.3 becomes 10 in 80% of cases and 9 in 20%,
// which averages to 10.3 again.
unsigned char ratio_code(float r, float ln0, float ln1, JrState& rng)
{
    float f = (std::log(r) - ln0) * 256 / (ln1 - ln0);
    // These two limits keep the dithered result within 0 to 255; the negated test also turns NaN
    // into 0.
    if (!(f >= 0.5f))
        return 0;
    if (f >= 255.5f)
        return 255;
    double u = jr_next(rng) / 2147483648.0;
    return static_cast<unsigned char>(std::floor(f + 0.5 - u));
}

// Fills the full-size ratio image and marks black pixels. It must run after check_tonemap, which
// would raise the zero marks to MIN_CODE again.
void compute_subband(jpeghdr_compress_ptr ctx, const Frame& fr, float* ln0, float* ln1)
{
    log_range(ctx, fr, ln0, ln1);
    jpeghdr_comp_work& wk = ctx->work;
    // Held in the context's work area, so that free_work can release it after an error jump.
    wk.ratio = static_cast<unsigned char*>(
        jh_alloc(jh_common(ctx), static_cast<size_t>(fr.w), fr.h, 202));
    float l0 = *ln0, l1 = *ln1;
    JhRows rows(fr.w);
    // The generator runs on a local copy, stored back after the loop so that the next image
    // continues the sequence.
    JrState rng = jr_state();
    size_t k = 0;
    for (int y = 0; y < fr.h; y++) {
        const float* lum = rows.lum(ctx, y);
        for (int x = 0; x < fr.w; x++, k++) {
            float Y = lum[x];
            // Black and NaN luminances have no usable ratio. Code 0 makes resample_subband leave
            // the pixel alone and ldr_write output plain black.
            if (!(Y > JPEGHDR_BLACK)) {
                ctx->tmi[k] = 0;
                wk.ratio[k] = 0;
                continue;
            }
            wk.ratio[k] = ratio_code(Y / fr.T[ctx->tmi[k]], l0, l1, rng);
        }
    }
    jr_state() = rng;
}

// Reduces the ratio image; with pre-correction recomputes the codes
// against the ratio image as the decoder will enlarge it.
void resample_subband(jpeghdr_compress_ptr ctx, const Frame& fr, int sw, int sh, float ln0,
                      float ln1)
{
    jpeghdr_comp_work& wk = ctx->work;
    wk.small = static_cast<unsigned char*>(
        jh_alloc(jh_common(ctx), static_cast<size_t>(sw), sh, 203));
    jpeghdr_resample8(wk.ratio, fr.w, fr.h, wk.small, sw, sh);
    // The full-size buffer is reused for the enlarged copy, as its original contents are no longer
    // needed. Any other nonzero correction gets the smaller ratio image but keeps its codes.
    if (ctx->correction == 1) {
        jpeghdr_resample8(wk.small, sw, sh, wk.ratio, fr.w, fr.h);
        JhCodeTable tab;
        jh_code_table(&tab, ctx->gamma);
        // The enlarged ratio is a byte, so its ratio takes one of 256 values.
        double ratio_of[256];
        // Inverse of ratio_code, taken at the centre of each code's interval; both must use the
        // same ln0 and ln1.
        for (int v = 0; v < 256; v++)
            ratio_of[v] = std::exp(ln0 + (v + 0.5) / 256 * (ln1 - ln0));
        size_t k = 0;
        JhRows rows(fr.w);
        for (int y = 0; y < fr.h; y++) {
            const float* lum = rows.lum(ctx, y);
            for (int x = 0; x < fr.w; x++, k++) {
                if (ctx->tmi[k] == 0)
                    continue;
                // Dividing by the enlarged ratio moves the loss from resampling into the main
                // image's code, so that code times ratio comes close to the source luminance
                // again.
                double L = lum[x] / ratio_of[wk.ratio[k]];
                int code = std::isnan(L) ? MIN_CODE : jh_code_quick(tab, L);
                // The lower limit keeps a dark pixel from turning into 0, the mark for black.
                ctx->tmi[k] = static_cast<unsigned char>(code <= MIN_CODE ? MIN_CODE : code);
            }
        }
    }
    // The small image takes over the ratio pointer, so the next stages read wk.ratio whether or
    // not it was reduced. Clearing small prevents a second free in free_work.
    free(wk.ratio);
    wk.ratio = wk.small;
    wk.small = nullptr;
}

// Clearing the pointer lets this run both at the normal end of compress_subband and from
// free_work.
void destroy_sub(jpeghdr_comp_work& wk)
{
    if (wk.sub != nullptr) {
        jpeg_destroy_compress(wk.sub);
        free(wk.sub);
        wk.sub = nullptr;
    }
}

// Compresses the ratio image into a temporary file; the nested compressor
// jumps to the context's target on error.
void compress_subband(jpeghdr_compress_ptr ctx, int sw, int sh, int qr)
{
    jpeghdr_comp_work& wk = ctx->work;
    // The file is kept in the work area, where write_segments closes it after use and free_work
    // does so after an error.
    wk.tmp = tmpfile();
    if (wk.tmp == nullptr)
        ERREXIT(jh_common(ctx), JERR_FILE_WRITE);
    wk.sub = static_cast<jpeg_compress_struct*>(
        jh_alloc(jh_common(ctx), 1, sizeof(jpeg_compress_struct), 202));
    jpeg_compress_struct* sub = wk.sub;
    // Sharing the error manager and client data leads errors of the nested compressor to the same
    // jump target as those of the main one.
    sub->err = ctx->cinfo.err;
    sub->client_data = ctx->cinfo.client_data;
    jpeg_create_compress(sub);
    jpeg_stdio_dest(sub, wk.tmp);
    sub->image_width = static_cast<JDIMENSION>(sw);
    sub->image_height = static_cast<JDIMENSION>(sh);
    sub->input_components = 1;
    sub->in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(sub);
    jpeg_set_quality(sub, qr, TRUE);
    jpeg_start_compress(sub, TRUE);
    for (int y = 0; y < sh; y++) {
        JSAMPROW row = wk.ratio + static_cast<size_t>(y) * sw;
        jpeg_write_scanlines(sub, &row, 1);
    }
    // Finishing flushes the stream and leaves its position at the end, from which
    // jpeghdr_do_compress takes the length.
    jpeg_finish_compress(sub);
    destroy_sub(wk);
}

// Starts the main image, whose rows ldr_write delivers already in YCbCr. It has to run before
// write_segments, because the library accepts markers only between the start and the first
// scanline.
void start_main(jpeghdr_compress_ptr ctx)
{
    jpeg_compress_struct* ci = &ctx->cinfo;
    // jpeg_set_defaults resets the density fields, so a density given with a unit is saved here
    // and put back afterwards.
    UINT8 unit = ci->density_unit;
    UINT16 xd = ci->X_density, yd = ci->Y_density;
    ci->input_components = 3;
    ci->in_color_space = JCS_YCbCr;
    jpeg_set_defaults(ci);
    if (unit != 0) {
        ci->density_unit = unit;
        ci->X_density = xd;
        ci->Y_density = yd;
    }
    jpeg_set_quality(ci, ctx->quality, TRUE);
    jpeg_start_compress(ci, TRUE);
}

// Splits the compressed ratio image over as many APP11 segments as it needs. The first carries the
// parameters, the following ones a running number from 1, and each repeats the tag.
void write_segments(jpeghdr_compress_ptr ctx, long length, float ln0, float ln1)
{
    jpeghdr_comp_work& wk = ctx->work;
    wk.segbuf = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), JPEGHDR_MAXSEG, 1, 204));
    char* text = reinterpret_cast<char*>(wk.segbuf) + SEG_TAG_LEN;
    const size_t textcap = 512 - SEG_TAG_LEN;
    std::memcpy(wk.segbuf, SEG_TAG, SEG_TAG_LEN);
    snprintf(text, textcap, HEADER_FMT, JPEGHDR_VERSION, static_cast<double>(ln0),
             static_cast<double>(ln1), static_cast<double>(ctx->s2n), static_cast<double>(ctx->alpha),
             static_cast<double>(ctx->beta), ctx->correction);
    long remaining = length;
    for (int ext = 1; remaining > 0; ext++) {
        // Tag, text and the text's zero byte. For "ext=1", the line break and the tilde this is 7
        // + 7 + 1 = 15 bytes, and the rest of the segment is free for data.
        size_t hdr = SEG_TAG_LEN + std::strlen(text) + 1;
        size_t want = JPEGHDR_MAXSEG - hdr;
        if (static_cast<long>(want) > remaining)
            want = static_cast<size_t>(remaining);
        size_t got = fread(wk.segbuf + hdr, 1, want, wk.tmp);
        if (got < 1)
            ERREXIT(jh_common(ctx), JERR_FILE_READ);
        jpeg_write_marker(&ctx->cinfo, JPEG_APP0 + 11, wk.segbuf, static_cast<unsigned>(hdr + got));
        // Counting what was really read lets a short read simply continue in another segment.
        remaining -= static_cast<long>(got);
        snprintf(text, textcap, EXT_FMT, ext);
    }
    fclose(wk.tmp);
    wk.tmp = nullptr;
    free(wk.segbuf);
    wk.segbuf = nullptr;
    free(wk.ratio);
    wk.ratio = nullptr;
}

// The row buffer holds the source row, its luminances and the YCbCr row,
// so that an error exit in the JPEG library leaves nothing unfreed.
void ldr_write(jpeghdr_compress_ptr ctx, const Frame& fr)
{
    jpeghdr_comp_work& wk = ctx->work;
    // 19 bytes per pixel: 12 for the source, 4 for the luminance and 3 for YCbCr. The floats come
    // first so that they stay aligned.
    wk.rowbuf = static_cast<unsigned char*>(
        jh_alloc(jh_common(ctx), static_cast<size_t>(fr.w), 4 * sizeof(float) + 3, 204));
    float* px = reinterpret_cast<float*>(wk.rowbuf);
    float* lum = px + static_cast<size_t>(fr.w) * 3;
    unsigned char* ycc = reinterpret_cast<unsigned char*>(lum + fr.w);
    bool desaturate = !(in_unit(ctx->alpha) && in_unit(ctx->beta));
    for (int y = 0; y < fr.h; y++) {
        const unsigned char* codes = ctx->tmi + static_cast<size_t>(y) * fr.w;
        jh_fetch_row(ctx, y, px);
        jh_lum_row(px, fr.w, lum);
        unsigned char* out = ycc;
        for (int x = 0; x < fr.w; x++, out += 3) {
            if (codes[x] == 0) {
                // Black in YCbCr: zero luma with both chroma bytes at their neutral 128.
                out[0] = 0;
                out[1] = out[2] = 128;
                continue;
            }
            const float* src = px + static_cast<size_t>(x) * 3;
            // Scales the three channels alike, which brings the pixel to the luminance of its
            // code. With gamma 2.2, code 128 stands for (128.5 / 256)^2.2, about 0.22, so a pixel
            // of luminance 4 is multiplied by about 0.055.
            float s = fr.T[codes[x]] / lum[x];
            float rgb[3] = {src[0] * s, src[1] * s, src[2] * s};
            if (desaturate)
                jpeghdr_desaturate(ctx, rgb);
            if (!rgb2ycc_fast(rgb, out))
                rgb2ycc_exact(rgb, out);
        }
        JSAMPROW row = ycc;
        jpeg_write_scanlines(&ctx->cinfo, &row, 1);
    }
    free(wk.rowbuf);
    wk.rowbuf = nullptr;
}

// Releases whatever a finished or interrupted compression still holds. Stages clear the pointers
// they have released, and the final memset makes a repeated call harmless.
void free_work(jpeghdr_comp_work& wk)
{
    destroy_sub(wk);
    if (wk.tmp != nullptr)
        fclose(wk.tmp);
    free(wk.ratio);
    free(wk.small);
    free(wk.segbuf);
    free(wk.rowbuf);
    std::memset(&wk, 0, sizeof wk);
}

} // namespace

void jh_fetch_row(jpeghdr_compress_ptr ctx, int y, float* rgb)
{
    const hdr_image_s& im = ctx->image;
    int w = static_cast<int>(ctx->cinfo.image_width);
    const unsigned char* row = im.base + static_cast<ptrdiff_t>(y) * im.ystride;
    size_t n = static_cast<size_t>(w) * 3;
    // Packed float or double pixels from the built-in getters are read directly; other layouts and
    // getters go pixel by pixel through jh_fetch.
    if (im.getval == cvt_floatRGB && im.xstride == 3 * sizeof(float)) {
        const float* p = reinterpret_cast<const float*>(row);
        for (size_t i = 0; i < n; i++)
            rgb[i] = jh_clean(p[i]);
    } else if (im.getval == cvt_doubleRGB && im.xstride == 3 * sizeof(double)) {
        const double* p = reinterpret_cast<const double*>(row);
        for (size_t i = 0; i < n; i++)
            rgb[i] = jh_clean(static_cast<float>(p[i]));
    } else {
        for (int x = 0; x < w; x++)
            jh_fetch(ctx, x, y, rgb + 3 * x);
    }
}

// The caller must have set cinfo.err beforehand, since the version and size checks already report
// through it.
void jpeghdr_CreateCompress(jpeghdr_compress_ptr ctx, int libjpeg_version, int jpeghdr_version,
                            size_t libjpeg_size, size_t ctx_size)
{
    if (jpeghdr_version != JPEGHDR_VERSION)
        ERREXIT2(jh_common(ctx), JERR_BAD_LIB_VERSION, JPEGHDR_VERSION, jpeghdr_version);
    if (ctx_size != sizeof(jpeghdr_compress_struct))
        ERREXIT2(jh_common(ctx), JERR_BAD_STRUCT_SIZE, static_cast<int>(sizeof(jpeghdr_compress_struct)),
                 static_cast<int>(ctx_size));
    // Clearing starts behind cinfo, which must therefore remain the first member; this keeps the
    // caller's error manager. It precedes jpeg_CreateCompress so that an error there leaves null
    // work pointers for cleanup.
    std::memset(reinterpret_cast<char*>(ctx) + sizeof(ctx->cinfo), 0,
                sizeof(jpeghdr_compress_struct) - sizeof(ctx->cinfo));
    ctx->gamma = 2.2f;
    ctx->quality = 90;
    ctx->correction = 1;
    ctx->alpha = ctx->beta = 1.0f;
    ctx->s2n = 0;
    jpeg_CreateCompress(&ctx->cinfo, libjpeg_version, libjpeg_size);
}

void jpeghdr_src_floatRGB(jpeghdr_compress_ptr ctx, const float* rgb, int w, int h)
{
    set_source(ctx, rgb, w, h, 3 * sizeof(float), cvt_floatRGB);
}

void jpeghdr_src_doubleRGB(jpeghdr_compress_ptr ctx, const double* rgb, int w, int h)
{
    set_source(ctx, rgb, w, h, 3 * sizeof(double), cvt_doubleRGB);
}

// The scale grows with quality and shrinks with the fourth root of the pixel count, within 0.25 to
// 0.8. At quality 90, 1024x1024 gives 65 / 70 * 0.25^0.25, about 0.657, hence 672x672. Very thin
// images keep at least one pixel per side.
void jpeghdr_ratio_size(int w, int h, int quality, int* sw, int* sh)
{
    double s = (quality - 25) / 70.0 * std::pow(262144.0 / (static_cast<double>(w) * h), 0.25);
    s = s < 0.25 ? 0.25 : s > 0.8 ? 0.8 : s;
    *sw = static_cast<int>(std::floor(w * s + 0.5));
    *sh = static_cast<int>(std::floor(h * s + 0.5));
    if (*sw < 1)
        *sw = 1;
    if (*sh < 1)
        *sh = 1;
}

// Raises the quality for a stronger reduction and for a wider log range. With q = 90, w = 1024, sw
// = 672 and a range of 2.5, rounded to 3, it is (270 + 137 + 54) / 5 = 92. sw must not be 0.
int jpeghdr_ratio_quality(int q, int w, int sw, float ln0, float ln1)
{
    int range = static_cast<int>(ln1 - ln0 + 0.5f);
    long qr = (3L * q + static_cast<long>(q) * w / sw + static_cast<long>(q) * range / 5) / 5;
    return qr > 100 ? 100 : static_cast<int>(qr);
}

// Runs the stages in the order their data requires: codes and ratios first, then the ratio stream
// in a temporary file, then the main JPEG with that stream in front of its rows. The tone-mapped
// plane in the context is changed on the way.
void jpeghdr_do_compress(jpeghdr_compress_ptr ctx)
{
    if (ctx->image.getval == nullptr || ctx->cinfo.image_width == 0 || ctx->cinfo.image_height == 0)
        ERREXIT(jh_common(ctx), JERR_EMPTY_IMAGE);
    Frame fr;
    fr.w = static_cast<int>(ctx->cinfo.image_width);
    fr.h = static_cast<int>(ctx->cinfo.image_height);
    check_tonemap(ctx, fr);
    for (int i = 0; i < 256; i++)
        fr.T[i] = static_cast<float>(std::pow((i + 0.5) / 256, static_cast<double>(ctx->gamma)));
    float ln0, ln1;
    compute_subband(ctx, fr, &ln0, &ln1);
    // High quality keeps the ratio image at full size. The field itself is changed because
    // write_segments records it in the header.
    if (ctx->quality > 94)
        ctx->correction = 0;
    int sw = fr.w, sh = fr.h;
    if (ctx->correction != 0) {
        jpeghdr_ratio_size(fr.w, fr.h, ctx->quality, &sw, &sh);
        resample_subband(ctx, fr, sw, sh, ln0, ln1);
    }
    int qr = jpeghdr_ratio_quality(ctx->quality, fr.w, sw, ln0, ln1);
    compress_subband(ctx, sw, sh, qr);
    // The length is needed to split the stream into segments; the rewind prepares the reads in
    // write_segments.
    long length = ftell(ctx->work.tmp);
    if (length <= 0 || fseek(ctx->work.tmp, 0, SEEK_SET) != 0)
        ERREXIT(jh_common(ctx), JERR_FILE_READ);
    start_main(ctx);
    write_segments(ctx, length, ln0, ln1);
    ldr_write(ctx, fr);
    jpeg_finish_compress(&ctx->cinfo);
}

// Also the cleanup after an error jump. The error manager pointer is cleared along with cinfo, so
// it must be set again before the context is reused.
void jpeghdr_destroy_compress(jpeghdr_compress_ptr ctx)
{
    free_work(ctx->work);
    std::memset(&ctx->image, 0, sizeof ctx->image);
    jpeghdr_comp_histo(ctx, 0, 0, 0);
    jpeghdr_free_tmi(ctx);
    jpeg_destroy_compress(&ctx->cinfo);
    std::memset(&ctx->cinfo, 0, sizeof ctx->cinfo);
}

// Blends each channel with the luminance. With alpha 1, beta 2, luminance 0.5 and a smallest
// channel of 0.1, s is 1 - 0.1 / 0.5 = 0.8, and that channel becomes 0.08 + 0.1 = 0.18.
void jpeghdr_desaturate(jpeghdr_compress_ptr ctx, float rgb[3])
{
    float Y = jpeghdr_lum(rgb);
    if ((in_unit(ctx->alpha) && in_unit(ctx->beta)) || Y <= JPEGHDR_BLACK)
        return;
    float s;
    if (in_unit(ctx->beta)) {
        s = ctx->alpha;
    } else {
        float m = std::fmin(rgb[0], std::fmin(rgb[1], rgb[2]));
        // Almost grey pixels stay as they are; otherwise the base of the power could reach 0,
        // which a beta below 1 would turn into infinity.
        if (Y - m <= 1e-4f)
            return;
        s = ctx->alpha * std::pow(1 - m / Y, ctx->beta - 1);
    }
    for (int c = 0; c < 3; c++)
        rgb[c] = s * rgb[c] + (1 - s) * Y;
}

void jpeghdr_rgb2ycc(const float rgb[3], unsigned char ycc[3])
{
    if (!rgb2ycc_fast(rgb, ycc))
        rgb2ycc_exact(rgb, ycc);
}

// Tests the final bytes after desaturation: 0 or 255 in any of them counts as clipped, so black is
// reported as outside too.
int jpeghdr_in_gamut(jpeghdr_compress_ptr ctx, const float rgb[3])
{
    float c[3] = {rgb[0], rgb[1], rgb[2]};
    unsigned char ycc[3];
    jpeghdr_desaturate(ctx, c);
    jpeghdr_rgb2ycc(c, ycc);
    for (int i = 0; i < 3; i++)
        if (ycc[i] == 0 || ycc[i] == 255)
            return 0;
    return 1;
}

// Writes the whole image and returns the file position after it, or 0 when an argument, the
// opening or the compression fails. A null path means standard output, which stays open.
long jpeghdr_write_memory(const char* path, const float* rgb, int w, int h, int quality,
                          int correction, float alpha, float beta, float s2n)
{
    if (rgb == nullptr || w <= 0 || h <= 0)
        return 0;
    FILE* fp = path == nullptr ? stdout : fopen(path, "wb");
    if (fp == nullptr)
        return 0;
    // Error exits come back here instead of ending the process.
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    // Volatile because it is changed after setjmp and must still be reliable after a jump back.
    // The static context and error structures keep their contents too, but allow just one call at
    // a time.
    volatile long result = 0;
    ctx.cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = jpeg_error_jump;
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof(ctx.cinfo), sizeof ctx);
        ctx.cinfo.client_data = &jump;
        jpeg_stdio_dest(&ctx.cinfo, fp);
        jpeghdr_src_floatRGB(&ctx, rgb, w, h);
        // Settings must follow jpeghdr_CreateCompress, which replaces them with defaults.
        ctx.s2n = s2n;
        ctx.quality = static_cast<int16_t>(quality);
        ctx.correction = correction;
        ctx.alpha = alpha;
        ctx.beta = beta;
        jpeghdr_tonemap_default(&ctx);
        jpeghdr_do_compress(&ctx);
        result = 1;
    }
    // Reached after success and after an error jump alike; the file is still open here, so its
    // position can be read below.
    jpeghdr_destroy_compress(&ctx);
    if (result != 0)
        result = fflush(fp) != 0 ? 0 : ftell(fp);
    if (fp != stdout)
        fclose(fp);
    return result;
}
