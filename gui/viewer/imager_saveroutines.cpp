// The save routines of Save As: each produces the pixels of one path,
// corrects the record to describe them and hands both to the writer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dmessage.h"
#include "guiops.h"
#include "imagesettings.h"
#include "imager.h"
#include "pimagecache.h"
#include "precords.h"
#include "tempresult.h"
#include "viewersave.h"

namespace {

// Closes a reader when it goes.
struct OpenReader {
    explicit OpenReader(const DBRecord& rec) : r(PopenImageD(rec, false)) {}
    ~OpenReader()
    {
        // The reader is null when the open failed, and a reader type may have no close function,
        // so each pointer on the way is tested. Callers still have to test r themselves.
        if (r && r->ri && r->ri->close)
            r->ri->close(r);
    }
    OpenReader(const OpenReader&) = delete;
    OpenReader& operator=(const OpenReader&) = delete;
    _ImgReader* r;
};

// Frees an image's pixels when it goes.
struct OwnedImage {
    _ImgStruct im = {0, 0, nullptr, 0, nullptr, nullptr};
    OwnedImage() = default;
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage() { PfreeImage(&im); }
};

// An image of w by h in the reader's own colour space.
struct ReaderImage : OwnedImage {
    // im points at the cs inside this object, so the image is usable only while the object lives.
    // That is also why the copying deleted in the base matters.
    ReaderImage(const _ImgReader* r, int w, int h) : cs(r->cs)
    {
        cs.cstatic = 0;
        im = {w, h, &cs, 0, nullptr, nullptr};
    }
    bool Allocate() { return PnewImage(&im, 0) != 0; }
    // The reader's whole picture resampled to the image's size.
    bool Render(_ImgReader* r) { return Allocate() && PrenderImageR(&im, r, 0); }
    _ImgColorSpace cs;
};

void ClearStd(DBRecord* rec, PDBFieldID id)
{
    // The index is negative when the record's layout has no such field; clearing is then skipped.
    const int f = PDBfieldIndex(*rec, id);
    if (f >= 0)
        rec->ClearField(f);
}

bool Writes(DBRecord* rec, const _ImgStruct* im)
{
    // This does not report the save to the viewer: WriteSaved or the caller does that with
    // UpdateSaved once the write has succeeded.
    return gExchange && gExchange->saveImage(rec, im, offeredSaveName(*rec));
}

// Copies the pixels of one read rectangle that lie inside crop to their
// turned places in out.
void PlaceRect(_ImgStruct* out, const POrient& o, const _ImgRect& crop, const _ImgRect& rect,
               const uchar* buf, int psize)
{
    _ImgRect in = rect;
    if (!PclipRect(&in, &crop))
        return;
    // buf is laid out for the whole of rect, so the row length comes from rect and not from the
    // clipped part. With rect 0..100 across and 0..50 down, pixel (10, 2) is at 2 * 100 + 10 =
    // 210.
    const int64_t rw = rect.xright - rect.xleft;
    for (int y = in.ytop; y < in.ybottom; ++y)
        for (int x = in.xleft; x < in.xright; ++x) {
            int xo, yo;
            // o was sized to the crop by the caller, so it expects coordinates counted from the
            // crop's corner.
            o.MapToCorrect(&xo, &yo, x - crop.xleft, y - crop.ytop);
            if (xo < 0 || yo < 0 || xo >= out->xres || yo >= out->yres)
                continue;
            const uchar* s = buf + ((int64_t)(y - rect.ytop) * rw + (x - rect.xleft)) * psize;
            // rowsize counts bytes while xo counts pixels, so only the latter is multiplied by
            // psize. The 64-bit products keep large pictures from overflowing int.
            uchar* d = out->img + (int64_t)yo * out->rowsize + (int64_t)xo * psize;
            std::memcpy(d, s, (size_t)psize);
        }
}

// Reads the reader's rectangles in its order into out; false on a failed
// read (reported).
bool ReadCropped(_ImgReader* r, _ImgStruct* out, const POrient& o, const _ImgRect& crop)
{
    const int psize = ImgPixelSize(out->csp);
    ImgRecordWalk walk;
    PstartRecords(&walk, r);
    // Pixels of the crop that no record delivered fail the save.
    if (!PwatchRecords(&walk, crop)) {
        PreportReaderErr(r);
        return false;
    }
    bool ok = true;
    int got = 0;
    while (ok && (got = PnextRecord(&walk)) > 0) {
        // PlaceRect copies psize bytes a pixel, so a record with another pixel size ends the loop
        // as a failure.
        ok = ImgPixelSize(&walk.rb.cs) == psize;
        if (ok)
            PlaceRect(out, o, crop, walk.rb.rect, walk.rb.buf, psize);
    }
    // The walk is ended before the result is judged, so a failed read passes here too.
    PendRecords(&walk);
    // got is 0 at the normal end and negative on a failed read; errcode also catches an error the
    // reader noted without stopping the walk.
    if (!ok || got < 0 || r->errcode != IREnone) {
        PreportReaderErr(r);
        return false;
    }
    return true;
}

// density := size * density / its old size, where both are present.
void ScaleDensity(DBRecord* rec, PDBFieldID density, PDBFieldID size, int newSize)
{
    // Call this before the size field is overwritten, since the old size is read from the record.
    // A density of 300 at 3000 pixels becomes 150 at 1500.
    const int d = PDBfieldIndex(*rec, density);
    const DBField& old = PDBgetField(*rec, size);
    if (!rec->GetField(d) || old.GetNV() <= 0 || old.GetInt(0) <= 0)
        return;
    rec->SetField(d, (float)((double)newSize * PDBgetField(*rec, density).GetFloat(0) /
                             old.GetInt(0)));
}

} // namespace

