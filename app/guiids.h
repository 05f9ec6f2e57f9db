// The menu and control ids the application core names, spelled once. The
// window layer builds its menus and buttons with these ids; the core
// addresses them only through the ports of guiops.h, and tests use the
// names.
#ifndef BV_GUIIDS_H
#define BV_GUIIDS_H

enum GuiId {
    ID_UNDO = 5007,            // Edit > Undo, main frame and viewer
    ID_REDO = 5008,            // Edit > Redo, main frame and viewer
    ID_ADD_TO_CATALOG = 5118,  // File > Add to Catalog and the Add button
    ID_REPEAT_SET = 11306,     // Set > Repeat Set
    ID_RECENT_FIELDS = 29100   // first id of the Set submenus' value items
};

// One id with the labels the core gives its menu item.
struct GuiIdEntry {
    const char* name;
    int id;
    // The item's label with a name, "%s" standing for it; null when the
    // core never names one.
    const char* namedLabel;
    // The label while there is nothing to name.
    const char* plainLabel;
    // The label while the command is not possible; null: plainLabel.
    const char* offLabel;
};

// The table, in id order; ends with a null name.
extern const GuiIdEntry guiIds[];

// The entry of id; null when the core does not name it.
const GuiIdEntry* findGuiId(int id);
// The entry named name ("Undo"); null when there is none.
const GuiIdEntry* findGuiId(const char* name);

#endif
