/*
 * Paints the thumbnail grid and works out the sizes and ranges that painting and scrolling rest
 * on. A paint goes from OnPaint, which brings the view buffer up to date and copies it to the
 * window, down through PaintBuffer, PaintView and PaintCells to Thumbnail::Draw. Cells take their
 * frames, badge, font and caption measurements from one shared ThumbVisualParams, and
 * PaintBackground must set its background colour before a cell is drawn. Cell positions are
 * virtual pixels, counted from the top of the whole grid, and are converted only where the window
 * itself is addressed.
 */
#include "browser_window.h"

#include <algorithm>
#include <cstring>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "displaybitmap.h"
#include "gridtext.h"
#include "pcontextstate.h"
#include "pmainw.h"
#include "resources.h"
#include "windowcreate.h"

ThumbVisualParams Thumbnail::_draw = [] {
    ThumbVisualParams p;
    p.Init();
    return p;
}();

// Resets the geometry and brushes only. The badge, font and caches stay: Frame compares its key
// with the current sizes and colours, and the caption caches depend on text, width, face and the
// one font, none of which Init makes wrong.
void ThumbVisualParams::Init()
{
    geometry = GridGeometry();
    inCatalog = wxBrush(wxColour(0, 130, 0));
    outside = wxBrush(wxColour(0, 0, 150));
    readOnly = wxBrush(wxColour(140, 0, 0));
    card = wxBrush(wxColour(230, 230, 230));
    selected = wxBrush(wxColour(0, 255, 255));
}

// A failed load is not remembered, so the next cell with sound tries again.
bool ThumbVisualParams::LoadBadge()
{
    if (badge.IsOk())
        return true;
    wxImage png;
    // Silences the toolkit's error messages while it lives; otherwise a missing picture would log
    // one at every retry.
    wxLogNull quiet;
    if (!png.LoadFile(ResourcePath("control_play.png"), wxBITMAP_TYPE_PNG))
        return false;
    badge = wxBitmap(png);
    return badge.IsOk();
}

// Every input of Frame has to be compared here. One left out would let a frame made for an old
// size or colour be drawn again.
bool ThumbVisualParams::FrameKey::operator==(const FrameKey& o) const
{
    return w == o.w && h == o.h && shadowWidth == o.shadowWidth && rounding == o.rounding &&
           background == o.background && shadow == o.shadow && card == o.card;
}

// The reference is to the slot for this kind and selection, and a later call for the same slot may
// replace its bitmap. Call it only with usable geometry, as the cell's size becomes the bitmap's.
const wxBitmap& ThumbVisualParams::Frame(Shadow kind, bool selected)
{
    const wxBrush& shadow =
        kind == SHADOW_IN_CATALOG ? inCatalog : kind == SHADOW_OUTSIDE ? outside : readOnly;
    // The parameter hides the brush of the same name, hence this->.
    const wxBrush& face = selected ? this->selected : card;
    const GridSize cell = geometry.Cell();
    FrameKey key;
    key.w = cell.w;
    key.h = cell.h;
    key.shadowWidth = geometry.shadowWidth;
    key.rounding = geometry.rounding;
    key.background = background;
    key.shadow = shadow.GetColour();
    key.card = face.GetColour();
    wxBitmap& frame = frames[kind][selected];
    if (frame.IsOk() && frameKeys[kind][selected] == key)
        return frame;
    frameKeys[kind][selected] = key;
    frame = wxBitmap(cell.w, cell.h);
    wxMemoryDC dc(frame);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(background));
    dc.DrawRectangle(0, 0, cell.w, cell.h);
    const GridSize card = geometry.Card();
    // The shadow goes first, moved right and down by shadowWidth, so that the card drawn over it
    // at (0, 0) leaves it showing along the right and bottom edges.
    dc.SetBrush(shadow);
    dc.DrawRoundedRectangle(geometry.shadowWidth, geometry.shadowWidth, card.w, card.h,
                            geometry.rounding);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(face);
    dc.DrawRoundedRectangle(0, 0, card.w, card.h, geometry.rounding);
    return frame;
}

