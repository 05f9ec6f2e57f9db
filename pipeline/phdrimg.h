// The HDR exposure set: bracketed 8-bit RGB exposures of one scene, each a
// catalog record with a sample-to-nits factor, sorted and solved for camera
// responses, exposure multipliers and alignment offsets; and the camera
// response records kept between runs.
//
// Design rules:
// 1. PHDImageMaker only sequences the free functions of phdsolve.h,
//    phdalign.h and phdmerge.h over its exposures' images.
// 2. Slots are in insertion order; positions (Inp) in ascending StoNits, so
//    position 0 is the brightest exposure. The usable positions are
//    [ustart, uend).
// 3. Adding an exposure forgets the whole solution. A solved part stays
//    solved until ClearSoln clears it; an adopted response is never refitted.
// 4. An exposure's pixels are loaded while someone uses them (nref > 0);
//    its levels and usable map stay until Done.
#ifndef BV_PHDRIMG_H
#define BV_PHDRIMG_H

#include "abitmap.h"
#include "dbase.h"
#include "phdalign.h"
#include "phdsolve.h"
#include "pimage.h"

class PCacheImage;

// Progress: a message (or null) and a percentage; 0 cancels.
typedef int (*PHDProgressCB)(const char* message, int percent);

// Field table of camera response records: Make, Model, Version (strings),
// Red, Green, Blue (float coefficient lists).
class CDBFieldInfo : public DBFieldInfo {
public:
    CDBFieldInfo();
    ~CDBFieldInfo() override;
};

enum { CDBFmake = 0, CDBFmodel, CDBFversion, CDBFred, CDBFgreen, CDBFblue };

extern CDBFieldInfo CDBFInfo;

// The generic response ("Generic", "Camera", "0.0"; f(x) = x squared) into
// rec, bound to CDBFInfo.
bool PHDgenericResponse(DBRecord* rec);

class PHDExposure {
public:
    PHDExposure();
    ~PHDExposure();
    PHDExposure(const PHDExposure&) = delete;
    PHDExposure& operator=(const PHDExposure&) = delete;

    // Loads the pixels for one more user; false (nref unchanged) when the
    // picture cannot be had.
    bool GetReady();
    void Release();
    bool Usable(int x, int y) const { return usable.Check(x, y); }
    bool UnderRange(const uchar* rgb) const;
    bool OverRange(const uchar* rgb) const;
    void Done();

    // Levels and usable map, once; false with a message when the exposure
    // is not 24-bit RGB or cannot be loaded.
    bool ComputeUsability();
    bool AvgPatch(uchar* rgb, const _ImgRect& r) const;
    bool NewLightPatch(uchar* rgb, _ImgRect* r, const PPatchSet* ps, int minbright) const;
    // Patches added, 0 also when the pixels cannot be loaded.
    int Add2Patches(PPatchSet* ps);
    // Aligns this exposure to ref; true also when alignment is skipped as
    // too extreme (offsets those of ref).
    bool ComputeOffset(PHDExposure* ref);

    // The reader's picture size, 0 when no picture is set.
    int Width() const;
    int Height() const;
    PHDPatchSource PatchSource() const;

    PCacheImage* cimg;
    int xoff, yoff;
    float rot;
    ABitMap2 usable;
    float stonits;
    _ImgStruct image;
    int nref;
    PHDLevels thresh;
};

class PHDImageMaker {
public:
    PHDImageMaker();
    ~PHDImageMaker() = default;
    PHDImageMaker(const PHDImageMaker&) = delete;
    PHDImageMaker& operator=(const PHDImageMaker&) = delete;

    // The next slot's cache object, for the caller to open; null when 50
    // are in use (nothing changes).
    PCacheImage* NewCacheImage();
    // Slot i in insertion order; null unless 0 <= i < ni.
    PCacheImage* GetCacheImage(int i) const;
    int GetNI() const { return ni; }
    PHDExposure* Inp(int i) { return &inp[order[i]]; }
    const PHDExposure* Inp(int i) const { return &inp[order[i]]; }
    int Unsolved() const { return wanted & ~solved & 7; }
    void ClearSoln(int parts);
    // Solves what is wanted and unsolved; true at once when nothing is.
    bool Compute();
    // Null for a channel outside 0..2 or when solving fails.
    PPolynomial* GetPolynomial(int chan);
    // StoNits of position i times its multiplier (i < 0: position ni/2);
    // -1 when solving fails or i is not a position.
    float GetStoNits(int i);
    // Adopts a response record of CDBFInfo; false (solution unchanged, the
    // response unsolved) for another table, 0 or over 6 coefficients,
    // unequal degrees, or a curve not finite, positive and rising at the top.
    bool SetResponse(const DBRecord& rec);
    // The solved response with slot 0's camera; false (rec untouched) when
    // solving fails or a store fails.
    bool GetResponse(DBRecord* rec);
    // The response of channel chan tabulated over the 8-bit levels (and its
    // slopes when slopes is not null), solving first; false when solving
    // fails or the curve is not positive and rising at level 255.
    bool GetResponse(float* table, int chan, float* slopes);
    // The ghost reference: the usable position from the middle up (else
    // down) with the most usable pixels; -1 when there is none. With ref
    // not null, a solved alignment is re-registered to the reference and
    // ref becomes a view of its pixels (-1 when they cannot be loaded).
    int GetBestExposure(_ImgStruct* ref);
    // Merges the usable exposures into dst, float linear 3-channel (unset:
    // RGB with the exposures' primaries at their size). var null, or it
    // receives the relative variance of each sample. False with dst freed
    // on failure or cancel; false with dst untouched when its colour space
    // is unfit.
    bool GetHDImage(_ImgStruct* dst, _ImgStruct* var);
    void Done();

    bool SortExposures();
    // True when position pos is left out of the solve.
    bool SkipExposure(int pos);
    double MaxExpAdj(int slot_a, int slot_b) const;
    bool FindPoly(PHDSoln* s, int degree, const PPatchSet* ps) const;
    bool FindExposures(PHDSoln* s, const PPatchSet* ps) const;
    bool FindSoln(PHDSoln* s, int degree, const PPatchSet* ps) const;
    double CompErr(const PHDSoln* s, const PPatchSet* ps) const;

    PHDExposure inp[HDR_MAXEXP];
    int ni;
    int order[HDR_MAXEXP];
    int ustart, uend;
    PHDSoln soln;
    int solved;
    int wanted;
    PHDProgressCB progcb;

private:
    enum SkipVerdict { SKIPkeep, SKIPskip, SKIPfail };
    SkipVerdict CheckSkip(int pos);
    bool Progress(const char* message, int percent,
                  const char* cancelled = "User cancelled HDR solver") const;
    bool SizesAgree() const;
    bool TooFew() const;
    bool Analyze(PPatchSet* ps);
    void SubtractMedians();
    bool FitResponse(const PPatchSet* ps);
    PHDFitRange FitRange() const;

    struct MergeWork;
    int ClimbToMostUsable(int p, int step);
    void RegisterTo(int ref);
    bool MergeProgress(const char* message, int percent) const;
    bool LoadTables(MergeWork* mw);
    bool FindDarkest(MergeWork* mw);
    bool PrepareAccumulators(MergeWork* mw, _ImgStruct* var);
    bool ChooseReference(MergeWork* mw);
    bool AddExposure(MergeWork* mw, int k);
    bool AddExposures(MergeWork* mw);
    bool Finish(MergeWork* mw, _ImgStruct* var);
    void ConvertResult(_ImgStruct* dst);
};

#endif
