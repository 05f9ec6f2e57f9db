// OpenEXR writer: float RGB, XYZ and grey images as PIZ-compressed
// half-float scanline files.
#ifndef BV_WRITEEXR_H
#define BV_WRITEEXR_H

#include "imgreader.h"

const char* ExrSupportedCS(const _ImgColorSpace* cs, int quality);
long ExrWriteImage(const char* path, const _ImgWriteBuf* wb);

#endif
