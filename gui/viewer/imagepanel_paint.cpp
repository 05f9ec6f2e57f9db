// Painting the image panel: a full rendering when the picture changed,
// else the last picture shifted with only the strips that came into view
// rendered.
#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "displaybitmap.h"
#include "dmessage.h"
#include "fclegend.h"
#include "fullscreen.h"
#include "imagepanel.h"
#include "imager.h"
#include "openfailure.h"
#include "viewergeom.h"

// An unset background colour falls back to the system's face colour.
void ImagePanel::PaintBackground(wxDC& dc)
{
    wxColour bg = GetBackgroundColour();
    if (!bg.IsOk())
        bg = wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE);
    const wxSize c = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(bg));
    // Starts 2 pixels outside and is 4 larger, so a client width of 100 is covered from -2 to 102,
    // with no uncovered rim.
    dc.DrawRectangle(-2, -2, c.x + 4, c.y + 4);
}

// The ring must not be empty here: ir is dereferenced once it equals the last drawn image. OnPaint
// tests for null first.
bool ImagePanel::NeedsFullRender(const wxSize& client) const
{
    PImageRing* ir = imgWin->GetCurrentIR();
    return ir != imgWin->last_drawn() || ir->dirty || forceRefresh || !bmp ||
           rendered.xres != client.x || rendered.yres != client.y;
}

void ImagePanel::ReportRenderFailure(const FailureReasons& heard)
{
    Wipe();
    // A later paint renders again rather than show an older picture.
    delete bmp;
    bmp = nullptr;
    imgWin->set_status(RenderFailureText(heard, imgWin->GetCurrentIR()));
}

// The size in rendered is set before adjust_offset and MapImage run, and NeedsFullRender later
// compares it with the client area to notice a resize.
bool ImagePanel::FullRender(const wxSize& client)
{
    wxBusyCursor busy;
    PImageRing* ir = imgWin->GetCurrentIR();
    forceRefresh = false;
    Invalid(nullptr);
    rendered.xres = client.x;
    rendered.yres = client.y;
    adjust_offset();
    POrient o;
    const FailureReasons heard;
    // The tests stop at the first failure, so an empty client area counts as a failed render
    // without calling MapImage.
    const bool ok = client.x > 0 && client.y > 0 &&
                    ir->MapImage(&rendered, imgWin->Matte(), nullptr) && rendered.img &&
                    ir->GetOrient(&o);
    if (!ok) {
        ReportRenderFailure(heard);
        return false;
    }
    // The cast comes before the product: 50000 x 50000 is 2.5e9, more than a 32-bit int holds.
    renderedPixels += (int64_t)client.x * client.y;
    imgWin->UpdateExpSettings();
    delete bmp;
    bmp = ImageForDisplay(rendered);
    return bmp != nullptr;
}

// Renders one strip of the view into dc at its place; false when it
// cannot be rendered.
bool ImagePanel::RenderStrip(wxDC& dc, const _ImgRect& strip, const wxSize& client)
{
    PImageRing* ir = imgWin->GetCurrentIR();
    // Sized as the whole view, not as the strip, so the strip keeps its view coordinates through
    // rendering, linking and drawing.
    _ImgStruct tmp = {client.x, client.y, DisplaySpace(), 0, nullptr, nullptr};
    if (!ir->MapSubimage(&tmp, &strip, imgWin->Matte()) || !tmp.img) {
        PfreeImage(&tmp);
        return false;
    }
    _ImgStruct part = {};
    wxBitmap* piece = nullptr;
    if (PlinkSubimage(&part, &tmp, &strip)) {
        // The bitmap is made while both images still exist; part is released before tmp, which it
        // was linked from.
        piece = ImageForDisplay(part);
        PfreeImage(&part);
    }
    PfreeImage(&tmp);
    if (!piece)
        return false;
    dc.DrawBitmap(*piece, strip.xleft, strip.ytop);
    renderedPixels += (int64_t)(strip.xright - strip.xleft) * (strip.ybottom - strip.ytop);
    delete piece;
    return true;
}

// Runs when the size and image are unchanged, so bmp still fits the view. If the origin moves from
// x 0 to 30, dx is 30: the old picture is drawn at -30 and the rightmost 30 columns are left to be
// rendered.
void ImagePanel::piFill(const wxSize& client)
{
    const wxPoint old = origin;
    adjust_offset();
    // Widened before subtracting, so that two far apart origins cannot overflow an int.
    const int64_t dx = (int64_t)origin.x - old.x, dy = (int64_t)origin.y - old.y;
    if (!bmp || (dx == 0 && dy == 0))
        return;
    wxBitmap* fresh = new wxBitmap(client.x, client.y);
    {
        // The inner block ends the memory DC, which releases fresh before it becomes bmp and is
        // drawn elsewhere.
        wxMemoryDC dc(*fresh);
        dc.DrawBitmap(*bmp, (int)-dx, (int)-dy);
        _ImgRect strips[2];
        const int n = ScrollStrips(client.x, client.y, dx, dy, strips);
        for (int i = 0; i < n; ++i)
            RenderStrip(dc, strips[i], client);
    }
    delete bmp;
    bmp = fresh;
}

void ImagePanel::PaintSelection(wxDC& dc)
{
    PImageRing* ir = imgWin->GetCurrentIR();
    _ImgRect r;
    if (!ir || !ir->GetSelection(&r)) {
        rectShown = false;
        return;
    }
    rectShown = true;
    // GTK 3's cairo contexts ignore the inverting raster operation (the
    // pen's red is drawn as it is), so the outline is plainly red.
    dc.SetPen(wxPen(*wxRED));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.xleft, r.ytop, r.xright - r.xleft, r.ybottom - r.ytop);
}

// The background goes down first, so the early returns for an empty ring or a failed render still
// leave a painted panel.
void ImagePanel::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    PaintBackground(dc);
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    if (!ir)
        return;
    const wxSize client = GetClientSize();
    if (NeedsFullRender(client)) {
        if (!FullRender(client))
            return;
        // Cleared after success alone; a failed render returns above and leaves the image dirty
        // for the next paint.
        ir->dirty = false;
    } else if (moveFlag) {
        piFill(client);
    }
    if (bmp)
        dc.DrawBitmap(*bmp, 0, 0);
    PaintSelection(dc);
    // Makes last_drawn() the current image; without it NeedsFullRender would ask for a full render
    // at the next paint too.
    imgWin->mark_drawn();
    if (!imgWin->full_scrn())
        UpdateFCLegend(0);
}