// The text alone is the key, so dc must already have the caption font set; a size measured in
// another font would be handed to every later caller.
wxSize ThumbVisualParams::CaptionExtent(wxDC& dc, const wxString& shown)
{
    const auto kept = captionExtents.find(shown);
    if (kept != captionExtents.end())
        return kept->second;
    if (captionExtents.size() >= KEPT_CAPTIONS)
        captionExtents.clear();
    const wxSize size = dc.GetTextExtent(shown);
    captionExtents[shown] = size;
    return size;
}

// There are three ways out: a kept cut, with whole left at wxDefaultSize; the whole text when it
// fits, which is not kept; or a fresh cut, kept together with the widths it was measured by.
CaptionCut ThumbVisualParams::CutCaption(wxDC& dc, const wxString& text, int width, wxSize* whole)
{
    CaptionCut cut;
    *whole = wxDefaultSize;
    if (captionCuts.Find(text, width, &cut))
        return cut;
    const wxSize full = dc.GetTextExtent(text);
    *whole = full;
    cut.height = full.y;
    if (full.x <= width) {
        cut.shown = text;
        return cut;
    }
    std::vector<int> widths;
    // Each measurement gives running widths: three letters of 6 pixels yield 6, 12, 18. The last
    // one CutToWidth asks for stays in widths, which Keep needs below.
    cut.shown = CutToWidth(text, width, [&dc, &widths](const wxString& t) {
        wxArrayInt measured;
        dc.GetPartialTextExtents(t, measured);
        widths.assign(measured.begin(), measured.end());
        return widths;
    });
    captionCuts.Keep(text, width, widths, cut);
    return cut;
}

// The bitmap returned shares its pixels with the kept one and with other cells, so nobody may draw
// into it. Emptying the map does not harm cells that still hold their copy.
wxBitmap ThumbVisualParams::CaptionDrawing(const wxString& shown, const wxColour& face,
                                           const wxSize& box,
                                           const std::function<wxBitmap()>& draw)
{
    const auto key = std::make_tuple(shown, face.GetRGBA(), box.x, box.y);
    const auto kept = captionDrawings.find(key);
    if (kept != captionDrawings.end())
        return kept->second;
    if (captionDrawings.size() >= KEPT_CAPTIONS)
        captionDrawings.clear();
    const wxBitmap drawn = draw();
    captionDrawings[key] = drawn;
    return drawn;
}

// ---------------------------------------------------------------- cells

Thumbnail::Thumbnail() {}

Thumbnail::~Thumbnail() { FreeThumb(); }

void Thumbnail::calc_status(PContextState* state, int i)
{
    inCatalog = std::strcmp(state->GetSource(), "*DB") == 0 || state->GetDBOrig(i) != nullptr;
    // Only a record in the catalog can be read-only, so readOnly implies inCatalog. Draw relies on
    // this when it tests readOnly first.
    readOnly = inCatalog && gMain && gMain->catalog()->ReadOnly();
}

// Moves the pixels by copying the struct and then emptying im, so that they have one owner. The
// old bitmap stays to be drawn until MakeBitmap replaces it, and isFinal is left for the caller to
// set.
void Thumbnail::SetImage(_ImgStruct* im)
{
    PfreeImage(&image);
    image = *im;
    *im = _ImgStruct();
    isChanged = true;
    renew = false;
}

void Thumbnail::FreeThumb()
{
    PfreeImage(&image);
    delete bmp;
    bmp = nullptr;
    isFinal = false;
    // Only the drawing is dropped. The text and its measurements stay, so a cell loaded again need
    // not measure its caption anew.
    caption.drawn = wxBitmap();
}

void Thumbnail::MakeBitmap()
{
    wxBitmap* fresh = ImageForDisplay(image);
    // On failure the old bitmap, the pixels and isChanged all stay as they were, so the next Draw
    // tries again.
    if (!fresh)
        return;
    delete bmp;
    bmp = fresh;
    PfreeImage(&image);
    isChanged = false;
}

