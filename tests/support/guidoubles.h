// Recording doubles of the windows above the application core, built on
// real hidden wx windows: each records its calls as text ("name(args)") in
// calls, in order, for tests to compare.
#ifndef BV_TESTS_SUPPORT_GUIDOUBLES_H
#define BV_TESTS_SUPPORT_GUIDOUBLES_H

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "guiops.h"

namespace bvtest {

// Call texts in order.
class CallRecord {
public:
    std::vector<std::string> calls;
    void Note(const std::string& call) { calls.push_back(call); }
    int Count(const std::string& name) const;
    std::string Last() const { return calls.empty() ? "" : calls.back(); }
};

// A frame with an Edit menu holding Undo (5007) and Redo (5008), a status
// bar of two fields and a message line.
class RecordingFrame : public wxFrame, public MainFrameOps, public CallRecord {
public:
    RecordingFrame();
    wxFrame* Window() override { return this; }
    void ShowMessage(const wxString& text, bool busy) override;
    void EchoAction(const wxString& verb, int n) override;
    void ShowMode(const wxString& mode) const override;
    void SetTitle(const wxString& title) override;
    void SetFocus() override { Note("SetFocus()"); }
    void menu_sync() override { Note("menu_sync()"); }
    void select_gui_update(bool highlight) override;
    void SelectAll() override { Note("SelectAll()"); }
    void set_path(const wxString& path) override;
    void UpdateThumbSizeButtons(int denom) override;
    void set_thumb_view() override { Note("set_thumb_view()"); }
    void set_list_view() override { Note("set_list_view()"); }
    int sort_order_field() override { return sortField; }
    bool sort_reverse() const override { return sortReverse; }
    void set_sort_options(int index, bool reverse) override;
    void recent_setting_sync(const wxString& label, bool enable) override;

    wxString MessageLine() const { return messageLine->GetLabel(); }
    wxString StatusText(int field = 0) const { return GetStatusBar()->GetStatusText(field); }

    int sortField = 6;
    bool sortReverse = false;
    mutable std::vector<std::string> modes;

private:
    wxStaticText* messageLine;
};

class RecordingThumbnail : public ThumbnailOps, public CallRecord {
public:
    void set_final(bool final) override { Note(final ? "set_final(1)" : "set_final(0)"); }
};

class RecordingBrowser : public wxPanel, public BrowserOps, public CallRecord {
public:
    explicit RecordingBrowser(wxWindow* parent);
    wxWindow* Window() override { return this; }
    int tn_denom() const override { return denom; }
    void set_tn_denom(int d) override;
    void InvalidateThumbnails() override { Note("InvalidateThumbnails()"); }
    void SetVirtualBrowserSize() override { Note("SetVirtualBrowserSize()"); }
    void Refresh(bool erase) override { Note(erase ? "Refresh(1)" : "Refresh(0)"); }
    void Redisplay() override { Note("Redisplay()"); }
    void clear_alloc_new_thumbs(int n) override;
    int selection_count() const override { return selected; }
    void update_selection_status() override { Note("update_selection_status()"); }
    ThumbnailOps* thumbnail(int i) override;

