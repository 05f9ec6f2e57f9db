// Rendering a joined panorama: member 0 first, then depth first along the
// links, each member at the output scale and member 0's exposure, with the
// overlap to its partner blended.
#include "pblendpano.h"
#include "ppano.h"

#include "dmessage.h"
#include "pimagecache.h"
#include "quorvex.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds halves upward by floor, on both sides of zero: at s 0.5, 101 gives 51 and -101 gives -50.
// The limits are tested while r is still a double, since converting an out-of-range double to int
// is undefined.
int scaled(double v, double s)
{
    double r = v * s + 0.5;
    return r >= INT32_MAX ? INT32_MAX : r <= INT32_MIN ? INT32_MIN : (int)std::floor(r);
}

void closeReader(_ImgReader* r)
{
    if (r && r->ri && r->ri->close)
        r->ri->close(r);
}

// Falls back to "?" so that the messages built with %s never receive a null pointer.
const char* fileName(const DBRecord& rec)
{
    const DBField& f = PDBgetField(rec, PDBFfile);
    return f.GetNV() > 0 && f.GetString(0) ? f.GetString(0) : "?";
}

// Opens a member and renders it into im (size and colour space set).
bool renderMember(_ImgStruct* im, const DBRecord& rec)
{
    // A small member can round to zero pixels at a low scale. That is tested before the file is
    // opened, and it fails the whole render, not just this member.
    if (im->xres <= 0 || im->yres <= 0) {
        dmessagef(DMCinput, __FILE__, __LINE__,
                  "'%s' has no pixels at this panorama resolution", fileName(rec));
        return false;
    }
    _ImgReader* ir = PopenImageD(rec, false);
    if (!ir)
        return false;
    dmessagef(DMCtrace, __FILE__, __LINE__, "Loading image '%s'", ir->file);
    bool ok = PrenderImageR(im, ir, 0) != 0;
    // Closed before the result is tested, so a failed render gives up its reader too.
    closeReader(ir);
    if (!ok)
        dmessagef(DMCdata, __FILE__, __LINE__, "Cannot render '%s' into the panorama",
                  fileName(rec));
    return ok;
}

// The rectangle of x, y, w, h within the canvas; false when it is empty.
bool canvasRect(_ImgRect* r, const _ImgStruct* canvas, int64_t x, int64_t y, int64_t w, int64_t h)
{
    // The sums are done in 64 bits because a position plus a size can pass INT_MAX. After clipping
    // to the canvas both edges fit an int again, and r is left unwritten when nothing remains.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(x + w, canvas->xres),
            y1 = std::min<int64_t>(y + h, canvas->yres);
    if (x0 >= x1 || y0 >= y1)
        return false;
    *r = _ImgRect{(int)x0, (int)x1, (int)y0, (int)y1};
    return true;
}

bool cancelled(PpanoProgress progress, const char* text, int percent, const char* trace)
{
    if (!progress || progress(text, percent) != 0)
        return false;
    dmessage(DMCtrace, trace, __FILE__, __LINE__);
    return true;
}

int clampInt(int64_t v)
{
    return (int)std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX);
}

} // namespace

bool PPanorama::PlaceFirst(_ImgStruct* canvas, _ImgStruct* view, double s, const int origin[2])
{
    int size[2];
    _ImgRect r;
    // Position and size are rounded separately, so their sum can pass the canvas edge: at s 0.5 an
    // origin of 3 and a size of 5 become 2 and 3, one more than the 4 pixels of an 8-wide
    // panorama. canvasRect trims that excess.
    if (!GetImageSize(size, 0) ||
        !canvasRect(&r, canvas, std::max(scaled(origin[0], s), 0),
                    std::max(scaled(origin[1], s), 0), scaled(size[0], s), scaled(size[1], s))) {
        dmessagef(DMCinput, __FILE__, __LINE__,
                  "'%s' has no pixels at this panorama resolution", fileName(members[0]));
        return false;
    }
    if (!PlinkSubimage(view, canvas, &r)) {
        dmessage(DMCparameter, "PlinkSubimage failed", __FILE__, __LINE__);
        return false;
    }
    // The view is a window onto the canvas's own pixels, so rendering into it places member 0
    // without a copy.
    return renderMember(view, members[0]);
}

bool PPanorama::RenderPano(_ImgStruct* canvas, ABitMap2* coverage)
{
    int size[2], origin[2];
    const char* err = canvas && canvas->csp ? CheckPano(nullptr, size, origin) : "Bad canvas";
    if (err) {
        dmessage(DMCinput, err, __FILE__, __LINE__);
        return false;
    }
    if (cancelled(progress, "Building Panorama", 0, "User cancelled Panorama builder"))
        return false;
    // Must be read before PnewImage, which gives the canvas its pixels. A canvas that arrives with
    // pixels is not cleared and keeps its content wherever no member lands.
    const bool fresh = !canvas->img;
    if (!PnewImage(canvas, (double)size[1] / size[0]))
        return false;
    if (fresh) {
        dmessagef(DMCtrace, __FILE__, __LINE__, "Clearing %dx%d canvas", canvas->xres,
                  canvas->yres);
        PclearImage(canvas, nullptr);
    }
    // Sized only now, because PnewImage may have changed the canvas dimensions to fit the aspect
    // ratio.
    if (coverage)
        coverage->NewBitMap(canvas->xres, canvas->yres, false);
    const double s = (double)canvas->xres / size[0];
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    ABitMap placed((uint32_t)members.GetSize(), false);
    bool ok = PlaceFirst(canvas, &view, s, origin) &&
              RenderLinked(canvas, s, 0, &view, &placed, coverage);
    PfreeImage(&view);
    if (!ok)
        PfreeImage(canvas);
    return ok;
}

