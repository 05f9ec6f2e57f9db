// The views of one viewer: each a displayed image with its zoom, scroll
// offset, exposure and selection, linked into a ring.
//
// Invariant: a view's ring links are never null; a lone view is its own
// neighbour, and deleting a view deletes every view still linked to it.
#ifndef BV_PIMAGERING_H
#define BV_PIMAGERING_H

#include "pdispimg.h"

// Frames of a view: the view frame is W by H (the orientation's unturned
// size); the render target is unturned for RenderImage and turned for
// MapImage. Zoom is target pixels per view-frame pixel; the offset is the
// view-frame position of the target's centre relative to the picture's.
class PImageRing : public PDisplayImage {
public:
    // Each links to itself, joins ring (may be null), then binds.
    PImageRing(const DBRecord& rec, PImageRing* ring);
    PImageRing(const char* path, PImageRing* ring);
    // Deletes every view still in this view's ring.
    ~PImageRing() override;

    // Both reset the view first; false when the picture cannot be shown.
    bool SetImage(const DBRecord& rec);
    bool SetImage(const char* path);
    void SetDefaults();

    // Splices this view's ring in after other.
    void JoinRing(PImageRing* other);
    // Takes this view out; its former previous view, or null when alone.
    PImageRing* Unlink();
    PImageRing* GetNext() const { return next; }
    PImageRing* GetPrev() const { return prev; }

    bool Ready() const { return PDisplayImage::Ready(); }
    bool Reload();
    // A changed Crop resets the offset. True when the result shown changes.
    bool UpdateRec(const DBRecord& rec);

    void SetZoomRatio(int num, int den);
    bool IsZoomToFit() const { return reqnum <= 0 || reqden <= 0; }
    void SetZoomToFit();
    // The effective ratio; nd (may be null) gets its two terms.
    double GetZoom(int* nd) const;
    // The offset in display-orientation target pixels.
    void GetOffset(int* off) const;
    void SetOffset(int x, int y);
    bool XYswapped() const { return orientation.xyswap; }
    // The orientation with its unturned size zoomed; false for a null o.
    bool GetOrient(POrient* o) const;

    // Unturned target to view frame, and back.
    void MapToSource(int* x, int* y, int tx, int ty) const;
    void MapToDest(int* tx, int* ty, int x, int y) const;

    // Corners in display-orientation target pixels.
    void SelectRect(int x0, int y0, int x1, int y1);
    // The selection in display-orientation target pixels; false without a
    // selection inside the view frame, or when it maps to nothing.
    bool GetSelection(_ImgRect* r) const;
    void ClearSelection() { sel = {0, 0, 0, 0}; }
    // 0: none; 1: part of the view frame; -1: all of it.
    int SomeSelected() const;
    void SetOrigSelection(const _ImgRect* stored);
    // False for a null rectangle or when the frame cannot be loaded.
    bool GetOrigSelection(_ImgRect* stored);
    const _ImgRect& Selection() const { return sel; }

    void SetExposureMode(int mode);
    void SetExposureMode(int bits, bool on);
    // The mode; m (may be null) gets the multiplier.
    int GetExposure(double* m) const;
    void SetExposure(double m);

    // Render the view into dst (RenderImage unturned, MapImage turned);
    // dst's size and colour space are the caller's, its pixels may be made
    // here. matte: the border's pixel value (null: zero); sub: only that
    // part of dst. False when not Ready, dst is empty, the view frame is
    // empty, or loading or mapping fails.
    bool RenderImage(_ImgStruct* dst, const void* matte, const _ImgRect* sub);
    bool MapImage(_ImgStruct* dst, const void* matte, const _ImgRect* sub);
    bool MapSubimage(_ImgStruct* dst, const _ImgRect* sub, const void* matte)
    {
        return MapImage(dst, matte, sub);
    }
    // Whether a render (or map) would give the stored pixels unchanged.
    bool RenderIsNoop(bool hdrOK);
    bool MapIsNoop(bool hdrOK);
    void CheckSettings();

    // Over sel when selOnly and part is selected, else the whole view.
    bool GetHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                      bool selOnly);
    // Over r in the view frame, sel when r is null.
    double AvgLuminance(const _ImgRect* r);
    // Limits in cd/m2 as PDisplayImage::FalseColorOn; marks the view.
    void FalseColorOn(double max, double min);
    void FalseColorOff();

    bool dirty = true;
    int destw = 0, desth = 0;

private:
    void Clean();
    void Link(PImageRing* p, PImageRing* n);
    void FitZoom(int dw, int dh);
    bool RenderInto(_ImgStruct* t, const void* matte, int ox, int oy);

    int reqnum = 0, reqden = 0;
    int zoomnum = 1, zoomden = 1;
    int offx = 0, offy = 0;
    int expmode = PEMauto;
    double multiplier = 1.0;
    _ImgRect sel = {0, 0, 0, 0};
    PImageRing* prev = nullptr;
    PImageRing* next = nullptr;
};

#endif
