// bench-link: bv_gui_main
// The thumbnail grid scrolling the start-up benchmark's 100,000-record
// catalog in a 1920 by 1080 frame, one frame being the quick thumbnails of
// the cells that came into view plus a forced paint:
//   BM_GridScroll/d/step   d = 4 or 8; step 0 a line (10 pixels), 1 a
//                          wheel notch (3 lines), 2 a page, 3 a jump to
//                          a random place; the frame is what a user's
//                          scroll makes: the view moved, the paint of
//                          what it uncovered forced
//   BM_GridRepaint/d       line steps, each frame repainting the whole
//                          window (a new screen's paint, every cell drawn)
//   BM_DrawBitmapFloor/d   the toolkit's floor: the same number of
//                          picture-sized bitmaps drawn by wxDC::DrawBitmap
//   BM_GridFirstScreen/k   a folder of 1,000 24-megapixel JPEGs shown at
//                          d = 2 with an empty thumbnail cache: k = 0 times
//                          records in (the folder page's load) to the quick
//                          screen painted, k = 1 from there to every
//                          visible cell final and painted, one idle step
//                          (upgrade and paint) at a time; k = 2 from the
//                          records in to every cell final of a folder of
//                          40 camera JPEGs of 4 to 12 megapixels, some
//                          with an EXIF thumbnail, some without
//                          ($BV_BENCH_DATA/camera_folder, made by
//                          bench/camera_folder.sh)
//   BM_GridScrollWhole     the catalog scrolled end to end at d = 4, every
//                          fourth page a frame, with resident memory as
//                          counters
//                          (MiB): first (after the first page), half, last
//                          and peak (the high-water mark from the first
//                          page on), to show that it stays flat, and the
//                          memory budget (every run has the program's
//                          default, 128 MiB)
// BV_GRID_FRAMES sets the frames of the scrolling runs (default 200).
// Each iteration is one frame; the counters p50_ms and p95_ms give the
// median and 95th percentile of the frames. The warm cache is the start-up
// benchmark's ($BV_BENCH_DATA/startup/thumbs, made by bench_startup):
// without it the cells get the cache's generic icon and the label says
// "no cache". The folder is compare_grid.sh's ($BV_BENCH_DATA/grid_folder);
// its cold cache is made afresh, untimed, in $BV_BENCH_DATA/grid_cache.
// Needs a display (run under xvfb-run -a).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/dcclient.h>
#include <wx/frame.h>

#include "benchcatalog.h"
#include "benchdata.h"
#include "benchmemory.h"
#include "benchgui.h"
#include "browser_window.h"
#include "bv_select.h"
#include "dmessage.h"
#include "imgreader.h"
#include "pcontextstate.h"
#include "pmainw.h"
#include "preference.h"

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
    dmessage_call = [](int, const char*, const char*, int) { return 0; };
    PloadStandardReaders();
    // The memory budget the program takes from its default preferences.
    CacheObject::tab.budget = PrefMemoryBudget(Preferences::memoryCacheMegs);
    gMain = new PMainWindow;
    scene.frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0), wxSize(1920, 1080));
    scene.grid = new BrowserWindow(scene.frame, 11200);
    scene.frame->Show();
    wxYield();
    return scene;
}

