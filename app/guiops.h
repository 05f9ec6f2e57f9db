// What the application core calls of the windows above it: the main frame,
// its browsers, the Info dialog, the viewer, the exchange layer, and the
// one interface through which the core asks the user anything.
//
// The core never includes a header of the window layer and sees no
// toolkit window: parents of boxes and dialogs, menu bars and cursors stay
// behind these ports. The window layer implements the classes on its own
// windows and sets the pointers below at start-up (the asking interface
// comes ready-made from the dialogs library, see dialoghost.h), so a
// static link of the core needs nothing above it, and the core's logic
// runs in tests against the null and recording doubles of tests/support/
// without a display.
#ifndef BV_GUIOPS_H
#define BV_GUIOPS_H

#include <array>
#include <string>

#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/string.h>

#include "pcommands.h"

class DBFieldInfo;
class DBRecord;
class PContext;
struct _ImgStruct;
class PImageRing;
// The exchange layer's print options; opaque to the core.
class PrintOptions;

// The window a command that needs one works from: print, print set-up and
// panorama run from the main frame or from the viewer.
enum ParentWindow { PARENT_MAIN_FRAME, PARENT_VIEWER };

// The main frame.
class MainFrameOps {
public:
    virtual ~MainFrameOps() {}

    // Text in the message line; without busy an unacknowledged alert is
    // flashed first, with busy the busy cursor shows while it is written.
    virtual void ShowMessage(const wxString& text, bool busy) = 0;
    // "<verb> 1 record" / "<verb> %d records" shown and logged; an empty
    // verb does nothing.
    virtual void EchoAction(const wxString& verb, int n) = 0;
    virtual void ShowMode(const wxString& mode) const = 0;
    // Status field 0: the message router's errors and warnings.
    virtual void ShowStatus(const wxString& text) = 0;
    // Empties status field 0 when it still shows text (an error that no
    // longer holds); another text stays.
    virtual void ClearStatus(const wxString& text) = 0;
    virtual void SetTitle(const wxString& title) = 0;
    virtual void SetFocus() = 0;
    // The grid when it is shown, else the list.
    virtual void SetFocusToBrowser() = 0;
    // Loads the folder of the folder control again while the "Folder"
    // page is current; otherwise nothing.
    virtual void Redraw() = 0;
    virtual void menu_sync() = 0;
    virtual void select_gui_update(bool highlight) = 0;
    virtual void SelectAll() = 0;
    virtual void SelectNone() = 0;
    virtual void set_path(const wxString& path) = 0;
    virtual void UpdateThumbSizeButtons(int denom) = 0;
    virtual void set_thumb_view() = 0;
    virtual void set_list_view() = 0;
    // The index of the sort choice, 0 (Hand) to 5 (Owner).
    virtual int sort_order() = 0;
    // The standard field of the "Sort by" choice; -1 for "Hand".
    virtual int sort_order_field() = 0;
    virtual bool sort_reverse() const = 0;
    virtual void set_sort_options(int index, bool reverse) = 0;
    virtual void recent_setting_sync(const wxString& label, bool enable) = 0;
    // Relabels and enables the menu item id (guiids.h); nothing when the
    // menu bar has no such item.
    virtual void SetMenuItem(int id, const wxString& label, bool enable) = 0;
    // Enables or disables the command id: its menu item and its button.
    virtual void EnableCommand(int id, bool enable) = 0;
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
    virtual void Redraw() = 0;
    virtual void Present() = 0;
    virtual void RefreshSelection() = 0;
    virtual void Select(int i, bool on) = 0;
    virtual void SelectNone() = 0;
    virtual void selection_sync() = 0;
};

// The Info dialog.
class InfoOps {
public:
    virtual ~InfoOps() {}
    // Record n of the selection; the current one when n is negative.
    virtual void UpdateFields(int n) = 0;
    virtual void Redraw() = 0;
    // Reads the current record's title and album again (the viewer
    // changed them).
    virtual void UpdateTitleAlbum() = 0;
    // Closes (hides) the dialog, letting it save a pending edit first.
    virtual void Close() = 0;
};

