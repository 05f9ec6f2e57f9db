// The display-free rules of image export: destination names and their
// numbering, the picture size and zoom for a size limit and a print crop,
// the option words, and which destinations must never be written.
//
// Invariants:
// 1. A destination name is one path component: a record's File value is
//    cut to its last component, and a name that is empty, ".", "..", or
//    holds a control byte is refused, so nothing lands outside the folder.
// 2. Numbers run from 1 to EXPORT_MAX_NUMBER; the search for a free one
//    never overflows and gives up past that bound.
// 3. Sizes are computed in 64-bit products; a box with a side below 1 is
//    no picture.
#ifndef BV_EXPORTNAMES_H
#define BV_EXPORTNAMES_H

#include <functional>
#include <string>
#include <vector>

class DBRecord;
class PContextState;

// The option word of the image export dialog.
enum ImageExportBits {
    IEB_TONEMAP = 0x1,
    IEB_HUMAN = 0x2,
    IEB_SAVEHDR = 0x4,
    IEB_OVERWRITE = 0x8,
    IEB_RENAME = 0x10
};

enum { EXPORT_MAX_NUMBER = 99999999 };

// The last component of a record's File value in *leaf; false (leaf
// untouched) for an empty name, ".", "..", or a control byte in it.
bool exportLeafName(const char* value, std::string* leaf);

// leaf with its suffix replaced by suffix ("a.tif" -> "a.jpg"; a name
// without a dot, or whose only dot leads it, gets ".jpg" appended).
std::string replaceSuffix(const std::string& leaf, const char* suffix);

// "img%04d.jpg" with n.
std::string numberedName(long n);

// The first free number by doubling and bisecting over taken(n), as the
// folder is first searched; exact when the taken numbers run unbroken
// from 1. -1 when every number up to the bound is taken.
long findNextNumber(const std::function<bool(long)>& taken);

// From n on, the first number that taken refuses; -1 past the bound.
long skipTakenNumbers(long n, const std::function<bool(long)>& taken);

// The aspect of a crop entry such as "4x6": the smaller side over the
// larger; 0 (no crop) for "Off" or any text without two positive numbers.
double cropAspectFromText(const char* text);

// Picture box for an image of W by H in display orientation.
struct ExportBox {
    int w = 0, h = 0;
    int zoomNum = 1, zoomDen = 1; // target pixels per image pixel
};

// Fits W by H into the size limits (0 or less: none) at the crop aspect
// (0.01 or less: the image's own). false when a side comes out below 1.
bool exportBox(int W, int H, int maxW, int maxH, double crop, ExportBox* box);

// Exposure-mode bits of the tone-map and human-response option bits.
int exposureModeFromBits(int bits);

// A destination named after the record that is the record's own file:
// the name equals File ignoring case and the folder equals a Location.
bool isSelf(const std::string& folder, const std::string& leaf, const DBRecord& rec);

// Display indexes of the selected records, else of all displayed ones.
std::vector<int> chosenRecords(const PContextState& state);

// The record's first File value, "Unknown" without one.
std::string recordFileName(const DBRecord& rec);

#endif
