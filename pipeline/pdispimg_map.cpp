// Display mapping: frame pixels to display bytes (views of 8-bit frames,
// tone mapping or false colour of HDR frames), exposure multipliers,
// spot metering, histograms and average luminance.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "dmessage.h"
#include "parallelrows.h"
#include "pdispimg.h"
#include "piresamp.h"
#include "quorvex.h"

enum { MAX_SPOT_VALUES = 32, SPOT_WEIGHT_MAX = 200 };

static const double NO_LIGHT = -12800; // encoded brightness of darkness

// A positive, finite StoNits; 0 when unset or unusable.
static float validStoNits(const DBRecord& r)
{
    const DBField& f = PDBgetField(r, PDBFstonits);
    const float v = f.GetNV() > 0 ? f.GetFloat(0) : 0.f;
    return v > 0 && std::isfinite(v) ? v : 0.f;
}

// Up to max SpotExp values; -1 (with the warning) for a count that is
// not a multiple of 4.
static int spotValues(const DBRecord& r, int* v)
{
    // At most 32 values are taken, which makes eight spots of four numbers. A list of 12 gives
    // three spots; one of 6 gives -1, and callers then apply no spots.
    const DBField& f = PDBgetField(r, PDBFspotexp);
    const int n = std::min(f.GetNV(), (int)MAX_SPOT_VALUES);
    for (int i = 0; i < n; i++)
        v[i] = f.GetInt(i);
    if (n % 4 != 0) {
        dmessage(DMCwarning, "Bad spot exposure parameter count", __FILE__, __LINE__);
        return -1;
    }
    return n;
}

static int64_t area(const _ImgRect& r)
{
    // Each side is widened before the product, so a large rectangle does not overflow int.
    return (int64_t)(r.xright - r.xleft) * (int64_t)(r.ybottom - r.ytop);
}

static bool inside(const _ImgRect& r, int w, int h)
{
    // Right and bottom edges are exclusive, so the full picture {0, w, 0, h} passes, while an
    // empty or reversed rectangle fails.
    return r.xleft < r.xright && r.ytop < r.ybottom && r.xleft >= 0 && r.ytop >= 0 &&
           r.xright <= w && r.ybottom <= h;
}

static uchar* pixelAt(const _ImgStruct& im, int x, int y, int bpp)
{
    return im.img + (ptrdiff_t)y * im.rowsize + (ptrdiff_t)x * bpp;
}

// ------------------------------------------------------------ pointers

// Before a frame's pixels are handed out or loaded: a frame marked stale
// is freed so that the next use reads it again, unless someone holds it;
// a manual linear exposure is kept to survive the reload.
void PDisplayList::DiscardStale()
{
    if (!dimg->StaleBit(frameno))
        return;
    if (InUse()) {
        dmessage(DMCparameter, "Cannot reload image -- active reference", __FILE__, __LINE__);
        return;
    }
    // The exposure is kept only if the frame's state and the view's flags are both linear. Without
    // a fixed multiplier on record it is measured from the present curve; GetPointers applies it
    // again after the reload.
    if (tms && (tms->flags & TM_F_LINEAR) && (dimg->tmflags & TM_F_LINEAR))
        relinear = fixedm > 0 ? fixedm : GetMultiplier(tms);
    Free();
    // The mark is cleared only here, after the pixels are freed; a frame skipped above because it
    // was in use stays marked for a later attempt.
    dimg->MarkStale(frameno, false);
}

