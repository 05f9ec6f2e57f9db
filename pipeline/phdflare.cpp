// Lens flare removal: sources, PSF fit and subtraction on a working copy.
#include "phdflare.h"

#include <algorithm>
#include <cmath>

#include "dmessage.h"
#include "gaussjord.h"
#include "pfourier.h"
#include "piresamp.h"

namespace {

const float SOURCE_RATIO = 500.0f;
// The clamp makes the PSF flat within about 2.83 working pixels and beyond 100, and it keeps r = 0
// from ever reaching the division.
const int MIN_R2 = 8, MAX_R2 = 10000;
const int BORDER = 3; // sample points keep clear of the edges
// The cubic has four coefficients, so fewer than four equations cannot fix them.
const int MIN_POINTS = 4;
// At most 98% of the predicted veil is taken; the margin leaves the sample that limits the scale
// just above 0.
const float MAX_SCALE = 0.98f, SCALE_MARGIN = 0.999f;

// The weights add up to 1, so a neutral pixel keeps its value as its luminance.
float rgb2y(const float* p) { return 0.21264f * p[0] + 0.71517f * p[1] + 0.07219f * p[2]; }
float xyz2y(const float* p) { return p[1]; }
float y2y(const float* p) { return p[0]; }

float* floatRow(const _ImgStruct* im, int y)
{
    // rowsize counts bytes, so the offset is applied before the cast, and in ptrdiff_t so that the
    // product cannot overflow an int.
    return reinterpret_cast<float*>(im->img + ptrdiff_t(y) * im->rowsize);
}

int clampR2(long long r2) { return int(std::min<long long>(MAX_R2, std::max<long long>(MIN_R2, r2))); }

// Position and weight of one output coordinate between two working ones.
struct Lerp {
    // The output lies between working samples i and i + 1; t is the weight of i + 1 and leaves
    // 0..1 at the borders, where the line is extended.
    int i;
    float t;
};

Lerp lerpAt(int X, int full, int work)
{
    // Pixel centres are matched, not corners. With full = 1000 and work = 200, X = 0 gives f =
    // -0.4, so i = 0 and t = -0.4; X = 999 gives f = 199.4, so i = 198 and t = 1.4.
    const float f = (X + 0.5f) * float(work) / float(full) - 0.5f;
    int i = int(f);
    // Sample i + 1 must exist. This needs at least two working samples, which Resample checks for
    // both directions.
    if (i >= work - 1)
        i = work - 2;
    return {i, f - float(i)};
}

// Polled only between steps, so a step that has begun runs to its end.
bool cancelled(PHDFlareProgress progress, const char* message, int percent)
{
    if (!progress || progress(message, percent))
        return false;
    dmessage(DMCtrace, "User cancelled RemoveFlare", __FILE__, __LINE__);
    return true;
}

// Always false, so a step can report and leave in one statement; what the callback returns no
// longer matters here.
bool failed(PHDFlareProgress progress)
{
    if (progress)
        progress("Flare removal failed", 100);
    dmessage(DMCwarning, "Flare removal failed", __FILE__, __LINE__);
    return false;
}

} // namespace

bool PHDremoveFlare(_ImgStruct* img, PHDFlareProgress progress)
{
    FlareFilter f;
    return f.RemoveFlare(img, progress);
}

// The images start zeroed because the destructor frees them even when RemoveFlare leaves before
// Resample fills them, and srccol starts at 0 because FindSources adds onto it.
FlareFilter::FlareFilter()
    : input(nullptr), yfunc(nullptr), lowres(), lowY(), srccol{0, 0, 0}, psf{0, {0, 0, 0, 0, 0, 0}},
      sourceWork(0)
{
}

void FlareFilter::Free()
{
    // For grey input lowY is only a link to the pixels of lowres, so the link goes first and its
    // parent after it.
    PfreeImage(&lowY);
    PfreeImage(&lowres);
    sources.NewBitMap(0, 0, false);
}

