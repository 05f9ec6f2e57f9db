// bench-link: bv_gui_main
// Dropping 1,000 image files on the main window: the dropped paths become
// a new set of external records through the controller (each file's
// reader opened quietly, its record filled, the set reconciled and
// sorted), beside loading the same folder the way the folder page does
// (scan, fill, the same controller calls). No display: no frame is bound.
// The folder is made by compare_dropfiles.sh ($BV_BENCH_DATA/drop_folder).
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bv_select.h"
#include "dmessage.h"
#include "dropfiles.h"
#include "imgreader.h"
#include "pcontextstate.h"
#include "pmainw.h"

namespace {

std::string Folder()
{
    const char* data = std::getenv("BV_BENCH_DATA");
    return std::string(data ? data : "/tmp/bv_bench_data") + "/drop_folder";
}

// The folder's files in listing order, as a file manager would drop them.
std::vector<std::string> FolderPaths(const std::string& folder)
{
    std::vector<std::string> paths;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                paths.push_back(folder + "/" + e->d_name);
        closedir(dir);
    }
    return paths;
}

struct Controller {
    Controller()
    {
        dmessage_call = [](int, const char*, const char*, int) { return 0; };
        PloadStandardReaders();
        gMain = new PMainWindow;
    }
    ~Controller()
    {
        delete gMain;
        gMain = nullptr;
    }
};

void BM_DropFiles(benchmark::State& state)
{
    Controller controller;
    const std::vector<std::string> paths = FolderPaths(Folder());
    for (auto _ : state)
        dropFiles(paths, false);
    const int shown = gMain->context()->Display().GetSize();
    if (shown <= 0)
        state.SkipWithError(("no images in " + Folder() + ": run bench/compare_dropfiles.sh").c_str());
    state.counters["files"] = shown;
}
BENCHMARK(BM_DropFiles)->Unit(benchmark::kMillisecond);

// What the folder page's load does, less its tree control.
void BM_DropLoadFolder(benchmark::State& state)
{
    Controller controller;
    const std::string folder = Folder();
    for (auto _ : state) {
        gMain->LoadingRecords(nullptr);
        const int n = loadFolder(folder, &gMain->context()->Display());
        gMain->context()->SetSource(folder.c_str());
        gMain->context()->SetAlbumShown(nullptr);
        gMain->LoadedRecords(n);
    }
    const int shown = gMain->context()->Display().GetSize();
    if (shown <= 0)
        state.SkipWithError(("no images in " + folder + ": run bench/compare_dropfiles.sh").c_str());
    state.counters["files"] = shown;
}
BENCHMARK(BM_DropLoadFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
