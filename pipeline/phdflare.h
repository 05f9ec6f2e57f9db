// Lens flare removal from a float HDR image: on a working copy of at most
// 200 by 200 pixels, the flare sources are the pixels at least 500 times
// brighter than the darkest; a radially symmetric point spread function
// c0 + c1/r + c2/r^2 + c3/r^3 is fitted at the points darkest against the
// light falling on them from the sources; the predicted veil, enlarged
// bilinearly and scaled so that no working sample goes below 0, is taken
// from every pixel.
//
// Design rules:
// 1. The full-resolution image is read only at the sample points and
//    written once, by the final subtraction; a failed or cancelled run
//    leaves it unchanged.
// 2. Distances are in working pixels; squared distances are clamped to
//    8..10000 wherever the PSF is evaluated.
// 3. Work images belong to the FlareFilter of one call and die with it.
// 4. Sums over the sources (ring exposures, the flare image) are taken
//    source by source, in raster order, while sources times working pixels
//    stay within PHDFLARE_DIRECT_WORK (the few sources of a real scene);
//    past that, through Fourier transforms in double, whose work does not
//    grow with the number of sources.
#ifndef BV_PHDFLARE_H
#define BV_PHDFLARE_H

#include <vector>

#include "abitmap.h"
#include "phdsolve.h"
#include "pimage.h"

typedef int (*PHDFlareProgress)(const char* message, int percent);

enum {
    PHDFLARE_WORKSIZE = 200,
    PHDMAXPT = 40 // sample points of the fit
};

// Sources times working pixels up to which the flare is summed directly.
const long long PHDFLARE_DIRECT_WORK = 1LL << 24;

// Squared working distances [lo, hi) of one ring of sample point search.
struct FlareRing {
    int lo, hi;
};

// Removes lens flare from img (float RGB, XYZ or grey, at least 200 pixels
// each way) in place; progress may be null, and its 0 cancels. Returns
// false, the image unchanged, when it is not float, too small, of another
// format, has no sources or almost only sources, too few sample points, or
// the fit is singular.
bool PHDremoveFlare(_ImgStruct* img, PHDFlareProgress progress);

// One use, on the stack of PHDremoveFlare.
class FlareFilter {
public:
    FlareFilter();
    ~FlareFilter() { Free(); }
    FlareFilter(const FlareFilter&) = delete;
    FlareFilter& operator=(const FlareFilter&) = delete;

    bool RemoveFlare(_ImgStruct* img, PHDFlareProgress progress);
    // Working copy and its luminance; false (no message) below 200 pixels.
    bool Resample();
    // False without sources or with sources on 95% or more of the pixels.
    bool FindSources();
    // False with fewer than 4 sample points or a singular fit.
    bool ComputePSF();
    bool ApplyPSF();
    // K: the PSF at every offset, (2w+1) by (2h+1) with offset 0 at (w, h).
    void FlareKernel(std::vector<float>* K) const;
    // F (lowres' size and channels, zeroed) += the sum over the sources of
    // their colour times K at their offset; the work goes to sourceWork.
    // ApplyPSF picks one of the two.
    void SumFlareBySource(const std::vector<float>& K, std::vector<float>* F);
    void SumFlareByTransform(const std::vector<float>& K, std::vector<float>* F);
    // The PSF at squared working distance r2, never negative.
    double PSF(int r2) const;
    // The smallest full-resolution sample relative to the sources' colour
    // under working pixel (x, y); 1e10 when the block is empty.
    float LocalMin(int x, int y, int* chan) const;
    // A(x, y): the sources' luminance at squared working distances [lo, hi).
    void RingExposure(std::vector<float>* A, int lo, int hi);
    // A[k] (w by h each): the same for every ring at once.
    void RingExposuresByTransform(const std::vector<FlareRing>& rings, std::vector<std::vector<float>>* A);
    // True when sums over the sources go through transforms.
    bool ManySources() const;
    void Free();

    _ImgStruct* input;
    float (*yfunc)(const float* px);
    _ImgStruct lowres;
    _ImgStruct lowY;
    ABitMap2 sources;
    float srccol[3];
    PPolynomial psf;
    // Work spent on sums over the sources, for tests that bound the work of
    // hostile pictures: a multiply-add of a flare sum, a ring row of a
    // source, 4 for a transform's butterfly.
    long long sourceWork;

private:
    int Channels() const;
    bool PickSamplePoint(ABitMap2* P, const std::vector<float>& A, float* best) const;
    void DesignRow(double* row, int px, int py, int chan) const;
    bool SubtractionScale(const std::vector<float>& F, float* scale) const;
    void SubtractFlare(const std::vector<float>& F, float scale);
};

#endif
