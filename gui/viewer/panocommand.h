// Make Panorama: renders the images linked in gCurPano into one canvas,
// trims its ragged edges, fills the matte, adds a border, and opens the
// result as a temporary TIFF in the viewer, whose close hook offers to
// save it or deletes it. Nothing is written to the catalog.
//
// Rules:
// 1. The temporary file goes beside the first member's image, else into
//    the temporary folder; a failure after writing it removes it.
// 2. Builds of more than panoLargeBuildPixels() canvas pixels report
//    "Filling Matte", "Writing Temporary Image" and "Done"; a stop at any
//    of them frees the canvas and leaves no file and no viewer entry.
// 3. gCurPano keeps its members and links after a build, so it can be
//    built again with other options; only Clear empties it.
// 4. The progress box closes however the build ends; a failure that the
//    user did not ask for (Cancel, Clear, a stop) is said in an error box
//    with the reason reported while building.
#ifndef BV_PANOCOMMAND_H
#define BV_PANOCOMMAND_H

#include <cstdint>

#include "dbase.h"
#include "pimage.h"

class wxWindow;

// The options remembered between runs.
struct PanoChoices {
    int resolution = 25;
    int matte = 1;
    bool expand = false, trim = false, fill = false;
};
PanoChoices& panoRememberedChoices();

// Canvas pixels above which a build reports its progress (2^24).
int64_t& panoLargeBuildPixels();

// Shows the options dialog. The PanoBuildFlags word with the colour
// space, full-resolution size and percentage stored; 0 when refused or
// not answered with Build.
int panoDialogOK(_ImgColorSpace* cs, int* size, int& resolution, wxWindow* parent);

// Dialog, rendering, canvas treatments and record; writes the file.
bool recordTempPano(DBRecord* result, wxWindow* parent);

// Writes the canvas as "panotmp..." and records the file in result; false
// (no file left) when it cannot.
bool saveTempPano(DBRecord* result, const _ImgStruct* canvas);

// The command; true when the panorama was built, written and opened.
bool makePano(wxWindow* parent);

#endif
