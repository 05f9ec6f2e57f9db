/*
 * Passes viewer requests on to one Imager frame, held by a weak reference that turns null when the
 * window is destroyed. OpenImager and the one-argument AddImage go through ShowViewer, which makes
 * the frame if needed and raises it; the other forwarding calls here do nothing without one.
 * InstallViewer makes the port reachable as gImager, and RemoveViewer undoes that.
 */
#include "viewerport.h"

#include <wx/menu.h>
#include <wx/utils.h>

#include "dialoghost.h"
#include "viewerids.h"

Imager* ViewerPort::ShowViewer()
{
    // Also taken after an earlier frame was destroyed, so the viewer can be opened again.
    if (!frame)
        frame = new Imager(MainFrameWindow());
    frame->Show(true);
    frame->Raise();
    return frame.get();
}

void ViewerPort::OpenImager(int index)
{
    wxBusyCursor busy;
    Imager* viewer = ShowViewer();
    viewer->OpenImages(index);
    viewer->Redraw();
}

bool ViewerPort::AddImage(const DBRecord& rec)
{
    Imager* viewer = ShowViewer();
    if (gMainWindow)
        gMainWindow->EnableCommand(ID_CLOSE_IMAGE, true);
    // A failure shows too: the viewer is in front, telling why.
    const bool added = viewer->AddImage(rec, false);
    viewer->Redraw();
    return added;
}

void ViewerPort::HideViewer()
{
    if (frame)
        frame->Hide();
}

void ViewerPort::CloseViewer()
{
    if (frame)
        frame->Close(false);
}

PImageRing* ViewerPort::GetCurrentIR()
{
    return frame ? frame->GetCurrentIR() : nullptr;
}

PImageRing* ViewerPort::MatchImage(const DBRecord& rec)
{
    return frame ? frame->MatchImage(rec) : nullptr;
}

void ViewerPort::Advance(int n)
{
    if (frame)
        frame->Advance(n);
}

void ViewerPort::Advance(const PImageRing* ir)
{
    if (frame)
        frame->Advance(ir);
}

// Without a frame no image is open that could refuse, so the answer is true.
bool ViewerPort::CloseImage(bool mayRefuse)
{
    return frame ? frame->CloseImage(mayRefuse) : true;
}

// Unlike the one-argument form, this one makes no frame: without one the image is not added and
// the result is false.
bool ViewerPort::AddImage(const DBRecord& rec, bool reconcile)
{
    return frame && frame->AddImage(rec, reconcile);
}

void ViewerPort::Redraw()
{
    if (frame)
        frame->Redraw();
}

void ViewerPort::ReloadAll()
{
    if (frame)
        frame->ReloadAll();
}

void ViewerPort::Reconcile()
{
    if (frame)
        frame->Reconcile();
}

void ViewerPort::SlideShow()
{
    if (frame)
        frame->SlideShow();
}

void ViewerPort::SetMenuItem(int id, const wxString& label, bool enable)
{
    wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    wxMenuItem* item = bar ? bar->FindItem(id) : nullptr;
    if (!item)
        return;
    item->SetItemLabel(label);
    item->Enable(enable);
}

bool ViewerPort::CloseImages(bool mayRefuse)
{
    return frame ? frame->CloseImages(mayRefuse) : true;
}

ViewerPort& TheViewer()
{
    // Built on the first call; each later call returns the same object, which RemoveViewer's
    // address comparison relies on.
    static ViewerPort port;
    return port;
}

void InstallViewer()
{
    gImager = &TheViewer();
    // Pano Orig is offered only for a panorama that exists.
    CurrentPanorama();
}

void RemoveViewer()
{
    // A different port set in the meantime stays installed.
    if (gImager == &TheViewer())
        gImager = nullptr;
}
