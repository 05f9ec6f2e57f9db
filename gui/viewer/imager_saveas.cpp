// The viewer's Save As: the options asked, the pixels produced by the
// path they select, the file written through the exchange layer and the
// catalog told about it.
#include <sys/stat.h>
#include <unistd.h>

#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "guiops.h"
#include "imagepanel.h"
#include "imager.h"
#include "pfileid.h"
#include "pmainw.h"
#include "savedcatalog.h"
#include "tempresult.h"
#include "saveoptions.h"
#include "viewersave.h"

namespace {

int RecordQuality(const DBRecord& rec)
{
    const DBField& q = PDBgetField(rec, PDBFquality);
    // A record without a quality counts as 90. SaveImage compares the dialog's answer with this
    // same figure, so leaving 90 untouched adds no quality field.
    return q.GetNV() > 0 ? q.GetInt(0) : 90;
}

bool HasField(const DBRecord& rec, PDBFieldID id)
{
    return PDBgetField(rec, id).GetNV() > 0;
}

// Compares device and inode, not text, so two spellings of a path or a link to the file still
// match. A path that cannot be examined matches nothing.
bool SamePath(const char* a, const char* b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The temporary result's file; empty for an ordinary image.
std::string TemporaryFile(const PImageRing& ir)
{
    char path[1024];
    // The close callback is what marks an image as a temporary result; a record whose file cannot
    // be found gives an empty string too.
    if ((ir.closecb != PIsaveDelete && ir.closecb != PDeleteTempImage) ||
        !PcurrentFile(path, sizeof path, ir.GetRec()))
        return std::string();
    return path;
}

SaveFacts OptionFacts(PImageRing* ir)
{
    const DBRecord& rec = ir->GetRec();
    SaveFacts f;
    f.zoom = ir->GetZoom(nullptr);
    f.hdr = ir->IsHDR();
    f.turned = !ir->GetOrientation().IsNoop();
    f.cropped = ir->CropRect(nullptr);
    f.redEye = HasField(rec, PDBFredeye);
    f.spots = HasField(rec, PDBFspotexp);
    f.selection = ir->SomeSelected() > 0;
    return f;
}

SavePathFacts PathFacts(PImageRing* ir, bool qualityKept)
{
    SavePathFacts f;
    f.qualityKept = qualityKept;
    f.hdr = ir->IsHDR();
    f.grey = formatIsGrayscale(ir->GetRec()) && !f.hdr;
    f.lossy = ir->IsLossy();
    // One call gives both facts: it returns the mode bits and fills in the multiplier.
    f.autoExposure = (ir->GetExposure(&f.multiplier) & (PEMauto | PEMlocal)) != 0;
    f.spots = HasField(ir->GetRec(), PDBFspotexp);
    return f;
}

} // namespace

// The options dialog; false on Cancel.
static bool AskSaveOptions(wxWindow* parent, const SaveOptionMasks& masks, int* quality,
                           int* options)
{
    SaveOptions dialog(parent, SAVE_OPTIONS_ID, _("Save Options"), wxDefaultPosition,
                       wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.set_quality(*quality, true);
    dialog.set_save_options(masks.forceOn, masks.forceOff, SOB_ALL);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK) {
        // Whatever ended the dialog other than OK is recorded as Cancel.
        gConfirmResponse = wxID_CANCEL;
        return false;
    }
    *quality = dialog.get_quality();
    *options = dialog.get_save_options();
    return true;
}

// Asks for the options, has SaveByPath write the file from a working copy of the record, then lets
// FinishSave settle the image's state. False means cancelled as well as failed, and CheckSave
// passes that on to its caller.
bool Imager::SaveImage()
{
    if (!Ready())
        return false;
    StopShow();
    AskOverViewer overThis;
    PImageRing* ir = ring.Current();
    DBRecord rec(ir->GetRec());
    // The image's record as it was, put back if the save fails after the crop below has been
    // applied.
    const DBRecord kept(ir->GetRec());
    const int recQuality = RecordQuality(rec);
    int quality = recQuality, options = 0;
    if (!AskSaveOptions(this, SaveMasks(OptionFacts(ir)), &quality, &options))
        return false;
    if (quality != recQuality)
        rec.SetField(PDBfieldIndex(rec, PDBFquality), quality);
    // Read before saving, because UpdateSaved gives the image the saved record and the temporary
    // file could no longer be found through it.
    const std::string temporary = TemporaryFile(*ir);
    if (options & SOB_SELECTION) {
        _ImgRect sel;
        if (!ir->GetOrigSelection(&sel)) {
            dmessage(DMCparameter, "Cannot get image selection!", __FILE__, __LINE__);
            return false;
        }
        if (gMainWindow)
            gMainWindow->SelectNone();
        const int crop[4] = {sel.xleft, sel.ytop, sel.xright, sel.ybottom};
        rec.SetField(PDBfieldIndex(rec, PDBFcrop), crop, 4);
        // The selection becomes the crop of the image itself before the path is chosen: corners
        // (100,50)/(300,250) are stored as 100, 50, 300, 250. SOB_ORIENT_CROP then has it treated
        // as any other crop.
        ir->UpdateRec(rec);
        options |= SOB_ORIENT_CROP;
    }
    imagePanel->force_refresh();
    // Quality counts as kept unless it was lowered: with 90 in the record, 95 passes true and 80
    // passes false.
    if (!SaveByPath(&rec, options, quality >= recQuality)) {
        ir->UpdateRec(kept);
        Redraw();
        return false;
    }
    FinishSave(temporary, options);
    return true;
}

bool Imager::SaveByPath(DBRecord* rec, int options, bool qualityKept)
{
    PImageRing* ir = ring.Current();
    bool zoomTo100 = false;
    // The choice rests on the options and facts alone; a 1:1 zoom it calls for is set on the image
    // before the chosen path runs.
    const SavePath path = ChooseSavePath(options, PathFacts(ir, qualityKept), &zoomTo100);
    if (zoomTo100)
        ir->SetZoomRatio(1, 1);
    switch (path) {
    case SAVE_COPY:
        return SaveCopy(rec);
    case SAVE_CROP_ORIENT_ORIGINAL:
        return SaveCropOrientOriginal(rec);
    case SAVE_ZOOM_ORIGINAL:
        return SaveZoomOriginal(rec);
    case SAVE_MAP_ORIGINAL:
        return SaveMapOriginal(rec);
    case SAVE_MAP_IMAGE:
        return SaveMapImage(rec);
    default:
        return SaveRenderImage(rec);
    }
}

bool Imager::SaveCopy(DBRecord* rec)
{
    const int crop = PDBfieldIndex(*rec, PDBFcrop);
    // A negative index means the record has no crop field to clear.
    if (crop >= 0)
        rec->ClearField(crop);
    if (!gExchange || !gExchange->saveImage(rec, nullptr, offeredSaveName(*rec)))
        return false;
    // Reached only once the file is written, so a failed copy leaves the catalog and the image's
    // record alone.
    UpdateSaved(*rec);
    return true;
}

// A temporary result's file goes once the image lives in another file;
// saved onto itself it stays.
void Imager::FinishSave(const std::string& temporary, int options)
{
    PImageRing* ir = ring.Current();
    char saved[1024];
    if (!temporary.empty() && !(PcurrentFile(saved, sizeof saved, ir->GetRec()) &&
                                SamePath(saved, temporary.c_str()))) {
        if (unlink(temporary.c_str()) != 0)
            dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot delete temp image '%s'",
                      temporary.c_str());
    }
    // The image is no longer temporary: CheckSave stops asking about it and TemporaryFile returns
    // an empty string for it.
    ir->closecb = nullptr;
    double m = 1;
    // After an HDR save a fixed exposure goes back to 1.0, while automatic and local exposure stay
    // as they are.
    if ((options & SOB_HDR) && !(ir->GetExposure(&m) & (PEMauto | PEMlocal)))
        ir->SetExposure(1.0);
    if (gMainWindow) {
        gMainWindow->Redraw();
        // The main window's reload of its folder takes the focus, and a
        // window manager brings it to the front: the viewer's command
        // leaves the viewer there.
        if (IsShown())
            Raise();
    }
    Redraw();
}

void Imager::UpdateSaved(const DBRecord& saved)
{
    // Registered first, so the saved record is reported even when no image is current.
    RegisterSavedRecord(saved);
    PImageRing* ir = ring.Current();
    if (!ir)
        return;
    // Selection and zoom were set on the picture as it was before the save, so both are reset
    // before the saved record takes over.
    ir->ClearSelection();
    ir->SetZoomToFit();
    ir->UpdateRec(saved);
}
