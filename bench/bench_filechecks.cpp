// bench-link: bv_gui_exchange
// Checking the files of 1,000 displayed records before a command works on
// them: all present where the records say (a look at each file), and all
// moved to a later folder of their records (each found by its identity,
// so read whole).
//   BV_CHECK_DIR  folder of the files (default /tmp/bv_bench_check), made
//                 with 1,000 files of 100 kB when it is empty
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchmain.h"
#include "filechecks.h"
#include "picache.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

enum { FILES = 1000, FILE_BYTES = 100 * 1024 };

std::string Folder()
{
    const char* dir = getenv("BV_CHECK_DIR");
    return dir && *dir ? dir : "/tmp/bv_bench_check";
}

std::string FileOf(int i)
{
    return Folder() + "/img" + std::to_string(i) + ".raw";
}

void MakeFiles()
{
    mkdir(Folder().c_str(), 0700);
    std::mt19937 random(7);
    std::string bytes(FILE_BYTES, '\0');
    for (int i = 0; i < FILES; i++) {
        struct stat st;
        if (stat(FileOf(i).c_str(), &st) == 0 && st.st_size == FILE_BYTES)
            continue;
        for (char& c : bytes)
            c = (char)random();
        std::ofstream(FileOf(i), std::ios::binary) << bytes;
    }
}

// Records of the files; moved: their first folder is one that is gone.
std::vector<DBRecord> Records(bool moved)
{
    std::vector<DBRecord> records;
    const std::string gone = Folder() + "/gone";
    for (int i = 0; i < FILES; i++) {
        DBRecord r(&PDBFInfo);
        recordFileInfo(&r, FileOf(i).c_str());
        if (moved) {
            const std::string folder = Folder();
            const char* folders[2] = {gone.c_str(), folder.c_str()};
            r.SetField(PDBFlocation, folders, 2);
        }
        records.push_back(r);
    }
    return records;
}

void Show(const std::vector<DBRecord>& records)
{
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    ctx->SetSource(Folder().c_str());
    for (const DBRecord& r : records)
        ctx->Display().NewRecord() = r;
    ctx->SelectNone();
}

void Prepare()
{
    MakeFiles();
    gMain = new PMainWindow;
    gImageChooser = nullptr;
}

void BM_CheckPresent(benchmark::State& state)
{
    Show(Records(false));
    bool changed = false;
    for (auto _ : state)
        changed = checkRecordFiles(false, nullptr);
    state.counters["changed"] = changed; // 0: every file was where it was said
}
BENCHMARK(BM_CheckPresent)->Unit(benchmark::kMillisecond);

void BM_CheckMoved(benchmark::State& state)
{
    const std::vector<DBRecord> records = Records(true);
    bool changed = false;
    for (auto _ : state) {
        state.PauseTiming();
        Show(records);
        state.ResumeTiming();
        changed = checkRecordFiles(false, nullptr);
    }
    state.counters["changed"] = changed; // 1: the records were moved
}
BENCHMARK(BM_CheckMoved)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bvbench::runAfter(Prepare, argc, argv);
}
