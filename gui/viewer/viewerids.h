// Window, control and menu ids of the viewer, and its menu bar as a table
// of the main frame's row kind (mainids.h), so the bar is built, and
// tested, from the same data.
//
// The ids the viewer shares with the main frame (Close, Undo, Print, the
// zoom and Reorient items, ...) are guiids.h's; below 6000 are the
// toolkit's stock ids; the viewer's own ids lie from 13000 on.
#ifndef BV_VIEWERIDS_H
#define BV_VIEWERIDS_H

#include "mainids.h"

enum ViewerId {
    VID_SAVE_AS = 5004,
    VID_NEXT_IMAGE = 5106,
    VID_PREVIOUS_IMAGE = 5107,
    VID_FRAME = 13000,
    VID_SYNC_VIEW = 13005,
    VID_HISTOGRAM = 13007,
    VID_FALSE_COLOR = 13008,
    VID_FULL_SCREEN = 13016,
    VID_CROP = 13018,
    VID_RED_EYE = 13019,
    VID_SPOT_METER = 13020,
    VID_PANO_ORIG = 13021,
    VID_PANO_DEST = 13022,
    VID_PLAY = 13023,
    VID_CALIBRATION = 13024,
    VID_SET_POSITION = 13025,
    // The control bar.
    VID_IMAGE_STEPPER = 13030,
    VID_FILE_NAME = 13031,
    VID_FRAME_STEPPER = 13033,
    VID_ZOOM_CHOICE = 13034,
    VID_TITLE_TOGGLE = 13035,
    VID_CAP_TOGGLE = 13036,
    VID_TITLE_TEXT = 13037,
    VID_EXP_LABEL = 13041,
    VID_EXP_STEPPER = 13042,
    VID_EXP_VALUE = 13043,
    VID_EXP_AUTO = 13044,
    VID_EXP_LOCAL = 13045,
    VID_EXP_HUMAN = 13046,
    VID_STATUS = 13050,
    VID_IMAGE_PANEL = 13060,
    VID_FULL_SCREEN_PANEL = 13070,
    VID_EXPOSURE_TIMER = 30001
};

// The viewer's menu bar, File to Window, top to bottom.
extern const MenuRow kViewerMenuRows[];
extern const int kViewerMenuRowCount;

// The zoom choice's labels, smallest first; "Fit" at ZOOM_FIT_INDEX.
enum { ZOOM_LEVEL_COUNT = 12, ZOOM_FIT_INDEX = 6, ZOOM_100_INDEX = 7 };
extern const char* const kZoomLabels[ZOOM_LEVEL_COUNT];

#endif
