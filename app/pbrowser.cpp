// The controller's browser display: framing a new record set, sorting,
// thumbnail size, repainting the two views and reloading the selectors.

#include "pbrowser.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>


#include "dbsearch.h"
#include "dmessage.h"
#include "guiops.h"
#include "pmainw.h"
#include "quorvex.h"

// Fills, orders and repaints the display list behind the grid and the list view, and turns picks
// in the selectors into catalog searches. A load is a bracket: LoadingRecords clears the context
// and begins the busy state, the caller fills Display() and sets source and shown album, and
// LoadedRecords sorts by those two, ends the busy state and updates the frame. Sort fields travel
// as standard PDBFInfo numbers and pass through DBFieldID::XlateID before they touch the displayed
// table or the catalog; a negative result means that table lacks the field. The selection lives in
// _context and is mirrored into the list view.
static const int kSortFields[SORT_CHOICES] = {
    -1, PDBFcapdate, PDBFfile, PDBFtitle, PDBFsubject, PDBFowner  // "Hand" first
};

int SortChoiceField(int i)
{
    return i >= 0 && i < SORT_CHOICES ? kSortFields[i] : -1;
}

int SortChoiceIndex(int field)
{
    // Starts at 1 because entry 0 holds no field. A field missing from the table, such as
    // PDBFalbum, falls through to 0 and shows as "Hand".
    for (int i = 1; i < SORT_CHOICES; i++)
        if (kSortFields[i] == field)
            return i;
    return 0;
}

// ------------------------------------------------------------ record sets

void PMainWindow::LoadingRecords(const DBFieldInfo* table)
{
    if (gInfo)
        gInfo->Close();
    // The context is emptied before ClearBrowser, so the views are reset against a display that is
    // already empty.
    _context.Clear(table);
    ClearBrowser();
    ShowMessage("Scanning...", true);
    asker().BeginBusy();
    // Counts the open busy states; LoadedRecords ends one only while this is positive, so it may
    // also be called without LoadingRecords before it.
    _busy++;
}

// The noun for a count: one record, two records.
static wxString Counted(int n, const char* noun)
{
    return n == 1 ? wxString(noun) : wxString(noun) + "s";
}

// A total of 0 or less means the caller has none to give. Examples: 12 records shown from a
// catalog of 340 read "12/340 records"; a folder with 5 shown of 7, 2 of them in the catalog and 1
// left out, reads "5/7 files (2 in DB), 1 of 6 not found".
wxString PMainWindow::CountText(int total) const
{
    const int shown = _context.Display().GetSize();
    const bool catalogShown = std::strcmp(_context.GetSource(), "*DB") == 0;
    if (catalogShown) {
        if (total <= 0)
            total = (int)const_cast<PContext&>(_context).GetDB()->TotalRecords();
        return wxString::Format("%d/%d %s", shown, total, Counted(total, "record"));
    }
    wxString text = total <= 0 ? wxString::Format("%d %s", shown, Counted(shown, "record"))
                               : wxString::Format("%d/%d %s", shown, total, Counted(total, "file"));
    if (_context.TotalCommon() > 0)
        text += wxString::Format(" (%d in DB)", _context.TotalCommon());
    if (_context.LeftOut() > 0)
        text += wxString::Format(", %d of %d not found",
                                 _context.LeftOut(), shown + _context.LeftOut());
    return text;
}

// Source and shown album must be set before this call, since they choose the sort.
void PMainWindow::LoadedRecords(int total)
{
    _context.Reconcile();
    RereadChangedFiles();
    // The album is tested first because a set loaded from an album also has "*DB" as its source
    // and would otherwise take the catalog's order.
    if (_context.GetAlbumShown()[0])
        SortAlbum();
    else if (std::strcmp(_context.GetSource(), "*DB") == 0)
        SortDBOrder();
    else
        SortRecords();
    ShowMessage(CountText(total), false);
    if (_busy > 0) {
        asker().EndBusy();
        _busy--;
    }
    ShowMode(SelDisplayText(_context.GetAlbumShown()));
    if (_frame) {
        _frame->menu_sync();
        // A new display changes the selection whatever loaded it; the
        // selectors keep the entry that was picked.
        _frame->select_gui_update(false);
        _frame->SetFocus();
    }
}

// ------------------------------------------------------------ catalog switch

