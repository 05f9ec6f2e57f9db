/*
 * Rewrites a record's fields so that they match pixels which were cropped, turned or resampled.
 * fixImageSettings reads the old size first, clears the fields that no longer apply, stores the
 * new size and then corrects densities and view. The view passes through a fixed chain: ReadView
 * parses it, CropView narrows its angles and moves its centre, TurnView flips and swaps it, and
 * StoreView writes it back. Failures along that chain leave the view fields untouched, because
 * nothing is stored before the end.
 */
#include "imagesettings.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "dmessage.h"
#include "view.h"

namespace {

const double kDeg = M_PI / 180.0;

enum { VIEW_TEXT_MAX = 127 };

bool Has(const DBRecord& rec, PDBFieldID id)
{
    return PDBgetField(rec, id).GetNV() > 0;
}

void Clear(DBRecord* rec, PDBFieldID id)
{
    const int f = PDBfieldIndex(*rec, id);
    if (f >= 0)
        rec->ClearField(f);
}

// The view of rec: its View text, else a perspective view of its angles.
// false when there is neither.
bool ReadView(const DBRecord& rec, ViewParams* view)
{
    *view = stdview;
    const DBField& text = PDBgetField(rec, PDBFview);
    if (text.GetNV() > 0 && text.GetDT() == DBDTstring) {
        // The copy is cut at VIEW_TEXT_MAX characters, so sscanview sees a bounded, terminated
        // string however long the field is.
        const std::string bounded(text.GetString(0), strnlen(text.GetString(0), VIEW_TEXT_MAX));
        // A failed parse may have changed part of the view, so it is reset before the angles are
        // tried.
        if (sscanview(view, bounded.c_str()) > 0)
            return true;
        *view = stdview;
    }
    if (!Has(rec, PDBFxangle) || !Has(rec, PDBFyangle))
        return false;
    view->type = VT_PER;
    view->hsize = PDBgetField(rec, PDBFxangle).GetFloat(0);
    view->vsize = PDBgetField(rec, PDBFyangle).GetFloat(0);
    return true;
}

// Returns the angle, in degrees, that a fraction s of the picture spans. Perspective is linear in
// the tangent of the half angle, so 90 degrees at s = 0.5 gives about 53.1, while the angular type
// gives 45. The hemispherical sine is capped at 1 to keep asin defined.
double Scaled(int type, double angle, double s)
{
    switch (type) {
    case VT_PER:
        return 2 * std::atan(s * std::tan(angle * kDeg / 2)) / kDeg;
    case VT_HEM:
        return 2 * std::asin(std::fmin(1.0, s * std::sin(angle * kDeg / 2))) / kDeg;
    case VT_ANG:
    case VT_PAR:
        return angle * s;
    case VT_PLS:
        return 4 * std::atan(s * std::tan(angle * kDeg / 4)) / kDeg;
    default:
        return angle;
    }
}

bool KnownType(int type)
{
    return type == VT_PER || type == VT_HEM || type == VT_CYL || type == VT_ANG ||
           type == VT_PAR || type == VT_PLS;
}

// The crop's effect on the view angles and centre; false for an unknown
// view type.
bool CropView(ViewParams* v, const _ImgRect& c, int w, int h)
{
    if (!KnownType(v->type)) {
        dmessagef(DMCwarning, __FILE__, __LINE__, "Unknown view type '-vt%c'", (char)v->type);
        return false;
    }
    const double sx = ((double)c.xright - c.xleft) / w;
    const double sy = ((double)c.ybottom - c.ytop) / h;
    // A cylindrical view is linear in angle across but a perspective down, so the axes scale
    // differently.
    if (v->type == VT_CYL) {
        v->hsize *= sx;
        v->vsize = Scaled(VT_PER, v->vsize, sy);
    } else {
        v->hsize = Scaled(v->type, v->hsize, sx);
        v->vsize = Scaled(v->type, v->vsize, sy);
    }
    // Shifts are fractions of the picture's size, so the crop's offset from the centre is added
    // and the sum divided by the new, smaller unit. Cropping 500..1000 out of 1000 columns gives
    // 0.25 / 0.5 = 0.5.
    v->hshift = (v->hshift + ((double)c.xleft + c.xright - w) / (2.0 * w)) / sx;
    v->vshift = (v->vshift + ((double)c.ytop + c.ybottom - h) / (2.0 * h)) / sy;
    return true;
}

void TurnView(ViewParams* v, const POrient& o)
{
    // The flips refer to the axes before the swap and so come first. vshift arrives counted
    // downwards, as FixView leaves it, and the last line turns it upwards again.
    if (o.hflip)
        v->hshift = -v->hshift;
    if (o.vflip)
        v->vshift = -v->vshift;
    if (o.xyswap) {
        std::swap(v->hsize, v->vsize);
        std::swap(v->hshift, v->vshift);
    }
    v->vshift = -v->vshift;
}

void StoreView(DBRecord* rec, const ViewParams& v)
{
    rec->SetField(PDBfieldIndex(*rec, PDBFxangle), (float)v.hsize);
    rec->SetField(PDBfieldIndex(*rec, PDBFyangle), (float)v.vsize);
    // The angles are stored in any case, but a View text is only replaced, never added.
    if (!Has(*rec, PDBFview))
        return;
    // viewopt's buffer is shared: copy it at once.
    const char* opts = viewopt(&v);
    std::string text(opts ? opts : "");
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                   : text.find_first_not_of(' '));
    // Text that does not begin with a view type gets the perspective one.
    if (text.compare(0, 3, "-vt") != 0)
        text = "-vtv " + text;
    rec->SetField(PDBfieldIndex(*rec, PDBFview), text.c_str());
}

