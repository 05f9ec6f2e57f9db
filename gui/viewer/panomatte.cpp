/*
 * Sizes a panorama canvas and treats its pixels, using a coverage map to tell the picture from
 * bare canvas. panoCanvasGeometry gives the sizes and the picture rectangle, which suits
 * addMatteBorder as its inner area. trimPano clears coverage bits, so it has to run before
 * fillMatte if the trimmed pixels are to be filled, and getMatteColor samples whatever is covered
 * when it is called. TrimCornerRad is shared by the trim tests and the fill's search, and the
 * random state carries on from one fill to the next.
 */
#include "panomatte.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dmessage.h"
#include "picolor.h"

int TrimCornerRad = 50;

namespace {

const int kMaxMatteSamples = 10000;
const uint64_t kDefaultFillSeed = 0x9E3779B97F4A7C15ull;

// The fill's random offsets: xorshift64*, uniform enough and several times
// cheaper than lrand48 over the tens of millions of tries of a large matte.
uint64_t fillState = kDefaultFillSeed;

// Returns the upper half of the product, since the low bits of this generator are its weaker ones.
uint32_t nextFillRandom()
{
    fillState ^= fillState >> 12;
    fillState ^= fillState << 25;
    fillState ^= fillState >> 27;
    return uint32_t((fillState * 0x2545F4914F6CDD1Dull) >> 32);
}
const int kFillTries = 24;

// Steps by rowsize, so rows with padding work; the casts keep the products of a large canvas from
// overflowing an int.
uchar* pixelAt(const _ImgStruct* im, int x, int y, int bpp)
{
    return im->img + (ptrdiff_t)y * im->rowsize + (ptrdiff_t)x * bpp;
}

// Takes both x bounds before the y bounds; right and bottom lie one past the last pixel.
_ImgRect rect(int left, int right, int top, int bottom)
{
    _ImgRect r = {left, right, top, bottom};
    return r;
}

// Fills r when it holds any pixel.
void fillRect(_ImgStruct* im, const _ImgRect& r, const uchar* pixel)
{
    if (r.xleft < r.xright && r.ytop < r.ybottom)
        PclearRect(im, &r, pixel);
}

bool usable(const _ImgStruct* im)
{
    return im && im->img && im->csp && im->xres > 0 && im->yres > 0 &&
           ImgPixelSize(im->csp) > 0;
}

// The test at a run's end: the last covered pixel, then leftwards while
// pixels are cleared.
void trimRunEnd(ABitMap2* coverage, const ABitMap2& initial, int x, int y)
{
    for (int cx = x - 1; cx >= 0; cx--)
        if (!doTrim(coverage, initial, cx, y) || cx == 0)
            break;
}

// The average of up to 10000 covered pixels chosen by selection sampling,
// in the working space ws (3 channels; a grey one copied to all).
bool averageCovered(const _ImgStruct* pic, const ABitMap2& coverage,
                    const _ImgColorSpace* ws, float avg[3])
{
    const int w = std::min(pic->xres, coverage.Width());
    const int h = std::min(pic->yres, coverage.Height());
    int64_t n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            n += coverage.Check(x, y);
    // The sample is a whole square so that its buffer size is known beforehand: 50 covered pixels
    // give side 7 and 49 samples, and 10000 or more give side 100.
    const int side = (int)std::sqrt((double)std::min<int64_t>(n, kMaxMatteSamples));
    if (side <= 0)
        return false;
    const int bpp = ImgPixelSize(pic->csp);
    int64_t need = (int64_t)side * side, left = n;
    std::vector<uchar> sample((size_t)need * bpp);
    uchar* out = sample.data();
    for (int y = 0; y < h && need > 0; y++)
        for (int x = 0; x < w && need > 0; x++) {
            if (!coverage.Check(x, y))
                continue;
            const double r = rand() / ((double)RAND_MAX + 1.0);
            // Takes a pixel with probability need / left. As r stays below 1, each remaining pixel
            // is taken once left equals need, so the scan ends with exactly side * side samples.
            if ((int64_t)(left * r) < need) {
                std::memcpy(out, pixelAt(pic, x, y, bpp), bpp);
                out += bpp;
                need--;
            }
            left--;
        }
    const int count = side * side;
    const int chans = ImgPixelLen[ws->format];
    std::vector<float> conv((size_t)count * chans);
    if (PmatchColorSpace(ws, pic->csp, PICMall)) {
        std::memcpy(conv.data(), sample.data(), conv.size() * sizeof(float));
    } else {
        const ImgColorConv* cv = PgetColorConv(ws, pic->csp);
        if (!cv || !PmapPixels((uchar*)conv.data(), sample.data(), count, cv))
            return false;
    }
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < count; i++)
        for (int c = 0; c < chans; c++)
            sum[c] += conv[(size_t)i * chans + c];
    for (int c = 0; c < 3; c++)
        avg[c] = float(sum[chans == 1 ? 0 : c] / count);
    return true;
}

