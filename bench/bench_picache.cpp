// bench-link: bv_pipeline
// Records from image files and finding records' files again.
//   BM_PgrokFile          PgrokFile over 1,000 EXIF-tagged 1600x1200 JPEGs
//   BM_PlocateUnchanged   the silent search over 10,000 unchanged files
//   BM_PlocateMigrated    the folder renamed: one helped search learns the
//                         rule, the rest relocate, a second pass is silent
// Counters: reads and opened files per file (from /proc/self/io), so that
// "unchanged files are not opened" shows in the figures.
//   BV_PICACHE_DIR   folder of the data (default /tmp/bv_bench_picache)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "benchmain.h"
#include "picache.h"

extern char** environ;

namespace {

enum { NJPEGS = 1000, NFILES = 10000, FILE_BYTES = 20000 };

// Read from the environment on each call, so the variable must keep its value for the whole run;
// otherwise the files made in setup and the paths searched later would lie in different folders.
std::string dataDir()
{
    const char* d = getenv("BV_PICACHE_DIR");
    return d ? d : "/tmp/bv_bench_picache";
}

std::string jpegPath(int i) { return dataDir() + "/jpegs/img" + std::to_string(i) + ".jpg"; }
// The folder is a parameter because the same file is known under two paths: folderA/f0.raw is
// folderB/f0.raw while BM_PlocateMigrated has the folder renamed.
std::string plainPath(const std::string& folder, int i)
{
    return dataDir() + "/" + folder + "/f" + std::to_string(i) + ".raw";
}

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Runs a program found through PATH and waits for it. Gives its exit status, or -1 if it could not
// be started or ended by a signal, so 0 alone means success. The strings are taken by value
// because argv needs writable pointers into them.
int run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 1600x1200 picture through our JPEG writer, tagged by exiftool as a
// camera would tag it, then copied under 1,000 names.
void makeJpegs()
{
    // The copies are written in rising order, so the last name stands for the whole set; a run
    // stopped midway leaves it absent and the set is made again.
    if (exists(jpegPath(NJPEGS - 1)))
        return;
    // mkdir makes one level at a time, so the parent comes first. A folder that exists already is
    // fine, which is why the results are ignored.
    mkdir(dataDir().c_str(), 0755);
    mkdir((dataDir() + "/jpegs").c_str(), 0755);
    _ImgStruct im = {1600, 1200, &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        exit(1);
    for (int y = 0; y < im.yres; y++)
        for (int x = 0; x < im.xres; x++) {
            // Rows are rowsize bytes apart, as PnewImage laid them out, and pixels 3 bytes apart.
            uchar* p = im.img + (size_t)y * im.rowsize + 3 * x;
            p[0] = (uchar)(x * 255 / 1600);
            p[1] = (uchar)(y * 255 / 1200);
            // Red and green are smooth ramps, while blue wraps at 256 to give the encoder detail.
            // At x = 100, y = 10 the pixel is 15, 2 and (700 + 130 + 8) & 255 = 70.
            p[2] = (uchar)((x * 7 + y * 13 + (x * y) % 31) & 255);
        }
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    // Picture 0 is both the template and a member of the set, hence the copies start at 1.
    const std::string base = jpegPath(0);
    if (IWInterfaceJPEG.writeImage(base.c_str(), &wb) <= 0)
        exit(1);
    PfreeImage(&im);
    // With -n the values are taken as numbers, so Orientation=6 is the stored code and not a text.
    // The file is changed in place with no backup copy beside it.
    if (run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", "-Make=Canon",
             "-Model=Canon EOS 5D", "-DateTimeOriginal=2009:05:06 07:08:09",
             "-ExposureTime=0.004", "-FNumber=5.6", "-ISO=400", "-FocalLength=50",
             "-XResolution=300", "-YResolution=300", "-ResolutionUnit=2", "-GPSLatitude=33.5",
             "-GPSLatitudeRef=S", "-GPSLongitude=70.25", "-GPSLongitudeRef=W",
             "-Artist=Bench Owner", base}) != 0) {
        std::fprintf(stderr, "bench_picache: exiftool (libimage-exiftool-perl) is needed\n");
        exit(1);
    }
    std::ifstream in(base, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The temporary stream is closed at the end of each statement, so a single file is open at a
    // time. The copies are identical byte for byte and differ in name only.
    for (int i = 1; i < NJPEGS; i++)
        std::ofstream(jpegPath(i), std::ios::binary) << bytes;
}

void makePlainFiles()
{
    if (exists(plainPath("folderA", NFILES - 1)))
        return;
    mkdir((dataDir() + "/folderA").c_str(), 0755);
    std::vector<char> block(FILE_BYTES);
    for (int i = 0; i < NFILES; i++) {
        // The index shifts every byte by 7, so neighbouring files differ although all have one
        // size. Byte 300 of file 2 is 9300 + 14 + 1 = 9315, which is 99 modulo 256. Files 256
        // apart have equal contents.
        for (size_t k = 0; k < block.size(); k++)
            block[k] = char(k * 31 + i * 7 + (k >> 8));
        std::ofstream(plainPath("folderA", i), std::ios::binary).write(block.data(), block.size());
    }
}

// The order matters: makePlainFiles creates folderA only and needs the data folder that makeJpegs
// has made.
void makeData()
{
    makeJpegs();
    makePlainFiles();
}

// Read calls and files opened so far by this process.
struct IoCount {
    // Read system calls, not bytes; stays 0 when /proc/self/io cannot be read.
    long reads = 0;
};
IoCount readIo()
{
    IoCount c;
    std::ifstream io("/proc/self/io");
    std::string key;
    long value;
    // Each line is a name and a number, and the name read here keeps its colon.
    while (io >> key >> value)
        if (key == "syscr:")
            c.reads = value;
    return c;
}

// Without the reads of /proc/self/io itself.
IoCount ioNow()
{
    // Two readings in a row differ by the cost of one reading, which is measured once, before the
    // first count is taken.
    static long own = -1;
    if (own < 0) {
        const long a = readIo().reads;
        own = readIo().reads - a;
    }
    static long taken = 0;
    IoCount c = readIo();
    // Subtracts the cost of the earlier readings, then books this one for the next call. With own
    // = 2 and raw counts 50 and 152, the results are 50 and 150, so the work between took 100
    // reads. Only such differences have a meaning.
    c.reads -= taken;
    taken += own;
    return c;
}

void BM_PgrokFile(benchmark::State& state)
{
    std::vector<std::string> paths;
    for (int i = 0; i < NJPEGS; i++)
        paths.push_back(jpegPath(i));
    for (auto _ : state)
        for (const std::string& p : paths) {
            DBRecord r;
            PgrokFile(&r, p.c_str());
            benchmark::DoNotOptimize(r.GetNAssigned());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * NJPEGS);
}
BENCHMARK(BM_PgrokFile)->Unit(benchmark::kMillisecond);

std::vector<DBRecord> recordsOf(const char* folder)
{
    std::vector<DBRecord> recs(NFILES);
    for (int i = 0; i < NFILES; i++) {
        // The record gets its field layout before recordFileInfo fills it in.
        recs[i].Init(&PDBFInfo, false);
        recordFileInfo(&recs[i], plainPath(folder, i).c_str());
    }
    return recs;
}

void BM_PlocateUnchanged(benchmark::State& state)
{
    const std::vector<DBRecord> recs = recordsOf("folderA");
    char path[PFM_PATHLEN];
    long found = 0, reads = 0;
    for (auto _ : state) {
        const IoCount before = ioNow();
        // Without a helper function the search has nobody to ask. The count runs over all
        // iterations, so the counter below reads 10000 when every file is found unchanged.
        for (const DBRecord& r : recs)
            found += PlocateFile(path, sizeof path, &r) == PLFunchanged;
        reads += ioNow().reads - before.reads;
    }
    state.counters["unchanged"] = double(found) / state.iterations();
    state.counters["reads"] = double(reads) / state.iterations();
    state.SetItemsProcessed(int64_t(state.iterations()) * NFILES);
}
BENCHMARK(BM_PlocateUnchanged)->Unit(benchmark::kMillisecond);

std::string gMovedFirst;
// Plays the user who points at the moved file. It ignores the record and gives the new path of
// file 0, so it is right for recs[0] alone.
bool pointAtMovedFile(char* path, int size, const DBRecord*)
{
    std::snprintf(path, size, "%s", gMovedFirst.c_str());
    return true;
}

void BM_PlocateMigrated(benchmark::State& state)
{
    const std::vector<DBRecord> fresh = recordsOf("folderA");
    const std::string a = dataDir() + "/folderA", b = dataDir() + "/folderB";
    gMovedFirst = plainPath("folderB", 0);
    char path[PFM_PATHLEN];
    double relocated = 0, relocateReads = 0, silentReads = 0, silentFound = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Records made while the files lay in folderA are copied anew, so no relocation from an
        // earlier iteration carries over.
        std::vector<DBRecord> recs(NFILES);
        for (int i = 0; i < NFILES; i++)
            recs[i] = fresh[i];
        // Forgets the rules learned in the previous iteration, which would let the first search do
        // without its helper. The pointer is cleared so that nothing uses the deleted object.
        delete PFMigrations;
        PFMigrations = nullptr;
        if (std::rename(a.c_str(), b.c_str()) != 0)
            state.SkipWithError("cannot rename the folder");
        state.ResumeTiming();
        const IoCount start = ioNow();
        relocated += PlocateFile(path, sizeof path, &recs[0], pointAtMovedFile) == PLFmigrated;
        // These get no helper, so they can be relocated only by what the first search has learned.
        for (int i = 1; i < NFILES; i++)
            relocated += PlocateFile(path, sizeof path, &recs[i], nullptr) == PLFmigrated;
        const IoCount middle = ioNow();
        // Counts the records found as unchanged at their new place, straight after the relocation.
        for (const DBRecord& r : recs)
            silentFound += PlocateFile(path, sizeof path, &r) == PLFunchanged;
        const IoCount end = ioNow();
        relocateReads += middle.reads - start.reads;
        silentReads += end.reads - middle.reads;
        state.PauseTiming();
        // Puts the folder back untimed, for the next iteration and for makePlainFiles in a later
        // run, which looks for folderA.
        std::rename(b.c_str(), a.c_str());
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["relocated"] = relocated / n;
    // Divided by iterations and by files, unlike the other counters, which are totals for one
    // pass: 20,000 reads over 2 iterations give 1 read per file.
    state.counters["reads_per_file"] = relocateReads / n / NFILES;
    state.counters["second_pass_found"] = silentFound / n;
    state.counters["second_pass_reads"] = silentReads / n;
    state.SetItemsProcessed(int64_t(state.iterations()) * NFILES);
}
BENCHMARK(BM_PlocateMigrated)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bvbench::runAfter(makeData, argc, argv); }
