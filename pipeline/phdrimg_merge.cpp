// Sequencing of a merge over the exposure set: response tables, the ghost
// reference, each exposure's weights and contribution in turn, and the
// finished image.
#include "phdrimg.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dmessage.h"
#include "imgreader.h"
#include "phdmerge.h"
#include "picolor.h"
#include "piresamp.h"
#include "pimagecache.h"
#include "piwarp.h"

namespace {

// Lower bound put on the tabulated slopes in LoadTables before weights are made from them.
const float MIN_SLOPE = 0.2f;
const float MIN_ROTATION = 0.07f; // degrees; smaller turns are merged as they are

} // namespace

// What the steps of one merge hand to each other. The destructor frees the weight sums, variance
// and reference view on every way out of GetHDImage; acc.dst belongs to the caller and is left
// alone. ghost points into refimg and into an exposure, so it is usable only while both exist. A
// darkest or ref of -1 means not found.
struct PHDImageMaker::MergeWork {
    PHDMergeTables t;
    PHDAccum acc;
    int darkest = -1;
    int ref = -1;
    _ImgStruct refimg{};
    std::unique_ptr<PHDGhostRef> ghost;

    explicit MergeWork(_ImgStruct* dst) : t(), acc{dst, {}, {}} {}
    ~MergeWork()
    {
        PfreeImage(&acc.wsum);
        PfreeImage(&acc.var);
        PfreeImage(&refimg);
    }
    MergeWork(const MergeWork&) = delete;
    MergeWork& operator=(const MergeWork&) = delete;
};

// ------------------------------------------------------------- responses

bool PHDImageMaker::GetResponse(float* table, int chan, float* slopes)
{
    const PPolynomial* p = GetPolynomial(chan);
    // The curve is solved for first, and a null table is refused only after that.
    return p && table && PHDresponseTable(table, slopes, *p);
}

// ------------------------------------------------------------- reference

// Moves from p by step while the next position is usable with at least as
// many usable pixels.
int PHDImageMaker::ClimbToMostUsable(int p, int step)
{
    // The caller must have computed the usability of p already, since its count is the one to
    // beat.
    uint32_t count = Inp(p)->usable.SumTotal();
    for (int q = p + step; q >= 0 && q < ni; q += step) {
        // The climb stops at the first skipped or poorer position and never looks past it, while
        // ties move on. Counts of 500, 700, 700, 600 from p onward end at the second 700.
        if (SkipExposure(q) || !Inp(q)->ComputeUsability() || Inp(q)->usable.SumTotal() < count)
            break;
        count = Inp(q)->usable.SumTotal();
        p = q;
    }
    return p;
}

void PHDImageMaker::RegisterTo(int ref)
{
    PHDExposure* r = Inp(ref);
    // Copied first because the loop also visits the reference and zeroes its offsets; reading them
    // from r would leave later slots unshifted. With a reference at 3, an exposure at 5 moves to
    // 2.
    const int dx = r->xoff, dy = r->yoff;
    const float drot = r->rot;
    for (int s = 0; s < ni; s++) {
        inp[s].xoff -= dx;
        inp[s].yoff -= dy;
        inp[s].rot -= drot;
    }
}

int PHDImageMaker::GetBestExposure(_ImgStruct* ref)
{
    if (!SortExposures())
        return -1;
    // The search starts in the middle and goes toward the darker exposures, then toward the
    // brighter ones if none is left there.
    int p = ni / 2;
    while (p < ni && SkipExposure(p))
        p++;
    if (p >= ni)
        for (p = ni / 2 - 1; p >= 0 && SkipExposure(p);)
            p--;
    if (p < 0 || !Inp(p)->ComputeUsability())
        return -1;
    const int up = ClimbToMostUsable(p, 1);
    // The brighter side is tried only when the climb toward the darker side did not move at all.
    p = up != p ? up : ClimbToMostUsable(p, -1);
    if (!ref)
        return p;
    // This changes the offsets of all the exposures, and it happens before the load, so they stay
    // shifted even when the load fails.
    if (solved & HDRSalign)
        RegisterTo(p);
    if (!Inp(p)->GetReady()) {
        dmessage(DMCresource, "Cannot load image", __FILE__, __LINE__);
        return -1;
    }
    PfreeImage(ref);
    // The view is made before Release, which may drop the exposure's own image.
    PlinkSubimage(ref, &Inp(p)->image, nullptr);
    Inp(p)->Release();
    return p;
}