ImgPixel workingPixel(const _ImgColorSpace* ws, const float v[3])
{
    ImgPixel p = Pblack;
    p.csp = ws;
    for (int c = 0; c < ImgPixelLen[ws->format]; c++)
        p.val.f[c] = v[c];
    return p;
}

// The matte value in the working space; false for an unfit index.
bool matteValue(int index, const float a[3], float v[3])
{
    const float grey = a[0];
    switch (index) {
    // Black and white here are multiples of the average grey. Cases 4 and 5 rotate the channels:
    // an average of (0.2, 0.5, 0.3) becomes (0.5, 0.3, 0.2) and (0.3, 0.2, 0.5).
    case 1: v[0] = v[1] = v[2] = grey * 1e-8f; return true;
    case 2: v[0] = v[1] = v[2] = grey; return true;
    case 3: std::copy(a, a + 3, v); return true;
    case 4: v[0] = a[1], v[1] = a[2], v[2] = a[0]; return true;
    case 5: v[0] = a[2], v[1] = a[0], v[2] = a[1]; return true;
    case 6: v[0] = v[1] = v[2] = grey * 5.5555553f; return true;
    }
    return false;
}

} // namespace

// A zero state would stay zero under the shifts and yield only zeros, hence the default in its
// place.
void seedMatteFill(uint64_t seed) { fillState = seed ? seed : kDefaultFillSeed; }

bool panoCanvasGeometry(int64_t fullWidth, int64_t fullHeight, int pct, bool expand,
                        PanoCanvasGeometry* out)
{
    if (fullWidth <= 0 || fullHeight <= 0 || pct <= 0 || fullWidth > INT_MAX ||
        fullHeight > INT_MAX)
        return false;
    const int64_t w = (fullWidth * pct + 50) / 100;
    const int64_t h = (fullHeight * pct + 50) / 100;
    // The border comes from the scaled size and rounds down: 4000 x 3000 at 25% gives 1000 x 750,
    // a border of 37 and a canvas of 1074 x 824.
    const int64_t b = expand ? std::min(w, h) * 10 / 200 : 0;
    out->width = w + 2 * b;
    out->height = h + 2 * b;
    out->border = b;
    // The sizes are already stored when this refuses, but picture is not, because its int casts
    // are valid only after the check.
    if (w <= 0 || h <= 0 || out->width > INT_MAX || out->height > INT_MAX)
        return false;
    out->picture = rect((int)b, (int)(b + w), (int)b, (int)(b + h));
    return true;
}

bool trimTest(int offset[2], int i)
{
    const int R = TrimCornerRad;
    if (i < 0 || i > 4 * R)
        return false;
    // Four arms of R points follow one another and the centre belongs only to the first, giving 4
    // * R + 1 points. With R = 50, i = 120 falls in the third arm and gives (-20, 20).
    if (i <= R) {
        offset[0] = i, offset[1] = i;
    } else if (i <= 2 * R) {
        offset[0] = i - R, offset[1] = -(i - R);
    } else if (i <= 3 * R) {
        offset[0] = -(i - 2 * R), offset[1] = i - 2 * R;
    } else {
        offset[0] = -(i - 3 * R), offset[1] = -(i - 3 * R);
    }
    return true;
}

bool inImgCorner(int x, int y, int width, int height)
{
    // A square image counts as tall. At 1000 x 750 with a radius of 37, columns 0 to 37 and 963 to
    // 999 are exempt from trimming.
    const int R = TrimCornerRad;
    if (width > height)
        return x <= R || x >= width - R;
    return y <= R || y >= height - R;
}

bool doTrim(ABitMap2* coverage, const ABitMap2& initial, int x, int y)
{
    if (TrimCornerRad < 0)
        return false;
    // The count stops as soon as the verdict cannot change.
    const int points = 4 * TrimCornerRad + 1;
    int covered = 0, d[2];
    for (int i = 0; trimTest(d, i); i++) {
        covered += initial.Check(x + d[0], y + d[1]);
        // With a radius of 50 there are 201 points, so the pixel stays once 101 are covered. With
        // a radius of 0 a covered pixel is its own only point and stays.
        if (2 * covered >= points)
            return false;
        if (2 * (covered + points - i - 1) < points)
            break;
    }
    coverage->Reset(x, y);
    return true;
}

