// The Set menu's commands: setting a string field of the selected records
// from a recent value, a typed value or a drop (setField), setting any
// field by name (setOther), repeating the last setting (repeatSetField);
// the recent-value submenus that feed them and the repeat setting.
//
// Design rules:
// 1. Each command is one named change of the controller ("Set" or
//    "Unset"), started only once the value is known, then completed or
//    dropped; a change that alters no catalog record is dropped.
// 2. Values are bytes. A menu item keeps its value in a table by item id;
//    its label is only for show ("&" doubled, control characters blanked),
//    never read back.
// 3. Values compare byte for byte: a checked item is a value that every
//    selected record holds exactly, and choosing it removes it.
// 4. Item lists are computed apart from the menus (RecentItemList,
//    CommonValues), so they run without a display.
// 5. Typed numbers are checked as whole texts (ParseFieldInt,
//    ParseFieldReal); typed values are at most SF_MAXVALUE bytes.
#ifndef BV_PSETFIELD_H
#define BV_PSETFIELD_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "dbase.h"
#include "quorvex.h"

class DBFieldInfo;
class ListBoxCombo;
class PContextState;
class PDBHeader;
class wxMenu;

enum {
    SF_MAXVALUE = 4096,    // bytes of a typed value
    SF_MAXITEMS = 99       // value items of one submenu (its id block)
};

// ---- Checked numbers and fractions ----------------------------------------

// A decimal integer within 32 bits (optional sign, digits, nothing else);
// false for anything else, *out untouched.
bool ParseFieldInt(const char* text, int* out);
// A finite number, or a/b of two finite numbers (the quotient may be
// infinite: 1/0); false for anything else, *out untouched.
bool ParseFieldReal(const char* text, float* out);
// The text as a number, or a fraction a/b divided in double precision;
// text that is no number reads as 0 (1/250 gives 0.004, 1/0 infinity).
float fracEval(const char* text);

// ---- Recent-value item lists, without a menu -------------------------------

struct RecentItem {
    std::string value;
    bool checked; // a value every selected record holds
};

// Values that every selected record of state holds exactly in standard
// field id, ascending byte order; empty without a selection.
std::vector<std::string> CommonValues(const PContextState& state, PDBFieldID field);
// The value items of a submenu: the header list's entries not in common,
// unchecked, in list order, then at most maximum common values, checked;
// never more than SF_MAXITEMS (the list gives way to the common values).
// A null header or list contributes no entries.
std::vector<RecentItem> RecentItemList(const PDBHeader* header, const char* list,
                                       const std::vector<std::string>& common, int maximum);
// A menu label showing the bytes: "&" doubled, control characters blank.
wxString MenuLabelText(const char* bytes);

// ---- The recent-value submenus --------------------------------------------

// A Set submenu as the bindings below work it, without the toolkit; the
// toolkit's side is NewMenuControl (dialogs/psetfield_menu_wx.cpp).
class MenuControlOps {
public:
    virtual ~MenuControlOps() {}
    virtual void Append(int id, const wxString& label) = 0;
    virtual bool Has(int id) const = 0;
    virtual void Remove(int id) = 0;
    // Removes the first item when it is a separator.
    virtual void RemoveLeadingSeparator() = 0;
    virtual void Insert(size_t pos, int id, const wxString& label, bool checkable,
                        bool checked) = 0;
    virtual void InsertSeparator(size_t pos) = 0;
    // Checks or unchecks item id when it is checkable.
    virtual void Check(int id, bool on) = 0;
    virtual void Enable(int id, bool on) = 0;
};

// The toolkit's menu m as a MenuControlOps; a click on an id from first to
// last calls chosen with the id until the control is deleted.
std::unique_ptr<MenuControlOps> NewMenuControl(wxMenu* m, int first, int last,
                                               std::function<void(int)> chosen);

// Keeps one Set submenu: value items above a separator and a fixed last
// item ("Other..."). Ids: the fixed item has the first id, value item k
// the first id + k. The binding routes its id block to its command.
class RecentFieldsMenu {
public:
    RecentFieldsMenu();
    virtual ~RecentFieldsMenu();
    RecentFieldsMenu(const RecentFieldsMenu&) = delete;
    RecentFieldsMenu& operator=(const RecentFieldsMenu&) = delete;

    // Binds the toolkit's submenu (dialogs/psetfield_menu_wx.cpp).
    void Init(wxMenu* menu, PDBFieldID field, int maximum, const char* list);
    // Binds a menu control, whose clicks are to come to Chosen.
    void Init(std::unique_ptr<MenuControlOps> control, PDBFieldID field, int maximum,
              const char* list);
    // A click on the menu item id.
    void Chosen(int id) { Choose(fID_num(id)); }
    // Removes the value items and their separator; the fixed item stays.
    virtual void Clear();
    virtual void Sync();
    // Checks the items that the whole selection holds; nothing changes
    // without a selection.
    virtual void CheckSettings();

    int fID(int k) const { return firstId + k; }
    int fID_num(int id) const { return id - firstId; }
    PDBFieldID type() const { return field; }
    unsigned long len() const { return maximum; }
    const char* list() const { return listName; }
    bool has_menu(const wxMenu* m) const { return m && m == menu; }
    wxMenu* get_menu() const { return menu; }
    int count() const { return itemCount; }
    // The value of item k (1 .. count); "" for any other k.
    std::string label(int k) const;

