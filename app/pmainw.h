// The main-window controller: the one object that holds the catalog
// context (open catalog, displayed records, selection), the thumbnail
// cache and the record change in progress, and drives the main frame's
// grid, list view, message line and menus through app/guiops.h.
//
// Change protocol: every edit of displayed records is one named change.
//   NewChange(name)   idle -> pending (pending: assertion failure)
//   ChangeRecord(i)   pending only; returns the record to edit in place
//   CompleteChange()  pending -> idle, records the change for undo
//   NoChange()        pending -> idle, drops the change
// No path of a command may leave a change pending. The name passed to
// NewChange must stay valid until the change ends; the undo history keeps
// its own copy.
#ifndef BV_PMAINW_H
#define BV_PMAINW_H

#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

#include "abitmap.h"
#include "bv_select.h"
#include "idlesync.h"
#include "lumicorder.h"
#include "pcommands.h"
#include "pthumb.h"

class BrowserOps;
class DBSearch;
struct EventSpan;
class ListBrowserOps;
class MainFrameOps;

// Thumbnail size denominators; 0 is the list view.
enum ThumbSizeDenom { TSD_LIST = 0, TSD_PREVIEW = 1, TSD_LARGE = 2, TSD_MEDIUM = 4, TSD_SMALL = 8 };

// Longest caption, in bytes, that SetCaption stores.
enum { CAPTION_MAX = 4096 };

// The windows a change of displayed records shows again (ShowChange).
enum ChangeShown {
    SHOW_INFO_PICTURE = 1, // the Info dialog's picture (Info::Redraw)
    SHOW_VIEWER = 2,       // the viewer's image and title, when it exists
    SHOW_INFO_FIELDS = 4,  // the Info dialog's fields for the current record
    SHOW_GRID = 8          // the thumbnail grid, repainted without erasing
};

class PMainWindow : public SelectorController {
public:
    PMainWindow();
    ~PMainWindow() override;
    PMainWindow(const PMainWindow&) = delete;
    PMainWindow& operator=(const PMainWindow&) = delete;

    // The frame's set-up binds its windows before the first command.
    void SetWindows(MainFrameOps* frame, BrowserOps* browser, ListBrowserOps* list);

    PContextState* context() { return &_context; }
    const PContextState* context() const { return &_context; }
    PContext* catalog() { return &_context; }
    PThumbnailer* thumbnailer() { return &_thumbnailer; }
    // The grid bound by SetWindows; null before.
    BrowserOps* browser() const { return _browser; }

    // ---- change protocol
    void NewChange(const char* name);
    DBRecord& ChangeRecord(int i);
    // Catalog records replaced; 0 when nothing was recorded (a result of 0
    // or less clears the undo history, except for an empty change), negative
    // when the catalog could not be updated.
    int CompleteChange();
    void NoChange();
    bool ChangePending() const { return _changeName != nullptr; }
    // With the catalog open read-only a change of one of its records
    // cannot be kept, so it is refused: when one of records (null: the
    // selection) is such a record, says why and gives true. Commands ask
    // before their questions; ChangeRecord refuses all the same. Records
    // outside the catalog stay changeable: their edits go to the shadow
    // catalog.
    // The same for records in no catalog while the shadow catalog that
    // keeps their changes could not be opened: the change would be shown,
    // then lost at the exit. With toShadow the change puts records into
    // the shadow catalog whichever they are (a Cut from the catalog, Undo
    // of an Add, a picture saved outside it): refused then too.
    bool RefuseChange(const ABitMap* records = nullptr, bool toShadow = false);
    // Asks to add the fields of the display's table that the catalog lacks
    // and that a record of records (null: the selection) sets; false when
    // there is no catalog or display table, on Cancel, or when adding fails.
    bool CheckNewFields(const ABitMap* records);
    // Syncs the catalog now when finished changes wait for the idle sync:
    // before a file chooser, a slide show or printing hands control to
    // outside code. false when that sync failed.
    bool SyncBeforeOutside() { return _idleSync.SyncNow(); }
    // Before the catalog closes (Close Catalog, another catalog): writes
    // the changes that wait. When the catalog's fail, asks whether to try
    // again (after space was freed) or to leave without them, and with
    // mayStay whether to keep the catalog open instead. true when the
    // catalog may close; changes left behind are forgotten then. The
    // shadow catalog stays open: its changes still wait.
    bool MayCloseCatalog(bool mayStay);
    // The same before the program exits, for the changes of the shadow
    // catalog too.
    bool MayExit(bool mayStay);
    // MayCloseCatalog before the catalog at path takes the open one's
    // place; true at once without a catalog open, or when path is the open
    // one, which then stays open.
    bool MaySwitchTo(const char* path);
    IdleSync* idleSync() { return &_idleSync; }