bool Imager::WriteSaved(DBRecord* rec, const _ImgStruct* img)
{
    if (!Writes(rec, img))
        return false;
    UpdateSaved(*rec);
    return true;
}

void Imager::ApplyExposureRule(DBRecord* rec, _ImgStruct* img)
{
    // MultiplierBaked gets both the multiplier and whether the mode is automatic or local. Where
    // it says yes, adjustExposure receives record and pixels together, so that the two stay in
    // step.
    double m = 1;
    const int mode = ring.Current()->GetExposure(&m);
    if (MultiplierBaked((mode & (PEMauto | PEMlocal)) != 0, m))
        adjustExposure(rec, img, (float)m);
}

bool Imager::SaveCropOrientOriginal(DBRecord* rec)
{
    PImageRing* ir = ring.Current();
    if (!Ready())
        return false;
    OpenReader reader(*rec);
    _ImgReader* r = reader.r;
    // Works at stored resolution and copies record by record, so the reader must offer readRec. No
    // uncropped copy of the picture is held.
    if (!r || !r->ri->readRec)
        return false;
    _ImgRect crop;
    ir->CropRect(&crop);
    const _ImgRect picture = {0, r->xres, 0, r->yres};
    // The crop is limited to what the reader really holds; with no overlap there is nothing to
    // save.
    if (!PclipRect(&crop, &picture))
        return false;
    POrient o = ir->GetOrientation();
    // The turn applies to the cropped pixels, so a 400 by 300 crop with its axes swapped needs an
    // output of 300 by 400.
    o.SetOrigSize(crop.xright - crop.xleft, crop.ybottom - crop.ytop);
    ReaderImage out(r, o.GetWidth(), o.GetHeight());
    if (!out.Allocate() || !ReadCropped(r, &out.im, o, crop))
        return false;
    fixImageSettings(rec, &o, &crop);
    ApplyExposureRule(rec, &out.im);
    return WriteSaved(rec, &out.im);
}

