// The main frame's menu bar as data.

#include "mainids.h"

namespace {

// These helpers fill the MenuRow fields in the struct's order: kind, id, label, enabled, checked,
// help. Item(MID_CUT, nullptr) thus becomes {MR_ITEM, 5031, null, true, false, null}, and the null
// label leaves the wording to the toolkit.
constexpr MenuRow Item(int id, const char* label) { return {MR_ITEM, id, label, true, false, nullptr}; }
// Off sets only the first state. ApplySelectionState later turns rows such as MID_OPEN_FOLDER on
// once something is selected.
constexpr MenuRow Off(int id, const char* label) { return {MR_ITEM, id, label, false, false, nullptr}; }
// The row starts unchecked; one that starts checked has to be written out in braces, as Medium
// Thumbs is.
constexpr MenuRow Check(int id, const char* label) { return {MR_CHECK, id, label, true, false, nullptr}; }
// Pair each Sub with an End, even when nothing lies between them, as for Subject. MenuBarFromRows
// goes one level down at a submenu row and comes back up only at an end row, so a forgotten End
// would put the rows that follow inside the submenu.
constexpr MenuRow Sub(int id, const char* label) { return {MR_SUBMENU, id, label, true, false, nullptr}; }
// This needs no End: the next Menu row starts again at the top level, whatever was open. The id 0
// is not read for this kind.
constexpr MenuRow Menu(const char* label) { return {MR_MENU, 0, label, true, false, nullptr}; }
constexpr MenuRow Sep() { return {MR_SEPARATOR, 0, nullptr, true, false, nullptr}; }
constexpr MenuRow End() { return {MR_END, 0, nullptr, true, false, nullptr}; }

} // namespace

