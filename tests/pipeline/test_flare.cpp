/*
 * Checks flare removal on float images, from the whole PHDremoveFlare call down to single steps of
 * FlareFilter. makeScene paints a repeatable dark field with bright squares, makeVeil works out
 * the light such squares spread under the flare model, and the tests compare pixels before and
 * after. Driven by hand, the filter needs its input set first, then Resample, then sources from
 * FindSources or set directly, then a psf, and last ApplyPSF, which writes into the input image.
 * Image structs hold pixel memory that is released with PfreeImage, so a test that needs the
 * original afterwards takes a copyOf it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "dispimg_util.h"
#include "gaussjord.h"
#include "phdflare.h"
#include "support/msgcapture.h"
#include "test_hdr_progress.h"
#include "test_hdr_scene.h"

namespace {

const int W = 400, H = 300;
const float FIELD_MIN = 0.01f;

struct Format {
    const char* name;
    const _ImgColorSpace* cs;
};
const Format formats[] = {{"RGB", &ICS_RGB709}, {"XYZ", &ICS_XYZ}, {"grey", &ICS_Y}};

// Samples per pixel, looked up from the pixel format; at() uses it as the step between
// neighbouring pixels.
int channels(const _ImgStruct& im) { return ImgPixelLen[im.csp->format]; }

// rowsize counts bytes, so the row step is added before the cast to float and the column step
// after it. There is no range check. Some tests use at(im, 0, y) as the start of a row and index
// its samples straight through.
float* at(const _ImgStruct& im, int x, int y)
{
    return reinterpret_cast<float*>(im.img + ptrdiff_t(y) * im.rowsize) + ptrdiff_t(x) * channels(im);
}

// A single channel is its own luminance, and XYZ carries it in the second sample. The RGB weights
// add up to 1, so equal samples v, v, v give v.
float lum(const _ImgStruct& im, const float* p)
{
    if (channels(im) == 1)
        return p[0];
    return im.csp->format == IPFxyz ? p[1] : 0.21264f * p[0] + 0.71517f * p[1] + 0.07219f * p[2];
}

// A dark field textured in 4 by 4 blocks with three bright square sources.
_ImgStruct makeScene(const _ImgColorSpace* cs, int w = W, int h = H)
{
    // The row size of 0 and the null pointers are for PnewImage to fill in. The struct is returned
    // by value, and whoever receives it must call PfreeImage.
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    EXPECT_TRUE(PnewImage(&im, 0));
    // The fixed seed gives the same field on every run. The pinned digests further down depend on
    // it, so another seed or another order of draws changes them.
    hdrtest::Lcg g(5);
    // The extra column and row cover sizes that 4 does not divide: 250 pixels need 63 blocks,
    // because x = 249 falls in block 62.
    std::vector<float> blocks(size_t(w / 4 + 1) * (h / 4 + 1));
    for (float& b : blocks)
        b = FIELD_MIN * float(1 + 2 * g.Next());
    const int nc = channels(im);
    // The tint makes the channels differ, so a correction that mixes them up shows. A source of
    // 5000 becomes 4500, 5000 and 5500.
    const float tint[3] = {0.9f, 1.0f, 1.1f};
    // Left edge, top edge and value of each 6 by 6 square. Smaller scenes hold fewer of them: 200
    // by 200 keeps only the first, while 250 by 250 keeps the first and the third.
    const int src[3][3] = {{80, 60, 5000}, {300, 90, 4000}, {180, 220, 6000}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float v = blocks[size_t(y / 4) * (w / 4 + 1) + x / 4];
            for (const auto& s : src)
                if (x >= s[0] && x < s[0] + 6 && y >= s[1] && y < s[1] + 6)
                    v = float(s[2]);
            for (int c = 0; c < nc; c++)
                at(im, x, y)[c] = nc == 1 ? v : v * tint[c];
        }
    return im;
}

// The veil of the flare model: on the working copy, each source's colour
// times c0 + c1/r + c2/r^2 + c3/r^3, enlarged bilinearly.
struct Veil {
    std::vector<float> full; // the input's size and channels
    std::vector<bool> nearSource; // full-resolution pixels within 3 working pixels of one
};

// Shrinks the scene, collects its source pixels, sums their spread light at each working pixel and
// enlarges the sum to the input's size. The result is linear in c, so doubling all four
// coefficients doubles the veil; the first test relies on this to scale it.
Veil makeVeil(const _ImgStruct& clean, const double c[4])
{
    _ImgStruct low = {200, 200, clean.csp, 0, nullptr, nullptr};
    EXPECT_TRUE(PrenderImageI(&low, &clean));
    // The working size is read back from the struct after rendering instead of being taken as 200
    // by 200.
    const int w = low.xres, h = low.yres, nc = channels(clean);
    // The darkest luminance sets the threshold for sources. With a minimum of 0.01 it lies at 5,
    // far below the squares' thousands.
    float m = INFINITY;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            m = std::min(m, lum(low, at(low, x, y)));
    // Each source is kept as one index, y * w + x, and taken apart again below with s % w and s /
    // w.
    std::vector<int> srcs;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (lum(low, at(low, x, y)) >= 500 * m)
                srcs.push_back(y * w + x);
    // Summed in double, with the channels of a pixel side by side, since many small contributions
    // meet in each value.
    std::vector<double> F(size_t(w) * h * nc, 0);
    std::vector<bool> nearLow(size_t(w) * h, false);
    for (int s : srcs)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int dx = x - s % w, dy = y - s / w, d2 = dx * dx + dy * dy;
                // The comparison is on squared distance, so 9 stands for 3 working pixels. One
                // source in reach is enough to mark the pixel.
                nearLow[size_t(y) * w + x] = nearLow[size_t(y) * w + x] || d2 <= 9;
                // The squared distance is held between 8 and 10000, so r runs from about 2.83 to
                // 100. Without the lower bound the source's own pixel would divide by zero.
                double u = 1 / std::sqrt(double(std::min(10000, std::max(8, d2))));
                // The polynomial in 1/r, evaluated from the inside out. With coefficients 1, 20,
                // 50, 20 and r = 10 it gives 1 + 2 + 0.5 + 0.02 = 3.52.
                double p = c[0] + u * (c[1] + u * (c[2] + u * c[3]));
                for (int k = 0; k < nc; k++)
                    F[(size_t(y) * w + x) * nc + k] += at(low, s % w, s / w)[k] * p;
            }
    Veil v;
    v.full.resize(size_t(clean.xres) * clean.yres * nc);
    v.nearSource.resize(size_t(clean.xres) * clean.yres);
    for (int Y = 0; Y < clean.yres; Y++) {
        // Maps pixel centres onto pixel centres. With 150 working rows for 300 rows, row 0 lands
        // at -0.25 and row 299 at 149.25.
        double fy = (Y + 0.5) * h / clean.yres - 0.5;
        // Stopping at h - 2 keeps row iy + 1 inside F. At the borders ty may then leave the range
        // 0 to 1, -0.25 or 1.25 in the example above, and the line through the two rows is carried
        // on past them.
        int iy = std::min(int(fy), h - 2);
        double ty = fy - iy;
        for (int X = 0; X < clean.xres; X++) {
            double fx = (X + 0.5) * w / clean.xres - 0.5;
            int ix = std::min(int(fx), w - 2);
            double tx = fx - ix;
            for (int k = 0; k < nc; k++) {
                auto f = [&](int xx, int yy) { return F[(size_t(yy) * w + xx) * nc + k]; };
                double top = f(ix, iy) + tx * (f(ix + 1, iy) - f(ix, iy));
                double bot = f(ix, iy + 1) + tx * (f(ix + 1, iy + 1) - f(ix, iy + 1));
                v.full[(size_t(Y) * clean.xres + X) * nc + k] = float(top + ty * (bot - top));
            }
            // The mark is not interpolated: each pixel takes that of the working pixel covering
            // it. With 200 working columns for 400, column 5 reads column 2.
            v.nearSource[size_t(Y) * clean.xres + X] =
                nearLow[size_t(Y * h / clean.yres) * w + X * w / clean.xres];
        }
    }
    PfreeImage(&low);
    return v;
}

// A separate image of the same size and colour space, with its own pixels to be released by the
// caller.
_ImgStruct copyOf(const _ImgStruct& im)
{
    _ImgStruct c = {im.xres, im.yres, im.csp, 0, nullptr, nullptr};
    EXPECT_TRUE(PnewImage(&c, 0));
    EXPECT_TRUE(PcopyImage(&c, &im, 0, 0));
    return c;
}

// Compares row by row and only the bytes that hold pixels, because the two images may have
// different row sizes. The caller must pass images of equal size and format; this is not checked
// here.
bool sameBytes(const _ImgStruct& a, const _ImgStruct& b)
{
    const size_t row = size_t(a.xres) * ImgPixelSize(a.csp);
    for (int y = 0; y < a.yres; y++)
        if (std::memcmp(a.img + ptrdiff_t(y) * a.rowsize, b.img + ptrdiff_t(y) * b.rowsize, row))
            return false;
    return true;
}

using hdrtest::ProgressLog;

} // namespace

// Adds a known veil to a clean scene, removes it and measures what remains. Field pixels are
// judged by their sum, source pixels one sample at a time.
TEST(Flare, RemovesAVeilOfTheModelFromEachFormat)
{
    for (const Format& f : formats) {
        _ImgStruct clean = makeScene(f.cs);
        const double shape[4] = {1, 20, 50, 20};
        Veil unit = makeVeil(clean, shape);
        // Scaled so that the veil is 10 times the field's darkest values.
        float least = INFINITY;
        // The smallest veil value in the first channel, leaving out the surroundings of sources,
        // where the veil is steep.
        for (size_t i = 0; i < unit.nearSource.size(); i++)
            if (!unit.nearSource[i])
                least = std::min(least, unit.full[i * channels(clean)]);
        // Gives the veil a least value of 0.1, ten times FIELD_MIN. If the unit veil's least value
        // were 50, k would be 0.002.
        const double k = 10 * FIELD_MIN / least;
        const double c[4] = {k * shape[0], k * shape[1], k * shape[2], k * shape[3]};
        Veil veil = makeVeil(clean, c);
        _ImgStruct img = copyOf(clean);
        const int nc = channels(img);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                for (int ch = 0; ch < nc; ch++)
                    at(img, x, y)[ch] += veil.full[(size_t(y) * W + x) * nc + ch];
        bvtest::MessageCapture msgs;
        ASSERT_TRUE(PHDremoveFlare(&img, nullptr)) << f.name << "\n" << msgs.Dump();
        EXPECT_TRUE(msgs.Has("Flare removed"));
        // Both tallies are signed and cover the same pixels, so light left in one place can offset
        // light taken in excess elsewhere. The check below bounds only the net remainder, at a
        // quarter of what was added.
        double added = 0, left = 0;
        int worstSource = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const float* p = at(img, x, y);
                const float* q = at(clean, x, y);
                // Source squares have a luminance of nearly 4000 or more and the field stays far
                // below 1, so 1000 separates them without any list of positions.
                if (lum(clean, q) >= 1000) {
                    // Counts the source samples that differ from the clean scene by more than one
                    // percent; the test wants none.
                    for (int ch = 0; ch < nc; ch++)
                        worstSource += std::fabs(p[ch] / q[ch] - 1) > 0.01;
                } else if (!veil.nearSource[size_t(y) * W + x]) {
                    for (int ch = 0; ch < nc; ch++) {
                        added += veil.full[(size_t(y) * W + x) * nc + ch];
                        left += p[ch] - q[ch];
                    }
                }
                // Holds for every pixel, including those near sources that neither tally covers.
                for (int ch = 0; ch < nc; ch++)
                    ASSERT_TRUE(std::isfinite(p[ch]) && p[ch] >= 0);
            }
        EXPECT_LE(std::fabs(left), 0.25 * added) << f.name << " left " << left / added;
        EXPECT_EQ(worstSource, 0) << f.name;
        PfreeImage(&img);
        PfreeImage(&clean);
    }
}

TEST(Flare, CancelAtEachReportLeavesTheImageUnchanged)
{
    _ImgStruct clean = makeScene(&ICS_RGB709);
    // The loop has no limit of its own. It ends at the first stop value for which the run finishes
    // without the cancel message.
    for (int stop = 1;; stop++) {
        // Each round starts from a fresh copy, because a run that is not cancelled changes the
        // image.
        _ImgStruct img = copyOf(clean);
        ProgressLog::Reset(stop);
        bvtest::MessageCapture msgs;
        bool ok = PHDremoveFlare(&img, ProgressLog::Record);
        if (!msgs.Has("User cancelled RemoveFlare")) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(stop, 5); // four reports may cancel, the last only tells
            PfreeImage(&img);
            break;
        }
        // A cancelled call has to report failure and leave every pixel byte as it was, wherever it
        // was stopped.
        EXPECT_FALSE(ok) << stop;
        EXPECT_TRUE(sameBytes(img, clean)) << stop;
        PfreeImage(&img);
    }
    PfreeImage(&clean);
}

TEST(Flare, RefusesWhatItCannotCorrect)
{
    // One capture spans all the cases here, so each case looks for a message text of its own.
    bvtest::MessageCapture msgs;
    // One pixel narrower than the 200 by 200 size that another test below shows to be accepted.
    _ImgStruct narrow = makeScene(&ICS_RGB709, 199, 300);
    _ImgStruct before = copyOf(narrow);
    EXPECT_FALSE(PHDremoveFlare(&narrow, nullptr));
    EXPECT_TRUE(msgs.Has("Flare removal failed"));
    EXPECT_TRUE(sameBytes(narrow, before));
    PfreeImage(&narrow);
    PfreeImage(&before);

    // The samples are never filled in, because the refusal depends on the colour space and not on
    // the pixels.
    _ImgStruct bytes = {300, 300, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&bytes, 0));
    EXPECT_FALSE(PHDremoveFlare(&bytes, nullptr));
    EXPECT_TRUE(msgs.Has("PHDremoveFlare called with LDR image"));
    PfreeImage(&bytes);

    // A darkest pixel of 0 makes every pixel a source.
    _ImgStruct dark = makeScene(&ICS_Y, 200, 200);
    at(dark, 100, 100)[0] = 0;
    EXPECT_FALSE(PHDremoveFlare(&dark, nullptr));
    PfreeImage(&dark);
    EXPECT_FALSE(PHDremoveFlare(nullptr, nullptr));
}

TEST(Flare, AnalysesA200By200ImageAtFullSizeAndClampsAtZero)
{
    // At this size the working copy has the input's own dimensions, so working and input
    // coordinates agree.
    _ImgStruct img = makeScene(&ICS_Y, 200, 200);
    FlareFilter f;
    // The filter is given a pointer to the image, which must stay allocated until the last call on
    // the filter that uses it.
    f.input = &img;
    ASSERT_TRUE(f.Resample());
    EXPECT_EQ(f.lowres.xres, 200);
    EXPECT_EQ(f.lowres.yres, 200);
    ASSERT_TRUE(f.FindSources());
    // Every working block holds one pixel: the local minimum is the pixel.
    int chan = -1;
    EXPECT_FLOAT_EQ(f.LocalMin(10, 10, &chan), at(img, 10, 10)[0]);
    EXPECT_EQ(chan, 0);
    // A PSF far too strong takes the field down to 0, never below.
    f.psf = {3, {1, 0, 0, 0, 0, 0}};
    // The constant kernel lets each source spread its full value everywhere. The one square in
    // this scene has 36 pixels of 5000, so the model asks for 180000 to be taken from a field of a
    // few hundredths.
    ASSERT_TRUE(f.ApplyPSF());
    for (int y = 0; y < 200; y += 13)
        for (int x = 0; x < 200; x += 11)
            EXPECT_GE(at(img, x, y)[0], 0);
    EXPECT_EQ(f.PSF(1), f.PSF(8));
    PfreeImage(&img);
}

TEST(Flare, LeastSquaresSolvesOverdeterminedSystems)
{
    // y = 1 + 2x at four points, exactly.
    const double A[8] = {1, 0, 1, 1, 1, 2, 1, 3}, b[4] = {1, 3, 5, 7};
    // AtA and Atb receive the normal equations. Here AtA is 4, 6, 6, 14 and Atb is 16, 34, which x
    // = (1, 2) satisfies: 4 + 12 = 16 and 6 + 28 = 34.
    double x[2], AtA[4], Atb[2];
    ASSERT_TRUE(GJsolveLeastSq(2, 4, A, b, x, AtA, Atb));
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    EXPECT_DOUBLE_EQ(AtA[0], 4);
    EXPECT_DOUBLE_EQ(Atb[1], 34);
    // One equation cannot settle two unknowns, and a system with no unknowns is refused as well.
    EXPECT_FALSE(GJsolveLeastSq(2, 1, A, b, x));
    EXPECT_FALSE(GJsolveLeastSq(0, 4, A, b, x));
    // The second row is twice the first, so the normal matrix 5, 10, 10, 20 has determinant 0.
    const double same[4] = {1, 2, 2, 4};
    EXPECT_FALSE(GJsolveLeastSq(2, 2, same, b, x));
}

TEST(Flare, ANegativeWorkingSampleNeverAddsFlare)
{
    _ImgStruct img = makeScene(&ICS_Y, 400, 300);
    FlareFilter f;
    f.input = &img;
    ASSERT_TRUE(f.Resample());
    ASSERT_TRUE(f.FindSources());
    // Set only after FindSources, so that the negative value cannot become the darkest pixel from
    // which the source threshold is derived.
    reinterpret_cast<float*>(f.lowres.img)[0] = -1; // shared with lowY for grey
    f.psf = {3, {1e-6, 0, 0, 0, 0, 0}};
    // Taken before ApplyPSF, which works in place.
    _ImgStruct before = copyOf(img);
    ASSERT_TRUE(f.ApplyPSF());
    EXPECT_TRUE(sameBytes(img, before)); // scale 0: nothing taken, nothing added
    PfreeImage(&before);
    PfreeImage(&img);
}

TEST(Flare, LocalMinimumSkipsAChannelTheSourcesLack)
{
    _ImgStruct img = makeScene(&ICS_RGB709, 400, 300);
    // With blue at 0 throughout, red and green still give every pixel a positive luminance, so
    // sources can be found as usual.
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
            at(img, x, y)[2] = 0;
    FlareFilter f;
    f.input = &img;
    ASSERT_TRUE(f.Resample());
    ASSERT_TRUE(f.FindSources());
    EXPECT_EQ(f.srccol[2], 0);
    int chan = -1;
    const float v = f.LocalMin(20, 20, &chan);
    EXPECT_NE(chan, 2);
    // Above 0 rules out the empty blue channel, and the limit below rules out a huge starting
    // value left over from a search that found nothing.
    EXPECT_GT(v, 0);
    EXPECT_LT(v, 1e10f);
    PfreeImage(&img);
}

TEST(Flare, RunsOnImagesSlightlyLargerThanTheWorkingSize)
{
    // Shrinking these by less than 1.62 is where a cubic would ring below
    // zero beside the sources.
    for (int n : {250, 300}) {
        _ImgStruct img = makeScene(&ICS_Y, n, n);
        _ImgStruct before = copyOf(img);
        bvtest::MessageCapture msgs;
        EXPECT_TRUE(PHDremoveFlare(&img, nullptr)) << n << "\n" << msgs.Dump();
        // One flag gathers the whole image, so a failure is reported once per size and not once
        // per pixel.
        bool neverRaised = true;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                neverRaised = neverRaised && at(img, x, y)[0] <= at(before, x, y)[0];
        EXPECT_TRUE(neverRaised) << n;
        PfreeImage(&before);
        PfreeImage(&img);
    }
}

// Every source's luminance lands on exactly the pixels of its ring, with
// sources at the edges and on all but one pixel in 997, nine in ten or one
// in 997, whether summed source by source or through transforms.
TEST(Flare, RingSumsMatchACountOverEveryPixel)
{
    // Resample supplies lowY, but FindSources is not called: the test sets the source map itself
    // to control how dense it is.
    _ImgStruct img = makeScene(&ICS_Y, 200, 200);
    FlareFilter f;
    f.input = &img;
    ASSERT_TRUE(f.Resample());
    const int w = f.lowY.xres, h = f.lowY.yres;
    // Bounds are squared distances, the lower one included and the upper one not. The ring {8, 12}
    // holds the values 8 to 11, such as the offsets (2, 2) and (3, 1).
    const std::vector<FlareRing> rings = {{8, 12}, {6666, 9999}, {12, 18}};
    // The sign chooses the pattern. A positive value sets every pixel except those with i % every
    // == 1, and a negative one sets only those, which is 41 of the 40000 pixels for -997.
    for (int every : {997, 10, -997}) {
        f.sources.NewBitMap(w, h, false);
        for (int i = 0; i < w * h; i++)
            if ((i % std::abs(every) != 1) == (every > 0))
                f.sources.Set(i % w, i / w);
        // Opposite corners are set in each pattern, so rings that run over the edge of the grid
        // are always tried.
        f.sources.Set(0, 0);
        f.sources.Set(w - 1, h - 1);
        std::vector<std::vector<float>> byTransform;
        // The transform takes all rings in one call, while the direct way below fills one ring at
        // a time.
        f.RingExposuresByTransform(rings, &byTransform);
        for (size_t k = 0; k < rings.size(); k++) {
            const FlareRing ring = rings[k];
            std::vector<float> A(size_t(w) * h);
            f.RingExposure(&A, ring.lo, ring.hi);
            // The reference sum visits 40000 pixels for each one checked, so only 42 positions are
            // compared per ring.
            for (int y = 0; y < h; y += 37)
                for (int x = 0; x < w; x += 29) {
                    double want = 0;
                    for (int sy = 0; sy < h; sy++)
                        for (int sx = 0; sx < w; sx++) {
                            const int d2 = (sx - x) * (sx - x) + (sy - y) * (sy - y);
                            if (f.sources.Check(sx, sy) && d2 >= ring.lo && d2 < ring.hi)
                                want += at(f.lowY, sx, sy)[0];
                        }
                    // Both results go through the same tolerance. The small constant in it matters
                    // when the wanted sum is 0 and the relative part vanishes.
                    const float got[2] = {A[size_t(y) * w + x], byTransform[k][size_t(y) * w + x]};
                    for (float g : got)
                        EXPECT_NEAR(g, want, 1e-5 * want + 1e-6)
                            << every << " " << ring.lo << " " << x << "," << y << (g == got[1] ? " transform" : "");
                    // Rounding noise would pass for light where none falls.
                    if (want == 0) {
                        EXPECT_EQ(got[1], 0.0f) << every << " " << ring.lo << " " << x << "," << y;
                    }
                }
        }
    }
    PfreeImage(&img);
}

// What flare removal makes of the scenes above, pinned byte for byte so
// that a faster way to the same sums shows any change it makes.
TEST(Flare, OutputOfTheTestScenesIsPinned)
{
    struct Case {
        const char* name;
        const _ImgColorSpace* cs;
        int w, h, window; // window: a bright square of that side, 0 for none
        uint64_t digest;
    };
    const Case cases[] = {
        {"RGB", &ICS_RGB709, W, H, 0, 7951713415374193277ull},
        {"XYZ", &ICS_XYZ, W, H, 0, 7951713415374193277ull},
        {"grey", &ICS_Y, W, H, 0, 12450145052790500532ull},
        {"grey 250", &ICS_Y, 250, 250, 0, 17580613008045455496ull},
        {"grey 200", &ICS_Y, 200, 200, 0, 9072929475533368639ull},
        {"RGB window", &ICS_RGB709, W, H, 40, 6399943925467923486ull},
    };
    for (const Case& c : cases) {
        _ImgStruct img = makeScene(c.cs, c.w, c.h);
        // A window side of 0 leaves the loop empty. A side of 40 covers columns 20 to 59 and rows
        // 150 to 189, clear of the three squares, and offers 1600 bright pixels where each square
        // has 36.
        for (int y = 150; y < 150 + c.window; y++)
            for (int x = 20; x < 20 + c.window; x++)
                for (int ch = 0; ch < channels(img); ch++)
                    at(img, x, y)[ch] = 300;
        bvtest::MessageCapture msgs;
        EXPECT_TRUE(PHDremoveFlare(&img, nullptr)) << c.name << "\n" << msgs.Dump();
        // The digest follows from the scene as well as from the removal, so a change to makeScene
        // also calls for new numbers.
        EXPECT_EQ(dispt::Digest(img), c.digest) << c.name;
        PfreeImage(&img);
    }
}

// Both ways to the flare image give the same sums, for sources up to the
// far corners (where a wrapped transform would fold them onto each other),
// in working copies of either aspect and with one and three channels.
TEST(Flare, TransformSumsMatchSumsBySource)
{
    struct Case {
        const char* name;
        const _ImgColorSpace* cs;
        int w, h, every;
    };
    const Case cases[] = {
        {"RGB wide", &ICS_RGB709, 400, 300, 29},
        {"grey tall", &ICS_Y, 250, 600, 23},
        {"XYZ square", &ICS_XYZ, 200, 200, 31},
    };
    for (const Case& c : cases) {
        _ImgStruct img = makeScene(c.cs, c.w, c.h);
        FlareFilter f;
        f.input = &img;
        ASSERT_TRUE(f.Resample());
        const int w = f.lowres.xres, h = f.lowres.yres, nc = channels(img);
        f.sources.NewBitMap(w, h, false);
        // The steps are primes, so the sources drift sideways from row to row: in the case 200
        // pixels wide, 200 % 31 = 14, and they form no straight columns.
        for (int i = 0; i < w * h; i += c.every)
            f.sources.Set(i % w, i / w);
        f.sources.Set(0, 0);
        f.sources.Set(w - 1, h - 1);
        f.psf = {3, {1e-4, 0.02, 0.05, 0.02, 0, 0}};
        std::vector<float> K, bySource(size_t(w) * h * nc, 0), byTransform(bySource.size(), 0);
        // The kernel is computed once from psf and handed to both ways of summing, so a difference
        // can come only from the summing.
        f.FlareKernel(&K);
        f.SumFlareBySource(K, &bySource);
        f.SumFlareByTransform(K, &byTransform);
        // Float sums source by source stray from a sum in double by the
        // rounding of each addition; the transform is held closer.
        float most = 0;
        // Tolerances are relative to the largest sum, since rounding in the transform follows the
        // size of the whole picture and not that of one pixel.
        for (float v : bySource)
            most = std::max(most, v);
        for (int y = 0; y < h; y += 13)
            for (int x = 0; x < w; x += 17)
                for (int ch = 0; ch < nc; ch++) {
                    double want = 0;
                    // Find moves sx and sy to the next source, and sx++ steps past it. K is 2 * w
                    // + 1 wide with offset zero at row h, column w, so negative offsets need no
                    // special case; for 200 by 200 the centre is at 200 * 401 + 200 = 80400.
                    for (int sx = 0, sy = 0; f.sources.Find(&sx, &sy); sx++)
                        want += double(at(f.lowres, sx, sy)[ch]) * K[size_t(h + y - sy) * (2 * w + 1) + w + x - sx];
                    const size_t i = (size_t(y) * w + x) * nc + ch;
                    ASSERT_NEAR(byTransform[i], want, 1e-6 * most) << c.name << " " << x << "," << y;
                    ASSERT_NEAR(bySource[i], want, 1e-4 * most) << c.name << " " << x << "," << y;
                }
        PfreeImage(&img);
    }
}

// Diagonal stripes, 40 samples dark in 401 (the fuzz seed
// "stripes_of_sources_timeout") or 200, make nine pixels in ten or half of
// them flare sources: summed source by source, the first took minutes
// under the sanitizers. Through transforms both cost the same bounded work.
TEST(Flare, SourcesOnMostOfThePictureCostBoundedWork)
{
    for (const Format& fm : {formats[2]}) {
        long long work[2];
        for (int dark : {40, 200}) {
            _ImgStruct img = {400, 400, fm.cs, 0, nullptr, nullptr};
            ASSERT_TRUE(PnewImage(&img, 0));
            // The period is one pixel longer than a row, so the dark run starts one pixel further
            // right in each row, which makes the stripes diagonal.
            const int nc = channels(img), period = 401 * nc;
            for (int y = 0; y < 400; y++)
                for (int i = 0; i < 400 * nc; i++)
                    at(img, 0, y)[i] = (y * 400 * nc + i) % period < dark * nc ? 0.001f : 1000.0f;
            FlareFilter f;
            f.input = &img;
            ASSERT_TRUE(f.Resample());
            ASSERT_TRUE(f.FindSources());
            // The bright shares are 361 and 201 of 401, about 0.9 and 0.5. The bounds ask for more
            // than 0.8 and 0.4 of the 40000 working pixels, which leaves room for stripe edges
            // blended by the shrinking.
            EXPECT_GT(f.sources.SumTotal(), 200u * 200 * (dark == 40 ? 8 : 4) / 10) << fm.name;
            ASSERT_TRUE(f.ComputePSF()) << fm.name << " " << dark;
            ASSERT_TRUE(f.ApplyPSF());
            // Index 0 holds the run with 40 dark samples, index 1 the run with 200.
            work[dark == 200] = f.sourceWork;
            for (int y = 0; y < 400; y += 7)
                for (int i = 0; i < 400 * nc; i += 5)
                    ASSERT_TRUE(at(img, 0, y)[i] >= 0 && std::isfinite(at(img, 0, y)[i])) << fm.name;
            PfreeImage(&img);
        }
        // Equal work for 90 and 50 percent sources shows that the cost does not follow their
        // number.
        EXPECT_EQ(work[0], work[1]) << fm.name;
        // The limit is 268435456. Pairing 36000 sources with 40000 pixels would take 1440000000
        // steps.
        EXPECT_LE(work[0], 1LL << 28) << fm.name;
    }
}
