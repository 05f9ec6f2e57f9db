#include "viewerexposure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int ExposureThirds(double m)
{
    if (!(m > 0) || !std::isfinite(m))
        return 0;
    // log2 of a double lies within about +-1075 stops: no overflow.
    return (int)std::lround(3 * std::log2(m));
}

std::string ExposureText(int thirds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f", thirds / 3.0);
    return buf;
}

int WheelStepperValue(int value, int rotation, int delta)
{
    if (delta == 0)
        return value;
    // Integer division truncates toward zero, as a wheel's partial steps do.
    const long step = (long)rotation / delta;
    const long s = std::max<long>(EXP_STEPPER_MIN, std::min<long>(EXP_STEPPER_MAX, value + step));
    return (int)s;
}

double ControlsMultiplier(double m, int stepper, std::string* text)
{
    if (stepper == ExposureThirds(m) && text) {
        const char* s = text->c_str();
        char* end = nullptr;
        const double stops = std::strtod(s, &end);
        // Thousands of stops overflow to an infinite or zero multiplier.
        const double m2 = std::exp2(stops);
        if (end != s && end == s + text->size() && std::isfinite(m2) && m2 > 0)
            return m2;
    }
    if (text)
        *text = ExposureText(stepper);
    return std::exp2(stepper / 3.0);
}
