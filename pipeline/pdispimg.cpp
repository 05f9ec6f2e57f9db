// Binding a record to a displayed image: the private record, the stored
// size, the crop, pixel aspect and orientation, closing.
#include "pdispimg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dmessage.h"
#include "pfileid.h"
#include "quorvex.h"

// Binds a catalog record to a picture: SetImage closes what was shown, keeps a private copy of the
// record and passes it to UpdateRec, which compares later records with that copy and either marks
// the frames for reloading or lets the loaded one stay. Each update ends by recomputing aspect,
// crop and orientation in that order, since each step feeds the next. The geometry methods then
// convert between stored pixels and the view frame. Nothing is decoded here; CheckLoad is called
// where a conversion needs the frame itself.
int PEMDefault = PEMauto;

// A density or pixel aspect that is zero, negative or not finite counts
// as square pixels.
static float soundAspect(double a)
{
    // The narrowed value is tested too: 1e-50 is positive as a double but becomes 0 as a float.
    return a > 0 && std::isfinite(a) && std::isfinite((float)a) && (float)a > 0 ? (float)a
                                                                                 : 1.f;
}

// Vertical over horizontal density: 200 across and 100 down give 0.5, which correct() applies by
// halving the width.
static float recordAspect(const DBRecord& r)
{
    const DBField& xd = PDBgetField(r, PDBFxdensity);
    const DBField& yd = PDBgetField(r, PDBFydensity);
    if (xd.GetNV() == 0 || yd.GetNV() == 0)
        return 1.f;
    const float x = xd.GetFloat(0), y = yd.GetFloat(0);
    // Written as !(x > 0) so that a NaN density also counts as square pixels.
    if (!(x > 0) || !(y > 0))
        return 1.f;
    return soundAspect((double)(y / x));
}

// Stored to corrected, in single precision as the record's rectangles are.
static void correct(float aspect, int* w, int* h)
{
    // Correction only ever shrinks one axis, and an aspect within 1% of square changes nothing.
    // Aspect 0.5 takes a width of 300 to 150; aspect 2 takes a height of 300 to 150.
    if (aspect < 0.99f && w)
        *w = (int)(0.5f + (float)*w * aspect);
    else if (aspect > 1.01f && h)
        *h = (int)(0.5f + (float)*h / aspect);
}

static void original(float aspect, int* x, int* y, int width, int height)
{
    if (aspect < 0.99f && x) {
        *x = (int)(0.5f + (float)*x / aspect);
        // Rounding can overshoot on the way back: at aspect 0.5 a width of 101 is corrected to 51,
        // which returns as 102 and is cut to 101.
        if (*x > width)
            *x = width;
    } else if (aspect > 1.01f && y) {
        *y = (int)(0.5f + (float)*y * aspect);
        if (*y > height)
            *y = height;
    }
}

// ---------------------------------------------------------------- image

PDisplayImage::PDisplayImage()
{
    // The bitmap needs its size before Empty() clears it.
    stale.NewBitMap(PDI_MAXFRAMES, false);
    Empty();
}

PDisplayImage::~PDisplayImage()
{
    CloseImage(false);
    ForgetReader();
    FalseColorDone();
    // The record may still refer to the private field table, so it lets go of it before the table
    // is deleted.
    rec.Init();
    delete finfo;
}

// Overwrites the pointers without releasing anything, so it suits only an image that holds no
// reader, frames or false-colour state.
void PDisplayImage::Empty()
{
    rec.Init();
    oxres = oyres = 0;
    aspect = 1.f;
    nframes = 1;
    frametype = 0;
    frameperiod = 0;
    reader = nullptr;
    dlist = dlp = nullptr;
    dispcs = ICS_sRGB;
    dispcs.cstatic = 1;
    lddyn = 32.0;
    ldmax = 100.0;
    tmflags = 0;
    stale.ClearBitMap(false);
    fcs = nullptr;
    fcmode = -1;
    orientation = POrient();
    closecb = nullptr;
}