// Usable only once RemoveFlare has set input. lowres is made with the same colour space, so the
// count serves both images.
int FlareFilter::Channels() const { return ImgPixelLen[input->csp->format]; }

bool FlareFilter::RemoveFlare(_ImgStruct* img, PHDFlareProgress progress)
{
    if (!img || !img->img || !img->csp)
        return false;
    if (img->csp->dtype != IDTfloat) {
        dmessage(DMCparameter, "PHDremoveFlare called with LDR image", __FILE__, __LINE__);
        return false;
    }
    // Borrowed from the caller: Free leaves it alone, and SubtractFlare writes the result into it.
    input = img;
    dmessage(DMCtrace, "Begin flare removal...", __FILE__, __LINE__);
    if (cancelled(progress, "Finding flare sources", 0))
        return false;
    if (!Resample())
        return failed(progress);
    dmessage(DMCtrace, "Image resampled", __FILE__, __LINE__);
    if (cancelled(progress, "Finding flare sources", 20))
        return false;
    if (!FindSources())
        return failed(progress);
    dmessagef(DMCtrace, __FILE__, __LINE__, "Sources found (%ld/%ld points)",
              long(sources.SumTotal()), long(lowY.xres) * lowY.yres);
    if (cancelled(progress, "Computing flare spread", 30))
        return false;
    if (!ComputePSF())
        return failed(progress);
    dmessagef(DMCtrace, __FILE__, __LINE__, "PSF computed (%.2e*r^-3 + %.2e*r^-2 + %.2e*r^-1 + %.2e)",
              psf.c[3], psf.c[2], psf.c[1], psf.c[0]);
    // The last chance to cancel, since ApplyPSF goes on to overwrite the caller's pixels.
    if (cancelled(progress, "Removing lens flare", 60))
        return false;
    if (!ApplyPSF())
        return failed(progress);
    dmessage(DMCtrace, "Applied PSF to remove flare", __FILE__, __LINE__);
    if (progress)
        progress("Flare removed", 100);
    dmessage(DMCtrace, "Flare removed", __FILE__, __LINE__);
    return true;
}

// ------------------------------------------------------------- working copy

bool FlareFilter::Resample()
{
    // With working sides of at most 200, an input this large gives each working pixel a block of
    // at least one input pixel, which LocalMin relies on.
    if (input->xres < PHDFLARE_WORKSIZE || input->yres < PHDFLARE_WORKSIZE)
        return false;
    const int format = input->csp->format;
    // The choice of luminance function doubles as the format check: a format without one is
    // refused.
    yfunc = format == IPFrgb ? rgb2y : format == IPFxyz ? xyz2y : format == IPFgray ? y2y : nullptr;
    if (!yfunc) {
        dmessage(DMCparameter, "Unsupported image format in Resample", __FILE__, __LINE__);
        return false;
    }
    lowres = {PHDFLARE_WORKSIZE, PHDFLARE_WORKSIZE, input->csp, 0, nullptr, nullptr};
    // A cubic shrink rings far below zero beside a bright source, and a
    // darkest value below zero makes every pixel a source: the working copy
    // is averaged with a Gaussian, which never undershoots. A sliver of an
    // image leaves no second working row or column to interpolate with.
    if (!PnewImage(&lowres, double(input->yres) / input->xres) ||
        !PsizeImage(&lowres, input, IRBgaussian) || lowres.xres < 2 || lowres.yres < 2)
        return false;
    // Grey samples already are luminance, so lowY shares them instead of holding a copy.
    if (format == IPFgray)
        return PlinkSubimage(&lowY, &lowres, nullptr) != 0;
    lowY = {lowres.xres, lowres.yres, &ICS_Y, 0, nullptr, nullptr};
    if (!PnewImage(&lowY, 0))
        return false;
    for (int y = 0; y < lowres.yres; y++) {
        const float* p = floatRow(&lowres, y);
        float* q = floatRow(&lowY, y);
        // Grey has returned above, so only RGB and XYZ come here and a step of three samples is
        // right.
        for (int x = 0; x < lowres.xres; x++, p += 3)
            q[x] = yfunc(p);
    }
    return true;
}

