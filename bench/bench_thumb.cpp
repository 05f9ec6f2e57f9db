// bench-link: bv_pipeline
// The thumbnail cache over a folder of distinct 24-megapixel JPEGs (the
// shared photograph-like scene, a block of each file changed).
//   BM_ThumbFirstTime      one new thumbnail (320) with its share of the
//                          sheet write and database sync
//   BM_ThumbCachedResident one cached thumbnail (160) from a resident sheet
//   BM_FolderFirstPass     records and thumbnails (320) of the whole folder
//                          into an empty cache
//   BM_FolderSecondPass    the folder's thumbnails at 160 from a freshly
//                          opened cache (sheets decoded at 1/2)
//   BV_THUMB_DIR    folder of the data (default /tmp/bv_bench_thumb)
//   BV_THUMB_COUNT  number of pictures (default 100)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "benchdata.h"
#include "benchpictures.h"
#include "benchmain.h"
#include "picache.h"
#include "pthumb.h"

namespace {

std::string thumbDir()
{
    const char* d = getenv("BV_THUMB_DIR");
    return d && *d ? d : "/tmp/bv_bench_thumb";
}

int pictureCount()
{
    const char* n = getenv("BV_THUMB_COUNT");
    const int count = n ? atoi(n) : 100;
    return count > 0 ? count : 100;
}

std::string picturePath(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/photos/p%04d.jpg", i);
    return thumbDir() + name;
}

std::string cacheDir() { return thumbDir() + "/cache"; }

void emptyCache()
{
    const std::string dir = cacheDir();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    mkdir(dir.c_str(), 0755);
}

// The scene at quality 90, a 64 by 64 block of each copy made its own.
void makePictures()
{
    const int n = pictureCount();
    mkdir(thumbDir().c_str(), 0755);
    mkdir((thumbDir() + "/photos").c_str(), 0755);
    if (bvbench::exists(picturePath(n - 1)))
        return;
    bvbench::makePlainFiles();
    std::vector<uint8_t> px = bvbench::photo8();
    const int w = bvbench::kW, h = bvbench::kH;
    for (int i = 0; i < n; i++) {
        if (bvbench::exists(picturePath(i)))
            continue;
        for (int y = 0; y < 64; y++)
            std::memset(&px[((size_t)(100 + y) * w + 100) * 3], (i * 37) & 255, 64 * 3);
        if (!bvbench::writeJpeg8(picturePath(i), px.data(), w, h, 90))
            exit(1);
    }
    emptyCache();
}

std::vector<DBRecord> records()
{
    std::vector<DBRecord> recs((size_t)pictureCount());
    for (size_t i = 0; i < recs.size(); i++) {
        recs[i].Init(&PDBFInfo, false);
        PgrokFile(&recs[i], picturePath((int)i).c_str());
    }
    return recs;
}

bool thumbnail(PThumbnailer* tn, const DBRecord& rec, int side)
{
    _ImgStruct im = {side, side, &ICS_sRGB, 0, nullptr, nullptr};
    const int status = tn->GetThumbnail(&im, rec);
    PfreeImage(&im);
    return status == PTSdone;
}

void BM_ThumbFirstTime(benchmark::State& state)
{
    const std::vector<DBRecord> recs = records();
    emptyCache();
    PThumbnailer* tn = new PThumbnailer(cacheDir().c_str());
    size_t i = 0;
    for (auto _ : state) {
        if (i == recs.size()) {
            state.PauseTiming();
            delete tn;
            emptyCache();
            tn = new PThumbnailer(cacheDir().c_str());
            i = 0;
            state.ResumeTiming();
        }
        if (!thumbnail(tn, recs[i++], 320))
            state.SkipWithError("no thumbnail");
    }
    delete tn;
    emptyCache();
}
BENCHMARK(BM_ThumbFirstTime)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ThumbCachedResident(benchmark::State& state)
{
    const std::vector<DBRecord> recs = records();
    emptyCache();
    PThumbnailer tn(cacheDir().c_str());
    for (int k = 0; k < 7; k++)
        thumbnail(&tn, recs[(size_t)k], 320);
    thumbnail(&tn, recs[0], 160);  // sheet 1 now resident at 1/2
    for (auto _ : state)
        if (!thumbnail(&tn, recs[3], 160))
            state.SkipWithError("not cached");
}
BENCHMARK(BM_ThumbCachedResident)->Unit(benchmark::kMicrosecond);

void BM_FolderFirstPass(benchmark::State& state)
{
    const int n = pictureCount();
    for (auto _ : state) {
        state.PauseTiming();
        emptyCache();
        state.ResumeTiming();
        PThumbnailer tn(cacheDir().c_str());
        for (int i = 0; i < n; i++) {
            DBRecord rec(&PDBFInfo);
            PgrokFile(&rec, picturePath(i).c_str());
            if (!thumbnail(&tn, rec, 320))
                state.SkipWithError("no thumbnail");
        }
    }
    state.counters["pictures"] = n;
}
BENCHMARK(BM_FolderFirstPass)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FolderSecondPass(benchmark::State& state)
{
    const std::vector<DBRecord> recs = records();
    emptyCache();
    {
        PThumbnailer tn(cacheDir().c_str());
        for (const DBRecord& r : recs)
            thumbnail(&tn, r, 320);
    }
    for (auto _ : state) {
        PThumbnailer tn(cacheDir().c_str());
        for (const DBRecord& r : recs)
            if (!thumbnail(&tn, r, 160))
                state.SkipWithError("not cached");
    }
    state.counters["pictures"] = (double)recs.size();
}
BENCHMARK(BM_FolderSecondPass)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    PloadStandardReaders();
    return bvbench::runAfter(makePictures, argc, argv);
}
