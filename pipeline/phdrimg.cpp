// The exposure set's state, its exposures and the camera response records.
#include "phdrimg.h"

#include <cmath>

#include "dmessage.h"
#include "pimagecache.h"
#include "quorvex.h"

// ------------------------------------------------------- response records

namespace {

// index is the enumerator the field has to receive on registration, which the CDBFieldInfo
// constructor checks.
struct ResponseField {
    int index;
    const char* name;
    DBDataType type;
    int flags;
    const char* description;
};

// Rows follow the CDBF enumeration. Strings and colours must each stay adjacent and in order,
// because GetResponse and SetResponse reach them as CDBFmake + k and CDBFred + c.
const ResponseField responseFields[] = {
    {CDBFmake, "Make", DBDTstring, 0, "Camera manufacturer"},
    {CDBFmodel, "Model", DBDTstring, 0, "Camera model"},
    {CDBFversion, "Version", DBDTstring, 0, "Camera version"},
    {CDBFred, "Red", DBDTfloat, DBF_ARRAY, "Red response coefficients"},
    {CDBFgreen, "Green", DBDTfloat, DBF_ARRAY, "Green response coefficients"},
    {CDBFblue, "Blue", DBDTfloat, DBF_ARRAY, "Blue response coefficients"},
};

// Coefficients run from the constant term up: 0 + 0 x + 1 x squared.
const float apoly[3] = {0, 0, 1};

// Rising at the top of the range is what makes a response invertible where
// the brightest samples are merged.
bool plausibleResponse(const PPolynomial& p)
{
    for (int i = 0; i <= p.degree; i++)
        if (!std::isfinite(p.c[i]))
            return false;
    // The middle of level 255 when 256 levels share the range 0 to 1: (255 + 0.5) / 256, about
    // 0.998.
    const double top = 255.5 / 256;
    return p.Eval(top) > 0 && p.Deriv(top) > 0;
}

} // namespace

CDBFieldInfo::CDBFieldInfo()
{
    for (const ResponseField& f : responseFields)
        if (Field(f.name, f.type, f.description, f.flags) != f.index)
            dmessage(DMCassert, "enumeration error in CDBFieldInfo", __FILE__, __LINE__);
}

CDBFieldInfo::~CDBFieldInfo() = default;

CDBFieldInfo CDBFInfo;

bool PHDgenericResponse(DBRecord* rec)
{
    if (!rec)
        return false;
    rec->Init(&CDBFInfo, false);
    bool ok = rec->SetField(CDBFmake, "Generic") && rec->SetField(CDBFmodel, "Camera") &&
              rec->SetField(CDBFversion, "0.0");
    // The store stands before ok in the test, so a failure in one channel does not keep the others
    // from being tried.
    for (int c = CDBFred; c <= CDBFblue; c++)
        ok = rec->SetField(c, apoly, 3) && ok;
    return ok;
}

// --------------------------------------------------------------- exposures

PHDExposure::PHDExposure()
    : cimg(new PCacheImage), xoff(0), yoff(0), rot(0), stonits(0), image(), nref(0), thresh()
{
    PHDclearLevels(thresh);
}

PHDExposure::~PHDExposure()
{
    PfreeImage(&image);
    cimg->HolderRelease();
}

int PHDExposure::Width() const { return cimg->Ready() ? cimg->GetReader()->xres : 0; }

int PHDExposure::Height() const { return cimg->Ready() ? cimg->GetReader()->yres : 0; }

bool PHDExposure::GetReady()
{
    // Only the first user loads. The count rises before the load is tried, so the failure path
    // below has to take it back.
    if (nref++ > 0)
        return true;
    if (cimg->Ready()) {
        const _ImgReader* ir = cimg->GetReader();
        // image borrows the reader's colour space by pointer, so it has to be dropped before the
        // picture is closed; Done keeps that order.
        image = _ImgStruct{ir->xres, ir->yres, &ir->cs, 0, nullptr, nullptr};
        if (cimg->GetImage(&image))
            return true;
    }
    PfreeImage(&image);
    image = _ImgStruct{};
    nref--;
    return false;
}

void PHDExposure::Release()
{
    // The last user frees the pixels; a call at nref 0 changes nothing, so the count cannot go
    // negative.
    if (nref > 0 && --nref == 0) {
        PfreeImage(&image);
        image = _ImgStruct{};
    }
}

