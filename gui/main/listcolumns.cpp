/*
 * Decides which fields the list shows and remembers their widths. The columns come either from
 * AddDisplayField calls or from Choose, which fills an empty list by the mode that
 * SetDisplayFields stored. FieldGroups sits on top: Change keeps the menu's flags consistent, and
 * Apply turns them into a mode or an explicit list. Widths are held apart from the columns, by
 * field index, so a new choice of columns leaves them as they were.
 */
#include "listcolumns.h"

#include "dbase.h"
#include "dbheader.h"
#include "lumicorder.h"
#include "pdbase.h"

namespace {

// Null for a missing catalog and for one that is not ready alike; callers then have no table to
// check an index against.
const DBFieldInfo* CatalogTable(PContext* catalog)
{
    return catalog && catalog->Ready() ? catalog->GetDBHeader() : nullptr;
}

// The columns each group adds after File, in group order.
const PDBFieldID kSettingsFields[] = {PDBFsubject, PDBFtitle, PDBFcomment, PDBFowner,
                                      PDBFalbum, PDBFcaption, PDBFkeyword};
const PDBFieldID kFileFields[] = {PDBFlocation, PDBFnbytes, PDBFformat, PDBFquality,
                                  PDBFxsize, PDBFysize, PDBFhistory};
const PDBFieldID kOriginFields[] = {
    PDBFsource, PDBFmake, PDBFmodel, PDBFversion, PDBFexptime, PDBFaperture,
    PDBFasa, PDBFxangle, PDBFyangle, PDBFfocus, PDBFwhitebal, PDBFflash,
    PDBFcapdate, PDBFgmtdate, PDBFlatitude, PDBFlongitude, PDBFaltitude, PDBFbearing};

template <size_t N>
void AddGroup(ListColumns* columns, const PDBFieldID (&fields)[N], PContext* catalog)
{
    // Refusals are ignored, so a field that cannot be added is left out and the rest of the group
    // still follows.
    for (PDBFieldID id : fields)
        columns->AddDisplayField(id, catalog);
}

} // namespace

ListColumns::ListColumns()
{
    for (int& w : widths)
        w = -1;
}

void ListColumns::SetDisplayFields(int mode)
{
    columns.clear();
    restriction.NewBitMap(0, false);
    fieldMode = mode;
}

void ListColumns::SetDisplayFields(const ABitMap& fields, int mode)
{
    // Must run before the assignment, because it empties the restriction.
    SetDisplayFields(mode);
    restriction = fields;
}

void ListColumns::ClearDisplayFields()
{
    SetDisplayFields(LIST_MODE_EXPLICIT);
}

// Widths are kept by field index, so no index may reach 128 even when no
// catalog bounds it.
bool ListColumns::AddDisplayField(int index, PContext* catalog)
{
    if (count() >= LIST_MAX_COLUMNS || index < 0 || index >= LIST_MAX_COLUMNS)
        return false;
    const DBFieldInfo* table = CatalogTable(catalog);
    if (table && index >= table->GetNFields())
        return false;
    // The limit of 128 above makes the narrowing lossless. Repeats are not looked for: the same
    // index added twice gives two columns.
    columns.push_back(static_cast<int16_t>(index));
    return true;
}

bool ListColumns::AddDisplayField(PDBFieldID id, PContext* catalog)
{
    const DBFieldInfo* table = CatalogTable(catalog);
    if (!table)
        return AddDisplayField(static_cast<int>(id), catalog);
    return AddDisplayField(table->GetID(PDBFInfo.GetName(id)), catalog);
}

void ListColumns::Choose(const DBRecordList& display)
{
    const DBFieldInfo* table = display.GetFieldInfo();
    // When no field passes the tests below, columns stays empty and the next call tries again.
    if (!columns.empty() || fieldMode == LIST_MODE_EXPLICIT || !table)
        return;
    const int n = table->GetNFields() < LIST_MAX_COLUMNS ? table->GetNFields()
                                                         : LIST_MAX_COLUMNS;
    for (int i = 0; i < n; ++i) {
        const DBFDetails* details = table->GetDetails(i);
        const uint32_t flags = details ? details->flags : 0;
        if (restriction.Length() && !restriction.Check(i))
            continue;
        if ((fieldMode & LIST_MODE_LISTED_ONLY) && !(flags & DBF_DEFVIEW))
            continue;
        // Drops a no-edit field only if it lacks DBF_DEFVIEW. Under LIST_MODE_DEFAULT (9 = 8 + 1)
        // the test above has already dropped fields without that flag; under LIST_MODE_SHOW_ALL
        // (1) this test decides.
        if (!(fieldMode & LIST_MODE_NOEDIT_TOO) && (flags & (DBF_DEFVIEW | DBF_NOEDIT)) == DBF_NOEDIT)
            continue;
        // Tested last, since it may walk all the displayed records.
        if (!(fieldMode & LIST_MODE_EMPTY_TOO) && !fieldSet(display, i))
            continue;
        columns.push_back(static_cast<int16_t>(i));
    }
}

int ListColumns::Width(int f) const
{
    return f >= 0 && f < LIST_MAX_COLUMNS ? widths[f] : -1;
}

void ListColumns::SetWidth(int f, int width)
{
    // A negative width would read as not measured, so it is stored as 0, which counts as known.
    if (f >= 0 && f < LIST_MAX_COLUMNS)
        widths[f] = width < 0 ? 0 : width;
}

bool fieldSet(const DBRecordList& display, int i)
{
    for (int r = display.GetSize() - 1; r >= 0; --r)
        if (display.GetArray()[r].GetField(i))
            return true;
    return false;
}

// ---------------------------------------------------------------- groups

bool FieldGroups::Change(int code, bool toggle)
{
    bool* group = code == FG_SETTINGS ? &settings
                  : code == FG_FILE   ? &file
                  : code == FG_ORIGIN ? &origin
                  : code == FG_OTHER  ? &other
                  : code == FG_SHOW_ALL ? &all
                                      : nullptr;
    if (code == FG_NONE) {
        settings = file = origin = other = all = false;
        return true;
    }
    if (!group)
        return true;
    if (!toggle && *group)
        return false;
    *group = !*group;
    // Show All and the four groups exclude each other: with settings and file on, FG_SHOW_ALL
    // clears both, and FG_FILE after that clears all and leaves file alone on. Switching a flag
    // off touches no other.
    if (*group && code == FG_SHOW_ALL)
        settings = file = origin = other = false;
    else if (*group)
        all = false;
    return true;
}

bool FieldGroups::Apply(ListColumns* columns, const DBFieldInfo* table, PContext* catalog) const
{
    if (all) {
        columns->SetDisplayFields(LIST_MODE_SHOW_ALL);
        return false;
    }
    if (!settings && !file && !origin && !other) {
        columns->SetDisplayFields(LIST_MODE_DEFAULT);
        return false;
    }
    columns->ClearDisplayFields();
    columns->AddDisplayField(PDBFfile, catalog);
    if (settings)
        AddGroup(columns, kSettingsFields, catalog);
    if (file)
        AddGroup(columns, kFileFields, catalog);
    if (origin)
        AddGroup(columns, kOriginFields, catalog);
    for (int i = 0; other && table && i < table->GetNFields(); ++i) {
        const DBFDetails* details = table->GetDetails(i);
        if (details && (details->flags & (DBF_USERDEF | DBF_NOEDIT)) == DBF_USERDEF)
            columns->AddDisplayField(i, catalog);
    }
    return true;
}
