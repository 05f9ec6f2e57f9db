/*
 * Carries view settings from the last image over to the current one. SyncViewSettings copies
 * exposure only from an HDR image, then zoom, then offset and selection if the two sizes are
 * close, and finally marks the current image dirty.
 */
#include "viewersync.h"

#include <cstdlib>

#include "pimagering.h"

namespace {

void SyncExposure(PImageRing* cur, PImageRing* last)
{
    double m = 1;
    const int mode = last->GetExposure(&m);
    // The mode first: a manual multiplier set after it stays manual.
    cur->SetExposureMode(mode);
    double lim[2] = {0, 0};
    if (last->FalseColorIsOn() && cur->IsHDR()) {
        if (last->GetFCLimits(lim))
            cur->FalseColorOn(lim[1], lim[0]);
        else
            cur->FalseColorOn(0, 0);
        // False color takes over the exposure here, so the manual multiplier is not copied.
        return;
    }
    cur->FalseColorOff();
    if (!(mode & (PEMauto | PEMlocal)))
        cur->SetExposure(m);
}

// x scaled by num / den in 64 bits, clamped to int.
int ScaleCoord(int x, int num, int den)
{
    if (den == 0)
        return x;
    // An offset of 100 on a picture 1000 wide becomes 105 on one 1050 wide.
    const long long v = (long long)x * num / den;
    return v > 0x3fffffff ? 0x3fffffff : v < -0x3fffffff ? -0x3fffffff : (int)v;
}

void SyncRegion(PImageRing* cur, PImageRing* last)
{
    const POrient& oc = cur->GetOrientation();
    const POrient& ol = last->GetOrientation();
    const int wc = oc.GetWidth(), hc = oc.GetHeight();
    const int wl = ol.GetWidth(), hl = ol.GetHeight();
    if (!SyncSizesClose(wc, hc, wl, hl))
        return;
    cur->destw = last->destw;
    cur->desth = last->desth;
    int off[2] = {0, 0};
    last->GetOffset(off);
    cur->SetOffset(ScaleCoord(off[0], wc, wl), ScaleCoord(off[1], hc, hl));
    _ImgRect r;
    if (last->GetSelection(&r))
        cur->SelectRect(r.xleft, r.ytop, r.xright, r.ybottom);
    else
        cur->ClearSelection();
}

} // namespace

bool SyncSizesClose(int curW, int curH, int lastW, int lastH)
{
    // The limit is a tenth of the last size in whole pixels: for 1000, 1099 is close and 1100 is
    // not. A last side under 10 gives limit 0, so nothing matches.
    return std::llabs((long long)curW - lastW) < lastW / 10 &&
           std::llabs((long long)curH - lastH) < lastH / 10;
}

void SyncViewSettings(PImageRing* cur, PImageRing* last)
{
    if (!cur || !last || cur == last)
        return;
    if (last->IsHDR())
        SyncExposure(cur, last);
    int nd[2] = {1, 1};
    last->GetZoom(nd);
    if (nd[0] > 0 && nd[1] > 0)
        cur->SetZoomRatio(nd[0], nd[1]);
    SyncRegion(cur, last);
    // Comes after the zoom ratio so that fitting, when on, has the last word.
    if (last->IsZoomToFit())
        cur->SetZoomToFit();
    cur->dirty = true;
}
