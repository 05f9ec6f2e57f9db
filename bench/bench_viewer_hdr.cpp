// bench-link: bv_gui_viewer bv_testsupport
// The display-free steps of the HDR and panorama commands: trimming and
// filling the matte of a float panorama canvas with ragged, 30% uncovered
// edges (BV_PANO_MP megapixels, default 100), and the temporary TIFF of a
// merged 24-megapixel HDR image (the shared float scene of benchdata.h),
// written as the HDR command writes it.
// On a display (xvfb-run -a), BM_MakeHDR runs the whole Make HDR command on
// bench_hdr's bracket of three 24-megapixel TIFFs (run bench_hdr once
// first), its options answered without showing (a saved generic response
// for the camera, alignment on), to the first painted picture of the
// result in a 1920 by 1080 viewer. The same decode, alignment and merge
// alone is timed after each run outside the figure: the counters own_ms
// (checks, record, temporary TIFF, opening and first paint) and merge_ms.
#include "benchdata.h"
#include "benchmain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include <chrono>

#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/modalhook.h>

#include "benchgui.h"
#include "dbase.h"
#include "hdrcommand.h"
#include "hdroptions.h"
#include "imager.h"
#include "main.h"
#include "pdispimg.h"
#include "phdrimg.h"
#include "pimagecache.h"
#include "pmainw.h"
#include "viewerport.h"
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

const int kBracket = 3;
const float kBracketTime[kBracket] = {1, 0.25f, 0.0625f};

std::string bracketPath(int k)
{
    return bvbench::dataPath(("bracket" + std::to_string(k) + ".tif").c_str());
}

// Answers the HDR options without showing them: the saved response and
// alignment, nothing else; any other question is answered No.
class AnswerOptions : public wxModalDialogHook {
public:
    AnswerOptions() { Register(); }
    ~AnswerOptions() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        HDROptions* options = dynamic_cast<HDROptions*>(dialog);
        if (!options) {
            ++others;
            return wxID_NO;
        }
        for (int bit = 1; bit <= HDRO_SKIP_EXTRA; bit <<= 1)
            options->Box(bit)->SetValue(bit == HDRO_USE_RESPONSE || bit == HDRO_ALIGN);
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
    int others = 0;
};

// The bracket shown and selected, its camera's response the generic one.
bool showBracket(DBRecord* generic)
{
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    ctx->SetSource(bvbench::dataDir().c_str());
    for (int k = 0; k < kBracket; k++) {
        if (!bvbench::exists(bracketPath(k)))
            return false;
        DBRecord& rec = ctx->Display().NewRecord();
        PgrokFile(&rec, bracketPath(k).c_str());
        rec.SetField(PDBFexptime, kBracketTime[k]);
        rec.SetField(PDBFaperture, 8.0f);
        rec.SetField(PDBFmake, "Brevantoria");
        rec.SetField(PDBFmodel, "Bench Camera");
    }
    ctx->SelectAll();
    gCamResponse.Init(&CDBFInfo);
    if (!PHDgenericResponse(generic))
        return false;
    DBRecord& saved = gCamResponse.NewRecord();
    saved = *generic;
    saved.SetField(CDBFmake, "Brevantoria");
    saved.SetField(CDBFmodel, "Bench Camera");
    return true;
}

// The decode, alignment and merge of the command alone, in ms.
double mergeAlone(const DBRecord& generic)
{
    const auto t0 = std::chrono::steady_clock::now();
    PHDImageMaker mk;
    PContext* ctx = gMain->catalog();
    for (int k = 0; k < kBracket; k++) {
        DBRecord rec = ctx->Display()[k];
        getStoNits(&rec);
        mk.NewCacheImage()->SetImage(rec, true);
    }
    mk.SetResponse(generic);
    mk.wanted = HDRSalign;
    _ImgStruct img = {bvbench::kW, bvbench::kH, &ICS_RGB709, 0, nullptr, nullptr};
    const bool merged = mk.GetHDImage(&img, nullptr);
    PfreeImage(&img);
    mk.Done();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return merged ? ms : -1;
}

// Runs the command; its time to the painted result in ms, -1 on failure.
double timedMakeHDR(Imager** viewer)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (!makeHDR())
        return -1;
    ViewerPort* port = dynamic_cast<ViewerPort*>(gImager);
    *viewer = port ? port->Viewer() : nullptr;
    for (int i = 0; *viewer && (*viewer)->last_drawn() != (*viewer)->GetCurrentIR() && i < 1000; i++)
        wxYield();
    if (!*viewer || (*viewer)->last_drawn() != (*viewer)->GetCurrentIR())
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Closes the result, deleting its temporary file without the save question.
void closeResult(Imager* viewer)
{
    if (PImageRing* ir = viewer->GetCurrentIR())
        ir->closecb = PDeleteTempImage;
    viewer->CloseImages(false);
    wxYield();
}

void BM_MakeHDR(benchmark::State& state)
{
    static ViewerPort port;
    if (!bvbench::startMainWindow()) {
        state.SkipWithError("no display");
        return;
    }
    gImager = &port;
    DBRecord generic;
    if (!showBracket(&generic)) {
        state.SkipWithError("no bracket: run bench_hdr first");
        return;
    }
    AnswerOptions answer;
    Imager* viewer = nullptr;
    if (timedMakeHDR(&viewer) < 0) { // opens the viewer, whose size the runs keep
        state.SkipWithError("Make HDR failed");
        return;
    }
    viewer->SetSize(0, 0, 1920, 1080);
    closeResult(viewer);
    double own = 0, merge = 0;
    for (auto _ : state) {
        showBracket(&generic); // closing the result leaves nothing selected
        const double ms = timedMakeHDR(&viewer);
        if (ms < 0) {
            state.SkipWithError("Make HDR failed or did not paint");
            break;
        }
        state.SetIterationTime(ms / 1000);
        closeResult(viewer);
        const double alone = mergeAlone(generic);
        own += ms - alone;
        merge += alone;
    }
    const double n = double(state.iterations());
    state.counters["own_ms"] = n > 0 ? own / n : 0;
    state.counters["merge_ms"] = n > 0 ? merge / n : 0;
    state.counters["other_dialogs"] = answer.others;
    gCamResponse.Init(nullptr);
}

void MakeFiles()
{
    PloadStandardReaders();
    bvbench::makePlainFiles();
}

} // namespace

BENCHMARK(BM_PanoTrim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanoFillMatte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TempTiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeHDR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) { return bvbench::runAfter(MakeFiles, argc, argv); }