// A picture of size centred in its box of a card at (x, y).
static wxRect pictureRect(const GridGeometry& g, int x, int y, wxSize size)
{
    const GridSize card = g.Card();
    const int down = card.h - size.y - g.captionHeight - g.margin;
    // Floor, as the picture may be taller than its box after a size change.
    const int dy = down >= 0 ? down / 2 : -((-down + 1) / 2);
    // With down = -3 the picture starts 2 pixels above the card's top, since -((3 + 1) / 2) is -2,
    // where plain division would give -1.
    return wxRect(x + (card.w - size.x) / 2, y + dy, size.x, size.y);
}

// Both the bitmap and pixels not yet made into one, as Draw may show either.
wxRect Thumbnail::PictureArea(int x, int y) const
{
    wxRect area;
    if (bmp)
        area = pictureRect(_draw.geometry, x, y, bmp->GetSize());
    if (isChanged && image.img) {
        const wxRect next = pictureRect(_draw.geometry, x, y, wxSize(image.xres, image.yres));
        area = area.IsEmpty() ? next : area.Union(next);
    }
    return area;
}

// The order matters: the opaque frame covers the whole cell, then come picture, badge and caption.
// drawn gathers what the picture and badge cover for DrawCaption to check.
void Thumbnail::Draw(wxDC& dc, int x, int y, const DBRecord* record, bool selected,
                     bool hasSound)
{
    if (!has_img())
        return;
    const GridGeometry& g = _draw.geometry;
    const ThumbVisualParams::Shadow shadow = readOnly    ? ThumbVisualParams::SHADOW_READ_ONLY
                                             : inCatalog ? ThumbVisualParams::SHADOW_IN_CATALOG
                                                         : ThumbVisualParams::SHADOW_OUTSIDE;
    dc.DrawBitmap(_draw.Frame(shadow, selected), x, y, false);
    // Pixels become a bitmap only here, so a cell that is loaded but not painted costs no
    // conversion.
    if (isChanged && image.img)
        MakeBitmap();
    wxRect drawn;
    if (bmp) {
        drawn = pictureRect(g, x, y, bmp->GetSize());
        dc.DrawBitmap(*bmp, drawn.GetPosition(), false);
    }
    if (hasSound && _draw.LoadBadge()) {
        dc.DrawBitmap(_draw.badge, x + 1, y + 1, true);
        // Without a picture drawn is still empty, and the union is then just the badge's
        // rectangle.
        drawn.Union(wxRect(wxPoint(x + 1, y + 1), _draw.badge.GetSize()));
    }
    if (record)
        DrawCaption(dc, x, y, *record, selected ? _draw.selected : _draw.card, drawn);
}

