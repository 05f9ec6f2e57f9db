// bench-link: bv_pipeline
// The display pipeline on the shared 24-megapixel HDR scene (benchdata.h):
// a catalog record of the scene as Radiance, OpenEXR, LogLuv TIFF and
// 16-bit TIFF opened as a displayed image, its frame loaded and mapped
// whole under Auto exposure into a full-size 8-bit picture, one thread.
// The files are made in $BV_BENCH_DATA before any timing, for
// bench/compare_dispimg.sh's peers too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "pdispimg.h"
#include "writeexr.h"
#include "writerad.h"
#include "writetiff.h"

namespace {

using bvbench::kH;
using bvbench::kW;

typedef long (*Writer)(const char*, const _ImgWriteBuf*);

bool makeFile(const std::string& path, Writer write, _ImgWriteBuf wb, int quality)
{
    if (bvbench::exists(path))
        return true;
    wb.info = defImgInfo;
    wb.info.flags = IIFquality;
    wb.info.quality = quality;
    const std::string part = bvbench::partName(path);
    return write(part.c_str(), &wb) > 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

_ImgWriteBuf sceneBuf(const void* px, const _ImgColorSpace* cs)
{
    _ImgWriteBuf wb;
    wb.xres = kW;
    wb.yres = kH;
    wb.rowsize = kW * ImgPixelSize(cs);
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.img = static_cast<const uchar*>(px);
    return wb;
}

void makeFiles()
{
    PloadStandardReaders();
    const char* names[] = {"photo.hdr", "photo.exr", "disp_luv32.tif", "disp_rgb16.tif"};
    bool all = true;
    for (const char* n : names)
        all = all && bvbench::exists(bvbench::dataPath(n));
    if (all)
        return; // the scene's buffers would count in our memory figures
    bool ok = true;
    {
        const std::vector<float> px = bvbench::photoFloat();
        const _ImgWriteBuf wb = sceneBuf(px.data(), &ICS_RGB709);
        ok = makeFile(bvbench::dataPath("photo.hdr"), RadWriteImage, wb, 100) &&
             makeFile(bvbench::dataPath("photo.exr"), ExrWriteImage, wb, 100) &&
             makeFile(bvbench::dataPath("disp_luv32.tif"), IWInterfaceTIFF.writeImage, wb, 70);
    }
    if (ok) {
        const std::vector<uint16_t> px = bvbench::photo16();
        _ImgColorSpace cs = ICS_sRGB;
        cs.dtype = IDTushort;
        ok = makeFile(bvbench::dataPath("disp_rgb16.tif"), IWInterfaceTIFF.writeImage,
                      sceneBuf(px.data(), &cs), 100);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the display test files\n");
        std::exit(1);
    }
}

// Record made once (reading the file's identity is no part of showing it).
void openAndMap(benchmark::State& state, const char* name)
{
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, bvbench::dataPath(name).c_str());
    for (auto _ : state) {
        PDisplayImage img;
        _ImgStruct out = {kW, kH, &ICS_sRGB, 0, nullptr, nullptr};
        double mult = 0;
        if (!img.SetImage(rec) || !img.GetSubimage(&out, nullptr, &mult)) {
            state.SkipWithError("cannot show the picture");
            return;
        }
        benchmark::DoNotOptimize(out.img);
        PfreeImage(&out);
        img.CloseImage(false);
    }
    state.counters["MP/s"] = benchmark::Counter(bvbench::kPixels / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DispRadiance(benchmark::State& state) { openAndMap(state, "photo.hdr"); }
void BM_DispOpenEXR(benchmark::State& state) { openAndMap(state, "photo.exr"); }
void BM_DispLogLuv(benchmark::State& state) { openAndMap(state, "disp_luv32.tif"); }
void BM_DispTiff16(benchmark::State& state) { openAndMap(state, "disp_rgb16.tif"); }

} // namespace

BENCHMARK(BM_DispRadiance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispOpenEXR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispLogLuv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(makeFiles, argc, argv); }
