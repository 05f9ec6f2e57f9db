// The selector panel's models: the timeline tree of years, months and
// subjects, the four value lists (subject, album, keyword, owner) and the
// folder tree with folder loading; and the one panel model gContext that
// owns them.
//
// Design rules:
// 1. The models hold no toolkit control. They work through the small
//    control interfaces below (TreeControlOps, ListControlOps,
//    DirControlOps); set_tree/set_lb wrap the real wx controls in adapters
//    (bv_select_wx.cpp), and the in-memory controls serve tests, the fuzz
//    target and benchmarks without a display.
// 2. Record values and file names are bytes. A value that the locale
//    cannot convert is shown with its bad bytes as "\xNN", never as empty
//    text, and a pick is turned back into the stored bytes, never parsed
//    from its label. Folder paths are kept as bytes beside the tree items.
// 3. Only regular files (links followed) are opened while a folder is
//    scanned, so no FIFO, device or looping link can block a load; paths
//    longer than SEL_PATHMAX bytes are refused or skipped, never cut.
// 4. The models call the controller only through SelectorController,
//    which the controller implements and sets at start-up.
#ifndef BV_SELECT_H
#define BV_SELECT_H

#include <dirent.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/string.h>
#include <wx/treebase.h>

class DBFieldInfo;
class DBRecord;
class DBRecordList;
class DBSearch;
class PContextState;
class PStringSet;
class PTimeline;
class PTimeLink;
class wxGenericDirCtrl;
class wxListBox;
class wxTreeCtrl;

// Longest path, in bytes, that a record source name and a record hold.
enum { SEL_PATHMAX = 1023 };

// Bytes as display text through the C library's multibyte conversion;
// bytes that do not convert show as "\xNN". Null gives "".
wxString SelDisplayText(const char* bytes);
// Typed text as the bytes the catalog stores: the C library's multibyte
// form, or UTF-8 when the locale cannot convert the text. "" gives "".
std::string SelStoredBytes(const wxString& text);

// ---- Controls as the models see them -------------------------------------

// What the models use of a tree control; item ids and item data are the
// toolkit's, and the control owns the item data it is given.
class TreeControlOps {
public:
    virtual ~TreeControlOps() {}
    virtual size_t GetCount() const = 0;
    virtual wxTreeItemId GetRootItem() const = 0;
    virtual wxTreeItemId AddRoot(const wxString& text) = 0;
    virtual wxTreeItemId AppendItem(const wxTreeItemId& parent, const wxString& text,
                                    wxTreeItemData* data) = 0;
    virtual wxTreeItemId InsertItem(const wxTreeItemId& parent, const wxTreeItemId& previous,
                                    const wxString& text, wxTreeItemData* data) = 0;
    virtual wxTreeItemId InsertItem(const wxTreeItemId& parent, size_t index,
                                    const wxString& text, wxTreeItemData* data) = 0;
    virtual void DeleteAllItems() = 0;
    // Children in order: cookie-based like the toolkit's; invalid at the end.
    virtual wxTreeItemId GetFirstChild(const wxTreeItemId& item,
                                       wxTreeItemIdValue& cookie) const = 0;
    virtual wxTreeItemId GetNextChild(const wxTreeItemId& item,
                                      wxTreeItemIdValue& cookie) const = 0;
    virtual wxTreeItemId GetNextSibling(const wxTreeItemId& item) const = 0;
    virtual wxTreeItemId GetItemParent(const wxTreeItemId& item) const = 0;
    virtual bool ItemHasChildren(const wxTreeItemId& item) const = 0;
    virtual wxString GetItemText(const wxTreeItemId& item) const = 0;
    virtual wxTreeItemData* GetItemData(const wxTreeItemId& item) const = 0;
    virtual size_t GetSelections(wxArrayTreeItemIds& selection) const = 0;
    virtual wxTreeItemId GetSelection() const = 0;
    virtual void SelectItem(const wxTreeItemId& item, bool select) = 0;
    virtual void UnselectAll() = 0;
    virtual void SetItemBold(const wxTreeItemId& item, bool bold) = 0;
    virtual bool IsBold(const wxTreeItemId& item) const = 0;
};