// Records linked to catalog records are the catalog's, their fields
// copied from it; they go with it.
static void DropLinkedRecords(PContextState* state)
{
    DBRecordList& shown = state->Display();
    std::vector<int> linked;
    for (int i = 0; i < shown.GetSize(); i++)
        if (state->GetDBOrig(i))
            linked.push_back(i);
    // Without linked records the display and its selection stay untouched.
    if (linked.empty())
        return;
    state->rcommon.Init(nullptr, 0);
    state->rdisp_link.Init(nullptr, 0);
    // Emptied in place, so the indexes gathered above stay valid until Compact closes the gaps.
    for (int i : linked)
        shown[i].Init();
    shown.Compact(false);
    // The selection goes by display index, and Compact has shifted those.
    state->SelectNone();
}

// Shown after the catalog is gone, its records would carry its fields
// into the next catalog, and an edit of them would go to the shadow
// catalog. A folder's records are emptied too: loaded again, its files
// take the next catalog's records instead of the closed one's fields.
std::string PMainWindow::ReleaseCatalogRecords()
{
    if (!_context.GetDBName()[0])
        return std::string();
    // A copy, because it is returned after the context has been cleared.
    const std::string source = _context.GetSource();
    // A source starting with '*' names a special set, not a folder, and cannot be loaded again
    // through the folder tab.
    const bool folder = !source.empty() && source[0] != '*';
    if (folder || source == "*DB")
        _context.Clear(nullptr);
    else
        DropLinkedRecords(&_context);
    ClearBrowser();
    return folder ? source : std::string();
}

// Takes the result of ReleaseCatalogRecords; the empty text it gives when there was no folder or
// no catalog loads nothing.
void PMainWindow::ShowFolderAgain(const std::string& folder)
{
    if (!folder.empty())
        gContext.folder_tab().load_folder(folder);
}

// ------------------------------------------------------------ sorting

// Field of the frame's choice; "Hand" also drops the display's keys.
int PMainWindow::ChosenSortField(bool* reverse)
{
    *reverse = _frame && _frame->sort_reverse();
    // Without a frame there is no choice to read, and -1 acts like "Hand".
    const int field = _frame ? _frame->sort_order_field() : -1;
    if (field < 0)
        _context.Display().SortOrder().Clear();
    return field;
}

void PMainWindow::SortRecords()
{
    bool reverse;
    const int field = ChosenSortField(&reverse);
    // The controls are left alone, since the choice was just read from them.
    SortRecords(field, reverse, false);
}

// A negative field moves no record: it only drops the sort keys and redraws. SortAlbum relies on
// this to keep the order it has just made.
void PMainWindow::SortRecords(int field, bool reverse, bool setCtrls)
{
    if (setCtrls)
        SetSortCtrls(field, reverse);
    // SortAlbum calls back with field -1, so this branch is not taken a second time.
    if (field == PDBFalbum && _context.GetAlbumShown()[0]) {
        SortAlbum();
        return;
    }
    if (field < 0) {
        _context.Display().SortOrder().Clear();
        BrowserRedisplay();
    } else {
        SortDisplay(field, reverse);
    }
    // Must follow the sort, as it stores the display indexes. Sorting a shown album by date, for
    // instance, therefore replaces its stored hand order in a writable catalog.
    WriteAlbumPositions();
}

// The display order becomes the shown album's order, in a writable
// catalog only; not offered by Undo.
void PMainWindow::WriteAlbumPositions()
{
    DBRecordList& shown = _context.Display();
    const int f = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, PDBFposition);
    if (!_context.GetAlbumShown()[0] || _context.ReadOnly() || f < 0)
        return;
    for (int i = shown.GetSize(); i-- > 0;) {
        const int a = AlbumIndex(&shown[i]);
        const int n = shown[i][f].GetNV();
        // Skips a record that is not in the album, has no stored position for it, or has more
        // positions than the limit allows.
        if (a < 0 || n <= a || n > DB_MAXARRAY)
            continue;
        // The whole list is read and stored again with one entry changed, so positions in other
        // albums survive. With album index 1 at display index 4, {7, 2, 9} becomes {7, 4, 9}.
        std::vector<int> positions((size_t)n);
        shown[i][f].Get(positions.data(), n);
        positions[(size_t)a] = i;
        shown[i].SetField(f, positions.data(), n);
    }
    _context.RecordChange(nullptr, nullptr, nullptr);
}

void PMainWindow::SortDisplay()
{
    bool reverse;
    const int field = ChosenSortField(&reverse);
    SortDisplay(field, reverse);
}

