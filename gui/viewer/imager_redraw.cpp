// The viewer's central refresh and its menu state rules.
#include <cmath>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "fclegend.h"
#include "fullscreen.h"
#include "histogram.h"
#include "imagepanel.h"
#include "imager.h"
#include "pmainw.h"
#include "ppano.h"
#include "quorvex.h"
#include "viewerids.h"
#include "viewersync.h"

// The panorama under construction; made by the panorama command.
PPanorama* gCurPano = nullptr;

void Imager::Redraw()
{
    if (inRedraw) {
        redrawAgain = true;
        return;
    }
    inRedraw = true;
    do {
        redrawAgain = false;
        RedrawOnce();
    } while (redrawAgain && !closeAfterRedraw);
    inRedraw = false;
    if (closeAfterRedraw) {
        closeAfterRedraw = false;
        Close(false);
    }
}

void Imager::RedrawOnce()
{
    PImageRing* ir = ring.Current();
    if (!Ready()) {
        imagePanel->Wipe();
        imagePanel->Refresh();
        ShowNoPicture();
        return;
    }
    const int bi = BrowserRecI();
    if (bi >= 0)
        ir->UpdateRec(gMain->context()->Display()[bi]);
    // Before the yield below, whose paint would show what was decoded.
    FollowFile(ir);
    preempted = false;
    ResyncToImage();
    UpdateImageButtons();
    if (ir != ring.LastShown())
        set_status(_("Loading..."));
    // The text is painted before the image loads; user input waits.
    if (ir != ring.LastPainted())
        wxSafeYield(this, true);
    if (ir != ring.Current() || !Ready()) {
        // The yield closed or moved the image: the later Redraw shows it.
        redrawAgain = true;
        return;
    }
    hdr = LoadShown(ir) && ir->IsHDR();
    ShowHdrControls(hdr);
    wxWindow* inUse = fullScreen ? (wxWindow*)fullPanel : imagePanel;
    inUse->Refresh();
    inUse->Update();
    ring.MarkShown();
    if (!Ready())
        return;
    if (slidesLeft == 0)
        SelectImage(false);
    ShowStatusText();
    UpdateHistogram(-1);
    UpdateFCLegend(0);
    update_gui();
}

void Imager::ShowHdrControls(bool on)
{
    for (wxWindow* w : std::initializer_list<wxWindow*>{expLabel, expStepper, expValue, autoBox,
                                                        localBox, humanBox})
        w->Enable(on);
    viewMenu->Enable(VID_FALSE_COLOR, on);
    if (on) {
        UpdateExpSettings();
        return;
    }
    expValue->SetLabel(wxEmptyString);
    // No exposure mode applies to an ordinary picture (its first render
    // drops the image's), so the greyed boxes read unchecked from the first
    // showing on.
    for (wxCheckBox* box : {autoBox, localBox, humanBox})
        box->SetValue(false);
}

// An HDR picture's samples are luminance; an 8-bit picture's are only
// once its record knows the sample-to-nits factor (from calibration or the
// file). Without it, the mean is of display values and has no unit.
static bool LuminanceIsAbsolute(PImageRing* ir)
{
    if (ir->IsHDR())
        return true;
    const DBField& f = PDBgetField(ir->GetRec(), PDBFstonits);
    const float v = f.GetNV() > 0 ? f.GetFloat(0) : 0.f;
    return v > 0 && std::isfinite(v);
}

// The selection's luminance and corners, or the capture date.
void Imager::ShowStatusText()
{
    PImageRing* ir = ring.Current();
    // A failed open is told once, over the picture it left shown and
    // before what else the line would say; never over another picture.
    if (!openFailures.Empty()) {
        const bool over = failuresOver == ir;
        if (over)
            set_status(wxString::FromUTF8(openFailures.Text()));
        openFailures.Clear();
        if (over)
            return;
    }
    _ImgRect r;
    if (imagePanel->rect_shown() && ir->GetOrigSelection(&r)) {
        const double lum = ir->AvgLuminance(nullptr);
        const wxString corners = wxString::Format("(%d,%d)/(%d,%d)", r.xleft, r.ytop, r.xright, r.ybottom);
        wxString text = LuminanceIsAbsolute(ir)
                            ? wxString::Format("%.3g cd/m2 ", lum) + corners
                            : wxString::Format(_("Relative luminance %.3g "), lum) + corners;
        // Pano Orig and Pano Dest would otherwise stay off without a word;
        // first, as a narrow window cuts the line's end.
        if (AnchorTooLarge(ir->GetOWidth(), ir->GetOHeight(), r))
            text = _("Too big for Pano (8% max): ") + text;
        set_status(text);
        return;
    }
    // The private-edit notice stays until another image shows.
    if (privateNoticeFor == ir) {
        set_status(PrivateEditStatus());
        return;
    }
    privateNoticeFor = nullptr;
    const DBField& date = PDBgetField(ir->GetRec(), PDBFcapdate);
    char buf[64] = "";
    if (date.GetNV() > 0 && PDBformatDate(buf, sizeof buf, date))
        set_status(wxString::FromUTF8(buf));
    else
        set_status(wxEmptyString);
}

