// The null and recording doubles of the ports of guiops.h, without a
// toolkit window: the core runs on them without a display. Each recording
// double notes its calls as text ("name(args)") in calls, in order, for
// tests to compare. The null doubles do nothing and answer neutrally.
// Tests that show the core's real dialogs add dialogdoubles.h.
#ifndef BV_TESTS_SUPPORT_GUIDOUBLES_H
#define BV_TESTS_SUPPORT_GUIDOUBLES_H

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dbase.h"
#include "guiops.h"
#include "pimage.h"

namespace bvtest {

// Call texts in order.
class CallRecord {
public:
    std::vector<std::string> calls;
    void Note(const std::string& call) { calls.push_back(call); }
    int Count(const std::string& name) const;
    std::string Last() const { return calls.empty() ? "" : calls.back(); }
};

// A menu item as the core left it.
struct MenuItemState {
    std::string label;
    bool enabled = true;
};

// Menu items by id, as SetMenuItem and EnableCommand leave them.
class MenuRecord {
public:
    // Undo and Redo as the window layer labels them at first.
    void AddUndoRedo();
    // The label of item id; "" when the core never set it.
    std::string Label(int id) const;
    // true unless the core disabled item id.
    bool Enabled(int id) const;
    std::map<int, MenuItemState> items;
};

// The main frame: the message line, status field 0 and the title as last
// set, menu items in items, every call noted (ShowStatus and the menu
// calls only in their records).
class RecordingFrame : public MainFrameOps, public CallRecord, public MenuRecord {
public:
    // An Edit menu with Undo and Redo, as a frame starts.
    RecordingFrame();
    void ShowMessage(const wxString& text, bool busy) override;
    void EchoAction(const wxString& verb, int n) override;
    void ShowMode(const wxString& mode) const override;
    void ShowStatus(const wxString& text) override { status = text; }
    void ClearStatus(const wxString& text) override
    {
        if (status == text)
            status.clear();
    }
    void SetTitle(const wxString& title) override;
    void SetFocus() override { Note("SetFocus()"); }
    void SetFocusToBrowser() override { Note("SetFocusToBrowser()"); }
    void Redraw() override { Note("Redraw()"); }
    void menu_sync() override { Note("menu_sync()"); }
    void select_gui_update(bool highlight) override;
    void SelectAll() override { Note("SelectAll()"); }
    void SelectNone() override { Note("SelectNone()"); }
    void set_path(const wxString& path) override;
    void UpdateThumbSizeButtons(int denom) override;
    void set_thumb_view() override { Note("set_thumb_view()"); }
    void set_list_view() override { Note("set_list_view()"); }
    int sort_order() override { return sortIndex; }
    int sort_order_field() override { return sortField; }
    bool sort_reverse() const override { return sortReverse; }
    void set_sort_options(int index, bool reverse) override;
    void recent_setting_sync(const wxString& label, bool enable) override;
    void SetMenuItem(int id, const wxString& label, bool enable) override;
    void EnableCommand(int id, bool enable) override;

    wxString MessageLine() const { return messageLine; }
    wxString StatusText() const { return status; }
    wxString GetTitle() const { return title; }

    int sortIndex = 2;
    int sortField = 6;
    bool sortReverse = false;
    mutable std::vector<std::string> modes;

private:
    wxString messageLine;
    wxString status;
    wxString title = "Brevantoria";
};

class RecordingThumbnail : public ThumbnailOps, public CallRecord {
public:
    void set_final(bool final) override { Note(final ? "set_final(1)" : "set_final(0)"); }
};

class RecordingBrowser : public BrowserOps, public CallRecord {
public:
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

class RecordingListBrowser : public ListBrowserOps, public CallRecord {
public:
    void Redraw() override { Note("Redraw()"); }
    void Present() override { Note("Present()"); }
    void RefreshSelection() override { Note("RefreshSelection()"); }
    void Select(int i, bool on) override;
    void SelectNone() override { Note("SelectNone()"); }
    void selection_sync() override { Note("selection_sync()"); }
};

class RecordingInfo : public InfoOps, public CallRecord {
public:
    void UpdateFields(int n) override { Note("UpdateFields(" + std::to_string(n) + ")"); }
    void Redraw() override { Note("Redraw()"); }
    void UpdateTitleAlbum() override { Note("UpdateTitleAlbum()"); }
    void Close() override { Note("Close()"); }
};

// The viewer: exists from the start unless told otherwise; its menu items
// in items. The ring calls answer from the fields below.
class RecordingImager : public ImagerOps, public CallRecord, public MenuRecord {
public:
    // An Edit menu with Undo and Redo, as the viewer starts.
    RecordingImager();
    bool Exists() const override { return exists; }
    void OpenImager(int index) override;
    bool AddImage(const DBRecord& rec) override;
    PImageRing* GetCurrentIR() override { return current; }
    PImageRing* MatchImage(const DBRecord&) override;
    void Advance(int n) override { Note("Advance(" + std::to_string(n) + ")"); }
    void Advance(const PImageRing*) override { Note("Advance(ring)"); }
    bool CloseImage(bool mayRefuse) override;
    bool AddImage(const DBRecord&, bool reconcile) override;
    void Redraw() override { Note("Redraw()"); }
    void ReloadAll() override { Note("ReloadAll()"); }
    void Reconcile() override { Note("Reconcile()"); }
    void SlideShow() override { Note("SlideShow()"); }
    bool makeHDR() override;
    bool makePano(ParentWindow from) override;
    void SetMenuItem(int id, const wxString& label, bool enable) override;