// The stored size times the zoom, stretched for the pixel aspect.
bool Imager::SaveZoomOriginal(DBRecord* rec)
{
    PImageRing* ir = ring.Current();
    if (!Ready())
        return false;
    OpenReader reader(*rec);
    _ImgReader* r = reader.r;
    if (!r)
        return false;
    // The whole picture is rendered, so a crop or spot left in the record would not fit the new
    // pixels.
    ClearStd(rec, PDBFcrop);
    ClearStd(rec, PDBFspotexp);
    const double z = ir->GetZoom(nullptr), a = r->pixaspect > 0 ? r->pixaspect : 1;
    // The aspect only ever shrinks one axis, so neither exceeds the zoom. Zoom 0.5 with aspect 2
    // gives zx 0.5 and zy 0.25, making 1000 by 800 into 500 by 200.
    const double zx = a > 1 ? z : z * a, zy = a > 1 ? z / a : z;
    const double w = std::floor(0.5 + r->xres * zx), h = std::floor(0.5 + r->yres * zy);
    // Written as a negated condition so that a NaN size fails as well.
    if (!(w >= 1 && h >= 1 && w < INT32_MAX && h < INT32_MAX))
        return false;
    ReaderImage out(r, (int)w, (int)h);
    if (!out.Render(r))
        return false;
    const int xd = PDBfieldIndex(*rec, PDBFxdensity), yd = PDBfieldIndex(*rec, PDBFydensity);
    if (rec->GetField(xd))
        rec->SetField(xd, (float)(PDBgetField(*rec, PDBFxdensity).GetFloat(0) * zx));
    if (rec->GetField(yd))
        rec->SetField(yd, (float)(PDBgetField(*rec, PDBFydensity).GetFloat(0) * zy));
    rec->SetField(PDBfieldIndex(*rec, PDBFxsize), (int)w);
    rec->SetField(PDBfieldIndex(*rec, PDBFysize), (int)h);
    ApplyExposureRule(rec, &out.im);
    // WriteSaved is not used here: the orientation fields must still be in the record while the
    // writer runs, and may be cleared only between the write and UpdateSaved.
    if (!Writes(rec, &out.im))
        return false;
    // That writer puts the turn into the pixels.
    if (formatReorients(*rec)) {
        ClearStd(rec, PDBForient);
        ClearStd(rec, PDBFflip);
    }
    UpdateSaved(*rec);
    return true;
}

// The stored file rendered at the zoom, then cropped and turned.
bool Imager::SaveMapOriginal(DBRecord* rec)
{
    PImageRing* ir = ring.Current();
    if (!Ready())
        return false;
    OpenReader reader(*rec);
    _ImgReader* r = reader.r;
    if (!r || r->xres <= 0 || r->yres <= 0)
        return false;
    int nd[2] = {1, 1};
    ir->GetZoom(nd);
    int w = ir->GetOWidth(), h = ir->GetOHeight();
    ir->CorrectAspect(&w, &h);
    // The zoom is a fraction nd[0] / nd[1], multiplied before dividing: 4000 at 1/4 gives 1000.
    // The result is truncated, and a denominator below 1 counts as 1.
    const int64_t rw = (int64_t)w * nd[0] / (nd[1] > 0 ? nd[1] : 1);
    const int64_t rh = (int64_t)h * nd[0] / (nd[1] > 0 ? nd[1] : 1);
    if (rw < 1 || rh < 1 || rw >= INT32_MAX || rh >= INT32_MAX)
        return false;
    ReaderImage whole(r, (int)rw, (int)rh);
    if (!whole.Render(r))
        return false;
    _ImgRect crop;
    // Without a crop, view is a plain copy of the struct that shares whole's pixels, so it must
    // not be freed on its own.
    _ImgStruct view = whole.im;
    const bool linked = ir->CropRect(&crop);
    if (linked) {
        // The crop is in stored pixels and moves to the rendered size: a left edge of 1000 in 4000
        // stored columns becomes 250 in 1000 rendered ones.
        _ImgRect scaled = {(int)((int64_t)crop.xleft * rw / r->xres),
                           (int)((int64_t)crop.xright * rw / r->xres),
                           (int)((int64_t)crop.ytop * rh / r->yres),
                           (int)((int64_t)crop.ybottom * rh / r->yres)};
        view = {0, 0, &whole.cs, 0, nullptr, nullptr};
        if (!PlinkSubimage(&view, &whole.im, &scaled))
            return false;
    }
    POrient o = ir->GetOrientation();
    o.SetOrigSize(view.xres, view.yres);
    OwnedImage out;
    // out borrows whole's colour space, so it has to be declared after whole and thereby go first.
    out.im = {0, 0, &whole.cs, 0, nullptr, nullptr};
    const bool turned = o.OrientImage(&out.im, &view);
    // The link is released before turned is tested, so both outcomes free it.
    if (linked)
        PfreeImage(&view);
    if (!turned)
        return false;
    // o holds the rendered size and crop the stored one. Their ratio scales the densities: 500
    // rendered columns from 2000 stored ones give a quarter.
    fixImageSettings(rec, &o, &crop);
    ApplyExposureRule(rec, &out.im);
    return WriteSaved(rec, &out.im);
}

