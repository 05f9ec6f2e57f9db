// The display pipeline: a catalog record bound to its picture, the frames
// of its file loaded on demand into purgeable cache blocks, and their
// mapping to display pixels with measurements.
//
// Invariants:
// 1. Coordinate frames: stored pixels (the file's grid; the record's Crop,
//    RedEye and SpotExp rectangles), the view frame (the crop after
//    pixel-aspect correction, before turning) and the display frame (the
//    view frame turned by the image's orientation).
// 2. A frame's pixels are one cache block: 8-bit frames hold display RGB
//    at the aspect-corrected size; HDR frames hold W*H 16-bit encoded
//    brightness then W*H*3 colour bytes (brightness only in grey) at the
//    stored size.
// 3. The image holds the first frame node and each node holds the next;
//    releasing the first releases the chain.
// 4. Views of an 8-bit frame retain the frame's memory object; HDR
//    pictures are read only between GetPointers and FreePointers.
// 5. A renderer pins the current frame (SetPurgeable(false)) while it
//    allocates its own targets, since the cache purges only inside
//    allocations on this one thread.
// 6. A frame's stale bit makes its next use load it again from the file,
//    unless its memory is in use then.
// 7. Red-eye regions are never stored as pixels: each load finds the pupils
//    inside the record's RedEye rectangles again; a frame changed in place
//    loses its swap file, so an unchanged copy cannot come back.
#ifndef BV_PDISPIMG_H
#define BV_PDISPIMG_H

#include "abitmap.h"
#include "cache.h"
#include "dbase.h"
#include "falsecolor.h"
#include "imgreader.h"
#include "phisto.h"
#include "picache.h"
#include "tonemap.h"

// Exposure mode bits of a view.
enum ExposureModeFlags { PEMauto = 1, PEMlocal = 2, PEMhuman = 4 };

// Mode of new views, exports and printouts ("DisplayExposureFlags").
extern int PEMDefault;

enum { PDI_MAXFRAMES = 10000 }; // frames from here on are never marked stale

class PDisplayImage;

// One frame of a displayed image's file.
class PDisplayList : public DiskCacheObject {
public:
    PDisplayList(PDisplayImage* owner, int frameno);
    ~PDisplayList() override;

    const char* ClassName() const override { return "PDisplayList"; }
    void HolderRelease() override;
    // The cache's rebuild hook: true when the block was filled.
    bool NewOriginal() override;
    void FreeOriginal() override;

    // The frame loaded (or restorable); false when it cannot be.
    bool CheckLoad();
    // Both: true when the block was filled. LoadHDRspecial's false only
    // declines the direct load.
    bool LoadHDR(_ImgReader* r);
    bool LoadHDRspecial(_ImgReader* r);

    void CorrectAspect(int* w, int* h) const;
    void OrigAspect(int* x, int* y) const;

    // Resident, retained, pictures cut to the crop; pair with FreePointers.
    bool GetPointers();
    void FreePointers();
    bool GetSubimage(_ImgStruct* dst, const _ImgRect* rect, double* mult);
    bool MapSubimage(_ImgStruct* dst, const _ImgRect* rect, double* mult);
    bool RedoHisto(const _ImgRect* r);
    // A stored-pixel rectangle in the frame's picture coordinates; true
    // when non-empty and inside.
    bool LocalRect(_ImgRect* out, const int* rect4) const;
    // 1.0 for a missing state or map.
    static double GetMultiplier(const TMstruct* tms);
    // 0 when loading fails, 1.0 for 8-bit frames.
    double GetMultiplier();
    bool ResetLinear(double m);
    bool SetFixedLinear(double m);
    void AdjustExposure();
    bool GetHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                      const _ImgRect* rect);
    // 0 on any failure.
    double AvgLuminance(const _ImgRect* rect);
    // The record's red-eye regions (all, when rec is null or the owner's
    // record, else those rec holds beyond it) out of the loaded colour
    // pixels; true when pixels changed.
    bool RemoveRedEye(const DBRecord* rec = nullptr);
    // One stored-pixel rectangle x0, y0, x1, y1; true when pixels changed.
    bool RemoveRedEye(const int* rect4);

    PDisplayList* Next() const { return next; }
    int FrameNo() const { return frameno; }

    _ImgStruct l_img = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgStruct c_img = {0, 0, nullptr, 0, nullptr, nullptr};
    int fxres = 0, fyres = 0;
    float aspect = 1.f;
    TMstruct* tms = nullptr;
    uchar* invmap = nullptr;
    bool lossy = false;
    PDisplayImage* dimg = nullptr;
    int frameno = 0;
    PDisplayList* next = nullptr;

