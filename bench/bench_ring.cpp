// bench-link: bv_pipeline
// Image views on the shared photograph (benchdata.h) as a JPEG record
// turned a quarter (Orient 90), shown in a 1920 by 1080 panel at fit
// (zoom 0.18), one thread: the first view (decoding and rendering), a
// render of the loaded view, a 1:1 render of the panel at 24 and at 12
// megapixels, and a repaint of a 64-row strip. Red-eye: the search of the
// test fixture's rectangles (a 400 by 300 face in a 24-megapixel picture;
// argument 3: all three, 0: one eye, 2: the shirt, a red region turned
// down at every seed), and of an all-red twenty-fifth of the picture,
// which the work budget stops. The JPEG files (ring.jpg, ring12.jpg) are made in
// $BV_BENCH_DATA before any timing, for bench/compare_ring.sh's peers too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/pipeline/test_redeye_face.h"
#include "benchdata.h"
#include "benchmain.h"
#include "pimagering.h"
#include "predeye.h"
#include "quorvex.h"
#include "writejpeg.h"

namespace {

using bvbench::kH;
using bvbench::kW;

const int kPanelW = 1920, kPanelH = 1080;
const int k12W = 4240, k12H = 2830; // 12 megapixels of the same scene

bool writeJpeg(const std::string& path, const uint8_t* px, int w, int h)
{
    if (bvbench::exists(path))
        return true;
    _ImgWriteBuf wb;
    wb.xres = w;
    wb.yres = h;
    wb.rowsize = kW * 3;
    wb.pixaspect = 1;
    wb.csp = &ICS_sRGB;
    wb.info = defImgInfo;
    wb.info.flags = IIFquality;
    wb.info.quality = 90;
    wb.img = px;
    const std::string part = bvbench::partName(path);
    return IWInterfaceJPEG.writeImage(part.c_str(), &wb) > 0 &&
           std::rename(part.c_str(), path.c_str()) == 0;
}

void makeFiles()
{
    PloadStandardReaders();
    if (bvbench::exists(bvbench::dataPath("ring.jpg")) &&
        bvbench::exists(bvbench::dataPath("ring12.jpg")))
        return; // the photograph's buffer would count in our memory figures
    bvbench::makePlainFiles();
    const std::vector<uint8_t> px = bvbench::photo8();
    if (!writeJpeg(bvbench::dataPath("ring.jpg"), px.data(), kW, kH) ||
        !writeJpeg(bvbench::dataPath("ring12.jpg"), px.data(), k12W, k12H)) {
        std::fprintf(stderr, "cannot write the view test files\n");
        std::exit(1);
    }
}

DBRecord turnedRecord(const char* name)
{
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, bvbench::dataPath(name).c_str());
    rec.SetField(PDBForient, 90);
    return rec;
}

// The panel in display orientation: 1920 wide, 1080 high.
bool mapPanel(PImageRing* v, const _ImgRect* sub = nullptr)
{
    static const uchar matte[3] = {40, 40, 40};
    _ImgStruct out = {kPanelW, kPanelH, &ICS_sRGB, 0, nullptr, nullptr};
    const bool ok = v->MapImage(&out, matte, sub);
    benchmark::DoNotOptimize(out.img);
    PfreeImage(&out);
    return ok;
}

void BM_RingFirstView(benchmark::State& state)
{
    const DBRecord rec = turnedRecord("ring.jpg");
    for (auto _ : state) {
        PImageRing v(rec, nullptr);
        if (!mapPanel(&v)) {
            state.SkipWithError("cannot show the picture");
            return;
        }
    }
}

void BM_RingRerender(benchmark::State& state)
{
    PImageRing v(turnedRecord("ring.jpg"), nullptr);
    if (!mapPanel(&v)) {
        state.SkipWithError("cannot show the picture");
        return;
    }
    state.counters["zoom"] = v.GetZoom(nullptr);
    for (auto _ : state)
        mapPanel(&v);
}

void BM_RingOneToOne(benchmark::State& state)
{
    PImageRing v(turnedRecord(state.range(0) == 24 ? "ring.jpg" : "ring12.jpg"), nullptr);
    v.SetZoomRatio(1, 1);
    if (!mapPanel(&v)) {
        state.SkipWithError("cannot show the picture");
        return;
    }
    for (auto _ : state)
        mapPanel(&v);
}

void BM_RingSubStrip(benchmark::State& state)
{
    PImageRing v(turnedRecord("ring.jpg"), nullptr);
    const _ImgRect strip = {0, kPanelW, 500, 564};
    if (!mapPanel(&v)) {
        state.SkipWithError("cannot show the picture");
        return;
    }
    for (auto _ : state)
        mapPanel(&v, &strip);
}

// ------------------------------------------------------------------ red-eye

struct Picture {
    std::vector<uchar> px;
    _ImgStruct im;
    Picture() : px((size_t)kW * kH * 3, 0), im{kW, kH, &ICS_sRGB, kW * 3, nullptr, nullptr}
    {
        im.img = px.data();
    }
    _ImgStruct View(const int* v) const
    {
        _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
        const _ImgRect r = {v[0], v[2], v[1], v[3]};
        PlinkSubimage(&view, &im, &r);
        return view;
    }
};

void BM_RedEyeFixture24(benchmark::State& state)
{
    Picture pic;
    redeye::Face face{kW, kH, (kW - 400) / 2, (kH - 300) / 2, 400, 300};
    face.Paint(pic.px.data(), kW * 3);
    ABitMap2 map;
    const int part = (int)state.range(0);
    for (auto _ : state)
        for (int i = 0; i < 3; i++) {
            if (part < 3 && i != part)
                continue;
            int v[4];
            face.Rect(i, v);
            _ImgStruct view = pic.View(v);
            benchmark::DoNotOptimize(PfindRedEye(&map, &view));
        }
}

void BM_RedEyeAllRed(benchmark::State& state)
{
    Picture pic;
    for (size_t i = 0; i < pic.px.size(); i += 3) {
        pic.px[i] = 200;
        pic.px[i + 1] = pic.px[i + 2] = 40;
    }
    const int side = 979; // a twenty-fifth of the picture's area
    const int v[4] = {1000, 1000, 1000 + side, 1000 + side};
    _ImgStruct view = pic.View(v);
    ABitMap2 map;
    for (auto _ : state)
        if (PfindRedEye(&map, &view) != -1)
            state.SkipWithError("the budget did not stop the search");
}

} // namespace

BENCHMARK(BM_RingFirstView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RingRerender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RingOneToOne)->Arg(24)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RingSubStrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedEyeFixture24)->Arg(3)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedEyeAllRed)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(makeFiles, argc, argv); }
