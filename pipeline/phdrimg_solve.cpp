// Sequencing of a solve over the exposure set: order, usable range,
// alignment, patches and the response fits.
#include "phdrimg.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "dmessage.h"
#include "pimagecache.h"
#include "quorvex.h"

namespace {

// Applied by TooFew to the stonits of the last and first sorted positions: 1.0 and 1.1 fall short,
// 1.0 and 1.25 pass.
const float MIN_RANGE = 1.19f; // smallest useful ratio of the extreme factors
const double MAX_RMS = 0.3;    // largest acceptable fit error

// A field without values reads as 0, which PHDmaxExpAdj takes as an unknown setting.
float recordFloat(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 ? f.GetFloat(0) : 0.0f;
}

} // namespace

// -------------------------------------------------------------- alignment

bool PHDExposure::ComputeOffset(PHDExposure* ref)
{
    // Start from the neighbour's placement, since shiftRotImage only measures the step between the
    // two. Offsets therefore add up along the chain of positions, and ref must already have its
    // own final offset.
    xoff = ref->xoff;
    yoff = ref->yoff;
    rot = ref->rot;
    if (Width() != ref->Width() || Height() != ref->Height()) {
        dmessage(DMCdata, "Exposure resolution mismatch", __FILE__, __LINE__);
        return false;
    }
    int ta, tb, levels;
    // Without a usable level pair the exposure keeps the neighbour's offset copied above, and the
    // solve goes on because this counts as success.
    if (!PHDalignLevels(&ta, &tb, &levels, thresh, ref->thresh)) {
        dmessage(DMCwarning, "Exposure too extreme for alignment", __FILE__, __LINE__);
        return true;
    }
    if (!GetReady())
        return false;
    // Both exposures are held ready during the comparison, so a failure here must give back the
    // one already obtained.
    if (!ref->GetReady()) {
        Release();
        return false;
    }
    int s[2];
    float angle;
    bool ok = shiftRotImage(s, &angle, &image, &ref->image, short(ta), short(tb), levels);
    Release();
    ref->Release();
    if (!ok) {
        dmessage(DMCdata, "Cannot compute image offset", __FILE__, __LINE__);
        return false;
    }
    xoff -= s[0] >> 1;
    yoff -= s[1] >> 1;
    rot -= angle;
    return true;
}

// ---------------------------------------------------------------- fitting

double PHDImageMaker::MaxExpAdj(int a, int b) const
{
    if (a == b)
        return 1.0;
    const DBRecord& ra = inp[a].cimg->GetRec();
    const DBRecord& rb = inp[b].cimg->GetRec();
    return PHDmaxExpAdj(recordFloat(ra, PDBFexptime), recordFloat(ra, PDBFaperture),
                        recordFloat(rb, PDBFexptime), recordFloat(rb, PDBFaperture));
}

// Gathers what the fits need by sorted position. MaxExpAdj takes indices into inp, so positions
// pass through order first. Position 0 has no predecessor and gets the neutral limit 1.0, as do
// the entries from ni on.
PHDFitRange PHDImageMaker::FitRange() const
{
    PHDFitRange fr;
    fr.ustart = ustart;
    fr.uend = uend;
    for (int k = 0; k < HDR_MAXEXP; k++) {
        fr.stonits[k] = k < ni ? Inp(k)->stonits : 0.0f;
        fr.maxadj[k] = k > 0 && k < ni ? MaxExpAdj(order[k], order[k - 1]) : 1.0;
    }
    return fr;
}

// The range is built anew on each call, so this and the three wrappers below follow the current
// ustart and uend.
bool PHDImageMaker::FindPoly(PHDSoln* s, int degree, const PPatchSet* ps) const
{
    return PHDfindPoly(s, degree, ps, FitRange());
}

bool PHDImageMaker::FindExposures(PHDSoln* s, const PPatchSet* ps) const
{
    return PHDfindExposures(s, ps, FitRange());
}

bool PHDImageMaker::FindSoln(PHDSoln* s, int degree, const PPatchSet* ps) const
{
    return PHDfindSoln(s, degree, ps, FitRange());
}

double PHDImageMaker::CompErr(const PHDSoln* s, const PPatchSet* ps) const
{
    return PHDcompErr(s, ps, FitRange());
}

// ---------------------------------------------------------------- skipping