bool PPanorama::RenderLinked(_ImgStruct* canvas, double s, int i, const _ImgStruct* view,
                             ABitMap* placed, ABitMap2* coverage)
{
    int px, py;
    // The view carries no coordinates, so its place is recovered from where its pixel pointer
    // falls within the canvas.
    if (!PpixPos(&px, &py, canvas, view->img)) {
        dmessage(DMCassert, "PpixPos failed!", __FILE__, __LINE__);
        return false;
    }
    if (coverage)
        coverage->ClearRect(px, py, view->xres, view->yres, true);
    // Set before any link is followed: the partner's link back to i then finds i placed, which
    // ends the recursion.
    placed->Set((uint32_t)i);
    int percent = (int)(100LL * placed->SumTotal() / members.GetSize());
    if (cancelled(progress, nullptr, percent, "User cancelled panorama builder")) {
        PfreeImage(canvas);
        return false;
    }
    PpanoLink links[PPANO_MAXLINKS];
    for (int k = GetLinks(i, links); k-- > 0;) {
        int p = links[k].partner;
        // Tested at each turn rather than once up front, since the recursion for an earlier link
        // may have placed this partner meanwhile.
        if (p < 0 || p >= members.GetSize() || placed->Check((uint32_t)p))
            continue;
        if (!AddPartner(canvas, s, i, view, px, py, links[k], placed, coverage))
            return false;
    }
    return true;
}

// Renders partner p of placed member i, brings it to member 0's exposure,
// copies it into the canvas with the blended overlap on top, and goes on
// from it.
bool PPanorama::AddPartner(_ImgStruct* canvas, double s, int i, const _ImgStruct* view, int px,
                           int py, const PpanoLink& link, ABitMap* placed, ABitMap2* coverage)
{
    const int p = link.partner;
    PpanoLink back;
    int size[2];
    if (FindLink(p, i, &back) < 0 || !GetImageSize(size, p)) {
        dmessage(DMCdata, "Image set not fully joined", __FILE__, __LINE__);
        return false;
    }
    // Each anchor is rounded once and the same four values serve the blend and the copy, so both
    // put the partner at the same pixel.
    const int ax = scaled(link.x, s), ay = scaled(link.y, s);
    const int bx = scaled(back.x, s), by = scaled(back.y, s);
    _ImgStruct im = {scaled(size[0], s), scaled(size[1], s), canvas->csp, 0, nullptr, nullptr};
    if (!renderMember(&im, members[p]))
        return false;
    const float ref = GetStoNits(), sto = PpanoStoNits(members[p]);
    // With 100 for member 0 and 200 here, f is 2. Ratios from 0.98 to 1.01 are left alone, as is a
    // member when either value is absent.
    if (ref > 0 && sto > 0) {
        float f = sto / ref;
        if (f < 0.98f || f > 1.01f) {
            dmessagef(DMCtrace, __FILE__, __LINE__, "Adjusting exposure by %f", (double)f);
            adjustExposure(&im, f);
        }
    }
    dmessage(DMCtrace, "Computing blend region", __FILE__, __LINE__);
    _ImgRect r, ov, placeRect;
    // Left and top are the shared anchor point, while right and bottom are the partner's far
    // edges, all in the placed member's frame. With ax 300, bx 20 and a width of 500, r spans 300
    // to 780, though the partner itself begins at 280.
    r = _ImgRect{ax, clampInt((int64_t)ax - bx + im.xres), ay,
                 clampInt((int64_t)ay - by + im.yres)};
    _ImgStruct blend = {0, 0, canvas->csp, 0, nullptr, nullptr};
    // Rounding at a low resolution may leave two pieces that overlap at
    // full size merely touching: nothing to blend then.
    const bool overlap = PblendOverlap(&ov, &r, view, &im);
    bool ok = !overlap || PblendPano(&blend, &r, view, &im);
    if (!ok)
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot blend '%s' into the panorama",
                  fileName(members[p]));
    if (ok) {
        dmessage(DMCtrace, "Compositing into panorama", __FILE__, __LINE__);
        // Moves the partner's corner from the placed member's frame to the canvas: with px 100 in
        // the same example, x is 380.
        const int64_t x = (int64_t)ax + px - bx, y = (int64_t)ay + py - by;
        // The whole partner goes down first and the blend over it; in the other order the
        // partner's plain pixels would cover the seam.
        PcopyImage(canvas, &im, clampInt(x), clampInt(y));
        // Where the blend step cut the overlap from the placed member.
        if (overlap)
            PcopyImage(canvas, &blend, px + ov.xleft, py + ov.ytop);
        ok = canvasRect(&placeRect, canvas, x, y, im.xres, im.yres);
        if (!ok)
            dmessagef(DMCinput, __FILE__, __LINE__, "'%s' falls outside the panorama",
                      fileName(members[p]));
    }
    // Released before the recursion, so a long chain of links does not hold one rendered member
    // per level.
    PfreeImage(&blend);
    PfreeImage(&im);
    if (!ok)
        return false;
    _ImgStruct next = {0, 0, nullptr, 0, nullptr, nullptr};
    if (!PlinkSubimage(&next, canvas, &placeRect)) {
        dmessage(DMCparameter, "PlinkSubimage failed", __FILE__, __LINE__);
        return false;
    }
    // The next level sees this member through the canvas, so its blends start from pixels already
    // exposure-matched and composited.
    ok = RenderLinked(canvas, s, p, &next, placed, coverage);
    PfreeImage(&next);
    return ok;
}
