// bench-link: bv_app
// Memory of browsing a folder of distinct 24-megapixel JPEGs (the
// thumbnail benchmark's pictures, in a folder of their own) and then
// displaying each picture, under the memory budget the preferences give
// by default:
//   BM_BrowseThenDisplay  thumbnails (320) of the whole folder into an
//                         empty cache, then every picture opened in one
//                         viewer ring and mapped zoom-to-fit onto a 1920
//                         by 1080 screen; frames shown before are left to
//                         the budget to purge
// Counters, in MiB: peak (the process's high-water mark over the pass),
// base (resident before the pass), at100 and last (resident after the
// 100th and the last picture shown), budget, frame (the largest decoded
// frame) and bound (base + budget + frame).
//   BV_BROWSE_DIR    folder of the pictures (default /tmp/bv_bench_browse)
//   BV_BROWSE_COUNT  number of pictures (default 1000); missing ones are
//                    made by the bench_thumb beside this program
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "pimagering.h"
#include "preference.h"
#include "pthumb.h"

extern char** environ;

namespace {

const double kMiB = 1048576.0;

std::string browseDir()
{
    const char* d = std::getenv("BV_BROWSE_DIR");
    return d && *d ? d : "/tmp/bv_bench_browse";
}

int pictureCount()
{
    const char* n = std::getenv("BV_BROWSE_COUNT");
    const int count = n ? std::atoi(n) : 1000;
    return count > 0 ? count : 1000;
}

std::string picturePath(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/photos/p%04d.jpg", i);
    return browseDir() + name;
}

// bench_thumb makes its folder up to BV_THUMB_COUNT pictures; it runs as
// a process of its own so that its buffers never count in ours, and in a
// folder of its own so that its 100-picture comparison stays as it is.
void makePictures()
{
    const int n = pictureCount();
    if (bvbench::exists(picturePath(n - 1)))
        return;
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string maker = len > 0 ? std::string(self, (size_t)len) : std::string();
    maker = maker.substr(0, maker.rfind('/') + 1) + "bench_thumb";
    setenv("BV_THUMB_DIR", browseDir().c_str(), 1);
    setenv("BV_THUMB_COUNT", std::to_string(n).c_str(), 1);
    std::fprintf(stderr, "making %d pictures in %s with %s\n", n, browseDir().c_str(),
                 maker.c_str());
    char* argv[] = {&maker[0], const_cast<char*>("--benchmark_list_tests"), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, maker.c_str(), nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0 || !bvbench::exists(picturePath(n - 1))) {
        std::fprintf(stderr, "cannot make the pictures with %s\n", maker.c_str());
        std::exit(1);
    }
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

// A cache folder of this process's own, so that runs side by side do not
// share one; removed with what it holds.
std::string cacheFolder()
{
    return browseDir() + "/browse_cache." + std::to_string(getpid());
}

void removeTree(const std::string& dir)
{
    nftw(dir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// Resident bytes now.
double residentBytes()
{
    long pages = 0, resident = 0;
    FILE* fp = std::fopen("/proc/self/statm", "r");
    if (!fp || std::fscanf(fp, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    if (fp)
        std::fclose(fp);
    return (double)resident * (double)sysconf(_SC_PAGESIZE);
}

// The high-water mark of resident bytes, from when it was last reset.
double peakBytes()
{
    FILE* fp = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (fp && std::fgets(line, sizeof line, fp))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    if (fp)
        std::fclose(fp);
    return kb * 1024.0;
}

void resetPeak()
{
    if (FILE* fp = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", fp);
        std::fclose(fp);
    }
}

std::vector<DBRecord> browse(PThumbnailer* tn, int n)
{
    std::vector<DBRecord> recs((size_t)n);
    for (int i = 0; i < n; i++) {
        recs[(size_t)i].Init(&PDBFInfo, false);
        PgrokFile(&recs[(size_t)i], picturePath(i).c_str());
        _ImgStruct im = {PBigThumbWidth, PBigThumbWidth, &ICS_sRGB, 0, nullptr, nullptr};
        const int status = tn->GetThumbnail(&im, recs[(size_t)i]);
        PfreeImage(&im);
        if (status != PTSdone)
            return {};
    }
    return recs;
}

struct DisplayFigures {
    double at100 = 0, last = 0, most = 0, frame = 0;
};

bool display(const std::vector<DBRecord>& recs, DisplayFigures* fig)
{
    PImageRing* ring = nullptr;
    bool ok = true;
    for (size_t i = 0; i < recs.size() && ok; i++) {
        PImageRing* view = new PImageRing(recs[i], ring);
        ring = ring ? ring : view;
        _ImgStruct screen = {1920, 1080, &ICS_sRGB, 0, nullptr, nullptr};
        ok = view->MapImage(&screen, nullptr, nullptr);
        benchmark::DoNotOptimize(screen.img);
        PfreeImage(&screen);
        if (view->CurrentFrame())
            fig->frame = std::max(fig->frame, (double)view->CurrentFrame()->GetSize());
        fig->last = residentBytes();
        fig->most = std::max(fig->most, fig->last);
        if (i + 1 == 100)
            fig->at100 = fig->last;
    }
    delete ring; // every view of the ring
    return ok;
}

bool browseThenDisplay(const std::string& cache, int n, DisplayFigures* fig)
{
    PThumbnailer tn(cache.c_str());
    tn.SetCacheSize(PrefThumbLimitKB(Preferences::thumbCacheMegs));
    const std::vector<DBRecord> recs = browse(&tn, n);
    return !recs.empty() && display(recs, fig);
}

void BM_BrowseThenDisplay(benchmark::State& state)
{
    const int n = pictureCount();
    CacheObject::tab.budget = PrefMemoryBudget(Preferences::memoryCacheMegs);
    DisplayFigures fig;
    double base = 0, peak = 0;
    const std::string cache = cacheFolder();
    for (auto _ : state) {
        removeTree(cache);
        mkdir(cache.c_str(), 0755);
        base = residentBytes();
        resetPeak();
        if (!browseThenDisplay(cache, n, &fig)) {
            state.SkipWithError("cannot browse or show a picture");
            break;
        }
        // the kernel updates the high-water mark lazily: a sample may be higher
        peak = std::max(peakBytes(), fig.most);
    }
    removeTree(cache);
    const double budget = (double)CacheObject::tab.budget;
    state.counters["pictures"] = n;
    state.counters["peak"] = peak / kMiB;
    state.counters["base"] = base / kMiB;
    state.counters["at100"] = fig.at100 / kMiB;
    state.counters["last"] = fig.last / kMiB;
    state.counters["budget"] = budget / kMiB;
    state.counters["frame"] = fig.frame / kMiB;
    state.counters["bound"] = (base + budget + fig.frame) / kMiB;
}
BENCHMARK(BM_BrowseThenDisplay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    PloadStandardReaders();
    return bvbench::runAfter(makePictures, argc, argv);
}