// ------------------------------------------------------------- merging

bool PHDImageMaker::MergeProgress(const char* message, int percent) const
{
    return Progress(message, percent, "User cancelled HDR builder");
}

bool PHDImageMaker::LoadTables(MergeWork* mw)
{
    PHDMergeTables& t = mw->t;
    for (int c = 0; c < 3; c++) {
        if (!GetResponse(t.resp[c], c, t.slope[c]))
            return false;
        for (float& s : t.slope[c])
            s = fmaxi(s, MIN_SLOPE);
    }
    // Multipliers are relative to position ni / 2, whose own becomes 1. Calibrated factors of 10,
    // 40 and 160 give 0.25, 1 and 4.
    const float middle = GetStoNits(-1);
    for (int i = 0; i < ni; i++)
        t.mult[i] = GetStoNits(i) / middle;
    return true;
}

bool PHDImageMaker::FindDarkest(MergeWork* mw)
{
    // Walks from the darkest position toward the brighter ones until one is kept. Each skipped
    // position reports progress within the first 15 percent: with 5 exposures the first reports 3,
    // the second 6.
    int k = ni - 1;
    for (; k >= 0 && SkipExposure(k); k--)
        if (!MergeProgress(nullptr, (ni - k) * 15 / ni))
            return false;
    if (k < 0) {
        dmessage(DMCparameter, "Insufficient exposures to compute HDR image", __FILE__, __LINE__);
        return false;
    }
    if (!Inp(k)->ComputeUsability())
        return false;
    mw->darkest = k;
    return MergeProgress(nullptr, 15);
}

bool PHDImageMaker::PrepareAccumulators(MergeWork* mw, _ImgStruct* var)
{
    _ImgStruct* dst = mw->acc.dst;
    const PHDExposure* e = Inp(mw->darkest);
    if (!dst->csp)
        dst->csp = PHDfloatSpaceFor(&e->cimg->GetReader()->cs);
    if (dst->xres <= 0 || dst->yres <= 0) {
        dst->xres = e->Width();
        dst->yres = e->Height();
    }
    // Nothing is resampled here, so a caller who sets a size must set that of the exposures.
    if (dst->xres != e->Width() || dst->yres != e->Height()) {
        dmessage(DMCparameter, "Cannot resample HDR image", __FILE__, __LINE__);
        return false;
    }
    _ImgStruct& ws = mw->acc.wsum;
    // The weight sums are plain numbers per channel, so their colour space serves only as a float
    // RGB layout and need not match the destination's.
    ws = {dst->xres, dst->yres, &ICS_RGB709, 0, nullptr, nullptr};
    if (!PnewImage(dst, 0) || !PnewImage(&ws, 0))
        return false;
    // A lone exposure has variance 0 everywhere, but a caller who asks
    // still gets an image of it.
    if (var || (ni >= 2 && !(wanted & HDRSalign))) {
        mw->acc.var = {dst->xres, dst->yres, dst->csp, 0, nullptr, nullptr};
        if (!PnewImage(&mw->acc.var, 0))
            return false;
        PclearImage(&mw->acc.var, nullptr);
    }
    // PHDaccumulate only adds, so the sums have to start from zero.
    PclearImage(dst, nullptr);
    PclearImage(&ws, nullptr);
    return true;
}

// A reference of another size would fail the merge when its turn came;
// it fails before its pixels are read against the destination's.
bool PHDImageMaker::ChooseReference(MergeWork* mw)
{
    if (!(wanted & HDRSghosts))
        return true;
    // Has to run before AddExposures, because choosing the reference may shift the offsets with
    // which the exposures are added.
    mw->ref = GetBestExposure(&mw->refimg);
    if (mw->ref < 0 || !mw->refimg.img) {
        // Having no reference is not an error: ref stays -1 and the exposures are merged without
        // ghost factors.
        mw->ref = -1;
        dmessage(DMCwarning, "Cannot identify reference exposure", __FILE__, __LINE__);
        return true;
    }
    if (mw->refimg.xres != mw->acc.dst->xres || mw->refimg.yres != mw->acc.dst->yres) {
        dmessage(DMCdata, "Exposure resolution mismatch", __FILE__, __LINE__);
        return false;
    }
    PHDExposure* r = Inp(mw->ref);
    mw->ghost.reset(new PHDGhostRef{&mw->refimg, &r->usable, r->thresh, {}});
    // Response times multiplier, as for each exposure's own table in AddExposure, so that the
    // radiances of both are on one scale.
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < HDR_NLEVELS; v++)
            mw->ghost->L[c][v] = mw->t.resp[c][v] * mw->t.mult[mw->ref];
    return true;
}

