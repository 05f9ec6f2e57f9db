// The list view's choice of columns, without a window: an explicit list of
// field indices or an automatic mode picking fields by their flags and by
// whether the displayed records hold them; the width remembered for each
// field; and the View menu's five field groups that set the choice.
#ifndef BV_LISTCOLUMNS_H
#define BV_LISTCOLUMNS_H

#include <cstdint>
#include <vector>

#include "abitmap.h"
#include "quorvex.h"

class DBRecordList;
class PContext;

enum {
    LIST_MAX_COLUMNS = 128,
    // Automatic mode bits; bit 1 only marks a mode as automatic.
    LIST_MODE_EXPLICIT = 0,
    LIST_MODE_SHOW_ALL = 1,
    LIST_MODE_DEFAULT = 9,
    LIST_MODE_LISTED_ONLY = 8,
    LIST_MODE_NOEDIT_TOO = 4,
    LIST_MODE_EMPTY_TOO = 2,
    // Bytes of a cell's text, as the record formats it.
    LIST_CELL_BYTES = 127
};

class ListColumns {
public:
    ListColumns();

    // Empties the columns and the restriction; the next Choose picks
    // automatically by mode (LIST_MODE_EXPLICIT keeps them empty).
    void SetDisplayFields(int mode);
    // The same, automatic columns restricted to the fields set in fields.
    void SetDisplayFields(const ABitMap& fields, int mode);
    void ClearDisplayFields();
    // false, nothing appended: 128 columns already, a negative index, an
    // index of 128 or more, or, with catalog open, not an index of its
    // field table.
    bool AddDisplayField(int index, PContext* catalog);
    // A standard field, by name in the open catalog's table (refused when
    // it lacks it); the id itself without one.
    bool AddDisplayField(PDBFieldID id, PContext* catalog);

    // The automatic choice for display, when no columns are listed and the
    // mode is automatic; once made it stays until the choice is set again.
    void Choose(const DBRecordList& display);

    int count() const { return static_cast<int>(columns.size()); }
    int field(int column) const { return columns[column]; }
    int mode() const { return fieldMode; }

    // Widths by field index; -1 when not measured (or out of range).
    int Width(int field) const;
    void SetWidth(int field, int width);
    bool Known(int field) const { return Width(field) >= 0; }

private:
    std::vector<int16_t> columns;
    ABitMap restriction;
    int fieldMode = LIST_MODE_SHOW_ALL;
    int widths[LIST_MAX_COLUMNS];
};

// Whether some displayed record holds field i, looking from the last.
bool fieldSet(const DBRecordList& display, int i);

// The View menu's groups for the list.
enum FieldGroupCode {
    FG_NONE = 0,
    FG_SETTINGS = 132,
    FG_FILE = 133,
    FG_ORIGIN = 134,
    FG_OTHER = 135,
    FG_SHOW_ALL = 136
};

struct FieldGroups {
    bool settings = false, file = false, origin = false, other = false, all = false;

    // Flips group code (or clears all for FG_NONE); false when nothing is
    // to be done: toggle false and the group already on. Other codes
    // change nothing and answer true.
    bool Change(int code, bool toggle);
    // Gives columns the choice the flags make; true when they name an
    // explicit list (the caller presents), false for an automatic mode
    // (the caller repaints). table: the displayed records' fields, for
    // the Other group.
    bool Apply(ListColumns* columns, const DBFieldInfo* table, PContext* catalog) const;
};

#endif
