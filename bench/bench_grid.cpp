// bench-link: bv_gui_main
// The thumbnail grid scrolling the start-up benchmark's 100,000-record
// catalog in a 1920 by 1080 frame, one frame being the quick thumbnails of
// the cells that came into view plus a forced paint:
//   BM_GridScroll/d/step   d = 4 or 8; step 0 a line (10 pixels), 1 a
//                          wheel notch (3 lines), 2 a page, 3 a jump to
//                          a random place
//   BM_DrawBitmapFloor/d   the toolkit's floor: the same number of
//                          picture-sized bitmaps drawn by wxDC::DrawBitmap
// Each iteration is one frame; the counters p50_ms and p95_ms give the
// median and 95th percentile of the frames. The warm cache is the start-up
// benchmark's ($BV_BENCH_DATA/startup/thumbs, made by bench_startup):
// without it the cells get the cache's generic icon and the label says
// "no cache". Needs a display (run under xvfb-run -a).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <wx/dcclient.h>
#include <wx/frame.h>

#include "benchcatalog.h"
#include "benchdata.h"
#include "benchgui.h"
#include "browser_window.h"
#include "pmainw.h"

namespace {

std::string thumbFolder() { return bvbench::dataDir() + "/startup/thumbs"; }

bool Toolkit()
{
    static const bool started = bvbench::startToolkit();
    return started;
}

struct Scene {
    wxFrame* frame = nullptr;
    BrowserWindow* grid = nullptr;
    bool warm = false;
};

Scene& TheScene()
{
    static Scene scene;
    if (scene.frame)
        return scene;
    gMain = new PMainWindow;
    struct stat st;
    const std::string cache = thumbFolder() + "/";
    scene.warm = stat(cache.c_str(), &st) == 0 &&
                 gMain->thumbnailer()->SetCacheDirectory(cache.c_str());
    scene.frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0), wxSize(1920, 1080));
    scene.grid = new BrowserWindow(scene.frame, 11200);
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    ctx->SetSource("*DB");
    for (int i = 0; i < bvbench::kCatalogRecords; ++i) {
        DBRecord& r = ctx->Display().NewRecord();
        r = bvbench::datedPhoto(&PDBFInfo, i);
        bvbench::addIdentity(&r, i);
    }
    scene.frame->Show();
    wxYield();
    return scene;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

void Report(benchmark::State& state, const std::vector<double>& ms, bool warm)
{
    state.counters["p50_ms"] = Percentile(ms, 0.5);
    state.counters["p95_ms"] = Percentile(ms, 0.95);
    state.SetLabel(warm ? "warm cache" : "no cache");
}

void BM_GridScroll(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    Scene& s = TheScene();
    s.grid->set_tn_denom(int(state.range(0)));
    s.grid->Redisplay();
    const int step = int(state.range(1));
    int vx = 0, maxY = 0;
    s.grid->GetVirtualSize(&vx, &maxY);
    maxY = maxY / 10;
    const int page = s.grid->GetClientSize().y / 10;
    std::mt19937 random(7);
    std::vector<double> ms;
    int y = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        y = step == 0 ? y + 1 : step == 1 ? y + 3 : step == 2 ? y + page
                                                               : int(random() % unsigned(maxY));
        if (y > maxY)
            y = 0;
        s.grid->Scroll(0, y);
        s.grid->UpdateThumbs();
        s.grid->Refresh(false);
        s.grid->Update();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
    }
    Report(state, ms, s.warm);
}
BENCHMARK(BM_GridScroll)
    ->ArgsProduct({{4, 8}, {0, 1, 2, 3}})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_DrawBitmapFloor(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    Scene& s = TheScene();
    s.grid->set_tn_denom(int(state.range(0)));
    const GridGeometry& g = BrowserWindow::vis_params().geometry;
    const int cells = (s.grid->GetClientSize().x / g.Pitch().w) *
                      (s.grid->GetClientSize().y / g.Pitch().h + 1);
    wxBitmap picture(g.PicSize(), g.PicSize());
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            wxClientDC dc(s.grid);
            const int cols = s.grid->GetClientSize().x / g.Pitch().w;
            for (int i = 0; i < cells; ++i)
                dc.DrawBitmap(picture, (i % cols) * g.Pitch().w + 5, (i / cols) * g.Pitch().h + 5);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
    }
    Report(state, ms, s.warm);
}
BENCHMARK(BM_DrawBitmapFloor)->Arg(4)->Arg(8)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