void PMainWindow::SortDisplay(int field, bool reverse)
{
    DBRecordList& shown = _context.Display();
    if (shown.GetSize() == 0)
        return;
    if (field >= 0) {
        const int own = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, field);
        // A field the displayed table lacks adds no key; the list is then sorted by the keys it
        // already has.
        if (own >= 0)
            shown.SortOrder().PushSort(own, reverse);
    }
    // With no key at all the records stay in place, and only the redraw below happens.
    if (shown.SortOrder().GetSort(0) >= 0) {
        _context.SortDisplay();
        // The catalog's header keeps the keys, which is where SortDBOrder finds them for the next
        // set loaded from the catalog.
        if (std::strcmp(_context.GetSource(), "*DB") == 0 && !_context.ReadOnly())
            CopySortOrder(_context.GetDBHeader(), shown.GetFieldInfo(), shown.SortOrder(),
                          &_context.GetDBHeader()->SortOrder());
    }
    BrowserRedisplay();
}

// Keys of from's table put into to in to's table, by field name; keys
// the other table lacks are dropped.
void PMainWindow::CopySortOrder(const DBFieldID* toTable, const DBFieldID* fromTable,
                                const DBFieldSort& from, DBFieldSort* to)
{
    // Gathered aside and assigned at the end, so no old key of the target remains among the new
    // ones.
    DBFieldSort keys;
    bool reverse = false;
    // The loop condition also sets reverse for key k, which AddSort uses below; the first negative
    // key ends the list.
    for (int k = 0; k < DB_MAXSORT && from.GetSort(k, &reverse) >= 0; k++) {
        const int f = DBFieldID::XlateID(toTable, fromTable, from.GetSort(k));
        if (f >= 0)
            keys.AddSort(f, reverse);
    }
    *to = keys;
}

void PMainWindow::SortDBOrder()
{
    // Without a catalog, or when its first key is absent or no standard field, the frame's own
    // choice decides.
    if (!_context.Ready()) {
        SortRecords();
        return;
    }
    const DBFieldInfo* table = _context.GetDBHeader();
    bool reverse = false;
    const int key = table->SortOrder().GetSort(0, &reverse);
    const int field = key < 0 ? -1 : DBFieldID::XlateID(&PDBFInfo, table, key);
    if (field < 0) {
        SortRecords();
        return;
    }
    DBRecordList& shown = _context.Display();
    // Copies all keys and not just the first, so the catalog's secondary keys are in the display's
    // list before SortRecords runs.
    CopySortOrder(shown.GetFieldInfo(), table, table->SortOrder(), &shown.SortOrder());
    SortRecords(field, reverse, true);
}

// A record's album-order key: its position in the shown album first,
// then its stored positions; the Position field itself stays as stored
// (a list already at its value limit has no room for one more).
std::vector<int> PMainWindow::AlbumKey(const DBRecord& r, int positionField) const
{
    const int n = positionField < 0 ? 0 : std::min(r[positionField].GetNV(), (int)DB_MAXARRAY);
    std::vector<int> key((size_t)n);
    if (n > 0)
        r[positionField].Get(key.data(), n);
    const int a = AlbumIndex(&r);
    // With album index 2, positions {5, 1, 9} give the key {9, 5, 1, 9}. For index 0 the wanted
    // position already leads the list.
    if (a >= 1 && a < n)
        key.insert(key.begin(), key[(size_t)a]);
    return key;
}

void PMainWindow::SortAlbum()
{
    DBRecordList& shown = _context.Display();
    if (!_context.GetAlbumShown()[0])
        return;
    const int f = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, PDBFposition);
    const int n = shown.GetSize();
    // Keys are built once per record and not in the comparison, which would read the fields again
    // and again.
    std::vector<std::vector<int>> keys((size_t)n);
    std::vector<int> order((size_t)n);
    for (int i = 0; i < n; i++) {
        keys[(size_t)i] = AlbumKey(shown[i], f);
        order[(size_t)i] = i;
    }
    // Keys compare entry by entry, and an empty key comes before any other. Being stable, the sort
    // leaves records with equal keys in their present order.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](int a, int b) { return keys[(size_t)a] < keys[(size_t)b]; });
    Reorder(order);
    // Keeps the order, sets the controls to "Hand" and renumbers the album: records at positions
    // 3, 7 and 7 end up at 0, 1 and 2.
    SortRecords(-1, false, true);
}

