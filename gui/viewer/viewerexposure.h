// The viewer's manual exposure without a window: the stepper counts thirds
// of a stop from -100 to 100, and the value text shows stops with one
// decimal.
#ifndef BV_VIEWEREXPOSURE_H
#define BV_VIEWEREXPOSURE_H

#include <string>

enum { EXP_STEPPER_MIN = -100, EXP_STEPPER_MAX = 100, EXP_WHEEL_DELAY_MS = 400 };

// The multiplier m in thirds of a stop, rounded to the nearest whole
// number; 0 for a multiplier that is not finite and positive.
int ExposureThirds(double m);

// The value text of a stepper value: "%+.1f" of stops.
std::string ExposureText(int thirds);

// The stepper value after a wheel event: one wheel step is one third of a
// stop, within the stepper's range. A zero delta leaves value as it is.
int WheelStepperValue(int value, int rotation, int delta);

// The multiplier the controls ask for. When the stepper still shows the
// current multiplier m, the value text (stops) holds it and is kept;
// otherwise text becomes the stepper's value text. A text that is not
// wholly a number, or whose multiplier is not finite and above 0, counts
// as the stepper's value.
double ControlsMultiplier(double m, int stepper, std::string* text);

#endif
