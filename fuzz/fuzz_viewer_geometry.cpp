// fuzz-link: bv_gui_viewer
// The viewer's arithmetic on any numbers: placing a picture of any size
// and offset, scroll bounds, grab masks, the strips of a scroll, and the
// Apply states from any image facts.
//
// Input: up to 16 little-endian 64-bit numbers, missing ones 0.
//
// Must hold: the origin lies in 0 .. virtual - client and the offset
// written back gives it again; a bounded increment keeps an in-range
// position in range; masks are one of the ten the zones give; strips lie
// inside the view; states are -1, 0 or 1, and all 0 for an image that is
// not ready or has several frames.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "viewergeom.h"

static int Clip(int64_t v)
{
    return (int)(v % 5000);
}

static void Placement(const int64_t* n)
{
    const int cw = Clip(n[0]), ch = Clip(n[1]);
    const ViewPlacement p = PlaceView(cw, ch, n[6] & 1, n[2], n[3], n[4], n[5]);
    if (p.originX < 0 || p.originY < 0 || p.originX > p.virtualWidth - (cw > 0 ? cw : 0) ||
        p.originY > p.virtualHeight - (ch > 0 ? ch : 0))
        abort();
    if (!(n[6] & 1) && n[2] < INT_MAX && n[3] < INT_MAX) {
        const ViewPlacement q = PlaceView(cw, ch, false, n[2], n[3], p.offsetX, p.offsetY);
        if (q.originX != p.originX || q.originY != p.originY)
            abort();
    }
}

static void Bounds(const int64_t* n)
{
    const int64_t lines = n[7] & 0xffffff, page = n[8] & 0xffffff;
    const int64_t last = lines > page ? lines - page : 0;
    const int64_t pos = last ? (int64_t)((uint64_t)n[9] % (uint64_t)(last + 1)) : 0;
    const int inc = CheckScrollBounds(pos, n[10], lines, page);
    if (pos + inc < 0 || pos + inc > last)
        abort();
}

static void Zones(const int64_t* n)
{
    const _ImgRect r = {(int)n[11], (int)n[12], (int)n[13], (int)n[14]};
    const int m = GrabMask(r, (int)(n[15] >> 32), (int)n[15]);
    static const int kMasks[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 15};
    bool known = false;
    for (int k : kMasks)
        known |= k == m;
    if (!known)
        abort();
    _ImgRect s[2];
    const int cw = Clip(n[0]), ch = Clip(n[1]);
    const int count = ScrollStrips(cw, ch, n[4], n[5], s);
    for (int i = 0; i < count; ++i)
        if (s[i].xleft < 0 || s[i].ytop < 0 || s[i].xright > cw || s[i].ybottom > ch ||
            s[i].xleft >= s[i].xright || s[i].ytop >= s[i].ybottom)
            abort();
}

static void States(const int64_t* n)
{
    ApplyFacts f;
    f.ready = n[0] & 1;
    f.nframes = (int)(n[0] >> 8) % 4;
    f.partSelected = n[0] & 2;
    f.storedWidth = n[2];
    f.storedHeight = n[3];
    f.storedSelection = {(int)n[11], (int)n[12], (int)n[13], (int)n[14]};
    f.hdr = n[0] & 4;
    f.selectionLuminance = (double)n[1];
    f.panoOrigAccepts = n[0] & 8;
    f.panoDestAccepts = n[0] & 16;
    f.cropNarrows = n[0] & 32;
    f.redEyeValues = (int)n[4];
    f.spotValues = (int)n[5];
    f.panoMembers = (int)n[6];
    const ApplyStates s = ComputeApplyStates(f);
    for (int v : {s.crop, s.redEye, s.spot, s.panoOrig, s.panoDest, s.calibration})
        if (v < -1 || v > 1)
            abort();
    if ((!f.ready || f.nframes > 1) && !s.AllZero())
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int64_t n[16] = {};
    std::memcpy(n, data, size < sizeof n ? size : sizeof n);
    Placement(n);
    Bounds(n);
    Zones(n);
    States(n);
    return 0;
}
