// The thumbnail grid (BrowserWindow): one cell (Thumbnail) per displayed
// record of the controller's context, in display order, as many columns
// as fit, scrolling vertically. The list view is listbrowserwindow.h.
//
// The grid in one place:
// 1. Geometry and the selection rule are gridgeometry.h; the selection
//    lives only in the context's bit map, cells keep none.
// 2. Every cell and the grid share one ThumbVisualParams (Thumbnail::_draw);
//    sizes exist only while the denominator is 1, 2, 4 or 8, so nothing
//    is sized, loaded or hit while the list view shows (denominator 0).
// 3. Loading (browser_loading.cpp): quick thumbnails for the visible cells
//    whenever the view changes, then one final thumbnail per idle event
//    while the main frame or a dialog over it (Info, Find) is the active
//    window, not while the viewer is; at most MAX_THUMBS cells hold images
//    (or all visible ones). Upgrading the cells above the view happens only
//    while fewer than MAX_THUMBS hold images, so the idle loop ends.
// 4. A cell holds pixels only until its first paint turns them into its
//    bitmap; an old bitmap stays drawn, centred, until its upgrade, but
//    a cell whose record changed (set_final(false)) takes the cached
//    picture at its next paint, whether the main frame is active or not.
// 5. Paints go through a view buffer (viewbuffer.h): a scroll repaints
//    only the strip it uncovers, a cell's change only the cell. Every
//    change of what is drawn goes through Refresh or RefreshCell, which
//    mark the buffer stale. The info card and the drag's marks move with
//    the pointer: while either shows, every paint is whole and none kept.
// 6. The toolkit's drag call and the clock of the auto-scroll delay sit
//    behind seams (SetDragRunner, SetClock) that tests replace.
#ifndef BV_BROWSER_WINDOW_H
#define BV_BROWSER_WINDOW_H

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dataobj.h>
#include <wx/font.h>
#include <wx/scrolwin.h>

#include "gridgeometry.h"
#include "gridtext.h"
#include "guiops.h"
#include "pimage.h"
#include "viewbuffer.h"

class PContextState;
class wxDC;

enum { MAX_THUMBS = 100 };

// The grid's shared geometry and paint tools.
struct ThumbVisualParams {
    GridGeometry geometry;
    wxBrush inCatalog, outside, readOnly, card, selected;
    // Loaded on first use, then kept.
    wxBitmap badge;
    // Made on first use, then kept.
    wxFont captionFont;
    // What the grid's background is painted with; the cells' frames are
    // made over it.
    wxColour background;

    // Which of the shadow brushes a cell's frame is made with.
    enum Shadow { SHADOW_IN_CATALOG, SHADOW_OUTSIDE, SHADOW_READ_ONLY };

    // A cell's shadow and card, over the background, the size of a cell:
    // drawing it is drawing the two rounded rectangles, pixel for pixel,
    // at a fraction of the cost. Made on first use for the current sizes,
    // colours and background.
    const wxBitmap& Frame(Shadow kind, bool selected);

    // Back to the start values, denominator 4.
    void Init();
    // The badge from "control_play.png" in the resources; false while it
    // cannot be loaded.
    bool LoadBadge();

    // Captions shared by the cells, in the one caption font: a new screen's
    // cells mostly show the same few cut texts, so each is measured and
    // drawn once. The size of shown as dc measures it:
    wxSize CaptionExtent(wxDC& dc, const wxString& shown);
    // text cut to width as dc measures it in the caption font (set on dc),
    // the cut of an earlier caption beginning the same way when one serves;
    // whole gets the whole text's size when it was measured, else
    // wxDefaultSize.
    CaptionCut CutCaption(wxDC& dc, const wxString& text, int width, wxSize* whole);
    // shown drawn in a box of that size over face, by draw when not kept.
    wxBitmap CaptionDrawing(const wxString& shown, const wxColour& face, const wxSize& box,
                            const std::function<wxBitmap()>& draw);

private:
    // What a frame was made for.
    struct FrameKey {
        int w = 0, h = 0, shadowWidth = 0, rounding = 0;
        wxColour background, shadow, card;
        bool operator==(const FrameKey& o) const;
    };
    // By shadow colour (in the catalog, outside, read-only) and selection.
    wxBitmap frames[3][2];
    FrameKey frameKeys[3][2];
    // Emptied when full, so that distinct captions cannot grow them.
    enum { KEPT_CAPTIONS = 256 };
    std::map<wxString, wxSize> captionExtents;
    std::map<std::tuple<wxString, wxUint32, int, int>, wxBitmap> captionDrawings;
    CaptionCuts captionCuts;
};

