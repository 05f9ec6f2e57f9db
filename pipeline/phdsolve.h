// Radiometric self-calibration of a bracketed exposure set: usable levels of
// an exposure, uniform sample patches gathered across exposures, and the
// alternating fit of polynomial camera responses and exposure multipliers.
//
// Design rules:
// 1. Everything here works on plain images and records; the exposure set
//    (phdrimg.h) only sequences these calls.
// 2. An 8-bit sample v is always normalised as x = (v + 0.5) / 256, and a
//    solved response satisfies f(1) = 1.
// 3. Positions are sorted positions (0 the brightest, smallest StoNits);
//    patch column i belongs to position ustart + i, so a fit needs
//    uend - ustart == nexp.
#ifndef BV_PHDSOLVE_H
#define BV_PHDSOLVE_H

#include "abitmap.h"
#include "pimage.h"

class DBField;

enum {
    HDR_MAXEXP = 50,    // exposures in a set
    HDR_MAXPATCH = 400, // patches in a patch set
    HDR_PATCHSIZE = 12, // patch width and height
    HDR_MAXDEGREE = 5   // highest response degree tried
};

// Flag words of what is wanted and what is solved.
enum HDRSolveFlags {
    HDRSresponse = 0x1,
    HDRSexposures = 0x2,
    HDRSalign = 0x4,
    HDRSghosts = 0x8,  // wanted only
    HDRSskipextra = 0x10 // wanted only
};

// One camera response curve f(x) = sum c[i] x^i, i = 0..degree.
struct PPolynomial {
    int degree; // 0..5; -1 unset
    double c[6];

    double Eval(double x) const;
    double Deriv(double x) const;
    // Up to 6 float values; false (degree -1) for none or more than 6.
    bool Set(const DBField& f);
    // False when unset; else stores degree + 1 floats.
    bool Get(DBField* f) const;
};

// The identity response: degree 1, c[1] = 1.
extern const PPolynomial linearPoly1;

// Responses of red, green, blue and one multiplier per sorted position.
struct PHDSoln {
    PPolynomial poly[3];
    float expmult[HDR_MAXEXP];

    void Init(); // identity responses, multipliers 1
};

// Exposure levels: rows lowest usable, lower sixth, median, upper sixth,
// highest usable; columns red, green, blue. Rows 0 and 4 hold -1 while not
// computed.
typedef int PHDLevels[5][3];

bool PHDlevelsComputed(const PHDLevels t);
void PHDclearLevels(PHDLevels t);
// True when im is 8-bit RGB (data type and format compared).
bool PHDisRGB24(const _ImgStruct* im);
// Levels from the histograms of an 8-bit RGB image; false for another
// image type or an empty image.
bool PHDcomputeLevels(PHDLevels t, const _ImgStruct* im);
// usable: im's size, set where every channel lies within [lowest, highest].
bool PHDmarkUsable(ABitMap2* usable, const _ImgStruct* im, const PHDLevels t);
// All three highest usable levels at most 216.
bool caughtHighlight(const PHDLevels t);
// All three lowest usable levels at least 32.
bool caughtShadow(const PHDLevels t);

// Patch means of one patch in one exposure column.
struct PPatchSample {
    uchar rgb[3];
    uchar valid; // 0 or 1
};

// Patches gathered across the exposures of one solve. Only flags written
// by PHDadd2Patches are ever read.
struct PPatchSet {
    PPatchSample samp[HDR_MAXPATCH][HDR_MAXEXP];
    _ImgRect prect[HDR_MAXPATCH]; // reference coordinates
    int npatch = 0;
    int nexp = 0;
};

// One exposure as the patch search sees it (pixels present).
struct PHDPatchSource {
    const _ImgStruct* image; // 8-bit RGB
    const ABitMap2* usable;
    const int (*thresh)[3];  // PHDLevels
    int xoff, yoff;
};

int rgb_bright(const uchar* rgb);
bool patchOverlap(const _ImgRect& a, const _ImgRect& b);
// Means of r (reference coordinates) in e; false when 72 or fewer pixels
// of the shifted rectangle lie inside or any of them is unusable.
bool PHDavgPatch(uchar* rgb, const PHDPatchSource& e, const _ImgRect& r);
// A random new uniform usable patch not overlapping those of ps, drawn with
// rand(); false when none is found (always for images under 24 pixels).
bool PHDnewLightPatch(uchar* rgb, _ImgRect* r, const PHDPatchSource& e, const PPatchSet* ps,
                      int minbright);
// Fills column ps->nexp from e and adds new patches; the number added
// (ps->nexp grows by one).
int PHDadd2Patches(PPatchSet* ps, const PHDPatchSource& e);

// What the fits know of the sorted positions [ustart, uend).
struct PHDFitRange {
    int ustart, uend;
    float stonits[HDR_MAXEXP]; // by sorted position
    double maxadj[HDR_MAXEXP]; // largest multiplier change of k against k-1
};

// Largest exposure adjustment between two records' settings; a value <= 0
// or not finite counts as unknown.
double PHDmaxExpAdj(float exptimeA, float apertureA, float exptimeB, float apertureB);
// Least-squares responses of the given degree with the multipliers fixed;
// false on a singular system or a range that does not match the columns.
bool PHDfindPoly(PHDSoln* s, int degree, const PPatchSet* ps, const PHDFitRange& fr);
// Multipliers from neighbouring patch ratios, clamped by maxadj.
bool PHDfindExposures(PHDSoln* s, const PPatchSet* ps, const PHDFitRange& fr);
// Alternates the two fits from the identity until the responses settle.
bool PHDfindSoln(PHDSoln* s, int degree, const PPatchSet* ps, const PHDFitRange& fr);
// Weighted RMS relative disagreement of neighbouring exposures; NaN when no
// patch is shared by neighbours.
double PHDcompErr(const PHDSoln* s, const PPatchSet* ps, const PHDFitRange& fr);
bool samePoly(const PPolynomial& a, const PPolynomial& b, double tol);

int intcmp(const void* a, const void* b);
int floatcmp(const void* a, const void* b);

#endif
