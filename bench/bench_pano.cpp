// bench-link: bv_pipeline
// Panoramas from three overlapping crops of the shared 24-megapixel scene
// (benchdata.h), written once as 8-bit TIFF files pano_a.tif, pano_b.tif
// and pano_c.tif with the layers enblend blends (pano_layer_*.tif, made by
// bench/compare_pano.sh): rendering at full scale into 8-bit and float
// canvases, blending one overlap, and aligning one link with anchors of 2,
// 4 and 8 percent of the crop.
#include "benchdata.h"
#include "benchmain.h"

#include "pblendpano.h"
#include "picache.h"
#include "picolor.h"
#include "ppano.h"
#include "writetiff.h"

#include <cstdio>

namespace {

struct Crop {
    const char* file;
    int x, y, w, h;
};

// Neighbours overlap by 600 columns; each sits a little lower.
const Crop kCrops[3] = {{"pano_a.tif", 0, 0, 2600, 3800},
                        {"pano_b.tif", 2000, 100, 2600, 3800},
                        {"pano_c.tif", 3400, 200, 2600, 3800}};

_ImgStruct cropImage(const std::vector<uint8_t>& photo, const Crop& c)
{
    _ImgStruct whole = {bvbench::kW,     bvbench::kH, &ICS_sRGB,
                        3 * bvbench::kW, nullptr,     const_cast<uint8_t*>(photo.data())};
    _ImgStruct im = {c.w, c.h, &ICS_sRGB, 0, nullptr, nullptr}, view = im;
    _ImgRect r = {c.x, c.x + c.w, c.y, c.y + c.h};
    if (!PlinkSubimage(&view, &whole, &r) || !PmapImage(&im, &view, 1.f)) {
        std::fprintf(stderr, "cannot crop the scene\n");
        std::exit(1);
    }
    return im;
}

void MakeFiles()
{
    bvbench::makePlainFiles();
    PloadStandardReaders();
    std::vector<uint8_t> photo;
    for (const Crop& c : kCrops) {
        const std::string path = bvbench::dataPath(c.file), part = bvbench::partName(path);
        if (bvbench::exists(path))
            continue;
        if (photo.empty())
            photo = bvbench::photo8();
        _ImgStruct im = cropImage(photo, c);
        _ImgWriteBuf wb;
        PsetWriteBuf(&wb, &im);
        wb.info.flags |= IIFquality; // uncompressed: the decode, not LZW, is timed
        wb.info.quality = 100;
        if (TiffWriteImage(part.c_str(), &wb) <= 0 ||
            std::rename(part.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        PfreeImage(&im);
    }
}

DBRecord cropRecord(int k)
{
    DBRecord r;
    PgrokFile(&r, bvbench::dataPath(kCrops[k].file).c_str());
    return r;
}

// An anchor of pct percent of the crop around scene point (x, y).
_ImgRect anchor(int k, int x, int y, int pct)
{
    const Crop& c = kCrops[k];
    int hw = c.w * pct / 200, hh = c.h * pct / 200;
    return _ImgRect{x - c.x - hw, x - c.x + hw, y - c.y - hh, y - c.y + hh};
}

// The three crops joined: a to b and b to c, on small anchors in their
// overlaps (a building edge and the ground).
PPanorama& joinedPano()
{
    static PPanorama pano;
    if (pano.GetNMembers() == 3)
        return pano;
    DBRecord a = cropRecord(0), b = cropRecord(1), c = cropRecord(2);
    _ImgRect oa = anchor(0, 2300, 2900, 2), db = anchor(1, 2300, 2900, 2);
    _ImgRect ob = anchor(1, 3700, 3000, 2), dc = anchor(2, 3700, 3000, 2);
    if (!pano.LinkOrig(a, &oa) || !pano.LinkDest(b, &db) || !pano.LinkOrig(b, &ob) ||
        !pano.LinkDest(c, &dc)) {
        std::fprintf(stderr, "cannot join the crops\n");
        std::exit(1);
    }
    return pano;
}

void renderInto(benchmark::State& state, const _ImgColorSpace* cs)
{
    PPanorama& pano = joinedPano();
    int size[2];
    pano.CheckPano(nullptr, size);
    for (auto _ : state) {
        _ImgStruct canvas = {size[0], size[1], cs, 0, nullptr, nullptr};
        if (!pano.RenderPano(&canvas, nullptr))
            state.SkipWithError("RenderPano failed");
        PfreeImage(&canvas);
    }
}

void BM_RenderPano8(benchmark::State& state)
{
    renderInto(state, &ICS_sRGB);
}
void BM_RenderPanoFloat(benchmark::State& state)
{
    renderInto(state, &ICS_RGB709);
}

void BM_BlendPanoOverlap(benchmark::State& state)
{
    std::vector<uint8_t> photo = bvbench::photo8();
    _ImgStruct a = cropImage(photo, kCrops[0]), b = cropImage(photo, kCrops[1]);
    photo.clear();
    const int dx = kCrops[1].x - kCrops[0].x, dy = kCrops[1].y - kCrops[0].y;
    _ImgRect r = {2300, dx + b.xres, 1900, dy + b.yres};
    for (auto _ : state) {
        _ImgStruct out = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
        if (!PblendPano(&out, &r, &a, &b))
            state.SkipWithError("PblendPano failed");
        PfreeImage(&out);
    }
    PfreeImage(&a);
    PfreeImage(&b);
}

void BM_AlignAnchor(benchmark::State& state)
{
    const int pct = (int)state.range(0);
    DBRecord a = cropRecord(0), b = cropRecord(1);
    _ImgRect oa = anchor(0, 2300, 2900, pct), db = anchor(1, 2300, 2900, pct);
    PPanorama pano;
    int pts[4];
    for (auto _ : state) {
        state.PauseTiming();
        pano.ClearPano();
        pano.LinkOrig(a, &oa);
        state.ResumeTiming();
        if (!pano.AlignAnchor(pts, b, &db))
            state.SkipWithError("AlignAnchor failed");
    }
}

} // namespace

BENCHMARK(BM_RenderPano8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderPanoFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendPanoOverlap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignAnchor)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bvbench::runAfter(MakeFiles, argc, argv);
}
