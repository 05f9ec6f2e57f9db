// Image views: a displayed image with zoom, scroll offset, exposure and
// selection, rendered into targets with a matte border, and the ring of
// views of one viewer.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dmessage.h"
#include "pimagering.h"
#include "quorvex.h"

// Coordinates stay within this, so that sums of a few never overflow an
// int; no picture that fits in memory comes near it.
static const int64_t COORD_LIMIT = (int64_t)1 << 30;

// Saturates rather than wraps: 5,000,000,000 becomes 2^30, so later int sums of a few coordinates
// still fit.
static int clampCoord(int64_t v)
{
    return (int)std::max(-COORD_LIMIT, std::min(COORD_LIMIT, v));
}

// v * num / den truncated, for any ratio of two positive ints.
static int64_t scaled(int64_t v, int64_t num, int64_t den)
{
    // A zero or negative divisor yields 0, so a ratio that was never set cannot cause a division
    // by zero.
    if (den <= 0)
        return 0;
    // The product needs 128 bits: v can be above 2^31 and num close to it, which together pass 63
    // bits. Division truncates toward zero, so -5 at 1/2 gives -2, not -3.
    const __int128 q = (__int128)v * num / den;
    // The limit of 2^32 is wider than clampCoord's, because callers still halve the result or add
    // a centre in 64 bits before they clamp to int.
    const __int128 lim = (__int128)COORD_LIMIT << 2;
    return (int64_t)std::max(-lim, std::min(lim, q));
}

static bool sameField(const DBRecord& a, const DBRecord& b, PDBFieldID id)
{
    return PDBgetField(a, id) == PDBgetField(b, id);
}

// ------------------------------------------------------------- the ring

PImageRing::PImageRing(const DBRecord& rec, PImageRing* ring)
{
    // The self links must stand before JoinRing, which walks next and splices through prev. The
    // view joins before its picture is bound, so one whose picture fails to open is in the ring
    // all the same.
    prev = next = this;
    SetDefaults();
    JoinRing(ring);
    SetImage(rec);
}

PImageRing::PImageRing(const char* path, PImageRing* ring)
{
    prev = next = this;
    SetDefaults();
    JoinRing(ring);
    SetImage(path);
}

PImageRing::~PImageRing()
{
    Clean();
}

// The ring is cut before this view and deleted from the far side of the
// cut one view at a time, so a long ring needs no deep recursion.
void PImageRing::Clean()
{
    // Deleting one view takes its whole ring along; call Unlink first to keep the others. With
    // ring A, B, C and A deleted, C's next becomes null, A links to itself, then B and C are
    // deleted in turn.
    if (next != this) {
        prev->next = nullptr;
        PImageRing* p = next;
        prev = next = this;
        while (p) {
            PImageRing* after = p->next;
            // The self link makes the Clean run by this delete skip the ring part; otherwise it
            // would follow links into views already deleted or still waiting in this loop.
            p->prev = p->next = p;
            delete p;
            p = after;
        }
    }
    CloseImage(false);
}

// Sets this view's own two links only; the caller must fix the neighbours' links to match.
void PImageRing::Link(PImageRing* p, PImageRing* n)
{
    prev = p;
    next = n;
}

void PImageRing::JoinRing(PImageRing* other)
{
    if (!other || other == this)
        return;
    // Splicing a ring after one of its own views would drop the views
    // between them: within one ring this view alone moves.
    for (PImageRing* p = next; p != this; p = p->next)
        if (p == other) {
            // After this the rest of the ring stays closed without this view, which is now a ring
            // of one and can be spliced in like any other.
            Unlink();
            break;
        }
    // Read after the Unlink above, since other->next may have been this view. For rings A, B and
    // X, Y, joining A to X gives X, A, B, Y.
    PImageRing* otherNext = other->next;
    PImageRing* myPrev = prev;
    otherNext->prev = myPrev;
    myPrev->next = otherNext;
    // For a lone view myPrev is this view itself, so the line above has already pointed next at
    // otherNext. Reading next here keeps that value, while saving it earlier would lose it.
    Link(other, next);
    other->next = this;
}

PImageRing* PImageRing::Unlink()
{
    if (next == this)
        return nullptr;
    // Kept before Link overwrites prev, as it is the result.
    PImageRing* p = prev;
    prev->next = next;
    next->prev = prev;
    Link(this, this);
    return p;
}

// ------------------------------------------------------------ life