// Display record i becomes the one at order[i]; the selection moves along.
void PMainWindow::Reorder(const std::vector<int>& order)
{
    DBRecordList& shown = _context.Display();
    const int n = shown.GetSize();
    // Holds a link to every record while the display's slots are relinked one by one; without it a
    // slot overwritten early would lose its record. A failed LinkAll leaves before anything has
    // moved.
    DBRecordList all(nullptr, 0);
    if (n == 0 || all.LinkAll(&shown) != n)
        return;
    // A copy, because the loop overwrites bits it still has to read. With order {2, 0, 1}, slot 0
    // takes old record 2 and that record's old selection bit.
    const ABitMap before = _context.selection;
    const bool any = before.Length() > 0;
    for (int i = 0; i < n; i++) {
        shown[i].Link(&all[order[(size_t)i]]);
        if (any)
            _context.selection.Set((uint32_t)i, before.Check((uint32_t)order[(size_t)i]));
    }
}

// Reports the first key as a standard field, negative when there is no key or it has no standard
// counterpart. The cast is only for reading; nothing is changed.
int PMainWindow::GetSort(bool* reverse) const
{
    const DBRecordList& shown = _context.Display();
    bool back = false;
    const int key = const_cast<DBRecordList&>(shown).SortOrder().GetSort(0, &back);
    if (reverse)
        *reverse = back;
    return key < 0 ? -1 : DBFieldID::XlateID(&PDBFInfo, shown.GetFieldInfo(), key);
}

void PMainWindow::SetSortCtrls(int field, bool reverse)
{
    if (_frame)
        _frame->set_sort_options(SortChoiceIndex(field), reverse);
}

// ------------------------------------------------------------ the views

void PMainWindow::SetThumbSize(int denom, bool toggle)
{
    const int current = _browser->tn_denom();
    // Picking the current size again goes back to the list view if toggle is set; otherwise it
    // does nothing.
    if (toggle && denom == current) {
        _browser->set_tn_denom(0);
        _frame->set_list_view();
        return;
    }
    if (denom != current)
        ShowThumbSize(current, denom);
}

void PMainWindow::ShowThumbSize(int current, int denom)
{
    _frame->UpdateThumbSizeButtons(denom);
    _browser->set_tn_denom(denom);
    // A current size of 0 is the list view, so the frame changes views only when coming from
    // there, not between two thumbnail sizes.
    if (current == 0)
        _frame->set_thumb_view();
    _browser->InvalidateThumbnails();
    _browser->SetVirtualBrowserSize();
    _browser->Refresh(true);
}

// Sizes from the list view to the largest thumbnails.
static const int kSizeSteps[] = {TSD_LIST, TSD_SMALL, TSD_MEDIUM, TSD_LARGE, TSD_PREVIEW};
enum { SIZE_STEPS = 5 };

int ThumbSizeAfter(int current, int steps)
{
    int at = 0;
    while (at < SIZE_STEPS && kSizeSteps[at] != current)
        at++;
    // A size not among the steps counts as the list view.
    if (at == SIZE_STEPS)
        at = 0;
    // Clamped at both ends: from TSD_MEDIUM, index 2, one step up gives TSD_LARGE and five steps
    // down give TSD_LIST.
    const long to = std::min<long>(SIZE_STEPS - 1, std::max<long>(0, (long)at + steps));
    return kSizeSteps[to];
}

void PMainWindow::ThumbIncr(int steps)
{
    const int current = _browser->tn_denom();
    // Zero steps bypass the table, which would turn a size it does not list into the list view.
    const int denom = steps == 0 ? current : ThumbSizeAfter(current, steps);
    if (denom == current)
        return;
    if (denom == TSD_LIST) {
        _browser->set_tn_denom(0);
        _frame->set_list_view();
        return;
    }
    ShowThumbSize(current, denom);
}

void PMainWindow::BrowserRedraw()
{
    if (_browser)
        _browser->Refresh(true);
    if (_listBrowser)
        _listBrowser->Redraw();
}

// The sorts call this once the order has changed; either view may be absent.
void PMainWindow::BrowserRedisplay()
{
    if (_browser)
        _browser->Redisplay();
    if (_listBrowser)
        _listBrowser->Present();
}

void PMainWindow::ClearBrowser()
{
    if (_browser) {
        _browser->clear_alloc_new_thumbs(0);
        _browser->SetVirtualBrowserSize();
        _browser->Refresh(true);
    }
    if (_listBrowser)
        _listBrowser->Redraw();
}

// ------------------------------------------------------------ selectors

static const int kSelectorFields[PSI_COUNT] = {PDBFsubject, PDBFalbum, PDBFkeyword, PDBFowner};
// Bounds the values gathered from a large selection; those beyond it are simply not highlighted.
enum { HILITE_VALUES = 512 };

