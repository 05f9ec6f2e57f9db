// What the application core calls of the windows above it: the main frame,
// its browsers, the Info dialog, the viewer, and the few windows the core
// makes (report window, question box, position dialog).
//
// The core never includes a header of the window layer. That layer
// implements these classes on its own windows and sets the pointers below
// at start-up, so a static link of the core needs nothing above it, and the
// core's logic runs in tests against recording doubles.
#ifndef BV_GUIOPS_H
#define BV_GUIOPS_H

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/textctrl.h>

class DBRecord;
class PContext;
class PImageRing;
// The exchange layer's print options; opaque to the core.
class PrintOptions;

// The main frame.
class MainFrameOps {
public:
    virtual ~MainFrameOps() {}
    // The toolkit frame: parent of alerts, progress, dialogs and the log.
    virtual wxFrame* Window() = 0;

    // Text in the message line; without busy an unacknowledged alert is
    // flashed first, with busy the busy cursor shows while it is written.
    virtual void ShowMessage(const wxString& text, bool busy) = 0;
    // "<verb> 1 record" / "<verb> %d records" shown and logged; an empty
    // verb does nothing.
    virtual void EchoAction(const wxString& verb, int n) = 0;
    virtual void ShowMode(const wxString& mode) const = 0;
    virtual void SetTitle(const wxString& title) = 0;
    virtual void SetFocus() = 0;
    virtual void menu_sync() = 0;
    virtual void select_gui_update(bool highlight) = 0;
    virtual void SelectAll() = 0;
    virtual void set_path(const wxString& path) = 0;
    virtual void UpdateThumbSizeButtons(int denom) = 0;
    virtual void set_thumb_view() = 0;
    virtual void set_list_view() = 0;
    // The standard field of the "Sort by" choice; -1 for "Hand".
    virtual int sort_order_field() = 0;
    virtual bool sort_reverse() const = 0;
    virtual void set_sort_options(int index, bool reverse) = 0;
    virtual void recent_setting_sync(const wxString& label, bool enable) = 0;
};

// One cell of the thumbnail grid.
class ThumbnailOps {
public:
    virtual ~ThumbnailOps() {}
    // false: the grid fetches and renders the thumbnail again.
    virtual void set_final(bool final) = 0;
};

// The thumbnail grid.
class BrowserOps {
public:
    virtual ~BrowserOps() {}
    virtual wxWindow* Window() = 0;
    // Thumbnail size denominator; 0 for the list view.
    virtual int tn_denom() const = 0;
    virtual void set_tn_denom(int denom) = 0;
    virtual void InvalidateThumbnails() = 0;
    virtual void SetVirtualBrowserSize() = 0;
    virtual void Refresh(bool eraseBackground) = 0;
    virtual void Redisplay() = 0;
    virtual void clear_alloc_new_thumbs(int n) = 0;
    virtual int selection_count() const = 0;
    virtual void update_selection_status() = 0;
    // The cell of displayed record i; null when there is none.
    virtual ThumbnailOps* thumbnail(int i) = 0;
};

// The list view.
class ListBrowserOps {
public:
    virtual ~ListBrowserOps() {}
    virtual wxWindow* Window() = 0;
    virtual void Redraw() = 0;
    virtual void Present() = 0;
    virtual void RefreshSelection() = 0;
    virtual void Select(int i, bool on) = 0;
    virtual void SelectNone() = 0;
    virtual void selection_sync() = 0;
};

// The Info dialog; closed with Window()->Close(false).
class InfoOps {
public:
    virtual ~InfoOps() {}
    virtual wxWindow* Window() = 0;
    // Record n of the selection; the current one when n is negative.
    virtual void UpdateFields(int n) = 0;
    virtual void Redraw() = 0;
};

// The viewer frame. Its Window()->IsActive() decides whether it parents the
// progress and position dialogs.
class ImagerOps {
public:
    virtual ~ImagerOps() {}
    virtual wxFrame* Window() = 0;
    // Null when the ring is empty.
    virtual PImageRing* GetCurrentIR() = 0;
    // The entry showing the record, the current one first; null when none.
    virtual PImageRing* MatchImage(const DBRecord& rec) = 0;
    virtual void Advance(int n) = 0;
    virtual void Advance(const PImageRing* ir) = 0;
    // true when closed; with mayRefuse the close callback may refuse.
    virtual bool CloseImage(bool mayRefuse) = 0;
    // false when the image cannot be opened.
    virtual bool AddImage(const DBRecord& rec, bool reconcile) = 0;
    virtual void Redraw() = 0;
    virtual void ReloadAll() = 0;
    virtual void Reconcile() = 0;
};

// The modeless text report window; closing it hides it.
class ReportWindowOps {
public:
    virtual ~ReportWindowOps() {}
    virtual wxFrame* Window() = 0;
    virtual wxTextCtrl* text() = 0;
    virtual void Clear() = 0;
    // The owner's pointer to this window; the window never writes it.
    virtual void set_ref(ReportWindowOps** ref) = 0;
};

// The "Set Position" dialog.
class PositionDialogOps {
public:
    virtual ~PositionDialogOps() {}
    virtual wxDialog* Window() = 0;
    // Shows the total last + 1 and the position current + 1.
    virtual void Setup(int last, int current) = 0;
    // The entered position minus one.
    virtual int getPos() = 0;
};

// Button masks and answers of the question box.
enum {
    QB_OK = 1, QB_YES = 2, QB_NO = 4, QB_CANCEL = 8,
    QB_ANSWER_OK = 5100, QB_ANSWER_CANCEL = 5101, QB_ANSWER_YES = 5103, QB_ANSWER_NO = 5104
};

// Makes the windows the core needs; the window layer supplies it.
class GuiWindows {
public:
    virtual ~GuiWindows() {}
    // A new, not yet shown report window (owned by the toolkit).
    virtual ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id,
                                             const wxString& title, const wxPoint& pos,
                                             const wxSize& size, long style) = 0;
    // Shows the modal question box; the id of the pressed button. labels
    // holds the caller's labels for OK, Yes, No and Cancel.
    virtual int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                            const wxString& iconName, int shownButtons, int customButtons,
                            const wxString labels[4]) = 0;
    // A new position dialog; the caller destroys its Window().
    virtual PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id,
                                                 const wxString& title, const wxPoint& pos,
                                                 const wxSize& size, long style) = 0;
};

// The exchange, export and printing layer.
class ExchangeOps {
public:
    virtual ~ExchangeOps() {}
    // Print options with their defaults; released with DeletePrintOptions.
    virtual PrintOptions* NewPrintOptions() = 0;
    virtual void DeletePrintOptions(PrintOptions* options) = 0;
    // Checks that the files of the selected records (all, without update,
    // when none is selected) still exist; with update re-reads their image
    // facts. ctx null: the controller's. true when any record changed; a
    // cancel by the user leaves a cancel answer in gConfirmResponse.
    virtual bool checkRecords(bool update, PContext* ctx) = 0;
};

// Set by the window layer; null while the window does not exist.
extern MainFrameOps* gMainWindow;
extern ImagerOps* gImager;
extern InfoOps* gInfo;
extern GuiWindows* gGuiWindows;
extern ExchangeOps* gExchange;
// The print options of the run; made at the end of start-up.
extern PrintOptions* gPrintOptions;

// gExchange's checkRecords; false when there is no exchange layer.
bool checkRecords(bool update, PContext* ctx);

// The main frame's toolkit window, or null.
wxFrame* MainFrameWindow();
// The viewer when it exists and is the active window, else the main frame.
wxWindow* ActiveParentWindow();

#endif
