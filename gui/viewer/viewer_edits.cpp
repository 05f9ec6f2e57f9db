// The viewer's edits of the current record: crop, red-eye and spot-meter
// regions and reorientation, each one named change of the controller (or
// an edit of a private copy for a picture the browser does not show), and
// the Apply and Reorient items that run them and the calibration and
// panorama anchors of viewer_calibrate.cpp.
#include <algorithm>
#include <vector>

#include "dmessage.h"

#include "edittarget.h"
#include "guiops.h"
#include "imagepanel.h"
#include "imager.h"
#include "preorient.h"
#include "regions.h"
#include "viewerids.h"

namespace {

// What an edit refreshes after the record is applied to the picture.
enum EditFollowUp {
    FU_SELECTION = 1,       // the image's selection
    FU_PANEL_SELECTION = 2, // the rectangle the panel shows
    FU_POSITIONS = 4,       // the panel's scroll positions
    FU_THUMBNAIL = 8,       // the grid cell's thumbnail and the browser
    FU_INFO = 16,           // the Info dialog's picture
    FU_CHANGED = 32         // the viewer's changed flag
};

const unsigned kCropFollowUp =
    FU_SELECTION | FU_PANEL_SELECTION | FU_POSITIONS | FU_THUMBNAIL | FU_INFO | FU_CHANGED;
const unsigned kRegionFollowUp = FU_SELECTION | FU_PANEL_SELECTION | FU_CHANGED;
const unsigned kSpotFollowUp = FU_SELECTION | FU_CHANGED;
const unsigned kReorientFollowUp = FU_POSITIONS | FU_THUMBNAIL | FU_INFO | FU_CHANGED;

// The part of an edit that changes the record; false abandons the edit.
typedef bool (*RecordEdit)(EditTarget& target, PImageRing* ir, const void* data);

// What every edit does around its change: stops the show, finds the
// record, edits it, completes the change with its echo and gives the
// picture the record.
bool RunRecordEdit(Imager& viewer, const char* change, const char* echo, RecordEdit edit,
                   const void* data)
{
    PImageRing* ir = viewer.GetCurrentIR();
    viewer.StopShow();
    const int index = viewer.BrowserRecI();
    EditTarget target(*ir, index, change);
    if (!edit(target, ir, data)) {
        target.Abandon();
        return false;
    }
    if (viewer.CompleteEdit(target, ir) && gMain)
        gMain->EchoAction(echo, 1);
    ir->UpdateRec(target.Record());
    return true;
}

void FollowUp(Imager& viewer, unsigned what, int browserIndex)
{
    if (what & FU_SELECTION)
        viewer.GetCurrentIR()->ClearSelection();
    if (what & FU_PANEL_SELECTION)
        viewer.panel()->clear_selection();
    if (what & FU_POSITIONS)
        viewer.panel()->adjust_positions();
    viewer.Redraw();
    if ((what & FU_THUMBNAIL) && gMain && gMain->browser()) {
        BrowserOps* browser = gMain->browser();
        if (browserIndex >= 0)
            if (ThumbnailOps* cell = browser->thumbnail(browserIndex))
                cell->set_final(false);
        browser->Refresh(false);
    }
    if ((what & FU_INFO) && gInfo)
        gInfo->Redraw();
    if (what & FU_CHANGED)
        viewer.set_changed();
}

// The selection in stored pixels when the panel shows part of the picture
// selected and it lies inside the stored picture.
bool PartialSelection(Imager& viewer)
{
    PImageRing* ir = viewer.GetCurrentIR();
    return viewer.panel()->rect_shown() && ir->SomeSelected() >= 1;
}

bool StoredSelection(PImageRing* ir, _ImgRect* r)
{
    return ir->GetOrigSelection(r) && StoredRectValid(*r, ir->GetOWidth(), ir->GetOHeight());
}

bool SetCrop(EditTarget& target, PImageRing* ir, const void*)
{
    _ImgRect r;
    const int f = target.Field(PDBFcrop);
    if (f < 0 || !StoredSelection(ir, &r))
        return false;
    const int values[4] = {r.xleft, r.ytop, r.xright, r.ybottom};
    return target.Record().SetField(f, values, 4);
}

bool ClearList(EditTarget& target, PImageRing*, const void* field)
{
    const int f = target.Field(*static_cast<const PDBFieldID*>(field));
    if (f < 0)
        return false;
    target.Record().ClearField(f);
    return true;
}

// A region list of the record: red-eye or spot-metered rectangles.
struct RegionList {
    PDBFieldID field;
    int kept;            // values kept before a new rectangle
    bool fiftieth;       // a rectangle at most 1/25 of the picture
    const char* add;     // change name and echo of an append
    const char* addEcho;
    const char* clear;   // change name and echo of clearing the list
    const char* clearEcho;
    unsigned followUp;
};

const RegionList kRedEye = {PDBFredeye, REDEYE_KEPT, true, "Red-eye", "Removed red-eye in",
                            "No Red-eye", "Undid red-eye removal in", kRegionFollowUp};
const RegionList kSpots = {PDBFspotexp, SPOT_KEPT, false, "Spot-meter", "Spot-metered",
                           "No Spot-meter", "Undid spot-metering in", kSpotFollowUp};

bool AppendRegionEdit(EditTarget& target, PImageRing* ir, const void* data)
{
    const RegionList& list = *static_cast<const RegionList*>(data);
    _ImgRect r;
    const int f = target.Field(list.field);
    if (f < 0 || !StoredSelection(ir, &r) ||
        (list.fiftieth && SelectionAboveLimit(ir->GetOWidth(), ir->GetOHeight(), r)))
        return false;
    const std::vector<int> v =
        AppendRegion(PDBgetField(target.Record(), list.field), list.kept, r);
    return target.Record().SetField(f, v.data(), (int)v.size());
}

// Appends the selection to the list, or clears a list of at least one
// rectangle when nothing is selected.
bool EditRegions(Imager& viewer, const RegionList& list)
{
    if (!viewer.Ready())
        return false;
    bool done;
    if (PartialSelection(viewer))
        done = RunRecordEdit(viewer, list.add, list.addEcho, AppendRegionEdit, &list);
    else if (PDBgetField(viewer.GetCurrentIR()->GetRec(), list.field).GetNV() > 3)
        done = RunRecordEdit(viewer, list.clear, list.clearEcho, ClearList, &list.field);
    else
        return false;
    if (done)
        FollowUp(viewer, list.followUp, -1);
    return done;
}

bool ReorientEdit(EditTarget& target, PImageRing*, const void* command)
{
    return reorientRecord(&target.Record(), *static_cast<const PCommand*>(command));
}

const PDBFieldID kCropField = PDBFcrop;

} // namespace

