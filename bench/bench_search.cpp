// bench-link: bv_app_dialogs bv_app
// The search dialog's work on a catalog of 1,000,000 records (the rows of
// bench_dbaccess with coordinates added), through the controller with its
// yields: Subject "contains", CapDate "is between", Subject "is", and the
// List of Keyword (the first "is" and List of a process apart, as they
// make the pages' indices); and Find Nearby around 10 of 100,000 records. The
// catalogs are made once in $BV_BENCH_DIR (default /tmp/bv_bench_search),
// with the same rows as tab-separated text for bench/compare_search.sh.
// The controller loads records with a busy cursor, so the toolkit must
// start: bench/compare runs this under xvfb-run.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "benchgui.h"
#include "benchmain.h"
#include "cache.h"
#include "catalogrows.h"
#include "dmessage.h"
#include "lumicorder.h"
#include "pmainw.h"
#include "psearch.h"
#include "quorvex.h"

namespace {

const int kBig = 1000000;
const int kNearby = 100000;

std::string dir()
{
    const char* d = std::getenv("BV_BENCH_DIR");
    std::string path = d && *d ? d : "/tmp/bv_bench_search";
    mkdir(path.c_str(), 0755);
    return path;
}

std::string catalogPath(int n) { return dir() + "/search" + std::to_string(n) + ".qvc"; }

// bench_dbaccess's row i, with a latitude from -60 to 60 and a longitude
// from -180 to 180, both in thousandths of a degree.
struct Row : bvbench::Row {
    float lat, lon;
};

Row row(int i)
{
    Row r;
    static_cast<bvbench::Row&>(r) = bvbench::row(i);
    r.lat = (float)(((long long)i * 7919 % 120000) / 1000.0 - 60);
    r.lon = (float)(((long long)i * 104729 % 360000) / 1000.0 - 180);
    return r;
}

void fill(DBRecord* rec, int i)
{
    const Row r = row(i);
    rec->SetField(PDBFfile, r.file.c_str());
    rec->SetField(PDBFnbytes, r.nbytes);
    rec->SetField(PDBFhashval, r.hash);
    rec->SetField(PDBFcapdate, r.date.c_str());
    rec->SetField(PDBFsubject, r.subject.c_str());
    rec->SetField(PDBFalbum, r.album.c_str());
    const char* words[] = {r.keyword.c_str(), "family", "holiday"};
    rec->SetField(PDBFkeyword, words, 3);
    rec->SetField(PDBFquality, (int)r.rating);
    rec->SetField(PDBFxsize, r.width);
    rec->SetField(PDBFysize, r.height);
    rec->SetField(PDBFmake, "Canon");
    rec->SetField(PDBFmodel, "Canon EOS 5D Mark IV");
    rec->SetField(PDBFlatitude, r.lat);
    rec->SetField(PDBFlongitude, r.lon);
}

int quiet(int cls, const char*, const char*, int)
{
    return cls <= DMCdata ? 0 : DMFkeep;
}

// The catalog of n rows and its text for sqlite3, made when missing.
void makeCatalog(int n)
{
    const std::string path = catalogPath(n);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0)
        return;
    std::fprintf(stderr, "making %s\n", path.c_str());
    PContext context;
    if (!context.OpenDB(path.c_str(), false)) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(1);
    }
    // Stored in date order: opening the catalog files every record in the
    // timeline, whose walk from the last event grows with the events passed
    // when dates jump back and forth over 25 years: 1,000,000 records in
    // row order did not open within 10 minutes.
    std::vector<std::pair<std::string, int>> order((size_t)n);
    for (int i = 0; i < n; i++)
        order[(size_t)i] = {bvbench::row(i).date, i};
    std::sort(order.begin(), order.end());
    const int batch = 50000;
    std::vector<DBRecord> records;
    for (int first = 0; first < n; first += batch) {
        records.assign((size_t)std::min(batch, n - first), DBRecord(context.GetDBHeader()));
        for (size_t k = 0; k < records.size(); k++)
            fill(&records[k], order[(size_t)first + k].second);
        context.GetDB()->AddRecords(records.data(), (int)records.size());
        context.GetDB()->Sync();
    }
    context.CloseDB();
}

void makeText(int n)
{
    const std::string path = dir() + "/rows" + std::to_string(n) + ".tsv";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0)
        return;
    std::ofstream out(path + ".part");
    for (int i = 0; i < n; i++) {
        const Row r = row(i);
        char lat[32], lon[32];
        std::snprintf(lat, sizeof lat, "%.9g", r.lat);
        std::snprintf(lon, sizeof lon, "%.9g", r.lon);
        out << i + 1 << '\t' << r.file << '\t' << r.nbytes << '\t' << r.hash << '\t' << r.date
            << '\t' << r.subject << '\t' << r.album << '\t' << r.keyword << '\t'
            << (int)r.rating << '\t' << r.width << '\t' << r.height << "\tCanon\tCanon EOS 5D Mark IV\t"
            << lat << '\t' << lon << '\n';
    }
    out.close();
    std::rename((path + ".part").c_str(), path.c_str());
}

void prepare()
{
    dmessage_call = quiet;
    // Locks a killed run left behind would open the catalogs read-only.
    for (int n : {kBig, kNearby})
        std::remove((dir() + "/search" + std::to_string(n) + ".lock").c_str());
    for (int n : {kBig, kNearby}) {
        makeCatalog(n);
        makeText(n);
    }
}

