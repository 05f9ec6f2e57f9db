// The viewer's scrolled image view: renders the visible part of the
// current image at the size of its client area, scrolls by keys, bars and
// right-button drags, and lets the left button draw, resize and move the
// selection rectangle, which the image itself keeps.
//
// Invariants:
// 1. Scroll positions are pixels (one pixel per scroll unit); the panel
//    keeps them itself and moves the thumbs, and the toolkit never
//    scrolls the window's contents.
// 2. While the view only moves, the last picture is shifted and only the
//    strips that came into view are rendered; Local exposure mode and
//    100% zoom render the whole view at every move.
// 3. The rendered image and the bitmap are the panel's and replaced whole.
#ifndef BV_IMAGEPANEL_H
#define BV_IMAGEPANEL_H

#include <cstdint>

#include <wx/scrolwin.h>

#include "pimage.h"

class FailureReasons;
class Imager;
class wxBitmap;
class wxDC;

class ImagePanel : public wxScrolledWindow {
    wxDECLARE_DYNAMIC_CLASS(ImagePanel);

public:
    ImagePanel();
    ImagePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    ~ImagePanel() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style);

    void set_img_win(Imager* viewer) { imgWin = viewer; }
    Imager* imager() const { return imgWin; }
    void set_move(bool moved) { moveFlag = moved; }
    void adjust_positions();
    void force_refresh() { forceRefresh = true; }
    bool rect_shown() const { return rectShown; }
    void clear_selection() { rectShown = false; }
    void Wipe() { rectShown = false; }
    _ImgStruct* img() { return &rendered; }
    // Releases the pixels of image (null: the panel's own).
    void Invalid(_ImgStruct* image);

    // Pixels rendered since the panel was made: full views and strips.
    int64_t rendered_pixels() const { return renderedPixels; }
    int grab_mask() const { return grabMask; }
    // The drawn picture; null before the first paint.
    const wxBitmap* bitmap() const { return bmp; }
    static bool ShowToolTips() { return true; }

    // Takes pic's pixels (pic is left empty) as the picture to draw.
    void TakePicture(_ImgStruct* pic);

private:
    void Init();
    void CreateControls();
    void BindEvents();
    const _ImgColorSpace* DisplaySpace() const;
    void adjust_offset();
    bool FullRender(const wxSize& client);
    void piFill(const wxSize& client);
    bool RenderStrip(wxDC& dc, const _ImgRect& strip, const wxSize& client);
    void PaintBackground(wxDC& dc);
    void PaintSelection(wxDC& dc);
    void ReportRenderFailure(const FailureReasons& heard);
    bool MoveBy(int orient, int increment, bool render);
    int ScrollPosition(int orient) const;
    int Lines(int orient) const;
    int Page(int orient) const;
    bool NeedsFullRender(const wxSize& client) const;
    void EndSelecting(bool release);

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnThumbRelease(wxScrollWinEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void DragView(const wxPoint& at);
    void Select(const wxPoint& at);
    void SelectionCheck(const wxPoint& at);

    Imager* imgWin;
    bool moveFlag;
    bool forceRefresh;
    wxSize virtualSize;
    wxPoint origin;
    int keyStep;
    bool dragging;
    long anchorX, anchorY;
    bool selecting;
    int grabMask;
    _ImgRect savedSel;
    bool rectShown;
    _ImgStruct rendered;
    wxBitmap* bmp;
    int64_t renderedPixels;
};

#endif