    // ---- the shadow catalog (pshadow.cpp)
    // Opens the shadow catalog at path, its folder made first. When it
    // does not open the reason is logged and kept: changes to pictures in
    // no catalog are refused with it until a shadow catalog opens. A null
    // or empty path closes the shadow catalog and refuses nothing.
    bool OpenShadow(const char* path);
    // Why the shadow catalog is not open; "" when it is or none is wanted.
    const std::string& ShadowMissing() const { return _shadowMissing; }
    // Before the shadow catalog is closed for another (Preferences):
    // writes its waiting changes; when they cannot be written asks Try
    // Again, Leave Without Them or Cancel. true when it may be closed.
    bool MayReplaceShadow();
    IdleSync* thumbSync() { return &_thumbSync; }

    // ---- message line, mode label, undo items
    void EchoAction(const char* verb, int n);
    // Shows a change again in the windows named by what (ChangeShown
    // bits), in the order of the bits; windows that do not exist are
    // skipped.
    void ShowChange(unsigned what);
    void ShowMessage(const wxString& text, bool busy);
    void ShowMode(const wxString& text);
    // false: clears the undo history; true: labels from the history.
    // Whether a change to undo is named.
    bool SetUndoable(bool flag);
    // false when there was nothing to undo (redo) or the catalog is
    // read-only.
    bool Undo();
    bool Redo();

    // ---- catalog opening and closing
    // Whether the catalog opened (read-only counts as opened). A catalog
    // that does not open leaves the one open before it open.
    bool OpenCatalog(const char* path);
    // The catalog just made cannot be written at all: it is closed, its
    // empty file removed and dropped from the recent list, and the catalog
    // open before it is opened again.
    // created: its file was made by the attempt, and goes with its journal.
    void GiveUpNewCatalog(bool created);
    void ValidCatalog(const char* path);
    void InvalidCatalog();
    void CloseCatalog();

    // ---- adding and duplicating (padd.cpp)
    // Adds the selected records as one change "Add": the number added; 0
    // when nothing was done (nothing to add, read-only, no selection); -1
    // when cancelled or when the catalog failed (it is closed then).
    int AddRecords();
    // Replaces the display by unsaved copies of the selected catalog
    // records, all selected: their number; 0 when not allowed now.
    int DuplicateRecords();
    bool CanDuplicate() const;

    // ---- reorienting (preorient.cpp)
    // Rotates or flips the selected records (command 100 to 104) as one
    // change "Reorient"; records nothing when no record changed.
    void Reorient(PCommand command);

    // ---- album captions and hand order (pcaption.cpp)
    // The shown album's name, writable (PCS_ALBUMLEN bytes); empty when
    // no album is shown.
    char* album();
    // Value index of the shown album in the record's albums, the last one
    // holding it; -1 when no album is shown, the record is null or not in it.
    int AlbumIndex(const DBRecord* record) const;
    // The record's caption in the shown album copied into buf, cut to
    // size - 1 bytes (null record: the one selected record); null when
    // there is none.
    const char* GetCaption(char* buf, int size, const DBRecord* record);
    // Sets the one selected record's caption in the shown album (null
    // text: asked for) as one change "Caption". false when nothing was
    // changed: no lone selected record in the album, Cancel, the caption
    // unchanged or over CAPTION_MAX bytes (input message), a Caption field
    // that cannot hold a list (data message), or the catalog could not be
    // updated. A change the catalog does not record (a record
    // outside it) still gives true.
    bool SetCaption(const char* text);
    // Moves the selected records before display index p (a drop in the
    // grid), selects them and sets hand order.
    void SetPosition(int p);

    // ---- sound notes (psound.cpp)
    // Whether displayed record i has a sound note, looked up once.
    bool SoundCheck(int i);
    bool has_sound(unsigned long i) const;
    bool checked_sound(unsigned long i) const;
    // Plays record i's sound note; false when it has none or nothing played.
    bool PlaySoundFile(int i);

    // ---- browser display (pbrowser.cpp)
    void LoadingRecords(const DBFieldInfo* table) override;
    void LoadedRecords(int total) override;
    // Reads again the facts of shown records whose files changed since
    // they were read (pchanged.cpp); a catalog record takes the new facts
    // of its file. Nonzero when a shown record changed.
    int RereadChangedFiles();
    PContextState& State() override { return _context; }
    void SortRecords();
    // field: a standard field id, negative for none. With an album shown
    // in a writable catalog the order becomes the album's.
    void SortRecords(int field, bool reverse, bool setCtrls);
    void SortDisplay();
    void SortDisplay(int field, bool reverse);
    void SortDBOrder();
    void SortAlbum();
    // Standard field of the display's first key; -1 when none or not a
    // standard field.
    int GetSort(bool* reverse) const;
    void SetSortCtrls(int field, bool reverse);
    void SetThumbSize(int denom, bool toggle);
    void ThumbIncr(int steps);
    void BrowserRedraw();
    void BrowserRedisplay();
    void ClearBrowser();
    void HiliteSelectors() const;
    void UpdateSelectors();
    void ProcessTimelineSel(const TimelineTree& tree, bool load);
    void ProcessSetSel(ListBoxCombo& selector, bool load);
    void Select(int i, bool on);
    void SelectUpdate();
    void SelectAndUpdate(int i, bool on);

private:
    // ---- a catalog closing under the display (pbrowser.cpp)
    // Takes from the display what the open catalog lent it, before it
    // closes; the folder shown, to load again once the next catalog is
    // open, or "" when none is.
    std::string ReleaseCatalogRecords();
    // Loads the folder again under the catalog now open (or none); nothing
    // for "".
    void ShowFolderAgain(const std::string& folder);