PHDImageMaker::SkipVerdict PHDImageMaker::CheckSkip(int pos)
{
    // A negative ustart means the range was never set; it then opens to all positions and can only
    // shrink in the steps below.
    if (ustart < 0) {
        ustart = 0;
        uend = ni;
    }
    if (pos < ustart || pos >= uend)
        return SKIPskip;
    if (!(wanted & HDRSskipextra))
        return SKIPkeep;
    if (!Inp(pos)->ComputeUsability())
        return SKIPfail;
    // If the brighter neighbour already holds its highlights below clipping, this darker exposure
    // adds nothing. Cutting uend at pos drops all later positions too: with a range of 0 to 5, a
    // cut at 3 leaves 0, 1 and 2. The first position of the range is exempt, so this cut cannot
    // empty it.
    if (pos > ustart && caughtHighlight(Inp(pos)->thresh)) {
        if (!Inp(pos - 1)->ComputeUsability())
            return SKIPfail;
        if (caughtHighlight(Inp(pos - 1)->thresh)) {
            dmessagef(DMCtrace, __FILE__, __LINE__, "Exposure %d too dark", pos);
            uend = pos;
            return SKIPskip;
        }
    }
    // The mirror case: when the next darker exposure also holds its shadows, this one is not
    // needed. Moving ustart past pos also drops the earlier positions, even those already kept.
    if (pos < uend - 1 && caughtShadow(Inp(pos)->thresh)) {
        if (!Inp(pos + 1)->ComputeUsability())
            return SKIPfail;
        if (caughtShadow(Inp(pos + 1)->thresh)) {
            dmessagef(DMCtrace, __FILE__, __LINE__, "Exposure %d too light", pos);
            ustart = pos + 1;
            return SKIPskip;
        }
    }
    return SKIPkeep;
}

// A failed usability test also counts as skipped here. Analyze calls CheckSkip itself because it
// has to stop on failure. Either call may narrow the range.
bool PHDImageMaker::SkipExposure(int pos) { return CheckSkip(pos) != SKIPkeep; }

// ---------------------------------------------------------------- solving

bool PHDImageMaker::Progress(const char* message, int percent, const char* cancelled) const
{
    // Without a callback the work simply continues; a callback stops it by returning false.
    if (!progcb || progcb(message, percent))
        return true;
    dmessage(DMCtrace, cancelled, __FILE__, __LINE__);
    return false;
}

bool PHDImageMaker::SizesAgree() const
{
    for (int s = 1; s < ni; s++)
        if (inp[s].Width() != inp[0].Width() || inp[s].Height() != inp[0].Height()) {
            dmessage(DMCdata, "Exposure resolution mismatch", __FILE__, __LINE__);
            return false;
        }
    return true;
}

// The count is tested first, so an empty set never reaches Inp(0). The ratio relies on
// SortExposures having put the smallest stonits first.
bool PHDImageMaker::TooFew() const
{
    return ni < 2 || Inp(ni - 1)->stonits < MIN_RANGE * Inp(0)->stonits;
}

// Levels, offsets and patches of each usable position in turn.
bool PHDImageMaker::Analyze(PPatchSet* ps)
{
    const bool align = Unsolved() & HDRSalign;
    const bool patches = Unsolved() & (HDRSresponse | HDRSexposures);
    for (int k = 0; k < ni; k++) {
        if (!Progress("Analyzing Images", k * 100 / ni))
            return false;
        // This must come before the offset and patch steps, because it can move ustart and so
        // change which position starts the chain.
        SkipVerdict v = CheckSkip(k);
        if (v == SKIPfail)
            return false;
        if (v == SKIPskip)
            continue;
        // CheckSkip computes usability only when extra exposures are to be dropped, so it is
        // requested here for each kept position.
        if (!Inp(k)->ComputeUsability())
            return false;
        // The first position of the range has nothing to align to. For the others, position k - 1
        // was kept and has been through this loop already.
        if (k > ustart && align) {
            dmessage(DMCtrace, "Computing offset for image...", __FILE__, __LINE__);
            if (!Inp(k)->ComputeOffset(Inp(k - 1)))
                return false;
        }
        // Patches are stored in reference coordinates and found again through the offsets, so
        // alignment has to come first.
        if (patches) {
            dmessage(DMCtrace, "Finding patches in image...", __FILE__, __LINE__);
            Inp(k)->Add2Patches(ps);
            dmessagef(DMCtrace, __FILE__, __LINE__, "%d patches total", ps->npatch);
        }
    }
    return Progress(nullptr, 100);
}