    // First id of the next binding: 29100 at start, 100 more per binding.
    static int id;

protected:
    // Makes the control of the toolkit's menu m (null when m is null).
    std::unique_ptr<MenuControlOps> Control(wxMenu* m);
    void BindMenu(std::unique_ptr<MenuControlOps> c, const wxString& fixedLabel);
    void InsertItem(const std::string& value, const wxString& text, bool check, bool checked);
    void CloseItems();
    // Runs the binding's command for item number item (0: the fixed item).
    virtual void Choose(int item);

    int firstId;
    PDBFieldID field = (PDBFieldID)-1;
    const char* listName = nullptr;
    wxMenu* menu = nullptr; // the toolkit's menu, for its identity only
    std::unique_ptr<MenuControlOps> control;
    int itemCount = 0;
    unsigned long maximum = 0;
    std::vector<std::string> values; // value of item k at k - 1
};

// The Set > Other submenu: one item per editable user-defined field of the
// displayed records (at most maximum + 1), then "Field...".
class RecentOtherFieldsMenu : public RecentFieldsMenu {
public:
    void Init(wxMenu* menu, int maximum);
    void Init(std::unique_ptr<MenuControlOps> control, int maximum);
    void Sync() override;
    // Enables "Field..." exactly when the displayed records have an
    // editable field table.
    void CheckSettings() override;

protected:
    void Choose(int item) override;
};

// The last field setting, for Set > Repeat Set, and that item's label.
class RepeatField {
public:
    RepeatField() { Clear(); }
    RepeatField(const RepeatField&) = delete;
    RepeatField& operator=(const RepeatField&) = delete;

    void Clear();
    // A null or empty name, a value without values or field 45 (null or
    // empty text) clears; otherwise the first value is kept.
    void repeatSetting(const char* name, const DBField& value);
    void repeatSetting(PDBFieldID field, const DBField& value);
    void repeatSetting(PDBFieldID field, const char* text);
    // Forgets a user field the display lacks; labels and enables the
    // repeat item through the main frame.
    void Sync();

    PDBFieldID lastFieldSet() const { return field; }
    // Null when nothing is remembered.
    const char* lastFieldName() const { return name.empty() ? nullptr : name.c_str(); }
    const DBField& lastSetVal() const { return value; }
    // The repeat item's label and state for the display now.
    wxString ItemLabel(bool* enable) const;

private:
    PDBFieldID field;
    std::string name;
    DBField value;
};

// The main frame's bindings, constructed in this order so that their id
// blocks are 29100 (Subject), 29200 (Owner), 29300 (Album), 29400
// (Keyword) and 29500 (Other) for the run's first set.
class SetMenuBindings {
public:
    void Init(wxMenu* subject, wxMenu* owner, wxMenu* album, wxMenu* keyword, wxMenu* other);
    // At start-up, when a catalog opens or is lost, after records load.
    void SyncAll();
    // When the frame updates its controls for the selection.
    void SelectionSync();
    // The binding of a selector field; null for any other field.
    RecentFieldsMenu* ForField(int field);

    RecentFieldsMenu subject, owner, album, keyword;
    RecentOtherFieldsMenu other;
    RepeatField repeat;
};

// The main frame's bindings; null while none is installed.
extern SetMenuBindings* gSetMenus;
// Makes bindings the ones the commands use (null: none) and installs the
// controller's hook that forgets the repeat setting.
void installSetMenus(SetMenuBindings* bindings);


// ---- The commands -----------------------------------------------------------

// true with a selected record; else "No selection" on the message line.
bool goodSelection();
// true for a string field; null details: warning, other types: parameter
// message.
bool checkField(const DBFDetails* details);
// The description, or the name of field index in the displayed table.
std::string getFieldDescription(const DBFDetails* details, int index);
// The field editor on the displayed records' editable table: the chosen
// field's index in the displayed table; -1 on Cancel, without a table
// (input message), or for an index that is not an editable field of it.
int editField(int index);

// Asks a field value (the field entry dialog). false on Cancel, with
// "<description> cancelled" shown and value emptied.
bool getFieldValue(wxString* value, bool* remove, const wxString& description,
                   const wxArrayString* choices, const wxString& defaultText, bool removable);
// Applies value to the selected records inside the pending change.
void makeFieldAssignments(PDBFieldID field, const DBFDetails* details, const std::string& value,
                          int index, bool remove);
// Moves value to the front of menu's recent list and rebuilds the menu.
void updateRecentFieldSettings(const std::string& value, RecentFieldsMenu* menu);
// Completes a setField change and refreshes the views.
void updateFieldAndRedraw(PDBFieldID field, ListBoxCombo* selector);

void setField(PDBFieldID field, ListBoxCombo* selector, RecentFieldsMenu* menu, int item,
              const std::string& value);
// Set Other for the displayed table's field of that name; an empty name
// lets the user choose in the field editor.
void setOther(const std::string& fieldName);
void repeatSetField(const RepeatField& setting);

// Hand the setting to the installed RepeatField; nothing without one.
void repeatSetting(const char* name, const DBField& value);
void repeatSetting(PDBFieldID field, const DBField& value);
void repeatSetting(PDBFieldID field, const char* text);

// The selector of a selector field (12, 14, 16, 19); null for others.
ListBoxCombo* selectorOfField(int field);

#endif
