// Progressive loading of the grid's cells: quick thumbnails for the
// visible cells whenever the view changes, final ones one per idle event,
// and the bound on cells holding images.

#include "browser_window.h"

#include <algorithm>
#include <vector>

#include "pcontextstate.h"
#include "pmainw.h"

namespace {

// A request for the cache: picture size, sRGB, no pixels.
_ImgStruct Request(int side)
{
    _ImgStruct im = {};
    im.xres = side;
    im.yres = side;
    im.csp = &ICS_sRGB;
    return im;
}

} // namespace

void BrowserWindow::clear_alloc_new_thumbs(int n)
{
    cells.clear();
    holders.clear();
    heldImages = 0;
    loadedFirst = loadedLast = -1;
    infoCell = -1;
    for (int i = 0; i < n; ++i)
        cells.push_back(std::unique_ptr<Thumbnail>(new Thumbnail));
}

void BrowserWindow::Redisplay()
{
    clear_alloc_new_thumbs(ctx ? ctx->Display().GetSize() : 0);
    SetVirtualBrowserSize();
    UpdateThumbs();
    Refresh(false);
}

void BrowserWindow::InvalidateThumbnails()
{
    for (auto& cell : cells)
        cell->Unfinish();
}

bool BrowserWindow::LoadQuick(int i)
{
    Thumbnail* cell = cells[size_t(i)].get();
    const DBRecord* record = Record(i);
    if (cell->is_final() || cell->has_img() || !record || !gMain)
        return false;
    FillQuick(i, *record);
    return true;
}

bool BrowserWindow::FillQuick(int i, const DBRecord& record)
{
    Thumbnail* cell = cells[size_t(i)].get();
    if (!cell->has_img()) {
        ++heldImages;
        holders.push_back(i);
    }
    _ImgStruct im = Request(vis_params().geometry.PicSize());
    const bool cached = gMain->thumbnailer()->QuickThumb(&im, record) == 1;
    cell->SetImage(&im);
    cell->calc_status(ctx, i);
    return cached;
}

// The viewer that changed the record is usually in front, so the idle
// upgrade, which waits for the main frame, would leave the old picture.
void BrowserWindow::RenewThumb(int i)
{
    Thumbnail* cell = cells[size_t(i)].get();
    const DBRecord* record = Record(i);
    if (!record || !gMain)
        return;
    if (FillQuick(i, *record))
        cell->set_final(true);
}

// The sheets of the cells LoadQuick is about to fill, decoded together
// on every core: a new screen no longer waits for them one by one.
void BrowserWindow::PrefetchQuick(int first, int last)
{
    if (!gMain)
        return;
    std::vector<const DBRecord*> records;
    for (int i = first; i <= last && i < th_num(); ++i) {
        const Thumbnail* cell = cells[size_t(i)].get();
        const DBRecord* record = Record(i);
        if (record && !cell->is_final() && !cell->has_img())
            records.push_back(record);
    }
    if (records.empty())
        return;
    const _ImgStruct im = Request(vis_params().geometry.PicSize());
    gMain->thumbnailer()->PrefetchSheets(records.data(), records.size(), im);
}

int BrowserWindow::UpdateThumbs()
{
    if (!Sizable() || cells.empty() || !ctx)
        return 0;
    const int first = GetFirstVisibleThumbnail();
    const int last = GetLastVisibleThumbnail();
    loadedFirst = first;
    loadedLast = last;
    ReduceMemoryFootprint(first, last);
    PrefetchQuick(first, last);
    int loaded = 0;
    for (int i = first; i <= last && i < th_num(); ++i) {
        if (!LoadQuick(i))
            continue;
        ++loaded;
        // Only the new cells: the rest of the view may be kept as painted.
        if (inPaint)
            viewBuffer.Invalidate(CellArea(i));
        else
            RefreshCell(i);
    }
    ReduceMemoryFootprint(first, last);
    return loaded;
}

bool BrowserWindow::ImproveThumb(int i)
{
    Thumbnail* cell = cells[size_t(i)].get();
    const DBRecord* record = Record(i);
    if (!record || !gMain)
        return false;
    if (cell->is_final()) {
        if (gMain->checked_sound((unsigned long)i))
            return false;
        return gMain->SoundCheck(i);
    }
    _ImgStruct im = Request(vis_params().geometry.PicSize());
    gMain->thumbnailer()->GetThumbnail(&im, *record);
    if (!im.img)
        return false;
    if (!cell->has_img()) {
        ++heldImages;
        holders.push_back(i);
    } else {
        // The old picture, which a size change left larger than the cell.
        RefreshCell(i);
    }
    cell->SetImage(&im);
    cell->set_final(true);
    cell->calc_status(ctx, i);
    // Only this cell changed.
    RefreshCell(i);
    gMain->SoundCheck(i);
    return true;
}

bool BrowserWindow::UpgradeAboveView(int first)
{
    // Only while there is room: upgrading past the bound would free these
    // cells again at the next step and decode them for ever.
    for (int j = 0; j < first && heldImages < MAX_THUMBS; ++j)
        if (ImproveThumb(j))
            return true;
    return false;
}

int BrowserWindow::ImproveDisplay(bool all)
{
    if (!Sizable() || cells.empty())
        return 0;
    const int first = GetFirstVisibleThumbnail();
    const int last = GetLastVisibleThumbnail();
    ReduceMemoryFootprint(first, last);
    int upgraded = 0;
    for (int j = first; j <= last && j < th_num(); ++j) {
        if (ImproveThumb(j)) {
            ++upgraded;
            if (!all)
                return upgraded;
        }
        if (GetFirstVisibleThumbnail() != first || tn_denom() == 0)
            break;
    }
    ReduceMemoryFootprint(first, last);
    if (upgraded == 0 && !TooManyThumbs() && UpgradeAboveView(first))
        return 1;
    return upgraded;
}

void BrowserWindow::OnIdle(wxIdleEvent& event)
{
    if (FrameIsActive() && ImproveDisplay(false) > 0)
        event.RequestMore();
    else if (gMain)
        gMain->thumbnailer()->FlushLastUse();  // minutes of deliveries, off the frames
    event.Skip();
}

void BrowserWindow::ReduceMemoryFootprint(int first, int last)
{
    if (!TooManyThumbs())
        return;
    // Cells without an image have nothing to free and are not final.
    for (int i : holders)
        if (i < first || i > last)
            cells[size_t(i)]->FreeThumb();
    MemoryFootprint();
}

int BrowserWindow::MemoryFootprint()
{
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [this](int i) { return !cells[size_t(i)]->has_img(); }),
                  holders.end());
    heldImages = int(holders.size());
    return heldImages;
}

void BrowserWindow::FreeThumb(int i)
{
    if (i < 0 || i >= th_num())
        return;
    cells[size_t(i)]->FreeThumb();
    if (heldImages > 0)
        --heldImages;
}

void BrowserWindow::OnScroll(wxScrollWinEvent& event)
{
    // The view moves after this handler; the paint that follows loads the
    // cells then in view (LoadMovedView), so none waits blank for idle.
    event.Skip();
}

void BrowserWindow::LoadMovedView()
{
    const int first = GetFirstVisibleThumbnail();
    const int last = GetLastVisibleThumbnail();
    if (first == loadedFirst && last == loadedLast)
        return;
    loadedFirst = first;
    loadedLast = last;
    inPaint = true;
    UpdateThumbs();
    inPaint = false;
}