// The viewer. gImager is set at start-up and stays set; the viewer frame
// and its ring exist only from the first OpenImager or AddImage on.
class ImagerOps {
public:
    virtual ~ImagerOps() {}
    // Whether the viewer frame exists.
    virtual bool Exists() const = 0;
    // Opens the browser's selection, making and raising the viewer; index
    // is the record to show first, -1 for the first opened.
    virtual void OpenImager(int index) = 0;
    // Opens one record, making and raising the viewer; false when the
    // image cannot be opened.
    virtual bool AddImage(const DBRecord& rec) = 0;
    // Null when the ring is empty.
    virtual PImageRing* GetCurrentIR() = 0;
    // The entry showing the record, the current one first; null when none.
    virtual PImageRing* MatchImage(const DBRecord& rec) = 0;
    virtual void Advance(int n) = 0;
    virtual void Advance(const PImageRing* ir) = 0;
    // true when closed; with mayRefuse the close callback may refuse.
    virtual bool CloseImage(bool mayRefuse) = 0;
    // Adds to the existing viewer's ring; false when the image cannot be
    // opened.
    virtual bool AddImage(const DBRecord& rec, bool reconcile) = 0;
    virtual void Redraw() = 0;
    virtual void ReloadAll() = 0;
    virtual void Reconcile() = 0;
    // Starts a slide show, or stops the running one.
    virtual void SlideShow() = 0;
    // true when the result was built, written and opened.
    virtual bool makeHDR() = 0;
    virtual bool makePano(ParentWindow from) = 0;
    // The viewer's menu item, as MainFrameOps::SetMenuItem.
    virtual void SetMenuItem(int id, const wxString& label, bool enable) = 0;

    // Closes every image as a window close does, each with its close
    // callback; true when the ring is empty afterwards.
    virtual bool CloseImages(bool mayRefuse) = 0;
    // Whether the viewer shows a current image that is ready.
    virtual bool Ready() = 0;
    // Hides the viewer frame; nothing when there is none.
    virtual void HideViewer() = 0;
    // Asks the viewer frame to close, not forced, as its own Close item
    // does (the edited title saved, every image closed that lets itself
    // be, the frame hidden); nothing when there is none.
    virtual void CloseViewer() = 0;
};

// gImager when the viewer frame exists, else null.
ImagerOps* LiveImager();

// Button masks and answers of the question box; the answers are the
// toolkit's stock ids, which every box below answers with too.
enum {
    QB_OK = 1, QB_YES = 2, QB_NO = 4, QB_CANCEL = 8,
    QB_ANSWER_OK = 5100, QB_ANSWER_CANCEL = 5101, QB_ANSWER_YES = 5103, QB_ANSWER_NO = 5104
};

// The message router's log window: a log target chained in front of the
// active one, showing its lines in a frame of its own that closing only
// hides. Deleting it unchains it.
class LogWindowOps {
public:
    virtual ~LogWindowOps() {}
    virtual wxLogChain* Target() = 0;
    virtual bool IsShown() const = 0;
    virtual void Show(bool show) = 0;
};

// What the time adjustment dialog shows and leaves: the two labels over
// the fields and the six field texts, year first.
struct TimeAdjustment {
    bool absolute = false;
    wxString dateLabel;
    wxString modeLabel;
    std::array<std::string, 6> fields;
};

// The window a message box or chooser opens over.
enum AskParent {
    // The viewer while an AskOverViewer scope lives and it is shown (the
    // question is about its image), else the main frame.
    ASK_OVER_SUBJECT,
    ASK_OVER_MAIN_FRAME,
    // The viewer frame; no parent while there is none.
    ASK_OVER_VIEWER,
    // No parent: the toolkit puts it over the active window.
    ASK_OVER_ACTIVE
};

// The icon of a message box.
enum BoxIcon { BOX_QUESTION, BOX_INFORMATION, BOX_WARNING, BOX_ERROR };

// A message box: the text under title with QB_ buttons.
struct MessageQuestion {
    wxString title;
    wxString message;
    int buttons = QB_OK;
    BoxIcon icon = BOX_QUESTION;
    AskParent over = ASK_OVER_SUBJECT;
};

// A file or folder chooser: where it starts and what it offers.
struct PathQuestion {
    wxString title;
    // The folder shown first and the name offered; empty: the toolkit's.
    wxString folder;
    wxString name;
    // File choosers: "label|pattern" pairs joined by '|', and the entry
    // selected at first; after a save chooser's OK, the entry selected then.
    wxString wildcard;
    int filter = 0;
    // Open: only an existing file is taken. Save: replacing one is
    // confirmed in the chooser.
    bool mustExist = false;
    bool confirmReplace = false;
    AskParent over = ASK_OVER_SUBJECT;
};

