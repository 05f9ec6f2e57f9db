// bench-link: bv_formats
// Radiance and OpenEXR files of the shared 24-megapixel HDR scene
// (benchdata.h): reading a run-length coded picture and a PIZ half-float
// file as float and as tone-mapped 8-bit RGB, and writing them, one
// thread. The files photo.hdr and photo.exr are made in $BV_BENCH_DATA
// before any timing, for bench/compare_rad_exr.sh's peers too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "readexr.h"
#include "readrad.h"
#include "writeexr.h"
#include "writerad.h"

namespace {

using bvbench::kH;
using bvbench::kW;

// The result points into px without copying, so px must outlive it and hold kW * kH pixels of
// three floats, 12 bytes each.
_ImgWriteBuf sceneBuf(const std::vector<float>& px)
{
    _ImgWriteBuf wb;
    wb.xres = kW;
    wb.yres = kH;
    wb.rowsize = kW * 12;
    wb.pixaspect = 1;
    wb.csp = &ICS_RGB709;
    wb.info = defImgInfo;
    wb.img = reinterpret_cast<const uchar*>(px.data());
    return wb;
}

// Common signature of the Radiance and OpenEXR writers; the callers here take a result above 0 as
// success.
typedef long (*Writer)(const char*, const _ImgWriteBuf*);

bool makeFile(const std::string& path, Writer write, const _ImgWriteBuf& wb)
{
    if (bvbench::exists(path))
        return true;
    // Written under a temporary name and renamed once complete, so an interrupted write can't
    // leave a partial file that the exists() test would accept on the next run.
    const std::string part = bvbench::partName(path);
    return write(part.c_str(), &wb) > 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

void makeFiles()
{
    const std::string hdr = bvbench::dataPath("photo.hdr"), exr = bvbench::dataPath("photo.exr");
    // Tested before the scene is built, since making 24 megapixels of floats is wasted when both
    // files are there. If one is missing, makeFile skips the other.
    if (bvbench::exists(hdr) && bvbench::exists(exr))
        return;
    const std::vector<float> px = bvbench::photoFloat();
    const _ImgWriteBuf wb = sceneBuf(px);
    if (!makeFile(hdr, RadWriteImage, wb) || !makeFile(exr, ExrWriteImage, wb)) {
        std::fprintf(stderr, "cannot write the HDR test files\n");
        std::exit(1);
    }
}

// Opens the file and reads it whole in one request.
void readWhole(benchmark::State& state, _ImgReader* (*open)(const char*), const std::string& f,
               const _ImgColorSpace* want)
{
    // Without a wanted colour space the file's own is used, taken to be three floats (12 bytes) a
    // pixel. The size comes from kPixels, not from the opened file, so the picture must have the
    // shared scene's dimensions.
    std::vector<uchar> buf(bvbench::kPixels * (want ? ImgPixelSize(want) : 12), 1); // paged in
    for (auto _ : state) {
        // Opening and closing are inside the timed loop, so their cost is part of the result.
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
        // A reader that leaves rb.buf pointing elsewhere also counts as failed, because the pixels
        // must land in the caller's buffer.
        if (ir->ri->readRec(ir, &rb) != 0 || rb.buf != buf.data())
            state.SkipWithError(ir->errmsg);
        benchmark::DoNotOptimize(buf.data());
        ir->ri->close(ir);
    }
    // The value is for one iteration and the library scales it by their number: 24 megapixels in
    // 0.1 s shows as 240.
    state.counters["MP/s"] = benchmark::Counter(bvbench::kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RadReadFloat(benchmark::State& state)
{
    readWhole(state, RRopen, bvbench::dataPath("photo.hdr"), nullptr);
}

void BM_RadReadToneMapped8(benchmark::State& state)
{
    readWhole(state, RRopen, bvbench::dataPath("photo.hdr"), &ICS_sRGB);
}

void writeBench(benchmark::State& state, Writer write, const char* name)
{
    const std::vector<float> px = bvbench::photoFloat(); // made before the timing
    const _ImgWriteBuf wb = sceneBuf(px);
    const std::string f = bvbench::dataPath(name);
    // Every iteration overwrites the same output, whose "out_" name keeps it apart from the photo
    // files the read benchmarks need; it is removed after the loop.
    for (auto _ : state)
        if (write(f.c_str(), &wb) <= 0)
            state.SkipWithError("write failed");
    std::remove(f.c_str());
}

void BM_RadWriteRLE(benchmark::State& state) { writeBench(state, RadWriteImage, "out_photo.hdr"); }

void BM_ExrReadFloat(benchmark::State& state)
{
    readWhole(state, ERopen, bvbench::dataPath("photo.exr"), nullptr);
}

void BM_ExrReadToneMapped8(benchmark::State& state)
{
    readWhole(state, ERopen, bvbench::dataPath("photo.exr"), &ICS_sRGB);
}

void BM_ExrWritePIZ(benchmark::State& state) { writeBench(state, ExrWriteImage, "out_photo.exr"); }

} // namespace

// Wall-clock time is used here and below, so waiting for the disk counts as well as processor
// time.
BENCHMARK(BM_RadReadFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RadReadToneMapped8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RadWriteRLE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrReadFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrReadToneMapped8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrWritePIZ)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(makeFiles, argc, argv); }