// What the value lists use of a list box.
class ListControlOps {
public:
    virtual ~ListControlOps() {}
    virtual unsigned GetCount() const = 0;
    // Replaces the entries; drops the selection.
    virtual void Set(const wxArrayString& items) = 0;
    virtual wxArrayString GetStrings() const = 0;
    virtual int GetSelections(wxArrayInt& selections) const = 0;
    // Index of the entry, or -1 (wxNOT_FOUND).
    virtual int FindString(const wxString& text, bool caseSensitive) const = 0;
    // Adds n to the selection of a multiple-selection list, else makes it
    // the only one.
    virtual void SetSelection(int n) = 0;
    virtual void DeselectAll() = 0;
};

// What the folder tree uses of a directory control: its inner tree, its
// current path, and the folder of each item as bytes.
class DirControlOps {
public:
    virtual ~DirControlOps() {}
    // Null when the control has no tree.
    virtual TreeControlOps* Tree() = 0;
    virtual const TreeControlOps* Tree() const = 0;
    // The current folder as bytes; "" when none is selected.
    virtual std::string GetPath() const = 0;
    // Expands and selects the folder; false when it is not in the tree.
    virtual bool SetPath(const std::string& path) = 0;
    // The folder of an item as bytes, resolved from the real file names;
    // "" when it cannot be resolved (missing, ambiguous or too long).
    virtual std::string ItemPath(const wxTreeItemId& item) const = 0;
};

// Adapters over the real controls; they do not own the control.
std::unique_ptr<TreeControlOps> NewTreeControl(wxTreeCtrl* tree);
std::unique_ptr<ListControlOps> NewListControl(wxListBox* box);
std::unique_ptr<DirControlOps> NewDirControl(wxGenericDirCtrl* dir);

// ---- In-memory controls ------------------------------------------------

// A tree control without a display; selection of several items allowed.
class MemoryTree : public TreeControlOps {
public:
    MemoryTree() = default;
    ~MemoryTree() override { DeleteAllItems(); }
    MemoryTree(const MemoryTree&) = delete;
    MemoryTree& operator=(const MemoryTree&) = delete;

    size_t GetCount() const override { return count; }
    wxTreeItemId GetRootItem() const override { return wxTreeItemId(root); }
    wxTreeItemId AddRoot(const wxString& text) override;
    wxTreeItemId AppendItem(const wxTreeItemId& parent, const wxString& text,
                            wxTreeItemData* data) override;
    wxTreeItemId InsertItem(const wxTreeItemId& parent, const wxTreeItemId& previous,
                            const wxString& text, wxTreeItemData* data) override;
    wxTreeItemId InsertItem(const wxTreeItemId& parent, size_t index, const wxString& text,
                            wxTreeItemData* data) override;
    void DeleteAllItems() override;
    wxTreeItemId GetFirstChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const override;
    wxTreeItemId GetNextChild(const wxTreeItemId& item, wxTreeItemIdValue& cookie) const override;
    wxTreeItemId GetNextSibling(const wxTreeItemId& item) const override;
    wxTreeItemId GetItemParent(const wxTreeItemId& item) const override;
    bool ItemHasChildren(const wxTreeItemId& item) const override;
    wxString GetItemText(const wxTreeItemId& item) const override;
    wxTreeItemData* GetItemData(const wxTreeItemId& item) const override;
    size_t GetSelections(wxArrayTreeItemIds& selection) const override;
    wxTreeItemId GetSelection() const override;
    void SelectItem(const wxTreeItemId& item, bool select) override;
    void UnselectAll() override;
    void SetItemBold(const wxTreeItemId& item, bool bold) override;
    bool IsBold(const wxTreeItemId& item) const override;

private:
    struct Node;
    static Node* NodeOf(const wxTreeItemId& item);
    wxTreeItemId Insert(Node* parent, size_t index, const wxString& text, wxTreeItemData* data);
    void Delete(Node* node);
    void CollectSelected(const Node* node, wxArrayTreeItemIds* out) const;

