// 8-bit single-channel resampling for JPEG-HDR ratio images: Gaussian
// reduction and Catmull-Rom enlargement in fixed point.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeghdr.h"
#include "jrandom.h"

namespace {

// Resizes packed 8-bit planes in two passes per output row: source rows are first blended into a
// wider scratch row, which is then blended horizontally. The entry points check their arguments
// and send a reduction in either direction to the Gaussian, and the rest to a Catmull-Rom cubic.
// Column positions and weights are computed once per call and reused for each row. Scratch rows
// carry copies of their end samples, so the horizontal loops need no bounds tests.
struct Cubic {
    int16_t w[4];
};

// Catmull-Rom weights for offsets -1, 0, +1, +2; half is 512 for a sum of
// 1024, 128 for the older sum of 256.
Cubic cubic_weights(float a, float half)
{
    float a2 = a * a, a3 = a2 * a;
    Cubic c;
    // The outer weights are zero or negative for a in [0, 1) and the inner ones positive or zero,
    // so they round with -0.5 and +0.5: the cast cuts toward zero. For a = 0.5 and half = 512 the
    // weights are -64, 576, 576, -64, which sum to 1024.
    c.w[0] = static_cast<int16_t>((2 * a2 - a3 - a) * half - 0.5f);
    c.w[1] = static_cast<int16_t>(0.5f + (3 * a3 - 5 * a2 + 2) * half);
    c.w[2] = static_cast<int16_t>(0.5f + (4 * a2 - 3 * a3 + a) * half);
    c.w[3] = static_cast<int16_t>((a3 - a2) * half - 0.5f);
    return c;
}

Cubic comp_interp(float a) { return cubic_weights(a, 512.f); }
Cubic comp_interp_orig(float a) { return cubic_weights(a, 128.f); }

// A bare cast cuts toward zero, so a negative x is shifted down first: -0.25 becomes -1.249999 and
// yields -1.
int floor_pos(float x) { return x < 0 ? static_cast<int>(x - 0.999999f) : static_cast<int>(x); }

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool args_ok(const unsigned char* src, int sw, int sh, const unsigned char* dst, int dw, int dh)
{
    return src != nullptr && dst != nullptr && sw > 0 && sh > 0 && dw > 0 && dh > 0;
}

void bicubic8(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh)
{
    std::vector<int> fxs(static_cast<size_t>(dw));
    std::vector<Cubic> wx(static_cast<size_t>(dw));
    for (int j = 0; j < dw; j++) {
        // Pixel centres are aligned: with sw = 2 and dw = 4, j = 0 lands at -0.25, giving index -1
        // and fraction 0.75.
        float x = (j + 0.5f) * sw / dw - 0.5f;
        fxs[j] = floor_pos(x);
        wx[j] = comp_interp(x - fxs[j]);
    }
    JrState rng;
    // The fixed seed makes the dither the same on each call.
    jr_seed(rng, 1);
    std::vector<int> rb(static_cast<size_t>(sw) + 4);
    for (int i = 0; i < dh; i++) {
        float y = (i + 0.5f) * sh / dh - 0.5f;
        int fy = floor_pos(y);
        Cubic wy = comp_interp(y - fy);
        const unsigned char* rows[4];
        for (int t = 0; t < 4; t++)
            rows[t] = src + static_cast<size_t>(clampi(fy - 1 + t, 0, sh - 1)) * sw;
        for (int x = 0; x < sw; x++)
            rb[x + 2] = wy.w[0] * rows[0][x] + wy.w[1] * rows[1][x] + wy.w[2] * rows[2][x] +
                        wy.w[3] * rows[3][x];
        // Positions run from -1 to sw - 1 and the taps from one sample before to two after, hence
        // two copies at each end.
        rb[0] = rb[1] = rb[2];
        rb[sw + 2] = rb[sw + 3] = rb[sw + 1];
        unsigned char* out = dst + static_cast<size_t>(i) * dw;
        for (int j = 0; j < dw; j++) {
            const int* p = &rb[static_cast<size_t>(fxs[j] + 1)];
            const int16_t* w = wx[j].w;
            int v = p[0] * w[0] + p[1] * w[1] + p[2] * w[2] + p[3] * w[3];
            // Each pass scales by 1024, so v has 20 fraction bits. The cubic can overshoot, so
            // both ends are clamped; in between, a random amount dithers the fraction that the
            // shift drops.
            if (v <= 0)
                out[j] = 0;
            else if (v >= 255 << 20)
                out[j] = 255;
            else
                out[j] = static_cast<unsigned char>((v + jr_next(rng) / 2047) >> 20);
        }
    }
    // Code that draws from jr_state() afterwards continues from this call's last draw.
    jr_state() = rng;
}

void bicubic8orig(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh)
{
    std::vector<int> ixs(static_cast<size_t>(dw));
    std::vector<Cubic> wx(static_cast<size_t>(dw));
    for (int j = 0; j < dw; j++) {
        // Sample origins are aligned here, not centres: with sw = 2 and dw = 4, j = 3 lands at
        // 1.5. The index is exact integer arithmetic while x is a rounded float, so their
        // difference is clamped into [0, 1).
        float x = static_cast<float>(j) * sw / dw;
        ixs[j] = static_cast<int>(static_cast<int64_t>(j) * sw / dw);
        float a = x - ixs[j];
        wx[j] = comp_interp_orig(a < 0 ? 0 : a >= 1 ? 0.999999f : a);
    }
    std::vector<int> rb(static_cast<size_t>(sw) + 3);
    for (int i = 0; i < dh; i++) {
        float y = static_cast<float>(i) * sh / dh;
        int iy = static_cast<int>(static_cast<int64_t>(i) * sh / dh);
        float a = y - iy;
        Cubic wy = comp_interp_orig(a < 0 ? 0 : a >= 1 ? 0.999999f : a);
        const unsigned char* rows[4];
        for (int t = 0; t < 4; t++)
            rows[t] = src + static_cast<size_t>(clampi(iy - 1 + t, 0, sh - 1)) * sw;
        for (int x = 0; x < sw; x++)
            rb[x + 1] = wy.w[0] * rows[0][x] + wy.w[1] * rows[1][x] + wy.w[2] * rows[2][x] +
                        wy.w[3] * rows[3][x];
        // Positions start at 0 in this variant, so one copy on the left is enough; the right still
        // needs two.
        rb[0] = rb[1];
        rb[sw + 1] = rb[sw + 2] = rb[sw];
        unsigned char* out = dst + static_cast<size_t>(i) * dw;
        for (int j = 0; j < dw; j++) {
            const int* p = &rb[static_cast<size_t>(ixs[j])];
            const int16_t* w = wx[j].w;
            int v = p[0] * w[0] + p[1] * w[1] + p[2] * w[2] + p[3] * w[3];
            // Two passes at 256 leave 16 fraction bits, cut off without dither; 0xFFFFFF is the
            // largest v that still shifts to 255.
            out[j] = v <= 0 ? 0 : v > 0xFFFFFF ? 255 : static_cast<unsigned char>(v >> 16);
        }
    }
}

// Kernel radius in source pixels; at least 1 so that a direction enlarged
// more than threefold still has taps.
int gauss_radius(float s)
{
    // s is destination size over source size: 0.5 gives a radius of 3, while 4 gives 0, which is
    // raised to 1.
    int r = static_cast<int>(0.5f + 1.5f / s);
    return r < 1 ? 1 : r;
}

int gauss_weight(float d, int r)
{
    // d is measured in destination pixels. The peak is 32767 / r, so it fits an int16_t even at r
    // = 1.
    return static_cast<int>(0.5 + std::exp(-2.7777777f * d * d) * 32767 / r);
}

void gaussian8(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh)
{
    float sx = static_cast<float>(dw) / sw, sy = static_cast<float>(dh) / sh;
    int rx = gauss_radius(sx), ry = gauss_radius(sy);
    int ntap = 2 * rx + 1;
    std::vector<int> cis(static_cast<size_t>(dw));
    std::vector<int16_t> cw(static_cast<size_t>(dw) * ntap);
    std::vector<int64_t> csum(static_cast<size_t>(dw));
    for (int i = 0; i < dw; i++) {
        float c = (i + 0.5f) / sx;
        int ci = static_cast<int>(c);
        cis[i] = ci;
        int64_t sum = 0;
        for (int k = -rx; k <= rx; k++) {
            int w = gauss_weight((k + ci + 0.5f - c) * sx, rx);
            cw[static_cast<size_t>(i) * ntap + k + rx] = static_cast<int16_t>(w);
            sum += w;
        }
        // This arises when one axis grows strongly while the other shrinks: at sx = 10 and i = 0
        // the closest tap lies 4.5 destination pixels away and its weight rounds to 0.
        if (sum == 0) { // all taps vanish: take the nearest sample
            cw[static_cast<size_t>(i) * ntap + rx] = 1;
            sum = 1;
        }
        csum[i] = sum;
    }
    std::vector<int64_t> acc(static_cast<size_t>(sw) + 2 * rx);
    for (int j = 0; j < dh; j++) {
        float c = (j + 0.5f) / sy;
        int ci = static_cast<int>(c);
        // The offset makes row[-rx] to row[sw - 1 + rx] valid.
        int64_t* row = &acc[static_cast<size_t>(rx)];
        std::fill(acc.begin(), acc.end(), 0);
        int64_t wsum = 0;
        for (int k = -ry; k <= ry; k++) {
            int w = gauss_weight((k + ci + 0.5f - c) * sy, ry);
            if (w <= 0)
                continue;
            const unsigned char* s = src + static_cast<size_t>(clampi(k + ci, 0, sh - 1)) * sw;
            for (int x = 0; x < sw; x++)
                row[x] += static_cast<int64_t>(w) * s[x];
            wsum += w;
        }
        if (wsum == 0) { // all taps vanish: take the nearest row
            const unsigned char* s = src + static_cast<size_t>(clampi(ci, 0, sh - 1)) * sw;
            for (int x = 0; x < sw; x++)
                row[x] = s[x];
            wsum = 1;
        }
        // Dividing by the weights in use leaves 8 fraction bits and keeps flat areas exact: 255
        // becomes 65280.
        for (int x = 0; x < sw; x++)
            row[x] = row[x] * 256 / wsum;
        // The pads copy normalised end samples, so this must follow the division.
        for (int k = 1; k <= rx; k++) {
            row[-k] = row[0];
            row[sw - 1 + k] = row[sw - 1];
        }
        unsigned char* out = dst + static_cast<size_t>(j) * dw;
        for (int i = 0; i < dw; i++) {
            const int16_t* w = &cw[static_cast<size_t>(i) * ntap];
            const int64_t* p = row + cis[i] - rx;
            int64_t v = 0;
            for (int t = 0; t < ntap; t++)
                v += p[t] * w[t];
            v /= csum[i];
            out[i] = v > 65279 ? 255 : static_cast<unsigned char>(v >> 8);
        }
    }
}

} // namespace

// Invalid arguments return with dst untouched. The planes must not overlap, because source rows
// are read again after output rows have been written.
void jpeghdr_resample8(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw,
                       int dh)
{
    if (!args_ok(src, sw, sh, dst, dw, dh))
        return;
    if (dw < sw || dh < sh)
        gaussian8(src, sw, sh, dst, dw, dh);
    else
        bicubic8(src, sw, sh, dst, dw, dh);
}

void jpeghdr_resample8orig(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw,
                           int dh)
{
    if (!args_ok(src, sw, sh, dst, dw, dh))
        return;
    if (dw < sw || dh < sh)
        gaussian8(src, sw, sh, dst, dw, dh);
    else
        bicubic8orig(src, sw, sh, dst, dw, dh);
}
