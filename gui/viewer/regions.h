// The record values the viewer's edits write, worked out without a
// window: stored rectangles checked against the picture, region lists
// appended to, album captions padded, typed luminances and positions
// read, and the numbers of a luminance calibration.
//
// Invariants:
// 1. A region list holds whole rectangles (x0, y0, x1, y1): a stored
//    count that is not a multiple of 4 loses its partial tail.
// 2. Areas are worked out in 64 bits.
// 3. Typed numbers are finite and take no trailing junk; blanks around
//    them are allowed.
#ifndef BV_REGIONS_H
#define BV_REGIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "pimage.h"

class DBField;

// Values kept of a list before a new rectangle is appended: the red-eye
// list holds at most 100 values, the spot-metering list at most 32.
enum { REDEYE_KEPT = 96, SPOT_KEPT = 28 };

// Whether r lies inside a stored picture of w by h and is not empty.
bool StoredRectValid(const _ImgRect& r, int64_t w, int64_t h);

// The integers of field (at most kept of them, cut to whole rectangles)
// followed by r as x0, y0, x1, y1.
std::vector<int> AppendRegion(const DBField& field, int kept, const _ImgRect& r);

// The texts of field (all of them), padded with empty texts up to index,
// with text at index. An index below 0 gives the texts unchanged.
std::vector<std::string> PadCaptions(const DBField& field, int index, const std::string& text);

// A typed luminance: a finite number above 0. false leaves *value alone.
bool ReadLuminance(const char* text, double* value);

// A typed 1-based position: a whole number from 1 to total. false leaves
// *position alone.
bool ReadPosition(const char* text, int total, int* position);

// The calibration factor typed / measured in single precision; 0 when it
// is not finite and positive.
float CalibrationFactor(double typed, float measured);

// Whether a factor changes anything: it lies outside 0.995 to 1.005.
bool FactorMatters(double f);

// Whether "Replace" may be offered for a response whose green
// coefficients sum to s: s finite and positive, outside 0.995 to 1.005,
// and the picture not a temporary result.
bool OfferReplace(double s, bool temporary);

// The make as the question names it: at most 31 bytes, cut at its first
// blank.
std::string ShortMake(const char* make);

#endif
