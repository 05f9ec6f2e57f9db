// The false-colour legend's texts without a window: the eight values
// along the bar, and the typed limits.
#ifndef BV_LEGENDLABELS_H
#define BV_LEGENDLABELS_H

#include <string>

enum { LEGEND_STEPS = 8 };

// A minimum above this makes the scale logarithmic.
const double kLegendLogMin = 1e-9;

// The texts of steps 0 (bottom) to 7 (top) for limits lo..hi: geometric
// on a logarithmic scale, else linear from 0 with one format chosen from
// hi.
void LegendLabels(double lo, double hi, std::string labels[LEGEND_STEPS]);

// A typed number: finite, blanks around it allowed, nothing else. False
// leaves value unchanged.
bool ParseLegendLimit(const std::string& text, double* value);

#endif