bool PHDImageMaker::AddExposure(MergeWork* mw, int k)
{
    // The weights below read the brighter neighbour's highest levels. Positions are added from the
    // darkest down, so that neighbour has not had its turn yet and is computed here.
    if (k > 0 && !SkipExposure(k - 1) && !Inp(k - 1)->ComputeUsability())
        return false;
    PHDExposure* e = Inp(k);
    if (!e->ComputeUsability())
        return false;
    dmessagef(DMCtrace, __FILE__, __LINE__, "Adding in exposure %d...", k);
    if (!e->GetReady()) {
        dmessage(DMCresource, "Cannot load image", __FILE__, __LINE__);
        return false;
    }
    const _ImgStruct* dst = mw->acc.dst;
    if (e->image.xres != dst->xres || e->image.yres != dst->yres) {
        e->Release();
        dmessage(DMCdata, "Exposure resolution mismatch", __FILE__, __LINE__);
        return false;
    }
    const PHDMergeTables& t = mw->t;
    PHDWeightSetup s;
    for (int c = 0; c < 3; c++) {
        s.low[c] = e->thresh[0][c];
        s.high[c] = e->thresh[4][c];
        // The neighbour's top is taken 15 levels below its highest usable one, held at 0: a high
        // of 250 reads entry 235, a high of 10 reads entry 0.
        const int q = k > ustart ? std::max(0, Inp(k - 1)->thresh[4][c] - 15) : 0;
        s.brighterTop[c] = k > ustart ? t.mult[k - 1] * t.resp[c][q] : 0;
    }
    s.mult = t.mult[k];
    s.multDarkest = t.mult[uend - 1];
    s.brightest = k == ustart;
    s.darkest = k == uend - 1;
    s.reference = k == mw->ref;
    std::unique_ptr<PHDExposureTables> et(new PHDExposureTables);
    PHDweightTable(et->w, t, s);
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < HDR_NLEVELS; v++)
            et->L[c][v] = t.resp[c][v] * t.mult[k];
    _ImgStruct src{};
    bool ok;
    // A noticeable turn is undone in a rotated copy; otherwise src is just a view of the pixels.
    // Either way src is complete before the exposure is released.
    if (std::fabs(e->rot) > MIN_ROTATION) {
        src = {e->image.xres, e->image.yres, e->image.csp, 0, nullptr, nullptr};
        ok = ProtateImage(&src, &e->image, 0, -e->rot, Pblack) != 0;
    } else {
        ok = PlinkSubimage(&src, &e->image, nullptr) != 0;
    }
    e->Release();
    // The reference is not weighed against itself, so it gets no ghost data.
    if (ok)
        PHDaccumulate(&mw->acc, &src, e->xoff, e->yoff, *et,
                      mw->ref >= 0 && k != mw->ref ? mw->ghost.get() : nullptr);
    PfreeImage(&src);
    return ok;
}

bool PHDImageMaker::AddExposures(MergeWork* mw)
{
    for (int k = ni - 1; k >= 0; k--) {
        if (SkipExposure(k))
            continue;
        // Progress runs from 15 to 85. With usable positions 0 to 3, position 3 reports 1 * 70 / 4
        // + 15 = 32 and position 0 reports 85.
        if (!AddExposure(mw, k) ||
            !MergeProgress(nullptr, (uend - k) * 70 / (uend - ustart) + 15))
            return false;
    }
    return true;
}