    static void UndoLabels(const DBChangeList* undo, const DBChangeList* redo);
    void AfterUndoRedo(bool named, const std::string& name, bool redo);
    int MissingFieldCandidates(const DBFieldInfo* table, const ABitMap* records, bool* cand);
    bool AskNewField(const DBFieldInfo* table, int f);
    bool AddNewField(const DBFieldInfo* table, int f);
    void FileRecentCatalog(const std::string& path);
    bool ReopenPrevious(const std::string& previous, bool readOnly);
    int FinishAdd(int added);
    wxString CountText(int total) const;
    int ChosenSortField(bool* reverse);
    std::vector<int> AlbumKey(const DBRecord& r, int positionField) const;
    void WriteAlbumPositions();
    static void CopySortOrder(const DBFieldID* toTable, const DBFieldID* fromTable,
                              const DBFieldSort& from, DBFieldSort* to);
    void Reorder(const std::vector<int>& order);
    bool CatalogReadOnly();
    void SayReadOnly();
    bool ShadowRefuses() const;
    void SayNoShadow();
    // Says why the copies ChangeRecord handed out are not kept.
    void SayUnkept();
    // The first failed write of the catalog: the box, and the question
    // before its changes are dropped (the question box's answer).
    // withShadow: the shadow catalog's are at stake too.
    wxString UnwrittenCatalog(bool withShadow) const;
    wxString UnwrittenRemedy(bool withShadow) const;
    void SayNotWritten(const std::string& reason);
    int AskUnwritten(bool mayStay, bool withShadow);
    int AskRemoved(bool mayStay, std::string* rescue);
    int AskBeforeLeaving(bool mayStay, bool withShadow);
    void KeepRemoved(const std::string& rescue);
    const char* LeftHow() const;
    bool MayLeave(bool mayStay, bool withShadow);
    // The idle sync's call: the catalogs' sync, and the box of a catalog
    // file written again at its path.
    bool SyncCatalogs();
    void SayWrittenAgain();
    void ClearSyncWarning(const IdleSync& sync);
    // The thumbnail cache's failed sync on the status line, with its
    // reason, and its end.
    void SayThumbsNotSynced(const std::string& reason);
    void ClearThumbSyncWarning();
    void RevertUnkept();
    void ShowThumbSize(int current, int denom);
    void SelectMatching(const DBQuery* query);
    void LoadDateRange(const DBSearch& events, const EventSpan& span);
    PSI SelectorOfSet(const PStringSet* set) const;

    BrowserOps* _browser = nullptr;
    ListBrowserOps* _listBrowser = nullptr;
    MainFrameOps* _frame = nullptr;
    // Busy cursor levels begun by LoadingRecords and not yet ended.
    int _busy = 0;
    ABitMap _hasSound;
    ABitMap _soundChecked;
    PContext _context;
    const char* _changeName = nullptr;
    PCSnapshot* _changeSnapshot = nullptr;
    ABitMap _changed;
    bool _redoDropped = false; // by the change being made
    // Records of a read-only catalog in the display when the change began,
    // and those in no catalog while no shadow catalog keeps their changes
    // (_unkeptNoShadow).
    ABitMap _unkept;
    ABitMap _unkeptNoShadow;
    // What ChangeRecord hands out for them, by display index: copies the
    // command may edit, put back to the shown record when the change ends,
    // and kept until the next change for callers that still hold them.
    std::map<int, DBRecord> _unkeptEdits;
    PThumbnailer _thumbnailer;
    // The catalog open before the last one opened ("" when none), and
    // whether it was read-only.
    std::string _previous;
    bool _previousReadOnly = false;
    // The shadow catalog asked for, and why it is not open ("" when it is).
    std::string _shadowWanted;
    std::string _shadowMissing;
    // After _context: it goes first, and with it its timer.
    IdleSync _idleSync{[this] { return SyncCatalogs(); }};
    // The thumbnail cache's new thumbnails and minutes reach its files when
    // the program idles, not at the quit, which then has nothing to wait
    // for. A failed sync is tried again when idle, as the catalog's.
    // What the status line was given for the cache's failed sync.
    wxString _thumbSyncShown;
    IdleSync _thumbSync{[this] { return _thumbnailer.SyncCache(); },
                        "Could not sync the thumbnail cache; trying again when idle"};
};

// The controller of the run; the application object makes it before the
// main frame and deletes it at exit.
extern PMainWindow* gMain;

// Forgets the Repeat Set command's setting; the field-setting commands
// install it (null: nothing to forget).
extern void (*gForgetRepeatSetting)();

#endif
