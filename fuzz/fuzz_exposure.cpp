// fuzz-link: bv_gui_viewer
// The viewer's exposure controls over typed text: the value text a person
// edits, the stepper and the wheel.
//
// Input: eight bytes of the current multiplier (a little-endian double,
// missing bytes 0), two bytes of stepper value (held to the stepper's
// range, as the control holds it), four of wheel rotation, two of wheel
// delta; the rest is the value text (NULs included).
//
// Must hold: the multiplier from the controls is finite and above 0; the
// typed text counts only when all of it is a number, otherwise it becomes
// the stepper's value text; the wheel keeps the stepper in its range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_db_util.h"
#include "viewerexposure.h"

using fuzzutil::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t head[16] = {};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    double m;
    int16_t stepper, delta;
    int32_t rotation;
    std::memcpy(&m, head, 8);
    std::memcpy(&stepper, head + 8, 2);
    std::memcpy(&rotation, head + 10, 4);
    std::memcpy(&delta, head + 14, 2);
    const std::string typed =
        size > sizeof head ? std::string((const char*)data + sizeof head, size - sizeof head) : "";

    // The stepper is a spin control: its value stays in its range.
    const int inRange = stepper < EXP_STEPPER_MIN   ? EXP_STEPPER_MIN
                        : stepper > EXP_STEPPER_MAX ? EXP_STEPPER_MAX
                                                    : stepper;
    stepper = (int16_t)inRange;
    const int thirds = ExposureThirds(m);
    Check(thirds == 0 || (std::isfinite(m) && m > 0));
    std::string text = typed;
    const double got = ControlsMultiplier(m, stepper, &text);
    Check(std::isfinite(got) && got > 0);
    if (text != typed)
        Check(text == ExposureText(stepper));
    else if (stepper != thirds || typed.find('\0') != std::string::npos)
        Check(typed == ExposureText(stepper));

    const int wheeled = WheelStepperValue(inRange, rotation, delta);
    Check(delta == 0 ? wheeled == inRange
                     : wheeled >= EXP_STEPPER_MIN && wheeled <= EXP_STEPPER_MAX);
    return 0;
}
