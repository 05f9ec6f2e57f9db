// The recent-value submenus of the Set menu, their item lists, and the
// repeat setting.

#include <algorithm>
#include <cstring>
#include <set>

#include "bv_select.h"
#include "guiops.h"
#include "pcontextstate.h"
#include "pdbase.h"
#include "pmainw.h"
#include "psetfield.h"

// Fills the submenus that set a field of the selected records, and keeps one setting for
// repeating. Sync reads the shown state and the catalog, then puts the listed items above the
// menu's fixed one; CheckSettings only refreshes checks or enabling. Item k, counted from 1,
// belongs to values[k - 1], so the items and that list must change together. The free
// repeatSetting functions reach the kept setting through gSetMenus and do nothing while it is
// null.
SetMenuBindings* gSetMenus = nullptr;
// The next free id, shared by the menus: the first one built takes 29100, the next 29200, and the
// destructor hands none back.
int RecentFieldsMenu::id = 29100;

// ---- Item lists -------------------------------------------------------------

namespace {

typedef std::set<std::string> ValueSet;

ValueSet heldValues(const DBField& f)
{
    ValueSet held;
    for (int k = 0; k < f.GetNV(); k++) {
        const char* s = f.GetString(k);
        if (s)
            held.insert(s);
    }
    return held;
}

void keepCommon(ValueSet* common, const ValueSet& held)
{
    for (ValueSet::iterator it = common->begin(); it != common->end();)
        it = held.count(*it) ? std::next(it) : common->erase(it);
}

// common must be sorted as std::string compares, which CommonValues ensures, or the search misses
// values; value must not be null.
bool isCommon(const std::vector<std::string>& common, const char* value)
{
    return std::binary_search(common.begin(), common.end(), std::string(value));
}

PContextState* shownState()
{
    return gMain ? gMain->context() : nullptr;
}

} // namespace

// Intersects the values of the selected records: {a, b, c} and {b, c, d} give {b, c}. A selected
// record without a value makes the result empty, as does an empty selection.
std::vector<std::string> CommonValues(const PContextState& state, PDBFieldID field)
{
    ValueSet common;
    // Needed because an empty common set cannot tell "no record read yet" from "nothing shared".
    bool first = true;
    const DBRecordList& shown = state.Display();
    for (int i = 0; state.NextSelected(&i) && i < shown.GetSize(); i++) {
        const ValueSet held = heldValues(PDBgetField(shown.GetArray()[i], field));
        if (first)
            common = held;
        else
            keepCommon(&common, held);
        first = false;
        if (common.empty())
            break;
    }
    return std::vector<std::string>(common.begin(), common.end());
}

// Recent values come first, then the common ones, whose room is set aside beforehand so that
// recent ones cannot crowd them out. With maximum 5, 8 common values and SF_MAXITEMS above 5, 5
// are shown after at most SF_MAXITEMS - 5 recent ones.
std::vector<RecentItem> RecentItemList(const PDBHeader* header, const char* list,
                                       const std::vector<std::string>& common, int maximum)
{
    // A negative maximum becomes 0 before the cast, which would otherwise make it a huge count.
    const size_t checked = std::min(common.size(), (size_t)std::max(maximum, 0));
    // Capped so that the unsigned SF_MAXITEMS - shownMax below cannot wrap round.
    const size_t shownMax = std::min(checked, (size_t)SF_MAXITEMS);
    const int n = header && list ? header->GetNRecent(list) : -1;
    std::vector<RecentItem> items;
    for (int k = 0; k < n && items.size() < SF_MAXITEMS - shownMax; k++) {
        const char* s = header->GetRecent(list, k);
        if (!s)
            break;
        if (!isCommon(common, s))
            items.push_back({s, false});
    }
    for (size_t k = 0; k < shownMax; k++)
        items.push_back({common[k], true});
    return items;
}

// A tab would make an accelerator and "&" a mnemonic.
wxString MenuLabelText(const char* bytes)
{
    const wxString shown = SelDisplayText(bytes);
    wxString label;
    for (wxString::const_iterator it = shown.begin(); it != shown.end(); ++it) {
        const wxUniChar c = *it;
        // The shown text "R&D", a tab and "Lab" become "R&&D", a blank and "Lab".
        if (c == '&')
            label += "&&";
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            label += ' ';
        else
            label += c;
    }
    // The toolkit refuses an empty label for an item of its own id.
    return label.empty() ? wxString(" ") : label;
}

// ---- RecentFieldsMenu -------------------------------------------------------

RecentFieldsMenu::RecentFieldsMenu() : firstId(id)
{
    id += 100;
}

// The control goes first: it stops routing clicks here.
RecentFieldsMenu::~RecentFieldsMenu()
{
    control.reset();
}

