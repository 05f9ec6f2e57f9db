// The viewer's image ring: opening records, stepping, moving, closing and
// following the catalog and the browser.
#include <algorithm>

#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "bv_events.h"
#include "dialoghost.h"
#include "guiops.h"
#include "imagepanel.h"
#include "imager.h"
#include "openfailure.h"
#include "picache.h"
#include "pmainw.h"
#include "preorient.h"
#include "viewerids.h"

int Imager::OpenImages(int index)
{
    PContextState* state = gMain ? gMain->context() : nullptr;
    if (!state)
        return 0;
    const bool anySelected = state->TotalSelected() > 0;
    if (!anySelected && index < 0)
        return 0;
    openFailures.Clear();
    int count = 0;
    PImageRing* show = nullptr;
    if (anySelected) {
        for (int i = 0; state->NextSelected(&i) && i < state->Display().GetSize(); ++i)
            if (AddRecord(state->Display()[i])) {
                ++count;
                if ((!show && index < 0) || i == index)
                    show = ring.Current();
            }
    } else if (index < state->Display().GetSize() && AddRecord(state->Display()[index])) {
        ++count;
        show = ring.Current();
    }
    if (!show)
        show = ring.Current();
    ring.AdvanceTo(show);
    failuresOver = ring.Current();
    if (gMainWindow)
        gMainWindow->EnableCommand(ID_CLOSE_IMAGE, true);
    return count;
}

bool Imager::AddImage(const DBRecord& rec, bool reconcile)
{
    (void)reconcile;
    openFailures.Clear();
    return AddRecord(rec);
}

bool Imager::AddRecord(const DBRecord& rec)
{
    DBRecord copy(rec);
    // The catalog's record, else the shadow catalog's, fills the copy;
    // both kinds of caller get the same lookup.
    const bool found = gMain && gMain->catalog()->Reconcile(&copy);
    // A file changed since its record was read is shown with its own
    // facts (date, size), never another picture's; the catalog and the
    // grid take them too.
    if (PrereadChanged(&copy) && gMain && gMain->RereadChangedFiles() > 0)
        gMain->BrowserRedraw();
    if (PImageRing* ir = ring.Match(copy)) {
        ring.AdvanceTo(ir);
        return true;
    }
    const FailureReasons heard;
    const FileStamp before = StampOf(copy);
    PImageRing* ir = new PImageRing(copy, nullptr);
    // A file whose picture cannot be decoded (cut short, of hostile size)
    // is refused here rather than shown as a failure later.
    if (!ir->Ready() || !ir->CheckLoad()) {
        delete ir;
        openFailures.Add(copy, heard.Worst());
        failuresOver = ring.Current();
        return false;
    }
    if (found)
        ir->UpdateRec(copy);
    readFiles.Note(ir, before);
    return AddImage(ir);
}

void Imager::FollowFile(PImageRing* ir)
{
    if (!readFiles.Changed(ir, StampOf(ir->GetRec())))
        return;
    // The new picture comes with its own facts (date, size), never the
    // ones of the picture that was there; the catalog and grid take them.
    DBRecord copy(ir->GetRec());
    if (PrereadChanged(&copy)) {
        ir->UpdateRec(copy);
        if (gMain && gMain->RereadChangedFiles() > 0)
            gMain->BrowserRedraw();
    }
    ir->Reload();
}

bool Imager::LoadShown(PImageRing* ir)
{
    const FailureReasons heard;
    if (ir->CheckLoad())
        return true;
    // A file gone since its picture was read is told as one that cannot
    // be read, each time it is shown, and never as the picture it was.
    if (failuresOver != ir)
        openFailures.Clear();
    openFailures.Add(ir->GetRec(), heard.Worst());
    failuresOver = ir;
    return false;
}

bool Imager::AddImage(PImageRing* ir)
{
    StopShow();
    ir->SetDisplaySpace(&displaySpace, 32, 100);
    ring.Insert(ir);
    SetPositionItem();
    return true;
}

void Imager::SetPositionItem()
{
    applyMenu->Enable(VID_SET_POSITION, ring.Count() > 1);
}

void Imager::Spin(bool forward)
{
    if (!ring.Step(forward))
        return;
    imagePanel->adjust_positions();
    Redraw();
    if (gMain)
        gMain->SelectUpdate();
}

void Imager::Reposition(int n)
{
    if (ring.Count() < 2 || n == 0)
        return;
    StopShow();
    if (ring.Reposition(n))
        Redraw();
}

