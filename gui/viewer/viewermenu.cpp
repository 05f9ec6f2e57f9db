#include "viewerids.h"
#include "menubar.h"

using namespace menurow;

const MenuRow kViewerMenuRows[] = {
    Menu("File"),
    Item(VID_NEXT_IMAGE, "Next Image\tRight"),
    Item(VID_PREVIOUS_IMAGE, "Previous Image\tLeft"),
    Item(VID_CLOSE, "Close\tCtrl-W"),
    Item(VID_MAKE_PANORAMA, "Make Panorama..."),
    Item(VID_SAVE_AS, nullptr),
    Item(VID_PRINT, "Print...\tCtrl-P"),
    Item(VID_PRINT_PREVIEW, "Print Preview..."),
    Item(VID_PRINT_SETUP, "Print Setup..."),
    Menu("Edit"),
    Item(VID_UNDO, "Undo\tCtrl-Z"),
    Item(VID_REDO, "Redo\tShift-Ctrl-Z"),
    Menu("Apply"),
    Off(VID_CROP, "Crop\tCtrl-S"),
    Off(VID_RED_EYE, "Red Eye"),
    Off(VID_SPOT_METER, "Spot-meter"),
    Off(VID_PANO_ORIG, "Pano Orig"),
    Off(VID_PANO_DEST, "Pano Dest"),
    Item(VID_CALIBRATION, "Calibration"),
    Off(VID_SET_POSITION, "Set Position..."),
    Menu("View"),
    Item(VID_SLIDE_SHOW, "Slide Show\tCtrl-K"),
    Check(VID_SYNC_VIEW, "Sync View\tCtrl-B"),
    Item(VID_HISTOGRAM, "Histogram\tCtrl-J"),
    Check(VID_FALSE_COLOR, "False Color\tCtrl-N"),
    Off(VID_PLAY, "Play"),
    Sep(),
    Sub(VID_REORIENT, "Reorient"),
    Item(VID_ROTATE_RIGHT, "Rotate Right\tCtrl-R"),
    Item(VID_ROTATE_LEFT, "Rotate Left\tCtrl-L"),
    Item(VID_ROTATE_180, "Rotate 180\tCtrl-U"),
    Sep(),
    Item(VID_FLIP_H, "Flip Horizontally"),
    Item(VID_FLIP_V, "Flip Vertically"),
    End(),
    Sep(),
    Item(VID_ZOOM_100, "Actual Size\tShift-Ctrl-A"),
    Item(VID_ZOOM_IN, "Enlarge\tCtrl-["),
    Item(VID_ZOOM_OUT, "Reduce\tCtrl-]"),
    Item(VID_ZOOM_FIT, "Fit Screen\tCtrl-="),
    Item(VID_FULL_SCREEN, "Full Screen\tF11"),
    Menu("Window"),
    Item(VID_HELP, "Help\tF1"),
    Item(VID_LOG, "Log\tCtrl-L"),
};

const int kViewerMenuRowCount = sizeof kViewerMenuRows / sizeof kViewerMenuRows[0];

const char* const kZoomLabels[ZOOM_LEVEL_COUNT] = {"12.5%", "17%", "25%", "33%", "50%", "67%",
                                                   "Fit", "100%", "150%", "200%", "300%", "400%"};
