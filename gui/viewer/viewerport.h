// The viewer as the core sees it (ImagerOps of guiops.h): one object set
// as gImager at start-up, which makes the Imager frame on the first
// OpenImager or AddImage and afterwards shows and raises it. Until then
// Exists() is false and the ring calls do nothing.
#ifndef BV_VIEWERPORT_H
#define BV_VIEWERPORT_H

#include "guiops.h"
#include "imager.h"

#include <wx/weakref.h>

class ViewerPort : public ImagerOps {
public:
    bool Exists() const override { return frame.get() != nullptr; }
    void OpenImager(int index) override;
    bool AddImage(const DBRecord& rec) override;
    PImageRing* GetCurrentIR() override;
    PImageRing* MatchImage(const DBRecord& rec) override;
    void Advance(int n) override;
    void Advance(const PImageRing* ir) override;
    bool CloseImage(bool mayRefuse) override;
    bool AddImage(const DBRecord& rec, bool reconcile) override;
    void Redraw() override;
    void ReloadAll() override;
    void Reconcile() override;
    // Starts a show of the viewer's ring, or stops the running one.
    void SlideShow() override;
    // HDR and panorama building live in hdrcommand_merge.cpp and
    // panocommand.cpp.
    bool makeHDR() override;
    bool makePano(ParentWindow from) override;
    void SetMenuItem(int id, const wxString& label, bool enable) override;

    bool CloseImages(bool mayRefuse) override;
    bool Ready() override { return frame && frame->Ready(); }
    void HideViewer() override;
    void CloseViewer() override;

    // The frame; null before the first OpenImager or AddImage.
    Imager* Viewer() const { return frame.get(); }

private:
    // Makes the frame when there is none, shows and raises it.
    Imager* ShowViewer();

    wxWeakRef<Imager> frame;
};

// The program's viewer port, installed as gImager; InstallViewer sets it
// (and makes the panorama under construction),
// RemoveViewer clears gImager when it is this port.
ViewerPort& TheViewer();
void InstallViewer();
void RemoveViewer();

#endif
