// bench-link: bv_db
// Reconciling the records of a folder view with a catalog of 100,000
// records: 1,000 and 10,000 folder records, half of them catalogued.
// Opening a catalog of 100,000 dated records: its value sets and its
// timeline are built from every record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "benchcatalog.h"
#include "dmessage.h"

namespace {

const int kCatalog = bvbench::kCatalogRecords;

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
        bvbench::removeCatalog(path);
    }
};

// Destroyed at exit, so that no catalog is left behind.
Fixture& fixture()
{
    static Fixture f;
    return f;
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

// BM_WalkCatalog: walking the blocks alone, the floor of every catalog pass.
int count_block(DBRecordList* list, void*) { return list->GetSize(); }
void BM_WalkCatalog(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ctx.GetDB()->ForEachBlock(count_block, nullptr, nullptr));
}
BENCHMARK(BM_WalkCatalog)->Unit(benchmark::kMillisecond);

struct DatedCatalog {
    std::string path;

    DatedCatalog()
    {
        dmessage_call = [](int, const char*, const char*, int) { return 0xff; };
        path = "/tmp/bench_context_dated_" + std::to_string(getpid()) + ".qvc";
        bvbench::writeDatedCatalog(path, nullptr);
    }
    ~DatedCatalog() { bvbench::removeCatalog(path); }
};

void BM_OpenDated(benchmark::State& state)
{
    static DatedCatalog catalog;
    PContext ctx;
    int events = 0;
    for (auto _ : state) {
        ctx.OpenDB(catalog.path.c_str(), true);
        state.PauseTiming();
        events = 0;
        for (PTimeLink* l = ctx.timeline.FirstEvent(); l; l = l->NextEvent())
            events++;
        ctx.CloseDB();
        state.ResumeTiming();
    }
    state.counters["events"] = events;
}
BENCHMARK(BM_OpenDated)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
