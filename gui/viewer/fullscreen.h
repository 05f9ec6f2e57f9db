// The viewer's full-screen panel: the current image fitted to the whole
// window on black, rendered from a fresh view with default settings
// (zoom to fit, default exposure, no false colour), or the slide a
// full-screen show gave it, drawn as it was prepared.
//
// Invariants:
// 1. The picture is the panel's and replaced whole; its colour space is
//    the viewer's display space (sRGB without a viewer).
// 2. It is rendered anew when the current image is not the one last
//    painted, is marked for rendering, a refresh was forced, or the
//    panel's size changed.
#ifndef BV_FULLSCREEN_H
#define BV_FULLSCREEN_H

#include <cstdint>

#include <wx/panel.h>

#include "pimage.h"

class Imager;

class FailureReasons;
class PImageRing;

// What a failed rendering of ir reports: its file's name and the most
// severe error heard while it rendered.
wxString RenderFailureText(const FailureReasons& heard, const PImageRing* ir);

class ImageFullScrn : public wxPanel {
    wxDECLARE_DYNAMIC_CLASS(ImageFullScrn);

public:
    ImageFullScrn();
    ImageFullScrn(Imager* viewer, wxWindowID id);
    ~ImageFullScrn() override;

    _ImgStruct* img() { return &picture; }
    void force_refresh() { forceRefresh = true; }
    // Releases the picture's pixels.
    void Invalid();
    // Escape stops a counted show, else leaves full screen; other keys
    // go on.
    void OnKeyUp(wxKeyEvent& event);

    // Full renderings since the panel was made.
    int renders() const { return renderCount; }

private:
    void Init();
    bool NeedsRender(const wxSize& client) const;
    bool Render(const wxSize& client);
    void ReportFailure(const FailureReasons& heard);
    void OnPaint(wxPaintEvent& event);

    Imager* imgWin;
    _ImgStruct picture;
    bool forceRefresh;
    unsigned char matte[3];
    int renderCount;
};

#endif
