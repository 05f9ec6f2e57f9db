// JPEG writer record: 8-bit RGB and gray images as JPEG, float RGB and XYZ
// images as JPEG-HDR, with options from the information record's
// parameter lines ("JCent", "JCscan", "JHtmo", "JHcorr", "JHalpha",
// "JHbeta").
#ifndef BV_WRITEJPEG_H
#define BV_WRITEJPEG_H

#include "imgreader.h"
#include "jpeghdr.h"

extern const IWInterface IWInterfaceJPEG;

long JPEGwriteImage(const char* path, const _ImgWriteBuf* wb);
long JPEGwriteImageHDR(const char* path, const _ImgWriteBuf* wb);
long JPEGwriteImage24(const char* path, const _ImgWriteBuf* wb);
const char* JPEGsupportedCS(const _ImgColorSpace* cs, int quality);
// Fetch for float sources in other primaries: a 3x3 matrix at userdata.
void cvt_floatColor(float rgb[3], const hdr_image_s* im, int x, int y);

// Whether value is a non-empty, case-blind prefix of word.
bool JPEGoptionMatches(const char* value, const char* word);

#endif