// Works in two stages: the text is cut and measured only when it or the picture size changed, then
// its box is drawn from a kept bitmap where that is possible, and written directly otherwise.
void Thumbnail::DrawCaption(wxDC& dc, int x, int y, const DBRecord& record,
                            const wxBrush& face, const wxRect& drawn)
{
    const GridGeometry& g = _draw.geometry;
    const int pic = g.PicSize();
    const wxString text = GridCaptionSource(record, pic);
    if (text.empty())
        return;
    if (!_draw.captionFont.IsOk())
        _draw.captionFont =
            wxFont(7, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    // Has to come before CutCaption and CaptionExtent, whose kept measurements assume this font.
    dc.SetFont(_draw.captionFont);
    if (caption.width != pic || caption.source != text) {
        wxSize whole;
        const CaptionCut cut = _draw.CutCaption(dc, text, pic, &whole);
        caption.source = text;
        caption.width = pic;
        caption.height = cut.height;
        caption.shown = cut.shown;
        // An uncut text that was just measured needs no second look. After a kept cut whole is
        // wxDefaultSize, so the size comes from CaptionExtent.
        caption.shownSize = caption.shown == text && whole != wxDefaultSize
                                ? whole
                                : _draw.CaptionExtent(dc, caption.shown);
        // The kept drawing shows the former text.
        caption.drawn = wxBitmap();
    }
    const GridSize card = g.Card();
    const wxRect box(x + g.margin, y + card.h - g.captionHeight - g.margin, pic, caption.height);
    // Kept only where the card's face alone lies under the box, so that the
    // kept pixels are the ones drawn there.
    const wxRect plainFace(x + g.rounding, y + g.rounding, card.w - 2 * g.rounding,
                           card.h - 2 * g.rounding);
    // The kept bitmap is opaque: over the picture, the badge or the card's rounded corners it
    // would paint a patch of face colour. In those cases only the letters are written.
    if (box.IsEmpty() || box.Intersects(drawn) || !plainFace.Contains(box)) {
        WriteCaption(dc, box);
        return;
    }
    if (!caption.drawn.IsOk() || caption.drawnOn != face.GetColour() ||
        caption.drawn.GetSize() != box.GetSize()) {
        caption.drawnOn = face.GetColour();
        caption.drawn = _draw.CaptionDrawing(caption.shown, face.GetColour(), box.GetSize(), [&] {
            wxBitmap drawn(box.GetSize());
            {
                // The inner block ends this DC before the bitmap is returned, as a bitmap should
                // not be used elsewhere while selected into a memory DC.
                wxMemoryDC kept(drawn);
                kept.SetPen(*wxTRANSPARENT_PEN);
                kept.SetBrush(face);
                kept.DrawRectangle(0, 0, box.width, box.height);
                kept.SetFont(_draw.captionFont);
                WriteCaption(kept, wxRect(box.GetSize()));
            }
            return drawn;
        });
    }
    dc.DrawBitmap(caption.drawn, box.GetPosition(), false);
}

// Expects the caption font on dc and caption.shownSize up to date. GetRight is the last pixel
// inside, hence the + 1 in centring: a box at 10, 100 wide, with a text of 40 gives (10 + 109 + 1
// - 40) / 2 = 40, leaving 30 on each side.
void Thumbnail::WriteCaption(wxDC& dc, const wxRect& box) const
{
    dc.SetTextForeground(*wxBLACK);
    // Keeps a text larger than its box from running over the rest of the card; the clipping ends
    // with the function.
    wxDCClipper clip(dc, box);
    if (caption.shown.find('\n') != wxString::npos) {
        dc.DrawLabel(caption.shown, box, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL);
        return;
    }
    // One line where the centred label would put it, without measuring it
    // again.
    dc.DrawText(caption.shown, (box.GetLeft() + box.GetRight() + 1 - caption.shownSize.x) / 2,
                (box.GetTop() + box.GetBottom() + 1 - caption.shownSize.y) / 2);
}

// ---------------------------------------------------------------- the grid

BrowserWindow::BrowserWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // OnPaint covers the whole client area, so the toolkit need not erase it first, which would
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Nothing to set up on a window the toolkit refused to make.
    CreateThen(wxScrolledWindow::Create(parent, id, pos, size, style), [this] {
        SetScrollRate(10, 10);
        Thumbnail::vis_params().Init();
        // Without a main frame ctx stays null, and the methods that read records or the selection
        // check for that.
        if (gMain) {
            ctx = gMain->context();
            ctx->SelectNone();
        }
        Bind(wxEVT_PAINT, &BrowserWindow::OnPaint, this);
        Bind(wxEVT_SIZE, &BrowserWindow::OnSize, this);
        Bind(wxEVT_ERASE_BACKGROUND, &BrowserWindow::OnEraseBackground, this);
        for (const wxEventTypeTag<wxScrollWinEvent>& type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                                 wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP,
                                 wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                                 wxEVT_SCROLLWIN_THUMBRELEASE})
            Bind(type, &BrowserWindow::OnScroll, this);
        Bind(wxEVT_IDLE, &BrowserWindow::OnIdle, this);
        Bind(wxEVT_LEFT_DOWN, &BrowserWindow::OnLeftDown, this);
        Bind(wxEVT_LEFT_DCLICK, &BrowserWindow::OnLeftDClick, this);
        Bind(wxEVT_RIGHT_DOWN, &BrowserWindow::OnRightDown, this);
        Bind(wxEVT_RIGHT_UP, &BrowserWindow::OnRightUp, this);
        Bind(wxEVT_MOTION, &BrowserWindow::OnMotion, this);
        Bind(wxEVT_LEAVE_WINDOW, &BrowserWindow::OnLeaveWindow, this);
        Bind(wxEVT_KILL_FOCUS, &BrowserWindow::OnKillFocus, this);
        SetVirtualBrowserSize();
    });
}

