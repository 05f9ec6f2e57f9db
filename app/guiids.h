// The menu and control ids the application core names, and those the main
// frame and the viewer share, spelled once. The window layer builds its
// menus and buttons with these ids (its own ids in mainids.h and
// viewerids.h); the core addresses them only through the ports of
// guiops.h, and tests use the names.
#ifndef BV_GUIIDS_H
#define BV_GUIIDS_H

enum GuiId {
    // Stock ids of commands the main frame and the viewer share.
    ID_CLOSE_IMAGE = 5001,     // File > Close Image; the viewer's File > Close
    ID_UNDO = 5007,            // Edit > Undo, main frame and viewer
    ID_REDO = 5008,            // Edit > Redo, main frame and viewer
    ID_HELP = 5009,
    ID_PRINT = 5010,
    ID_PRINT_SETUP = 5011,
    ID_PRINT_PREVIEW = 5013,
    ID_LOG = 5109,             // Window > Log
    ID_ADD_TO_CATALOG = 5118,  // File > Add to Catalog and the Add button
    // The toolkit's zoom ids: the viewer's zoom, the frame's thumbnail
    // sizes.
    ID_ZOOM_100 = 5135,
    ID_ZOOM_FIT = 5136,
    ID_ZOOM_IN = 5137,
    ID_ZOOM_OUT = 5138,

    // The Reorient submenu, in the order of the reorient codes
    // (pcommands.h), Make Panorama and Slide Show, in both windows.
    ID_REORIENT = 9000,
    ID_ROTATE_RIGHT = 9001,
    ID_ROTATE_LEFT = 9002,
    ID_ROTATE_180 = 9003,
    ID_FLIP_HORIZ = 9004,
    ID_FLIP_VERT = 9005,
    ID_MAKE_PANORAMA = 9006,
    ID_SLIDE_SHOW = 9010,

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