void Imager::AskPosition()
{
    const int count = ring.Count();
    if (count < 2)
        return;
    const int current = ring.Index(nullptr);
    int position = -1;
    gConfirmResponse = asker().AskPosition(count - 1, current, &position);
    if (gConfirmResponse == QB_ANSWER_OK && position >= 0 && position < count &&
        position != current)
        Reposition(position - current);
}

bool Imager::CloseImage(bool mayRefuse)
{
    PImageRing* ir = ring.Current();
    if (!ir)
        return true;
    StopShow();
    if (!ir->CloseImage(mayRefuse))
        return false;
    // A later image may be made at the same address.
    toldPrivate.erase(std::remove(toldPrivate.begin(), toldPrivate.end(), ir), toldPrivate.end());
    if (privateNoticeFor == ir)
        privateNoticeFor = nullptr;
    readFiles.Forget(ir);
    // Unlinked before it is deleted: deleting a view deletes its ring.
    delete ring.TakeCurrent();
    SetPositionItem();
    return true;
}

bool Imager::CloseImages(bool mayRefuse)
{
    while (ring.Current())
        if (!CloseImage(mayRefuse))
            return false;
    return true;
}

bool Imager::CheckSave()
{
    if (!Ready())
        return false;
    if (!ring.Current()->closecb) {
        gConfirmResponse = 1;
        return true;
    }
    if (ring.Current() != ring.LastShown())
        Redraw();
    AskOverViewer overThis;
    gConfirmResponse = asker().AskMessage(_("Save Image"), _("Do you wish to save this image?"),
                                          QB_YES | QB_NO);
    return gConfirmResponse == QB_ANSWER_YES && SaveImage();
}

// rec without the fields a user edits, so that a catalog lookup goes by
// the file's identity alone.
static DBRecord WithoutUserFields(const DBRecord& rec)
{
    DBRecord copy(rec);
    for (int i = 0; i < copy.GetNFields(); i++) {
        const DBFDetails* d = copy.GetFieldDetails(i);
        if (d && (d->flags & DBF_USER))
            copy.ClearField(i);
    }
    return copy;
}

bool Imager::Reconcile(PImageRing* ir)
{
    if (!ir || !gMain)
        return false;
    DBRecord copy(ir->GetRec());
    if (gMain->catalog()->Reconcile(&copy))
        return ir->UpdateRec(copy);
    // A catalog that keeps duplicates matches on the edited fields too, so
    // an image whose title or keywords changed under it (an undo, another
    // window) is found again by its identity, its edits taken from there.
    copy = WithoutUserFields(ir->GetRec());
    if (!gMain->catalog()->Reconcile(&copy))
        return false;
    return ir->UpdateRec(copy);
}

void Imager::Reconcile()
{
    PImageRing* cur = ring.Current();
    if (!cur)
        return;
    for (PImageRing* p = cur->GetNext(); p != cur; p = p->GetNext())
        Reconcile(p);
    Reconcile(cur);
    imagePanel->force_refresh();
    Redraw();
}

void Imager::Reload()
{
    StopShow();
    PImageRing* cur = ring.Current();
    if (!cur)
        return;
    imagePanel->Invalid(nullptr);
    Reconcile(cur);
    readFiles.Note(cur, StampOf(cur->GetRec()));
    if (cur->Reload())
        Redraw();
}

void Imager::ReloadAll()
{
    PImageRing* cur = ring.Current();
    if (!cur)
        return;
    for (PImageRing* p = cur->GetNext(); p != cur; p = p->GetNext()) {
        Reconcile(p);
        readFiles.Note(p, StampOf(p->GetRec()));
        p->Reload();
    }
    Reload();
}

int Imager::BrowserRecI() const
{
    if (!Ready() || !gMain)
        return -1;
    return gMain->context()->FindI(ring.Current()->GetRec());
}

// The catalog context, and the list view through the main frame.
static void DeselectAll(PContextState* state)
{
    state->SelectNone();
    if (gMainWindow)
        gMainWindow->SelectNone();
}

void Imager::SelectImage(bool)
{
    if (!Ready() || ring.Current() != ring.LastShown() || !gMain)
        return;
    PContextState* state = gMain->context();
    const int i = BrowserRecI();
    if (i < 0) {
        if (state->TotalSelected() > 0) {
            DeselectAll(state);
            gMain->SelectUpdate();
        }
        return;
    }
    if (loneRecord(state) == &state->Display()[i])
        return;
    DeselectAll(state);
    gMain->SelectAndUpdate(i, true);
}
