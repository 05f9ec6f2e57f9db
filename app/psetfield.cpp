// The Set menu's commands: setField, setOther, repeatSetField, and the
// checked number parse they share.

#include "psetfield.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>


#include "bv_events.h"
#include "bv_select.h"
#include "bv_set.h"
#include "dmessage.h"
#include "guiops.h"
#include "numread.h"
#include "palbums.h"
#include "pmainw.h"

// Messages of these commands name this source.
static const char kSource[] = "bv_set";

// ---- Numbers ----------------------------------------------------------------

namespace {

// A double out of float range becomes an infinity, not undefined behaviour.
float toFloat(double d)
{
    // The test is made on the double, before the cast: 1e39 exceeds FLT_MAX (about 3.4e38) and
    // gives HUGE_VALF, -1e39 gives the negative one. Infinities and NaN skip the branch and keep
    // their meaning through the cast.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return (float)d;
}

} // namespace

// A typed value is the whole text, without blanks.
bool ParseFieldInt(const char* text, int* out)
{
    return readInteger(text, NumberRules(), out) != nullptr;
}

bool ParseFieldReal(const char* text, float* out)
{
    NumberRules rules;
    rules.fraction = NF_ANY; // 1/0 reads as infinity
    double v = 0;
    // The result is written only after the whole text has been read, which is what leaves *out
    // untouched on failure.
    if (!readReal(text, rules, &v))
        return false;
    *out = toFloat(v);
    return true;
}

// A number cannot hold a slash, so reading the whole text stops where
// reading the text before the slash would.
float fracEval(const char* text)
{
    if (!text)
        return 0;
    // Only the first slash counts. For "1/250" the first atof stops at the slash and gives 1, the
    // second gives 250, and the quotient is 0.004; without a slash the text is read as one number.
    const char* slash = std::strchr(text, '/');
    if (!slash)
        return toFloat(std::atof(text));
    return toFloat(std::atof(text) / std::atof(slash + 1));
}

// ---- Shared steps -------------------------------------------------------------

namespace {

// Dereferences gMain without a test, so the helpers built on it may run only after the caller has
// found gMain set, as goodSelection does.
PContext* catalog()
{
    return gMain->catalog();
}

// Asked anew at each use instead of being kept, since the field editor can put a different table
// behind the display; the result can be null, which setOther and repeatOnSelection test for.
const DBFieldInfo* shownTable()
{
    return catalog()->Display().GetFieldInfo();
}

const DBRecord& shownRecord(int i)
{
    return catalog()->Display().GetArray()[i];
}

// Turns typed text into the bytes to store, trying three sources in order: the selector's own
// bytes for that text, so a listed value keeps its exact bytes; then the locale's encoding; then
// UTF-8 when the locale cannot express the text and its conversion comes out empty.
std::string enteredBytes(const wxString& text, const ListBoxCombo* selector)
{
    if (text.empty())
        return std::string();
    std::string bytes = selector ? selector->bytes_of(text) : std::string();
    if (!bytes.empty())
        return bytes;
    const wxCharBuffer mb = text.mb_str(wxConvLibc);
    return mb.data() && mb.length() ? std::string(mb.data(), mb.length()) : text.utf8_string();
}

// A value of exactly SF_MAXVALUE (4096) bytes passes; 4097 bytes are refused with a message.
// Callers must stop on false before they open a change.
bool fitsTyped(const std::string& bytes)
{
    if (bytes.size() <= SF_MAXVALUE)
        return true;
    dmessagef(DMCinput, kSource, __LINE__, "Entered value longer than %d bytes", SF_MAXVALUE);
    return false;
}

// One equal entry is enough, so a list field holds the value whatever else it contains. Null
// entries are passed over, and a field without values holds nothing.
bool holdsExactly(const DBField& f, const std::string& value)
{
    for (int k = 0; k < f.GetNV(); k++) {
        const char* s = f.GetString(k);
        if (s && value == s)
            return true;
    }
    return false;
}

// Stops at the first selected record lacking the value. The count of holders makes an empty
// selection answer false; without it the loop would finish without finding a miss and the value
// would look held.
bool everySelectedHolds(int index, const std::string& value)
{
    int held = 0;
    for (int i = 0; catalog()->NextSelected(&i); i++, held++)
        if (!holdsExactly(shownRecord(i)[index], value))
            return false;
    return held > 0;
}

bool isSelectorField(int field)
{
    return field == PDBFsubject || field == PDBFowner || field == PDBFalbum ||
           field == PDBFkeyword;
}

// count is the number of changed records from CompleteChange. The timeline is synced only for a
// subject change that altered something, while the information fields are refreshed even when
// count is 0.
void redrawViews(int field, int count)
{
    if (field == PDBFsubject && count > 0)
        gContext.timeline_tab().sync();
    const bool shownByViewer = field == PDBFtitle || field == PDBFcaption;
    gMain->ShowChange((shownByViewer ? (unsigned)SHOW_VIEWER : 0u) | SHOW_INFO_FIELDS);
}

void finishChange(int count)
{
    if (count < 1) {
        gMain->NoChange();
        return;
    }
    gMain->EchoAction("Changed", count);
}

} // namespace