// Distinct values of the field over the selected records, at most
// HILITE_VALUES of them, in the order first met.
static std::vector<std::string> SelectedValues(const PContextState& state, int field)
{
    std::vector<std::string> values;
    std::set<std::string> seen;
    const DBRecordList& shown = state.Display();
    const int f = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, field);
    if (f < 0)
        return values;
    // NextSelected moves i on to a selected record, and i++ then steps past it.
    for (int i = 0; state.NextSelected(&i) && values.size() < HILITE_VALUES; i++) {
        const DBField& v = shown[i][f];
        for (int k = 0; k < v.GetNV() && values.size() < HILITE_VALUES; k++) {
            const char* text = v.GetString(k);
            // The set only detects repeats, while the vector keeps the order of first meeting,
            // which the set would lose.
            if (text && seen.insert(text).second)
                values.push_back(text);
        }
    }
    return values;
}

void PMainWindow::HiliteSelectors() const
{
    // p is both the tab number and the index into kSelectorFields, so that table has to keep the
    // order of PSI.
    for (int p = 0; p < PSI_COUNT; p++) {
        ListBoxCombo& list = gContext.tab((PSI)p);
        list.SelectAll(false);
        const std::vector<std::string> values = SelectedValues(_context, kSelectorFields[p]);
        for (size_t k = values.size(); k-- > 0;)
            list.selectBytes(values[k].c_str());
        list.selection();
    }
}

void PMainWindow::UpdateSelectors()
{
    // The timeline's source stands for all the tabs: if it is not this context's, they are all
    // attached again.
    if (gContext.timeline_tab().get_source() != &_context.timeline)
        gContext.set_sources(_context);
    gContext.sync();
    // Comes after sync, so that the highlights are set on the reloaded entries.
    HiliteSelectors();
}

// ------------------------------------------------------------ selecting

void PMainWindow::Select(int i, bool on)
{
    if (i < 0)
        return;
    // Changes the state without repainting, so that a caller selecting many records can refresh
    // once at the end.
    _context.Select(i, on);
    if (_listBrowser)
        _listBrowser->Select(i, on);
}

void PMainWindow::SelectUpdate()
{
    if (_browser)
        _browser->Refresh(false);
    if (_listBrowser)
        _listBrowser->RefreshSelection();
    if (_frame)
        _frame->select_gui_update(true);
}

void PMainWindow::SelectAndUpdate(int i, bool on)
{
    Select(i, on);
    SelectUpdate();
}

// Selects exactly the displayed records that match the query.
void PMainWindow::SelectMatching(const DBQuery* query)
{
    // Both selections are emptied first; otherwise earlier picks would stay among the matches.
    _context.SelectNone();
    if (_listBrowser)
        _listBrowser->SelectNone();
    DBRecordList& shown = _context.Display();
    for (int i = 0; i < shown.GetSize(); i++)
        if (shown[i].MatchQuery(query))
            Select(i, true);
    if (_browser)
        _browser->Refresh(false);
    if (_listBrowser)
        _listBrowser->RefreshSelection();
    // The query came from a pick in a selector, so the selectors are left as they are, just as
    // after a load.
    if (_frame)
        _frame->select_gui_update(false);
}

// Earliest begin and latest end date of the events a search covers.
struct EventSpan {
    // Dates are fixed-width text with the year first, so comparing them as text orders them by
    // time. These extremes give way to the dates of the first event.
    std::string first = "9999:99:99 99:99:99";
    std::string last = "0000:00:00 00:00:00";
    int events = 0;
};

// One OR term per event from start up to finish; false with a message
// when a term cannot be formed.
static bool AddEventTerms(DBSearch* search, const PTimeLink* start, const PTimeLink* finish,
                          EventSpan* span)
{
    DBRecord lo(&PDBFInfo), hi(&PDBFInfo);
    // finish itself is not included; a null finish runs to the end of the chain.
    for (const PTimeLink* e = start; e && e != finish; e = e->NextEvent()) {
        const char* subject = e->GetSubject();
        const char* begin = e->GetBeginDate();
        const char* end = e->GetEndDate();
        if (!subject || !*subject || !begin || !end) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Cannot search the event '%s'",
                      subject ? subject : "");
            // One unusable event gives up the whole search. The caller returns before
            // LoadingRecords, so the present display is kept.
            return false;
        }
        // The same subject in both bounds pins it, while the date may lie anywhere from begin to
        // end.
        lo.SetField(PDBFsubject, subject);
        lo.SetField(PDBFcapdate, begin);
        hi.SetField(PDBFsubject, subject);
        hi.SetField(PDBFcapdate, end);
        if (!search->AddSelector(lo, hi, false)) {
            dmessage(DMCassert, "AddSelector failed in ProcessTimelineSel", __FILE__, __LINE__);
            return false;
        }
        span->first = std::min(span->first, std::string(begin));
        span->last = std::max(span->last, std::string(end));
        span->events++;
    }
    return true;
}

