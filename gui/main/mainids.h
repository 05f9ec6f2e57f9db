// Window, control and menu ids of the main frame, and its menu bar as a
// table: one row per item (id, label, kind, first state), so the bar is
// built, and tested, from the same data.
//
// Ids below 10000 are the toolkit's stock ids where one exists for the
// command; the frame's own ids lie from 11000 on. The ids the frame shares
// with the viewer or the core (Undo, Print, the Reorient submenu, Repeat
// Set, ...) are guiids.h's.
#ifndef BV_MAINIDS_H
#define BV_MAINIDS_H

#include "guiids.h"

enum MainFrameId {
    // Stock ids the frame uses.
    MID_OPEN_IMAGE = 5000,
    MID_EXIT = 5006,
    MID_ABOUT = 5014,
    MID_PREFERENCES = 5022,
    MID_CUT = 5031,
    MID_COPY = 5032,
    MID_PASTE = 5033,
    MID_CLEAR = 5034,
    MID_FIND = 5035,
    MID_DUPLICATE = 5036,
    MID_SELECT_ALL = 5037,
    MID_DELETE = 5038,
    MID_SHOW_INFO = 5041,
    MID_STATIC = 5105,
    MID_REFRESH = 5123,
    // The thumbnail sizes ride the toolkit's zoom ids.
    MID_PREVIEW = ID_ZOOM_FIT,
    MID_ENLARGE = ID_ZOOM_IN,
    MID_REDUCE = ID_ZOOM_OUT,
    MID_FOLDER_TREE = 7000, // the folder control's inner tree

    MID_FRAME = 11000,
    MID_COPY_FILENAMES = 11078,
    MID_CLEAR_INVERSE = 11082,
    MID_SELECT_NONE = 11084,
    MID_SELECT_INVERSE = 11085,
    MID_OPEN_FOLDER = 11121,
    MID_RENAME = 11125,
    MID_MAKE_HDR = 11126,
    MID_EXPORT = 11129,
    MID_SWITCH_CATALOG = 11130,
    MID_CURRENT_CATALOG = 11132,
    MID_CATALOG_1 = 11133,
    MID_CATALOG_2 = 11134,
    MID_CATALOG_3 = 11135,
    MID_CATALOG_4 = 11136,
    MID_OTHER_CATALOG = 11137,
    MID_NEW_CATALOG = 11138,
    MID_IMPORT_RECORDS = 11139,
    MID_PRINT_INDEX = 11142,
    MID_PRINT_INDEX_PREVIEW = 11143,
    MID_SET_TITLE = 11150,
    MID_SET_CAPTION = 11153,
    MID_SET_OTHER = 11154,
    MID_LARGE_THUMBS = 11164,
    MID_MEDIUM_THUMBS = 11165,
    MID_SMALL_THUMBS = 11166,
    MID_GROUP_FILE = 11168,
    MID_GROUP_ORIGIN = 11169,
    MID_GROUP_OTHER = 11170,
    MID_GROUP_SETTINGS = 11171,
    MID_SHOW_ALL = 11180,

    MID_SPLITTER = 11182,
    MID_NOTEBOOK = 11183,
    MID_FOLDER_CTRL = 11184,
    MID_TIMELINE = 11185,
    MID_SUBJECT_PAGE = 11186,
    MID_SUBJECT_LIST = 11187,
    MID_ALBUM_PAGE = 11188,
    MID_ALBUM_LIST = 11190,
    MID_KEYWORD_PAGE = 11191,
    MID_KEYWORD_LIST = 11192,
    MID_OWNER_PAGE = 11193,
    MID_OWNER_LIST = 11194,
    MID_BROWSER_PANEL = 11195,
    MID_RULE_TOP = 11196,
    MID_SORT_CHOICE = 11197,
    MID_REVERSE = 11198,
    MID_RULE_BOTTOM = 11199,
    MID_GRID = 11200,
    MID_LIST = 11201,
    MID_STATUS_BAR = 11202,

    MID_EXPORT_IMAGES = 11300,
    MID_EXPORT_WEB_PAGE = 11301,
    MID_EXPORT_RECORDS = 11302,
    MID_EXPORT_CATALOG = 11303,
    MID_COPY_POSITIONS = 11304,
    MID_FIND_NEARBY = 11305,
    MID_SET_COMMENT = 11307,
    MID_SET_POSITION = 11308,
    MID_SET_DATE = 11309,
    MID_SET_DENSITY = 11310,
    MID_SET_SUBJECT = 11311,
    MID_SET_ALBUM = 11312,
    MID_SET_KEYWORD = 11313,
    MID_SET_OWNER = 11314,
    // Print setup by another name: the margins are the page set-up's.
    MID_PAGE_MARGINS = 11320,
    MID_CLOSE_CATALOG = 11330
};

// What a row of the menu table makes.
enum MenuRowKind {
    MR_ITEM,      // a plain item
    MR_CHECK,     // a check item
    MR_SEPARATOR, // a separator line
    MR_SUBMENU,   // a submenu: the rows up to its MR_END fill it
    MR_END,       // closes the innermost open submenu
    MR_MENU       // a new top-level menu titled label
};

struct MenuRow {
    MenuRowKind kind;
    int id;
    // Null for a stock item: the toolkit's label and accelerator.
    const char* label;
    bool enabled;
    bool checked;
    const char* help;
};

// The main frame's menu bar, File to Help, top to bottom.
extern const MenuRow kMainMenuRows[];
extern const int kMainMenuRowCount;

// "Page Margins..." is inserted into the File menu this many items from
// its end.
enum { PAGE_MARGINS_FROM_END = 3 };
extern const char* const kPageMarginsLabel;

#endif
