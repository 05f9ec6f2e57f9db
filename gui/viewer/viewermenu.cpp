/*
 * Holds the viewer's menu bar as one flat table, and the labels of its zoom choice. Row order
 * carries the structure: rows belong to the Menu row above them, and Sub gathers rows up to End.
 */
#include "viewerids.h"
#include "menubar.h"

using namespace menurow;

// Text after a tab is the shortcut. The rows from Crop to Pano Dest share their ids with
// ApplyItemLabel, whose wording differs in places, such as "RedEye" for "Red Eye".
const MenuRow kViewerMenuRows[] = {
    Menu("File"),
    Item(VID_NEXT_IMAGE, "Next Image\tRight"),
    Item(VID_PREVIOUS_IMAGE, "Previous Image\tLeft"),
    Item(ID_CLOSE_IMAGE, "Close\tCtrl-W"),
    Item(ID_MAKE_PANORAMA, "Make Panorama..."),
    Item(VID_SAVE_AS, nullptr),
    Item(ID_PRINT, "Print...\tCtrl-P"),
    Item(ID_PRINT_PREVIEW, "Print Preview..."),
    Item(ID_PRINT_SETUP, "Print Setup..."),
    Menu("Edit"),
    Item(ID_UNDO, "Undo\tCtrl-Z"),
    Item(ID_REDO, "Redo\tShift-Ctrl-Z"),
    Menu("Apply"),
    Off(VID_CROP, "Crop\tCtrl-S"),
    Off(VID_RED_EYE, "Red Eye"),
    Off(VID_SPOT_METER, "Spot-meter"),
    Off(VID_PANO_ORIG, "Pano Orig"),
    Off(VID_PANO_DEST, "Pano Dest"),
    Item(VID_CALIBRATION, "Calibration"),
    Off(VID_SET_POSITION, "Set Position..."),
    Menu("View"),
    Item(ID_SLIDE_SHOW, "Slide Show\tCtrl-K"),
    Check(VID_SYNC_VIEW, "Sync View\tCtrl-B"),
    Item(VID_HISTOGRAM, "Histogram\tCtrl-J"),
    Check(VID_FALSE_COLOR, "False Color\tCtrl-N"),
    Off(VID_PLAY, "Play"),
    Sep(),
    Sub(ID_REORIENT, "Reorient"),
    Item(ID_ROTATE_RIGHT, "Rotate Right\tCtrl-R"),
    Item(ID_ROTATE_LEFT, "Rotate Left\tCtrl-L"),
    Item(ID_ROTATE_180, "Rotate 180\tCtrl-U"),
    Sep(),
    Item(ID_FLIP_HORIZ, "Flip Horizontally"),
    Item(ID_FLIP_VERT, "Flip Vertically"),
    End(),
    Sep(),
    Item(ID_ZOOM_100, "Actual Size\tShift-Ctrl-A"),
    Item(ID_ZOOM_IN, "Enlarge\tCtrl-["),
    Item(ID_ZOOM_OUT, "Reduce\tCtrl-]"),
    Item(ID_ZOOM_FIT, "Fit Screen\tCtrl-="),
    Item(VID_FULL_SCREEN, "Full Screen\tF11"),
    Menu("Window"),
    Item(ID_HELP, "Help\tF1"),
    Item(ID_LOG, "Log\tCtrl-L"),
};

// Taken from the array itself, so a new row is counted without a second edit; the header's
// declaration has no size to count from.
const int kViewerMenuRowCount = sizeof kViewerMenuRows / sizeof kViewerMenuRows[0];

// Six percentages must stay ahead of "Fit" to keep it at ZOOM_FIT_INDEX, with "100%" right after
// it at ZOOM_100_INDEX.
const char* const kZoomLabels[ZOOM_LEVEL_COUNT] = {"12.5%", "17%", "25%", "33%", "50%", "67%",
                                                   "Fit", "100%", "150%", "200%", "300%", "400%"};
