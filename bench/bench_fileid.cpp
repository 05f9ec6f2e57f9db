// bench-link: bv_db
// File identity hashing over many large files, and the hash and intern
// table underneath it.
//   BV_HASH_DIR   folder of files to hash (default: made in /tmp)
//   BV_HASH_FILES number of 20 MB files to make (default 50)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pfileid.h"
#include "pstrings.h"

namespace {

// Names starting with a dot are skipped, which also drops "." and "..". The order is readdir's,
// unsorted, and a folder that can't be opened gives an empty list.
std::vector<std::string> list_files(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

// The files to hash: BV_HASH_DIR's, or a made set of 20 MB files.
const std::vector<std::string>& hash_files()
{
    // Kept across calls because the library may run the benchmark function several times while it
    // settles on an iteration count; the listing or making then happens once, outside the timed
    // loop. An empty result is not remembered and is tried again.
    static std::vector<std::string> files;
    if (!files.empty())
        return files;
    const char* dir = getenv("BV_HASH_DIR");
    if (dir) {
        files = list_files(dir);
        return files;
    }
    const char* count = getenv("BV_HASH_FILES");
    int n = count ? atoi(count) : 50;
    std::string made = "/tmp/bv_bench_hash";
    mkdir(made.c_str(), 0700);
    std::vector<char> block(1 << 20);
    for (int i = 0; i < n; ++i) {
        std::string path = made + "/img" + std::to_string(i) + ".raw";
        struct stat st;
        // A file left by an earlier run is reused when its size is exactly 20 << 20 = 20,971,520
        // bytes; one cut short is written anew. The contents are not compared.
        if (stat(path.c_str(), &st) != 0 || st.st_size != 20 << 20) {
            FILE* fp = fopen(path.c_str(), "wb");
            // The files made so far are still hashed, so the "files" counter can be below the
            // number asked for.
            if (!fp)
                break;
            for (int mb = 0; mb < 20; ++mb) {
                // The file number and the megabyte shift the pattern, so neighbouring files
                // differ: file 3, megabyte 2, byte 1 is 31 + 14 + 3 = 48. Sums wrap at 256.
                for (size_t k = 0; k < block.size(); ++k)
                    block[k] = char(k * 31 + mb * 7 + i);
                fwrite(block.data(), 1, block.size(), fp);
            }
            fclose(fp);
        }
        files.push_back(path);
    }
    return files;
}

void BM_PhashFile(benchmark::State& state)
{
    const std::vector<std::string>& files = hash_files();
    for (auto _ : state) {
        for (const std::string& f : files) {
            int hash = 0, length = 0;
            benchmark::DoNotOptimize(PhashFile(&hash, &length, f.c_str()));
            benchmark::DoNotOptimize(hash);
        }
    }
    state.counters["files"] = double(files.size());
    // An item is one file, so the reported rate is files per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}
BENCHMARK(BM_PhashFile)->Unit(benchmark::kMillisecond);

void BM_memhash(benchmark::State& state)
{
    std::vector<unsigned char> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 13);
    for (auto _ : state)
        benchmark::DoNotOptimize(memhash(data.data(), data.size(), 31));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_memhash)->Arg(15872)->Arg(1 << 20);

void BM_strlink(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (int i = 0; i < state.range(0); ++i)
        texts.push_back("keyword number " + std::to_string(i));
    std::vector<const char*> links(texts.size());
    for (auto _ : state) {
        // All links are taken before the first is given back, so the distinct texts are held
        // together, and every iteration returns what it took.
        for (size_t i = 0; i < texts.size(); ++i)
            links[i] = strlink(texts[i].c_str());
        for (const char* l : links)
            strunlink(l);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_strlink)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