    Node* root = nullptr;
    size_t count = 0;
};

// A list box without a display; sorted and multiple as the real styles.
class MemoryList : public ListControlOps {
public:
    MemoryList(bool sorted, bool multiple) : sorted(sorted), multiple(multiple) {}
    unsigned GetCount() const override { return static_cast<unsigned>(items.size()); }
    void Set(const wxArrayString& list) override;
    wxArrayString GetStrings() const override;
    int GetSelections(wxArrayInt& selections) const override;
    int FindString(const wxString& text, bool caseSensitive) const override;
    void SetSelection(int n) override;
    void DeselectAll() override;

private:
    bool sorted;
    bool multiple;
    std::vector<wxString> items;
    std::vector<bool> picked;
};

// ---- Timeline tree -----------------------------------------------------

// Level of a timeline node.
enum PTFResolution { PTF_YEAR = 0, PTF_MONTH = 1, PTF_SUBJECT = 2 };

// Year (resolution 0) or month number (resolution 1) of a date text
// "YYYY:MM:DD hh:mm:ss"; 0 for null, 18 bytes or fewer, no digits at the
// place, any other resolution, or a number beyond 32 bits.
unsigned long PTFGetPeriod(const char* date, PTFResolution resolution);

class TimeLineFolder : public wxTreeItemData {
public:
    explicit TimeLineFolder(PTFResolution resolution) : resolution(resolution) {}
    ~TimeLineFolder() override {}
    PTFResolution type() const { return resolution; }

private:
    PTFResolution resolution;
};

class YearLeaf : public TimeLineFolder {
public:
    explicit YearLeaf(unsigned year) : TimeLineFolder(PTF_YEAR), year(year) {}
    ~YearLeaf() override {}
    unsigned get_year() const { return year; }
    wxString get_year_str() const { return wxString::Format("%u", year); }

private:
    unsigned year;
};

class MonthLeaf : public TimeLineFolder {
public:
    explicit MonthLeaf(unsigned index) : TimeLineFolder(PTF_MONTH) { set_month(index); }
    ~MonthLeaf() override {}
    // An index above 11 is stored as 0.
    void set_month(unsigned index) { month = index > 11 ? 0 : index; }
    unsigned get_month() const { return month; }
    wxString get_month_str() const { return Month_en[month]; }

    static const wxString Month_en[12];

private:
    unsigned month;
};

class SubjLeaf : public TimeLineFolder {
public:
    SubjLeaf(const wxString& subject, const PTimeLink* event)
        : TimeLineFolder(PTF_SUBJECT), subject(subject), event(event) {}
    ~SubjLeaf() override {}
    const PTimeLink* timelink() const { return event; }
    const wxString& get_subject() const { return subject; }

private:
    wxString subject;
    const PTimeLink* event; // not owned
};

class TimelineTree {
public:
    explicit TimelineTree(const PTimeline* timeline = nullptr);
    // Bound to tree at once (bv_select_wx.cpp).
    TimelineTree(const PTimeline* timeline, wxTreeCtrl* tree);
    virtual ~TimelineTree();
    TimelineTree(const TimelineTree&) = delete;
    TimelineTree& operator=(const TimelineTree&) = delete;

    // Binds the real control through an adapter; no rebuild.
    void set_tree(wxTreeCtrl* tree);
    // Binds any tree control (not owned); no rebuild.
    void set_control(TreeControlOps* control);
    void set_source(const PTimeline* timeline) { source = timeline; }
    TreeControlOps* control() const { return tree; }
    const PTimeline* get_source() const { return source; }

