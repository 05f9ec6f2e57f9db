// bench-link: bv_pipeline
// The HDR builder on a bracket of three 24-megapixel exposures of the
// shared scene (benchdata.h), two stops apart, the second and third shifted
// and turned 0.3 degree: usable levels, alignment, response solving and
// the whole bracket, from decoded images; the merge with the response
// adopted and the alignment solved, without and with ghost removal; and
// flare removal on the merged image with sources on 1%, 10% and 50% of the
// working image; one thread. The exposures are
// written once as bracket<k>.ppm (for the OpenCV peer, bench/hdr_opencv.cpp)
// and bracket<k>.tif in $BV_BENCH_DATA.
#include "benchdata.h"
#include "benchmain.h"
#include "dmessage.h"
#include "imgreader.h"
#include "phdflare.h"
#include "phdrimg.h"
#include "picache.h"
#include "pimagecache.h"
#include "quorvex.h"
#include "writetiff.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int W = bvbench::kW, H = bvbench::kH, N = 3;
// Exposure time, shift and turn of each exposure.
const double kTime[N] = {1, 0.25, 0.0625};
const double kShift[N][2] = {{0, 0}, {14, -9}, {-23, 17}};
const double kTurn[N] = {0, 0.3, -0.3};

int quiet(int, const char*, const char*, int) { return 0x3F; }

std::string bracketPath(int k, const char* suffix)
{
    return bvbench::dataPath(("bracket" + std::to_string(k) + suffix).c_str());
}

float srgb(float v)
{
    v = v > 1.f ? 1.f : v;
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
}

// Exposure k: the scene shifted, turned about the centre, scaled by its
// time and coded as 8-bit sRGB (nearest scene pixel, the edge repeated).
std::vector<uint8_t> renderExposure(const std::vector<float>& scene, int k)
{
    std::vector<uint8_t> out(bvbench::kPixels * 3);
    const double th = kTurn[k] * M_PI / 180, cs = std::cos(th), sn = std::sin(th);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double px = x + 0.5 - W / 2.0, py = y + 0.5 - H / 2.0;
            int qx = int(std::floor(cs * px + sn * py + W / 2.0 - kShift[k][0]));
            int qy = int(std::floor(-sn * px + cs * py + H / 2.0 - kShift[k][1]));
            qx = qx < 0 ? 0 : (qx >= W ? W - 1 : qx);
            qy = qy < 0 ? 0 : (qy >= H ? H - 1 : qy);
            const float* s = &scene[((size_t)qy * W + qx) * 3];
            uint8_t* d = &out[((size_t)y * W + x) * 3];
            for (int c = 0; c < 3; c++)
                d[c] = (uint8_t)(srgb(float(s[c] * kTime[k])) * 255.f + 0.5f);
        }
    return out;
}

_ImgStruct asImage(std::vector<uint8_t>& px)
{
    return _ImgStruct{W, H, &ICS_sRGB, W * 3, nullptr, px.data()};
}

std::vector<uint8_t>& exposure(int k)
{
    static std::vector<uint8_t> px[N];
    return px[k];
}

