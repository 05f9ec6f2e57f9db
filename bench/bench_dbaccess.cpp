// bench-link: bv_db
// The paged record file with 100,000 catalog-sized records: add and sync,
// reopen, find by identity key, date range search, delete 10% and sync,
// record text export and import.
// bench/compare_dbaccess.sh runs the same work with sqlite3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalogrows.h"
#include "dbaccess.h"
#include "dmessage.h"

namespace {

// The checks below derive their expected counts from this number: 100000 / 25 = 4000 date matches
// and 100000 / 10 = 10000 deletions. A new value has to divide evenly by both, and the date check
// also rests on how row() spreads its dates.
const int kRecords = 100000;

// Field positions, counted from 0, for SetField. They must keep the order of the Field calls in
// define(): a field inserted in one place only would shift every later value into the wrong
// column.
enum { FILE_F, NBYTES_F, HASH_F, DATE_F, SUBJECT_F, ALBUM_F, KEYWORDS_F, RATING_F, WIDTH_F,
       HEIGHT_F, MAKE_F, MODEL_F };

// File, NBytes and HashVal together carry the hash-key flag, and BM_FindByIdentityKey sets just
// these three.
void define(DBHeader* h)
{
    h->Field("File", DBDTstring, "File", DBF_HASHKEY);
    h->Field("NBytes", DBDTint, "Length", DBF_HASHKEY);
    h->Field("HashVal", DBDTint, "Content hash", DBF_HASHKEY);
    h->Field("CapDate", DBDTstring, "Capture date");
    h->Field("Subject", DBDTstring, "Subject");
    h->Field("Album", DBDTstring, "Album", DBF_ARRAY);
    h->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
    h->Field("Rating", DBDTfloat, "Rating");
    h->Field("Width", DBDTint, "Width");
    h->Field("Height", DBDTint, "Height");
    h->Field("Make", DBDTstring, "Camera make");
    h->Field("Model", DBDTstring, "Camera model");
}

// The same values as the awk generator of compare_dbaccess.sh.
using bvbench::Row;
using bvbench::row;

void fill(DBRecord* rec, int i)
{
    const Row r = row(i);
    rec->SetField(FILE_F, r.file.c_str());
    rec->SetField(NBYTES_F, r.nbytes);
    rec->SetField(HASH_F, r.hash);
    rec->SetField(DATE_F, r.date.c_str());
    rec->SetField(SUBJECT_F, r.subject.c_str());
    rec->SetField(ALBUM_F, r.album.c_str());
    // The first pointer refers into r, which lives until fill() returns. The 3 below must match
    // the length of this array.
    const char* words[] = {r.keyword.c_str(), "family", "holiday"};
    rec->SetField(KEYWORDS_F, words, 3);
    rec->SetField(RATING_F, r.rating);
    rec->SetField(WIDTH_F, r.width);
    rec->SetField(HEIGHT_F, r.height);
    rec->SetField(MAKE_F, "Canon");
    rec->SetField(MODEL_F, "Canon EOS 5D Mark IV");
}

int quiet(int cls, const char*, const char*, int)
{
    return cls <= DMCdata ? 0 : DMFkeep | DMFlog | DMFstderr | DMFalert;
}

// The process id keeps simultaneous runs apart, while within one run every call names the same
// file, so each benchmark replaces the file of the one before.
std::string path()
{
    const char* dir = std::getenv("BV_BENCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/bench_dbaccess_" + std::to_string(getpid()) + ".qvc";
}

// One open catalog on path(): fresh starts from an empty file, otherwise what build_file() left is
// reopened. The destructor closes the database while its stream and header still exist.
struct Db {
    explicit Db(bool fresh)
    {
        dmessage_call = quiet;
        if (fresh)
            std::remove(path().c_str());
        // An fstream opened for both in and out does not create a missing file, so an empty one is
        // made first.
        if (!std::ifstream(path()).good())
            std::ofstream(path(), std::ios::binary);
        file.reset(new std::fstream(path(), std::ios::in | std::ios::out | std::ios::binary));
        db.reset(new DBAccess(&header, file.get(), false));
        // Fields are defined only while the header has none, so a header that already has its
        // fields is not given them twice.
        if (header.GetNFields() == 0)
            define(&header);
    }
    ~Db() { db->Close(); }
    // The order matters: members are destroyed last to first, so db goes before the stream and the
    // header it was given pointers to.
    DBHeader header;
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<DBAccess> db;
};

void build_file()
{
    Db d(true);
    std::vector<DBRecord> recs((size_t)kRecords, DBRecord(&d.header));
    for (int i = 0; i < kRecords; i++)
        fill(&recs[(size_t)i], i);
    d.db->AddRecords(recs.data(), kRecords);
    d.db->Sync();
}

void BM_Add100kAndSync(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Db d(true);
        std::vector<DBRecord> recs((size_t)kRecords, DBRecord(&d.header));
        for (int i = 0; i < kRecords; i++)
            fill(&recs[(size_t)i], i);
        // From here the add and the sync are timed, and so are freeing recs and closing d at the
        // end of the pass.
        state.ResumeTiming();
        if (d.db->AddRecords(recs.data(), kRecords) != kRecords || !d.db->Sync())
            state.SkipWithError("add failed");
    }
}
BENCHMARK(BM_Add100kAndSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReopenAndCount(benchmark::State& state)
{
    build_file();
    for (auto _ : state) {
        // Nothing is paused here, so each pass times the opening, the count and the close.
        Db d(false);
        if (d.db->TotalRecords() != kRecords)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ReopenAndCount)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindByIdentityKey(benchmark::State& state)
{
    build_file();
    Db d(false);
    // Counted before the loop, so that whatever the first count costs stays out of the timed
    // searches.
    d.db->TotalRecords();
    int i = 0;
    for (auto _ : state) {
        DBQuery q(&d.header);
        const Row r = row((i++ * 7919) % kRecords);
        q.Low().SetField(FILE_F, r.file.c_str());
        q.Low().SetField(NBYTES_F, r.nbytes);
        q.Low().SetField(HASH_F, r.hash);
        // Equal bounds turn the range query into an exact match on the three key fields.
        q.High() = q.Low();
        // Room for two, so that a duplicate key could show up as a count other than 1 and fail the
        // check.
        DBRecord out[2];
        long pos = 0;
        if (d.db->FindRecords(&q, out, 2, &pos) != 1)
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FindByIdentityKey)->Unit(benchmark::kMicrosecond);

void BM_DateRangeSearch(benchmark::State& state)
{
    build_file();
    Db d(false);
    d.db->TotalRecords();
    std::vector<DBRecord> out(8192);
    for (auto _ : state) {
        DBQuery q(&d.header);
        // The dates are fixed-width text with the year first, so text order is time order and
        // these bounds span the whole of 2010.
        q.Low().SetField(DATE_F, "2010:01:01 00:00:00");
        q.High().SetField(DATE_F, "2010:12:31 23:59:59");
        long pos = 0;
        int found = 0;
        // pos carries the place reached from one call to the next, and the loop ends when a call
        // returns no more. The 4000 expected matches fit in one batch of 8192.
        for (int got; (got = d.db->FindRecords(&q, out.data(), (int)out.size(), &pos)) > 0;)
            found += got;
        if (found != kRecords / 25)
            state.SkipWithError("wrong match count");
    }
}
BENCHMARK(BM_DateRangeSearch)->Unit(benchmark::kMillisecond);

void BM_Delete10PercentAndSync(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Rebuilt for every pass, since the pass before has removed a tenth of the records.
        build_file();
        Db d(false);
        d.db->TotalRecords();
        std::vector<DBRecord> gone((size_t)kRecords / 10, DBRecord(&d.header));
        // Every tenth record is refilled with the values it was added with: 0, 10, 20 and so on to
        // 99990.
        for (int i = 0; i < kRecords / 10; i++)
            fill(&gone[(size_t)i], i * 10);
        state.ResumeTiming();
        if (d.db->DeleteRecords(gone.data(), kRecords / 10) != kRecords / 10 || !d.db->Sync())
            state.SkipWithError("delete failed");
    }
}
BENCHMARK(BM_Delete10PercentAndSync)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string text_path() { return path() + ".txt"; }

// Record text out: the field-name line and one tab-separated line a record.
void BM_ExportText(benchmark::State& state)
{
    build_file();
    Db d(false);
    d.db->TotalRecords();
    for (auto _ : state) {
        std::ofstream out(text_path(), std::ios::binary | std::ios::trunc);
        d.db->Write(&out, '\t');
        // Flushed before the test, so that a failed write of buffered text shows in the stream's
        // state.
        out.flush();
        if (!out)
            state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->Iterations(3);

// Record text in: the exported text read back into a new file and synced.
void BM_ImportText(benchmark::State& state)
{
    {
        // The inner block closes both the catalog and the text file before the loop, which reads
        // the text and replaces the catalog at the same path.
        build_file();
        Db d(false);
        std::ofstream out(text_path(), std::ios::binary | std::ios::trunc);
        d.db->Write(&out, '\t');
    }
    for (auto _ : state) {
        state.PauseTiming();
        Db d(true);
        std::ifstream in(text_path(), std::ios::binary);
        char sep = 0;
        state.ResumeTiming();
        if (d.db->Read(&in, &sep, nullptr) != kRecords || !d.db->Sync())
            state.SkipWithError("import failed");
    }
    std::remove(text_path().c_str());
}
BENCHMARK(BM_ImportText)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Written out instead of BENCHMARK_MAIN so that the catalog left by the last benchmark is removed
// after the run.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(path().c_str());
    return 0;
}