// The one way the core and the windows ask the user. Each member shows a
// modal box or dialog on the window the window layer chooses (the active
// viewer for the position and progress, else the main frame, unless the
// question says otherwise) and returns the stock id of the button that
// closed it; out-arguments are set only on OK unless said otherwise. None
// stores gConfirmResponse: the caller does.
class GuiWindows {
public:
    virtual ~GuiWindows() {}
    // The question box: shownButtons and customButtons are QB_ masks,
    // labels the caller's labels for OK, Yes, No and Cancel (empty: stock).
    virtual int AskQuestion(const wxString& title, const wxString& message,
                            const wxString& iconName, int shownButtons, int customButtons,
                            const wxString labels[4]) = 0;
    // The toolkit's message box.
    virtual int AskMessage(const MessageQuestion& box) = 0;
    // The message box with a question icon and the QB_ buttons, over the
    // question's subject.
    int AskMessage(const wxString& title, const wxString& message, int buttons)
    {
        MessageQuestion box;
        box.title = title;
        box.message = message;
        box.buttons = buttons;
        return AskMessage(box);
    }
    // The alert box: the text with an error icon and OK.
    virtual int Alert(const wxString& text) = 0;
    // One line of text, offered with initial.
    virtual int AskLine(const wxString& title, const wxString& prompt, const wxString& initial,
                        wxString* answer) = 0;
    // Several lines of text (the text entry dialog, Save and Cancel).
    virtual int AskText(const wxString& title, const wxString& prompt, const wxString& initial,
                        wxString* answer) = 0;
    // A field value with its choices (may be null); with removable the
    // dialog offers Remove, reported in *remove.
    virtual int AskFieldValue(const wxString& title, const wxString& prompt,
                              const wxArrayString* choices, const wxString& initial,
                              bool removable, wxString* value, bool* remove) = 0;
    // The time adjustment dialog; adjust->fields are read back whatever
    // the answer.
    virtual int AskTimeAdjustment(TimeAdjustment* adjust) = 0;
    // The field editor on table (made on first use and kept); *field is
    // the field chosen, defined or updated, -1 on Cancel or failure.
    virtual int EditFields(DBFieldInfo* table, int index, int* field) = 0;
    // Rebuilds the field editor's name list when the editor exists.
    virtual void RefreshFieldEditor() = 0;
    // The file choosers and the folder chooser; *path as the chooser gives
    // it.
    virtual int AskOpenPath(const PathQuestion& question, wxString* path) = 0;
    virtual int AskSavePath(PathQuestion* question, wxString* path) = 0;
    virtual int AskFolder(const PathQuestion& question, wxString* path) = 0;
    // The position dialog showing last + 1 positions at current + 1;
    // *position is the entered position minus one.
    virtual int AskPosition(int last, int current, int* position) = 0;
    // Opens the progress box when none is shown, then sets text and
    // percent; false when the user stopped.
    virtual bool UpdateProgress(const wxString& text, int percent) = 0;
    virtual void CloseProgress() = 0;
    virtual bool ProgressShown() const = 0;
    // The busy cursor; the calls nest.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // Lets the windows handle pending events, the user's input blocked.
    virtual void SafeYield() = 0;
    // A new hidden log window titled title, now the active log target;
    // null when there can be none.
    virtual LogWindowOps* NewLogWindow(const wxString& title) = 0;
};

// gGuiWindows; while none is set, one that answers Cancel, shows no
// progress box and never stops an operation.
GuiWindows& asker();

// The exchange, export and printing layer. Every command reports its own
// result and answers whether it did something.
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
    virtual bool exportImages() = 0;
    virtual bool exportWebPage() = 0;
    virtual bool exportRecords() = 0;
    virtual bool exportCatalog() = 0;
    // path null asks for the file; true when the file was read.
    virtual bool importRecords(const char* path) = 0;
    // command: a clip code of pcommands.h (cut to delete files).
    virtual bool clipRecords(PCommand command) = 0;
    virtual bool pasteRecords() = 0;
    virtual bool copyFilenames() = 0;
    virtual bool copyGlobalPositions() = 0;
    // Whether a selected record has a global position; shows nothing.
    virtual bool checkGlobalPositions() = 0;
    virtual bool printCmd(ParentWindow from) = 0;
    virtual bool printPreviewCmd(ParentWindow from) = 0;
    virtual bool printSetupCmd(ParentWindow from) = 0;
    virtual bool printIndexCmd() = 0;
    virtual bool printIndexPreviewCmd() = 0;

    // Asks for a file name and encoding and writes img there (null: the
    // record's own file, copied when that loses nothing); true when written,
    // rec then describing the new file. On false rec is not to be used.
    // The chooser offers offeredName (null: rec's file name) with the
    // writer's suffix.
    virtual bool saveImage(DBRecord* rec, const _ImgStruct* img, const char* offeredName) = 0;
    // Asks for the file of rec (may be null); true with the path in
    // buffer, false on Cancel or when it does not fit size bytes.
    virtual bool chooseImage(char* buffer, int size, const DBRecord* rec) = 0;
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

#endif