// One channel below its lowest usable level is enough, and a sample equal to that level is in
// range. With lows 10, 12, 9 the pixel (10, 11, 40) is under, because of green.
bool PHDExposure::UnderRange(const uchar* rgb) const
{
    return rgb[0] < thresh[0][0] || rgb[1] < thresh[0][1] || rgb[2] < thresh[0][2];
}

bool PHDExposure::OverRange(const uchar* rgb) const
{
    return rgb[0] > thresh[4][0] || rgb[1] > thresh[4][1] || rgb[2] > thresh[4][2];
}

void PHDExposure::Done()
{
    PfreeImage(&image);
    image = _ImgStruct{};
    cimg->CloseImage();
    usable.NewBitMap(0, 0, false);
    // The count is forced to 0 whatever it was, so nobody may still be using the pixels when Done
    // is called.
    xoff = yoff = nref = 0;
    PHDclearLevels(thresh);
}

PHDPatchSource PHDExposure::PatchSource() const { return {&image, &usable, thresh, xoff, yoff}; }

// Does not load anything itself: without a preceding GetReady there are no pixels and the answer
// is false.
bool PHDExposure::AvgPatch(uchar* rgb, const _ImgRect& r) const
{
    return image.img && PHDavgPatch(rgb, PatchSource(), r);
}

bool PHDExposure::NewLightPatch(uchar* rgb, _ImgRect* r, const PPatchSet* ps, int minbright) const
{
    return image.img && PHDnewLightPatch(rgb, r, PatchSource(), ps, minbright);
}

int PHDExposure::Add2Patches(PPatchSet* ps)
{
    if (!GetReady())
        return 0;
    int added = PHDadd2Patches(ps, PatchSource());
    Release();
    return added;
}

bool PHDExposure::ComputeUsability()
{
    if (PHDlevelsComputed(thresh))
        return true;
    // The reader's colour space is enough to refuse a file, so this test comes before any pixels
    // are loaded.
    if (cimg->Ready() && !PmatchColorSpace(&cimg->GetReader()->cs, &ICS_sRGB, PICMptype)) {
        // an HDR or CIE XYZ file among the exposures: the log says which
        dmessage(DMCparameter, "HDR image exposures must be 24-bit RGB", __FILE__, __LINE__);
        dmessagef(DMCparameter, __FILE__, __LINE__, "%s: not a 24-bit RGB exposure",
                  cimg->GetReader()->file);
        return false;
    }
    if (!GetReady()) {
        dmessage(DMCresource, "Cannot load input exposure", __FILE__, __LINE__);
        return false;
    }
    // The usable map is marked from the levels just computed, so these two calls cannot change
    // places.
    bool ok = PHDcomputeLevels(thresh, &image) && PHDmarkUsable(&usable, &image, thresh);
    if (!ok)
        dmessage(DMCparameter, "HDR image exposures must be 24-bit RGB", __FILE__, __LINE__);
    Release();
    return ok;
}

// ---------------------------------------------------------- exposure set

PHDImageMaker::PHDImageMaker()
    : ni(0), ustart(-1), uend(-1), solved(0), wanted(HDRSresponse | HDRSexposures | HDRSalign),
      progcb(nullptr)
{
    // A negative first entry means the exposures are not sorted; SortExposures tests it.
    order[0] = -1;
    soln.Init();
}

PCacheImage* PHDImageMaker::NewCacheImage()
{
    if (ni >= HDR_MAXEXP)
        return nullptr;
    ClearSoln(7);
    return inp[ni++].cimg;
}

PCacheImage* PHDImageMaker::GetCacheImage(int i) const
{
    return i >= 0 && i < ni ? inp[i].cimg : nullptr;
}

void PHDImageMaker::ClearSoln(int parts)
{
    if (parts & HDRSresponse)
        for (auto& p : soln.poly)
            p = linearPoly1;
    if (parts & HDRSexposures)
        for (float& m : soln.expmult)
            m = 1.0f;
    if (parts & HDRSalign)
        for (PHDExposure& e : inp) {
            e.xoff = e.yoff = 0;
            e.rot = 0;
        }
    // The order and the usable range go whichever parts are cleared, so the next SortExposures
    // sorts again.
    order[0] = -1;
    ustart = uend = -1;
    solved &= ~parts;
}

PPolynomial* PHDImageMaker::GetPolynomial(int chan)
{
    if (chan < 0 || chan > 2 || !Compute())
        return nullptr;
    return &soln.poly[chan];
}