// Three events or more: one read of the catalog by date range, then the
// records outside the events dropped in memory.
void PMainWindow::LoadDateRange(const DBSearch& events, const EventSpan& span)
{
    DBSearch range(_context.GetDB());
    DBRecord lo(&PDBFInfo), hi(&PDBFInfo);
    lo.SetField(PDBFcapdate, span.first.c_str());
    hi.SetField(PDBFcapdate, span.last.c_str());
    // On failure the display stays as empty as LoadingRecords left it, and the caller still goes
    // on to LoadedRecords, which ends the busy state.
    if (!range.AddSelector(lo, hi, false)) {
        dmessage(DMCassert, "Addselector failed", __FILE__, __LINE__);
        return;
    }
    range.Reset();
    DBRecordList& shown = _context.Display();
    range.FindAll(&shown);
    // Events of 1 to 5 March, 10 April and 20 to 22 June are read as one span from 1 March to 22
    // June; this drops what lies between them or has another subject. Clearing in place keeps the
    // indexes steady until Compact.
    for (int i = 0; i < shown.GetSize(); i++)
        if (!shown[i].MatchQuery(events.GetQuery()))
            shown[i].Clear();
    shown.Compact(true);
}

void PMainWindow::ProcessTimelineSel(const TimelineTree& tree, bool load)
{
    if (!_context.Ready())
        return;
    gContext.folder_deselect();
    wxArrayTreeItemIds items;
    if (!tree.control() || tree.control()->GetSelections(items) == 0)
        return;
    DBSearch search(_context.GetDB());
    EventSpan span;
    // All terms are formed before anything is cleared.
    for (const wxTreeItemId item : items)
        if (!AddEventTerms(&search, tree.GetStart(item), tree.GetFinish(item), &span))
            return;
    search.Reset();
    if (!load) {
        SelectMatching(search.GetQuery());
        return;
    }
    asker().SafeYield();
    LoadingRecords(nullptr);
    if (span.events < 3)
        search.FindAll(&_context.Display());
    else
        LoadDateRange(search, span);
    _context.SetSource("*DB");
    _context.SetAlbumShown("");
    // With no album shown the set takes the catalog's sort order, and a total of 0 makes CountText
    // ask the catalog for its size.
    LoadedRecords(0);
}

// Selector showing the set; PSI_COUNT for a set the context does not own.
PSI PMainWindow::SelectorOfSet(const PStringSet* set) const
{
    // Listed in the order of PSI, since the index found is returned as the selector. Sets are told
    // apart by address, not by content.
    const PStringSet* sets[PSI_COUNT] = {&_context.subjects, &_context.albums,
                                         &_context.keywords, &_context.owners};
    for (int p = 0; p < PSI_COUNT; p++)
        if (set && set == sets[p])
            return (PSI)p;
    return PSI_COUNT;
}

void PMainWindow::ProcessSetSel(ListBoxCombo& selector, bool load)
{
    if (!_context.Ready())
        return;
    gContext.folder_deselect();
    gContext.timeline_deselect();
    const int picked = selector.selection();
    const PSI which = SelectorOfSet(selector.source());
    if (picked == 0 || which == PSI_COUNT)
        return;
    DBSearch search(_context.GetDB());
    // Each picked value adds a term; if one cannot be formed, the display and selection stay as
    // they were.
    for (int k = 0; k < picked; k++)
        if (!SelectorSearchTerm(&search, which, selector.selected_bytes(k)))
            return;
    search.Reset();
    if (!load) {
        SelectMatching(search.GetQuery());
        return;
    }
    LoadingRecords(nullptr);
    search.FindAll(&_context.Display());
    _context.SetSource("*DB");
    // Only a single album has a hand order to show. With two or more picked none is shown, so the
    // set takes the catalog's order and no album positions are rewritten.
    if (which == PSI_ALBUM && picked == 1)
        SetAlbumShownWhole(&_context, selector.selected_bytes(0));
    else
        _context.SetAlbumShown("");
    LoadedRecords(0);
}