private:
    friend class PDisplayImage;
    void DiscardStale();
    bool SameFrameReader(_ImgReader* r);
    _ImgReader* FrameReader();
    bool Load8(_ImgReader* r);
    bool LoadByRecords(_ImgReader* r, unsigned long bytes);
    bool ConvertRecord(_ImgReader* r, const _ImgReadBuf& rb);
    bool SetHDRSpace(_ImgReader* r);
    void PointAtBlock(unsigned long bytes);
    bool LoadFromSeed();
    void* SeedBlock(unsigned long bytes);
    void FinishLoad(_ImgReader* r);
    bool MappingReady() const;
    bool MapRow(uchar* out, const _ImgRect& r, int y, const _ImgColorSpace* cs) const;
    // Each row alone from the prepared map, so the rows are spread over threads.
    bool MapRows(_ImgStruct* t, const _ImgRect& r);
    bool LumHistogram(double* range, unsigned long* counts, int n, const _ImgRect* rect);
    bool ByteHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                       const _ImgRect* rect);
    double StoNitsFactor() const;
    void AddSpots(const _ImgRect& r);
    void ApplyCurve(const int* spots, int nspots);
    bool PrepareMapping(const _ImgRect* local);

    int bw = 0, bh = 0, brow = 0; // an 8-bit frame's picture in its block
    float inprims[4][2] = {};     // the state keeps a pointer: a copy outlives the reader
    double relinear = -1;         // a manual multiplier to put back after a reload
    double fixedm = -1;           // the multiplier of the current linear map, if set
    PDisplayList* seed = nullptr; // a loaded frame of the same picture to copy, not decode
    bool seedLends = false;       // the seed's block is borrowed, not copied
    PDisplayList* lender = nullptr; // whose block this frame holds, when borrowed
};

// Close callback: false refuses a close that is cancellable.
typedef bool (*PDICloseCB)(PDisplayImage* img, bool cancellable);

class PDisplayImage {
public:
    PDisplayImage();
    virtual ~PDisplayImage();
    PDisplayImage(const PDisplayImage&) = delete;
    PDisplayImage& operator=(const PDisplayImage&) = delete;

    // True when the record can be shown ("Cannot parse image file" else).
    bool SetImage(const DBRecord& rec);
    bool SetImage(const char* path);
    // True when the displayed result changes.
    bool UpdateRec(const DBRecord& rec);
    // False when not Ready().
    bool Reload();
    bool SetFrame(int n);
    bool SeekFrame(int n, ImgSeekMode mode);
    bool CheckLoad();
    // Loads the first frame as a copy of `from`'s current frame when both
    // show the same single-frame HDR file in the same display space, so that
    // a second view of a picture need not decode it again. True when copied;
    // false leaves this image to load from the file.
    bool CopyLoadedFrame(PDisplayImage* from);
    // CopyLoadedFrame without the copy: this image reads from's frame while
    // it keeps it, holding it resident. The caller keeps from alive, and
    // its frame unchanged, until this image is deleted.
    bool BorrowLoadedFrame(PDisplayImage* from);
    // -1 when loading fails.
    int GetNFrames();
    // 0 when loading fails.
    int GetFrameType(double* period);
    bool IsHDR();
    bool IsLossy();

    const DBRecord& GetRec() const { return rec; }
    bool Ready() const { return oxres > 0 && oyres > 0; }
    int GetOWidth() const;
    int GetOHeight() const;
    const POrient& GetOrientation() const { return orientation; }
    PDisplayList* CurrentFrame() const { return dlp; }
    int CurrentFrameNo() const { return dlp ? dlp->frameno : -1; }
    float GetAspect() const { return aspect; }

