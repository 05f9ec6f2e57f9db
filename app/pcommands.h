// Command codes shared by the clipboard commands, the browser's
// reorient commands and the viewer.
#ifndef BV_PCOMMANDS_H
#define BV_PCOMMANDS_H

enum PCommand {
    PC_NONE = 0,
    PC_CUT = 39,
    PC_COPY = 40,
    PC_CLEAR = 42,
    PC_CLEAR_INVERSE = 43,  // the unselected records
    PC_DELETE_FILES = 44,
    PC_ROTATE_RIGHT = 100,  // a quarter turn clockwise
    PC_ROTATE_LEFT = 101,
    PC_ROTATE_180 = 102,
    PC_FLIP_HORIZ = 103,
    PC_FLIP_VERT = 104
};

#endif