BrowserWindow::~BrowserWindow() {}

bool BrowserWindow::Sizable() const
{
    return IsShown() && Thumbnail::vis_params().geometry.Usable();
}

GridLayout BrowserWindow::RowsCols() const
{
    return GridRowsCols(vis_params().geometry, th_num(), GetClientSize().x);
}

// While the grid is hidden or has no usable size, the virtual size is left as it was.
void BrowserWindow::SetVirtualBrowserSize()
{
    if (!Sizable())
        return;
    const GridSize area = GridVirtualSize(vis_params().geometry, th_num(), GetClientSize().x);
    SetVirtualSize(area.w, area.h);
}

// The number of columns follows from the client width, so the grid's height has to be worked out
// again. Skip lets the scrolled window do its own handling too.
void BrowserWindow::OnSize(wxSizeEvent& event)
{
    SetVirtualBrowserSize();
    event.Skip();
}

// Marking the buffer stale is what makes the cells draw again. The toolkit's refresh alone would
// bring a paint that copies the old pixels.
void BrowserWindow::Refresh(bool eraseBackground)
{
    viewBuffer.Invalidate();
    wxScrolledWindow::Refresh(eraseBackground);
}

void BrowserWindow::Refresh(bool eraseBackground, const wxRect* rect)
{
    // rect is in window pixels and the buffer in virtual ones: scrolled down by 70, a rect at y =
    // 30 marks y = 100.
    if (rect)
        viewBuffer.Invalidate(wxRect(CalcUnscrolledPosition(rect->GetPosition()), rect->GetSize()));
    else
        viewBuffer.Invalidate();
    wxScrolledWindow::Refresh(eraseBackground, rect);
}

Thumbnail* BrowserWindow::thumbnail(int i)
{
    return i >= 0 && i < th_num() ? cells[size_t(i)].get() : nullptr;
}

int BrowserWindow::selection_count() const { return ctx ? ctx->TotalSelected() : 0; }

// Checks against the display's own size, which need not equal the number of cells. The pointer
// leads into the context's display, so use it at once and do not keep it.
const DBRecord* BrowserWindow::Record(int i) const
{
    if (!ctx || i < 0 || i >= ctx->Display().GetSize())
        return nullptr;
    return &ctx->Display()[i];
}

bool BrowserWindow::HasSound(int i) const { return gMain && gMain->has_sound((unsigned long)i); }

void BrowserWindow::update_selection_status()
{
    if (!ctx)
        return;
    for (int i = 0; i < th_num(); ++i)
        if (ctx->IsSelected(i) && Record(i))
            cells[size_t(i)]->calc_status(ctx, i);
}

void BrowserWindow::update_status()
{
    if (!ctx)
        return;
    // Stops at the first cell without a record, as none after it can have one.
    for (int i = 0; i < th_num() && Record(i); ++i)
        cells[size_t(i)]->calc_status(ctx, i);
}

// The view start counts scroll units: with the rate of 10 set in the constructor, a start of 7 is
// 70 pixels.
int BrowserWindow::ViewTop() const
{
    int vx = 0, vy = 0, px = 0, py = 0;
    GetViewStart(&vx, &vy);
    GetScrollPixelsPerUnit(&px, &py);
    return vy * py;
}

int BrowserWindow::GetFirstVisibleThumbnail() const
{
    int vx = 0, vy = 0, px = 0, py = 0;
    GetViewStart(&vx, &vy);
    GetScrollPixelsPerUnit(&px, &py);
    return GridFirstVisible(vis_params().geometry, th_num(), GetClientSize().x, vy, py);
}

int BrowserWindow::GetLastVisibleThumbnail() const
{
    int vx = 0, vy = 0, px = 0, py = 0;
    GetViewStart(&vx, &vy);
    GetScrollPixelsPerUnit(&px, &py);
    const wxSize client = GetClientSize();
    return GridLastVisible(vis_params().geometry, th_num(), client.x, client.y, vy, py);
}