bool goodSelection()
{
    if (gMain && catalog()->TotalSelected() > 0)
        return true;
    if (gMain)
        gMain->ShowMessage("No selection", false);
    return false;
}

// A selection that a change may be made to: asked before any question.
static bool changeableSelection()
{
    // The order matters: goodSelection is false when gMain is null, so RefuseChange is reached
    // only with a controller and a selection.
    return goodSelection() && !gMain->RefuseChange();
}

bool checkField(const DBFDetails* details)
{
    if (!details) {
        dmessage(DMCwarning, "Missing DB field in setField", kSource, __LINE__);
        return false;
    }
    if (details->type != DBDTstring) {
        dmessage(DMCparameter, "Non-ASCII field in setField", kSource, __LINE__);
        return false;
    }
    return true;
}

// Falls back from the description to the name in the displayed table, and to an empty string when
// neither exists, so callers can put the result straight into a prompt.
std::string getFieldDescription(const DBFDetails* details, int index)
{
    if (details && details->description[0])
        return details->description;
    const char* name = gMain && shownTable() ? shownTable()->GetName(index) : nullptr;
    return name ? name : "";
}

int editField(int index)
{
    DBFieldInfo* table = gMain ? catalog()->EditableFieldInfo() : nullptr;
    if (!table) {
        dmessage(DMCinput, "Cannot edit these record fields", kSource, __LINE__);
        return -1;
    }
    // A negative index opens the editor with no field given. An index that is unknown or marked
    // DBF_NOEDIT is turned down here, before any dialog appears.
    if (index >= 0) {
        const DBFDetails* d = table->GetDetails(index);
        if (!d || (d->flags & DBF_NOEDIT))
            return -1;
    }
    int field = -1;
    gConfirmResponse = asker().EditFields(table, index, &field);
    return field;
}

bool getFieldValue(wxString* value, bool* remove, const wxString& description,
                   const wxArrayString* choices, const wxString& defaultText, bool removable)
{
    wxString answer;
    bool reset = false;
    gConfirmResponse = asker().AskFieldValue(description, "Set " + description, choices,
                                             defaultText, removable, &answer, &reset);
    // On any answer but OK the value is emptied but *remove is left as it was, so callers must
    // look at the result before using either. The response also stays in gConfirmResponse.
    if (gConfirmResponse != QB_ANSWER_OK) {
        if (gMain)
            gMain->ShowMessage(description + " cancelled", false);
        value->clear();
        return false;
    }
    *value = answer;
    *remove = reset;
    return true;
}