bool Finite(const ViewParams& v)
{
    return std::isfinite(v.hsize) && std::isfinite(v.vsize) && std::isfinite(v.hshift) &&
           std::isfinite(v.vshift);
}

void FixView(DBRecord* rec, const POrient& o, const _ImgRect& c, bool cropped, int w, int h)
{
    ViewParams v;
    // Besides unusable views, this keeps the divisions by w, h and the crop's share in CropView
    // away from zero.
    if (w <= 0 || h <= 0 || c.xright <= c.xleft || c.ybottom <= c.ytop || !ReadView(*rec, &v) ||
        !Finite(v))
        return;
    v.vshift = -v.vshift;
    // Resampling alone leaves the angles as they are, so only a real crop goes through CropView.
    if (cropped && !CropView(&v, c, w, h))
        return;
    TurnView(&v, o);
    if (Finite(v))
        StoreView(rec, v);
}

// Densities follow the resampling, then the turn.
void FixDensities(DBRecord* rec, const POrient& o, const _ImgRect& c)
{
    const double cw = (double)c.xright - c.xleft, ch = (double)c.ybottom - c.ytop;
    const bool hasX = Has(*rec, PDBFxdensity), hasY = Has(*rec, PDBFydensity);
    // o.owidth is the width after resampling and cw the stored width it came from: 300 with 1000
    // pixels made from 2000 becomes 150. Both values are read before the fields are cleared, as
    // they may change places below.
    const double xd = hasX && cw > 0 ? PDBgetField(*rec, PDBFxdensity).GetFloat(0) *
                                           ((double)o.owidth / cw) : 0;
    const double yd = hasY && ch > 0 ? PDBgetField(*rec, PDBFydensity).GetFloat(0) *
                                           ((double)o.oheight / ch) : 0;
    Clear(rec, PDBFxdensity);
    Clear(rec, PDBFydensity);
    const int fx = PDBfieldIndex(*rec, o.xyswap ? PDBFydensity : PDBFxdensity);
    const int fy = PDBfieldIndex(*rec, o.xyswap ? PDBFxdensity : PDBFydensity);
    // A result of 1 or less, or one that is not finite, leaves the field empty.
    if (std::isfinite(xd) && xd > 1)
        rec->SetField(fx, (float)xd);
    if (std::isfinite(yd) && yd > 1)
        rec->SetField(fy, (float)yd);
}

} // namespace

void fixImageSettings(DBRecord* rec, const POrient* orient, const _ImgRect* crop)
{
    if (!rec || (!orient && !crop))
        return;
    // The old size has to be read here, before the new one is stored; a missing field counts as 0,
    // which makes FixView do nothing.
    const int w = Has(*rec, PDBFxsize) ? PDBgetField(*rec, PDBFxsize).GetInt(0) : 0;
    const int h = Has(*rec, PDBFysize) ? PDBgetField(*rec, PDBFysize).GetInt(0) : 0;
    POrient o;
    o.SetOrigSize(w, h);
    if (orient) {
        o = *orient;
        Clear(rec, PDBForient);
        Clear(rec, PDBFflip);
    }
    _ImgRect c = {0, w, 0, h};
    bool cropped = false;
    if (crop) {
        c = *crop;
        Clear(rec, PDBFcrop);
        cropped = (int64_t)c.xright - c.xleft != w || (int64_t)c.ybottom - c.ytop != h;
    }
    Clear(rec, PDBFredeye);
    Clear(rec, PDBFspotexp);
    rec->SetField(PDBfieldIndex(*rec, PDBFxsize), o.GetWidth());
    rec->SetField(PDBfieldIndex(*rec, PDBFysize), o.GetHeight());
    FixDensities(rec, o, c);
    FixView(rec, o, c, cropped, w, h);
}