void PImageRing::SetDefaults()
{
    // A zero request means zoom to fit. The effective ratio stays 1/1 until RenderImage knows the
    // target size and calls FitZoom.
    reqnum = reqden = 0;
    zoomnum = zoomden = 1;
    offx = offy = 0;
    expmode = PEMDefault & (PEMauto | PEMlocal | PEMhuman);
    multiplier = 1.0;
    sel = {0, 0, 0, 0};
    dirty = true;
    // With no target size yet, MapToSource and MapToDest take the target's centre as 0, so their
    // results mean little before a render.
    destw = desth = 0;
}

bool PImageRing::SetImage(const DBRecord& r)
{
    if (&r == &GetRec()) {
        // Closing empties the own record: bind a copy of it.
        const DBRecord copy(r);
        return SetImage(copy);
    }
    // The view is emptied and reset before binding, so a failed bind leaves default settings and
    // not those of the previous picture.
    CloseImage(false);
    SetDefaults();
    return PDisplayImage::SetImage(r);
}

bool PImageRing::SetImage(const char* path)
{
    CloseImage(false);
    SetDefaults();
    if (!path || !*path)
        return false;
    return PDisplayImage::SetImage(path);
}

bool PImageRing::Reload()
{
    // Set first, so the view is marked even when the reload fails.
    dirty = true;
    return PDisplayImage::Reload();
}

bool PImageRing::UpdateRec(const DBRecord& r)
{
    // The offset counts from the picture's centre, which a new crop moves. The test comes before
    // the base update because it needs the record as it was.
    if (!sameField(r, GetRec(), PDBFcrop))
        offx = offy = 0;
    if (!PDisplayImage::UpdateRec(r))
        return false;
    dirty = true;
    return true;
}

// ------------------------------------------------------ zoom and offset

void PImageRing::SetZoomRatio(int num, int den)
{
    // Terms are compared one by one, not as a ratio, so going from 1/1 to 2/2 counts as a change.
    // The offset is kept: it is in view-frame pixels, so the same spot stays at the target's
    // centre at any zoom.
    if (num < 1 || den < 1 || (num == reqnum && den == reqden))
        return;
    reqnum = zoomnum = num;
    reqden = zoomden = den;
    dirty = true;
}

void PImageRing::SetZoomToFit()
{
    if (IsZoomToFit())
        return;
    reqnum = reqden = 0;
    zoomnum = zoomden = 1;
    offx = offy = 0;
    dirty = true;
}

double PImageRing::GetZoom(int* nd) const
{
    if (nd) {
        nd[0] = zoomnum;
        nd[1] = zoomden;
    }
    // While fitting, this is the ratio of the last render, or 1 before the first.
    return (double)zoomnum / zoomden;
}

void PImageRing::GetOffset(int* off) const
{
    if (!off)
        return;
    // The stored offset is unturned, so it is zoomed, mirrored and last swapped. With offx 100,
    // zoom 1/2, hflip and xyswap, ox is -50 and comes out as off[1].
    const int ox = clampCoord(scaled(offx, zoomnum, zoomden) * (orientation.hflip ? -1 : 1));
    const int oy = clampCoord(scaled(offy, zoomnum, zoomden) * (orientation.vflip ? -1 : 1));
    off[0] = orientation.xyswap ? oy : ox;
    off[1] = orientation.xyswap ? ox : oy;
}

void PImageRing::SetOffset(int x, int y)
{
    // A fitted picture stays centred; its requested terms are also zero and could not be used as a
    // ratio below.
    if (IsZoomToFit())
        return;
    const bool swap = orientation.xyswap;
    // Undoes GetOffset in reverse: swap first, then scale and mirror. Truncation loses fractions
    // of a view-frame pixel: at zoom 2/1 an x of 3 is stored as 1 and reads back as 2.
    const int nx = clampCoord(scaled(swap ? y : x, reqden, reqnum) * (orientation.hflip ? -1 : 1));
    const int ny = clampCoord(scaled(swap ? x : y, reqden, reqnum) * (orientation.vflip ? -1 : 1));
    if (nx == offx && ny == offy)
        return;
    offx = nx;
    offy = ny;
    dirty = true;
}

bool PImageRing::GetOrient(POrient* o) const
{
    if (!o)
        return false;
    *o = orientation;
    o->SetOrigSize(clampCoord(scaled(orientation.owidth, zoomnum, zoomden)),
                   clampCoord(scaled(orientation.oheight, zoomnum, zoomden)));
    return true;
}

