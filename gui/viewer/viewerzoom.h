// The viewer's zoom levels without a window: the ratios behind the zoom
// choice, the nearest level to an effective zoom, and the steps of Enlarge
// and Reduce. "Fit" (ZOOM_FIT_INDEX) has no ratio and is never a nearest
// level.
#ifndef BV_VIEWERZOOM_H
#define BV_VIEWERZOOM_H

#include "viewerids.h"

// Numerator and denominator of each level; Fit's are 0.
extern const int kZoomRatios[ZOOM_LEVEL_COUNT][2];

// The level for zoom: dir < 0 the largest not above it, dir > 0 the
// smallest not below it, 0 the nearest. Never ZOOM_FIT_INDEX; a zoom that
// is not a number gives the largest level.
int ClosestZoomIndex(double zoom, int dir);

// The level after index for Enlarge (dir > 0) or Reduce (dir < 0); from
// Fit it starts at the effective zoom. Returns index itself at the ends.
int StepZoomIndex(int index, int dir, double effectiveZoom);

#endif