void PDisplayImage::ForgetReader()
{
    if (!reader)
        return;
    if (reader->ri && reader->ri->close)
        reader->ri->close(reader);
    reader = nullptr;
}

bool PDisplayImage::StaleBit(int frameno) const
{
    return frameno >= 0 && frameno < PDI_MAXFRAMES && stale.Check((uint32_t)frameno);
}

void PDisplayImage::MarkStale(int frameno, bool on)
{
    if (frameno >= 0 && frameno < PDI_MAXFRAMES)
        stale.Set((uint32_t)frameno, on);
}

int PDisplayImage::GetOWidth() const
{
    return dlp && dlp->fxres > 0 ? dlp->fxres : oxres;
}

int PDisplayImage::GetOHeight() const
{
    return dlp && dlp->fyres > 0 ? dlp->fyres : oyres;
}

// Init wipes the private record before FillFrom reads the source, hence the refusal to copy it
// onto itself. The shared standard table is used when every field of the source maps to its own
// index.
void PDisplayImage::SetRecord(const DBRecord& r)
{
    if (r.GetNAlloc() <= 0 || &r == &rec)
        return;
    const DBFieldInfo* t = r.GetFieldInfo();
    if (finfo && t == finfo) {
        rec.Init(finfo, false);
    } else {
        int map[DB_MAXFIELDS];
        DBFieldID::MapIDs(&PDBFInfo, map, t);
        bool same = true;
        for (int k = 0; k < t->GetNFields(); k++)
            same = same && map[k] == k;
        if (same) {
            rec.Init(&PDBFInfo, false);
        } else {
            if (!finfo)
                finfo = new DBFieldInfo;
            *finfo = PDBFInfo;
            // The private table starts as a copy of the standard one, so the standard ids stay
            // valid in it; fields that MapIDs could not place are added by name.
            for (int k = 0; k < t->GetNFields(); k++)
                if (map[k] < 0)
                    finfo->Field(t->GetName(k), t->GetDetails(k));
            rec.Init(finfo, false);
        }
    }
    rec.FillFrom(r);
}

// An empty field leaves the output alone, but a zero or negative value is still written before
// false is returned.
static bool positiveInt(const DBRecord& r, PDBFieldID id, int* out)
{
    const DBField& f = PDBgetField(r, id);
    if (f.GetNV() == 0)
        return false;
    *out = f.GetInt(0);
    return *out > 0;
}

bool PDisplayImage::SetImage(const DBRecord& r)
{
    // Closing would erase the private record, so it is skipped when the caller passes that very
    // record.
    if (&r != &rec) {
        CloseImage(false);
        SetRecord(r);
    }
    const bool named = PDBgetField(rec, PDBFfile).GetNV() > 0 &&
                       PDBgetField(rec, PDBFlocation).GetNV() > 0;
    const bool wide = positiveInt(rec, PDBFxsize, &oxres);
    const bool sized = positiveInt(rec, PDBFysize, &oyres) && wide;
    if (!named || !sized) {
        dmessage(DMCdata, "Cannot parse image file", __FILE__, __LINE__);
        rec.Init();
        // Zero sizes make Ready() false, which turns later Reload and CloseImage calls into
        // no-ops.
        oxres = oyres = 0;
        return false;
    }
    stale.ClearBitMap(false);
    UpdateRec(rec);
    return true;
}

bool PDisplayImage::SetImage(const char* path)
{
    CloseImage(false);
    if (!path)
        return false;
    DBRecord fresh(&PDBFInfo);
    PgrokFile(&fresh, path);
    return SetImage(fresh);
}

static bool sameField(const DBRecord& a, const DBRecord& b, PDBFieldID id)
{
    return PDBgetField(a, id) == PDBgetField(b, id);
}