float PHDImageMaker::GetStoNits(int i)
{
    // The middle rounds up for an even count: position 2 for both 4 and 5 exposures. With no
    // exposures the next test fails before anything is solved.
    if (i < 0)
        i = ni / 2;
    if (i >= ni || !Compute())
        return -1.0f;
    return Inp(i)->stonits * soln.expmult[i];
}

bool PHDImageMaker::SetResponse(const DBRecord& rec)
{
    if (rec.GetFieldInfo() != &CDBFInfo)
        return false;
    // The flag drops before the record is examined, so a refused record leaves the response
    // unsolved. The curves go through the local p, and soln changes only after all three channels
    // have passed.
    solved &= ~HDRSresponse;
    PPolynomial p[3];
    for (int c = 0; c < 3; c++)
        if (!p[c].Set(rec[CDBFred + c]) || p[c].degree != p[0].degree ||
            !plausibleResponse(p[c]))
            return false;
    for (int c = 0; c < 3; c++)
        soln.poly[c] = p[c];
    // Being both solved and no longer wanted keeps the adopted curve out of Unsolved, even if its
    // solved flag is cleared later.
    solved |= HDRSresponse;
    wanted &= ~HDRSresponse;
    return true;
}

bool PHDImageMaker::GetResponse(DBRecord* rec)
{
    if (!rec || !Compute())
        return false;
    rec->Init(&CDBFInfo, false);
    // Slot 0 is the first exposure added, not the brightest one.
    const DBRecord& cam = inp[0].cimg->GetRec();
    const PDBFieldID from[3] = {PDBFmake, PDBFmodel, PDBFversion};
    bool ok = true;
    // A camera field the exposure's record lacks stays unset in the copy.
    for (int k = 0; k < 3; k++) {
        const DBField& f = PDBgetField(cam, from[k]);
        ok = (f.GetNV() == 0 || rec->SetField(CDBFmake + k, f)) && ok;
    }
    for (int c = 0; c < 3; c++) {
        DBField f;
        ok = soln.poly[c].Get(&f) && rec->SetField(CDBFred + c, f) && ok;
    }
    return ok;
}

void PHDImageMaker::Done()
{
    while (ni > 0)
        inp[--ni].Done();
}

// ---------------------------------------------------------------- sorting

namespace {

// A factor not positive and finite counts as missing.
bool readStoNits(float* v, const DBRecord& rec)
{
    const DBField& f = PDBgetField(rec, PDBFstonits);
    *v = f.GetNV() > 0 ? f.GetFloat(0) : 0.0f;
    return std::isfinite(*v) && *v > 0;
}

const char* exposureName(const PCacheImage* ci)
{
    // The open reader knows its file; otherwise the catalog record is asked. A missing name
    // becomes an empty string because the result goes into a %s.
    if (ci->Ready())
        return ci->GetReader()->file;
    const char* name = PDBgetField(ci->GetRec(), PDBFfile).GetString(0);
    return name ? name : "";
}

} // namespace

bool PHDImageMaker::SortExposures()
{
    if (order[0] >= 0)
        return true;
    for (int s = 0; s < ni; s++)
        if (!readStoNits(&inp[s].stonits, inp[s].cimg->GetRec())) {
            dmessagef(DMCdata, __FILE__, __LINE__, "%s: needs exposure calibration",
                      exposureName(inp[s].cimg));
            order[0] = -1;
            return false;
        }
    // Insertion sort of slot numbers by ascending factor. Because of >=, a later slot goes before
    // an earlier one with the same factor: factors 40, 10, 10 give the order 2, 1, 0.
    for (int s = 0; s < ni; s++) {
        int k = s;
        while (k > 0 && inp[order[k - 1]].stonits >= inp[s].stonits) {
            order[k] = order[k - 1];
            k--;
        }
        order[k] = s;
    }
    int redundant = 0;
    // Neighbours less than 14 percent apart count as redundant: 100 and 110 do, 100 and 120 do
    // not. This only warns; no exposure is removed here.
    for (int k = 1; k < ni; k++)
        if (Inp(k)->stonits < 1.14f * Inp(k - 1)->stonits)
            redundant++;
    if (redundant)
        dmessagef(DMCwarning, __FILE__, __LINE__, "%d exposure(s) redundant", redundant);
    return true;
}