bool FlareFilter::FindSources()
{
    const int w = lowY.xres, h = lowY.yres, nc = Channels();
    // A NaN never compares below m, so it leaves the minimum as it stands.
    float m = INFINITY;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            m = std::min(m, floatRow(&lowY, y)[x]);
    sources.NewBitMap(w, h, false);
    long count = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Written as a negated test so that NaN is skipped as well. A darkest value of 0.01
            // puts the limit at 5; a darkest value of 0 lets every pixel that is not negative
            // pass, and the count test at the end then refuses the image.
            if (!(floatRow(&lowY, y)[x] >= SOURCE_RATIO * m))
                continue;
            sources.Set(x, y);
            const float* p = floatRow(&lowres, y) + ptrdiff_t(x) * nc;
            for (int c = 0; c < nc; c++)
                srccol[c] += p[c];
            count++;
        }
    // Leaves before the mean below would divide by 0.
    if (!count)
        return false;
    // The mean source colour, against which LocalMin measures how dark each channel is.
    for (int c = 0; c < nc; c++)
        srccol[c] /= float(count);
    // On 200 by 200 working pixels the limit is 38000, so 37999 sources still pass.
    return count < long(w) * h * 95 / 100;
}

// ------------------------------------------------------------------- fit

double FlareFilter::PSF(int r2) const
{
    // The polynomial runs in 1/r, not r: r2 = 100 is evaluated at 0.1, and r2 = 0 is first raised
    // to 8 and evaluated at about 0.354. A fitted cubic may dip below 0, which would add light, so
    // it is cut off there.
    const double v = psf.Eval(std::sqrt(1.0 / clampR2(r2)));
    return v < 0 ? 0 : v;
}

namespace {

// The columns |dx| of row dy of the ring of squared distances [lo, hi).
struct RingRow {
    // The row covers dx from inner to outer and its mirror image from -outer to -inner.
    int dy, inner, outer; // inner > outer: none
};

// Needs v >= 0. The two loops correct a floating-point root that came out one too high or too low,
// so that ring edges are exact.
int isqrtFloor(int v)
{
    int r = int(std::sqrt(double(v)));
    while (r * r > v)
        r--;
    while ((r + 1) * (r + 1) <= v)
        r++;
    return r;
}

// For [8, 12) row 0 holds |dx| = 3, rows -1 and 1 hold 3, rows -2 and 2 hold 2, and rows -3 and 3
// hold 0 to 1; rows -4 and 4 have no room and are dropped.
std::vector<RingRow> ringRows(int lo, int hi)
{
    const int rad = int(std::sqrt(double(hi)) + 0.99999);
    std::vector<RingRow> rows;
    for (int dy = -rad; dy <= rad; dy++) {
        // The 1 taken off makes hi exclusive, so neighbouring rings share no pixel.
        const int room = hi - dy * dy - 1; // dx^2 <= room
        if (room < 0)
            continue;
        const int need = lo - dy * dy; // dx^2 >= need
        // The root is rounded up here: need = 8 gives 2, and as 4 < 8 it becomes 3.
        int inner = need <= 0 ? 0 : isqrtFloor(need);
        if (inner * inner < need)
            inner++;
        rows.push_back({dy, inner, isqrtFloor(room)});
    }
    return rows;
}

// A span adds v as a step up at x0 and a step down past x1.
void addSpan(double* steps, int w, int x0, int x1, double v)
{
    // After clipping, x1 + 1 is at most w, which is why each row of steps has w + 1 cells.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, w - 1);
    if (x0 > x1)
        return;
    steps[x0] += v;
    steps[x1 + 1] -= v;
}

} // namespace

