// bench-link: bv_formats
// Radiance and OpenEXR files of 24 megapixels (6000 x 4000): reading a
// run-length coded picture as float and as tone-mapped 8-bit RGB, and
// reading and writing a PIZ half-float file, one thread.  The test files
// stay in BV_BENCH_DIR (default /tmp) for the peer tools of
// bench/compare_rad_exr.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "readexr.h"
#include "readrad.h"
#include "writeexr.h"
#include "writerad.h"

namespace {

const int W = 6000, H = 4000;

std::string benchFile(const char* name)
{
    const char* dir = getenv("BV_BENCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

// A photograph-like HDR scene: smooth gradients, a bright window, noise.
const std::vector<float>& scene()
{
    static std::vector<float> px;
    if (px.empty()) {
        px.resize((size_t)3 * W * H);
        unsigned seed = 12345;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                seed = seed * 1103515245u + 12345u;
                const float noise = 1.f + 0.02f * ((seed >> 16) & 255) / 255.f;
                const bool window = x > 4000 && x < 5200 && y > 600 && y < 1800;
                const float base = window ? 400.f : 0.05f + 2.f * x / W + 0.5f * std::sin(y * 0.003f);
                float* p = &px[(size_t)3 * ((size_t)y * W + x)];
                p[0] = base * noise;
                p[1] = base * 0.9f * noise;
                p[2] = base * (window ? 1.1f : 0.7f);
            }
    }
    return px;
}

_ImgWriteBuf sceneBuf()
{
    _ImgWriteBuf wb;
    wb.xres = W;
    wb.yres = H;
    wb.rowsize = W * 12;
    wb.pixaspect = 1;
    wb.csp = &ICS_RGB709;
    wb.info = defImgInfo;
    wb.img = reinterpret_cast<const uchar*>(scene().data());
    return wb;
}

const std::string& hdrFile()
{
    static std::string f;
    if (f.empty()) {
        f = benchFile("bv_bench_24mp.hdr");
        _ImgWriteBuf wb = sceneBuf();
        if (RadWriteImage(f.c_str(), &wb) <= 0)
            abort();
    }
    return f;
}

const std::string& exrFile()
{
    static std::string f;
    if (f.empty()) {
        f = benchFile("bv_bench_24mp.exr");
        _ImgWriteBuf wb = sceneBuf();
        if (ExrWriteImage(f.c_str(), &wb) <= 0)
            abort();
    }
    return f;
}

// Opens the file and reads it whole in one request.
void readWhole(benchmark::State& state, _ImgReader* (*open)(const char*), const std::string& f,
               const _ImgColorSpace* want)
{
    std::vector<uchar> buf((size_t)12 * W * H, 0); // in place before the timing
    for (auto _ : state) {
        _ImgReader* ir = open(f.c_str());
        if (!ir || ir->errcode) {
            state.SkipWithError("cannot open");
            return;
        }
        _ImgReadBuf rb;
        rb.cs = want ? *want : ir->cs;
        rb.rect = {0, ir->xres, 0, ir->yres};
        rb.subsample = 1;
        rb.buf = buf.data();
        if (ir->ri->readRec(ir, &rb) != 0 || rb.buf != buf.data())
            state.SkipWithError(ir->errmsg);
        benchmark::DoNotOptimize(buf.data());
        ir->ri->close(ir);
    }
    state.counters["MP/s"] = benchmark::Counter(W * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RadReadFloat(benchmark::State& state)
{
    readWhole(state, RRopen, hdrFile(), nullptr);
}

void BM_RadReadToneMapped8(benchmark::State& state)
{
    readWhole(state, RRopen, hdrFile(), &ICS_sRGB);
}

void BM_RadWriteRLE(benchmark::State& state)
{
    _ImgWriteBuf wb = sceneBuf(); // the scene is made before the timing
    const std::string f = benchFile("bv_bench_out.hdr");
    for (auto _ : state)
        if (RadWriteImage(f.c_str(), &wb) <= 0)
            state.SkipWithError("write failed");
}

void BM_ExrReadFloat(benchmark::State& state)
{
    readWhole(state, ERopen, exrFile(), nullptr);
}

void BM_ExrReadToneMapped8(benchmark::State& state)
{
    readWhole(state, ERopen, exrFile(), &ICS_sRGB);
}

void BM_ExrWritePIZ(benchmark::State& state)
{
    _ImgWriteBuf wb = sceneBuf();
    const std::string f = benchFile("bv_bench_out.exr");
    for (auto _ : state)
        if (ExrWriteImage(f.c_str(), &wb) <= 0)
            state.SkipWithError("write failed");
}

} // namespace

BENCHMARK(BM_RadReadFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RadReadToneMapped8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RadWriteRLE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrReadFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrReadToneMapped8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrWritePIZ)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
