// For benchmarks that drive the application core under a real toolkit:
// a main frame and thumbnail grid that show nothing and note nothing, and
// the toolkit started as the program starts it (app name "brevantoria",
// which places the preferences in $HOME/.brevantoria). The toolkit needs
// a display.
#ifndef BV_BENCH_BENCHGUI_H
#define BV_BENCH_BENCHGUI_H

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include "guiops.h"

namespace bvbench {

class QuietFrame : public wxFrame, public MainFrameOps {
public:
    QuietFrame() : wxFrame(nullptr, wxID_ANY, "Brevantoria") {}
    wxFrame* Window() override { return this; }
    void ShowMessage(const wxString&, bool) override {}
    void EchoAction(const wxString&, int) override {}
    void ShowMode(const wxString&) const override {}
    void SetTitle(const wxString& title) override { wxFrame::SetTitle(title); }
    void SetFocus() override {}
    void menu_sync() override {}
    void select_gui_update(bool) override {}
    void SelectAll() override {}
    void set_path(const wxString&) override {}
    void UpdateThumbSizeButtons(int) override {}
    void set_thumb_view() override {}
    void set_list_view() override {}
    int sort_order_field() override { return -1; }
    bool sort_reverse() const override { return false; }
    void set_sort_options(int, bool) override {}
    void recent_setting_sync(const wxString&, bool) override {}
};

class QuietBrowser : public wxPanel, public BrowserOps {
public:
    explicit QuietBrowser(wxWindow* parent) : wxPanel(parent) {}
    wxWindow* Window() override { return this; }
    int tn_denom() const override { return denom; }
    void set_tn_denom(int d) override { denom = d; }
    void InvalidateThumbnails() override {}
    void SetVirtualBrowserSize() override {}
    void Refresh(bool) override {}
    void Redisplay() override {}
    void clear_alloc_new_thumbs(int) override {}
    int selection_count() const override { return 0; }
    void update_selection_status() override {}
    ThumbnailOps* thumbnail(int) override { return nullptr; }

private:
    int denom = 2;
};

// Once per process; false when the toolkit did not start.
inline bool startToolkit()
{
    struct App : wxApp {
        bool OnInit() override { return true; }
    };
    static int argc = 1;
    static char name[] = "brevantoria";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new App);
    if (!wxEntryStart(argc, argv))
        return false;
    wxTheApp->SetAppName("brevantoria");
    return wxTheApp->CallOnInit();
}

} // namespace bvbench

#endif