namespace {

int powerOfTwoAtLeast(int v)
{
    int n = 1;
    while (n < v)
        n *= 2;
    return n;
}

// A grid of nx by ny complex values.
struct Spectrum {
    // Stored row by row, so neighbours in a column lie nx values apart.
    int nx, ny;
    std::vector<Complex> v;
    Spectrum(int width, int height) : nx(width), ny(height), v(size_t(width) * height) {}
    Complex& at(int x, int y) { return v[size_t(y) * nx + x]; }
};

// Sums over the sources of a value times a kernel of their offset, for
// every working pixel at once: values and kernel go on grids at least
// 2w-1 by 2h-1, so that the cyclic convolution of their transforms never
// wraps a source onto a pixel beyond its reach. Two real sums ride on one
// complex grid, as real and imaginary parts.
class SourceTransform {
public:
    SourceTransform(int w, int h);
    Spectrum Grid() const { return Spectrum(nx, ny); }
    // s = the transform of the w by h grid of value(x, y).
    template <class Fn> void Image(Spectrum* s, Fn value);
    // s = the transform of kernel(dx, dy) at every offset within the grid.
    template <class Fn> void Kernel(Spectrum* s, Fn kernel);
    // image = the sums of its values times the kernel, on its first h rows.
    void Convolve(Spectrum* image, const Spectrum& kernel);
    // The factor of the inverse transform that Convolve leaves out.
    double Norm() const { return 1.0 / (double(nx) * ny); }
    // Multiply-adds so far, a butterfly counting 4.
    long long work;

private:
    // Only the first rows: the rest are 0 before a forward transform, or
    // not wanted after an inverse one. A row of zeros stays as it is.
    void Rows(Spectrum* s, int rows, bool inverse);
    void Columns(Spectrum* s, bool inverse);

    int w, h, nx, ny;
    Fourier fx, fy;
};

// A width of 200 needs 399 cells and gets 512: offsets 0 to 199 and the wrapped -199 to -1 (cells
// 313 to 511) then never meet. fx and fy are built from nx and ny, so they must stay declared
// after them.
SourceTransform::SourceTransform(int width, int height)
    : work(0), w(width), h(height), nx(powerOfTwoAtLeast(2 * width - 1)),
      ny(powerOfTwoAtLeast(2 * height - 1)), fx(nx), fy(ny)
{
}

template <class Fn> void SourceTransform::Image(Spectrum* s, Fn value)
{
    // Clears the padding too, as the grid may still hold an earlier result.
    std::fill(s->v.begin(), s->v.end(), Complex());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            s->at(x, y) = value(x, y);
    Rows(s, h, false);
    Columns(s, false);
}

template <class Fn> void SourceTransform::Kernel(Spectrum* s, Fn kernel)
{
    std::fill(s->v.begin(), s->v.end(), Complex());
    // Negative offsets go to the far end of the grid, where the cyclic convolution expects them:
    // with nx = 512, dx = -1 lands in column 511. Adding nx first keeps the remainder from being
    // negative.
    for (int dy = 1 - h; dy < h; dy++)
        for (int dx = 1 - w; dx < w; dx++)
            s->at((dx + nx) % nx, (dy + ny) % ny) = kernel(dx, dy);
    // All rows this time, because the negative dy have filled the last ones.
    Rows(s, ny, false);
    Columns(s, false);
}

void SourceTransform::Convolve(Spectrum* image, const Spectrum& kernel)
{
    // A product of transforms is the transform of the cyclic convolution. Both grids must come
    // from the same SourceTransform, or their cells would not correspond.
    for (size_t i = 0; i < image->v.size(); i++)
        image->v[i] = complexProduct(image->v[i], kernel.v[i]);
    work += 4 * (long long)image->v.size();
    // Columns go first on the way back, so that the row pass can be limited to the h rows that are
    // read.
    Columns(image, true);
    Rows(image, h, true);
}

void SourceTransform::Rows(Spectrum* s, int rows, bool inverse)
{
    for (int y = 0; y < rows; y++) {
        Complex* row = &s->at(0, y);
        if (std::any_of(row, row + nx, [](const Complex& c) { return c != Complex(); }))
            work += 4 * fx.Transform(row, 1, inverse);
    }
}

void SourceTransform::Columns(Spectrum* s, bool inverse)
{
    work += 4 * fy.Transform(s->v.data(), nx, inverse);
}

} // namespace

