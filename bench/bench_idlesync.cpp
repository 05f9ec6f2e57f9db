// bench-link: bv_app
// A person editing: 1,000 single-record changes (a Title each) through the
// controller on the dated catalog, 100 of its images shown, with an idle
// pause after each, so that each change is synced by the idle sync before
// the next. The pause itself is not timed: the idle sync's clock is moved
// on by its delay, which makes its sync run at once. The catalog's fsync
// and fdatasync calls of an iteration are counted (counter "fsyncs").
// bench/compare_idlesync.sh runs the same work with sqlite3, one
// committed UPDATE each, and counts the fsync calls of both with strace.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "../tests/support/idlehost.h"
#include "benchcatalog.h"
#include "benchmain.h"
#include "dbjournal.h"
#include "dmessage.h"
#include "pmainw.h"

namespace {

enum { SHOWN = 100, CHANGES = 1000 };

long syncCalls = 0;

int countedFsync(int fd)
{
    syncCalls++;
    return ::fsync(fd);
}

int countedFdatasync(int fd)
{
    syncCalls++;
    return ::fdatasync(fd);
}

// The controller on the catalog, the first SHOWN images shown as a
// folder of them would be.
struct Session {
    Session() : path(bvbench::catalogPath("bench_idlesync"))
    {
        dmessage_call = bvbench::quietMessages;
        if (!bvbench::writeDatedCatalog(path, bvbench::addIdentity))
            std::abort();
        gMain = &main;
        PContext* ctx = main.catalog();
        if (!ctx->OpenDB(path.c_str(), false))
            std::abort();
        ctx->Clear(nullptr);
        ctx->SetSource("/photos");
        for (int i = 0; i < SHOWN; i++) {
            DBRecord& r = ctx->Display().NewRecord();
            r = bvbench::datedPhoto(ctx->Display().GetFieldInfo(), i);
            bvbench::addIdentity(&r, i);
        }
        if (ctx->Reconcile() != SHOWN)
            std::abort();
        main.idleSync()->SetHost(&idle);
    }
    ~Session()
    {
        main.idleSync()->SetHost(nullptr);
        main.catalog()->CloseDB();
        gMain = nullptr;
        bvbench::removeCatalog(path);
    }
    void EditThenIdle(int n)
    {
        const std::string title = "Title " + std::to_string(n);
        main.NewChange("Title");
        main.ChangeRecord(n % SHOWN).SetField(PDBFtitle, title.c_str());
        if (main.CompleteChange() != 1)
            std::abort();
        idle.Advance(main.idleSync()->Delay());
        if (main.idleSync()->State() != ISclean)
            std::abort();
    }

    std::string path;
    PMainWindow main;
    bvtest::ScriptedIdleHost idle;
};

Session* session = nullptr;

void prepare()
{
    session = new Session;
}

void BM_EditWithIdleSync1000(benchmark::State& state)
{
    const DBJournalCalls saved = dbj_calls;
    dbj_calls.fsync = countedFsync;
    dbj_calls.fdatasync = countedFdatasync;
    syncCalls = 0;
    int n = 0;
    for (auto _ : state)
        for (int k = 0; k < CHANGES; k++)
            session->EditThenIdle(n++);
    dbj_calls = saved;
    state.SetItemsProcessed(state.iterations() * CHANGES);
    state.counters["fsyncs"] =
        benchmark::Counter((double)syncCalls / (double)state.iterations());
}
BENCHMARK(BM_EditWithIdleSync1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    const int rc = bvbench::runAfter(prepare, argc, argv);
    delete session;
    return rc;
}
