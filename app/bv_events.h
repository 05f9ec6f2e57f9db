// How long operations and the library talk to the user: the alert box for
// errors while no log is open, the program's one progress box, the answer
// of the last modal dialog, and the position question. The boxes are
// put through the asking interface of guiops.h.
//
// Everything here runs on the GUI thread.
#ifndef BV_EVENTS_H
#define BV_EVENTS_H

#include <functional>

// The answer of the last modal dialog, message box or progress dialog;
// initially 1. 2 is a cancel by the program.
extern int gConfirmResponse;
// The message class noted when the last alert box was shown; 10: none yet.
extern int alertLastClass;

// true when gConfirmResponse is 2, the message-box Cancel (16) or the
// dialog Cancel id (5101).
bool cancelResponse();

// Shows the alert box when the most severe class reported so far is more
// severe than at the previous box; true when a box was shown.
bool postAlert(const char* text);
// postAlert in the shape of the message facility's alert call-out.
int postAlertCallout(const char* text);

// Opens, advances or closes the progress dialog; text may be null (the
// last text stays). false when the operation is to stop.
bool reportProgress(const char* text, int percent);

// Where reportProgress reports while set, instead of the progress box:
// the text given (null keeps the last) and the percentage; false stops the
// operation as the box's Cancel does. Tests stop a build at its k-th
// report with it. Returns the sink it replaces.
typedef std::function<bool(const char* text, int percent)> ProgressSink;
ProgressSink setProgressSink(ProgressSink sink);

// Destroys the open progress dialog, if any.
void closeProgress();

// Asks for a position from 0 to last; the chosen position, or -1 when
// there are fewer than two positions, no dialog can be made, or Cancel.
int positionDialog(int last, int current);

#endif