void writeTiff(int k)
{
    _ImgStruct im = asImage(exposure(k));
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    const std::string path = bracketPath(k, ".tif"), tmp = bvbench::partName(path);
    if (TiffWriteImage(tmp.c_str(), &wb) <= 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void readPPM(int k)
{
    exposure(k).resize(bvbench::kPixels * 3);
    bvbench::readBody(bracketPath(k, ".ppm"), 3, exposure(k).data(), exposure(k).size());
}

struct Levels {
    PHDLevels t;
    ABitMap2 usable;
};

Levels& levelsOf(int k)
{
    static Levels L[N];
    if (!PHDlevelsComputed(L[k].t)) {
        _ImgStruct im = asImage(exposure(k));
        PHDcomputeLevels(L[k].t, &im);
        PHDmarkUsable(&L[k].usable, &im, L[k].t);
    }
    return L[k];
}

// Makes the bracket's files where missing and holds its pixels and levels.
void prepare()
{
    dmessage_call = quiet;
    PloadStandardReaders();
    bool made = true;
    for (int k = 0; k < N; k++)
        made = made && bvbench::exists(bracketPath(k, ".ppm")) &&
               bvbench::exists(bracketPath(k, ".tif"));
    if (made) {
        for (int k = 0; k < N; k++)
            readPPM(k);
    } else {
        const std::vector<float> scene = bvbench::photoFloat();
        const std::string head =
            "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
        for (int k = 0; k < N; k++) {
            exposure(k) = renderExposure(scene, k);
            bvbench::writeAll(bracketPath(k, ".ppm"), head, exposure(k).data(), exposure(k).size());
            writeTiff(k);
        }
    }
    for (int k = 0; k < N; k++)
        levelsOf(k);
}

void BM_HdrLevels(benchmark::State& state)
{
    _ImgStruct im = asImage(exposure(0));
    for (auto _ : state) {
        Levels L;
        PHDcomputeLevels(L.t, &im);
        PHDmarkUsable(&L.usable, &im, L.t);
        benchmark::DoNotOptimize(L.usable.Bits().base());
    }
}

// Both neighbouring pairs, rotation included, as AlignMTB::process does
// for three images.
void BM_HdrAlign(benchmark::State& state)
{
    for (auto _ : state)
        for (int k = 1; k < N; k++) {
            _ImgStruct a = asImage(exposure(k)), b = asImage(exposure(k - 1));
            int ta, tb, levels, s[2];
            float angle;
            PHDalignLevels(&ta, &tb, &levels, levelsOf(k).t, levelsOf(k - 1).t);
            shiftRotImage(s, &angle, &a, &b, short(ta), short(tb), levels);
            benchmark::DoNotOptimize(s[0]);
        }
}

// Patches of the three exposures and the fits of degrees 1 to 5.
void BM_HdrSolve(benchmark::State& state)
{
    PHDFitRange fr = {0, N, {}, {}};
    for (int k = 0; k < N; k++) {
        fr.stonits[k] = float(1 / kTime[k]);
        fr.maxadj[k] = 1.12;
    }
    std::unique_ptr<PPatchSet> ps(new PPatchSet);
    for (auto _ : state) {
        srand(1);
        ps->npatch = ps->nexp = 0;
        for (int k = 0; k < N; k++) {
            _ImgStruct im = asImage(exposure(k));
            PHDPatchSource e = {&im, &levelsOf(k).usable, levelsOf(k).t, 0, 0};
            PHDadd2Patches(ps.get(), e);
        }
        for (int d = 1; d <= HDR_MAXDEGREE; d++) {
            PHDSoln s;
            if (PHDfindSoln(&s, d, ps.get(), fr))
                benchmark::DoNotOptimize(PHDcompErr(&s, ps.get(), fr));
        }
    }
}

// The exposure set from its TIFF files, decoded once: levels, alignment,
// patches and fits again in every iteration.
void BM_HdrBracket(benchmark::State& state)
{
    PHDImageMaker mk;
    for (int k = 0; k < N; k++) {
        DBRecord rec(&PDBFInfo);
        PgrokFile(&rec, bracketPath(k, ".tif").c_str());
        rec.SetField(PDBFstonits, float(1 / kTime[k]));
        mk.NewCacheImage()->SetImage(rec, true);
    }
    std::vector<_ImgStruct> warm(N); // keeps the decoded pixels resident
    for (int k = 0; k < N; k++) {
        warm[k] = _ImgStruct{W, H, &ICS_sRGB, 0, nullptr, nullptr};
        mk.GetCacheImage(k)->GetImage(&warm[k]);
    }
    for (auto _ : state) {
        srand(1);
        mk.ClearSoln(7);
        for (int k = 0; k < N; k++)
            PHDclearLevels(mk.inp[k].thresh);
        if (!mk.Compute())
            state.SkipWithError("the bracket did not solve");
    }
    for (_ImgStruct& im : warm)
        PfreeImage(&im);
    mk.Done();
}

// The exposure set from the TIFF files with the generic response adopted,
// aligned once, its pixels kept decoded.
struct MergeSet {
    PHDImageMaker mk;
    std::vector<_ImgStruct> warm;

    MergeSet() : warm(N)
    {
        for (int k = 0; k < N; k++) {
            DBRecord rec(&PDBFInfo);
            PgrokFile(&rec, bracketPath(k, ".tif").c_str());
            rec.SetField(PDBFstonits, float(1 / kTime[k]));
            mk.NewCacheImage()->SetImage(rec, true);
            warm[k] = _ImgStruct{W, H, &ICS_sRGB, 0, nullptr, nullptr};
            mk.GetCacheImage(k)->GetImage(&warm[k]);
        }
        DBRecord generic;
        PHDgenericResponse(&generic);
        mk.SetResponse(generic);
        mk.wanted = HDRSalign;
        mk.Compute();
    }
    ~MergeSet()
    {
        for (_ImgStruct& im : warm)
            PfreeImage(&im);
        mk.Done();
    }
};

MergeSet& mergeSet()
{
    static MergeSet set;
    return set;
}

// Merges into a fresh image each time (36 bytes a pixel of work images).
void BM_HdrMerge(benchmark::State& state)
{
    PHDImageMaker& mk = mergeSet().mk;
    mk.wanted = HDRSalign | (state.range(0) ? HDRSghosts : 0);
    for (auto _ : state) {
        _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
        if (!mk.GetHDImage(&hdr, nullptr))
            state.SkipWithError("the merge failed");
        PfreeImage(&hdr);
    }
}

// The merged image compressed into a field 1 to 400 times its darkest
// value, with a band of rows at the top 1000 times it: the sources.
_ImgStruct flareInput(int percent)
{
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    mergeSet().mk.wanted = HDRSalign;
    mergeSet().mk.GetHDImage(&hdr, nullptr);
    float top = 0;
    for (int y = 0; y < H; y++) {
        const float* p = reinterpret_cast<const float*>(hdr.img + ptrdiff_t(y) * hdr.rowsize);
        for (int i = 0; i < 3 * W; i++)
            top = std::max(top, p[i]);
    }
    const int band = H * percent / 100;
    for (int y = 0; y < H; y++) {
        float* p = reinterpret_cast<float*>(hdr.img + ptrdiff_t(y) * hdr.rowsize);
        for (int i = 0; i < 3 * W; i++)
            p[i] = y < band ? 1000.0f : 1 + 399 * p[i] / top;
    }
    return hdr;
}

void BM_HdrFlare(benchmark::State& state)
{
    _ImgStruct input = flareInput(int(state.range(0)));
    _ImgStruct work = {W, H, &ICS_RGB709, 0, nullptr, nullptr};
    PnewImage(&work, 0);
    for (auto _ : state) {
        state.PauseTiming();
        PcopyImage(&work, &input, 0, 0);
        state.ResumeTiming();
        if (!PHDremoveFlare(&work, nullptr))
            state.SkipWithError("flare removal failed");
    }
    PfreeImage(&work);
    PfreeImage(&input);
}

BENCHMARK(BM_HdrLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrAlign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrSolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrBracket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrMerge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrFlare)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bvbench::runAfter(prepare, argc, argv); }