class Thumbnail : public ThumbnailOps {
public:
    Thumbnail();
    ~Thumbnail() override;
    Thumbnail(const Thumbnail&) = delete;
    Thumbnail& operator=(const Thumbnail&) = delete;

    static ThumbVisualParams& vis_params() { return _draw; }
    static void set_th_denom(int d) { _draw.geometry.denom = d; }

    // false: the record changed (an edit elsewhere), so the picture shown
    // is wrong and is renewed at the next paint, the frame active or not.
    void set_final(bool final) override
    {
        isFinal = final;
        renew = !final;
    }
    // Upgraded at idle; the old picture stays drawn until then.
    void Unfinish() { isFinal = false; }
    bool renew_due() const { return renew; }
    bool is_final() const { return isFinal; }
    bool in_catalog() const { return inCatalog; }
    bool read_only() const { return readOnly; }
    bool changed() const { return isChanged; }
    const wxBitmap* bitmap() const { return bmp; }
    // Holds pixels or a bitmap.
    bool has_img() const { return image.img != nullptr || bmp != nullptr; }
    // Catalog status of displayed record i of state.
    void calc_status(PContextState* state, int i);
    // Takes over im's pixels as the new image (the old pixels released).
    void SetImage(_ImgStruct* im);
    // Releases pixels and bitmap; not final any more.
    void FreeThumb();
    // Draws the cell with its top-left corner at (x, y); nothing without
    // an image.
    void Draw(wxDC& dc, int x, int y, const DBRecord* record, bool selected, bool hasSound);
    // Where the picture lands with the cell's corner at (x, y), empty
    // without one. Until a size change is upgraded it can reach past the
    // cell into its neighbours.
    wxRect PictureArea(int x, int y) const;

private:
    void MakeBitmap();
    // drawn: where the picture and badge went, which a kept caption must
    // not cover.
    void DrawCaption(wxDC& dc, int x, int y, const DBRecord& record, const wxBrush& face,
                     const wxRect& drawn);
    void WriteCaption(wxDC& dc, const wxRect& box) const;

    // The caption as last measured: its source text and width, the text
    // cut to that width, the full text's height (the caption box's) and
    // the size of the cut text, so that a repaint of the same caption
    // measures nothing again (one font for every caption); and its box as
    // last drawn over the card's face colour, kept while the cell holds
    // an image.
    struct Caption {
        wxString source;
        int width = -1;
        wxString shown;
        int height = 0;
        wxSize shownSize;
        wxBitmap drawn;
        wxColour drawnOn;
    };

    static ThumbVisualParams _draw;
    _ImgStruct image = {};
    bool inCatalog = false;
    bool readOnly = false;
    bool isFinal = false;
    bool renew = false;
    wxBitmap* bmp = nullptr;
    bool isChanged = true;
    Caption caption;
};

class BrowserWindow : public wxScrolledWindow, public BrowserOps {
public:
    // Runs a drag of data from the grid and returns when it ends.
    typedef std::function<void(BrowserWindow* grid, wxDataObject& data)> DragRunner;
    // Milliseconds on a steady clock.
    typedef std::function<long long()> Clock;

    BrowserWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize,
                  long style = wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER |
                               wxFULL_REPAINT_ON_RESIZE);
    ~BrowserWindow() override;

    // ---- BrowserOps
    int tn_denom() const override { return Thumbnail::vis_params().geometry.denom; }
    void set_tn_denom(int d) override { Thumbnail::set_th_denom(d); }
    void InvalidateThumbnails() override;
    void SetVirtualBrowserSize() override;
    void Refresh(bool eraseBackground) override;
    // The toolkit's own, declared too so that neither hides the other.
    void Refresh(bool eraseBackground, const wxRect* rect) override;
    void Redisplay() override;
    void clear_alloc_new_thumbs(int n) override;
    int selection_count() const override;
    void update_selection_status() override;
    // Null for an index outside the cells.
    Thumbnail* thumbnail(int i) override;

    // ---- geometry
    static ThumbVisualParams& vis_params() { return Thumbnail::vis_params(); }
    int th_num() const { return int(cells.size()); }
    PContextState* context() const { return ctx; }
    void set_context(PContextState* state)
    {
        ctx = state;
        viewBuffer.Invalidate();
    }
    void update_status();
    GridLayout RowsCols() const;
    // The view's top in pixels.
    int ViewTop() const;
    int GetFirstVisibleThumbnail() const;
    int GetLastVisibleThumbnail() const;
    bool IsThumbVisible(int x, int y) const;

    // ---- painting: the whole view into dc, prepared for the scroll
    // position by the caller; with an area (virtual pixels), only the
    // cells that meet it are drawn, the rest left to the dc's clipping.
    void PaintView(wxDC& dc, const wxRect& area = wxRect());
    void DrawInsertionPoint(wxDC& dc, int x, int y) const;
    void DrawSelectionOutline(wxDC& dc) const;
    void FocusThumb(wxDC& dc);

    // ---- selection, mouse and drag
    void select_th(int i, bool cmd, bool shift, bool dclick);
    int anchor() const { return selAnchor; }
    bool dragging() const { return isDragging; }
    void set_pointer(int x, int y);
    wxPoint pointer() const { return ptr; }
    int GetInsertionPoint(const wxPoint& p) const;
    int insertion_index() const { return insertIndex; }
    void AutoScroll(int y);
    bool FinishDrag();
    int info_cell() const { return infoCell; }
    // The full paths of the selected records whose files exist.
    std::vector<std::string> SelectedFilePaths() const;
    static void SetDragRunner(DragRunner runner);
    static void SetClock(Clock clock);
    // Whether the grid is in front: its frame, or a dialog over the frame,
    // is the active window. Tests replace it.
    static void SetFrameActive(std::function<bool()> active);

    // ---- loading
    int UpdateThumbs();
    bool ImproveThumb(int i);
    int ImproveDisplay(bool all);
    void ReduceMemoryFootprint(int first, int last);
    int MemoryFootprint();
    void FreeThumb(int i);
    bool TooManyThumbs() const { return heldImages > MAX_THUMBS; }
    int held_images() const { return heldImages; }

private:
    bool Sizable() const;
    const DBRecord* Record(int i) const;
    bool HasSound(int i) const;
    void PaintBackground(wxDC& dc);
    void PaintCells(wxDC& dc, const GridLayout& l, const wxRect& area);
    // Paints the stale parts of the view buffer (virtual pixels).
    void PaintBuffer(const wxRegion& stale);
    // Changes when the cells' sizes or number change.
    long long PaintKey() const;
    // What cell i draws, in virtual pixels: its rectangle with its marks
    // around it and its picture, which a size change can leave larger.
    wxRect CellArea(int i) const;
    // The same for the cell's corner at (x, y).
    wxRect CellDrawing(int i, int x, int y) const;
    // Repaints the cell's part of the window only.
    void RefreshCell(int i);
    wxPoint Virtual(const wxPoint& client) const;
    void RunDrag();
    bool AutoScrollDelayOver();
    bool FrameIsActive();
    bool LoadQuick(int i);
    // Puts cell i's quick picture in and holds it; true when the picture
    // came from the cached sheets, so it is the final one.
    bool FillQuick(int i, const DBRecord& record);
    void RenewThumb(int i);
    bool UpgradeAboveView(int first);
    void LoadMovedView();
    void PrefetchQuick(int first, int last);

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnScroll(wxScrollWinEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void EndInfoCard();

    std::vector<std::unique_ptr<Thumbnail>> cells;
    PContextState* ctx = nullptr;
    int selAnchor = -1;
    bool pressed = false;
    bool isDragging = false;
    wxPoint ptr;
    int insertIndex = -1;
    int infoCell = -1;
    wxPoint infoPoint;
    bool autoScrolled = false;
    bool timerStarted = false;
    long long timerStart = 0;
    int heldImages = 0;
    // Every cell that holds an image, perhaps with stale or repeated
    // entries; so that freeing and counting pass over these and not over
    // every record.
    std::vector<int> holders;
    // The visible range UpdateThumbs last loaded.
    int loadedFirst = -1, loadedLast = -1;
    bool inPaint = false;
    ViewBuffer viewBuffer;
};

#endif