// Pixels change: a red-eye region went away, spot metering baked into
// 8-bit pixels changed, or the file itself changed.
bool PDisplayImage::MustReload(const DBRecord& r) const
{
    if (PDBgetField(r, PDBFredeye).GetNV() < PDBgetField(rec, PDBFredeye).GetNV())
        return true;
    // With a tone-mapping state a changed spot needs no new pixels; UpdateRec clears the histogram
    // instead.
    if ((!dlp || !dlp->tms) && !sameField(r, rec, PDBFspotexp))
        return true;
    return !sameField(r, rec, PDBFhashval) || !sameField(r, rec, PDBFnbytes);
}

// Must run before SetRecord: the added regions are those the new record holds beyond the private
// one. GetPointers is tested last, so a false return leaves nothing to free.
bool PDisplayImage::ApplyAddedRedEye(const DBRecord& r)
{
    if (PDBgetField(r, PDBFredeye).GetNV() <= PDBgetField(rec, PDBFredeye).GetNV() || !dlp ||
        !dlp->IsResident() || !dlp->GetPointers())
        return false;
    dlp->RemoveRedEye(&r);
    dlp->FreePointers();
    return true;
}

bool PDisplayImage::UpdateRec(const DBRecord& r)
{
    if (r.GetNAlloc() <= 0)
        return false;
    bool changed = false;
    if (&r != &rec) {
        // All comparisons come before SetRecord overwrites the old values.
        changed = !PmatchOrient(r, rec) || !sameField(r, rec, PDBFcrop) ||
                  !sameField(r, rec, PDBFspotexp);
        if (MustReload(r)) {
            Reload();
            positiveInt(r, PDBFxsize, &oxres);
            positiveInt(r, PDBFysize, &oyres);
            // The new file may differ in size and encoding, so each frame drops its tone-mapping
            // state and takes the new record's size.
            for (PDisplayList* p = dlist; p; p = p->next) {
                tmDone(p->tms);
                p->tms = nullptr;
                p->fxres = oxres;
                p->fyres = oyres;
            }
            changed = true;
        } else if (ApplyAddedRedEye(r)) {
            changed = true;
        }
        SetRecord(r);
    }
    RefreshGeometry();
    // A histogram gathered under the old crop or spots no longer describes the picture.
    if (changed)
        for (PDisplayList* p = dlist; p; p = p->next)
            if (p->tms)
                tmClearHisto(p->tms);
    return changed;
}

void PDisplayImage::RefreshGeometry()
{
    aspect = recordAspect(rec);
    _ImgRect crop;
    CropRect(&crop);
    int w = crop.xright - crop.xleft, h = crop.ybottom - crop.ytop;
    CorrectAspect(&w, &h);
    orientation.SetRecord(&rec);
    // A narrow crop can round to nothing: one pixel at aspect 0.3 gives 0, so both sides are held
    // to at least 1.
    orientation.SetOrigSize(w < 1 ? 1 : w, h < 1 ? 1 : h);
}

bool PDisplayImage::Reload()
{
    if (!Ready())
        return false;
    ForgetReader();
    // Sets every stale bit; the frames and their memory stay until their next use.
    stale.ClearBitMap(true);
    return true;
}

// ------------------------------------------------------------ geometry

bool PDisplayImage::CropRect(_ImgRect* r)
{
    _ImgRect scratch;
    if (!r)
        r = &scratch;
    const int W = GetOWidth(), H = GetOHeight();
    const DBField& crop = PDBgetField(rec, PDBFcrop);
    if (crop.GetNV() == 4) {
        int v[4];
        for (int i = 0; i < 4; i++)
            v[i] = crop.GetInt(i);
        // The record stores left, top, right, bottom, whereas the rectangle takes left, right,
        // top, bottom.
        const _ImgRect c = {v[0] < 1 ? 0 : v[0], v[2] < W ? v[2] : W, v[1] < 1 ? 0 : v[1],
                            v[3] < H ? v[3] : H};
        if (c.xleft < c.xright && c.ytop < c.ybottom) {
            *r = c;
            // True only if some side really cuts. A crop that is empty after clamping, such as
            // 5000 to 6000 on a 4000-wide picture, falls through to the whole picture.
            return v[0] >= 1 || v[1] >= 1 || v[2] < W || v[3] < H;
        }
    }
    *r = {0, W, 0, H};
    return false;
}

