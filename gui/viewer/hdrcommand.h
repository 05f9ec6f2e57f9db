// Make HDR: merges the bracketed exposures selected in the browser into
// one high dynamic range image, written as a temporary TIFF beside the
// first of them and opened in the viewer, whose close hook offers to save
// it or deletes it. Everything works on the controller's selection in
// display order, on the GUI thread.
//
// What outlives a run: the remembered option word, a new or replaced
// camera response in gCamResponse, the StoNits values computed for the
// selection (committed to the catalog), and the temporary file, which
// belongs to its viewer entry.
#ifndef BV_HDRCOMMAND_H
#define BV_HDRCOMMAND_H

#include "dbase.h"
#include "pimage.h"

// Inputs one merge takes, so that the history names every one of them.
enum { HDR_MAX_INPUTS = 50 };

// True when the record has a StoNits value or one could be computed from
// ExpTime, Aperture and ASA (100 when unset), each finite and positive.
bool getStoNits(DBRecord* rec);

// Null when the selection is a usable bracket, else why not. camQuery,
// when given (on CDBFInfo), is set to find the first record's camera.
const char* checkHDR(DBQuery* camQuery);

// The masks of the option boxes for n selected images, whether a saved
// response exists for their camera, and whether the camera is named.
void hdrOptionMasks(int n, bool savedResponse, bool cameraNamed, int* forceOn, int* forceOff);

// Checks, asks and returns the option word; -1 on a failed check or
// Cancel. camIndex: the camera's response in gCamResponse, or -1.
int getHDROptions(int* camIndex);

// The option word remembered between runs (initially all but lens flare
// and ghost removal).
int& hdrRememberedOptions();

// Merges the selection into result's description and its temporary file.
bool recordTempHDR(DBRecord* result);

// Writes img as "hdrtmp..." beside the first selected image and records
// the file in result; false (no file left) when it cannot.
bool saveTempHDR(DBRecord* result, const _ImgStruct* img);

// The command; true when the result was built, written and opened.
bool makeHDR();

#endif
