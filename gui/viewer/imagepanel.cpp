/*
 * Sets up the scrolled image view and keeps two descriptions of its position in step: the image
 * ring's offset and the window's scroll origin. adjust_positions goes from the offset to the
 * scroll position, for instance after a resize, and adjust_offset goes back after a scroll. Both
 * constructors run Init first, and Create then configures scrolling and binds the event handlers.
 * The viewer is attached separately through set_img_win, so code that needs the image copes with
 * its absence.
 */
#include "imagepanel.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "displaybitmap.h"
#include "dmessage.h"
#include "imager.h"
#include "viewergeom.h"

wxIMPLEMENT_DYNAMIC_CLASS(ImagePanel, wxScrolledWindow);

ImagePanel::ImagePanel()
{
    Init();
}

ImagePanel::ImagePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

ImagePanel::~ImagePanel()
{
    delete bmp;
    PfreeImage(&rendered);
}

// The class gives these members no initial values, so this must run before anything reads them.
// The destructor relies on bmp and rendered starting out empty.
void ImagePanel::Init()
{
    imgWin = nullptr;
    moveFlag = forceRefresh = false;
    virtualSize = wxSize(0, 0);
    origin = wxPoint(0, 0);
    keyStep = 10;
    dragging = selecting = rectShown = false;
    anchorX = anchorY = 0;
    grabMask = 0;
    savedSel = {0, 0, 0, 0};
    rendered = {0, 0, nullptr, 0, nullptr, nullptr};
    bmp = nullptr;
    renderedPixels = 0;
}

// Returns false with no handler bound when the toolkit cannot make the window.
bool ImagePanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                        long style)
{
    if (!wxScrolledWindow::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    // Must follow CreateControls, which sets a rate of 10: with one pixel per unit, view starts
    // can be used as pixels throughout.
    SetScrollRate(1, 1);
    // The panel redraws what moved itself.
    EnableScrolling(false, false);
    // The system no longer erases the background, so the paint handler has to cover the whole
    // client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_ARROW));
    SetInitialSize(wxSize(800, 700));
    BindEvents();
    return true;
}

void ImagePanel::CreateControls()
{
    SetScrollbars(1, 1, 0, 0);
    SetScrollRate(10, 10);
}

// OnScroll tells its events apart by type; releasing the thumb has its own handler because it asks
// for a full rendering instead of a move.
void ImagePanel::BindEvents()
{
    Bind(wxEVT_PAINT, &ImagePanel::OnPaint, this);
    Bind(wxEVT_SIZE, &ImagePanel::OnSize, this);
    Bind(wxEVT_SCROLLWIN_TOP, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_BOTTOM, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &ImagePanel::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &ImagePanel::OnThumbRelease, this);
    Bind(wxEVT_KEY_DOWN, &ImagePanel::OnKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &ImagePanel::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &ImagePanel::OnLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, &ImagePanel::OnRightDown, this);
    Bind(wxEVT_RIGHT_UP, &ImagePanel::OnRightUp, this);
    Bind(wxEVT_MOTION, &ImagePanel::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ImagePanel::OnMouseCaptureLost, this);
}

// Falls back to sRGB until a viewer is attached.
const _ImgColorSpace* ImagePanel::DisplaySpace() const
{
    return imgWin ? imgWin->DisplaySpace() : &ICS_sRGB;
}

void ImagePanel::Invalid(_ImgStruct* image)
{
    if (!image)
        image = &rendered;
    PfreeImage(image);
    image->csp = DisplaySpace();
}

int ImagePanel::ScrollPosition(int orient) const
{
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    return orient == wxHORIZONTAL ? x : y;
}

// The whole extent, while Page is the visible part; the last scroll position is their difference.
int ImagePanel::Lines(int orient) const
{
    return orient == wxHORIZONTAL ? virtualSize.x : virtualSize.y;
}

int ImagePanel::Page(int orient) const
{
    const wxSize c = GetClientSize();
    return orient == wxHORIZONTAL ? c.x : c.y;
}

void ImagePanel::adjust_positions()
{
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    if (!ir)
        return;
    const wxSize c = GetClientSize();
    ViewPlacement p;
    if (ir->IsZoomToFit()) {
        // A fitted image has nothing to scroll, so any earlier offset is dropped.
        ir->SetOffset(0, 0);
        p = PlaceView(c.x, c.y, true, 0, 0, 0, 0);
    } else {
        POrient o;
        ir->GetOrient(&o);
        int off[2] = {0, 0};
        ir->GetOffset(off);
        p = PlaceView(c.x, c.y, false, o.GetWidth(), o.GetHeight(), off[0], off[1]);
        // The placement may differ from what was asked, so the offset actually used is stored
        // back.
        ir->SetOffset(p.offsetX, p.offsetY);
    }
    virtualSize = wxSize(p.virtualWidth, p.virtualHeight);
    origin = wxPoint(p.originX, p.originY);
    // The extent goes first because Scroll limits the position to it.
    SetVirtualSize(virtualSize);
    Scroll(origin.x, origin.y);
}

// The view start after a scroll, as the image's offset.
void ImagePanel::adjust_offset()
{
    PImageRing* ir = imgWin ? imgWin->GetCurrentIR() : nullptr;
    GetViewStart(&origin.x, &origin.y);
    const wxSize c = GetClientSize();
    // The offset counts from the centred view: with a client width of 800 and an extent of 2000,
    // view start 600 gives 600 - 600 = 0, and view start 0 gives -600.
    if (ir && !ir->IsZoomToFit())
        ir->SetOffset(origin.x + (c.x - virtualSize.x) / 2, origin.y + (c.y - virtualSize.y) / 2);
    // The move that set this flag is now recorded in the offset.
    moveFlag = false;
}
