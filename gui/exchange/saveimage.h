// Asking for a file name, format and encoding and writing one image there
// (imagewrite.h does the writing), and asking for a record's missing file
// (chooseimage.h).
#ifndef BV_SAVEIMAGE_H
#define BV_SAVEIMAGE_H

#include "chooseimage.h"
#include "imagewrite.h"

class DBRecord;

// The information block written with rec's image: rec's fields, quality
// 90 when rec has none; "JHtmo=multiscale" added to the parameters for the
// JPEG writer.
_ImgInfo SaveInfo(const DBRecord& rec);
void AddJpegParams(_ImgInfo* info);

// The save chooser over the main frame (the viewer within AskOverViewer):
// title "Save Image", folder, name, filter with entry *index selected at
// first. The modal answer goes to gConfirmResponse. true with *path (bytes on disk) and *index the entry
// selected when confirming.
bool AskImagePath(const std::string& folder, const std::string& name, const std::string& filter,
                  int* index, std::string* path);

// Writes img (null: rec's own file) where the user says, in the encoding
// of the entry whose suffix the typed name has, else of the filter entry
// selected when confirming; true when written, rec
// then describing the new file. false, rec unchanged: no rec, no reader
// for rec's file, no writer for the pixels ("Unsupported image format"), a
// cancel ("Save image cancelled"), or a failed read, copy or write.
// The chooser offers offeredName (null: rec's file name) with the suffix.
bool saveImage(DBRecord* rec, const _ImgStruct* img, const char* offeredName = nullptr);

#endif