bool startWx()
{
    static int up = -1;
    if (up < 0)
        up = std::getenv("DISPLAY") && bvbench::startToolkit();
    return up == 1;
}

// The controller of the run with catalog n open.
PMainWindow* controller(int n, benchmark::State& state)
{
    if (!startWx()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return nullptr;
    }
    setlocale(LC_NUMERIC, "C");
    dmessage_call = quiet;
    // The memory budget a user of a catalog this size would set
    // (MemoryCacheMegs), so that its blocks stay in memory between
    // searches; BV_SEARCH_CACHE_MEGS changes it (0: no budget).
    const char* megs = std::getenv("BV_SEARCH_CACHE_MEGS");
    CacheObject::tab.budget = (unsigned long)(megs ? std::atol(megs) : 2048) << 20;
    static PMainWindow* main = nullptr;
    static int open = 0;
    if (!main) {
        gMain = main = new PMainWindow;
        bvbench::QuietFrame* frame = new bvbench::QuietFrame;
        gMainWindow = frame;
        main->SetWindows(frame, nullptr, nullptr);
    }
    if (open != n && !main->OpenCatalog(catalogPath(n).c_str())) {
        state.SkipWithError("cannot open the catalog");
        return nullptr;
    }
    open = n;
    return main;
}

void searchOnce(benchmark::State& state, SearchTerms terms)
{
    PMainWindow* main = controller(kBig, state);
    if (!main)
        return;
    // Untimed first search: it clears what the catalog's opening showed
    // (every record), which is not this search's work.
    {
        SearchQuery q;
        SearchTerms t = terms;
        q.SearchCatalog(&t, nullptr);
    }
    for (auto _ : state) {
        SearchQuery q;
        SearchTerms t = terms;
        if (!q.SearchCatalog(&t, nullptr))
            state.SkipWithError("search refused");
        benchmark::DoNotOptimize(main->context()->Display().GetSize());
    }
    state.counters["found"] = main->context()->Display().GetSize();
}

SearchTerms one(const char* field, int how, const char* value, const char* upper = "")
{
    SearchTerms t;
    t.first = {field, how, value, upper};
    return t;
}

void BM_SubjectContains(benchmark::State& state)
{
    searchOnce(state, one("Subject", SH_CONTAINS, "Subject 42"));
}
BENCHMARK(BM_SubjectContains)->Unit(benchmark::kMillisecond);

void BM_CapDateBetween(benchmark::State& state)
{
    searchOnce(state, one("CapDate", SH_BETWEEN, "2010:01:01 00:00:00", "2010:12:31 23:59:59"));
}
BENCHMARK(BM_CapDateBetween)->Unit(benchmark::kMillisecond);

// The first ask of a process: the catalog pages make their index of
// Subject here. One iteration, as every later one finds it made; run
// alone or before BM_SubjectIs (bench/compare runs each in a process).
void BM_SubjectIsFirst(benchmark::State& state)
{
    PMainWindow* main = controller(kBig, state);
    if (!main)
        return;
    main->context()->ClearRecords();
    for (auto _ : state) {
        SearchQuery q;
        SearchTerms t = one("Subject", SH_IS, "Subject 42");
        if (!q.SearchCatalog(&t, nullptr))
            state.SkipWithError("search refused");
    }
    state.counters["found"] = main->context()->Display().GetSize();
}
BENCHMARK(BM_SubjectIsFirst)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SubjectIs(benchmark::State& state)
{
    searchOnce(state, one("Subject", SH_IS, "Subject 42"));
}
BENCHMARK(BM_SubjectIs)->Unit(benchmark::kMillisecond);

// The List of Keyword with nothing shown.
void listKeyword(benchmark::State& state)
{
    PMainWindow* main = controller(kBig, state);
    if (!main)
        return;
    main->context()->ClearRecords();
    const int field = SearchFieldTable()->GetID("Keyword");
    size_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(size = listValues(field).size());
    state.counters["bytes"] = (double)size;
}

// The first List of a process, which makes the pages' lists of their
// keywords; as BM_SubjectIsFirst.
void BM_ListKeywordFirst(benchmark::State& state) { listKeyword(state); }
BENCHMARK(BM_ListKeywordFirst)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ListKeyword(benchmark::State& state) { listKeyword(state); }
BENCHMARK(BM_ListKeyword)->Unit(benchmark::kMillisecond);

// Ten records spread over the catalog shown and selected.
void showTen(PMainWindow* main)
{
    main->LoadingRecords(nullptr);
    DBRecordList& shown = main->context()->Display();
    shown.Resize(10);
    for (int k = 0; k < 10; k++)
        main->catalog()->GetDB()->GetRecords(&shown[k], 1, k * (kNearby / 10) + 17);
    main->context()->SetSource("*DB");
    main->LoadedRecords(0);
    main->context()->SelectAll();
}

void BM_FindNearby10(benchmark::State& state)
{
    PMainWindow* main = controller(kNearby, state);
    if (!main)
        return;
    const float km = (float)state.range(0);
    showTen(main);
    loadNearby(km); // the coordinate index is made here, once per catalog
    for (auto _ : state) {
        state.PauseTiming();
        showTen(main);
        state.ResumeTiming();
        if (!loadNearby(km))
            state.SkipWithError("find nearby failed");
    }
    state.counters["found"] = main->context()->Display().GetSize();
}
BENCHMARK(BM_FindNearby10)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bvbench::runAfter(prepare, argc, argv); }