// The view as shown: tone-mapped, turned and cropped, at the zoom.
bool Imager::SaveMapImage(DBRecord* rec)
{
    PImageRing* ir = ring.Current();
    if (!Ready())
        return false;
    ir->SetOffset(0, 0);
    POrient o;
    ir->GetOrient(&o);
    OwnedImage out;
    // The mapped view is already turned, so the output takes the turned size. Like
    // SaveRenderImage, this writes display pixels and does not apply ApplyExposureRule.
    out.im = {o.GetWidth(), o.GetHeight(), &displaySpace, 0, nullptr, nullptr};
    if (!ir->MapImage(&out.im, matte, nullptr))
        return false;
    _ImgRect crop;
    ir->CropRect(&crop);
    fixImageSettings(rec, &o, &crop);
    return WriteSaved(rec, &out.im);
}

// The view tone-mapped at the zoom, unturned and uncropped.
bool Imager::SaveRenderImage(DBRecord* rec)
{
    PImageRing* ir = ring.Current();
    if (!Ready())
        return false;
    ClearStd(rec, PDBFcrop);
    ClearStd(rec, PDBFspotexp);
    // The ring gets the record after crop and spot are cleared, so that the rendering below works
    // without them.
    ir->UpdateRec(*rec);
    ir->SetOffset(0, 0);
    POrient o;
    ir->GetOrient(&o);
    OwnedImage out;
    // owidth and oheight are the size before turning; the record keeps its orientation fields to
    // describe the turn.
    out.im = {o.owidth, o.oheight, &displaySpace, 0, nullptr, nullptr};
    if (!ir->RenderImage(&out.im, matte, nullptr))
        return false;
    // Both densities need the old sizes, so they are scaled before the size fields change.
    ScaleDensity(rec, PDBFxdensity, PDBFxsize, out.im.xres);
    ScaleDensity(rec, PDBFydensity, PDBFysize, out.im.yres);
    rec->SetField(PDBfieldIndex(*rec, PDBFxsize), out.im.xres);
    rec->SetField(PDBfieldIndex(*rec, PDBFysize), out.im.yres);
    ClearStd(rec, PDBFredeye);
    const int sn = PDBfieldIndex(*rec, PDBFstonits);
    double m = 1;
    const int mode = ir->GetExposure(&m);
    // Pixels multiplied by m each stand for 1/m of the light: a value of 200 with m = 4 becomes
    // 50. Automatic exposure drops the field, and an m that is not finite and positive leaves it
    // alone.
    if (ir->IsHDR() && rec->GetField(sn)) {
        if (mode & PEMauto)
            rec->ClearField(sn);
        else if (std::isfinite(m) && m > 0)
            rec->SetField(sn, (float)(PDBgetField(*rec, PDBFstonits).GetFloat(0) / m));
    }
    return WriteSaved(rec, &out.im);
}