// A(x, y): the sources' luminance at squared distances [lo, hi).
void FlareFilter::RingExposure(std::vector<float>* A, int lo, int hi)
{
    const int w = lowY.xres, h = lowY.yres;
    // The ring has the same shape for every source, so its rows are worked out once.
    const std::vector<RingRow> rows = ringRows(lo, hi);
    // Spans go in as steps and each row is summed once: a source costs a
    // few steps per ring row, not the ring's area, however many there are.
    std::vector<double> steps(size_t(w + 1) * h, 0.0);
    // Find moves (sx, sy) to the next source; the increment steps past it so that it is not found
    // again.
    for (int sx = 0, sy = 0; sources.Find(&sx, &sy); sx++) {
        const double Ls = floatRow(&lowY, sy)[sx];
        for (const RingRow& r : rows) {
            const int y = sy + r.dy;
            if (y < 0 || y >= h || r.inner > r.outer)
                continue;
            double* row = steps.data() + size_t(y) * (w + 1);
            // The two sides start at a distance of at least 1 and the middle column is added on
            // its own, so that it is not counted twice when inner is 0.
            addSpan(row, w, sx + std::max(r.inner, 1), sx + r.outer, Ls);
            addSpan(row, w, sx - r.outer, sx - std::max(r.inner, 1), Ls);
            if (r.inner == 0)
                addSpan(row, w, sx, sx, Ls);
        }
        sourceWork += (long long)rows.size();
    }
    for (int y = 0; y < h; y++) {
        const double* row = steps.data() + size_t(y) * (w + 1);
        // The running sum turns the steps back into exposure. It is kept in double because every
        // span's end must cancel its start.
        double sum = 0;
        for (int x = 0; x < w; x++) {
            sum += row[x];
            (*A)[size_t(y) * w + x] = float(sum);
        }
    }
}

// The darkest point against A joins P when it beats *best.
bool FlareFilter::PickSamplePoint(ABitMap2* P, const std::vector<float>& A, float* best) const
{
    const int w = lowY.xres, h = lowY.yres;
    // Starts above any value *best can hold, since that begins at 1 and only falls.
    float found = 2.0f;
    int fx = -1, fy = -1;
    // The scan runs from the bottom row up and the test below is strict, so among equal ratios the
    // lowest row wins, and in it the leftmost pixel.
    for (int y = h - 1 - BORDER; y >= BORDER; y--)
        for (int x = BORDER; x <= w - 1 - BORDER; x++) {
            const float a = A[size_t(y) * w + x];
            // A candidate needs light from this ring, and it may be neither a source nor a point
            // chosen for an earlier ring.
            if (!(a > 1e-7f) || sources.Check(x, y) || P->Check(x, y))
                continue;
            // A luminance of 0.02 under an exposure of 4 gives 0.005; the smaller the ratio, the
            // more of the pixel is likely to be veil.
            const float r = floatRow(&lowY, y)[x] / a;
            if (r < found) {
                found = r;
                fx = x;
                fy = y;
            }
        }
    // *best carries over from ring to ring, so a ring adds a point only when its ratio is below
    // that of every point added before.
    if (fx < 0 || !(found < *best))
        return false;
    P->Set(fx, fy);
    *best = found;
    return true;
}

void FlareFilter::DesignRow(double* row, int px, int py, int chan) const
{
    // Element k becomes the sum of sample / r^k, so the row times the coefficients is the light
    // the PSF predicts at (px, py). The sum takes in every working pixel, not only the sources.
    std::fill(row, row + 4, 0.0);
    const int nc = Channels();
    for (int y = 0; y < lowres.yres; y++) {
        const float* p = floatRow(&lowres, y) + chan;
        for (int x = 0; x < lowres.xres; x++, p += nc) {
            const double u = 1.0 / std::sqrt(double(clampR2(
                                 (long long)(px - x) * (px - x) + (long long)(py - y) * (py - y))));
            double uk = 1;
            for (int k = 0; k < 4; k++, uk *= u)
                row[k] += *p * uk;
        }
    }
}