namespace {

// A list field's new value made from its old one. Runs of records hold
// equal lists, so the value made last serves again while the old lists
// stay equal. Only texts within the compare's limit are reused, where
// equal lists (a lone value counted as a list or not alike) give equal
// results and making one says nothing.
class ListEdit {
public:
    // Keeps a reference to the given value, not a copy, so that value must outlive the ListEdit;
    // in makeFieldAssignments both are locals and given is declared first.
    ListEdit(const DBField& given, bool remove) : given(given), remove(remove) {}
    // The returned reference is to the member made, which the next call may overwrite, so use it
    // before calling From again.
    const DBField& From(const DBField& old)
    {
        const bool reusable = old.GetDT() == DBDTstring && old.GetNV() > 0 &&
                              old.GetNV() <= DB_MAXARRAY && old.GetPointer() != nullptr;
        // The array flag is compared besides the values, so a lone value stored as a list and one
        // stored plainly do not share a result.
        if (reusable && haveLast && old == lastOld &&
            (old.GetFlags() & DBFV_ARRAY) == (lastOld.GetFlags() & DBFV_ARRAY))
            return made;
        made = old;
        if (remove)
            made -= given;
        else {
            made |= given;
            made.SortArray();
        }
        // An old value unfit for reuse also switches off the remembered result, because made no
        // longer belongs to lastOld.
        haveLast = reusable;
        if (reusable)
            lastOld = old;
        return made;
    }

private:
    const DBField& given;
    const bool remove;
    DBField lastOld, made;
    bool haveLast = false;
};

} // namespace

// Must run between NewChange and CompleteChange. Albums take their own route through addAlbum and
// delAlbum; for other fields an empty value clears, a plain value replaces, and a list or a
// removal is worked out from each record's old value.
void makeFieldAssignments(PDBFieldID field, const DBFDetails* details, const std::string& value,
                          int index, bool remove)
{
    if (field == PDBFalbum) {
        if (remove)
            delAlbum(value.c_str());
        else
            addAlbum(value.c_str());
        return;
    }
    DBField given;
    given.Set(value.c_str());
    const bool array = details && (details->flags & DBF_ARRAY);
    ListEdit edit(given, remove);
    for (int i = 0; catalog()->NextSelected(&i); i++) {
        if (value.empty()) {
            gMain->ChangeRecord(i).ClearField(index);
            continue;
        }
        // A plain value replaces the old one whole: no copy of it to change.
        if (!remove && !array) {
            gMain->ChangeRecord(i).SetField(index, given);
            continue;
        }
        const DBField& next = edit.From(shownRecord(i)[index]);
        gMain->ChangeRecord(i).SetField(index, next);
    }
}

// Drops the oldest entries until the value fits the list's bytes; a value
// longer than the whole list is not listed.
static void insertFirst(PDBHeader* header, const char* list, const char* value)
{
    // The count test ends the loop once no entry is left to drop, even if the value still does not
    // fit.
    while (!header->InsertRecent(list, value, 0) && header->GetNRecent(list) > 0)
        header->DeleteRecent(list, -1);
}

void updateRecentFieldSettings(const std::string& value, RecentFieldsMenu* menu)
{
    if (value.empty() || !menu || !gMain || !catalog()->Ready())
        return;
    PDBHeader* header = catalog()->GetDBHeader();
    const char* list = menu->list();
    // Three cases: 0 means the value is already first and the list stays as it is; a positive
    // position is deleted and inserted again in front; a negative one means the value is new.
    const int position = header->FindRecent(list, value.c_str());
    if (position > 0)
        header->DeleteRecent(list, position);
    // Only a new value needs room made, since a moved one has just freed its own place. With a
    // maximum of 10 and 10 entries, one is dropped to leave 9 and the insertion brings back 10.
    // The test for more than 0 entries ends the loop when the maximum is 0.
    while (position < 0 && header->GetNRecent(list) > 0 &&
           header->GetNRecent(list) >= (int)menu->len())
        header->DeleteRecent(list, -1);
    if (position != 0)
        insertFirst(header, list, value.c_str());
    menu->Sync();
}

