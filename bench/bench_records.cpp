// bench-link: bv_db
// Record lists of 100,000 catalog-like records: sorting on a text and a
// date key, scanning with range and equality queries, finding a record
// and intersecting all records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "dbase.h"

namespace {

const int kRecords = 100000;
// Used as field numbers, so the order must match that of the Field calls in Table.
enum { File, NBytes, HashVal, Subject, CapDate, Keyword };

// The three hash key fields together identify a record, and BM_ScanIdentityKeys sets all of them.
// Keyword is an array field and takes several values per record.
struct Table : DBFieldInfo {
    Table()
    {
        Field("File", DBDTstring, nullptr, DBF_HASHKEY);
        Field("NBytes", DBDTint, nullptr, DBF_HASHKEY);
        Field("HashVal", DBDTint, nullptr, DBF_HASHKEY);
        Field("Subject", DBDTstring);
        Field("CapDate", DBDTstring);
        Field("Keyword", DBDTstring, nullptr, DBF_ARRAY);
        // Subject sorts first and CapDate breaks ties. With 500 subjects for 100,000 records,
        // about 200 share each subject, so the second key gets real work.
        SortOrder().AddSort(Subject);
        SortOrder().AddSort(CapDate);
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

// The same pseudo-random records for every benchmark.
const DBRecordList& source()
{
    // Built once, by the first benchmark that asks, before its loop starts. It is never freed, and
    // since all benchmarks share it, none may change its records.
    static DBRecordList* list = nullptr;
    if (list)
        return *list;
    list = new DBRecordList(&table(), kRecords);
    // A fixed seed repeats the same sequence in every run, which keeps match counts comparable.
    std::srand(12345);
    static const char* words[] = {"beach", "sea", "sun", "family", "city", "snow", "trip"};
    for (int i = 0; i < kRecords; i++) {
        DBRecord& r = (*list)[i];
        char text[64];
        std::snprintf(text, sizeof text, "IMG_%06d.jpg", i);
        r.SetField(File, text);
        r.SetField(NBytes, 100000 + std::rand() % 5000000);
        r.SetField(HashVal, std::rand());
        std::snprintf(text, sizeof text, "Subject %d", std::rand() % 500);
        r.SetField(Subject, text);
        // Fixed widths from year down to second make text order equal time order, which the date
        // range query relies on. Days stop at 28, so every month is valid.
        std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", 1995 + std::rand() % 30,
                      1 + std::rand() % 12, 1 + std::rand() % 28, std::rand() % 24,
                      std::rand() % 60, std::rand() % 60);
        r.SetField(CapDate, text);
        const char* kw[3] = {"sun", words[std::rand() % 7], words[std::rand() % 7]};
        // Record 0 gets one keyword, record 1 two, record 2 three, then again from one. The first
        // is "sun" in all of them, and a word may occur twice.
        r.SetField(Keyword, kw, 1 + i % 3);
    }
    return *list;
}

void BM_SortTextThenDate(benchmark::State& state)
{
    DBRecordList& src = const_cast<DBRecordList&>(source());
    DBRecordList list;
    for (auto _ : state) {
        state.PauseTiming();
        // Linking again restores the unsorted order of the source, untimed; otherwise every
        // iteration after the first would sort a sorted list.
        list.LinkAll(&src);
        state.ResumeTiming();
        list.Sort();
        benchmark::DoNotOptimize(list[0]);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SortTextThenDate)->Unit(benchmark::kMillisecond);

// Times scans of the whole list for q's matches.
void scan(benchmark::State& state, DBRecordList& list, DBQuery* q)
{
    int found = 0;
    for (auto _ : state) {
        found = 0;
        // FindNext takes no query: the list remembers the search that FindFirst began, so no other
        // search may start on it inside this loop. A negative index ends the scan.
        for (int i = list.FindFirst(q); i >= 0; i = list.FindNext())
            found++;
    }
    // The count restarts in each iteration, so this is the result of one scan, not a sum.
    state.counters["matches"] = found;
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ScanTextRange(benchmark::State& state)
{
    DBRecordList& list = const_cast<DBRecordList&>(source());
    DBQuery q(&table());
    // The bounds are in lower case while the records say "Subject", so the number of matches also
    // shows how the list treats case.
    q.Low().SetField(Subject, "subject 100");
    q.High().SetField(Subject, "subject 149");
    scan(state, list, &q);
}
BENCHMARK(BM_ScanTextRange)->Unit(benchmark::kMillisecond);

void BM_ScanDateAndKeyword(benchmark::State& state)
{
    DBRecordList& list = const_cast<DBRecordList&>(source());
    DBQuery q(&table());
    q.Low().SetField(CapDate, "2010:01:01 00:00:00");
    q.High().SetField(CapDate, "2010:12:31 23:59:59");
    // Every third record holds "sun" alone and cannot match, whatever its date.
    q.Low().SetField(Keyword, "beach");
    scan(state, list, &q);
}
BENCHMARK(BM_ScanDateAndKeyword)->Unit(benchmark::kMillisecond);

void BM_ScanIdentityKeys(benchmark::State& state)
{
    // Equality on all key fields: the hash index skips other records.
    DBRecordList& list = const_cast<DBRecordList&>(source());
    DBQuery q(&table());
    q.Low().SetField(File, list[77777][File]);
    q.Low().SetField(NBytes, list[77777][NBytes]);
    q.Low().SetField(HashVal, list[77777][HashVal]);
    // Linking the upper bound to the lower one makes both the same record, which turns the range
    // into equality. File names are unique, so only record 77777 can match.
    q.High().Link(&q.Low());
    scan(state, list, &q);
}
BENCHMARK(BM_ScanIdentityKeys)->Unit(benchmark::kMillisecond);

void BM_FindRecord(benchmark::State& state)
{
    const DBRecordList& list = source();
    DBRecord copy(list[100]); // near the start: the search runs from the end
    int at = -1;
    for (auto _ : state)
        benchmark::DoNotOptimize(at = list.FindRecord(copy));
    // Shows 100 when the copied record is found at its own place, and a negative value when it is
    // not found.
    state.counters["index"] = at;
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FindRecord)->Unit(benchmark::kMillisecond);

void BM_Intersection(benchmark::State& state)
{
    const DBRecordList& list = source();
    // Reused for every intersection. The keyword "sun" is the one value that source() gives to all
    // records on purpose.
    DBRecord common;
    for (auto _ : state) {
        list.Intersection(&common);
        benchmark::DoNotOptimize(common.GetNAssigned());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Intersection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