    // True when the crop is narrower than the picture; r (may be null)
    // gets the crop, or the whole picture.
    bool CropRect(_ImgRect* r);
    void CorrectAspect(int* w, int* h) const;
    void OrigAspect(int* x, int* y) const;
    bool GetViewRect(_ImgRect* out, const _ImgRect* stored);
    bool GetOrigRect(_ImgRect* out, const _ImgRect* view);

    void SetPurgeable(bool purgeable);
    // False when the close callback refuses a cancellable close.
    bool CloseImage(bool cancellable);

    // Display mapping.
    bool SetDisplaySpace(const _ImgColorSpace* cs, double dyn, double max);
    void SetTMFlags(int f) { tmflags = f; }
    double GetDisplayRange() const { return lddyn; }
    double GetDisplayMax() const { return ldmax; }
    int GetTMFlags() const { return tmflags; }
    double GetSF();
    // 0 without a current frame.
    double GetMultiplier();
    bool SetFixedLinear(double m);
    bool GetSubimage(_ImgStruct* dst, const _ImgRect* rect, double* mult);
    bool GetHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                      const _ImgRect* rect);
    double AvgLuminance(const _ImgRect* rect);
    void FalseColorDone();
    // Limits in cd/m2: max at most 1e-7 follows the automatic mapping;
    // 1e-7 < min < max is a logarithmic scale. True when the picture
    // shown changes. Nothing for pictures that are not HDR.
    bool FalseColorOn(double max, double min);
    bool FalseColorIsOn() const { return fcs != nullptr; }
    // True only for a fixed scale; lim gets lower and upper limits.
    bool GetFCLimits(double* lim);
    int GetFCMode() const { return fcmode; }
    // The false-colour state; null while false colour is off.
    const FalseColorState* GetFCState() const { return fcs; }
    const _ImgColorSpace* DisplaySpace() const { return &dispcs; }
    // The file's sample-to-nits factor into the private record.
    void SetStoNits(float sf);

    PDICloseCB closecb = nullptr;

protected:
    friend class PDisplayList;

    void Empty();
    bool TakeLoadedFrame(PDisplayImage* from, bool lent);
    void SetRecord(const DBRecord& r);
    bool MustReload(const DBRecord& r) const;
    bool ApplyAddedRedEye(const DBRecord& r);
    void RefreshGeometry();
    void ForgetReader();
    bool OpenFrameReader();
    PDisplayList* WalkTo(int n);
    bool SeekRelative(int n, ImgSeekMode mode);
    bool StaleBit(int frameno) const;
    void MarkStale(int frameno, bool on);

    // Only for a record whose table has fields beyond the standard ones: a
    // table is 12 KB, and a viewer may hold a view of every picture shown.
    DBFieldInfo* finfo = nullptr;
    DBRecord rec;
    int oxres = 0, oyres = 0;
    float aspect = 1.f;
    int nframes = 1;
    int frametype = 0;
    float frameperiod = 0;
    _ImgReader* reader = nullptr;
    PDisplayList* dlist = nullptr;
    PDisplayList* dlp = nullptr;
    _ImgColorSpace dispcs;
    double lddyn = 32.0;
    double ldmax = 100.0;
    int tmflags = 0;
    ABitMap stale;
    FalseColorState* fcs = nullptr;
    int fcmode = -1;
    POrient orientation;
};

// Close callback for temporary results: removes the record's current file
// when its name begins with "hdrtmp" or "panotmp", else leaves it (with
// the warning). Never refuses.
bool PDeleteTempImage(PDisplayImage* img, bool cancellable);

// Luminance 0..1 of an 8-bit RGB pixel, through inv when given.
double rgb_lum(const unsigned char* rgb, const unsigned char* inv);
// Mean rgb_lum of an 8-bit RGB image; 0 for any other.
double lumAvg(const _ImgStruct* img, const unsigned char* inv);

#endif