// Takes ownership of the first control given; a later one, or a null one, is ignored. The fixed
// item is appended here, and InsertItem puts each value ahead of it, so it stays last.
void RecentFieldsMenu::BindMenu(std::unique_ptr<MenuControlOps> c, const wxString& fixedLabel)
{
    if (control || !c)
        return;
    control = std::move(c);
    itemCount = 0;
    values.clear();
    control->Append(firstId, fixedLabel);
}

// Called again, this keeps the first control but takes the new field, limit and list, and refills
// the menu from them.
void RecentFieldsMenu::Init(std::unique_ptr<MenuControlOps> c, PDBFieldID f, int max,
                            const char* list)
{
    field = f;
    maximum = (unsigned long)std::max(max, 0);
    listName = list;
    BindMenu(std::move(c), "Other...");
    Sync();
}

void RecentFieldsMenu::Clear()
{
    if (!control)
        return;
    for (int k = 1; k <= itemCount; k++)
        if (control->Has(fID(k)))
            control->Remove(fID(k));
    // The separator stands first only once the items above it are gone.
    control->RemoveLeadingSeparator();
    itemCount = 0;
    values.clear();
}

// With two items present, the next goes to position 2 as item 3, and its value to values[2]. The
// value is kept as given because the label may differ from it.
void RecentFieldsMenu::InsertItem(const std::string& value, const wxString& text, bool check,
                                  bool checked)
{
    control->Insert((size_t)itemCount, fID(itemCount + 1), text, check, checked);
    values.push_back(value);
    itemCount++;
}

void RecentFieldsMenu::CloseItems()
{
    if (itemCount > 0)
        control->InsertSeparator((size_t)itemCount);
}

// Clearing comes before the tests, so without a shown state only the fixed item is left.
void RecentFieldsMenu::Sync()
{
    Clear();
    PContextState* state = shownState();
    if (!control || !state)
        return;
    PContext* catalog = gMain->catalog();
    const PDBHeader* header = catalog->Ready() ? catalog->GetDBHeader() : nullptr;
    const std::vector<RecentItem> items =
        RecentItemList(header, listName, CommonValues(*state, field), (int)maximum);
    for (const RecentItem& item : items)
        InsertItem(item.value, MenuLabelText(item.value.c_str()), true, item.checked);
    CloseItems();
}

void RecentFieldsMenu::CheckSettings()
{
    PContextState* state = shownState();
    if (!control || !state || state->TotalSelected() == 0)
        return;
    const std::vector<std::string> common = CommonValues(*state, field);
    for (int k = 1; k <= itemCount; k++)
        control->Check(fID(k), isCommon(common, values[(size_t)k - 1].c_str()));
}

// Returns the value as stored, not the menu text; item 0 and numbers past the end give an empty
// string.
std::string RecentFieldsMenu::label(int k) const
{
    return k >= 1 && k <= (int)values.size() ? values[(size_t)k - 1] : std::string();
}

void RecentFieldsMenu::Choose(int item)
{
    setField(field, selectorOfField(field), this, item, std::string());
    if (gMain)
        gMain->UpdateSelectors();
}

// ---- RecentOtherFieldsMenu --------------------------------------------------

void RecentOtherFieldsMenu::Init(std::unique_ptr<MenuControlOps> c, int max)
{
    maximum = (unsigned long)std::max(max, 0);
    BindMenu(std::move(c), "Field...");
    Sync();
}

// Lists names of fields, not values, so the items depend on the field table and not on the
// selection.
void RecentOtherFieldsMenu::Sync()
{
    Clear();
    if (!control)
        return;
    PContext* catalog = gMain ? gMain->catalog() : nullptr;
    const DBFieldInfo* table = catalog ? catalog->Display().GetFieldInfo() : nullptr;
    if (catalog && catalog->Ready() && table) {
        for (int f = 0; f < table->GetNFields() && itemCount <= (int)maximum &&
                        itemCount < SF_MAXITEMS;
             f++) {
            const DBFDetails* d = table->GetDetails(f);
            const char* name = table->GetName(f);
            // Both flags are masked but only DBF_USERDEF may remain: a field that also has
            // DBF_NOEDIT compares unequal and is left out.
            if (d && name && (d->flags & (DBF_USERDEF | DBF_NOEDIT)) == DBF_USERDEF)
                InsertItem(name, MenuLabelText(name), false, false);
        }
        CloseItems();
    }
    CheckSettings();
}

void RecentOtherFieldsMenu::CheckSettings()
{
    if (control)
        control->Enable(firstId, gMain && gMain->catalog()->EditableFieldInfo() != nullptr);
}

void RecentOtherFieldsMenu::Choose(int item)
{
    setOther(item >= 1 ? label(item) : std::string());
}

// ---- RepeatField ------------------------------------------------------------