// Takes virtual pixels. With 2 pixels of slack a view of 0 to 599 counts as -2 to 601, so a cell
// starting at 601 is visible and one at 602 is not.
bool BrowserWindow::IsThumbVisible(int x, int y) const
{
    const GridSize cell = vis_params().geometry.Cell();
    wxRect view(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    view.Inflate(2);
    return view.Intersects(wxRect(x, y, cell.w, cell.h));
}

// ---------------------------------------------------------------- painting

void BrowserWindow::OnPaint(wxPaintEvent& event)
{
    // Comes before the buffer is painted, so that pictures loaded for a moved view show in this
    // same paint.
    LoadMovedView();
    // Created before the early return below, since a paint handler must make its paint DC even
    // when it draws nothing; otherwise the area can stay marked for painting.
    wxPaintDC dc(this);
    const bool overlays = isDragging || infoCell >= 0;
    // Stale beforehand, so that the marks are redrawn at the pointer's new place, and stale again
    // after the copy, so that the next paint does not reuse pixels with the marks in them.
    if (overlays)
        viewBuffer.Invalidate();
    const wxRect view(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    if (view.IsEmpty())
        return;
    PaintBuffer(viewBuffer.Move(view, PaintKey()));
    // dc is not shifted for scrolling, so (0, 0) is the window's corner, where the buffer's view
    // begins.
    dc.DrawBitmap(viewBuffer.bitmap(), 0, 0, false);
    if (overlays)
        viewBuffer.Invalidate();
    event.Skip();
}

void BrowserWindow::PaintBuffer(const wxRegion& stale)
{
    if (stale.IsEmpty())
        return;
    wxMemoryDC dc(viewBuffer.bitmap());
    // Shifts the origin by the scroll position, so the parts and everything PaintView draws can be
    // given in virtual pixels.
    DoPrepareDC(dc);
    for (wxRegionIterator part(stale); part; ++part) {
        const wxRect area = part.GetRect();
        dc.SetClippingRegion(area);
        PaintView(dc, area);
        // Setting a clipping region intersects it with the one before. Without this, a second part
        // lying apart from the first would be clipped to nothing.
        dc.DestroyClippingRegion();
    }
}

// The denominator takes the upper 32 bits and the count the lower, so a change in either changes
// the key: 4 and 100 give 4 * 2^32 + 100 = 17179869284.
long long BrowserWindow::PaintKey() const
{
    return (long long)tn_denom() << 32 | (unsigned)th_num();
}

void BrowserWindow::PaintBackground(wxDC& dc)
{
    wxColour back = GetBackgroundColour();
    if (!back.IsOk())
        back = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    // Frame paints a cell's corners with this colour, so it has to be stored before the cells are
    // drawn.
    vis_params().background = back;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back));
    wxRect area(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    dc.DrawRectangle(area.Inflate(2));
}

void BrowserWindow::PaintView(wxDC& dc, const wxRect& area)
{
    PaintBackground(dc);
    if (cells.empty() || !vis_params().geometry.Usable())
        return;
    // Worked out from the pointer at every paint and read by PaintCells, so it must come first.
    insertIndex = GetInsertionPoint(ptr);
    PaintCells(dc, RowsCols(), area);
    // Follows the cells, so that they do not cover it.
    if (isDragging)
        DrawSelectionOutline(dc);
    FocusThumb(dc);
}

// A cell's drawing, its insertion mark included, stays within this much
// around its rectangle.
static const int kCellBleed = 4;

void BrowserWindow::PaintCells(wxDC& dc, const GridLayout& l, const wxRect& area)
{
    const GridGeometry& g = vis_params().geometry;
    // Only the rows around the visible range can meet the view.
    const int from = std::max(0, GetFirstVisibleThumbnail() - l.cols);
    // One row more at each end: with 5 columns and cells 12 to 31 visible the loop runs from 7 to
    // 36, within the cells there are. IsThumbVisible then drops those out of view.
    const int to = std::min(th_num() - 1, GetLastVisibleThumbnail() + l.cols);
    for (int i = from; i <= to; ++i) {
        int x = 0, y = 0;
        GridCellCorner(g, l.cols, i, &x, &y);
        if (!IsThumbVisible(x, y))
            continue;
        // An empty area means the whole view. The test uses all that the cell draws, not just its
        // rectangle, because an old picture may reach into the part being repainted.
        if (!area.IsEmpty() && !area.Intersects(CellDrawing(i, x, y)))
            continue;
        if (cells[size_t(i)]->renew_due())
            RenewThumb(i);
        cells[size_t(i)]->Draw(dc, x, y, Record(i), ctx && ctx->IsSelected(i), HasSound(i));
        // Cells are drawn in rising order, so the left neighbour, which the mark may touch, is
        // already painted and cannot cover it.
        if (i == insertIndex)
            DrawInsertionPoint(dc, x, y);
    }
    int x = 0, y = 0;
    // An index equal to the number of cells means after the last one. The loop has no such cell,
    // so this mark is placed separately.
    if (insertIndex == th_num() &&
        GridMarkCorner(g, th_num(), GetClientSize().x, insertIndex, &x, &y) &&
        IsThumbVisible(x, y))
        DrawInsertionPoint(dc, x, y);
}

wxRect BrowserWindow::CellArea(int i) const
{
    int x = 0, y = 0;
    GridCellCorner(vis_params().geometry, RowsCols().cols, i, &x, &y);
    return CellDrawing(i, x, y);
}

// i must be a valid index, as it is not checked here. A picture of another size can make the
// result larger than the inflated cell.
wxRect BrowserWindow::CellDrawing(int i, int x, int y) const
{
    const GridSize cell = vis_params().geometry.Cell();
    const wxRect area = wxRect(x, y, cell.w, cell.h).Inflate(kCellBleed);
    const wxRect picture = cells[size_t(i)]->PictureArea(x, y);
    return picture.IsEmpty() ? area : area.Union(picture);
}

void BrowserWindow::RefreshCell(int i)
{
    const wxRect area = CellArea(i);
    // RefreshRect calls the Refresh override that takes a rect, which also marks this part of the
    // buffer stale.
    RefreshRect(wxRect(CalcScrolledPosition(area.GetPosition()), area.GetSize()), false);
}

void BrowserWindow::DrawInsertionPoint(wxDC& dc, int x, int y) const
{
    const int h = vis_params().geometry.Card().h;
    dc.SetPen(wxPen(*wxRED, 2, wxPENSTYLE_SOLID));
    dc.DrawLine(x, y, x, y + h + 1);
    dc.SetBrush(*wxRED_BRUSH);
    // The circles have radius 2 and sit 2 pixels in from the ends: on a card 100 high they span 0
    // to 4 and 96 to 100.
    dc.DrawCircle(x, y + 2, 2);
    dc.DrawCircle(x, y + h - 2, 2);
}

// Draws a stack of card outlines with the front one centred on the pointer, at most 10 however
// many records are selected. With 3 selected, the ones behind are shifted by 2 and then 1 pixels
// right and down; with none or one, only the front one is drawn.
void BrowserWindow::DrawSelectionOutline(wxDC& dc) const
{
    const GridGeometry& g = vis_params().geometry;
    const GridSize card = g.Card();
    const int w = card.w, h = card.h;
    int n = selection_count();
    if (n > 10)
        n = 10;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int k = n - 1; k >= 1; --k) {
        // The clip starts rounding - 1 pixels inside the outline's left and top edges, so only the
        // right and bottom edges of the cards behind show.
        wxDCClipper clip(dc, wxRect(ptr.x + k + g.rounding - 1 - w / 2,
                                    ptr.y + k + g.rounding - 1 - h / 2, w, h));
        dc.DrawRoundedRectangle(ptr.x + k - w / 2, ptr.y + k - h / 2, w, h, g.rounding);
    }
    dc.DrawRoundedRectangle(ptr.x - w / 2, ptr.y - h / 2, w, h, g.rounding);
}