void PImageRing::MapToSource(int* x, int* y, int tx, int ty) const
{
    // The target's centre, shifted by the offset, falls on the picture's centre. With W 1000,
    // destw 400, zoom 1/2 and no offset, tx 0 maps to 500 - 400 = 100 and tx 200 to 500. The
    // distance is doubled before scaling and halved after, so the half pixel of an odd destw is
    // not lost.
    const int W = orientation.owidth, H = orientation.oheight;
    *x = clampCoord(W / 2 + (int64_t)offx +
                    scaled(2 * (int64_t)tx - destw, zoomden, zoomnum) / 2);
    *y = clampCoord(H / 2 + (int64_t)offy +
                    scaled(2 * (int64_t)ty - desth, zoomden, zoomnum) / 2);
}

void PImageRing::MapToDest(int* tx, int* ty, int x, int y) const
{
    // The inverse of MapToSource up to truncation: in its example, x 100 maps back to 200 + (100 -
    // 500) / 2 = 0.
    const int W = orientation.owidth, H = orientation.oheight;
    *tx = clampCoord(destw / 2 + scaled((int64_t)x - W / 2 - offx, zoomnum, zoomden));
    *ty = clampCoord(desth / 2 + scaled((int64_t)y - H / 2 - offy, zoomnum, zoomden));
}

// ------------------------------------------------------------ selection

void PImageRing::SelectRect(int x0, int y0, int x1, int y1)
{
    POrient o = orientation;
    // The corners go from the turned target to the unturned one, then to the view frame. Both
    // steps use destw and desth, so the selection refers to the target last rendered.
    o.SetOrigSize(destw, desth);
    int ux0, uy0, ux1, uy1, sx0, sy0, sx1, sy1;
    o.MapToOrig(&ux0, &uy0, x0, y0);
    o.MapToOrig(&ux1, &uy1, x1, y1);
    MapToSource(&sx0, &sy0, ux0, uy0);
    MapToSource(&sx1, &sy1, ux1, uy1);
    // A flip or a drag up or to the left reverses the corners, so they are sorted here.
    _ImgRect r = {std::min(sx0, sx1), std::max(sx0, sx1), std::min(sy0, sy1),
                  std::max(sy0, sy1)};
    // A click, or a drag within one source pixel at high zoom, still selects one pixel in each
    // direction.
    if (r.xright == r.xleft)
        r.xright++;
    if (r.ybottom == r.ytop)
        r.ybottom++;
    const _ImgRect all = {0, orientation.owidth, 0, orientation.oheight};
    // A selection wholly outside the picture becomes empty instead of keeping the old one. dirty
    // is left as it was.
    if (!PclipRect(&r, &all))
        r = {0, 0, 0, 0};
    sel = r;
}

static bool validIn(const _ImgRect& r, int w, int h)
{
    return r.xleft < r.xright && r.ytop < r.ybottom && r.xleft >= 0 && r.ytop >= 0 &&
           r.xright <= w && r.ybottom <= h;
}

bool PImageRing::GetSelection(_ImgRect* r) const
{
    // sel is checked against the present frame because UpdateRec keeps it while the frame's size
    // may change.
    if (!r || !validIn(sel, orientation.owidth, orientation.oheight))
        return false;
    POrient o = orientation;
    o.SetOrigSize(destw, desth);
    int tx0, ty0, tx1, ty1, dx0, dy0, dx1, dy1;
    MapToDest(&tx0, &ty0, sel.xleft, sel.ytop);
    MapToDest(&tx1, &ty1, sel.xright, sel.ybottom);
    o.MapToCorrect(&dx0, &dy0, tx0, ty0);
    o.MapToCorrect(&dx1, &dy1, tx1, ty1);
    // At a small zoom a few source pixels can fall on a single target pixel, which leaves nothing
    // to outline.
    if (dx0 == dx1 || dy0 == dy1)
        return false;
    *r = {std::min(dx0, dx1), std::max(dx0, dx1), std::min(dy0, dy1), std::max(dy0, dy1)};
    return true;
}

int PImageRing::SomeSelected() const
{
    if (sel.xleft >= sel.xright || sel.ytop >= sel.ybottom)
        return 0;
    const bool part = sel.xright - sel.xleft < orientation.owidth ||
                      sel.ybottom - sel.ytop < orientation.oheight;
    return part ? 1 : -1;
}

