// bench-link: bv_gui_viewer
// The display-free steps of the HDR and panorama commands: trimming and
// filling the matte of a float panorama canvas with ragged, 30% uncovered
// edges (BV_PANO_MP megapixels, default 100), and the temporary TIFF of a
// merged 24-megapixel HDR image (the shared float scene of benchdata.h),
// written as the HDR command writes it.
#include "benchdata.h"
#include "benchmain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include <unistd.h>

#include "dbase.h"
#include "imgreader.h"
#include "panomatte.h"
#include "quorvex.h"
#include "tempresult.h"

namespace {

// The canvas side lengths for BV_PANO_MP megapixels at 3:2.
void panoSize(int* w, int* h)
{
    const char* mp = std::getenv("BV_PANO_MP");
    const double pixels = (mp ? std::atof(mp) : 100.0) * 1e6;
    *w = int(std::sqrt(pixels * 1.5));
    *h = int(pixels / *w);
}

// A ragged edge: a random walk of offsets within [0, band), with single
// pixels sticking out now and then, as member borders meet.
std::vector<int> raggedEdge(int n, int band, uint32_t seed)
{
    std::vector<int> e(n);
    double at = band / 2.0;
    for (int i = 0; i < n; i++) {
        at += bvbench::hashNoise(i, seed, 0) * 3;
        at = std::min(std::max(at, 0.0), band - 1.0);
        const bool spur = bvbench::hashNoise(i, seed, 1) > 0.96;
        e[i] = spur ? 0 : int(at);
    }
    return e;
}

// Covered inside four ragged edges: about 30% uncovered in all.
ABitMap2 raggedCoverage(int w, int h)
{
    ABitMap2 m(w, h, false);
    const int band = int(h * 0.2);
    const std::vector<int> left = raggedEdge(h, band, 1), right = raggedEdge(h, band, 2);
    const std::vector<int> top = raggedEdge(w, band, 3), bottom = raggedEdge(w, band, 4);
    for (int y = 0; y < h; y++)
        for (int x = left[y]; x < w - right[y]; x++)
            if (y >= top[x] && y < h - bottom[x])
                m.Set(x, y);
    return m;
}

void BM_PanoTrim(benchmark::State& s)
{
    int w, h;
    panoSize(&w, &h);
    const ABitMap2 ragged = raggedCoverage(w, h);
    TrimCornerRad = std::min(w, h) / 20;
    for (auto _ : s) {
        s.PauseTiming();
        ABitMap2 m(ragged);
        s.ResumeTiming();
        trimPano(&m);
        benchmark::DoNotOptimize(m.Bits().base());
    }
    s.counters["MP"] = w * double(h) / 1e6;
    s.counters["uncovered"] = 1 - ragged.SumTotal() / (w * double(h));
}

void BM_PanoFillMatte(benchmark::State& s)
{
    int w, h;
    panoSize(&w, &h);
    const ABitMap2 coverage = raggedCoverage(w, h);
    _ImgStruct canvas = {w, h, &ICS_RGB709, 0, nullptr, nullptr};
    if (!PnewImage(&canvas, 0)) {
        s.SkipWithError("no memory for the canvas");
        return;
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w * 3; x++)
            reinterpret_cast<float*>(canvas.img + size_t(y) * canvas.rowsize)[x] = (x % 97) / 97.0f;
    TrimCornerRad = std::min(w, h) / 20;
    const float matte[4] = {0.2f, 0.2f, 0.2f, 0};
    for (auto _ : s) {
        seedMatteFill(1);
        fillMatte(&canvas, coverage, reinterpret_cast<const uchar*>(matte), false);
        benchmark::DoNotOptimize(canvas.img);
    }
    PfreeImage(&canvas);
}

void BM_TempTiffWrite(benchmark::State& s)
{
    std::vector<float> px = bvbench::photoFloat();
    const _ImgStruct img = {bvbench::kW,     bvbench::kH, &ICS_RGB709,
                            bvbench::kW * 12, nullptr,     reinterpret_cast<uchar*>(px.data())};
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &img);
    wb.info.quality = 100;
    wb.info.flags |= IIFquality;
    const std::string folder = bvbench::dataDir();
    for (auto _ : s) {
        DBRecord rec(&PDBFInfo);
        if (!writeTempResult(&rec, &wb, folder, "hdrtmp")) {
            s.SkipWithError("cannot write the temporary TIFF");
            break;
        }
        s.PauseTiming();
        removeResultFile(rec);
        s.ResumeTiming();
    }
}

void MakeFiles() { bvbench::makePlainFiles(); }

} // namespace

BENCHMARK(BM_PanoTrim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanoFillMatte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TempTiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(MakeFiles, argc, argv); }