void Imager::ShowNoPicture()
{
    // A viewer that never showed a picture keeps its first texts; an
    // image that is not ready keeps its own.
    if ((!picturesShown && openFailures.Empty()) || ring.Current())
        return;
    fileName->SetLabel(wxString::FromUTF8(openFailures.Names()));
    title.clear();
    caption.clear();
    // The one record whose file failed keeps its own title and caption in
    // view; there is no picture to save a typed one to.
    if (const DBRecord* only = openFailures.Only()) {
        update_title(*only);
        update_album(*only);
    }
    ShowTitleOrCaption();
    titleText->SetEditable(false);
    ShowHdrControls(false);
    autoBox->SetValue(false);
    localBox->SetValue(false);
    humanBox->SetValue(false);
    set_status(wxString::FromUTF8(openFailures.Text()));
    SetTitle(_("Image"));
}

void Imager::ResyncToImage()
{
    picturesShown = true;
    PImageRing* ir = ring.Current();
    char name[8192] = "";
    PDBgetField(ir->GetRec(), PDBFfile).Get(name, sizeof name, 0);
    fileName->SetLabel(wxString::FromUTF8(name));
    titleText->SetEditable(true);
    PImageRing* last = ring.LastShown();
    if (syncView && last && last != ir) {
        SyncViewSettings(ir, last);
        imagePanel->adjust_positions();
    }
    // Selects without applying.
    zoomChoice->SetSelection(ir->IsZoomToFit() ? ZOOM_FIT_INDEX
                                               : ClosestZoomIndex(ir->GetZoom(nullptr), 0));
    const int mode = UpdateExpSettings();
    autoBox->SetValue(mode & PEMauto);
    localBox->SetValue(mode & PEMlocal);
    humanBox->SetValue(mode & PEMhuman);
    UpdateWindowTitle();
}

void Imager::UpdateWindowTitle()
{
    const int n = ring.Count();
    if (n == 1)
        SetTitle(_("Image"));
    else
        SetTitle(wxString::Format(_("Image %d (of %d)"), ring.Index(nullptr) + 1, n));
}

ApplyFacts Imager::CurrentFacts()
{
    PImageRing* ir = ring.Current();
    ApplyFacts f;
    f.ready = ir->Ready();
    f.nframes = f.ready ? ir->GetNFrames() : 1;
    // A picture that cannot be loaded (its file gone) offers nothing.
    if (f.nframes < 0) {
        f.ready = false;
        f.nframes = 1;
    }
    if (!f.ready || f.nframes > 1)
        return f;
    const DBRecord& rec = ir->GetRec();
    f.partSelected = imagePanel->rect_shown() && ir->SomeSelected() > 0;
    f.storedWidth = ir->GetOWidth();
    f.storedHeight = ir->GetOHeight();
    f.hdr = ir->IsHDR();
    if (f.partSelected && ir->GetOrigSelection(&f.storedSelection)) {
        if (f.hdr)
            f.selectionLuminance = ir->AvgLuminance(nullptr);
        f.panoOrigAccepts = gCurPano && gCurPano->CheckOrig(rec, &f.storedSelection);
        f.panoDestAccepts = gCurPano && gCurPano->CheckDest(rec, &f.storedSelection);
    }
    f.cropNarrows = ir->CropRect(nullptr);
    f.redEyeValues = PDBgetField(rec, PDBFredeye).GetNV();
    f.spotValues = PDBgetField(rec, PDBFspotexp).GetNV();
    f.panoMembers = gCurPano ? gCurPano->GetNMembers() : 0;
    return f;
}

void Imager::SetApplyItem(int id, int state)
{
    if (const char* label = ApplyItemLabel(id, state))
        applyMenu->SetLabel(id, wxGetTranslation(label));
    applyMenu->Enable(id, state != 0);
}

void Imager::update_gui()
{
    PImageRing* ir = ring.Current();
    if (!ir)
        return;
    const ApplyFacts f = CurrentFacts();
    const ApplyStates s = ComputeApplyStates(f);
    frameStepper->Enable(f.nframes != 1);
    double period = 0;
    const int kind = f.ready && f.nframes > 1 ? ir->GetFrameType(&period) : 0;
    const bool playable =
        (kind == IFTtimed || kind == IFTloop || kind == IFTpingpong) && period != 0;
    viewMenu->Enable(VID_PLAY, s.AllZero() && playable);
    viewMenu->Check(VID_FALSE_COLOR, ir->FalseColorIsOn());
    viewMenu->Enable(ID_SLIDE_SHOW, ring.Count() > 1);
    SetApplyItem(VID_CROP, s.crop);
    SetApplyItem(VID_RED_EYE, s.redEye);
    SetApplyItem(VID_SPOT_METER, s.spot);
    SetApplyItem(VID_PANO_ORIG, s.panoOrig);
    SetApplyItem(VID_PANO_DEST, s.panoDest);
    SetApplyItem(VID_CALIBRATION, s.calibration);
}