void PImageRing::SetOrigSelection(const _ImgRect* stored)
{
    _ImgRect r;
    // Null or an unmappable rectangle keeps the present selection, whereas one that maps outside
    // the frame clears it.
    if (!stored || !GetViewRect(&r, stored))
        return;
    const _ImgRect all = {0, orientation.owidth, 0, orientation.oheight};
    sel = PclipRect(&r, &all) ? r : _ImgRect{0, 0, 0, 0};
}

bool PImageRing::GetOrigSelection(_ImgRect* stored)
{
    return stored && GetOrigRect(stored, &sel);
}

// ------------------------------------------------------------- exposure

void PImageRing::SetExposureMode(int mode)
{
    // Other bits are dropped before the comparison, so they cannot make an unchanged mode look
    // new.
    mode &= PEMauto | PEMlocal | PEMhuman;
    if (mode == expmode)
        return;
    expmode = mode;
    // A negative fcmode tells CheckSettings to apply the fixed multiplier again before the next
    // render, if the mode is neither automatic nor local.
    fcmode = -1;
    dirty = true;
}

void PImageRing::SetExposureMode(int bits, bool on)
{
    SetExposureMode(on ? expmode | bits : expmode & ~bits);
}

int PImageRing::GetExposure(double* m) const
{
    if (m)
        *m = multiplier;
    return expmode;
}

void PImageRing::SetExposure(double m)
{
    const bool automatic = expmode & (PEMauto | PEMlocal);
    // In fixed mode a change within 5% is ignored: at 2.0, 2.08 does nothing and 2.12 is taken.
    // The stored value stays put meanwhile, so small steps add up. From an automatic or local mode
    // any value passes, since the call also switches to fixed exposure.
    if (!automatic && m >= 0.95 * multiplier && m <= 1.05 * multiplier)
        return;
    expmode &= ~(PEMauto | PEMlocal);
    multiplier = m;
    fcmode = -1;
    dirty = true;
}

void PImageRing::FalseColorOn(double max, double min)
{
    if (PDisplayImage::FalseColorOn(max, min))
        dirty = true;
}

void PImageRing::FalseColorOff()
{
    if (!FalseColorIsOn())
        return;
    FalseColorDone();
    dirty = true;
}

// ------------------------------------------------------------ rendering

void PImageRing::CheckSettings()
{
    int flags = expmode & PEMauto ? 0 : TM_F_LINEAR;
    if (expmode & PEMhuman)
        flags |= TM_F_HCONTR | TM_F_MESOPIC;
    SetTMFlags(flags);
    // A picture without high dynamic range loses the exposure mode and false colour for good; they
    // do not come back until set again.
    if (!IsHDR()) {
        expmode = 0;
        FalseColorDone();
    } else if (!(expmode & (PEMauto | PEMlocal)) && fcmode < 0) {
        SetFixedLinear(multiplier);
    }
    // Cleared before the pixels are made. A render that then fails does not mark the view again,
    // so the caller has to act on the result.
    dirty = false;
}

void PImageRing::FitZoom(int dw, int dh)
{
    const int W = orientation.owidth, H = orientation.oheight;
    // Compares dh/H with dw/W by cross-multiplying in 64 bits, and the smaller ratio wins. A 4000
    // by 3000 frame in 800 by 800 gets 800/4000, so it covers 800 by 600 with 100 rows of matte
    // above and below.
    if ((int64_t)W * dh < (int64_t)dw * H) {
        zoomnum = dh;
        zoomden = H;
    } else {
        zoomnum = dw;
        zoomden = W;
    }
}

// The frame cannot be purged by the allocation that precedes reading it.
static bool allocatePinned(PImageRing* view, _ImgStruct* im)
{
    view->SetPurgeable(false);
    const bool ok = PnewImage(im, 0) != 0;
    view->SetPurgeable(true);
    return ok;
}

static void fillMatte(_ImgStruct* t, const void* matte)
{
    // Stands in for a null matte, so it must be at least as large as the widest pixel PclearImage
    // reads from it.
    static const uchar zero[16] = {0};
    PclearImage(t, matte ? static_cast<const uchar*>(matte) : zero);
}

