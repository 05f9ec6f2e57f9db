// Warping an image through a mesh of source points, and rotation.
#ifndef BV_PIWARP_H
#define BV_PIWARP_H

#include "pimage.h"

// grid: nx * ny points (x, y) row by row, in source coordinates where
// pixel (n, m) covers [n, n+1) x [m, m+1).
int PwarpImage(_ImgStruct* dst, const _ImgStruct* src, const float* grid, int nx, int ny,
               int basis, ImgPixel background);
// Turns src about its centre, clockwise on screen for positive degrees.
int ProtateImage(_ImgStruct* dst, const _ImgStruct* src, int basis, double degrees,
                 ImgPixel background);

#endif
