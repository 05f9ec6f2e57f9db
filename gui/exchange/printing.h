// The print, print preview and print setup commands of the main frame's
// and the viewer's File menus, on the toolkit's print framework with the
// run's gPrintData and gPageSetupData.
#ifndef BV_PRINTING_H
#define BV_PRINTING_H

#include "guiops.h"

class wxPrintout;
class wxWindow;

// The main frame or the viewer as a toolkit window (null when it does not
// exist).
wxWindow* PrintParent(ParentWindow from);

// Each answers whether it printed, opened the preview or changed the
// setup.
bool printCmd(ParentWindow from);
bool printPreviewCmd(ParentWindow from);
bool printSetupCmd(ParentWindow from);

// The steps every print and preview shares, over the window of from
// (PrintParent) with the run's print data. PrintWithDialog prints through the toolkit's print
// dialog and keeps the settings chosen there; otherwise the "Printing"
// box says whether the printer failed or the user cancelled. Whether it
// printed.
bool PrintWithDialog(ParentWindow from, wxPrintout& printout);
// Opens the preview frame of shown, printing printed from its Print
// button (it takes both); the "Previewing" box when the toolkit cannot
// preview them. Whether the frame opened.
bool OpenPreviewFrame(ParentWindow from, wxPrintout* shown, wxPrintout* printed);

// Sets gPrintData's orientation from the first image to print: portrait
// when it is narrower than high, else landscape; nothing when there is no
// image to measure.
void SetOrientation(ParentWindow from);

extern const char* const kPrintProblemText;
extern const char* const kPrintCancelledText;
extern const char* const kPreviewProblemText;

#endif