// The part of target t (its top-left corner at (ox, oy) of the whole
// target) that the picture covers, and the source rectangle behind it;
// false when the picture lies wholly outside t.
bool PImageRing::RenderInto(_ImgStruct* t, const void* matte, int ox, int oy)
{
    const int W = orientation.owidth, H = orientation.oheight;
    int sx, sy;
    MapToSource(&sx, &sy, ox, oy);
    int64_t s[4] = {sx, 0, sy, 0}; // left, right, top, bottom
    // The far edge is the near edge plus the scaled size, so the source size does not vary with
    // the offset through rounding. At zoom 8/1 a target 5 pixels wide would scale to 0, hence the
    // minimum of one.
    s[1] = s[0] + std::max<int64_t>(1, scaled(t->xres, zoomden, zoomnum));
    s[3] = s[2] + std::max<int64_t>(1, scaled(t->yres, zoomden, zoomnum));
    int64_t d[4] = {0, t->xres, 0, t->yres};
    const int64_t lim[2] = {W, H};
    bool cut = false;
    // The first pass handles x, the second y. With W 1000, zoom 1/2 and a target 800 wide, the
    // source runs from -300 to 1300. It is cut to 0 and 1000, and the target span becomes 150 to
    // 650, with 150 columns of matte on each side.
    for (int a = 0; a < 2; a++) {
        int64_t* lo = &s[2 * a];
        int64_t* hi = &s[2 * a + 1];
        if (*lo < 0) {
            d[2 * a] = scaled(-*lo, zoomnum, zoomden);
            *lo = 0;
            cut = true;
        }
        if (*hi > lim[a]) {
            d[2 * a + 1] -= scaled(*hi - lim[a], zoomnum, zoomden);
            *hi = lim[a];
            cut = true;
        }
    }
    // The target span is tested too, because rounding can empty it while a sliver of source
    // remains.
    const bool none = s[0] >= s[1] || s[2] >= s[3] || d[0] >= d[1] || d[2] >= d[3] ||
                      d[0] >= t->xres || d[2] >= t->yres || d[1] <= 0 || d[3] <= 0;
    // Pixels are allocated here only when matte has to be written. A target that the picture
    // covers fully goes to GetSubimage as it came, so that call may supply the pixels.
    if ((cut || none) && !t->img && !allocatePinned(this, t))
        return false;
    if (none) {
        // A margin repaint, or a view scrolled off the picture.
        fillMatte(t, matte);
        return true;
    }
    _ImgStruct* target = t;
    _ImgStruct inner = {0, 0, nullptr, 0, nullptr, nullptr};
    if (cut) {
        fillMatte(t, matte);
        // Truncated scaling can push the span past the target's edges, so it is clamped before
        // linking.
        const _ImgRect dr = {(int)std::max<int64_t>(0, d[0]),
                             (int)std::min<int64_t>(t->xres, d[1]),
                             (int)std::max<int64_t>(0, d[2]),
                             (int)std::min<int64_t>(t->yres, d[3])};
        if (!PlinkSubimage(&inner, t, &dr)) {
            dmessage(DMCparameter, "Border botch in RenderImage", __FILE__, __LINE__);
            return false;
        }
        // inner shares t's pixels, so the picture is written straight into place inside the matte.
        target = &inner;
    }
    const _ImgRect src = {(int)s[0], (int)s[1], (int)s[2], (int)s[3]};
    // Only local exposure hands over the multiplier to be filled by this call; for the other modes
    // RenderImage fetches it afterwards.
    const bool ok = GetSubimage(target, &src, expmode & PEMlocal ? &multiplier : nullptr);
    PfreeImage(&inner);
    return ok;
}

bool PImageRing::RenderImage(_ImgStruct* dst, const void* matte, const _ImgRect* sub)
{
    if (!Ready() || !dst || dst->xres < 1 || dst->yres < 1)
        return false;
    CheckSettings();
    if (orientation.owidth < 1 || orientation.oheight < 1)
        return false;
    // These are unturned sizes even when MapImage calls, since it passes an unturned image. They
    // are the whole target's, even with sub, so a partial repaint uses the same zoom and mapping
    // as a full one.
    destw = dst->xres;
    desth = dst->yres;
    if (IsZoomToFit())
        FitZoom(destw, desth);
    bool ok;
    if (!sub) {
        ok = RenderInto(dst, matte, 0, 0);
    } else {
        // A subrectangle can only be linked to pixels that exist, so dst is allocated first.
        if (!allocatePinned(this, dst))
            return false;
        _ImgStruct t = {0, 0, nullptr, 0, nullptr, nullptr};
        if (!PlinkSubimage(&t, dst, sub)) {
            dmessage(DMCparameter, "Bad subrectangle in RenderImage", __FILE__, __LINE__);
            return false;
        }
        ok = RenderInto(&t, matte, sub->xleft, sub->ytop);
        PfreeImage(&t);
    }
    // The multiplier follows the renderer only when it moves by more than 5%, which keeps the
    // reported exposure steady: from 1.00, 1.04 is ignored and 1.06 adopted. The test for a
    // multiplier of zero or less avoids dividing by it.
    if (ok && !(expmode & PEMlocal)) {
        const double m = GetMultiplier();
        if (m > 0 && (multiplier <= 0 || std::fabs(m / multiplier - 1) > 0.05))
            multiplier = m;
    }
    return ok;
}