    bool CloseImages(bool mayRefuse) override;

    bool exists = true;
    PImageRing* current = nullptr;
    PImageRing* match = nullptr;
    bool addResult = true;
    bool closeResult = true;

    bool Ready() override { return ready; }
    void HideViewer() override { Note("HideViewer()"); }
    void CloseViewer() override { Note("CloseViewer()"); }
    bool ready = true;
};

// The asking interface answering from a script: each question takes the
// next answer (OK when the script is empty) and, on OK, the next text of
// texts (its offered text when that is empty) as the typed answer or the
// chosen path. Every question is noted with its title or text.
class RecordingAsker : public GuiWindows, public CallRecord {
public:
    int AskQuestion(const wxString& title, const wxString& message, const wxString& iconName,
                    int shownButtons, int customButtons, const wxString labels[4]) override;
    // Noted as "AskMessage(title,message,buttons)", kept in boxes.
    using GuiWindows::AskMessage;
    int AskMessage(const MessageQuestion& box) override;
    int Alert(const wxString& text) override;
    int AskLine(const wxString& title, const wxString& prompt, const wxString& initial,
                wxString* answer) override;
    int AskText(const wxString& title, const wxString& prompt, const wxString& initial,
                wxString* answer) override;
    int AskFieldValue(const wxString& title, const wxString& prompt,
                      const wxArrayString* choices, const wxString& initial, bool removable,
                      wxString* value, bool* remove) override;
    int AskTimeAdjustment(TimeAdjustment* adjust) override;
    int EditFields(DBFieldInfo* table, int index, int* field) override;
    void RefreshFieldEditor() override { Note("RefreshFieldEditor()"); }
    // Noted as "AskOpenPath(title,folder,name)", "AskSavePath(...)" and
    // "AskFolder(title,folder)", kept in paths. A path offered is
    // folder/name (the folder alone for AskFolder); a save chooser's OK
    // leaves the next entry of filters selected (as offered when empty).
    int AskOpenPath(const PathQuestion& question, wxString* path) override;
    int AskSavePath(PathQuestion* question, wxString* path) override;
    int AskFolder(const PathQuestion& question, wxString* path) override;
    int AskPosition(int last, int current, int* position) override;
    bool UpdateProgress(const wxString& text, int percent) override;
    void CloseProgress() override;
    bool ProgressShown() const override { return progressShown; }
    void BeginBusy() override { busy++; }
    void EndBusy() override { busy--; }
    void SafeYield() override { Note("SafeYield()"); }
    LogWindowOps* NewLogWindow(const wxString&) override { return nullptr; }

    std::deque<int> answers;
    std::deque<std::string> texts;
    // Field texts the time adjustment leaves, year first; empty: as offered.
    std::deque<std::array<std::string, 6>> times;
    std::deque<int> positions;
    std::deque<int> fields;
    // Set by UpdateProgress; false stops the operation at that percent.
    bool goOn = true;
    int stopAt = -1;
    bool progressShown = false;
    wxString progressText;
    int progressPercent = -1;
    int busy = 0;
    TimeAdjustment lastTime;
    bool removeAnswer = false;
    // The prompt and the text the last line, text or field value question
    // offered.
    wxString prompt, offered;
    // The message boxes and the path questions as asked, in order.
    std::vector<MessageQuestion> boxes;
    std::vector<PathQuestion> paths;
    std::deque<int> filters;