// Row order is menu order. In a label, the text after \t is the accelerator and & marks the
// mnemonic letter. Rows in braces need a value the helpers cannot give: a help text for Exit, a
// check mark for Medium Thumbs, a disabled submenu for Set > Other. The end of the File menu is
// tied to PAGE_MARGINS_FROM_END: three items back from the end lies between Print Setup and Print
// Index, so adding or removing an item after that point moves Page Margins.
const MenuRow kMainMenuRows[] = {
    Menu("File"),
    Off(MID_OPEN_FOLDER, "Open Containing Folder\tCtrl-D"),
    Sep(),
    Off(MID_OPEN_IMAGE, "Open Image\tCtrl-O"),
    Item(MID_SHOW_INFO, "Show Info\tCtrl-I"),
    Item(MID_ADD, "Add to Catalog"),
    Off(MID_CLOSE_IMAGE, "Close Image\tCtrl-W"),
    Item(MID_RENAME, "Rename..."),
    Item(MID_MAKE_HDR, "Make HDR..."),
    Item(MID_MAKE_PANORAMA, "Make Panorama..."),
    Sep(),
    Sub(MID_EXPORT, "Export"),
        Item(MID_EXPORT_IMAGES, "Images..."),
        Item(MID_EXPORT_WEB_PAGE, "Web page..."),
        Item(MID_EXPORT_RECORDS, "Records..."),
        Item(MID_EXPORT_CATALOG, "Catalog..."),
    End(),
    Sep(),
    Off(MID_CLOSE_CATALOG, "Close Catalog"),
    Sub(MID_SWITCH_CATALOG, "Switch Catalog"),
        Check(MID_CURRENT_CATALOG, "Current Catalog"),
        Item(MID_CATALOG_1, "Catalog 1"),
        Item(MID_CATALOG_2, "Catalog 2"),
        Item(MID_CATALOG_3, "Catalog 3"),
        Item(MID_CATALOG_4, "Catalog 4"),
        Sep(),
        Item(MID_OTHER_CATALOG, "Other..."),
        Item(MID_NEW_CATALOG, "New..."),
    End(),
    Sep(),
    Item(MID_IMPORT_RECORDS, "Import Records..."),
    Sep(),
    Item(MID_PRINT, "Print...\tCtrl-P"),
    Item(MID_PRINT_PREVIEW, "Print Preview..."),
    Item(MID_PRINT_SETUP, "Print Setup..."),
    Item(MID_PRINT_INDEX, "Print Index...\tAlt-Ctrl-P"),
    Item(MID_PRINT_INDEX_PREVIEW, "Print Index Preview..."),
    {MR_ITEM, MID_EXIT, "E&xit\tCtrl-Q", true, false, "Quit Brevantoria"},

    Menu("Edit"),
    Item(MID_UNDO, "Undo\tCtrl-Z"),
    Item(MID_REDO, "Redo\tShift-Ctrl-Z"),
    Sep(),
    Item(MID_CUT, nullptr),
    Item(MID_COPY, nullptr),
    Item(MID_COPY_FILENAMES, "Copy Filenames"),
    Off(MID_COPY_POSITIONS, "Copy Global Positions"),
    Off(MID_PASTE, nullptr),
    Sep(),
    Item(MID_DUPLICATE, "Duplicate"),
    Item(MID_CLEAR, "Clear\tShift-Ctrl-X"),
    Item(MID_CLEAR_INVERSE, "Clear Inverse"),
    Sep(),
    Item(MID_DELETE, "Delete...\tCtrl-Delete"),
    Sep(),
    Item(MID_SELECT_ALL, "Select All\tCtrl-A"),
    Item(MID_SELECT_NONE, "Select None"),
    Item(MID_SELECT_INVERSE, "Select Inverse"),
    Sep(),
    Item(MID_FIND, "Find...\tCtrl-F"),
    Off(MID_FIND_NEARBY, "Find Nearby..."),
    Item(MID_PREFERENCES, nullptr),

    Menu("Set"),
    Sub(MID_SET_SUBJECT, "Subject"), End(),
    Sub(MID_SET_ALBUM, "Album"), End(),
    Sub(MID_SET_KEYWORD, "Keyword"), End(),
    Sub(MID_SET_OWNER, "Owner"), End(),
    Off(MID_REPEAT_SET, "Repeat Set\tCtrl-Y"),
    Sep(),
    Off(MID_SET_TITLE, "Title\tCtrl-T"),
    Off(MID_SET_CAPTION, "Caption\tCtrl-E"),
    Off(MID_SET_COMMENT, "Comment"),
    Item(MID_SET_POSITION, "Position..."),
    Item(MID_SET_DATE, "Date..."),
    Item(MID_SET_DENSITY, "Density..."),
    Sep(),
    {MR_SUBMENU, MID_SET_OTHER, "Other", false, false, nullptr}, End(),

    Menu("View"),
    Off(MID_SLIDE_SHOW, "Slide Show\tCtrl-K"),
    Sep(),
    Sub(MID_REORIENT, "Reorient"),
        Item(MID_ROTATE_RIGHT, "Rotate Right\tCtrl-R"),
        Item(MID_ROTATE_LEFT, "Rotate Left\tCtrl-L"),
        Item(MID_ROTATE_180, "Rotate 180\tCtrl-U"),
        Sep(),
        Item(MID_FLIP_HORIZ, "Flip Horizontally"),
        Item(MID_FLIP_VERT, "Flip Vertically"),
    End(),
    Sep(),
    Item(MID_ENLARGE, "Enlarge\tCtrl-["),
    Item(MID_REDUCE, "Reduce\tCtrl-]"),
    Sep(),
    Check(MID_PREVIEW, "Preview"),
    Check(MID_LARGE_THUMBS, "Large Thumbs"),
    {MR_CHECK, MID_MEDIUM_THUMBS, "Medium Thumbs", true, true, nullptr},
    Check(MID_SMALL_THUMBS, "Small Thumbs"),
    Sep(),
    Check(MID_GROUP_SETTINGS, "Settings"),
    Check(MID_GROUP_FILE, "File"),
    Check(MID_GROUP_ORIGIN, "Origin"),
    Check(MID_GROUP_OTHER, "Other"),
    Sep(),
    Check(MID_SHOW_ALL, "Show All"),
    Sep(),
    Item(MID_REFRESH, "Refresh\tF5"),

    Menu("Window"),
    Item(MID_LOG, "Log\tCtrl-L"),

    Menu("Help"),
    Item(MID_HELP, "Help\tF1"),
    Item(MID_ABOUT, "About"),
};

// Counts table rows, separators and end rows included, so it is larger than the number of visible
// items. It follows the table when rows are added.
const int kMainMenuRowCount = sizeof kMainMenuRows / sizeof kMainMenuRows[0];

// Both the pointer and the text are const. A const at namespace scope would be private to this
// file, but the extern declaration in mainids.h lets other files link to it.
const char* const kPageMarginsLabel = "Page Margins...";
