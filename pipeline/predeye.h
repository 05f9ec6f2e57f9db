// Red-eye detection on 8-bit RGB pictures: red seeds, a bounded flood of
// red pixels around each, and a pupil test that wants a compact red core
// ringed by eye white. Removal inside a record's rectangles is the display
// frame's (PDisplayList::RemoveRedEye).
#ifndef BV_PREDEYE_H
#define BV_PREDEYE_H

#include "abitmap.h"
#include "pimage.h"

// Tests on one 8-bit RGB pixel: a seed, a member of a flood, eye white.
bool isRedEye(const unsigned char* rgb);
bool inRedEye(const unsigned char* rgb);
bool inEyeWhite(const unsigned char* rgb);
// Marks the four-connected flood of inRedEye pixels from (x, y), paths at
// most depth long, in the order right, down, left, up; the number marked.
int floodRedEye(ABitMap2* map, const _ImgStruct* img, int x, int y, int depth);
// Trims a flood to a disc and dilates it by a pixel; true when it is a
// pupil (enough eye white around it).
bool goodPupil(ABitMap2* map, const _ImgStruct* img);

// Work units (pixels visited) one search may spend: a region of uniform
// red floods anew from every seed, so its cost grows with the square of
// its area.
enum { PRE_WORK_BUDGET = 24 << 20 };

// Resets map to img's size and marks every pupil found. Returns the number
// of pupil pixels; -1 (map all clear) when img is not 8-bit RGB, the map
// cannot be made, or the search would spend more than budget.
int PfindRedEye(ABitMap2* map, const _ImgStruct* img, long long budget = PRE_WORK_BUDGET);

#endif