bool FlareFilter::ManySources() const
{
    // At 200 by 200 working pixels 419 sources are still summed directly, and 420 go through
    // transforms.
    return (long long)sources.SumTotal() * lowres.xres * lowres.yres > PHDFLARE_DIRECT_WORK;
}

void FlareFilter::RingExposuresByTransform(const std::vector<FlareRing>& rings,
                                           std::vector<std::vector<float>>* A)
{
    const int w = lowY.xres, h = lowY.yres;
    SourceTransform t(w, h);
    double total = 0;
    Spectrum lum = t.Grid(), kernel = t.Grid(), s = t.Grid();
    t.Image(&lum, [&](int x, int y) {
        // Pixels that are not sources enter as 0; total gathers the magnitude of the light, to
        // which the noise limit is tied.
        const float L = sources.Check(x, y) ? floatRow(&lowY, y)[x] : 0.0f;
        total += std::fabs(L);
        return Complex(L);
    });
    // Where no source lies in a ring the sum is 0, not rounding noise, or
    // noise over a pixel of no light would pass for a sample point.
    const double noise = 1e-9 * total;
    auto clean = [&](double a) { return float(std::fabs(a) < noise ? 0 : a); };
    A->assign(rings.size(), std::vector<float>(size_t(w) * h));
    for (size_t k = 0; k < rings.size(); k += 2) {
        // An odd number of rings leaves the last without a partner; the ring [0, 0) holds no
        // distance, so its half of the kernel is 0.
        const FlareRing r0 = rings[k], r1 = k + 1 < rings.size() ? rings[k + 1] : FlareRing{0, 0};
        t.Kernel(&kernel, [&](int dx, int dy) {
            const int d2 = dx * dx + dy * dy;
            return Complex(d2 >= r0.lo && d2 < r0.hi, d2 >= r1.lo && d2 < r1.hi);
        });
        // Convolve overwrites its image, so each pair of rings starts from a fresh copy of the
        // luminance transform.
        s.v = lum.v;
        t.Convolve(&s, kernel);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                (*A)[k][size_t(y) * w + x] = clean(s.at(x, y).real() * t.Norm());
                if (k + 1 < rings.size())
                    (*A)[k + 1][size_t(y) * w + x] = clean(s.at(x, y).imag() * t.Norm());
            }
    }
    sourceWork += t.work;
}

bool FlareFilter::ComputePSF()
{
    psf.degree = 0;
    psf.c[0] = 0;
    const int w = lowY.xres, h = lowY.yres;
    std::vector<FlareRing> rings;
    // Each ring starts where the last one ended: 8 to 12, 12 to 18, 18 to 27 and so on up to 5166
    // to 7749. That makes 17 rings, the next being too wide, and so at most 17 sample points.
    for (int lo = MIN_R2, hi = lo * 3 / 2; hi <= MAX_R2; lo = hi, hi = lo * 3 / 2)
        rings.push_back({lo, hi});
    std::vector<std::vector<float>> A(rings.size(), std::vector<float>(size_t(w) * h));
    if (ManySources())
        RingExposuresByTransform(rings, &A);
    else
        for (size_t k = 0; k < rings.size(); k++)
            RingExposure(&A[k], rings[k].lo, rings[k].hi);
    // One bitmap collects the points of all rings, so no pixel can enter the fit twice.
    ABitMap2 P(w, h, false);
    float best = 1.0f;
    for (const std::vector<float>& a : A)
        PickSamplePoint(&P, a, &best);
    double rows[PHDMAXPT * 4], b[PHDMAXPT];
    int npts = 0;
    for (int px = 0, py = 0; npts < PHDMAXPT && P.Find(&px, &py); px++, npts++) {
        int chan = 0;
        // Must come before DesignRow, which builds the equation for the channel chosen here.
        b[npts] = LocalMin(px, py, &chan);
        DesignRow(rows + 4 * npts, px, py, chan);
    }
    if (npts < MIN_POINTS) {
        dmessage(DMCtrace, "Too few sample points", __FILE__, __LINE__);
        return false;
    }
    double c[4];
    // Values that are not finite are refused because they would spread through the kernel to the
    // whole image.
    if (!GJsolveLeastSq(4, npts, rows, b, c) ||
        !(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]))) {
        dmessage(DMCtrace, "Cannot fit PSF", __FILE__, __LINE__);
        return false;
    }
    psf.degree = 3;
    std::copy(c, c + 4, psf.c);
    return true;
}

