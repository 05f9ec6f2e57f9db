// The order of a slide show without a window: which ring position comes
// next, and how many slides are left. Positions count forward from the
// ring's head, 0 to n - 1. Random choices come from lrand48, so a test
// that seeds it with srand48 gets the same show again.
//
// A show's count of slides left is 0 when none runs, -1 for a continuous
// show (it never ends by itself), else the slides still to prepare.
#ifndef BV_SLIDEORDER_H
#define BV_SLIDEORDER_H

#include <vector>

// The option word of a show, one bit per box of the options dialog.
enum SlideShowBit { SSB_RANDOM = 1, SSB_CONTINUOUS = 2, SSB_FULL_SCREEN = 4 };

// The slides left at the start of a show of n images with bits.
int SlidesAtStart(int bits, int n);

// The position of the first slide of a show: the head (0) for a show in
// order that runs once, else current.
int FirstSlidePosition(int bits, int current);

// The order of a random show that runs once: entry 0 is p, entries 1 to
// n - 1 the other positions shuffled. Empty when n < 1 or p is outside
// 0 .. n - 1.
std::vector<int> RandomSlideOrder(int n, int p);

// Counts one slide off *left (a continuous show's -1 stays) and returns
// the position to prepare after the image at current; order is the
// random order of a show that runs once. -1 when there is no such
// position (fewer than 2 images, a count or order out of step).
int NextSlidePosition(int bits, int n, int current, int* left, const std::vector<int>& order);

#endif
