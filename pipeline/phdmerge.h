// Merging solved 8-bit exposures into one linear float image: response
// tables, per-exposure weights, ghost factors against a reference exposure,
// weighted accumulation, normalisation with hole filling and a floor, and
// the cleaning of isolated high-variance pixels.
//
// Design rules:
// 1. All per-sample work is table lookups: the radiance and weight of each
//    8-bit value are tabulated per exposure and channel before the pixel
//    loop (PHDExposureTables).
// 2. The accumulators are float RGB images of the destination's size: the
//    weighted radiance sum (the destination itself), the weight sum and,
//    when present, the weighted sum of squared radiances, which
//    PHDnormalize turns into the relative variance.
// 3. A destination pixel (x, y) takes the source pixel (x + xoff, y + yoff);
//    pixels off the source contribute nothing.
#ifndef BV_PHDMERGE_H
#define BV_PHDMERGE_H

#include "abitmap.h"
#include "phdsolve.h"
#include "pimage.h"

enum { HDR_NLEVELS = 256 };

// Response tables of the three channels and the multipliers of the
// positions relative to the middle one.
struct PHDMergeTables {
    float resp[3][HDR_NLEVELS];
    float slope[3][HDR_NLEVELS];
    float mult[HDR_MAXEXP];
};

// Tabulates p over the 8-bit levels: from 255 down to 19 while p and its
// slope stay positive, extended below as a line through 0. slopes may be
// null. Returns false (nothing read past entry 255) when p or its slope is
// not positive already at 255.
bool PHDresponseTable(float* table, float* slopes, const PPolynomial& p);

// Where one exposure stands in the merge, for its weight table.
struct PHDWeightSetup {
    int low[3], high[3];     // its lowest and highest usable levels
    float brighterTop[3];    // radiance at the brighter neighbour's top, 0 when none
    float mult;              // its multiplier
    float multDarkest;       // the darkest usable exposure's multiplier
    bool brightest, darkest; // no hat below, or above, its middle level
    bool reference;          // the ghost reference
};

// Weights of each level of each channel of one exposure: the response's
// sensitivity, tapered at the lowest levels, times a hat over its usable
// levels. A channel whose highest usable level does not exceed the start of
// the hat gets weight 0 wherever the hat applies.
void PHDweightTable(float w[3][HDR_NLEVELS], const PHDMergeTables& t, const PHDWeightSetup& s);

// Ghost factor of a contributing pixel of radiances L against the reference
// pixel refpix of radiances Lref; refstate 0 usable, 1 over its range, -1
// under it.
float weightAdjust(const uchar* refpix, int refstate, const float* Lref, const float* L);

// The ghost reference: its 8-bit pixels (registered to the destination),
// usable map, levels and radiance table.
struct PHDGhostRef {
    const _ImgStruct* image;
    const ABitMap2* usable;
    const int (*thresh)[3]; // PHDLevels
    float L[3][HDR_NLEVELS];
};

struct PHDAccum {
    _ImgStruct* dst;  // float RGB: sum of weight times radiance
    _ImgStruct wsum;  // float RGB: sum of weights
    _ImgStruct var;   // float RGB: sum of weight times radiance squared; may be empty
};

// Radiance and weight tables of one exposure.
struct PHDExposureTables {
    float L[3][HDR_NLEVELS];
    float w[3][HDR_NLEVELS];
};

// Adds the 8-bit RGB image src, shifted by (xoff, yoff), into the
// accumulators; ghost may be null.
void PHDaccumulate(PHDAccum* acc, const _ImgStruct* src, int xoff, int yoff,
                   const PHDExposureTables& et, const PHDGhostRef* ghost);

// Divides by the weight sums, rows from the bottom up; a sample without
// weight takes 0.495 times its left and lower neighbours, or keeps its raw
// sum in the bottom row and first column. Values below floor become floor
// (variance 0); other variances become relative ones.
void PHDnormalize(PHDAccum* acc, float floor);

// Rebuilds by interpolation each 5 by 5 block of img around a pixel whose
// variance stands out from its ring of neighbours. Returns the number of
// blocks rebuilt, -1 when the test image cannot be made.
int cleanBadPixels(_ImgStruct* img, const _ImgStruct* var);

// p[i] = (i/n) p[n-1] + (1 - i/n) p[0] for i = 1..n-2, per component;
// sample i lies i * step floats from p.
void pLinterp(float* p, int n, int step, int ncomp);

inline float fmaxi(float a, float b) { return a > b ? a : b; }
inline float fmini(float a, float b) { return a < b ? a : b; }

// Float linear RGB with the primaries and white of cs: a permanent space
// (ICS_RGB709 when they match it), valid until exit.
const _ImgColorSpace* PHDfloatSpaceFor(const _ImgColorSpace* cs);

#endif