// The unturned rectangle behind a turned one.
static _ImgRect unturned(const POrient& o, const _ImgRect& r)
{
    int ax, ay, bx, by;
    o.MapToOrig(&ax, &ay, r.xleft, r.ytop);
    // The last pixel is mapped, not the exclusive edge, and 1 is added after sorting. If a flip of
    // a 100 wide picture sends pixels 0 and 9 to 99 and 90, columns 0 to 10 become 90 to 100.
    o.MapToOrig(&bx, &by, r.xright - 1, r.ybottom - 1);
    return {std::min(ax, bx), std::max(ax, bx) + 1, std::min(ay, by), std::max(ay, by) + 1};
}

bool PImageRing::MapImage(_ImgStruct* dst, const void* matte, const _ImgRect* sub)
{
    if (!Ready())
        return false;
    if (orientation.IsNoop())
        return RenderImage(dst, matte, sub);
    if (!dst || dst->xres < 1 || dst->yres < 1 || !CheckLoad())
        return false;
    POrient o = orientation;
    const bool swap = o.xyswap;
    // A turn that swaps the axes needs an unturned image with the sides exchanged: a 600 by 800
    // dst is rendered as 800 by 600.
    o.SetOrigSize(swap ? dst->yres : dst->xres, swap ? dst->xres : dst->yres);
    if (!allocatePinned(this, dst))
        return false;
    _ImgStruct u = {o.owidth, o.oheight, dst->csp, 0, nullptr, nullptr};
    bool ok;
    if (sub) {
        _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
        if (!PlinkSubimage(&view, dst, sub)) {
            dmessage(DMCparameter, "Bad subrectangle in MapImage", __FILE__, __LINE__);
            return false;
        }
        const _ImgRect part = unturned(o, *sub);
        // Only the needed part of u is rendered, then u is narrowed to it. The orientation must
        // next take that part's size, or it would place pixels by the size of the whole.
        ok = RenderImage(&u, matte, &part) && PlinkSubimage(&u, &u, &part);
        o.SetOrigSize(u.xres, u.yres);
        ok = ok && o.OrientImage(&view, &u);
        PfreeImage(&view);
    } else {
        ok = RenderImage(&u, matte, nullptr) && o.OrientImage(dst, &u);
    }
    PfreeImage(&u);
    return ok;
}

bool PImageRing::RenderIsNoop(bool hdrOK)
{
    if (!Ready())
        return true;
    // Equal terms such as 2/2 count as unzoomed.
    if (IsZoomToFit() || reqnum != reqden || CropRect(nullptr))
        return false;
    const DBRecord& r = GetRec();
    if (PDBgetField(r, PDBFredeye).GetNV() > 0)
        return false;
    const bool hdr = IsHDR();
    if ((!hdr && PDBgetField(r, PDBFspotexp).GetNV() > 0) || (hdr && !hdrOK))
        return false;
    return orientation.GetWidth() == GetOWidth() && orientation.GetHeight() == GetOHeight();
}

bool PImageRing::MapIsNoop(bool hdrOK)
{
    if (!Ready())
        return true;
    return orientation.IsNoop() && RenderIsNoop(hdrOK);
}

// ---------------------------------------------------------- measurements

bool PImageRing::GetHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                              bool selOnly)
{
    // With nothing or everything selected the rectangle is null, which stands for the whole view.
    const _ImgRect* r = selOnly && SomeSelected() == 1 ? &sel : nullptr;
    return PDisplayImage::GetHistogram(range, counts, n, chan, r);
}

double PImageRing::AvgLuminance(const _ImgRect* r)
{
    return PDisplayImage::AvgLuminance(r ? r : &sel);
}
