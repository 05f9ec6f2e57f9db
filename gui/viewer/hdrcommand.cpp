/*
 * Decides whether the selected exposures can be merged into one HDR image, and asks the user how.
 * getHDROptions first runs checkHDR, which completes missing StoNits values, compares later
 * exposures with the first and sets up a query for the first one's camera. That query looks up the
 * camera in gCamResponse, and the outcome decides which boxes the dialog lets the user change. The
 * checks return null for success and a message for failure, so a non-null result means stop.
 */
#include "hdrcommand.h"

#include <cmath>
#include <cstdlib>

#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "guiops.h"
#include "hdrformat.h"
#include "hdroptions.h"
#include "main.h"
#include "pdbase.h"
#include "phdrimg.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

const PDBFieldID kBracketFields[] = {PDBFsource, PDBFmake,  PDBFmodel,
                                     PDBFversion, PDBFxsize, PDBFysize};

int fieldOf(const DBRecord& r, PDBFieldID id)
{
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, id);
}

PContextState* selection() { return gMain ? gMain->context() : nullptr; }

// A field's first text, null when it has none.
const char* firstText(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 ? f.GetString(0) : nullptr;
}

bool finitePositive(float v) { return std::isfinite(v) && v > 0; }

// A field's first value as a float, when it has one.
bool floatValue(const DBRecord& r, PDBFieldID id, float* v)
{
    const DBField& f = PDBgetField(r, id);
    if (f.GetNV() < 1)
        return false;
    *v = f.GetFloat(0);
    return true;
}

// Whether a later record fits the bracket the first one starts.
const char* mismatch(const DBRecord& first, const DBRecord& rec, int64_t t0, const DBQuery& q)
{
    // A record without a date gets t = 0, which skips the time test. Otherwise the distance to the
    // first exposure counts, not to the previous one: 1800 seconds still passes, 1801 does not.
    const char* date = firstText(rec, PDBFcapdate);
    const int64_t t = date ? PsecsFromDate(date) : 0;
    if (t && std::llabs(t - t0) > 1800)
        return "Exposures taken more than 30 minutes apart";
    if (!rec.MatchQuery(&q))
        return "Images do not match source or size";
    if (!PmatchOrient(first, rec))
        return "Images do not match orientation";
    return nullptr;
}

// The selection checked for HDR: every exposure known, none HDR already,
// every record committed.
const char* checkExposures(PContextState* cs, int* first)
{
    *first = -1;
    // A reference, so the StoNits values that getStoNits computes land in the displayed records
    // themselves.
    DBRecordList& shown = cs->Display();
    for (int i = 0; cs->NextSelected(&i); i++) {
        if (!getStoNits(&shown[i]))
            return "Unknown image exposure(s)";
        if (formatIsHDR(firstText(shown[i], PDBFformat)))
            return "Image(s) already in HDR format";
        if (*first < 0)
            *first = i;
    }
    if (*first < 0)
        return "No images selected";
    // Reached only when the whole selection has passed. gMain cannot be null here, since the
    // context came from it.
    gMain->catalog()->RecordChange(nullptr, nullptr, nullptr);
    return nullptr;
}

void setCameraQuery(DBQuery* camQuery, const DBRecord& first)
{
    // The CDBF indices below are meaningful only for a query laid out on CDBFInfo; any other query
    // is reported and left unset.
    if (camQuery->Low().GetFieldInfo() != &CDBFInfo) {
        dmessage(DMCassert, "assertion failed ! (dq->rlo.GetFieldInfo() == &CDBFInfo)", __FILE__,
                 __LINE__);
        return;
    }
    // The two arrays run in parallel: entry k of the first is copied to entry k of the second. A
    // field the first record lacks stays unset in the query.
    const PDBFieldID from[] = {PDBFmake, PDBFmodel, PDBFversion};
    const int to[] = {CDBFmake, CDBFmodel, CDBFversion};
    for (int k = 0; k < 3; k++) {
        const char* v = firstText(first, from[k]);
        if (v)
            camQuery->Low().SetField(to[k], v);
    }
    camQuery->High().Link(&camQuery->Low());
}

} // namespace

bool getStoNits(DBRecord* rec)
{
    float stonits = 0, t = 0, a = 0, s = 100;
    // An existing value wins and is not checked or recomputed.
    if (floatValue(*rec, PDBFstonits, &stonits))
        return true;
    if (!floatValue(*rec, PDBFexptime, &t) || !floatValue(*rec, PDBFaperture, &a))
        return false;
    // The result is ignored on purpose: without an ASA value s keeps its default of 100.
    floatValue(*rec, PDBFasa, &s);
    if (!finitePositive(t) || !finitePositive(a) || !finitePositive(s))
        return false;
    // For example aperture 4, ASA 100 and 0.01 s give 87 * 16 / (100 * 0.01) = 1392. The result is
    // tested again below because finite inputs can still overflow or underflow a float.
    const float v = 87.0f * a * a / (s * t);
    const int f = fieldOf(*rec, PDBFstonits);
    return finitePositive(v) && f >= 0 && rec->SetField(f, v);
}