// Moves the set so that its median placement becomes zero: x offsets 0, 4 and 10 turn into -4, 0
// and 6. The medians come from the usable range but are subtracted from every exposure, which
// keeps all relative offsets. For an even count the upper middle value is used.
void PHDImageMaker::SubtractMedians()
{
    const int n = uend - ustart;
    if (n < 1)
        return;
    int xs[HDR_MAXEXP], ys[HDR_MAXEXP];
    float rs[HDR_MAXEXP];
    for (int k = 0; k < n; k++) {
        xs[k] = Inp(ustart + k)->xoff;
        ys[k] = Inp(ustart + k)->yoff;
        rs[k] = Inp(ustart + k)->rot;
    }
    qsort(xs, n, sizeof *xs, intcmp);
    qsort(ys, n, sizeof *ys, intcmp);
    qsort(rs, n, sizeof *rs, floatcmp);
    for (int s = 0; s < ni; s++) {
        inp[s].xoff -= xs[n / 2];
        inp[s].yoff -= ys[n / 2];
        inp[s].rot -= rs[n / 2];
    }
}

// Degrees 1 to 5; the fit of least error wins if it is small enough.
bool PHDImageMaker::FitResponse(const PPatchSet* ps)
{
    // Starting at 1.0 means a fit with a larger error is never stored, and neither is a NaN error,
    // which fails the comparison below.
    double best = 1.0;
    for (auto& p : soln.poly)
        p.degree = 0;
    // The copy carries the current multipliers. FindPoly fits against them when only the response
    // is wanted, while FindSoln starts again from 1.
    PHDSoln work = soln;
    const bool responseOnly = Unsolved() == HDRSresponse;
    for (int N = 1; N <= HDR_MAXDEGREE; N++) {
        dmessagef(DMCtrace, __FILE__, __LINE__, "Finding polynomials of degree %d...", N);
        if (responseOnly ? !FindPoly(&work, N, ps) : !FindSoln(&work, N, ps)) {
            dmessagef(DMCwarning, __FILE__, __LINE__, "No solution of degree %d", N);
            continue;
        }
        double e = CompErr(&work, ps);
        dmessagef(DMCtrace, __FILE__, __LINE__, "RMS error is %f", e);
        // The strict comparison keeps the lower degree when two errors are equal.
        if (e < best) {
            best = e;
            soln = work;
        }
    }
    if (best <= MAX_RMS)
        return true;
    dmessage(DMCdata, "Cannot solve for response function", __FILE__, __LINE__);
    return false;
}

bool PHDImageMaker::Compute()
{
    if (!SortExposures())
        return false;
    if (!Unsolved())
        return true;
    if (!SizesAgree())
        return false;
    // Such a set cannot yield a response, nor an alignment of two or more exposures. Any other
    // request is marked as solved with the values already present.
    if (TooFew()) {
        if ((Unsolved() & HDRSresponse) || (ni >= 2 && (Unsolved() & HDRSalign))) {
            dmessage(DMCparameter, "Insufficient exposures to compute HDR image", __FILE__,
                     __LINE__);
            return false;
        }
        solved |= wanted;
        return true;
    }
    dmessage(DMCtrace, "Begin HDR solver...", __FILE__, __LINE__);
    const int movement = HDRSresponse | HDRSexposures | HDRSghosts;
    if ((wanted & movement) == movement)
        dmessage(DMCwarning, "Finding exposure with movement is problematic", __FILE__,
                 __LINE__);
    // The samples alone take 400 * 50 * 4 = 80000 bytes, so the set is kept off the stack.
    std::unique_ptr<PPatchSet> ps(new PPatchSet);
    // Position 0 anchors the offset chain that ComputeOffset builds on.
    Inp(0)->xoff = Inp(0)->yoff = 0;
    if (!Analyze(ps.get()))
        return false;
    if (Unsolved() & HDRSalign) {
        SubtractMedians();
        solved |= HDRSalign;
        // When only alignment was wanted, no patches were gathered, so the solve has to end before
        // the column check.
        if (!Unsolved())
            return true;
    }
    // An exposure found too light after brighter ones kept their columns
    // leaves columns that no position owns.
    if (uend - ustart != ps->nexp) {
        dmessage(DMCdata, "Cannot solve for response function", __FILE__, __LINE__);
        return false;
    }
    // With only the multipliers open, the responses already in soln are taken as given and a
    // single pass is enough.
    if (Unsolved() == HDRSexposures) {
        FindExposures(&soln, ps.get());
        solved |= HDRSexposures;
        return true;
    }
    if (!FitResponse(ps.get()))
        return false;
    solved |= Unsolved();
    return true;
}