static bool cropView(_ImgStruct* im, _ImgRect r)
{
    const _ImgRect pic = {0, im->xres, 0, im->yres};
    if (!PclipRect(&r, &pic) || !PlinkSubimage(im, im, &r)) {
        dmessage(DMCassert, "PlinkSubimage failed!", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Success leaves a hold on the frame's pixels, which the caller must give back with FreePointers;
// on failure no hold remains. Both pictures are rebuilt each time, because the block may have
// moved or been reloaded since the last use.
bool PDisplayList::GetPointers()
{
    if (!dimg)
        return false;
    // The xor has TM_F_MESOPIC set just when the frame and the view disagree on it. That forces a
    // reload, whereas a difference in other flags is met in PrepareMapping by computing a new
    // curve.
    if (tms && ((tms->flags ^ dimg->tmflags) & TM_F_MESOPIC))
        dimg->MarkStale(frameno, true);
    DiscardStale();
    // Both pictures first get their size and no pixels, so a failed load leaves no old address in
    // them.
    l_img = {fxres, fyres, &ICS_Y16, 0, nullptr, nullptr};
    c_img = {fxres, fyres, &dimg->dispcs, 0, nullptr, nullptr};
    unsigned long size = 0;
    uchar* m = static_cast<uchar*>(GetCacheObject(&size));
    if (!m)
        return false;
    _ImgRect crop;
    const bool narrower = dimg->CropRect(&crop);
    bool ok = true;
    if (!tms) {
        c_img = {bw, bh, &dimg->dispcs, brow, this, m};
        if (narrower) {
            // The crop is in uncorrected pixel coordinates. An 8-bit frame is stored after aspect
            // correction, so its corners are converted; HDR blocks keep the file's grid and take
            // the crop as it is.
            int x0 = crop.xleft, y0 = crop.ytop, x1 = crop.xright, y1 = crop.ybottom;
            CorrectAspect(&x0, &y0);
            CorrectAspect(&x1, &y1);
            ok = cropView(&c_img, {x0, x1, y0, y1});
        }
    } else {
        PointAtBlock(size);
        if (narrower) {
            ok = cropView(&l_img, crop);
            if (c_img.img)
                ok = cropView(&c_img, crop) && ok;
        }
    }
    if (!ok) {
        ReleaseObject(m);
        return false;
    }
    // The kept linear exposure can be applied only now, since ResetLinear may have to count a
    // histogram of the new pixels.
    if (relinear > 0 && tms)
        ResetLinear(relinear);
    relinear = -1;
    return true;
}

void PDisplayList::FreePointers()
{
    ReleaseObject(Memory());
}

// ---------------------------------------------------------- multipliers

double PDisplayList::GetMultiplier(const TMstruct* t)
{
    if (!t || !t->brightnessMap)
        return 1.0;
    // The search stops at the first level shown as 128 or more, or at mapMax. Undoing the display
    // gamma gives its display luminance, and exp(i / 256) over inputScale is its value in file
    // samples; the result is their ratio. With entry 128 at i = 0, gamma 2.2 and scale 1 it is
    // about 0.22.
    int i = t->mapMin;
    while (i < t->mapMax && t->brightnessMap[i - t->mapMin] < 128)
        i++;
    const double entry = t->brightnessMap[i - t->mapMin];
    return std::pow((entry + 0.5) / 256., t->displayGamma) * t->inputScale / std::exp(i / 256.);
}

double PDisplayList::GetMultiplier()
{
    if (!CheckLoad())
        return 0;
    return tms ? GetMultiplier(tms) : 1.0;
}

bool PDisplayList::ResetLinear(double m)
{
    // Written this way round, the test refuses a NaN as well as zero and negative values.
    if (!(m > 0) || !tms)
        return false;
    // The fixed mapping takes its brightness range from the histogram, so one is counted over the
    // whole picture if none is kept. That reads l_img, so the pixels must be held.
    if (!tms->histogram && !RedoHisto(nullptr))
        return false;
    const bool ok = tmFixedMapping(tms, m, dimg->dispcs.gamma) == TM_E_OK;
    fixedm = ok ? m : -1;
    return ok;
}

// The view's flags, keeping the frame's grey output.
static int stateFlags(const TMstruct* t, int owner)
{
    // TM_F_BW comes from the frame because the layout of its block depends on it; a view cannot
    // switch colour on or off after loading.
    return (owner & ~TM_F_BW) | (t->flags & TM_F_BW);
}

bool PDisplayList::SetFixedLinear(double m)
{
    if (!GetPointers())
        return false;
    bool ok = false;
    if (tms) {
        // The flags are brought to the value PrepareMapping compares with; a difference there
        // would make it replace the fixed curve at the next mapping.
        tms->flags = stateFlags(tms, dimg->tmflags);
        ok = ResetLinear(m);
        if (!ok)
            dmessage(DMCwarning, "Cannot set fixed linear tone-mapping", __FILE__, __LINE__);
    }
    FreePointers();
    return ok;
}

// ------------------------------------------------------------ histogram

void PDisplayList::AddSpots(const _ImgRect& r)
{
    int v[MAX_SPOT_VALUES];
    const int n = spotValues(dimg->rec, v);
    _ImgRect spots[MAX_SPOT_VALUES / 4];
    int nspots = 0;
    int64_t sum = 0;
    for (int k = 0; k + 4 <= n; k += 4) {
        _ImgRect s;
        // A spot counts only where it overlaps r, so one outside the metered rectangle adds
        // nothing, and nothing is stored for an empty overlap.
        if (LocalRect(&s, v + k) && PclipRect(&s, &r)) {
            spots[nspots++] = s;
            sum += area(s);
        }
    }
    if (sum == 0)
        return;
    // The weight makes the spots together count about as much as the whole rectangle. For 1000000
    // pixels and spots of 20000 it is 50; spots of 1000 would give 1000, which is held at 200.
    const int weight = (int)std::min<int64_t>(area(r) / sum, SPOT_WEIGHT_MAX);
    for (int i = 0; i < nspots && weight > 0; i++)
        for (int y = spots[i].ytop; y < spots[i].ybottom; y++)
            tmAddHisto(tms, (const TMBrightness*)pixelAt(l_img, spots[i].xleft, y, 2),
                       spots[i].xright - spots[i].xleft, weight);
}

enum {
    HISTO_BINS = HISTI(32767) + 1,
    LIT_LEVELS = 32767 - MINBRT + 1,
    DIM_BINS = HISTI(MINBRT), // bins of light below MINBRT
};

// One run of rows' pixels at each brightness that tmAddHisto counts: a
// count and no comparison a pixel at or above MINBRT; the range and the
// bins come from the levels afterwards. Light below MINBRT is binned
// with its range, for a picture that has no brighter light.
struct HistoPart {
    uint64_t level[LIT_LEVELS] = {}; // by brightness above MINBRT
    uint64_t dim[DIM_BINS] = {};
    int dimLo = INT_MAX, dimHi = INT_MIN;

    void Count(const TMBrightness* p, int n)
    {
        for (int x = 0; x < n; x++) {
            // A level below MINBRT wraps round to a huge unsigned number, so a single comparison
            // sends it to the other branch, while MINBRT itself gives index 0.
            const unsigned above = (unsigned)(p[x] - MINBRT);
            if (above < (unsigned)LIT_LEVELS)
                level[above]++;
            else if (p[x] >= NOLUMBRT)
                CountDim(p[x]);
        }
    }
    void CountDim(int b)
    {
        dim[HISTI(b)]++;
        dimLo = std::min(dimLo, b);
        dimHi = std::max(dimHi, b);
    }
};

// Counts of every histogram bin a brightness can fall in, summed over runs
// of rows; a count beyond INT_MAX is held at it, as the serial one is.
struct HistoSums {
    std::mutex lock;
    int64_t counts[HISTO_BINS] = {};
    int lo = INT_MAX, hi = INT_MIN;       // brightness range seen at MINBRT or above
    int dimLo = INT_MAX, dimHi = INT_MIN; // and below it

    void Add(const HistoPart& part)
    {
        // The occupied range is found before the lock is taken, since part belongs to the calling
        // thread; the lock then covers just the merge.
        int first = 0, last = LIT_LEVELS - 1;
        while (first <= last && part.level[first] == 0)
            first++;
        while (last >= first && part.level[last] == 0)
            last--;
        std::lock_guard<std::mutex> g(lock);
        // A run without dim light still has its initial range, INT_MAX to INT_MIN, and fails this
        // test.
        if (part.dimLo <= part.dimHi) {
            dimLo = std::min(dimLo, part.dimLo);
            dimHi = std::max(dimHi, part.dimHi);
            for (int i = HISTI(part.dimLo); i <= HISTI(part.dimHi); i++)
                counts[i] += (int64_t)part.dim[i];
        }
        if (first > last)
            return; // no light at or above MINBRT in these rows
        lo = std::min(lo, first + MINBRT);
        hi = std::max(hi, last + MINBRT);
        for (int i = first; i <= last; i++)
            counts[HISTI(i + MINBRT)] += (int64_t)part.level[i];
    }
    // Into t as counting every row into it would leave it: the light at or
    // above MINBRT, or all light when none reaches it.
    bool Store(TMstruct* t) const
    {
        const bool visible = lo <= hi;
        const int from = visible ? lo : dimLo, to = visible ? hi : dimHi;
        if (from > to)
            return true; // no pixel with light: no histogram
        // The stored array covers just the bins between the two ends. If they fall in bins 40 and
        // 44, n is 5 and counts[40] lands in h[0].
        const int orig = HISTI(from), n = HISTI(to) + 1 - orig;
        int* h = static_cast<int*>(std::calloc((size_t)n, sizeof(int)));
        if (!h)
            return false;
        for (int i = 0; i < n; i++)
            h[i] = (int)std::min<int64_t>(counts[orig + i], INT_MAX);
        // The state owns the array from here on. It comes from calloc because the tone-mapping
        // library releases histograms with free.
        t->histogram = h;
        t->histMin = (TMBrightness)from;
        t->histMax = (TMBrightness)to;
        return true;
    }
};

// The histogram of rectangle r of the brightness picture, its rows
// counted on several threads, each run into a state of its own.
static bool countRows(TMstruct* tms, const _ImgStruct& l, const _ImgRect& r)
{
    const int w = r.xright - r.xleft;
    std::unique_ptr<HistoSums> sums(new (std::nothrow) HistoSums);
    if (!sums)
        return false;
    const bool ok = PforRows(r.ybottom - r.ytop, 2.0 * w, [&](int y0, int y1) {
        // Each run counts into its own part and touches the shared sums once, at its end. The
        // large arrays live on the heap, and a failed allocation comes back as false instead of an
        // exception.
        std::unique_ptr<HistoPart> part(new (std::nothrow) HistoPart);
        if (!part)
            return false;
        for (int y = r.ytop + y0; y < r.ytop + y1; y++)
            part->Count((const TMBrightness*)pixelAt(l, r.xleft, y, 2), w);
        sums->Add(*part);
        return true;
    });
    return ok && sums->Store(tms);
}

bool PDisplayList::RedoHisto(const _ImgRect* rp)
{
    if (!tms || !l_img.img)
        return false;
    const _ImgRect r = rp ? *rp : _ImgRect{0, l_img.xres, 0, l_img.yres};
    if (!inside(r, l_img.xres, l_img.yres))
        return false;
    // The old histogram must be cleared first: Store overwrites the pointer without freeing it,
    // and does not set it at all for a picture without light.
    tmClearHisto(tms);
    if (!countRows(tms, l_img, r))
        return false;
    // Spots come last because they add weight to the histogram that Store has just put in place.
    AddSpots(r);
    return true;
}

bool PDisplayList::LocalRect(_ImgRect* out, const int* v) const
{
    if (!out || !v || !dimg)
        return false;
    // The four values are left, top, right and bottom, whereas _ImgRect lists left, right, top and
    // bottom, hence the changed order below.
    const _ImgStruct& pic = c_img.img ? c_img : l_img;
    *out = {v[0], v[2], v[1], v[3]};
    _ImgRect crop;
    // The shift applies when the picture has the size of the crop, as after GetPointers has
    // cropped it. With a crop starting at column 100, a spot from column 130 then starts at 30.
    // While Load8 is still at work the picture is the whole frame.
    if (dimg->CropRect(&crop) && crop.xright - crop.xleft == pic.xres &&
        crop.ybottom - crop.ytop == pic.yres) {
        if (!PclipRect(out, &crop))
            return false;
        *out = {out->xleft - crop.xleft, out->xright - crop.xleft, out->ytop - crop.ytop,
                out->ybottom - crop.ytop};
    }
    if (!tms) {
        CorrectAspect(&out->xleft, &out->ytop);
        CorrectAspect(&out->xright, &out->ybottom);
    }
    return inside(*out, pic.xres, pic.yres);
}

// --------------------------------------------------------------- mapping

// The view-frame rectangle in brightness-picture coordinates.
static bool brightnessRect(_ImgRect* r, const PDisplayList* f, const _ImgStruct& l)
{
    // Callers give rectangles in the aspect-corrected frame, but brightness is stored on the
    // file's grid. The clip afterwards catches an edge that the conversion moved past the picture.
    f->OrigAspect(&r->xleft, &r->ytop);
    f->OrigAspect(&r->xright, &r->ybottom);
    const _ImgRect pic = {0, l.xres, 0, l.yres};
    return PclipRect(r, &pic) != 0;
}

// Row y of rectangle r from the prepared map into out, in colour space cs.
// The routines write their state only when failing, and MappingReady
// rules that out, so rows may be mapped on several threads.
bool PDisplayList::MapRow(uchar* out, const _ImgRect& r, int y, const _ImgColorSpace* cs) const
{
    const int w = r.xright - r.xleft;
    const TMBrightness* ls = (const TMBrightness*)pixelAt(l_img, r.xleft, y, 2);
    // False colour depends on brightness alone, so it takes precedence over the tone curve and
    // ignores the colour block.
    if (const FalseColorState* fc = dimg->fcs)
        return fcMapPixels(fc, out, ls, w) == TM_E_OK;
    const bool grey = !c_img.img;
    if (tmMapPixels(tms, out, ls, grey ? nullptr : pixelAt(c_img, r.xleft, y, 3), w) != TM_E_OK)
        return false;
    // Grey output is one byte a pixel and is widened in place, so out needs room for 3 * w bytes
    // from the start.
    if (grey && cs->format != IPFgray)
        PgetRGB24fromY8(out, out, w);
    return true;
}

bool PDisplayList::MappingReady() const
{
    return dimg->fcs || (tms && tms->brightnessMap);
}

bool PDisplayList::MapRows(_ImgStruct* t, const _ImgRect& r)
{
    if (!MappingReady())
        return false;
    return PforRows(r.ybottom - r.ytop, 2.0 * (r.xright - r.xleft), [&](int y0, int y1) {
        for (int y = r.ytop + y0; y < r.ytop + y1; y++)
            if (!MapRow(t->img + (ptrdiff_t)(y - r.ytop) * t->rowsize, r, y, t->csp))
                return false;
        return true;
    });
}

// What mapping pixels needs first: the histogram (of local, or of the
// whole frame when none is kept), the tone-mapping curve when the histogram
// or the flags changed, and the false-colour scale unless the user fixed it.
bool PDisplayList::PrepareMapping(const _ImgRect* local)
{
    PDisplayImage* owner = dimg;
    // A local rectangle forces a new histogram and curve even if the frame has both.
    const bool redo = local || !tms->histogram;
    if (redo && !RedoHisto(local))
        return false;
    const int flags = stateFlags(tms, owner->GetTMFlags());
    if (!tms->brightnessMap || redo || tms->flags != flags) {
        tms->flags = flags;
        // The new curve replaces a fixed linear one, so the remembered multiplier no longer
        // describes it.
        fixedm = -1;
        // a frame without light is shown black, as the readers show it
        if (tmComputeMappingOrBlack(tms, owner->DisplaySpace()->gamma, owner->lddyn,
                                    owner->ldmax) != TM_E_OK)
            return false;
    }
    // A positive fcmode means that the limits were fixed by a caller. Otherwise the scale is
    // fitted again to the current tone-mapping state at each mapping.
    if (owner->fcs && owner->fcmode <= 0) {
        owner->fcmode = 0;
        if (tms->flags & TM_F_LINEAR)
            fcLinearMapping(owner->fcs, tms, 1.0);
        else
            fcLogMapping(owner->fcs, tms, 0.25);
    }
    return true;
}

bool PDisplayList::MapSubimage(_ImgStruct* dst, const _ImgRect* rect, double* mult)
{
    if (!l_img.img || !dst || !dimg || !tms || !rect || !dst->csp)
        return false;
    if (!inside(*rect, dimg->orientation.owidth, dimg->orientation.oheight))
        return false;
    _ImgRect r = *rect;
    const int bpp = ImgPixelSize(dst->csp);
    // The routines write three bytes a pixel except for grey output.
    if (!brightnessRect(&r, this, l_img) || !(bpp == 3 || (bpp == 1 && !c_img.img)) ||
        (bpp == 1 && dimg->fcs))
        return false;
    if (!PnewImage(dst, 0))
        return false;
    const int w = r.xright - r.xleft, h = r.ybottom - r.ytop;
    // Asking for mult selects exposure by r alone; without it the curve of the frame is used.
    bool ok = PrepareMapping(mult ? &r : nullptr);
    // At equal size the rows are mapped straight into dst on several threads. Any other size goes
    // through the resampler, which asks for one mapped row at a time.
    if (ok && dst->xres == w && dst->yres == h) {
        ok = MapRows(dst, r);
    } else if (ok) {
        // Mapped rows go straight into the resampler, never a whole
        // full-size picture.
        const _ImgColorSpace* cs = dst->csp;
        ok = MappingReady() &&
             PsizeRows(dst, w, h,
                       [&](int y, uchar* out) { return MapRow(out, r, r.ytop + y, cs); },
                       IRBbest) != 0;
    }
    if (mult) {
        if (ok)
            *mult = GetMultiplier(tms);
        // Dropping the histogram makes the next PrepareMapping count and compute anew, so an
        // exposure meant for one rectangle does not carry over to later requests.
        tmClearHisto(tms);
    }
    if (!ok) {
        dmessage(DMCdata, "Cannot map HDR pixels in MapSubimage", __FILE__, __LINE__);
        PfreeImage(dst);
    }
    return ok;
}

bool PDisplayList::GetSubimage(_ImgStruct* dst, const _ImgRect* rect, double* mult)
{
    if (!dimg || !dst)
        return false;
    // A different pixel type is refused because the pixels could not be delivered in it. Other
    // differences in colour space get a warning further down, and the request goes on.
    if (!PmatchColorSpace(dst->csp, &dimg->dispcs, PICMptype)) {
        dmessage(DMCparameter, "Request for illegal pixel type", __FILE__, __LINE__);
        return false;
    }
    if (!PmatchColorSpace(dst->csp, &dimg->dispcs, PICMall))
        dmessage(DMCwarning, "Non-matching color space request", __FILE__, __LINE__);
    if (!GetPointers())
        return false;
    const _ImgRect all = {0, dimg->orientation.owidth, 0, dimg->orientation.oheight};
    const _ImgRect r = rect ? *rect : all;
    bool ok;
    if (tms) {
        // A multiplier asked for with a rectangle means local exposure. Without a rectangle the
        // frame's own curve is used and its multiplier reported afterwards.
        ok = MapSubimage(dst, &r, rect && mult ? mult : nullptr);
        if (ok && mult && !rect)
            *mult = GetMultiplier(tms);
    } else {
        // A dst still linked to this frame is let go first; otherwise the resampling below could
        // write into the cached pixels.
        if (dst->img && dst->mobj == static_cast<MemObject*>(this))
            PfreeImage(dst);
        // An empty dst of exactly the rectangle's size is linked to the cached pixels without a
        // copy. Any other dst gets a resampled picture in memory of its own.
        if (!dst->img && dst->xres == r.xright - r.xleft && dst->yres == r.ybottom - r.ytop) {
            ok = PlinkSubimage(dst, &c_img, &r) != 0;
        } else {
            _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
            ok = PlinkSubimage(&view, &c_img, &r) && (dst->img || PnewImage(dst, 0)) &&
                 PsizeImage(dst, &view, IRBbest);
            PfreeImage(&view);
        }
        if (mult)
            *mult = 1.0;
    }
    FreePointers();
    return ok;
}

// ---------------------------------------------------------- spot metering

static void curveBytes(uchar* map, int b, double k)
{
    // At v = b the formula gives exactly 255, so the curve meets its flat top without a step. With
    // k = 0 it becomes 255 (v / b)^2: for b = 200, v = 100 yields 63.75, stored as 64.
    const double b2 = (double)b * b;
    for (int v = 0; v < 256; v++) {
        // k 255 v (1 + v / (b^2 k)) / (1 + v k), without dividing by k.
        const double m = v < b ? 255. * v * (k + v / b2) / (1 + v * k) + 0.5 : 255;
        map[v] = (uchar)std::max(0., std::min(255., m));
    }
}

// The spots' mean level a and a near-white level b fix a curve that takes a to t and b to 255. It
// is applied in place to all three channels, and its inverse is kept so that luminance can still
// be measured from the unadjusted levels.
void PDisplayList::ApplyCurve(const int* v, int n)
{
    const int W = c_img.xres, H = c_img.yres;
    uint64_t hist[256] = {0};
    for (int y = 0; y < H; y++) {
        const uchar* p = pixelAt(c_img, 0, y, 3);
        for (int i = 0; i < 3 * W; i++)
            hist[p[i]]++;
    }
    int64_t sum = 0, spotArea = 0;
    for (int k = 0; k + 4 <= n; k += 4) {
        _ImgRect s;
        if (!LocalRect(&s, v + k))
            continue;
        for (int y = s.ytop; y < s.ybottom; y++)
            for (const uchar* p = pixelAt(c_img, s.xleft, y, 3);
                 p < pixelAt(c_img, s.xright, y, 3); p += 3) {
                sum += (54 * p[0] + 183 * p[1] + 18 * p[2]) >> 8;
                // Each spot sample counts 50 times more, so bright detail inside a spot raises the
                // white level b even where it covers little of the picture.
                hist[p[0]] += 50;
                hist[p[1]] += 50;
                hist[p[2]] += 50;
            }
        spotArea += area(s);
    }
    if (spotArea == 0)
        return;
    // Counting down from 255, b is the level at which one per cent of the picture's samples has
    // been passed. For 1000 by 1000 pixels that is 30000 counts, the extra spot counts included.
    int64_t k = (int64_t)W * H * 3 / 100;
    int b = -1;
    for (int i = 255; i >= 0; i--)
        if ((k -= (int64_t)hist[i]) <= 0) {
            b = i;
            break;
        }
    const int a = (int)(sum / spotArea);
    // Spots that are nearly black or nearly white leave the picture as it is. The lower bound also
    // keeps a, a divisor below, away from zero.
    if (a < 16 || a > 234)
        return;
    if (b <= a)
        b = a + 1;
    // The target lies seven twelfths of the way from a to 118: a = 58 gives 118 - 25 = 93. It is
    // not allowed below a plain stretch of b to 255; with b = 100 that is 147, so t becomes 147.
    // As a is less than b, t stays under 255 and the division below is defined.
    int t = 118 - ((118 - a) * 5) / 12;
    if (t < a * 255 / b)
        t = a * 255 / b;
    const double kk = ((double)t / a - 255. * a / ((double)b * b)) / (255 - t);
    uchar map[256];
    curveBytes(map, b, kk);
    for (int y = 0; y < H; y++) {
        uchar* p = pixelAt(c_img, 0, y, 3);
        for (int i = 0; i < 3 * W; i++)
            p[i] = map[p[i]];
    }
    // An earlier table is reused. If there is no memory for one, the pixels stay adjusted and
    // luminance is measured from them directly.
    if (!invmap && !(invmap = static_cast<uchar*>(std::malloc(256))))
        return;
    std::memset(invmap, 0, 256);
    for (int x = 0; x < 256; x++)
        invmap[map[x]] = (uchar)x;
    // Output levels that no input reached take the entry below them. If 10 maps to 20 and 11 to
    // 23, entries 21 and 22 both become 10.
    for (int j = 1; j < 256; j++)
        if (invmap[j] == 0)
            invmap[j] = invmap[j - 1];
}

void PDisplayList::AdjustExposure()
{
    // Just 8-bit frames of the sRGB pixel type are adjusted, since ApplyCurve steps three bytes a
    // pixel. HDR frames weigh their spots in the histogram instead.
    if (tms || !dimg || !c_img.img || !PmatchColorSpace(c_img.csp, &ICS_sRGB, PICMptype))
        return;
    int v[MAX_SPOT_VALUES];
    const int n = spotValues(dimg->rec, v);
    if (n > 0)
        ApplyCurve(v, n);
}

// ----------------------------------------------------------- measurements

double rgb_lum(const unsigned char* rgb, const unsigned char* inv)
{
    double r = rgb[0], g = rgb[1], b = rgb[2];
    if (inv) {
        r = inv[rgb[0]];
        g = inv[rgb[1]];
        b = inv[rgb[2]];
    }
    // Squaring stands in for decoding the display gamma. The weights add up to 255, so white gives
    // 255 * 255^2 / 255^3 = 1. With inv the levels are first taken back through the exposure
    // curve.
    return (54 * r * r + 183 * g * g + 18 * b * b) / (255. * 255. * 255.);
}

double lumAvg(const _ImgStruct* img, const unsigned char* inv)
{
    if (!img || !img->img || !img->csp || img->xres <= 0 || img->yres <= 0 ||
        !PmatchColorSpace(img->csp, &ICS_sRGB, PICMptype))
        return 0;
    double sum = 0;
    for (int y = 0; y < img->yres; y++) {
        const uchar* p = pixelAt(*img, 0, y, 3);
        for (int x = 0; x < img->xres; x++, p += 3)
            sum += rgb_lum(p, inv);
    }
    return sum / ((double)img->xres * img->yres);
}

// Calibrated units per stored luminance: the record's StoNits over the
// state's input scale, 1 without a usable StoNits.
double PDisplayList::StoNitsFactor() const
{
    // The pixels were encoded with inputScale, while the record may hold another factor by now. A
    // state loaded with 2 and a record saying 3 give 1.5.
    const float sto = validStoNits(dimg->rec);
    return sto > 0 && tms && tms->inputScale > 0 ? sto / tms->inputScale : 1.0;
}

bool PDisplayList::LumHistogram(double* range, unsigned long* counts, int n,
                                const _ImgRect* rect)
{
    // Without a rectangle the picture is taken in its own coordinates; one from the caller is in
    // the view's frame and has to be converted.
    _ImgRect r = rect ? *rect : _ImgRect{0, l_img.xres, 0, l_img.yres};
    if (rect && !brightnessRect(&r, this, l_img))
        return false;
    int lo = 16000, hi = (int)NO_LIGHT;
    for (int y = r.ytop; y < r.ybottom; y++) {
        const TMBrightness* p = (const TMBrightness*)pixelAt(l_img, r.xleft, y, 2);
        for (int x = 0; x < r.xright - r.xleft; x++) {
            if (p[x] > NO_LIGHT && p[x] < lo)
                lo = p[x];
            hi = std::max(hi, (int)p[x]);
        }
    }
    // A picture that is dark throughout or has a single level offers no range and is refused,
    // which also keeps the division below from being by zero.
    if (!(lo < hi))
        return false;
    const double f = StoNitsFactor();
    range[0] = std::exp(lo / 256.) * f;
    range[1] = std::exp(hi / 256.) * f;
    // The factor falls just short of n, so the brightest level lands in the last bin and not one
    // past it: with n = 10 it gives 9.999, bin 9.
    const double scale = (n - 0.001) / (hi - lo);
    for (int y = r.ytop; y < r.ybottom; y++) {
        const TMBrightness* p = (const TMBrightness*)pixelAt(l_img, r.xleft, y, 2);
        for (int x = 0; x < r.xright - r.xleft; x++)
            if (p[x] > NO_LIGHT)
                counts[(int)((p[x] - lo) * scale)]++;
    }
    return true;
}

static void countBytes(unsigned long* counts, int n, const _ImgStruct& pic, PHistoChan chan,
                       const uchar* inv, double* range, float sto)
{
    const double scale = (n - 0.001) / 255.;
    if (chan == PHClum)
        range[1] = sto > 1e-16 ? sto : 1;
    else if (chan <= PHCblue || chan == PHCall)
        range[1] = 255;
    for (int y = 0; y < pic.yres; y++) {
        const uchar* p = pixelAt(pic, 0, y, 3);
        for (int x = 0; x < pic.xres; x++, p += 3) {
            // Channel values up to PHCblue serve directly as the byte index within the pixel.
            // PHCall adds three counts a pixel, so its total is three times the number of pixels.
            if (chan <= PHCblue)
                counts[(int)(p[chan] * scale)]++;
            else if (chan == PHCall)
                for (int c = 0; c < 3; c++)
                    counts[(int)(p[c] * scale)]++;
            else if (chan == PHClum)
                counts[(int)(rgb_lum(p, inv) * (n - 0.001))]++;
        }
    }
}

bool PDisplayList::ByteHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                                 const _ImgRect* rect)
{
    const _ImgRect all = {0, dimg->orientation.owidth, 0, dimg->orientation.oheight};
    _ImgStruct pic = {0, 0, nullptr, 0, nullptr, nullptr};
    bool ok;
    if (tms) {
        const _ImgRect r = rect ? *rect : all;
        // Byte channels of an HDR frame are what the display would show, so the rectangle is
        // tone-mapped at its own size first, with the frame's exposure because no multiplier is
        // asked for.
        pic = {r.xright - r.xleft, r.ybottom - r.ytop, &dimg->dispcs, 0, nullptr, nullptr};
        ok = MapSubimage(&pic, &r, nullptr);
    } else {
        _ImgRect r = rect ? *rect : _ImgRect{0, c_img.xres, 0, c_img.yres};
        const _ImgRect pr = {0, c_img.xres, 0, c_img.yres};
        ok = PclipRect(&r, &pr) && PlinkSubimage(&pic, &c_img, &r);
    }
    // countBytes steps three bytes a pixel, so a picture with any other pixel size is refused.
    if (ok && ImgPixelSize(pic.csp) != 3)
        ok = false;
    if (ok)
        countBytes(counts, n, pic, chan, invmap, range,
                   validStoNits(dimg->rec));
    PfreeImage(&pic);
    return ok;
}

bool PDisplayList::GetHistogram(double* range, unsigned long* counts, int n, PHistoChan chan,
                                const _ImgRect* rect)
{
    if (n < 2 || !range || !counts)
        return false;
    range[0] = range[1] = 0;
    // Range and counts are cleared before the pixels are fetched, so they hold zeros if the load
    // fails.
    std::fill(counts, counts + n, 0UL);
    if (!GetPointers())
        return false;
    // HDR luminance is counted from the encoded brightness, unaffected by the tone curve.
    const bool ok = tms && chan == PHClum ? LumHistogram(range, counts, n, rect)
                                          : ByteHistogram(range, counts, n, chan, rect);
    FreePointers();
    return ok;
}

double PDisplayList::AvgLuminance(const _ImgRect* rect)
{
    if (!GetPointers())
        return 0;
    const _ImgRect all = {0, dimg->orientation.owidth, 0, dimg->orientation.oheight};
    _ImgRect r = rect ? *rect : all;
    double result = 0;
    if (tms) {
        // An HDR rectangle reaching outside the frame gives 0, whereas the 8-bit branch clips it
        // to the picture.
        if (inside(r, all.xright, all.ybottom) && brightnessRect(&r, this, l_img)) {
            double sum = 0;
            for (int y = r.ytop; y < r.ybottom; y++) {
                const TMBrightness* p = (const TMBrightness*)pixelAt(l_img, r.xleft, y, 2);
                for (int x = 0; x < r.xright - r.xleft; x++)
                    sum += std::exp(p[x] / 256.);
            }
            result = sum / (double)area(r) * StoNitsFactor();
        }
    } else {
        _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
        const _ImgRect pr = {0, c_img.xres, 0, c_img.yres};
        if (PclipRect(&r, &pr) && PlinkSubimage(&view, &c_img, &r)) {
            const float sto = validStoNits(dimg->rec);
            result = (sto > 0 ? sto : 1.0) * lumAvg(&view, invmap);
        }
        PfreeImage(&view);
    }
    FreePointers();
    return result;
}

// ---------------------------------------------------------- image level

double PDisplayImage::GetSF()
{
    // The scale of the loaded state comes first because its pixels were encoded with it. The
    // record's value can be 0, so callers test the result before dividing.
    if (dlp && dlp->tms)
        return dlp->tms->inputScale;
    return validStoNits(rec);
}

double PDisplayImage::GetMultiplier()
{
    return dlp ? dlp->GetMultiplier() : 0;
}

bool PDisplayImage::SetFixedLinear(double m)
{
    if (!CheckLoad())
        return false;
    // The false-colour top is the luminance that m brings to full display: with a scale of 100 and
    // m = 0.5 it is 200. Setting fcmode to 1 keeps PrepareMapping from fitting the scale again.
    if (fcs && m > 0 && GetSF() > 0) {
        fcFixedLinear(fcs, GetSF() / m);
        fcmode = 1;
    }
    return dlp->SetFixedLinear(m);
}

bool PDisplayImage::GetSubimage(_ImgStruct* dst, const _ImgRect* rect, double* mult)
{
    return CheckLoad() && dlp->GetSubimage(dst, rect, mult);
}

bool PDisplayImage::GetHistogram(double* range, unsigned long* counts, int n,
                                 PHistoChan chan, const _ImgRect* rect)
{
    return CheckLoad() && dlp->GetHistogram(range, counts, n, chan, rect);
}

double PDisplayImage::AvgLuminance(const _ImgRect* rect)
{
    return CheckLoad() ? dlp->AvgLuminance(rect) : 0;
}

bool PDisplayImage::SetDisplaySpace(const _ImgColorSpace* cs, double dyn, double max)
{
    if (cs) {
        const bool differs = !PmatchColorSpace(&dispcs, cs, PICMall);
        // Once frames exist the pixel type may not change; other changes are handled by marking
        // the frames stale, so that they are loaded again in the new space.
        if (differs && dlist && !PmatchColorSpace(&dispcs, cs, PICMptype))
            return false;
        for (PDisplayList* p = dlist; differs && p; p = p->next)
            MarkStale(p->frameno, true);
        dispcs = *cs;
        dispcs.cstatic = 1;
        for (PDisplayList* p = dlist; p; p = p->next)
            p->c_img.csp = &dispcs;
    }
    // Values at or below these bounds leave the setting as it is, so a caller can pass 0 for a
    // limit it does not want to change.
    if (dyn > 2)
        lddyn = dyn;
    if (max > 1)
        ldmax = max;
    return true;
}

void PDisplayImage::FalseColorDone()
{
    if (!fcs)
        return;
    fcDone(fcs);
    fcs = nullptr;
    fcmode = -1;
}

// The result says whether the display may need redrawing, so false can mean either a failure or
// the same limits as before. An automatic scale returns true without comparing.
bool PDisplayImage::FalseColorOn(double max, double min)
{
    if (!IsHDR())
        return false;
    bool changed = false;
    if (!fcs) {
        if (!(fcs = fcInit(nullptr)))
            return false;
        changed = true;
    }
    fcmode = max > 1e-7 ? 1 : 0;
    if (fcmode == 0)
        return true;
    const float sto = validStoNits(rec);
    // The limits come in calibrated units and are taken to those of the encoded pixels, the
    // reverse of StoNitsFactor: with a record factor of 3 and a scale of 2, 300 becomes 200.
    if (sto > 0 && GetSF() > 0) {
        max *= GetSF() / sto;
        min *= GetSF() / sto;
    }
    changed = changed || fcs->mapMax != tmCvLuminance(max);
    // A usable lower limit selects a logarithmic scale. Without one the scale is linear from zero,
    // and leaving a logarithmic scale counts as a change even if the maximum is the same.
    if (min > 1e-7 && min < max) {
        changed = changed || fcs->mapMin != tmCvLuminance(min);
        if (changed)
            fcFixedLog(fcs, min, max);
    } else if (fcIsLogMap(fcs) > 0 || changed) {
        fcFixedLinear(fcs, max);
        changed = true;
    }
    return changed;
}

bool PDisplayImage::GetFCLimits(double* lim)
{
    if (!lim)
        return false;
    lim[0] = lim[1] = 0;
    if (!fcs || !fcs->levelMap)
        return false;
    lim[1] = std::exp(fcs->mapMax / 256.);
    lim[0] = fcIsLogMap(fcs) > 0 ? std::exp(fcs->mapMin / 256.) : 0;
    const float sto = validStoNits(rec);
    const double sf = GetSF();
    if (sto > 0 && sf > 0) {
        lim[0] *= sto / sf;
        lim[1] *= sto / sf;
    }
    // The limits are filled in for an automatic scale too; the result tells whether they were
    // fixed by a caller.
    return fcmode > 0;
}
