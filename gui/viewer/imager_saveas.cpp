// The viewer's Save As: the options asked, the pixels produced by the
// path they select, the file written through the exchange layer and the
// catalog told about it.
#include "guiops.h"
#include "imager.h"
#include "pmainw.h"
#include "viewersave.h"

bool Imager::SaveImage()
{
    if (!Ready())
        return false;
    StopShow();
    PImageRing* ir = ring.Current();
    DBRecord rec(ir->GetRec());
    if (!gExchange || !gExchange->saveImage(&rec, nullptr))
        return false;
    UpdateSaved(rec);
    ir->closecb = nullptr;
    Redraw();
    return true;
}

bool Imager::SaveMapOriginal(DBRecord*) { return false; }
bool Imager::SaveCropOrientOriginal(DBRecord*) { return false; }
bool Imager::SaveZoomOriginal(DBRecord*) { return false; }
bool Imager::SaveMapImage(DBRecord*) { return false; }
bool Imager::SaveRenderImage(DBRecord*) { return false; }

void Imager::UpdateSaved(const DBRecord& saved)
{
    PImageRing* ir = ring.Current();
    if (!ir)
        return;
    ir->ClearSelection();
    ir->SetZoomToFit();
    ir->UpdateRec(saved);
}