void updateFieldAndRedraw(PDBFieldID field, ListBoxCombo* selector)
{
    // Closes the change opened by setField. It comes first because the returned count steers the
    // redraw and the final message.
    const int count = gMain->CompleteChange();
    if (selector)
        selector->sync();
    redrawViews(field, count);
    bool reverse = false;
    // Records sorted by the field just set may now be out of order, so they are sorted again. The
    // direction comes from the main window, or from GetSort when there is none.
    if (gMain->GetSort(&reverse) == field)
        gMain->SortDisplay(field, gMainWindow ? gMainWindow->sort_reverse() : reverse);
    if (count <= 0) {
        gMain->NoChange();
        return;
    }
    gMain->EchoAction("Changed", count);
    gMain->BrowserRedraw();
}

// ---- setField -----------------------------------------------------------------

namespace {

struct FieldChoice {
    std::string value;
    bool remove = false;
};

// Choosing a value the whole selection already holds turns the choice into a removal. That is
// worked out from the records at this moment, not from the menu's check mark, and a DBF_REQUIRED
// field never gets a removal.
bool chooseFromItem(RecentFieldsMenu* menu, int item, const DBFDetails* details, int index,
                    FieldChoice* choice)
{
    choice->value = menu ? menu->label(item) : std::string();
    if (choice->value.empty()) {
        dmessage(DMCparameter, "Missing menu item text in setField", kSource, __LINE__);
        return false;
    }
    if (!(details->flags & DBF_REQUIRED))
        choice->remove = everySelectedHolds(index, choice->value);
    return true;
}

bool chooseByPrompt(const DBFDetails* details, const std::string& description,
                    ListBoxCombo* selector, FieldChoice* choice)
{
    // The same flag decides whether the dialog offers removal and whether an empty answer counts.
    // For a list or required field an empty answer ends the command with nothing changed; for
    // others it means unset.
    const bool removable = !(details->flags & (DBF_ARRAY | DBF_REQUIRED));
    wxString typed;
    if (!getFieldValue(&typed, &choice->remove, SelDisplayText(description.c_str()),
                       selector ? &selector->list() : nullptr, wxString(), removable))
        return false;
    choice->value = enteredBytes(typed, selector);
    if (choice->value.empty() && !removable)
        return false;
    return fitsTyped(choice->value);
}

} // namespace

void setField(PDBFieldID field, ListBoxCombo* selector, RecentFieldsMenu* menu, int item,
              const std::string& value)
{
    if (!changeableSelection())
        return;
    const int index = DBFieldID::XlateID(shownTable(), &PDBFInfo, field);
    const DBFDetails* details = DBFieldInfo::GetDetails(shownTable(), index);
    if (!checkField(details))
        return;
    const std::string description = getFieldDescription(details, index);
    FieldChoice choice;
    // The value comes from one source: a menu item above 0 wins, then a value passed in, and only
    // without both is the user asked. Each early return happens before NewChange, so no change is
    // left open.
    if (item > 0) {
        if (!chooseFromItem(menu, item, details, index, &choice))
            return;
    } else if (!value.empty())
        choice.value = value;
    else if (!chooseByPrompt(details, description, selector, &choice))
        return;
    const bool unset = choice.value.empty() || choice.remove;
    gMain->NewChange(unset ? "Unset" : "Set");
    // An unset is not repeatable: PDBnfields with null text clears the remembered setting.
    if (unset)
        repeatSetting(PDBnfields, (const char*)nullptr);
    else
        repeatSetting(field, choice.value.c_str());
    // These steps keep their order: the records are altered inside the open change, the recent
    // list takes the value even when it was removed from the records, and the last call completes
    // the change.
    makeFieldAssignments(field, details, choice.value, index, choice.remove);
    updateRecentFieldSettings(choice.value, menu);
    updateFieldAndRedraw(field, selector);
}

// ---- setOther -----------------------------------------------------------------

