// bench-link: bv_gui_exchange
// Record text out of and into the program: the whole dated catalog of
// 100,000 records written as text, and 10,000 records of present files
// imported as text (read, files checked, display built).
//   BV_BENCH_DIR  where the catalog, the texts and the 10,000 files go
//                 (default /tmp; the files in <dir>/bv_import_files)
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "benchcatalog.h"
#include "benchmain.h"
#include "filechecks.h"
#include "picache.h"
#include "pmainw.h"
#include "recordexchange.h"

namespace {

enum { IMPORTED = 10000 };

std::string Dir()
{
    const char* dir = std::getenv("BV_BENCH_DIR");
    return dir ? dir : "/tmp";
}

std::string FilesDir()
{
    return Dir() + "/bv_import_files";
}

// 10,000 small files and the record text of them, as saveRecords writes it.
void MakeImportText()
{
    mkdir(FilesDir().c_str(), 0700);
    DBRecordList list(&PDBFInfo, 0);
    for (int i = 0; i < IMPORTED; i++) {
        const std::string path = FilesDir() + "/img" + std::to_string(i) + ".raw";
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            std::ofstream(path, std::ios::binary) << "picture " << i;
        DBRecord& r = list.NewRecord();
        recordFileInfo(&r, path.c_str());
        r.SetField(PDBFxsize, 640);
        r.SetField(PDBFysize, 480);
    }
    std::ofstream out(Dir() + "/bv_import.txt", std::ios::binary | std::ios::trunc);
    PDBFInfo.DBFieldID::Write(&out, '\t');
    for (int i = 0; i < list.GetSize(); i++)
        list[i].Write(&out, '\t');
}

void BM_SaveCatalog(benchmark::State& state)
{
    const std::string path = bvbench::catalogPath("bench_recordexchange");
    PContext ctx;
    if (!bvbench::writeDatedCatalog(path, bvbench::addIdentity) ||
        !ctx.OpenDB(path.c_str(), false)) {
        state.SkipWithError("no catalog");
        return;
    }
    const wxString text(Dir() + "/bv_saved_catalog.txt");
    for (auto _ : state)
        benchmark::DoNotOptimize(saveCatalog(text, &ctx));
    ctx.CloseDB();
    bvbench::removeCatalog(path);
}
BENCHMARK(BM_SaveCatalog)->Unit(benchmark::kMillisecond);

void BM_ImportRecordText(benchmark::State& state)
{
    const std::string text = Dir() + "/bv_import.txt";
    for (auto _ : state)
        benchmark::DoNotOptimize(importRecords(text.c_str()));
    state.counters["records"] = gMain->context()->Display().GetSize();
}
BENCHMARK(BM_ImportRecordText)->Unit(benchmark::kMillisecond);

// The controller and the import text exist before any timing starts.
void Prepare()
{
    dmessage_call = bvbench::quietMessages;
    gMain = new PMainWindow;
    gImageChooser = nullptr;
    MakeImportText();
}

} // namespace

int main(int argc, char** argv)
{
    return bvbench::runAfter(Prepare, argc, argv);
}
