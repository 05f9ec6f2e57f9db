#include "viewerzoom.h"

const int kZoomRatios[ZOOM_LEVEL_COUNT][2] = {{1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3},
                                              {0, 0}, {1, 1}, {3, 2}, {2, 1}, {3, 1}, {4, 1}};

namespace {

// The levels other than Fit, smallest first.
const int kLevels[ZOOM_LEVEL_COUNT - 1] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};

// Thresholds near the geometric means of neighbouring levels.
const double kNearest[ZOOM_LEVEL_COUNT - 2] = {0.145, 0.204, 0.287, 0.406, 0.579,
                                               0.819, 1.22,  1.73,  2.45,  3.46};

double Ratio(int level)
{
    return (double)kZoomRatios[level][0] / kZoomRatios[level][1];
}

} // namespace

int ClosestZoomIndex(double zoom, int dir)
{
    const int n = ZOOM_LEVEL_COUNT - 1;
    for (int k = 0; k + 1 < n; ++k) {
        // Below the next level (dir < 0), at most this one (dir > 0), or
        // below the threshold between them.
        const bool here = dir < 0   ? zoom < Ratio(kLevels[k + 1])
                          : dir > 0 ? zoom <= Ratio(kLevels[k])
                                    : zoom < kNearest[k];
        if (here)
            return kLevels[k];
    }
    return kLevels[n - 1];
}

int StepZoomIndex(int index, int dir, double effectiveZoom)
{
    if (index == ZOOM_FIT_INDEX)
        return ClosestZoomIndex(effectiveZoom, dir);
    if (index < 0 || index >= ZOOM_LEVEL_COUNT)
        return index;
    int next = index + (dir > 0 ? 1 : -1);
    if (next == ZOOM_FIT_INDEX)
        next += dir > 0 ? 1 : -1;
    return next < 0 || next >= ZOOM_LEVEL_COUNT ? index : next;
}
