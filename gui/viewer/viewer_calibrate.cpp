// Luminance calibration of an HDR picture: the sample-to-luminance
// factor scaled to a luminance the user measured over the selection, and
// the camera's stored response scaled with it when the user agrees. Also
// the panorama anchors, which link the selection of two pictures.
#include <cmath>
#include <cstring>
#include <memory>

#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "edittarget.h"
#include "guiops.h"
#include "imagepanel.h"
#include "imager.h"
#include "main.h"
#include "phdrimg.h"
#include "ppano.h"
#include "regions.h"

namespace {

// What the calibration works with beyond the record.
struct Calibration {
    float measured = 0; // L, over the selection, calibrated units
    bool temporary = false;
};

const char* TextOf(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    const char* s = f.GetNV() > 0 ? f.GetString(0) : nullptr;
    return s ? s : "";
}

const char* ResponseText(const DBRecord& response, int field)
{
    const DBField* f = response.GetField(field);
    const char* s = f && f->GetNV() > 0 ? f->GetString(0) : nullptr;
    return s ? s : "";
}

// The first camera response of the record's make, model and version; -1
// when none matches.
int FindResponse(const DBRecord& rec)
{
    const char* make = TextOf(rec, PDBFmake);
    const char* model = TextOf(rec, PDBFmodel);
    const char* version = TextOf(rec, PDBFversion);
    for (int i = 0; i < gCamResponse.GetSize(); ++i) {
        const DBRecord& r = gCamResponse[i];
        if (!strcmp(ResponseText(r, CDBFmake), make) &&
            !strcmp(ResponseText(r, CDBFmodel), model) &&
            !strcmp(ResponseText(r, CDBFversion), version))
            return i;
    }
    return -1;
}

double GreenSum(const DBRecord& response)
{
    float c[6] = {0};
    const DBField* f = response.GetField(CDBFgreen);
    const int n = f ? f->Get(c, 6) : 0;
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += c[i];
    return s;
}

// Multiplies the response's colour coefficients by m.
void ScaleResponse(DBRecord* response, double m)
{
    for (int field : {CDBFred, CDBFgreen, CDBFblue}) {
        float c[6] = {0};
        const DBField* f = response->GetField(field);
        const int n = f ? f->Get(c, 6) : 0;
        for (int i = 0; i < n; ++i)
            c[i] = (float)(c[i] * m);
        if (n > 0)
            response->SetField(field, c, n);
    }
}

// Offers the correction to the camera's matching response, scaled by f
// (OK) or f / s ("Replace") when the user agrees.
void OfferResponse(const DBRecord& rec, float f, bool temporary)
{
    const int i = FindResponse(rec);
    if (i < 0)
        return;
    DBRecord& response = gCamResponse[i];
    const double s = GreenSum(response);
    const bool replace = OfferReplace(s, temporary);
    const wxString make = wxString::FromUTF8(ShortMake(TextOf(rec, PDBFmake)).c_str());
    const wxString model = wxString::FromUTF8(TextOf(rec, PDBFmodel));
    const wxString message = wxString::Format(_("Done.  %s %4g factor to the %s %s response?"),
                                              replace ? _("Add") : _("Apply"), f, make, model);
    const wxString labels[4] = {_("OK"), replace ? _("Replace") : wxString(), _("No"),
                                _("Cancel")};
    gConfirmResponse = asker().AskQuestion(_("Confirm"), message, "wxART_QUESTION",
                                           QB_OK | QB_CANCEL | (replace ? QB_YES : 0),
                                           replace ? QB_YES : 0, labels);
    double m;
    if (gConfirmResponse == QB_ANSWER_OK)
        m = f;
    else if (replace && gConfirmResponse == QB_ANSWER_YES)
        m = f / s;
    else
        return;
    ScaleResponse(&response, m);
    dmessagef(DMCinfo, __FILE__, __LINE__, "Applied correction of %4g to %s %s", m,
              TextOf(rec, PDBFmake), TextOf(rec, PDBFmodel));
}

// Calibrates the record: asks for the luminance, scales StoNits and
// offers the response correction. false abandons the edit.
bool CalibrateRecord(EditTarget& target, const Calibration& c)
{
    wxString typed;
    gConfirmResponse = asker().AskLine(_("Luminance"), _("Enter correct luminance (cd/m2)"),
                                       wxString::Format("%4g", c.measured), &typed);
    double luminance = 0;
    if (gConfirmResponse != QB_ANSWER_OK || !ReadLuminance(typed.utf8_str().data(), &luminance))
        return false;
    const float f = CalibrationFactor(luminance, c.measured);
    const int field = target.Field(PDBFstonits);
    if (f <= 0 || !FactorMatters(f) || field < 0)
        return false;
    // An unusable stored factor counts as unset.
    float stored = PDBgetField(target.Record(), PDBFstonits).GetFloat(0);
    if (!(std::isfinite(stored) && stored > 0))
        stored = 1;
    if (!target.Record().SetField(field, stored * f))
        return false;
    OfferResponse(target.Record(), f, c.temporary);
    return true;
}

int PanoProgress(const char* message, int percent)
{
    return reportProgress(message, percent) ? 1 : 0;
}

} // namespace

bool Imager::Calibrate()
{
    PImageRing* ir = ring.Current();
    if (!Ready() || !imagePanel->rect_shown() || ir->SomeSelected() < 1 || !ir->IsHDR())
        return false;
    Calibration c;
    c.measured = (float)ir->AvgLuminance(nullptr);
    if (!(c.measured > 0) || !std::isfinite(c.measured))
        return false;
    // Only temporary results carry a close hook.
    c.temporary = ir->closecb != nullptr;
    StopShow();
    EditTarget target(*ir, BrowserRecI(), "Calibrate");
    if (!CalibrateRecord(target, c)) {
        target.Abandon();
        return false;
    }
    if (CompleteEdit(target, ir) && gMain)
        gMain->EchoAction("Calibrated", 1);
    ir->UpdateRec(target.Record());
    Redraw();
    return true;
}

PPanorama* CurrentPanorama()
{
    static std::unique_ptr<PPanorama> made;
    if (!gCurPano) {
        made.reset(new PPanorama);
        gCurPano = made.get();
    }
    return gCurPano;
}

bool Imager::LinkPano(bool origin)
{
    PImageRing* ir = ring.Current();
    if (!Ready() || ir->SomeSelected() < 0)
        return false;
    PPanorama* pano = CurrentPanorama();
    if (!imagePanel->rect_shown()) {
        pano->ClearPano();
        Redraw();
        return true;
    }
    _ImgRect r;
    if (!ir->GetOrigSelection(&r))
        return false;
    pano->progress = PanoProgress;
    AskOverViewer overThis;
    ProgressRun run(origin ? "Pano Orig" : "Pano Dest");
    if (origin)
        return pano->LinkOrig(ir->GetRec(), &r) || run.Fail("The origin anchor was not set.");
    if (!pano->LinkDest(ir->GetRec(), &r))
        return run.Fail("The images were not joined.");
    ir->ClearSelection();
    Redraw();
    return true;
}
