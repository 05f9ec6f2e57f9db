// bench-link: bv_image
// Colour conversion, resizing, blurring and rotation of the shared
// 24-megapixel scene (benchdata.h, 6000 x 4000), one thread.
#include "benchdata.h"
#include "benchmain.h"
#include "picolor.h"
#include "pimage.h"
#include "piresamp.h"
#include "piwarp.h"

#include "dmessage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times colour conversion, resizing, blurring and rotation of one shared W by H picture. The BM_
// functions pick the parameters and pass them to a helper that holds the timed loop. Source
// pictures are function-local statics, built on first use and kept until exit, so a benchmark must
// not change them. The conversion helper reuses one destination, while the other helpers start
// from an empty one in every iteration.
const int W = bvbench::kW, H = bvbench::kH;

int quiet(int, const char*, const char*, int) { return 0x3F; }

_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

// The scene's 8-bit sRGB rendering, as the peers read it from photo.ppm.
const _ImgStruct& srgbSource()
{
    // The lambda runs once, on the first call, and silences messages before it makes the image.
    static _ImgStruct im = [] {
        dmessage_call = quiet;
        _ImgStruct s = request(W, H, &ICS_sRGB);
        PnewImage(&s, 0);
        const std::vector<uint8_t> px = bvbench::photo8();
        // Copied row by row because px is packed at W * 3 = 18000 bytes a row, while the image
        // steps by its own rowsize, which may differ.
        for (int y = 0; y < H; y++)
            std::memcpy(s.img + (size_t)y * s.rowsize, &px[(size_t)y * W * 3], (size_t)W * 3);
        return s;
    }();
    return im;
}

// Keeps one picture per space, filled on first request. Spaces are told apart by address: any
// pointer other than &ICS_XYZ gets the RGB709 picture. Callers pass the result as an argument, so
// the filling falls before the timed loop.
const _ImgStruct& converted(const _ImgColorSpace* cs)
{
    static _ImgStruct f = request(0, 0, &ICS_RGB709), x = request(0, 0, &ICS_XYZ);
    _ImgStruct& t = cs == &ICS_XYZ ? x : f;
    if (!t.img)
        PmapImage(&t, &srgbSource(), 1.f);
    return t;
}

void convertBench(benchmark::State& st, const _ImgStruct& src, const _ImgColorSpace* to)
{
    _ImgStruct dst = request(src.xres, src.yres, to);
    PnewImage(&dst, 0);
    PclearImage(&dst, nullptr); // first touch outside the timing
    for (auto _ : st) {
        if (!PmapImage(&dst, &src, 1.f))
            st.SkipWithError("conversion failed");
        benchmark::ClobberMemory();
    }
    // An item is one source pixel, 24,000,000 per iteration.
    st.SetItemsProcessed(st.iterations() * (int64_t)W * H);
    PfreeImage(&dst);
}

void BM_sRGB8_to_RGBfloat(benchmark::State& st)
{
    convertBench(st, srgbSource(), &ICS_RGB709);
}
void BM_RGBfloat_to_sRGB8(benchmark::State& st)
{
    convertBench(st, converted(&ICS_RGB709), &ICS_sRGB);
}
void BM_XYZfloat_to_sRGB8(benchmark::State& st)
{
    convertBench(st, converted(&ICS_XYZ), &ICS_sRGB);
}

void resizeBench(benchmark::State& st, int w, int h)
{
    for (auto _ : st) {
        // With no pixels to start from, the destination's allocation is part of the measured time.
        _ImgStruct dst = request(w, h, &ICS_sRGB);
        if (!PsizeImage(&dst, &srgbSource(), IRBbest))
            st.SkipWithError("resize failed");
        PfreeImage(&dst);
    }
}
void BM_resizeBest_320x240(benchmark::State& st) { resizeBench(st, 320, 240); }
void BM_resizeBest_2600x1950(benchmark::State& st) { resizeBench(st, 2600, 1950); }

void blurBench(benchmark::State& st, float radius)
{
    for (auto _ : st) {
        _ImgStruct dst = request(W, H, &ICS_sRGB);
        if (!PblurImage(&dst, &srgbSource(), radius))
            st.SkipWithError("blur failed");
        // Still reached after a failure, since SkipWithError ends the loop but does not leave the
        // current pass.
        PfreeImage(&dst);
    }
}
void BM_blur_1_7(benchmark::State& st) { blurBench(st, 1.7f); }
void BM_blur_8(benchmark::State& st) { blurBench(st, 8.f); }

void rotateBench(benchmark::State& st, int basis)
{
    for (auto _ : st) {
        _ImgStruct dst = request(W, H, &ICS_sRGB);
        if (!ProtateImage(&dst, &srgbSource(), basis, 0.5, Pblack))
            st.SkipWithError("rotation failed");
        PfreeImage(&dst);
    }
}
void BM_rotate_0_5_fast(benchmark::State& st) { rotateBench(st, IRBfast); }
void BM_rotate_0_5_linear(benchmark::State& st) { rotateBench(st, IRBlinear); }

} // namespace

BENCHMARK(BM_sRGB8_to_RGBfloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBfloat_to_sRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XYZfloat_to_sRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_resizeBest_320x240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_resizeBest_2600x1950)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blur_1_7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blur_8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate_0_5_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate_0_5_linear)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
    return bvbench::runAfter(bvbench::makePlainFiles, argc, argv);
}
