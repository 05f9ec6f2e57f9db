// The thumbnail grid and the list view in their least form: the windows
// with their styles, the thumbnail size denominator and the list's
// selection calls, so the controller has both to drive. Cells, drawing,
// loading and the list's columns come with their own modules.
#ifndef BV_BROWSER_WINDOW_H
#define BV_BROWSER_WINDOW_H

#include <wx/listctrl.h>
#include <wx/scrolwin.h>

#include "guiops.h"

class BrowserWindow : public wxScrolledWindow, public BrowserOps {
public:
    BrowserWindow(wxWindow* parent, wxWindowID id);

    int tn_denom() const override { return denom; }
    void set_tn_denom(int d) override { denom = d; }
    void InvalidateThumbnails() override {}
    void SetVirtualBrowserSize() override {}
    void Refresh(bool eraseBackground) override;
    // The toolkit's own, declared too so that neither hides the other.
    void Refresh(bool eraseBackground, const wxRect* rect) override
    {
        wxScrolledWindow::Refresh(eraseBackground, rect);
    }
    void Redisplay() override { Refresh(true); }
    void clear_alloc_new_thumbs(int) override {}
    // The selected displayed records of the controller's context.
    int selection_count() const override;
    void update_selection_status() override {}
    // No cells yet: always null.
    ThumbnailOps* thumbnail(int) override { return nullptr; }

private:
    int denom = 4;
};

class ListBrowserWindow : public wxListCtrl, public ListBrowserOps {
public:
    ListBrowserWindow(wxWindow* parent, wxWindowID id);

    void Redraw() override { wxListCtrl::Refresh(); }
    void Present() override {}
    void RefreshSelection() override {}
    void Select(int, bool) override {}
    void SelectNone() override {}
    void selection_sync() override {}
    void SelectAll() {}
};

#endif