namespace {

bool programFilled(int id)
{
    switch (id) {
    case PDBFfile: case PDBFnbytes: case PDBFhashval: case PDBFmodtime: case PDBFposition:
    case PDBFcrop: case PDBFredeye: case PDBFxsize: case PDBFysize:
        return true;
    default:
        return false;
    }
}

const char* typeWord(int type)
{
    return type == DBDTint ? "integer" : type == DBDTfloat ? "real" : "string";
}

// The first value, as text, of the first selected record holding one.
std::string firstValueText(int index)
{
    // Serves as the prompt's starting text. Selected records without a value are skipped, so the
    // text may come from a later record than the first.
    for (int i = 0; catalog()->NextSelected(&i); i++) {
        const DBField& f = shownRecord(i)[index];
        if (f.GetNV() > 0) {
            const char* s = f.GetString(0);
            return s ? s : "";
        }
    }
    return std::string();
}

bool askTyped(const wxString& prompt, const std::string& start, wxString* answer)
{
    gConfirmResponse = asker().AskLine("Field", prompt, SelDisplayText(start.c_str()), answer);
    return gConfirmResponse == QB_ANSWER_OK;
}

// The typed text as a value of the field's type; false when it is no such
// value. An empty int answer leaves the value unset.
bool typedValue(int type, const std::string& text, DBField* value)
{
    // Each type parses the whole text by its own rule, and a false result lets typedPrompt report
    // the text before any change begins.
    if (type == DBDTint) {
        int n = 0;
        if (text.empty())
            return true;
        if (!ParseFieldInt(text.c_str(), &n))
            return false;
        value->Set(n);
        return true;
    }
    if (type == DBDTfloat) {
        float x = 0;
        if (!text.empty() && !ParseFieldReal(text.c_str(), &x))
            return false;
        value->Set(x);
        return true;
    }
    value->Set(text.c_str());
    return true;
}

// With clear set, value is ignored. For a list the new value is built from each record's own old
// one, so records with different lists keep their differences. A refused assignment is reported
// and the loop goes on.
void assignTyped(int index, const char* name, bool array, bool clear, const DBField& value)
{
    for (int i = 0; catalog()->NextSelected(&i); i++) {
        if (clear) {
            gMain->ChangeRecord(i).ClearField(index);
            continue;
        }
        DBField next(value);
        if (array) {
            next = shownRecord(i)[index];
            next += value;
        }
        if (!gMain->ChangeRecord(i).SetField(index, next))
            dmessagef(DMCwarning, kSource, __LINE__, "Cannot assign %s", name);
    }
}

void finishOther(int count)
{
    if (gSetMenus)
        gSetMenus->other.Sync();
    asker().RefreshFieldEditor();
    gMain->ShowChange(SHOW_INFO_FIELDS);
    finishChange(count);
}

void typedPrompt(int index, const DBFDetails* details)
{
    const bool array = details->flags & DBF_ARRAY;
    const wxString prompt =
        wxString::Format(array ? "Add %s value for %s" : "Set %s value for %s",
                         typeWord(details->type),
                         SelDisplayText(getFieldDescription(details, index).c_str()));
    wxString typed;
    // A list prompt starts blank because its answer is added to what is there; a single-value
    // prompt starts with the present value for editing.
    if (!askTyped(prompt, array ? std::string() : firstValueText(index), &typed))
        return;
    const std::string text = enteredBytes(typed, nullptr);
    // An empty answer would add nothing to a list and may not clear a required field, so both stop
    // here; for other fields it goes on and clears.
    if (text.empty() && (details->flags & (DBF_ARRAY | DBF_REQUIRED)))
        return;
    DBField value;
    if (!fitsTyped(text))
        return;
    if (!typedValue(details->type, text, &value)) {
        dmessagef(DMCinput, kSource, __LINE__, "Illegal value (%s) entered.", text.c_str());
        return;
    }
    const char* stored = shownTable()->GetName(index);
    const std::string name = stored ? stored : "";
    // Length and type have been checked by now, so the change is opened only for a value that can
    // be used.
    gMain->NewChange("Set");
    repeatSetting(name.c_str(), value);
    assignTyped(index, name.c_str(), array, text.empty(), value);
    finishOther(gMain->CompleteChange());
}

} // namespace

