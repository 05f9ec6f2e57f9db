// fuzz-link: bv_pipeline
// Lens flare removal on float images of any size from 1 by 1 to 400 by 400
// and any values (NaN, infinities, negatives).
//
// Input: width and height (two bytes each, 1 to 400), a format byte (RGB,
// XYZ or grey), then float samples repeated over the image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dmessage.h"
#include "fuzz_db_util.h"
#include "phdflare.h"

namespace {

const _ImgColorSpace* const spaces[3] = {&ICS_RGB709, &ICS_XYZ, &ICS_Y};

int side(const uint8_t* p) { return 1 + (p[0] | p[1] << 8) % 400; }

void fill(_ImgStruct* im, const uint8_t* data, size_t size)
{
    const size_t nsamp = size / sizeof(float);
    const int n = im->xres * ImgPixelLen[im->csp->format];
    for (int y = 0; y < im->yres; y++) {
        float* row = reinterpret_cast<float*>(im->img + ptrdiff_t(y) * im->rowsize);
        for (int i = 0; i < n; i++) {
            size_t k = nsamp ? (size_t(y) * n + i) % nsamp : 0;
            float v = 0.01f;
            if (nsamp)
                std::memcpy(&v, data + k * sizeof(float), sizeof v);
            row[i] = v;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    for (int c = DMCparameter; c < DMCnclasses; c++)
        dmessage_class_flags[c] &= ~DMFstderr;
    if (size < 5)
        return 0;
    _ImgStruct im = {side(data), side(data + 2), spaces[data[4] % 3], 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return 0;
    fill(&im, data + 5, size - 5);
    PHDremoveFlare(&im, nullptr);
    PfreeImage(&im);
    return 0;
}
