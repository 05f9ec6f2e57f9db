// bench-link: bv_db
// Reconciling the records of a folder view with a catalog of 100,000
// records: 1,000 and 10,000 folder records, half of them catalogued.
// Opening a catalog of 100,000 dated records: its value sets and its
// timeline are built from every record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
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

void remove_catalog(const std::string& path)
{
    std::remove(path.c_str());
    std::remove((path + ".journal").c_str());
    std::remove((path.substr(0, path.size() - 3) + "lock").c_str());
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
        remove_catalog(path);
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

// Image i of the dated catalog: events of 40 images every four days or
// so, six subjects, two owners, twenty keywords. bench/compare_context.sh
// gives sqlite3 the same rows.
DBRecord dated_photo(const DBFieldInfo* table, int i)
{
    static const char* const subjects[] = {"Family", "Holiday", "Garden", "Work", "Friends", "Travel"};
    const int e = i / 40;
    const time_t t = 1262304000 + (time_t)e * 345600 + (i % 40) * 900 + (e * 7919) % 86400;
    struct tm tm;
    gmtime_r(&t, &tm);
    char date[32], name[32], keyword[16];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    std::snprintf(keyword, sizeof keyword, "kw%d", e % 20);
    DBRecord r(table);
    PDBsetText(&r, PDBFfile, name, ';');
    PDBsetText(&r, PDBFlocation, "/photos", ';');
    PDBsetText(&r, PDBFsubject, subjects[(e * 7 + 3) % 6], ';');
    PDBsetText(&r, PDBFcapdate, date, ';');
    PDBsetText(&r, PDBFowner, e % 2 ? "Ann" : "Bob", ';');
    PDBsetText(&r, PDBFkeyword, keyword, ';');
    return r;
}

struct DatedCatalog {
    std::string path;

    DatedCatalog()
    {
        dmessage_call = [](int, const char*, const char*, int) { return 0xff; };
        path = "/tmp/bench_context_dated_" + std::to_string(getpid()) + ".qvc";
        std::remove(path.c_str());
        PContext ctx;
        ctx.OpenDB(path.c_str(), false);
        DBRecordList all(ctx.GetDBHeader(), 0);
        for (int i = 0; i < kCatalog; i++)
            all.NewRecord() = dated_photo(ctx.GetDBHeader(), i);
        ctx.GetDB()->AddRecordList(all);
        ctx.CloseDB();
    }
    ~DatedCatalog() { remove_catalog(path); }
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