// The start-up benchmark's 100,000 records over its warm cache.
Scene& CatalogScene()
{
    Scene& scene = TheScene();
    PContext* ctx = gMain->catalog();
    if (std::strcmp(ctx->GetSource(), "*DB") == 0 &&
        ctx->Display().GetSize() == bvbench::kCatalogRecords)
        return scene;
    struct stat st;
    const std::string cache = thumbFolder() + "/";
    scene.warm = stat(cache.c_str(), &st) == 0 &&
                 gMain->thumbnailer()->SetCacheDirectory(cache.c_str());
    ctx->Clear(nullptr);
    ctx->SetSource("*DB");
    for (int i = 0; i < bvbench::kCatalogRecords; ++i) {
        DBRecord& r = ctx->Display().NewRecord();
        r = bvbench::datedPhoto(&PDBFInfo, i);
        bvbench::addIdentity(&r, i);
    }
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

// Frames of steps (as BM_GridScroll's) at denominator d; with whole, each
// frame repaints the whole window.
void ScrollFrames(benchmark::State& state, int d, int step, bool whole)
{
    if (!Toolkit()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    Scene& s = CatalogScene();
    s.grid->set_tn_denom(d);
    s.grid->Redisplay();
    s.grid->Update();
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
        // As the scroll bar, keys and wheel move the view: the toolkit
        // asks for the paint, the grid repaints what the view uncovered.
        s.grid->Scroll(0, y);
        s.grid->UpdateThumbs();
        if (whole)
            s.grid->Refresh(false);
        s.grid->Update();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
    }
    Report(state, ms, s.warm);
}

void BM_GridScroll(benchmark::State& state)
{
    ScrollFrames(state, int(state.range(0)), int(state.range(1)), false);
}

void BM_GridRepaint(benchmark::State& state)
{
    ScrollFrames(state, int(state.range(0)), 0, true);
}

// BV_GRID_FRAMES sets the frames of a run (default 200), e.g. fewer under
// callgrind.
int Frames()
{
    const char* n = std::getenv("BV_GRID_FRAMES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 200;
}

BENCHMARK(BM_GridScroll)
    ->ArgsProduct({{4, 8}, {0, 1, 2, 3}})
    ->Iterations(Frames())
    ->Unit(benchmark::kMillisecond);

void BM_DrawBitmapFloor(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    Scene& s = CatalogScene();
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
BENCHMARK(BM_GridRepaint)->Arg(4)->Arg(8)->Iterations(Frames())->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DrawBitmapFloor)->Arg(4)->Arg(8)->Iterations(Frames())->Unit(benchmark::kMillisecond);

void BM_GridScrollWhole(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    Scene& s = CatalogScene();
    s.grid->set_tn_denom(4);
    s.grid->Redisplay();
    int vx = 0, maxY = 0;
    s.grid->GetVirtualSize(&vx, &maxY);
    maxY = maxY / 10;
    // Every fourth page, so that a run stays within a minute or two.
    const int page = 4 * (s.grid->GetClientSize().y / 10);
    double first = 0, half = 0;
    int pages = 0;
    for (auto _ : state) {
        pages = 0;
        for (int y = 0; y <= maxY; y += page) {
            s.grid->Scroll(0, y);
            s.grid->UpdateThumbs();
            s.grid->Refresh(false);
            s.grid->Update();
            if (pages++ == 0) {
                first = bvbench::statusMiB("VmRSS");
                bvbench::resetPeak();
            }
            if (y <= maxY / 2 && y + page > maxY / 2)
                half = bvbench::statusMiB("VmRSS");
        }
    }
    state.counters["first"] = first;
    state.counters["half"] = half;
    state.counters["last"] = bvbench::statusMiB("VmRSS");
    state.counters["peak"] = bvbench::statusMiB("VmHWM");
    state.counters["pages"] = pages;
    state.counters["budget"] = double(CacheObject::tab.budget) / 1048576;
    state.SetLabel(s.warm ? "warm cache" : "no cache");
}
BENCHMARK(BM_GridScrollWhole)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string GridFolder() { return bvbench::dataDir() + "/grid_folder"; }

// An empty cache folder, opened: the thumbnailer is closed first, since it
// keeps a folder it already has open.
bool ColdCache()
{
    const std::string dir = bvbench::dataDir() + "/grid_cache";
    gMain->thumbnailer()->SetCacheDirectory(nullptr);
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    mkdir(dir.c_str(), 0755);
    return gMain->thumbnailer()->SetCacheDirectory(dir.c_str());
}

// An empty catalog shown over an empty cache; false without the cache.
bool EmptyScreen(BrowserWindow* grid)
{
    if (!ColdCache())
        return false;
    gMain->catalog()->Clear(nullptr);
    grid->Redisplay();
    grid->Update();
    return true;
}

// The folder page's load of the folder into the display, and the grid
// shown anew over it; the number of records.
int ShowFolder(BrowserWindow* grid, const std::string& folder)
{
    gMain->LoadingRecords(nullptr);
    const int n = loadFolder(folder, &gMain->context()->Display());
    gMain->context()->SetSource(folder.c_str());
    gMain->context()->SetAlbumShown(nullptr);
    gMain->LoadedRecords(n);
    grid->Redisplay();
    grid->Update();
    return n;
}

bool VisibleFinal(BrowserWindow* grid)
{
    const int last = std::min(grid->GetLastVisibleThumbnail(), grid->th_num() - 1);
    for (int i = grid->GetFirstVisibleThumbnail(); i <= last; ++i)
        if (!grid->thumbnail(i)->is_final())
            return false;
    return true;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Idle steps as the main frame's idle events make them, each painted,
// until every visible cell is final, adding the paints' time to paintMs;
// false when one stops short.
bool UpgradeVisible(BrowserWindow* grid, double* paintMs)
{
    while (!VisibleFinal(grid)) {
        if (grid->ImproveDisplay(false) == 0)
            return false;
        const auto start = std::chrono::steady_clock::now();
        grid->Update();
        *paintMs += MsSince(start);
    }
    return true;
}

// The times of first screens: records in to the quick screen, from there
// to every visible cell final, and the paints' share of the latter.
struct FirstScreens {
    std::vector<double> quick, final, paint;
    int records = 0;
};

// One first screen of the folder over an empty cache; false (the run
// marked) when it could not be had.
bool TimeFirstScreen(benchmark::State& state, BrowserWindow* grid, const std::string& folder,
                     FirstScreens* t)
{
    if (!EmptyScreen(grid)) {
        state.SkipWithError("cannot open a cache folder in $BV_BENCH_DATA");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    t->records = ShowFolder(grid, folder);
    t->quick.push_back(MsSince(start));
    const auto shown = std::chrono::steady_clock::now();
    double paintMs = 0;
    const bool done = UpgradeVisible(grid, &paintMs);
    t->final.push_back(MsSince(shown));
    t->paint.push_back(paintMs);
    if (t->records <= 0 || !done) {
        state.SkipWithError(("no final screen of " + folder + ": run bench/compare_grid.sh").c_str());
        return false;
    }
    return true;
}

void FirstScreenCounters(benchmark::State& state, BrowserWindow* grid, const FirstScreens& t)
{
    state.counters["quick_ms"] = Percentile(t.quick, 0.5);
    state.counters["final_ms"] = Percentile(t.final, 0.5);
    // the final screen's share spent painting after each upgrade
    state.counters["paint_ms"] = Percentile(t.paint, 0.5);
    state.counters["records"] = t.records;
    state.counters["cells"] = grid->GetLastVisibleThumbnail() - grid->GetFirstVisibleThumbnail() + 1;
}

void BM_GridFirstScreen(benchmark::State& state)
{
    if (!Toolkit()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    Scene& s = TheScene();
    s.grid->set_tn_denom(2);
    const bool camera = state.range(0) == 2;
    const std::string folder = camera ? bvbench::dataDir() + "/camera_folder" : GridFolder();
    FirstScreens t;
    for (auto _ : state) {
        if (!TimeFirstScreen(state, s.grid, folder, &t))
            return;
        const double ms = camera ? t.quick.back() + t.final.back() : (state.range(0) == 0 ? t.quick : t.final).back();
        state.SetIterationTime(ms / 1000);
    }
    FirstScreenCounters(state, s.grid, t);
}
BENCHMARK(BM_GridFirstScreen)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
