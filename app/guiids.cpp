/*
 * Holds the labels of the menu commands and searches them by id or by name, row by row. Both
 * searches stop at the row with the null name, which must therefore stay last.
 */
#include "guiids.h"

#include <cstring>

const GuiIdEntry guiIds[] = {
    {"Undo", ID_UNDO, "Undo %s\tCtrl-Z", "Undo\tCtrl-Z", "Can't Undo\tCtrl-Z"},
    {"Redo", ID_REDO, "Redo %s\tShift-Ctrl-Z", "Redo\tShift-Ctrl-Z", nullptr},
    {"Add", ID_ADD_TO_CATALOG, nullptr, "Add to Catalog", nullptr},
    {"RepeatSet", ID_REPEAT_SET, "Repeat %s", "Repeat Set", nullptr},
    {"RecentFields", ID_RECENT_FIELDS, nullptr, "", nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

const GuiIdEntry* findGuiId(int id)
{
    for (const GuiIdEntry* e = guiIds; e->name; e++)
        if (e->id == id)
            return e;
    return nullptr;
}

const GuiIdEntry* findGuiId(const char* name)
{
    // A null name skips the loop, so strcmp never sees it.
    for (const GuiIdEntry* e = guiIds; name && e->name; e++)
        if (!std::strcmp(e->name, name))
            return e;
    return nullptr;
}
