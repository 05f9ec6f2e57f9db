// Mapping of TIFF and EXIF tags (IFD0, EXIF and GPS directories) into the
// image information record, EXIF colour spaces and EXIF JPEG thumbnails.
// Shared by the TIFF and JPEG readers; nothing is reported.
#ifndef BV_EXIF_H
#define BV_EXIF_H

#include "pimage.h"
#include "tiffin.h"

// Fills info from IFD0, the EXIF and the GPS directories; 1 when all three
// were read, 0 otherwise (what was read stays set; a GPS directory is read
// also without an EXIF one).
int GetExifInfo(_ImgInfo* info, TIFFin* fin);

// Colour space of an 8-bit EXIF image; false when the tags do not decide it.
bool GetExifCS(_ImgColorSpace* cs, TIFFin* fin);

// Decodes the JPEG thumbnail of IFD1 into img as 8-bit RGB. When img asks
// for a size (xres and yres above 0) the decoder scales down towards it.
bool GetExifThumbnail(_ImgStruct* img, TIFFin* fin);

// A "year:month:day hour:minute:second" date of 19 characters that exists
// (no April 31, no February 29 outside leap years), with nothing after it.
bool dateOK(const char* text);

// Splits a description into parameter lines (name=value) and comment
// lines; text is changed in place and must have room for one more byte.
void parseDescription(_ImgInfo* info, char* text);

// Reflected-light meter calibration constant (cd s / m2 per ISO).
extern const double Kfactor;

#endif