// Normalising, cleaning and handing out the variance.
bool PHDImageMaker::Finish(MergeWork* mw, _ImgStruct* var)
{
    const PHDMergeTables& t = mw->t;
    // The floor is half the radiance of the lowest usable green level in the brightest usable
    // exposure; the level is clamped to the table's range.
    const int lowGreen = std::min(255, std::max(0, Inp(ustart)->thresh[0][1]));
    PHDnormalize(&mw->acc, 0.5f * t.resp[1][lowGreen] * t.mult[ustart]);
    if (ni >= 2 && !(wanted & HDRSalign)) {
        if (!MergeProgress("Cleaning Bad Pixels", 93))
            return false;
        // Runs after PHDnormalize, which has turned the sums into relative variances by then. Its
        // result is not tested, so the merge goes on whether or not blocks were rebuilt.
        cleanBadPixels(mw->acc.dst, &mw->acc.var);
    }
    if (!MergeProgress(nullptr, 100))
        return false;
    if (!var)
        return true;
    const _ImgStruct& v = mw->acc.var;
    // A caller without pixels gets a view, provided any colour space and size it set agree with
    // the merge. Otherwise the variance goes through PsizeImage into the caller's size.
    if (!var->img && (!var->csp || (var->xres == v.xres && var->yres == v.yres &&
                                    PmatchColorSpace(var->csp, v.csp, PICMall))))
        return PlinkSubimage(var, &v, nullptr) != 0;
    if (var->xres <= 0 || var->yres <= 0) {
        var->xres = v.xres;
        var->yres = v.yres;
    }
    return PsizeImage(var, &v, 1) != 0;
}

// The pixels are in the exposures' primaries; a request for other ones is
// converted, else only relabelled.
void PHDImageMaker::ConvertResult(_ImgStruct* dst)
{
    const _ImgColorSpace* native = &Inp(ustart)->cimg->GetReader()->cs;
    if (PmatchColorSpace(dst->csp, native, PICMformat | PICMprims | PICMwhite))
        return;
    const _ImgColorSpace* wantedSpace = dst->csp;
    // The samples are in the exposures' primaries although dst carries the requested space. label
    // is the requested space with the exposures' format, primaries and white, so that the
    // conversion starts from what the pixels really hold.
    _ImgColorSpace label = *wantedSpace;
    label.format = native->format;
    label.cstatic = 0;
    std::copy(&native->chromaticities[0][0], &native->chromaticities[0][0] + 8,
              &label.chromaticities[0][0]);
    dst->csp = &label;
    if (PconvertColorSpace(dst, wantedSpace, 1.0f))
        dmessage(DMCtrace, "Converted HDR color space", __FILE__, __LINE__);
    else
        dmessage(DMCwarning, "Cannot convert HDR color space", __FILE__, __LINE__);
    // label is a local, so dst must not keep pointing at it after the return, whether or not the
    // conversion worked.
    dst->csp = wantedSpace;
}

bool PHDImageMaker::GetHDImage(_ImgStruct* dst, _ImgStruct* var)
{
    if (!dst)
        return false;
    if (!dst->csp && dst->img) {
        dmessage(DMCparameter, "Destination missing color space", __FILE__, __LINE__);
        return false;
    }
    // Three floats per pixel. These tests come before any work, so a refused destination keeps its
    // pixels.
    if (dst->csp && (ImgPixelSize(dst->csp) != 3 * int(sizeof(float)) ||
                     !PmatchColorSpace(dst->csp, &ICS_RGB709, PICMdtype | PICMgamma))) {
        dmessage(DMCparameter, "Only support HDR in linear float", __FILE__, __LINE__);
        return false;
    }
    MergeWork mw(dst);
    bool ok = ni > 0;
    if (!ok)
        dmessage(DMCparameter, "Insufficient exposures to compute HDR image", __FILE__, __LINE__);
    // Each step relies on the ones before it, and the first failure or cancel stops the chain. The
    // destination is then freed, including pixels the caller brought along.
    ok = ok && LoadTables(&mw) && MergeProgress("Combining Images", 0) && FindDarkest(&mw) &&
         PrepareAccumulators(&mw, var) && ChooseReference(&mw) && AddExposures(&mw) &&
         Finish(&mw, var);
    if (!ok) {
        PfreeImage(dst);
        return false;
    }
    ConvertResult(dst);
    dmessage(DMCtrace, "Done building HDR image", __FILE__, __LINE__);
    return true;
}
