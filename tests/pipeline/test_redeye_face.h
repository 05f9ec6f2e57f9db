// A synthetic face for red-eye tests and benchmarks: skin, two eyes (white,
// iris, red pupil) and a small red shirt, in a box of a picture (all of it
// by default). Lengths are in units of a hundredth of the box's shorter
// side.
#ifndef BV_TESTS_PIPELINE_REDEYE_FACE_H
#define BV_TESTS_PIPELINE_REDEYE_FACE_H

#include <algorithm>
#include <cstdint>

#include "pimage.h"

namespace redeye {

enum FacePart { Skin, White, Iris, Pupil, Shirt };

// Skin and iris are too red for eye white (r / g above 1.33), too dull
// for a red-eye seed; the white is not bright enough to join a flood.
const uchar kColour[5][3] = {
    {210, 150, 120}, {225, 225, 220}, {100, 70, 50}, {200, 40, 40}, {200, 40, 40}};

struct Face {
    int w, h;              // the picture
    int bx = 0, by = 0;    // the face's box in it
    int bw = w, bh = h;
    double unit() const { return std::min(bw, bh) / 100.0; }
    int eyeX(int i) const { return bx + (i == 0 ? bw * 35 / 100 : bw * 65 / 100); }
    int eyeY() const { return by + bh * 40 / 100; }
    int X(int percent) const { return bx + bw * percent / 100; }
    int Y(int percent) const { return by + bh * percent / 100; }

    FacePart PartAt(int x, int y) const
    {
        const double u = unit();
        for (int i = 0; i < 2; i++) {
            const double dx = x - eyeX(i), dy = y - eyeY(), d2 = dx * dx + dy * dy;
            if (d2 <= (1.4 * u) * (1.4 * u))
                return Pupil;
            if (d2 <= (3.5 * u) * (3.5 * u))
                return Iris;
            if (d2 <= (7 * u) * (7 * u))
                return White;
        }
        if (x >= X(45) && x < X(55) && y >= Y(88) && y < Y(92))
            return Shirt;
        return Skin;
    }

    // Record rectangles x0, y0, x1, y1 around eye i (0, 1) or the shirt (2).
    void Rect(int i, int* v) const
    {
        if (i == 2) {
            v[0] = X(43);
            v[1] = Y(86);
            v[2] = X(57);
            v[3] = Y(94);
            return;
        }
        const int r = (int)(9 * unit());
        v[0] = eyeX(i) - r;
        v[1] = eyeY() - r;
        v[2] = eyeX(i) + r;
        v[3] = eyeY() + r;
    }

    void Paint(uchar* img, ptrdiff_t rowsize) const
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uchar* c = kColour[PartAt(x, y)];
                std::copy(c, c + 3, img + y * rowsize + x * 3);
            }
    }
};

} // namespace redeye

#endif
