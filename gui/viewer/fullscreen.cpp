/*
 * Paints the viewer's current image fitted to the panel, and keeps the rendered pixels so that a
 * plain repaint need not render again. OnPaint asks NeedsRender, lets Render rebuild the picture
 * when it must, then draws it and tells the viewer through mark_drawn which image is on screen.
 * NeedsRender compares against that mark, so the two calls belong together.
 */
#include "fullscreen.h"

#include <memory>

#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/utils.h>

#include "displaybitmap.h"
#include "dmessage.h"
#include "imager.h"
#include "openfailure.h"
#include "viewerids.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(ImageFullScrn, wxPanel);

// Leaves imgWin null and creates no window, as wxWidgets' run-time class creation expects.
ImageFullScrn::ImageFullScrn()
{
    Init();
}

ImageFullScrn::ImageFullScrn(Imager* viewer, wxWindowID id)
{
    Init();
    imgWin = viewer;
    CreateThen(Create(viewer, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS,
                      "panel"),
               [this] {
                   SetBackgroundColour(*wxBLACK);
                   // wxAutoBufferedPaintDC requires this style; the handler then has to paint the
                   // whole background itself.
                   SetBackgroundStyle(wxBG_STYLE_PAINT);
                   Bind(wxEVT_PAINT, &ImageFullScrn::OnPaint, this);
                   Bind(wxEVT_KEY_UP, &ImageFullScrn::OnKeyUp, this);
               });
}

ImageFullScrn::~ImageFullScrn()
{
    PfreeImage(&picture);
}

void ImageFullScrn::Init()
{
    imgWin = nullptr;
    picture = {0, 0, nullptr, 0, nullptr, nullptr};
    forceRefresh = false;
    matte[0] = matte[1] = matte[2] = 0;
    renderCount = 0;
}

void ImageFullScrn::Invalid()
{
    PfreeImage(&picture);
    picture.csp = imgWin ? imgWin->DisplaySpace() : &ICS_sRGB;
}

bool ImageFullScrn::NeedsRender(const wxSize& client) const
{
    // Precondition: imgWin is not null. OnPaint makes sure of it by finding a current image first.
    PImageRing* ir = imgWin->GetCurrentIR();
    return ir != imgWin->last_drawn() || ir->dirty || forceRefresh || !picture.img ||
           picture.xres != client.x || picture.yres != client.y;
}

wxString RenderFailureText(const FailureReasons& heard, const PImageRing* ir)
{
    const std::string line = ir ? FailureLine(heard.Worst(), ir->GetRec())
                                : FailureLine(heard.Worst(), "", "");
    return wxString::FromUTF8(line);
}

void ImageFullScrn::ReportFailure(const FailureReasons& heard)
{
    imgWin->set_status(RenderFailureText(heard, imgWin->GetCurrentIR()));
}

// A view of the record alone in its own ring has the default settings.
bool ImageFullScrn::Render(const wxSize& client)
{
    wxBusyCursor busy;
    PImageRing* ir = imgWin->GetCurrentIR();
    Invalid();
    forceRefresh = false;
    picture.xres = client.x;
    picture.yres = client.y;
    std::unique_ptr<PImageRing> fresh(new PImageRing(ir->GetRec(), nullptr));
    // The viewer's decoded frame saves decoding the file again; the
    // viewer outlives this view, so the frame is borrowed, not copied.
    fresh->BorrowLoadedFrame(ir);
    fresh->SetZoomToFit();
    POrient o;
    // Declared before MapImage runs, so that it is there to hear the errors of the rendering.
    const FailureReasons heard;
    // An empty panel fails here before MapImage is called with a zero size.
    const bool ok = client.x > 0 && client.y > 0 && fresh->MapImage(&picture, matte, nullptr) &&
                    picture.img && fresh->GetOrient(&o);
    if (!ok) {
        ReportFailure(heard);
        return false;
    }
    // Failed attempts are not counted, and they leave ir->dirty as it was.
    ++renderCount;
    ir->dirty = false;
    return true;
}

void ImageFullScrn::OnPaint(wxPaintEvent&)
{
    // The paint DC is made before any early return: a paint handler without one leaves the area
    // invalid, and some platforms then send paint events endlessly.
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    if (!ir)
        return;
    const wxSize client = GetClientSize();
    // After a failure the panel stays black and mark_drawn is skipped, so the image does not pass
    // as drawn.
    if (NeedsRender(client) && !Render(client))
        return;
    imgWin->UpdateExpSettings();
    std::unique_ptr<wxBitmap> bmp(ImageForDisplay(picture));
    if (bmp)
        dc.DrawBitmap(*bmp, 0, 0);
    imgWin->mark_drawn();
}

void ImageFullScrn::OnKeyUp(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE || !imgWin) {
        event.Skip();
        return;
    }
    // The show is tested first, so during a full-screen show one Escape ends only the show and a
    // second is needed to leave full screen.
    if (imgWin->is_show_going())
        imgWin->SlideShow();
    else if (imgWin->full_scrn())
        imgWin->ToggleFullScrn();
}
