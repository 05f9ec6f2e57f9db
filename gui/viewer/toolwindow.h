// What the viewer's floating tool frames (histogram, legend) share: they
// float on the viewer and hand the keyboard focus back to it.
#ifndef BV_TOOLWINDOW_H
#define BV_TOOLWINDOW_H

class wxWindow;

// Caption, close and minimise boxes, floating on the viewer, no task-bar
// entry.
extern const long kToolWindowStyle;

// The viewer that tool (a tool frame) floats on takes the keyboard focus.
void FocusToolOwner(wxWindow* tool);

// Every mouse event over w first gives tool's viewer the focus, then goes on.
void FocusOwnerOnMouse(wxWindow* w, wxWindow* tool);

#endif