const char* checkHDR(DBQuery* camQuery)
{
    PContextState* cs = selection();
    if (!cs)
        return "No images selected";
    checkRecords(false, nullptr);
    if (cancelResponse())
        return "User cancelled";
    int firstIndex = -1;
    if (const char* why = checkExposures(cs, &firstIndex))
        return why;
    const DBRecord& first = cs->Display()[firstIndex];
    // The query holds the first record's source, camera and size fields, and linking High to Low
    // makes both ends of the range the same. Fields the first record lacks are left out.
    DBQuery q(first.GetFieldInfo(), false);
    for (PDBFieldID id : kBracketFields) {
        const int f = fieldOf(first, id);
        if (first.GetField(f))
            q.Low().SetField(f, *first.GetField(f));
    }
    q.High().Link(&q.Low());
    const char* date = firstText(first, PDBFcapdate);
    const int64_t t0 = date ? PsecsFromDate(date) : 0;
    // Starts after the first exposure, which is the reference and need not be compared with
    // itself.
    for (int i = firstIndex + 1; cs->NextSelected(&i); i++)
        if (const char* why = mismatch(first, cs->Display()[i], t0, q))
            return why;
    if (camQuery)
        setCameraQuery(camQuery, first);
    return nullptr;
}

void hdrOptionMasks(int n, bool savedResponse, bool cameraNamed, int* forceOn, int* forceOff)
{
    // -125 has bits 0, 1 and everything from bit 7 up set, so for several images only the two
    // response boxes start in both masks, which disables them. With one image -1 puts every box in
    // both.
    int on = n <= 1 ? -1 : -125, off = on;
    if (savedResponse) {
        // Taking a bit out of one mask enables its box again: Use Saved Response stays in forceOn
        // alone and starts checked, while Save New Response, for several images, stays in forceOff
        // alone and starts unchecked.
        off &= ~HDRO_USE_RESPONSE;
        if (n > 1)
            on &= ~HDRO_SAVE_RESPONSE;
    } else if (cameraNamed && n > 1) {
        // With no saved response for a named camera, saving a new one starts checked. Skip Extra
        // Exposures starts unchecked but may still be changed.
        off &= ~HDRO_SAVE_RESPONSE;
        off |= HDRO_SKIP_EXTRA;
    }
    *forceOn = on;
    *forceOff = off;
}

int& hdrRememberedOptions()
{
    // -13 clears bits 2 and 3 and sets the rest; in the seven option bits that is 0x73.
    static int hdrOptions = -13;
    return hdrOptions;
}

namespace {

// The camera's response index, its description and whether it is named.
int findCamera(const DBQuery& camQuery, wxString* descr, bool* named)
{
    int camIndex = -1;
    // The first match wins and ends the loop; an empty list leaves -1.
    for (int i = 0; i < gCamResponse.GetSize() && camIndex < 0; i++)
        if (gCamResponse[i].MatchQuery(&camQuery))
            camIndex = i;
    const char* make = camQuery.Low().GetField(CDBFmake) ? camQuery.Low()[CDBFmake].GetString()
                                                         : nullptr;
    const char* model = camQuery.Low().GetField(CDBFmodel)
                            ? camQuery.Low()[CDBFmodel].GetString()
                            : nullptr;
    *descr = wxString::FromUTF8(make ? make : "") + (make ? " " : "") +
             wxString::FromUTF8(model ? model : "");
    *named = make || model || camQuery.Low().GetField(CDBFversion);
    return camIndex;
}

bool savedAt(int camIndex)
{
    // An entry for the camera is not enough: it counts as a saved response only when its green
    // field is set.
    return camIndex >= 0 && camIndex < gCamResponse.GetSize() &&
           gCamResponse[camIndex].GetField(CDBFgreen) != nullptr;
}

} // namespace

int getHDROptions(int* camIndex)
{
    DBQuery camQuery(&CDBFInfo, false);
    if (const char* why = checkHDR(&camQuery)) {
        // A user who cancelled already knows why nothing happens, so only other reasons are shown.
        if (!cancelResponse())
            dmessage(DMCinput, why, __FILE__, __LINE__);
        return -1;
    }
    HDROptions dialog(MainFrameWindow(), ID_HDROPTIONS, "Make High Dynamic Range",
                      wxDefaultPosition, wxSize(400, 300));
    wxString descr;
    bool named = false;
    *camIndex = findCamera(camQuery, &descr, &named);
    dialog.set_cam_descr(descr);
    int on = 0, off = 0;
    // checkHDR has succeeded, so selection() is not null here.
    hdrOptionMasks(selection()->TotalSelected(), savedAt(*camIndex), named, &on, &off);
    dialog.set_hdr_options(on, off, hdrRememberedOptions());
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse == wxID_CANCEL)
        return -1;
    // Stored only after the dialog is accepted, so Cancel keeps the earlier choices. The word lies
    // between 0 and 0x7F and cannot be mistaken for the -1 of a failure.
    hdrRememberedOptions() = dialog.get_hdr_options();
    return hdrRememberedOptions();
}
