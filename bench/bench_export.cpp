// bench-link: bv_gui_exchange
// Image export and the web album over bench_thumb's folder of distinct
// 24-megapixel JPEGs (run bench_thumb once first), no display.
//   BM_ExportFolder1024  every picture exported at most 1024 pixels wide
//                        or high, quality 90, numbered names, as the
//                        command does it: the decoder's bands and the
//                        export's helper threads on the cores
//   BM_WebAlbumFolder    one album page of every picture: 300-pixel inline
//                        pictures and 3x (900) linked pictures
//   BM_WebAlbum1000      the same album of 1,000 distinct 1500 by 1000
//                        pictures (24-megapixel ones would not fit the
//                        disk), with the process's peak memory (VmHWM) after
//                        the 100th and the 1,000th entry as counters
//   BV_THUMB_DIR    folder of the data (default /tmp/bv_bench_thumb)
//   BV_EXPORT_OUT   where the results go (default /tmp/bv_bench_export)
//   BV_ALBUM_DIR    the 1,000 pictures, made where missing (default
//                   /tmp/bv_bench_album, about 180 MB)
//   BV_EXPORT_HELPERS  helper threads of the export (default: as the
//                   cores suit; 0 reduces every picture on the one thread)
#include <benchmark/benchmark.h>

#include "benchpictures.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmain.h"
#include "imgexport.h"
#include "imgreader.h"
#include "picache.h"
#include "quorvex.h"
#include "webalbum.h"

namespace {

std::string thumbPhotos()
{
    const char* d = getenv("BV_THUMB_DIR");
    return std::string(d && *d ? d : "/tmp/bv_bench_thumb") + "/photos";
}

std::string outDir()
{
    const char* d = getenv("BV_EXPORT_OUT");
    return d && *d ? d : "/tmp/bv_bench_export";
}

// An empty folder under outDir().
std::string freshFolder(const char* name)
{
    const std::string dir = outDir() + "/" + name;
    mkdir(outDir().c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    return dir;
}

std::string albumPhotos()
{
    const char* d = getenv("BV_ALBUM_DIR");
    return std::string(d && *d ? d : "/tmp/bv_bench_album") + "/photos";
}

const int kAlbumCount = 1000;

// The process's peak resident memory so far, in MiB (0 when unknown).
double peakMiB()
{
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb / 1024;
}

std::vector<DBRecord> records(const std::string& folder = thumbPhotos())
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::vector<DBRecord> recs(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        recs[i].Init(&PDBFInfo, false);
        PgrokFile(&recs[i], (folder + "/" + names[i]).c_str());
    }
    return recs;
}

void BM_ExportFolder1024(benchmark::State& state)
{
    const std::vector<DBRecord> recs = records();
    if (recs.empty())
        state.SkipWithError("no pictures: run bench_thumb first");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = freshFolder("images");
        state.ResumeTiming();
        ImgExporter exporter(wxString(dir.c_str()));
        exporter.maxWidth = exporter.maxHeight = 1024;
        exporter.exposureMode = 1;
        std::vector<const DBRecord*> all;
        for (const DBRecord& r : recs)
            all.push_back(&r);
        if (exporter.ExportAll(all, [](int) { return true; }) != int(recs.size()))
            state.SkipWithError("an export failed");
    }
    state.counters["pictures"] = double(recs.size());
}
BENCHMARK(BM_ExportFolder1024)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WebAlbumFolder(benchmark::State& state)
{
    const std::vector<DBRecord> recs = records();
    if (recs.empty())
        state.SkipWithError("no pictures: run bench_thumb first");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = freshFolder("web");
        state.ResumeTiming();
        WebAlbumAuthor author(wxString((dir + "/album.html").c_str()), "Bench");
        for (const DBRecord& r : recs)
            if (!author.ImageLink(r))
                state.SkipWithError("an entry failed");
        if (!author.Close())
            state.SkipWithError("the page was not written");
    }
    state.counters["pictures"] = double(recs.size());
}
BENCHMARK(BM_WebAlbumFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WebAlbum1000(benchmark::State& state)
{
    const std::vector<DBRecord> recs = records(albumPhotos());
    if (recs.size() != kAlbumCount)
        state.SkipWithError("the album's pictures are missing");
    double at100 = 0, atEnd = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = freshFolder("web1000");
        state.ResumeTiming();
        WebAlbumAuthor author(wxString((dir + "/album.html").c_str()), "Bench");
        for (size_t i = 0; i < recs.size(); i++) {
            if (!author.ImageLink(recs[i]))
                state.SkipWithError("an entry failed");
            if (i + 1 == 100)
                at100 = peakMiB();
        }
        atEnd = peakMiB();
        if (!author.Close())
            state.SkipWithError("the page was not written");
    }
    state.counters["pictures"] = double(recs.size());
    state.counters["peak_MiB_at_100"] = at100;
    state.counters["peak_MiB_at_1000"] = atEnd;
}
BENCHMARK(BM_WebAlbum1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    PloadStandardReaders();
    if (const char* helpers = getenv("BV_EXPORT_HELPERS"))
        setExportHelpers(atoi(helpers));
    if (!bvbench::makeSmallPictures(albumPhotos(), "a", kAlbumCount))
        return 1;
    return bvbench::runAfter([] {}, argc, argv);
}