    // false when the timeline or the control is unbound; otherwise the
    // tree is built anew.
    bool sync();
    void build_tree();
    void add(const PTimeLink* event);
    void add(unsigned long year, unsigned long month, const wxString& subject,
             const PTimeLink* event);
    wxTreeItemId add(unsigned long year);
    wxTreeItemId add(const wxTreeItemId& yearItem, unsigned long month);
    wxTreeItemId add(const wxTreeItemId& monthItem, const wxString& subject,
                     const PTimeLink* event);

    // 0 for an item that is not a year (month) item.
    unsigned get_year(const wxTreeItemId& item) const;
    unsigned get_month(const wxTreeItemId& item) const;
    // First event of the item's range; null when it has no subject leaf.
    const PTimeLink* GetStart(const wxTreeItemId& item) const;
    // First event after the item's range; null at the end of the timeline.
    const PTimeLink* GetFinish(const wxTreeItemId& item) const;

    // Fills selection() from the control; their number.
    size_t get_selection();
    const wxArrayTreeItemIds& selection() const { return selected; }
    void timeline_deselect();

private:
    const TimeLineFolder* folder(const wxTreeItemId& item) const;
    wxTreeItemId subject_leaf(const wxTreeItemId& monthItem, const PTimeLink* event,
                              const wxString& subject) const;

    TreeControlOps* tree = nullptr;
    const PTimeline* source = nullptr;
    wxArrayTreeItemIds selected;
    std::unique_ptr<TreeControlOps> adapter; // set_tree's, else empty
};

// ---- Value lists -------------------------------------------------------

// Index of a value selector.
enum PSI { PSI_SUBJECT = 0, PSI_ALBUM = 1, PSI_KEYWORD = 2, PSI_OWNER = 3, PSI_COUNT = 4 };

class ListBoxCombo {
public:
    ListBoxCombo();
    // Bound to box at once (bv_select_wx.cpp).
    explicit ListBoxCombo(wxListBox* box, const PStringSet* set = nullptr);
    virtual ~ListBoxCombo();
    ListBoxCombo(const ListBoxCombo&) = delete;
    ListBoxCombo& operator=(const ListBoxCombo&) = delete;

    // Binds the real list box through an adapter; no reload.
    void set_lb(wxListBox* box);
    // Binds any list control (not owned); no reload.
    void set_control(ListControlOps* control) { lbox = control; }
    ListControlOps* lb() const { return lbox; }
    // Binds the value set, then reloads; the reload's result.
    bool set_source(const PStringSet* set);
    const PStringSet* source() const { return values; }

    // false when the set or the control is unbound; otherwise the shown
    // strings are the set's, in the control's order, none selected.
    bool sync();
    const wxArrayString& list() const { return shown; }
    // Re-reads the selected indices; their count.
    int selection_sync();
    // 0 when no value set is bound; else selection_sync().
    int selection();
    // Shown text of the i-th selected entry (i below the last count).
    wxString selected(int i) const;
    // Stored bytes of the i-th selected entry.
    std::string selected_bytes(int i) const;
    // Stored bytes behind a shown text; "" when it is not shown.
    std::string bytes_of(const wxString& text) const;
    // Adds the entry of exactly this text to the selection, if any.
    void selectStr(const wxString& text);
    // Selects the entry showing these stored bytes, if any.
    void selectBytes(const char* bytes);
    void SelectAll(bool select);

private:
    wxArrayString shown;
    ListControlOps* lbox = nullptr;
    const PStringSet* values = nullptr;
    wxArrayInt picked;
    std::map<wxString, std::string> stored; // shown text -> value bytes
    std::unique_ptr<ListControlOps> adapter;
};

// The term value==bytes of a selector's field added to search as one OR
// term; false with a "data" message when no term can be formed from the
// value (empty, or not storable), and the search is left as it was.
bool SelectorSearchTerm(DBSearch* search, PSI selector, const std::string& bytes);
// Makes name the album shown; a name that does not fit whole (255 bytes)
// is not cut: the album shown is cleared, a "data" message reported and
// false returned.
bool SetAlbumShownWhole(PContextState* state, const std::string& name);

// ---- Folder tree and folder loading --------------------------------------

