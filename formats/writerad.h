// Radiance picture writer: float RGB or XYZ images as RGBE or XYZE files.
#ifndef BV_WRITERAD_H
#define BV_WRITERAD_H

#include <cstdio>

#include "imgreader.h"

// Radiance orientation flags for EXIF orientations 1 to 8.
extern const short RHortab[8];

const char* RadSupportedCS(const _ImgColorSpace* cs, int quality);
long RadWriteImage(const char* path, const _ImgWriteBuf* wb);
void RadWriteHeader(const _ImgWriteBuf* wb, FILE* fp);

#endif