    // The choices the last field value question offered, in order.
    std::vector<std::string> choices;

private:
    int NextAnswer();
    wxString NextText(const wxString& offered);
    int AnswerPath(const std::string& call, const PathQuestion& question, const wxString& offered,
                   wxString* path);
};

class RecordingExchange : public ExchangeOps, public CallRecord {
public:
    // Print options are counted while they live.
    PrintOptions* NewPrintOptions() override;
    void DeletePrintOptions(PrintOptions* options) override;
    // Noted as "checkRecords(update,ctx)", ctx 0 or 1; answers changed, and
    // with cancel leaves a cancel answer.
    bool checkRecords(bool update, PContext* ctx) override;
    bool exportImages() override { return Command("exportImages()"); }
    bool exportWebPage() override { return Command("exportWebPage()"); }
    bool exportRecords() override { return Command("exportRecords()"); }
    bool exportCatalog() override { return Command("exportCatalog()"); }
    bool importRecords(const char* path) override;
    bool clipRecords(PCommand command) override;
    bool pasteRecords() override { return Command("pasteRecords()"); }
    bool copyFilenames() override { return Command("copyFilenames()"); }
    bool copyGlobalPositions() override { return Command("copyGlobalPositions()"); }
    bool checkGlobalPositions() override { return Command("checkGlobalPositions()"); }
    bool printCmd(ParentWindow from) override;
    bool printPreviewCmd(ParentWindow from) override;
    bool printSetupCmd(ParentWindow from) override;
    bool printIndexCmd() override { return Command("printIndexCmd()"); }
    bool printIndexPreviewCmd() override { return Command("printIndexPreviewCmd()"); }

    // Noted with what they got; saveImage answers result, chooseImage
    // copies chosenPath (when it fits) and answers result.
    bool saveImage(DBRecord* rec, const _ImgStruct* img, const char* offeredName) override;
    bool chooseImage(char* buffer, int size, const DBRecord* rec) override;
    std::string chosenPath;
    // What the last saveImage got: the record and a packed copy of the
    // pixels (none for a save of the record's own file). With savedFile
    // set, a successful save makes the record name that file.
    DBRecord savedRec;
    std::string offeredName;
    std::vector<unsigned char> savedPixels;
    int savedWidth = 0, savedHeight = 0;
    _ImgColorSpace savedSpace = {};
    std::string savedFile;

    bool changed = false;
    bool cancel = false;
    bool result = true;
    int liveOptions = 0;

private:
    bool Command(const std::string& call);
};

// Null doubles: nothing shown, nothing noted.
class NullFrame : public MainFrameOps {
public:
    void ShowMessage(const wxString&, bool) override {}
    void EchoAction(const wxString&, int) override {}
    void ShowMode(const wxString&) const override {}
    void ShowStatus(const wxString&) override {}
    void ClearStatus(const wxString&) override {}
    void SetTitle(const wxString&) override {}
    void SetFocus() override {}
    void SetFocusToBrowser() override {}
    void Redraw() override {}
    void menu_sync() override {}
    void select_gui_update(bool) override {}
    void SelectAll() override {}
    void SelectNone() override {}
    void set_path(const wxString&) override {}
    void UpdateThumbSizeButtons(int) override {}
    void set_thumb_view() override {}
    void set_list_view() override {}
    int sort_order() override { return sortIndex; }
    int sort_order_field() override { return sortField; }
    bool sort_reverse() const override { return false; }
    void set_sort_options(int, bool) override {}
    void recent_setting_sync(const wxString&, bool) override {}
    void SetMenuItem(int, const wxString&, bool) override {}
    void EnableCommand(int, bool) override {}

    int sortIndex = 2;
    // File (0), as the frame's first sort choice.
    int sortField = 0;
};

class NullBrowser : public BrowserOps {
public:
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

    int denom = 2;
};

class NullList : public ListBrowserOps {
public:
    void Redraw() override {}
    void Present() override {}
    void RefreshSelection() override {}
    void Select(int, bool) override {}
    void SelectNone() override {}
    void selection_sync() override {}
};

// Installs the recording doubles as gMainWindow, gImager (when asked),
// gGuiWindows and gExchange for its lifetime, and puts the previous ones
// back.
class GuiDoubles {
public:
    explicit GuiDoubles(bool withImager = false);
    ~GuiDoubles();
    GuiDoubles(const GuiDoubles&) = delete;
    GuiDoubles& operator=(const GuiDoubles&) = delete;

    RecordingFrame* frame;
    RecordingImager* imager = nullptr;
    RecordingAsker windows;
    RecordingExchange exchange;

private:
    MainFrameOps* savedMain;
    ImagerOps* savedImager;
    GuiWindows* savedWindows;
    ExchangeOps* savedExchange;
};

} // namespace bvtest

#endif
