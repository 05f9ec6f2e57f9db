// bench-link: bv_app_dialogs bv_app
// The selector panel of a 100,000-record catalog: cataloguing the records
// into the value sets and the timeline, then filling the timeline tree and
// the four value lists (in-memory controls, no display; and once with the
// real wx controls, which needs a display: bench/compare runs it under
// xvfb-run). About 4,000 events, 1,500 subjects, 3,000 keywords, 300
// albums and 40 owners. And loadFolder over a folder of 10,000 image
// files that compare_select.sh makes ($BV_BENCH_DATA/select_folder).
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/treectrl.h>

#include "bv_select.h"
#include "dmessage.h"
#include "imgreader.h"
#include "pcontextstate.h"
#include "quorvex.h"

namespace {

// At 25 records an event this gives 4,000 events. Fewer than 37,500 records (1,500 events) would
// no longer reach every subject.
enum { RECORDS = 100000 };

// Record i; compare_select.sh makes the same rows for sqlite3.
DBRecord select_photo(int i)
{
    // Record 60, for example, falls in event 2 at position 10: 2010:01:03 01:40:00, Subject 0074,
    // kw0060, Album 002, Owner 02.
    const int e = i / 25;
    // The base is midnight UTC, 1 January 2010. Events start a day apart and their records are 10
    // minutes apart, so an event spans 4 hours and a gap of 20 hours separates it from the next.
    const time_t t = 1262304000 + (time_t)e * 86400 + (i % 25) * 600;
    struct tm tm;
    // UTC, so that the dates do not depend on the time zone of the machine.
    gmtime_r(&t, &tm);
    char date[32], subject[32], keyword[16], album[16], owner[16];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
    // 37 shares no factor with 1500, so neighbouring events get subjects far apart, and any 1,500
    // events in a row cover each subject once.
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

// Built on the first call and kept for the process. The benchmarks call it ahead of their timed
// loops, and the library may run a benchmark function several times while it settles the iteration
// count.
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

// The controls are declared before gui, which is given their addresses: members are destroyed in
// reverse order, so the controls outlive it.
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

// The sources have to be set before sync, which brings the controls up to date with them.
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
    // Kept outside the loop because the panel is gone when its iteration ends.
    size_t items = 0;
    for (auto _ : state) {
        // A new context and panel each time, so no iteration finds values already filed; their
        // destruction is timed too.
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

// The catalog is filed once before the loop, so only making, filling and destroying the panel is
// timed.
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

// The toolkit, started once; false without a display.
bool start_wx()
{
    // -1 means not tried yet, 0 failed, 1 running. A failed start is not tried again.
    static int up = -1;
    if (up < 0) {
        up = 0;
        if (std::getenv("DISPLAY")) {
            // Static, since wxEntryStart takes argc by reference and the toolkit may keep using
            // the arguments after this function returns.
            static int argc = 1;
            static char name[] = "bench_select";
            static char* argv[] = {name, nullptr};
            // Set before wxEntryStart, which then uses this application object instead of looking
            // for one to create.
            wxApp::SetInstance(new wxApp);
            up = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        }
    }
    return up == 1;
}

// The panel's controls with the styles of the main frame.
struct WxPanel {
    // Parent of the tree and the lists, so deleting it deletes them as well. It is never shown.
    wxFrame* frame;
    ContextGui gui;
    WxPanel()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench");
        gui.timeline_tab().set_tree(new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition,
                                                   wxDefaultSize,
                                                   wxTR_HIDE_ROOT | wxTR_MULTIPLE |
                                                       wxTR_HAS_BUTTONS));
        for (int i = 0; i < PSI_COUNT; i++)
            gui.tab(PSI(i)).set_lb(new wxListBox(frame, wxID_ANY, wxDefaultPosition,
                                                 wxDefaultSize, 0, nullptr,
                                                 wxLB_SORT | wxLB_EXTENDED));
    }
    // Deleted directly: Destroy may put the deletion off until idle time, and no event loop runs
    // here.
    ~WxPanel() { delete frame; }
};

void BM_SelectCatalogAndFillWx(benchmark::State& state)
{
    if (!start_wx()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    // Set after the toolkit's start, which may itself change the locale.
    setlocale(LC_ALL, "C.UTF-8");
    dmessage_call = [](int, const char*, const char*, int) { return 0; };
    const std::vector<DBRecord>& all = records();
    for (auto _ : state) {
        PContextState context;
        context.Catalog(all.data(), (int)all.size());
        WxPanel panel;
        panel.gui.set_sources(context);
        panel.gui.sync();
        benchmark::DoNotOptimize(panel.gui.subj_tab().list().GetCount());
    }
}
// A fixed count of 2 keeps the library from repeating the run to find one.
BENCHMARK(BM_SelectCatalogAndFillWx)->Unit(benchmark::kMillisecond)->Iterations(2);

// Headers and identity only: no pixel is decoded.
void BM_SelectLoadFolder(benchmark::State& state)
{
    const char* data = std::getenv("BV_BENCH_DATA");
    const std::string folder = std::string(data ? data : "/tmp/bv_bench_data") + "/select_folder";
    dmessage_call = [](int, const char*, const char*, int) { return 0; };
    PloadStandardReaders();
    int loaded = 0;
    for (auto _ : state) {
        // A new list each time, so that records do not add up over the iterations.
        DBRecordList list(&PDBFInfo, 0);
        loaded = loadFolder(folder, &list);
    }
    // Checks the last iteration's count, after the loop, so the test is not timed.
    if (loaded <= 0)
        state.SkipWithError(("no images in " + folder + ": run bench/compare_select.sh").c_str());
    state.counters["files"] = loaded;
}
BENCHMARK(BM_SelectLoadFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
