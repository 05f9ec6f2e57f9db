// bench-link: bv_gui_viewer bv_testsupport
// The slide show and full screen on a display (xvfb-run -a -s "-screen 0
// 1920x1080x24"), the viewer 1920 by 1080, one thread, over the files
// bench_viewer writes (viewer.jpg, viewer.exr; run it first, as
// bench/compare_slideshow.sh does) and a copy of the JPEG, so that a ring
// holds two 24-megapixel pictures:
// - BM_SlideChange: the prepared slide moved into the panel and painted
//   (the next one is prepared untimed);
// - BM_SlidePrepareJPEG: rendering the next slide, its JPEG decoded anew
//   (the decoded frames dropped untimed before each run);
// - BM_FullScreenEXR: F11 to the first painted full-screen picture of the
//   EXR, its decoded frame already in the cache (leaving untimed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include <wx/utils.h>

#include "benchdata.h"
#include "benchgui.h"
#include "benchmain.h"
#include "fullscreen.h"
#include "imager.h"
#include "pmainw.h"
#include "slideorder.h"
#include "viewerport.h"

namespace {

typedef std::chrono::steady_clock Clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool copyFile(const std::string& from, const std::string& to)
{
    if (bvbench::exists(to))
        return true;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && out;
}

// The toolkit, a controller showing the named files, and a 1920 by 1080
// viewer with all of them open.
class Ring {
public:
    bool Open(benchmark::State& state, std::initializer_list<const char*> names)
    {
        PloadStandardReaders();
        for (const char* name : names)
            if (!bvbench::exists(bvbench::dataPath(name))) {
                state.SkipWithError("run bench_viewer first: it writes the pictures");
                return false;
            }
        if ((!wxTheApp && !bvbench::startToolkit())) {
            state.SkipWithError("no display");
            return false;
        }
        if (!gMain) {
            gMain = new PMainWindow;
            bvbench::QuietFrame* frame = new bvbench::QuietFrame;
            gMainWindow = frame;
            gMain->SetWindows(frame, &browser, &list);
        }
        gImager = &port;
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        for (const char* name : names)
            PgrokFile(&ctx->Display().NewRecord(), bvbench::dataPath(name).c_str());
        ctx->SelectNone();
        for (int i = 0; i < (int)names.size(); ++i)
            ctx->Select(i, true);
        port.OpenImager(0);
        viewer()->SetSize(0, 0, 1920, 1080);
        wxYield();
        viewer()->Redraw();
        return viewer()->last_drawn() == viewer()->GetCurrentIR();
    }
    ~Ring()
    {
        if (viewer())
            viewer()->Destroy();
        wxYield();
        gImager = nullptr;
    }
    Imager* viewer() { return port.Viewer(); }

private:
    bvtest::NullBrowser browser;
    bvtest::NullList list;
    ViewerPort port;
};

// Two 24-megapixel JPEGs in a continuous show whose timer never comes:
// the benchmark moves it on.
bool openQuietShow(benchmark::State& state, Ring& ring)
{
    if (!copyFile(bvbench::dataPath("viewer.jpg"), bvbench::dataPath("slide2.jpg")) ||
        !ring.Open(state, {"viewer.jpg", "slide2.jpg"}))
        return false;
    if (ring.viewer()->StartShow(SSB_CONTINUOUS, 30))
        return true;
    state.SkipWithError("the show did not start");
    return false;
}

void BM_SlideChange(benchmark::State& state)
{
    Ring ring;
    if (!openQuietShow(state, ring))
        return;
    Imager* v = ring.viewer();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!v->ShowPreparedSlide() || v->last_drawn() != v->GetCurrentIR()) {
            state.SkipWithError("the slide was not painted");
            break;
        }
        state.SetIterationTime(secondsSince(t0));
        v->NextSlide();
    }
    v->StopShow();
}

void BM_SlidePrepareJPEG(benchmark::State& state)
{
    Ring ring;
    if (!openQuietShow(state, ring))
        return;
    Imager* v = ring.viewer();
    for (auto _ : state) {
        v->ShowPreparedSlide();
        v->GetCurrentIR()->GetNext()->Reload();
        const auto t0 = Clock::now();
        if (!v->NextSlide()) {
            state.SkipWithError("the slide was not rendered");
            break;
        }
        state.SetIterationTime(secondsSince(t0));
    }
    v->StopShow();
}

void BM_FullScreenEXR(benchmark::State& state)
{
    Ring ring;
    if (!ring.Open(state, {"viewer.exr"}))
        return;
    Imager* v = ring.viewer();
    for (auto _ : state) {
        const int before = v->full_panel()->renders();
        const auto t0 = Clock::now();
        v->ToggleFullScrn();
        // The panel shown anew paints once the toolkit has mapped it.
        while (v->full_panel()->renders() == before && secondsSince(t0) < 5)
            wxYield();
        if (v->full_panel()->renders() == before || v->last_drawn() != v->GetCurrentIR()) {
            state.SkipWithError("the full-screen picture was not painted");
            break;
        }
        state.SetIterationTime(secondsSince(t0));
        v->ToggleFullScrn();
        wxYield();
    }
}

} // namespace

BENCHMARK(BM_SlideChange)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SlidePrepareJPEG)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FullScreenEXR)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    return bvbench::runAfter([] {}, argc, argv);
}
