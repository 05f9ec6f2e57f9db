// bench-link: bv_app
// The Set commands on 100,000 selected catalog records of the dated
// catalog: set a Title, add a Keyword; each change made durable (SyncDB),
// then undone and made durable again. The change and the undo are timed
// apart, the other half untimed.
// bench/compare_fieldset.sh runs the same work with sqlite3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "benchcatalog.h"
#include "benchmain.h"
#include "dbaccess.h"
#include "dmessage.h"
#include "pmainw.h"
#include "psetfield.h"

namespace {

// BV_FIELDSET_SELECTED selects only that many records (to see how the
// time grows); all by default.
int selectedCount(int shown)
{
    const char* text = std::getenv("BV_FIELDSET_SELECTED");
    const int n = text ? std::atoi(text) : shown;
    return n > 0 && n < shown ? n : shown;
}

// A moment and the page faults so far: BV_FIELDSET_PHASES=1 prints the
// change's and its sync's time and faults apart (on this machine's virtual
// memory the first touch of a page costs some ten microseconds).
struct Mark {
    std::chrono::steady_clock::time_point at;
    long faults;
    static Mark Now()
    {
        struct rusage u;
        getrusage(RUSAGE_SELF, &u);
        return Mark{std::chrono::steady_clock::now(), u.ru_minflt};
    }
    std::string Since(const Mark& start) const
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f ms (%ld page faults)",
                      std::chrono::duration<double, std::milli>(at - start.at).count(),
                      faults - start.faults);
        return text;
    }
};

// The controller on the catalog with every record shown and selected.
struct Session {
    Session() : path(bvbench::catalogPath("bench_fieldset"))
    {
        dmessage_call = bvbench::quietMessages;
        // With their file identities, as records of real files have them:
        // without one every record matches by a field-by-field search.
        if (!bvbench::writeDatedCatalog(path, bvbench::addIdentity))
            std::abort();
        gMain = &main;
        installSetMenus(&menus);
        PContext* ctx = main.catalog();
        if (!ctx->OpenDB(path.c_str(), false))
            std::abort();
        ctx->Clear(nullptr);
        ctx->SetSource("*DB");
        DBRecordList& shown = ctx->Display();
        const int n = (int)ctx->GetDB()->TotalRecords();
        if (shown.Resize(n) != n || ctx->GetDB()->GetRecords(shown.Array(), n, 0) != n)
            std::abort();
        ctx->Reconcile();
        selectFirst(selectedCount(n));
    }
    ~Session()
    {
        main.catalog()->CloseDB();
        installSetMenus(nullptr);
        gMain = nullptr;
        bvbench::removeCatalog(path);
    }
    void selectFirst(int n)
    {
        main.catalog()->SelectNone();
        for (int i = 0; i < n; i++)
            main.catalog()->Select(i, true);
        selected = n;
    }
    void Change(PDBFieldID field, const char* value)
    {
        const Mark before = Mark::Now();
        setField(field, nullptr, menus.ForField(field), 0, value);
        const Mark changed = Mark::Now();
        if (!main.catalog()->SyncDB())
            std::abort();
        if (phases)
            std::fprintf(stderr, "change %s, sync %s\n", changed.Since(before).c_str(),
                         Mark::Now().Since(changed).c_str());
    }
    void Undo()
    {
        if (!main.catalog()->Undo() || !main.catalog()->SyncDB())
            std::abort();
    }

    std::string path;
    bool phases = std::getenv("BV_FIELDSET_PHASES") != nullptr;
    int selected = 0;
    PMainWindow main;
    SetMenuBindings menus;
};

Session* session = nullptr;

void prepare()
{
    // BV_DELETE_THREADS=1 compares the stored records on one thread, to
    // see what the helper threads bring.
    if (const char* text = std::getenv("BV_DELETE_THREADS"))
        DBAccess::SetDeleteThreads(std::atoi(text));
    session = new Session;
}

void changeThenUndo(benchmark::State& state, PDBFieldID field, const char* value, bool timeUndo)
{
    for (auto _ : state) {
        if (timeUndo)
            state.PauseTiming();
        session->Change(field, value);
        if (timeUndo)
            state.ResumeTiming();
        else
            state.PauseTiming();
        session->Undo();
        if (!timeUndo)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * session->selected);
}

void BM_SetTitleSync(benchmark::State& state)
{
    changeThenUndo(state, PDBFtitle, "Sunset", false);
}
BENCHMARK(BM_SetTitleSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoSetTitleSync(benchmark::State& state)
{
    changeThenUndo(state, PDBFtitle, "Sunset", true);
}
BENCHMARK(BM_UndoSetTitleSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddKeywordSync(benchmark::State& state)
{
    changeThenUndo(state, PDBFkeyword, "sunset", false);
}
BENCHMARK(BM_AddKeywordSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoAddKeywordSync(benchmark::State& state)
{
    changeThenUndo(state, PDBFkeyword, "sunset", true);
}
BENCHMARK(BM_UndoAddKeywordSync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int rc = bvbench::runAfter(prepare, argc, argv);
    delete session;
    return rc;
}