void setOther(const std::string& fieldName)
{
    if (!changeableSelection() || !shownTable())
        return;
    const int index = fieldName.empty() ? editField(-1) : shownTable()->GetID(fieldName.c_str());
    // The field editor may have defined the field in a new table.
    const DBFDetails* details = index >= 0 ? DBFieldInfo::GetDetails(shownTable(), index) : nullptr;
    if (!details)
        return;
    // Translates in the opposite direction to setField: from an index in the displayed table to
    // the standard id, on which the choice of command below depends.
    const int id = DBFieldID::XlateID(&PDBFInfo, shownTable(), index);
    if (programFilled(id)) {
        dmessagef(DMCinput, kSource, __LINE__, "Direct input of %s unsupported",
                  getFieldDescription(details, index).c_str());
    } else if (id == PDBFcapdate) {
        adjustDate();
        gMain->UpdateSelectors();
    } else if (isSelectorField(id) || id == PDBFtitle || id == PDBFcomment) {
        // Item 0 and an empty value leave setField without a ready value, so it prompts.
        setField((PDBFieldID)id, selectorOfField(id),
                 gSetMenus ? gSetMenus->ForField(id) : nullptr, 0, std::string());
        gMain->UpdateSelectors();
    } else if (id == PDBFcaption)
        gMain->SetCaption(nullptr);
    else
        typedPrompt(index, details);
}

// ---- repeatSetField -----------------------------------------------------------

namespace {

// The remembered value on every selected record; false when the display
// lacks the field (reported).
bool repeatOnSelection(PDBFieldID field, const std::string& name, const DBField& value)
{
    // Looked up by name, because the displayed table may differ from the one in use when the
    // setting was made and the index may have moved.
    const int index = shownTable() ? shownTable()->GetID(name.c_str()) : -1;
    const DBFDetails* details = DBFieldInfo::GetDetails(shownTable(), index);
    if (index < 0 || !details) {
        dmessagef(DMCwarning, kSource, __LINE__, "Unknown field '%s'", name.c_str());
        return false;
    }
    const bool array = details->flags & DBF_ARRAY;
    for (int i = 0; catalog()->NextSelected(&i); i++) {
        DBField next(value);
        if (array) {
            next = shownRecord(i)[index];
            // Follows the way the first setting was made: a user field is added to with += as in
            // assignTyped, while a standard list is merged with |= and sorted as in ListEdit.
            if (field == PDBnfields)
                next += value;
            else {
                next |= value;
                next.SortArray();
            }
        }
        gMain->ChangeRecord(i).SetField(index, next);
    }
    return true;
}

} // namespace

void repeatSetField(const RepeatField& setting)
{
    if (!gMain || !setting.lastFieldName() || gMain->RefuseChange())
        return;
    const PDBFieldID field = setting.lastFieldSet();
    // Name and value are copied, so the steps after this do not depend on the setting object
    // staying as it is.
    const std::string name = setting.lastFieldName();
    DBField value;
    value = setting.lastSetVal();
    const bool picked = isSelectorField(field);
    gMain->NewChange("Set");
    // Repeating an album only adds; a removal is never repeated, since setField clears the setting
    // when it unsets.
    if (field == PDBFalbum)
        addAlbum(value.GetString(0));
    else if (!repeatOnSelection(field, name, value)) {
        // The change is already open when the field turns out to be missing, so it has to be
        // dropped here.
        gMain->NoChange();
        return;
    }
    const int count = gMain->CompleteChange();
    // selectorOfField and ForField return null for fields that are not selector fields, so picked
    // must be tested before their results are used.
    if (count > 0 && picked) {
        selectorOfField(field)->sync();
        if (gSetMenus)
            gSetMenus->ForField(field)->Sync();
    }
    redrawViews(field, count);
    bool reverse = false;
    // PDBnfields stands for a field without a standard id and so cannot tell which field the
    // display is sorted by; it is ruled out first.
    if (field != PDBnfields && gMain->GetSort(&reverse) == field)
        gMain->SortDisplay();
    finishChange(count);
}
