// bench-link: bv_db
// Reconciling the records of a folder view with a catalog of 100,000
// records: 1,000 and 10,000 folder records, half of them catalogued.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "dmessage.h"
#include "lumicorder.h"

namespace {

const int kCatalog = 100000;

DBRecord photo(const DBFieldInfo* table, int n)
{
    DBRecord r(table);
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", n);
    PDBsetText(&r, PDBFfile, name, ';');
    PDBsetText(&r, PDBFlocation, "/photos/2024", ';');
    r.SetField(DBFieldID::XlateID(table, &PDBFInfo, PDBFnbytes), 100000 + n * 7);
    r.SetField(DBFieldID::XlateID(table, &PDBFInfo, PDBFhashval), (int)(((long long)n * 2654435761LL) & 0x7fffffff));
    PDBsetText(&r, PDBFsubject, n % 2 ? "beach" : "city", ';');
    return r;
}

struct Fixture {
    std::string path;
    PContext ctx;

    Fixture()
    {
        dmessage_call = [](int, const char*, const char*, int) { return 0xff; };
        path = "/tmp/bench_context_" + std::to_string(getpid()) + ".qvc";
        std::remove(path.c_str());
        ctx.OpenDB(path.c_str(), false);
        PDBAccess* db = ctx.GetDB();
        DBRecordList all(ctx.GetDBHeader(), 0);
        for (int n = 0; n < kCatalog; n++)
            all.NewRecord() = photo(ctx.GetDBHeader(), 2 * n);  // even numbers only
        db->AddRecordList(all);
        ctx.SyncDB();
        ctx.ClearUndo();
    }
    ~Fixture()
    {
        ctx.CloseDB();
        std::remove(path.c_str());
        std::string lock = path.substr(0, path.size() - 3) + "lock";
        std::remove(lock.c_str());
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void BM_Reconcile(benchmark::State& state)
{
    Fixture& f = fixture();
    const int n = (int)state.range(0);
    int matched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.ctx.Clear(nullptr);
        f.ctx.SetSource("/photos/2024");
        // Folder records n .. spread over the catalog, every other one catalogued.
        for (int k = 0; k < n; k++)
            f.ctx.Display().NewRecord() = photo(&PDBFInfo, k * (2 * kCatalog / n) + (k % 2));
        state.ResumeTiming();
        matched = f.ctx.Reconcile();
    }
    state.counters["matched"] = matched;
}
BENCHMARK(BM_Reconcile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace



namespace {
int count_block(DBRecordList* list, void*) { return list->GetSize(); }
void BM_WalkCatalog(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ctx.GetDB()->ForEachBlock(count_block, nullptr, nullptr));
}
BENCHMARK(BM_WalkCatalog)->Unit(benchmark::kMillisecond);
}
BENCHMARK_MAIN();