void trimPano(ABitMap2* coverage)
{
    const int w = coverage->Width(), h = coverage->Height();
    if (w <= 0 || h <= 0)
        return;
    // Every test reads this copy, so a pixel cleared earlier can't tip the verdict on its
    // neighbours and eat further into the picture.
    const ABitMap2 initial(*coverage);
    // Gives a row covered from edge to edge an uncovered last pixel, so the search below meets the
    // end of its run within that row.
    for (int y = 0; y < h; y++)
        if (initial.Check(0, y))
            coverage->Reset(w - 1, y);
    bool v = true;
    int x = 0, y = 0;
    while (y < h && coverage->Find(&x, &y, v)) {
        v = !v;
        const bool runStart = !v;
        // The search alternates between a run's first covered pixel and the first uncovered one
        // after it. An end found at x = 0 has no pixel to its left in the row, so it is passed
        // over.
        if ((runStart || x != 0) && !inImgCorner(x, y, w, h)) {
            if (runStart) {
                // After a cleared start the search looks for a covered pixel again, so the run is
                // eaten from the left until a pixel holds.
                if (doTrim(coverage, initial, x, y))
                    v = true;
            } else {
                trimRunEnd(coverage, initial, x, y);
            }
        }
        if (++x >= w)
            x = 0, y++;
    }
}

ImgPixel getMatteColor(const _ImgStruct* picture, const ABitMap2& coverage, int index)
{
    if (index < 1 || index > 6) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Illegal matte index (%d)", index);
        return Pblack;
    }
    if (!usable(picture))
        return Pblack;
    const bool grey = index == 1 || index == 2 || index == 6;
    const _ImgColorSpace* ws = grey ? &ICS_Y : &ICS_RGB709;
    const bool isFloat = picture->csp->dtype == IDTfloat;
    float avg[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    // Integer pictures get fixed 0 or 1 for black and white without sampling, so these two work
    // even when nothing is covered.
    if (!isFloat && (index == 1 || index == 6)) {
        v[0] = v[1] = v[2] = index == 6 ? 1.0f : 0.0f;
    } else if (!averageCovered(picture, coverage, ws, avg) || !matteValue(index, avg, v)) {
        return Pblack;
    }
    return PconvertPixel(picture->csp, workingPixel(ws, v));
}

void fillMatte(_ImgStruct* picture, const ABitMap2& coverage, const uchar* matte, bool plain)
{
    if (!usable(picture) || !matte)
        return;
    const int bpp = ImgPixelSize(picture->csp);
    const int w = picture->xres, h = picture->yres;
    const int limit = std::max(1, std::min(w, h));
    int s = std::max(1, std::min(TrimCornerRad, limit));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (coverage.Check(x, y))
                continue;
            uchar* dst = pixelAt(picture, x, y, bpp);
            const uchar* src = matte;
            for (int k = 0; !plain && k < kFillTries; k++) {
                const int px = x + (int)(nextFillRandom() % uint32_t(2 * s)) - s;
                const int py = y + (int)(nextFillRandom() % uint32_t(2 * s)) - s;
                if (px >= 0 && py >= 0 && px < w && py < h && coverage.Check(px, py)) {
                    // The search radius carries over to the next pixel: a hit halves it while it
                    // is above 9, so fills near the picture stay local, and a miss widens it up to
                    // the smaller side. From 50, a hit gives 25 and a miss 55.
                    src = pixelAt(picture, px, py, bpp);
                    if (s > 9)
                        s /= 2;
                    break;
                }
                s = std::min(s + s / 16 + 2, limit);
            }
            std::memcpy(dst, src, bpp);
        }
}

void addMatteBorder(_ImgStruct* canvas, const _ImgRect& inner, const uchar* matte)
{
    if (!usable(canvas) || !matte)
        return;
    const int w = canvas->xres, h = canvas->yres;
    const _ImgRect all = rect(0, w, 0, h);
    _ImgRect in = inner;
    if (!PclipRect(&in, &all)) {
        fillRect(canvas, all, matte);
        return;
    }
    // The top and bottom strips span the full width and the side strips only the rows between
    // them, so no pixel is filled twice.
    fillRect(canvas, rect(0, w, 0, in.ytop), matte);
    fillRect(canvas, rect(0, w, in.ybottom, h), matte);
    fillRect(canvas, rect(0, in.xleft, in.ytop, in.ybottom), matte);
    fillRect(canvas, rect(in.xright, w, in.ytop, in.ybottom), matte);
}
