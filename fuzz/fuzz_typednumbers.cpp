// fuzz-link: bv_gui_viewer
// The numbers a person types into the viewer's calibration entry and the
// position dialog: the first two bytes give the total (1 to 65536), the
// rest is the text.
//
// Must hold: an accepted luminance is finite and above 0, and the
// calibration factor from it is finite and positive or 0; an accepted
// position lies in 1 .. total; a refused entry leaves the output alone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int total = 1 + (data[0] | data[1] << 8);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    double luminance = -7;
    if (ReadLuminance(text.c_str(), &luminance)) {
        if (!std::isfinite(luminance) || luminance <= 0)
            abort();
        for (float measured : {1e-30f, 0.5f, 1.f, 3e38f}) {
            const float f = CalibrationFactor(luminance, measured);
            if (!std::isfinite(f) || f < 0)
                abort();
        }
    } else if (luminance != -7) {
        abort();
    }

    int position = -7;
    if (ReadPosition(text.c_str(), total, &position)) {
        if (position < 1 || position > total)
            abort();
    } else if (position != -7) {
        abort();
    }
    return 0;
}
