// The temporary results of Make HDR and Make Panorama: an uncatalogued
// record whose file lies beside its inputs, opened in the viewer with a
// close hook that offers to save it or deletes the file.
#ifndef BV_TEMPRESULT_H
#define BV_TEMPRESULT_H

#include <string>

#include "dbase.h"
#include "imgreader.h"
#include "pdispimg.h"

// Creates an empty file named folder + "/" + prefix + unique characters
// + ".tif"; its path, or empty (reported as a write error) when none can
// be made.
std::string createTempResultFile(const std::string& folder, const char* prefix);

// The write request of img described by result, at quality 100, and the
// TIFF encoding of img's colour space in result's Format; false (result
// untouched) when TIFF cannot hold that colour space.
bool prepareTempWrite(_ImgWriteBuf* wb, DBRecord* result, const _ImgStruct* img);

// Writes the request as a TIFF in a new temporary file of the folder and
// records the file in result (NBytes, HashVal, Location, File; no
// ModTime). false with "Error writing temporary TIFF" and no file left.
bool writeTempResult(DBRecord* result, const _ImgWriteBuf* wb, const std::string& folder,
                     const char* prefix);

// Removes the record's current file.
void removeResultFile(const DBRecord& rec);

// Opens rec in the viewer (made when needed) with the close hook that
// offers to save it (PIsaveDelete), then
// redraws, shows and raises it. false with "AddImage failed in <command>"
// and the file removed when the viewer cannot add it. Saving it offers
// offeredName (empty: the temporary file's own name).
bool openTempResult(const DBRecord& rec, const char* command,
                    const std::string& offeredName = std::string());

// The name offered for saving a result made from source: its file name
// with " " and tag before the suffix ("IMG_0001 HDR.jpg"); empty without
// a file name.
std::string resultSaveName(const DBRecord& source, const char* tag);

// The name openTempResult noted for rec's file; null for any other file.
const char* offeredSaveName(const DBRecord& rec);

#endif