void RepeatField::Clear()
{
    // PDBnfields with an empty name means nothing is kept; with a name it marks a field known by
    // name only.
    field = PDBnfields;
    name.clear();
    value.Clear();
}

namespace {

// The first value as a copy of its own: the source may be a record that
// changes later.
void keepFirst(DBField* kept, const DBField& given)
{
    DBField first;
    given.Get(&first, 0);
    DBField copy;
    copy = first;
    *kept = copy;
}

} // namespace

void RepeatField::repeatSetting(const char* fieldName, const DBField& given)
{
    if (!fieldName || !fieldName[0] || given.GetNV() == 0) {
        Clear();
        return;
    }
    const std::string kept(fieldName);
    const int standard = PDBFInfo.GetID(kept.c_str());
    // An id outside 0 to PDBnfields - 1, such as -1, is stored as PDBnfields, and the name alone
    // then identifies the field.
    field = standard >= 0 && standard < PDBnfields ? (PDBFieldID)standard : PDBnfields;
    keepFirst(&value, given);
    name = kept;
}

void RepeatField::repeatSetting(PDBFieldID f, const DBField& given)
{
    if (f < 0 || f >= PDBnfields || given.GetNV() == 0) {
        Clear();
        return;
    }
    field = f;
    name = PDBFInfo.GetName(f);
    keepFirst(&value, given);
}

void RepeatField::repeatSetting(PDBFieldID f, const char* text)
{
    if (f < 0 || f >= PDBnfields || !text || !text[0]) {
        Clear();
        return;
    }
    field = f;
    name = PDBFInfo.GetName(f);
    value.Set(text);
}

// The item is enabled only with a kept name and at least one selected record.
wxString RepeatField::ItemLabel(bool* enable) const
{
    const PContextState* state = shownState();
    *enable = !name.empty() && state && state->TotalSelected() > 0;
    if (*enable)
        return wxString::Format("Repeat %s", MenuLabelText(name.c_str()));
    return name.empty() ? wxString("Repeat Set") : MenuLabelText(name.c_str());
}

void RepeatField::Sync()
{
    PContextState* state = shownState();
    // A field known by name only may be missing from the table now shown. Emptying the name is
    // enough to disable the item, since ItemLabel goes by it; standard fields skip this test.
    if (field == PDBnfields && !name.empty()) {
        const DBFieldInfo* table = state ? state->Display().GetFieldInfo() : nullptr;
        if (!table || table->GetID(name.c_str()) < 0)
            name.clear();
    }
    bool enable = false;
    const wxString text = ItemLabel(&enable);
    if (gMainWindow)
        gMainWindow->recent_setting_sync(text, enable);
}

// ---- The frame's bindings ---------------------------------------------------

void SetMenuBindings::SyncAll()
{
    subject.Sync();
    owner.Sync();
    album.Sync();
    keyword.Sync();
    other.Sync();
    repeat.Sync();
}

// Unlike SyncAll, this leaves the items of the other menu alone, since they do not depend on the
// selection.
void SetMenuBindings::SelectionSync()
{
    subject.Sync();
    owner.Sync();
    album.Sync();
    keyword.Sync();
    other.CheckSettings();
    repeat.Sync();
}

RecentFieldsMenu* SetMenuBindings::ForField(int f)
{
    switch (f) {
    case PDBFsubject: return &subject;
    case PDBFowner: return &owner;
    case PDBFalbum: return &album;
    case PDBFkeyword: return &keyword;
    default: return nullptr;
    }
}

static void forgetRepeatSetting()
{
    // The cast selects the text overload; the out-of-range field and the null text each lead to
    // Clear.
    repeatSetting(PDBnfields, (const char*)nullptr);
}

// Stores the pointer without taking ownership: the bindings must stay alive until another call
// replaces them. Null also withdraws the forget hook.
void installSetMenus(SetMenuBindings* bindings)
{
    gSetMenus = bindings;
    gForgetRepeatSetting = bindings ? forgetRepeatSetting : nullptr;
}

void repeatSetting(const char* name, const DBField& value)
{
    if (gSetMenus)
        gSetMenus->repeat.repeatSetting(name, value);
}

void repeatSetting(PDBFieldID field, const DBField& value)
{
    if (gSetMenus)
        gSetMenus->repeat.repeatSetting(field, value);
}

void repeatSetting(PDBFieldID field, const char* text)
{
    if (gSetMenus)
        gSetMenus->repeat.repeatSetting(field, text);
}

// Covers the same four fields as ForField; for others the result is null, so test it before use.
ListBoxCombo* selectorOfField(int field)
{
    switch (field) {
    case PDBFsubject: return &gContext.subj_tab();
    case PDBFowner: return &gContext.ownr_tab();
    case PDBFalbum: return &gContext.albm_tab();
    case PDBFkeyword: return &gContext.keyw_tab();
    default: return nullptr;
    }
}
