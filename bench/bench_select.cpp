// bench-link: bv_app
// The selector panel of a 100,000-record catalog: cataloguing the records
// into the value sets and the timeline, then filling the timeline tree and
// the four value lists (in-memory controls, no display). About 4,000
// events, 1,500 subjects, 3,000 keywords, 300 albums and 40 owners.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bv_select.h"
#include "dmessage.h"
#include "pcontextstate.h"
#include "quorvex.h"

namespace {

enum { RECORDS = 100000 };

// Record i; compare_select.sh makes the same rows for sqlite3.
DBRecord select_photo(int i)
{
    const int e = i / 25;
    const time_t t = 1262304000 + (time_t)e * 86400 + (i % 25) * 600;
    struct tm tm;
    gmtime_r(&t, &tm);
    char date[32], subject[32], keyword[16], album[16], owner[16];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
    std::snprintf(subject, sizeof subject, "Subject %04d", (e * 37) % 1500);
    std::snprintf(keyword, sizeof keyword, "kw%04d", i % 3000);
    std::snprintf(album, sizeof album, "Album %03d", e % 300);
    std::snprintf(owner, sizeof owner, "Owner %02d", e % 40);
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFsubject, subject);
    r.SetField(PDBFcapdate, date);
    r.SetField(PDBFkeyword, keyword);
    r.SetField(PDBFalbum, album);
    r.SetField(PDBFowner, owner);
    return r;
}

const std::vector<DBRecord>& records()
{
    static std::vector<DBRecord> all = [] {
        std::vector<DBRecord> v;
        v.reserve(RECORDS);
        for (int i = 0; i < RECORDS; i++)
            v.push_back(select_photo(i));
        return v;
    }();
    return all;
}

struct Panel {
    MemoryTree tree;
    MemoryList lists[PSI_COUNT] = {{true, true}, {true, true}, {true, true}, {true, true}};
    ContextGui gui;
    Panel()
    {
        gui.timeline_tab().set_control(&tree);
        for (int i = 0; i < PSI_COUNT; i++)
            gui.tab(PSI(i)).set_control(&lists[i]);
    }
};

void fill(Panel* panel, const PContextState& state)
{
    panel->gui.set_sources(state);
    panel->gui.sync();
}

void BM_SelectCatalogAndFill(benchmark::State& state)
{
    setlocale(LC_ALL, "C.UTF-8");
    dmessage_call = [](int, const char*, const char*, int) { return 0; };
    const std::vector<DBRecord>& all = records();
    size_t items = 0;
    for (auto _ : state) {
        PContextState context;
        context.Catalog(all.data(), (int)all.size());
        Panel panel;
        fill(&panel, context);
        items = panel.tree.GetCount();
    }
    state.counters["tree_items"] = (double)items;
}
BENCHMARK(BM_SelectCatalogAndFill)->Unit(benchmark::kMillisecond);

void BM_SelectCatalogOnly(benchmark::State& state)
{
    const std::vector<DBRecord>& all = records();
    for (auto _ : state) {
        PContextState context;
        context.Catalog(all.data(), (int)all.size());
        benchmark::DoNotOptimize(context.keywords.GetSize());
    }
}
BENCHMARK(BM_SelectCatalogOnly)->Unit(benchmark::kMillisecond);

void BM_SelectFillOnly(benchmark::State& state)
{
    setlocale(LC_ALL, "C.UTF-8");
    PContextState context;
    context.Catalog(records().data(), RECORDS);
    for (auto _ : state) {
        Panel panel;
        fill(&panel, context);
        benchmark::DoNotOptimize(panel.tree.GetCount());
    }
}
BENCHMARK(BM_SelectFillOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