    int denom = 2;
    int selected = 0;
    std::map<int, RecordingThumbnail> cells;
};

class RecordingListBrowser : public wxPanel, public ListBrowserOps, public CallRecord {
public:
    explicit RecordingListBrowser(wxWindow* parent) : wxPanel(parent) {}
    wxWindow* Window() override { return this; }
    void Redraw() override { Note("Redraw()"); }
    void Present() override { Note("Present()"); }
    void RefreshSelection() override { Note("RefreshSelection()"); }
    void Select(int i, bool on) override;
    void SelectNone() override { Note("SelectNone()"); }
    void selection_sync() override { Note("selection_sync()"); }
};

class RecordingInfo : public wxDialog, public InfoOps, public CallRecord {
public:
    explicit RecordingInfo(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Info") {}
    wxWindow* Window() override { return this; }
    void UpdateFields(int n) override { Note("UpdateFields(" + std::to_string(n) + ")"); }
    void Redraw() override { Note("Redraw()"); }
};

// A viewer frame with Undo (5007) and Redo (5008); records, shows nothing.
class RecordingImager : public wxFrame, public ImagerOps, public CallRecord {
public:
    RecordingImager();
    wxFrame* Window() override { return this; }
    PImageRing* GetCurrentIR() override { return current; }
    PImageRing* MatchImage(const DBRecord&) override;
    void Advance(int n) override { Note("Advance(" + std::to_string(n) + ")"); }
    void Advance(const PImageRing*) override { Note("Advance(ring)"); }
    bool CloseImage(bool mayRefuse) override;
    bool AddImage(const DBRecord&, bool reconcile) override;
    void Redraw() override { Note("Redraw()"); }
    void ReloadAll() override { Note("ReloadAll()"); }
    void Reconcile() override { Note("Reconcile()"); }

    PImageRing* current = nullptr;
    PImageRing* match = nullptr;
    bool addResult = true;
    bool closeResult = true;
};

class RecordingReportWindow : public wxFrame, public ReportWindowOps {
public:
    RecordingReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                          const wxPoint& pos, const wxSize& size, long style);
    wxFrame* Window() override { return this; }
    wxTextCtrl* text() override { return textCtrl; }
    void Clear() override { textCtrl->Clear(); }
    void set_ref(ReportWindowOps** r) override { ref = r; }

    ReportWindowOps** ref = nullptr;

private:
    wxTextCtrl* textCtrl;
};

// The position dialog: a number typed into Entry(), then OK or Cancel.
class RecordingPositionDialog : public wxDialog, public PositionDialogOps {
public:
    RecordingPositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos, const wxSize& size, long style);
    wxDialog* Window() override { return this; }
    void Setup(int last, int current) override;
    int getPos() override;
    wxTextCtrl* Entry() const { return entry; }
    wxString TotalText() const { return total->GetLabel(); }

private:
    wxTextCtrl* entry;
    wxStaticText* total;
};

// Makes the doubles above; question boxes answer from a script (OK when
// it is empty) and are recorded.
class RecordingGuiWindows : public GuiWindows, public CallRecord {
public:
    ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size,
                                     long style) override;
    int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxString& iconName, int shownButtons, int customButtons,
                    const wxString labels[4]) override;
    PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id,
                                         const wxString& title, const wxPoint& pos,
                                         const wxSize& size, long style) override;

    std::deque<int> answers;
    // Called with each new position dialog before it is shown.
    void (*onPositionDialog)(RecordingPositionDialog*) = nullptr;
    RecordingPositionDialog* lastPositionDialog = nullptr;
};

// The exchange layer: print options are counted while they live, and
// checkRecords is recorded ("checkRecords(update,ctx)", ctx 0 or 1) and
// answers changed; with cancel it leaves a cancel answer.
class RecordingExchange : public ExchangeOps, public CallRecord {
public:
    PrintOptions* NewPrintOptions() override;
    void DeletePrintOptions(PrintOptions* options) override;
    bool checkRecords(bool update, PContext* ctx) override;

    bool changed = false;
    bool cancel = false;
    int liveOptions = 0;
};

// Installs the doubles as gMainWindow, gImager (when asked), gGuiWindows
// and gExchange for its lifetime, and puts the previous ones back.
class GuiDoubles {
public:
    explicit GuiDoubles(bool withImager = false);
    ~GuiDoubles();
    GuiDoubles(const GuiDoubles&) = delete;
    GuiDoubles& operator=(const GuiDoubles&) = delete;

    RecordingFrame* frame;
    RecordingImager* imager = nullptr;
    RecordingGuiWindows windows;
    RecordingExchange exchange;

private:
    MainFrameOps* savedMain;
    ImagerOps* savedImager;
    GuiWindows* savedWindows;
    ExchangeOps* savedExchange;
};

} // namespace bvtest

#endif
