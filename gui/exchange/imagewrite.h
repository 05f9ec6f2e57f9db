// Writing one image to a chosen file, without a display: which writers
// can hold the pixels and in what encoding, the chooser's filter and
// default name, the suffix a chosen path takes, and the write or copy
// itself with the record made to describe the new file.
//
// A write or copy goes to a temporary file in the target folder and is
// renamed over the target only when it succeeded, so a failure never
// removes the user's existing file, nor the source when it is the target.
#ifndef BV_IMAGEWRITE_H
#define BV_IMAGEWRITE_H

#include <string>
#include <vector>

#include "imgreader.h"

class DBRecord;

enum { SAVE_NAME_MAX = 1023 }; // bytes of File and Location taken

// A writer that can hold the pixels: its record, its file kind (the
// FileType of its filter entry), the encoding it would use and its suffix.
struct WriterOffer {
    const IWInterface* writer;
    int kind;
    std::string encoding;
    std::string suffix;
};

// The writers TIFF, Radiance, OpenEXR and JPEG, in that order, that give
// an encoding for cs at quality.
std::vector<WriterOffer> OfferWriters(const _ImgColorSpace* cs, int quality);

// The offer whose encoding equals format exactly (format may be null),
// else the first; -1 when there is none.
int PreselectWriter(const std::vector<WriterOffer>& offers, const char* format);

// The offer whose format the typed name's suffix names (any case; "tiff",
// "jpeg" and "pic" as well as the writers' own), else chosen: a name typed
// as "x.exr" means OpenEXR whatever entry the list shows.
int OfferForTypedName(const std::vector<WriterOffer>& offers, const std::string& typed, int chosen);

// Why the typed name cannot be saved when its suffix is that of one of
// the four writers and no offer has it (an ".exr" typed for an 8-bit
// picture): the name must not be changed behind the person's back. ""
// when the name is fine.
std::string UnofferedFormat(const std::vector<WriterOffer>& offers, const std::string& typed);

// "<encoding> (*.<suffix>)|*.<suffix>" per offer, joined with "|".
std::string SaveFilter(const std::vector<WriterOffer>& offers);

// The name offered for file (null: "Untitled."), its suffix made suffix
// unless it already names that format; file is taken up to SAVE_NAME_MAX
// bytes.
std::string DefaultSaveName(const char* file, const std::string& suffix);

// path whose last component's suffix (text after its last dot) is
// replaced by suffix, or gets a dot and suffix when it has none.
std::string PathWithSuffix(const std::string& path, const std::string& suffix);

// The path a save writes for the typed path: typed itself when its
// suffix names the format of suffix in any letter case (the chooser asked
// about that file), else typed with "." and suffix added, so a name is
// never changed behind the person's back.
std::string SavePathWithSuffix(const std::string& typed, const std::string& suffix);

// Why nothing can be created in path's folder, "" when nothing is seen
// against it (a writer or the disk failed).
std::string FolderProblem(const std::string& path);

// Whether two paths name one file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// The write: img when given (else the whole file of reader, copied when
// its Format is the offer's encoding and, for JPEG, its own quality is at
// most info's), to path with the offer's writer. Messages "Error writing
// image '%s'" with the system's reason (data) and "Image written to '%s'" (info). On success rec's
// File, Location, Format, Quality (JPEG only), HashVal, NBytes and ModTime
// describe the file; on failure rec is unchanged and so is path, and
// errno says why (0 when the system gave no reason).
bool WriteImageFile(DBRecord* rec, const _ImgStruct* img, _ImgReader* reader, _ImgInfo* info,
                    const WriterOffer& offer, const std::string& path);

#endif