// The current frame's own aspect takes precedence over the record's.
void PDisplayImage::CorrectAspect(int* w, int* h) const
{
    if (dlp)
        dlp->CorrectAspect(w, h);
    else
        correct(aspect, w, h);
}

void PDisplayImage::OrigAspect(int* x, int* y) const
{
    if (dlp)
        dlp->OrigAspect(x, y);
    else
        original(aspect, x, y, GetOWidth(), GetOHeight());
}

void PDisplayList::CorrectAspect(int* w, int* h) const
{
    correct(aspect, w, h);
}

void PDisplayList::OrigAspect(int* x, int* y) const
{
    original(aspect, x, y, fxres, fyres);
}

bool PDisplayImage::GetViewRect(_ImgRect* out, const _ImgRect* stored)
{
    if (!out || !CheckLoad())
        return false;
    if (!stored) {
        *out = {0, orientation.owidth, 0, orientation.oheight};
        return true;
    }
    _ImgRect crop;
    CropRect(&crop);
    int x0 = stored->xleft - crop.xleft, y0 = stored->ytop - crop.ytop;
    int x1 = stored->xright - crop.xleft, y1 = stored->ybottom - crop.ytop;
    CorrectAspect(&x0, &y0);
    CorrectAspect(&x1, &y1);
    *out = {x0, x1, y0, y1};
    return true;
}

bool PDisplayImage::GetOrigRect(_ImgRect* out, const _ImgRect* view)
{
    if (!out || !CheckLoad())
        return false;
    _ImgRect crop;
    CropRect(&crop);
    if (!view) {
        *out = crop;
        return true;
    }
    int x0 = view->xleft, y0 = view->ytop, x1 = view->xright, y1 = view->ybottom;
    OrigAspect(&x0, &y0);
    OrigAspect(&x1, &y1);
    *out = {x0 + crop.xleft, x1 + crop.xleft, y0 + crop.ytop, y1 + crop.ytop};
    return true;
}

void PDisplayImage::SetPurgeable(bool purgeable)
{
    if (!dlp)
        return;
    if (!purgeable)
        dlp->Retain();
    else if (dlp->InUse())
        dlp->Release();
}

// ------------------------------------------------------------- closing

bool PDisplayImage::CloseImage(bool cancellable)
{
    if (!Ready())
        return true;
    // Only a cancellable close may be refused.
    if (closecb && !closecb(this, cancellable) && cancellable)
        return false;
    // The callback ran while the record was still intact, as PDeleteTempImage needs; clearing it
    // prevents a second run.
    closecb = nullptr;
    ForgetReader();
    PDisplayList* first = dlist;
    // The list is detached before its release, so the image no longer points at frames that may be
    // going away.
    dlist = dlp = nullptr;
    // A frame kept alive by a view must not reach back to this image.
    for (PDisplayList* p = first; p; p = p->next)
        p->dimg = nullptr;
    if (first)
        first->HolderRelease();
    FalseColorDone();
    orientation = POrient();
    rec.Init();
    return true;
}

static bool temporaryName(const char* name)
{
    return std::strncmp(name, "hdrtmp", 6) == 0 || std::strncmp(name, "panotmp", 7) == 0;
}

bool PDeleteTempImage(PDisplayImage* img, bool)
{
    char path[1024];
    if (!img || !PcurrentFile(path, sizeof path, img->GetRec()))
        return true;
    // The record may have changed since we wrote the file: remove only a
    // result of ours.
    if (!temporaryName(PgetFilename(path)) || std::remove(path) != 0)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot delete temp image '%s'", path);
    return true;
}