float FlareFilter::LocalMin(int x, int y, int* chan) const
{
    // 64-bit so that x * W cannot overflow. With 1000 input and 200 working columns, x = 3 covers
    // input columns 15 to 19.
    const long long W = input->xres, H = input->yres, w = lowres.xres, h = lowres.yres;
    const int x0 = int(x * W / w), x1 = int((x + 1) * W / w);
    const int y0 = int(y * H / h), y1 = int((y + 1) * H / h);
    const int nc = Channels();
    float best = 1e10f, bestRatio = INFINITY;
    *chan = 0;
    for (int Y = y0; Y < y1; Y++) {
        const float* p = floatRow(input, Y) + ptrdiff_t(x0) * nc;
        for (int X = x0; X < x1; X++, p += nc)
            for (int c = 0; c < nc; c++) {
                // A channel in which the sources give no light has no ratio and is passed over.
                // For a source colour of (100, 50, 10), the sample (0.5, 0.2, 0.06) has ratios
                // 0.005, 0.004 and 0.006, so 0.2 in channel 1 is returned.
                if (srccol[c] == 0 || !(p[c] / srccol[c] < bestRatio))
                    continue;
                bestRatio = p[c] / srccol[c];
                best = p[c];
                *chan = c;
            }
    }
    return best;
}

// ------------------------------------------------------------- subtraction

bool FlareFilter::SubtractionScale(const std::vector<float>& F, float* scale) const
{
    const int nc = Channels();
    *scale = MAX_SCALE;
    // The scale only ever falls. A sample of 0.1 under a flare of 0.2 is less than 0.98 * 0.2, so
    // the scale drops to 0.999 * 0.1 / 0.2 = 0.4995.
    for (int y = 0; y < lowres.yres; y++) {
        const float* p = floatRow(&lowres, y);
        const float* f = F.data() + size_t(y) * lowres.xres * nc;
        for (int i = 0; i < lowres.xres * nc; i++)
            if (p[i] < *scale * f[i])
                *scale = SCALE_MARGIN * p[i] / f[i];
    }
    // A negative working sample would turn the subtraction into an addition.
    if (!(*scale > 0))
        *scale = 0;
    return true;
}

void FlareFilter::FlareKernel(std::vector<float>* K) const
{
    const int w = lowres.xres, h = lowres.yres, kw = 2 * w + 1;
    K->assign(size_t(kw) * (2 * h + 1), 0.0f);
    // The PSF depends on distance alone, so one quadrant is evaluated and mirrored into the other
    // three.
    for (int y = 0; y <= h; y++)
        for (int x = 0; x <= w; x++) {
            const float v = float(PSF(x * x + y * y));
            (*K)[size_t(h + y) * kw + w + x] = (*K)[size_t(h + y) * kw + w - x] = v;
            (*K)[size_t(h - y) * kw + w + x] = (*K)[size_t(h - y) * kw + w - x] = v;
        }
}

