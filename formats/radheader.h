// Radiance picture header lines to and from the image information record.
#ifndef BV_RADHEADER_H
#define BV_RADHEADER_H

#include <cstdio>

#include "pimage.h"

// Reads a picture header into info; the sum of the lines used, or -1.
int RHgetInfo(FILE* fp, _ImgInfo* info);
// One header line (with its line end) into info; 1 when used.
int RHscanHeadline(const char* line, _ImgInfo* info);
bool RHisParameter(const char* line);
// Sets the view angle from a valid view text.
void RHgetAngle(_ImgInfo* info);
// Writes the identifier line and the lines taken from info.
void RHstartHeader(const _ImgInfo* info, FILE* fp);

#endif
