// bench-link: bv_gui_viewer bv_testsupport
// The viewer on a display (xvfb-run -a -s "-screen 0 1920x1080x24"), its
// window 1920 by 1080, the display mapping and resampling spread over the
// cores (BV_ROW_THREADS=1 for one thread): OpenImager of the shared
// 24-megapixel scene (benchdata.h) as a JPEG and as an OpenEXR file, timed
// to the first painted fit picture (mark_drawn), its images closed and so
// their decoded frames dropped before each run; scrolling either at 100%:
// 200 key steps and 200 posted drags of 1 to 50 pixels, each timed to its
// painted frame, with the median and 95th percentile as counters; and on
// the cached EXR a manual exposure step to its painted picture and F11 to
// the first full-screen picture. The files (viewer.jpg, viewer.exr) are
// made in $BV_BENCH_DATA before any timing, for bench/compare_viewer.sh's
// peers too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/utils.h>

#include "benchdata.h"
#include "benchgui.h"
#include "benchmain.h"
#include "fullscreen.h"
#include "histogram.h"
#include "imagepanel.h"
#include "imager.h"
#include "pmainw.h"
#include "quorvex.h"
#include "viewerids.h"
#include "viewerport.h"
#include "writeexr.h"
#include "writejpeg.h"

namespace {

using bvbench::kH;
using bvbench::kW;
typedef std::chrono::steady_clock Clock;

typedef long (*Writer)(const char*, const _ImgWriteBuf*);

bool makeFile(const std::string& path, Writer write, const void* px, const _ImgColorSpace* cs,
              int quality)
{
    if (bvbench::exists(path))
        return true;
    _ImgWriteBuf wb;
    wb.xres = kW;
    wb.yres = kH;
    wb.rowsize = kW * ImgPixelSize(cs);
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.info.flags = IIFquality;
    wb.info.quality = quality;
    wb.img = static_cast<const uchar*>(px);
    const std::string part = bvbench::partName(path);
    return write(part.c_str(), &wb) > 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

void makeFiles()
{
    PloadStandardReaders();
    if (bvbench::exists(bvbench::dataPath("viewer.jpg")) &&
        bvbench::exists(bvbench::dataPath("viewer.exr")))
        return; // the scene's buffers would count in our memory figures
    bvbench::makePlainFiles();
    bool ok;
    {
        const std::vector<uint8_t> px = bvbench::photo8();
        ok = makeFile(bvbench::dataPath("viewer.jpg"), IWInterfaceJPEG.writeImage, px.data(),
                      &ICS_sRGB, 90);
    }
    if (ok) {
        const std::vector<float> px = bvbench::photoFloat();
        ok = makeFile(bvbench::dataPath("viewer.exr"), ExrWriteImage, px.data(), &ICS_RGB709, 100);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the viewer test files\n");
        std::exit(1);
    }
}

// The toolkit, a controller showing the one record, and the viewer port.
struct Scene {
    bvbench::QuietFrame* frame = nullptr;
    bvtest::NullBrowser browser;
    bvtest::NullList list;
    ViewerPort port;

    bool Start(const char* name)
    {
        if (!wxTheApp && !bvbench::startToolkit())
            return false;
        if (!gMain) {
            gMain = new PMainWindow;
            frame = new bvbench::QuietFrame;
            gMainWindow = frame;
            gMain->SetWindows(frame, &browser, &list);
        }
        gImager = &port;
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        DBRecord& rec = ctx->Display().NewRecord();
        PgrokFile(&rec, bvbench::dataPath(name).c_str());
        ctx->SelectNone();
        ctx->Select(0, true);
        return true;
    }
    Imager* Viewer() { return port.Viewer(); }
    // Opens the record in a 1920 by 1080 viewer; false (the run skipped)
    // without a display.
    bool Open(benchmark::State& state, const char* name)
    {
        if (!Start(name)) {
            state.SkipWithError("no display");
            return false;
        }
        port.OpenImager(0);
        Viewer()->SetSize(0, 0, 1920, 1080);
        wxYield();
        return true;
    }
    ~Scene()
    {
        if (Viewer())
            Viewer()->Destroy();
        wxYield();
        gImager = nullptr;
    }
};

void openToFit(benchmark::State& state, const char* name)
{
    Scene scene;
    if (!scene.Open(state, name))
        return;
    for (auto _ : state) {
        scene.Viewer()->CloseImages(false);
        wxYield();
        const auto t0 = Clock::now();
        scene.port.OpenImager(0);
        // A busy toolkit may leave the paint to a later round of its loop;
        // that wait is part of what the user waits for.
        const auto limit = t0 + std::chrono::seconds(20);
        Imager* viewer = scene.Viewer();
        while (viewer->last_drawn() != viewer->GetCurrentIR() && Clock::now() < limit)
            wxYield();
        if (viewer->last_drawn() != viewer->GetCurrentIR()) {
            state.SkipWithError("the picture was not painted");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

void BM_ViewerOpenJPEG(benchmark::State& state) { openToFit(state, "viewer.jpg"); }
void BM_ViewerOpenEXR(benchmark::State& state) { openToFit(state, "viewer.exr"); }

// Median and 95th percentile of per-frame times in ms as counters named
// after what.
void frameCounters(benchmark::State& state, const std::string& what, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters[what + "_median_ms"] = ms[ms.size() / 2];
    state.counters[what + "_p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// One painted frame after ev reached the panel, in ms.
double paintedAfter(ImagePanel* panel, wxEvent& ev)
{
    const auto t0 = Clock::now();
    panel->ProcessWindowEvent(ev);
    panel->Update();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void scrollAt100(benchmark::State& state, const char* name)
{
    Scene scene;
    if (!scene.Open(state, name))
        return;
    wxCommandEvent full(wxEVT_MENU, ID_ZOOM_100);
    scene.Viewer()->ProcessWindowEvent(full);
    ImagePanel* panel = scene.Viewer()->panel();
    panel->Update();
    std::vector<double> keys, drags;
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < 200; ++i) {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = (i / 50) % 2 ? WXK_UP : WXK_DOWN;
            const double ms = paintedAfter(panel, key);
            keys.push_back(ms);
            total += ms;
        }
        wxMouseEvent down(wxEVT_RIGHT_DOWN);
        down.m_x = down.m_y = 500;
        panel->ProcessWindowEvent(down);
        int x = 500;
        for (int i = 0; i < 200; ++i) {
            const int step = 1 + i % 50;
            x += (i / 50) % 2 ? step : -step;
            wxMouseEvent move(wxEVT_MOTION);
            move.m_x = x;
            move.m_y = 500;
            move.m_rightDown = true;
            const double ms = paintedAfter(panel, move);
            drags.push_back(ms);
            total += ms;
        }
        wxMouseEvent up(wxEVT_RIGHT_UP);
        panel->ProcessWindowEvent(up);
        panel->Update();
        state.SetIterationTime(total / 1000);
    }
    frameCounters(state, "key", keys);
    frameCounters(state, "drag", drags);
}

void BM_ViewerScrollJPEG(benchmark::State& state) { scrollAt100(state, "viewer.jpg"); }
void BM_ViewerScrollEXR(benchmark::State& state) { scrollAt100(state, "viewer.exr"); }

// The painted picture after a command, in seconds.
double paintedAfterCommand(Imager* viewer, int id)
{
    const auto t0 = Clock::now();
    wxCommandEvent ev(wxEVT_MENU, id);
    viewer->ProcessWindowEvent(ev);
    viewer->panel()->Update();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Manual exposure steps of a third of a stop, up and down, on the cached
// EXR, each to its painted fit picture.
void BM_ViewerExposureStepEXR(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open(state, "viewer.exr"))
        return;
    Imager* viewer = scene.Viewer();
    viewer->GetCurrentIR()->SetExposureMode(0);
    viewer->Redraw();
    viewer->panel()->Update();
    int i = 0;
    ImagePanel* panel = viewer->panel();
    for (auto _ : state) {
        const double m = (i++ % 2) ? 1.0 : std::exp2(1 / 3.0);
        const int64_t before = panel->rendered_pixels();
        const auto t0 = Clock::now();
        viewer->ManualExposure(m);
        panel->Update();
        // A window a window manager has not shown yet paints later.
        const auto limit = t0 + std::chrono::seconds(20);
        while (panel->rendered_pixels() == before && Clock::now() < limit) {
            wxYield();
            panel->Update();
        }
        const auto t1 = Clock::now();
        if (panel->rendered_pixels() == before) {
            state.SkipWithError("the new exposure was not painted");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

// F11 on the cached EXR (its key as the viewer takes it) to the first
// painted full-screen picture; F11 again, untimed, back to the window.
void BM_ViewerFullScreenEXR(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open(state, "viewer.exr"))
        return;
    Imager* viewer = scene.Viewer();
    viewer->panel()->Update();
    ImageFullScrn* full = viewer->full_panel();
    for (auto _ : state) {
        const int before = full->renders();
        wxKeyEvent f11(wxEVT_CHAR_HOOK);
        f11.m_keyCode = WXK_F11;
        f11.SetEventObject(viewer);
        const auto t0 = Clock::now();
        viewer->ProcessWindowEvent(f11);
        const auto limit = t0 + std::chrono::seconds(20);
        while (full->renders() == before && Clock::now() < limit) {
            full->Update();
            wxYield();
        }
        const auto t1 = Clock::now();
        if (full->renders() == before) {
            state.SkipWithError("the full-screen picture was not painted");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        const int first = full->renders();
        const wxSize firstSize(full->img()->xres, full->img()->yres);
        for (int i = 0; i < 30; i++) {
            wxMilliSleep(10);
            wxYield();
        }
        state.counters["later_renders"] = full->renders() - first;
        state.counters["first_w"] = firstSize.x;
        state.counters["first_h"] = firstSize.y;
        state.counters["final_w"] = full->img()->xres;
        state.counters["final_h"] = full->img()->yres;
        viewer->ProcessWindowEvent(f11);
        viewer->panel()->Update();
        wxYield();
    }
}

// Fit, then 100% (timed) on the cached EXR.
void BM_ViewerFitTo100EXR(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open(state, "viewer.exr"))
        return;
    for (auto _ : state) {
        paintedAfterCommand(scene.Viewer(), ID_ZOOM_FIT);
        state.SetIterationTime(paintedAfterCommand(scene.Viewer(), ID_ZOOM_100));
    }
}

// UpdateHistogram(-1) of the whole cached picture, the histogram window
// shown on channel (1 RGB, 0 luminance).
void histogramOf(benchmark::State& state, const char* name, int channel)
{
    Scene scene;
    if (!scene.Open(state, name))
        return;
    wxCommandEvent ev(wxEVT_MENU, VID_HISTOGRAM);
    scene.Viewer()->ProcessWindowEvent(ev);
    if (!gHistogram || !gHistogram->UpdateHistogram(channel)) {
        state.SkipWithError("no histogram");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateHistogram(-1));
}

void BM_HistogramRGB(benchmark::State& state) { histogramOf(state, "viewer.jpg", 1); }
void BM_HistogramHdrLuminance(benchmark::State& state) { histogramOf(state, "viewer.exr", 0); }

} // namespace

BENCHMARK(BM_ViewerOpenJPEG)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ViewerOpenEXR)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ViewerScrollJPEG)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ViewerScrollEXR)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK(BM_ViewerExposureStepEXR)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ViewerFullScreenEXR)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ViewerFitTo100EXR)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistogramRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramHdrLuminance)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bvbench::runAfter(makeFiles, argc, argv);
}