void FlareFilter::SumFlareBySource(const std::vector<float>& K, std::vector<float>* F)
{
    const int w = lowres.xres, h = lowres.yres, nc = Channels(), kw = 2 * w + 1;
    for (int px = 0, py = 0; sources.Find(&px, &py); px++) {
        const float* s = floatRow(&lowres, py) + ptrdiff_t(px) * nc;
        for (int y = 0; y < h; y++) {
            // Points at the offset from this source to column 0 of row y, so k[x] is the PSF at (x
            // - px, y - py). Both offsets stay within the kernel for any source in the image.
            const float* k = &K[size_t(h + y - py) * kw + w - px];
            float* f = &(*F)[size_t(y) * w * nc];
            for (int x = 0; x < w; x++)
                for (int c = 0; c < nc; c++)
                    f[x * nc + c] += s[c] * k[x];
        }
        sourceWork += (long long)w * h * nc;
    }
}

void FlareFilter::SumFlareByTransform(const std::vector<float>& K, std::vector<float>* F)
{
    const int w = lowres.xres, h = lowres.yres, nc = Channels(), kw = 2 * w + 1;
    SourceTransform t(w, h);
    Spectrum kernel = t.Grid(), s = t.Grid();
    // The kernel is real, so the two channels carried as real and imaginary parts do not mix.
    t.Kernel(&kernel, [&](int dx, int dy) { return K[size_t(h + dy) * kw + w + dx]; });
    for (int c = 0; c < nc; c += 2) {
        // RGB takes two passes: channels 0 and 1 together, then channel 2 with an empty imaginary
        // part.
        const bool pair = c + 1 < nc;
        t.Image(&s, [&](int x, int y) {
            const float* p = floatRow(&lowres, y) + ptrdiff_t(x) * nc + c;
            return sources.Check(x, y) ? Complex(p[0], pair ? p[1] : 0.0f) : Complex();
        });
        t.Convolve(&s, kernel);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                float* f = &(*F)[(size_t(y) * w + x) * nc + c];
                f[0] = float(s.at(x, y).real() * t.Norm());
                if (pair)
                    f[1] = float(s.at(x, y).imag() * t.Norm());
            }
    }
    sourceWork += t.work;
}

bool FlareFilter::ApplyPSF()
{
    const int w = lowres.xres, h = lowres.yres, nc = Channels();
    std::vector<float> K, F(size_t(w) * h * nc, 0.0f);
    FlareKernel(&K);
    if (ManySources())
        SumFlareByTransform(K, &F);
    else
        SumFlareBySource(K, &F);
    float scale;
    // One scale serves the whole image, so the flare must be complete before it is chosen, and it
    // must be chosen before any pixel is changed.
    SubtractionScale(F, &scale);
    SubtractFlare(F, scale);
    return true;
}

void FlareFilter::SubtractFlare(const std::vector<float>& F, float scale)
{
    const int w = lowres.xres, h = lowres.yres, nc = Channels();
    // The horizontal positions are the same for every row, so they are computed once.
    std::vector<Lerp> lx(input->xres);
    for (int X = 0; X < input->xres; X++)
        lx[X] = lerpAt(X, input->xres, w);
    for (int Y = 0; Y < input->yres; Y++) {
        const Lerp ly = lerpAt(Y, input->yres, h);
        // ly.i is at most h - 2, so the row after it exists.
        const float* f0 = &F[size_t(ly.i) * w * nc];
        const float* f1 = f0 + size_t(w) * nc;
        float* p = floatRow(input, Y);
        for (int X = 0; X < input->xres; X++, p += nc) {
            const Lerp& l = lx[X];
            const float* a = f0 + ptrdiff_t(l.i) * nc;
            const float* b = f1 + ptrdiff_t(l.i) * nc;
            for (int c = 0; c < nc; c++) {
                const float top = a[c] + l.t * (a[c + nc] - a[c]);
                const float bottom = b[c] + l.t * (b[c + nc] - b[c]);
                const float flare = top + ly.t * (bottom - top);
                // The scale was fitted to working averages, and a single input sample can be
                // darker than its average, so the result is cut off at 0 here.
                p[c] = std::max(0.0f, p[c] - scale * flare);
            }
        }
    }
}