wxString PrivateEditText()
{
    return _("This change is not stored: it lasts only while the image is open, because the "
             "main window does not show its record.");
}

wxString PrivateEditStatus()
{
    return _("Not stored: kept only while this image is open");
}

bool Imager::Crop()
{
    if (!Ready())
        return false;
    PImageRing* ir = ring.Current();
    const int index = BrowserRecI();
    bool done;
    if (PartialSelection(*this))
        done = RunRecordEdit(*this, "Crop", "Cropped", SetCrop, nullptr);
    else if (ir->CropRect(nullptr))
        done = RunRecordEdit(*this, "Uncrop", "Uncropped", ClearList, &kCropField);
    else
        return false;
    if (done)
        FollowUp(*this, kCropFollowUp, index);
    return done;
}

bool Imager::RedEye()
{
    return EditRegions(*this, kRedEye);
}

bool Imager::SpotMeter()
{
    return EditRegions(*this, kSpots);
}

bool Imager::Reorient(PCommand command)
{
    if (command == PC_NONE)
        return true;
    if (!Ready())
        return false;
    const int index = BrowserRecI();
    if (!RunRecordEdit(*this, "Reorient", "Reoriented", ReorientEdit, &command))
        return false;
    FollowUp(*this, kReorientFollowUp, index);
    return true;
}

bool Imager::CompleteEdit(EditTarget& target, const PImageRing* ir)
{
    if (target.Complete())
        return true;
    if (target.Shared() ||
        std::find(toldPrivate.begin(), toldPrivate.end(), ir) != toldPrivate.end())
        return false;
    // Nothing is stored and Undo is gone: the user must not believe
    // otherwise.
    toldPrivate.push_back(ir);
    privateNoticeFor = ir;
    const wxString text = PrivateEditText();
    set_status(PrivateEditStatus());
    dmessage(DMCwarning, text.mb_str(wxConvLibc), __FILE__, __LINE__);
    if (gMainWindow)
        gMainWindow->ShowMessage(text, false);
    return false;
}