// Outcome of scanning a folder.
struct FolderScan {
    int added = 0;   // records made (or 1 when only testing for an image)
    int skipped = 0; // files with an image suffix that no reader opened
    int error = 0;   // errno when the folder cannot be read; 0 otherwise
};

// Opens a folder for reading; replaced in tests (CI runs as root).
typedef DIR* (*FolderOpenFunc)(const char* path);
extern FolderOpenFunc folderOpenDir;

// Whether the file is a regular file that a reader for its suffix opens.
bool grokImageRecordLight(const std::string& path);
// The same, and a new record of list filled from the open file.
bool grokImageRecord(const std::string& path, DBRecordList* list);
// Files (hidden ones too, no subfolders) of folder into list, each file
// skipped named in the log with its reason; stops quietly at the first
// image when list is null.
FolderScan ScanFolder(const std::string& folder, DBRecordList* list);
// Whether the folder holds at least one image; quiet.
bool FolderHasImgs(const std::string& folder);
// Records added to list; -1 when the folder cannot be read.
int loadFolder(const std::string& folder, DBRecordList* list);

// What the selector models call of the main-window controller.
class SelectorController {
public:
    virtual ~SelectorController() {}
    // Empties the display for a new record set (table null: the catalog's).
    virtual void LoadingRecords(const DBFieldInfo* table) = 0;
    // Finishes a new record set; total: files scanned, 0 or less if none.
    virtual void LoadedRecords(int total) = 0;
    // The displayed records.
    virtual PContextState& State() = 0;
};

// Set by the controller; null before.
extern SelectorController* gSelectorController;

class FolderTree {
public:
    FolderTree();
    // Bound to dir at once (bv_select_wx.cpp).
    explicit FolderTree(wxGenericDirCtrl* dir);
    virtual ~FolderTree();
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    void set_tree(wxGenericDirCtrl* dir);
    // Binds any directory control (not owned).
    void set_control(DirControlOps* control) { dir = control; }
    DirControlOps* tree() const { return dir; }
    // The inner tree; null when no control is bound.
    TreeControlOps* dir_tree();
    const TreeControlOps* dir_tree() const;
    void folder_deselect();
    void mark_folder(const wxTreeItemId& item, bool bold);
    // The item's folder as bytes; "" when it cannot be resolved.
    std::string full_folder_path(const wxTreeItemId& item) const;
    // Marks the item bold when its folder holds an image; false for an
    // invalid item.
    bool folder_has_imgs(const wxTreeItemId& item);
    // Shows the images of the folder (empty: the control's current one) as
    // the display; loadFolder's result.
    int load_folder(const std::string& path);

private:
    DirControlOps* dir = nullptr;
    std::unique_ptr<DirControlOps> adapter;
};

// ---- The selector panel ------------------------------------------------

class ContextGui {
public:
    ContextGui() = default;
    virtual ~ContextGui() {}
    ContextGui(const ContextGui&) = delete;
    ContextGui& operator=(const ContextGui&) = delete;

    ListBoxCombo& tab(PSI i) { return lists[i]; }
    ListBoxCombo& subj_tab() { return lists[PSI_SUBJECT]; }
    ListBoxCombo& albm_tab() { return lists[PSI_ALBUM]; }
    ListBoxCombo& keyw_tab() { return lists[PSI_KEYWORD]; }
    ListBoxCombo& ownr_tab() { return lists[PSI_OWNER]; }
    TimelineTree& timeline_tab() { return timeline; }
    FolderTree& folder_tab() { return folders; }

    // Binds the timeline and the four lists to the state's sets; the
    // owner list's reload result.
    bool set_sources(const PContextState& state);
    // Rebuilds the timeline and reloads the lists; the owner list's result.
    bool sync();
    void folder_deselect() { folders.folder_deselect(); }
    void timeline_deselect() { timeline.timeline_deselect(); }

private:
    FolderTree folders;
    TimelineTree timeline;
    ListBoxCombo lists[PSI_COUNT];
};

extern ContextGui gContext;

#endif
