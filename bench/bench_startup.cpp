// bench-link: bv_app_dialogs bv_app
// Start-up of the application to a usable state: the last catalog (the
// 100,000 dated images of bench/benchcatalog.h) open with its value sets
// and timeline, the selector panel's real wx controls filled, the shadow
// catalog (the same 100,000 images) and a warm thumbnail cache holding a
// thumbnail of every image open.
//   BM_StartBrevantoria  StartBrevantoria alone, timed inside the process
//   BM_StartupProcess    the whole process: toolkit, start-up, shutdown
//   BM_LaunchProgram     the program itself as a user sees it: started,
//                        its window mapped, Ctrl-Q typed, ended (the
//                        script $BV_LAUNCH_SCRIPT, bench/launch_once.sh,
//                        on the program beside this benchmark)
// StartBrevantoria runs once per process, so every iteration runs this
// program again as a child (--start-child) with HOME in a temporary
// folder that holds only the preferences, made once per run. The data is
// made once in $BV_BENCH_DATA/startup (default /tmp/bv_bench_data). The
// toolkit needs a display: without DISPLAY the program runs itself again
// under xvfb-run -a.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/listbox.h>
#include <wx/treectrl.h>

#include "benchcatalog.h"
#include "benchdata.h"
#include "benchgui.h"
#include "benchmain.h"
#include "bv_select.h"
#include "bvcompat.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "main.h"
#include "pmainw.h"
#include "preference.h"
#include "pthumb.h"
#include "system.h"
#include "writejpeg.h"

namespace {

const char kChildFlag[] = "--start-child";
const int kSheets = (bvbench::kCatalogRecords + 5) / 6;

std::string dataFolder() { return bvbench::dataDir() + "/startup"; }
std::string catalogPath() { return dataFolder() + "/Dated.qvc"; }
std::string shadowPath() { return dataFolder() + "/Shadow.qvc"; }
std::string thumbFolder() { return dataFolder() + "/thumbs"; }
std::string readyMark() { return dataFolder() + "/complete"; }

// The identity of image i, shared by its catalog, shadow and thumbnail
// records.
bool writeShadowCatalog()
{
    bvbench::removeCatalog(shadowPath());
    PContext ctx;
    if (!ctx.ShadowDB(shadowPath().c_str()))
        return false;
    DBRecordList all(&PDBFInfo, 0);
    for (int i = 0; i < bvbench::kCatalogRecords; i++) {
        DBRecord& r = all.NewRecord();
        r = bvbench::datedPhoto(&PDBFInfo, i);
        bvbench::addIdentity(&r, i);
    }
    const bool ok = ctx.AddShadowList(all) == bvbench::kCatalogRecords;
    ctx.ShadowDB(nullptr);
    return ok;
}

// One grey contact sheet; every sheet of the cache is a link to it (the
// sheets are not read at start-up, only the thumbnail database).
long writeSheet(const std::string& path)
{
    _ImgStruct im = {PThumbNCols * PThumbCell, PThumbNRows * PThumbCell, &ICS_sRGB, 0,
                     nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return 0;
    const uchar grey[3] = {127, 127, 127};
    PclearImage(&im, grey);
    _ImgWriteBuf wb;
    long length = 0;
    if (PsetWriteBuf(&wb, &im)) {
        wb.info = defImgInfo;
        wb.info.flags = IIFquality;
        wb.info.quality = PThumbQuality;
        length = IWInterfaceJPEG.writeImage(path.c_str(), &wb) > 0 ? 1 : 0;
    }
    PfreeImage(&im);
    struct stat st;
    return length && stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
}

bool linkSheet(const std::string& first, int sheet)
{
    char path[PThumbDirLen + 32];
    if (!PcontactName(path, sizeof path, thumbFolder().c_str(), sheet))
        return false;
    if (link(first.c_str(), path) == 0)
        return true;
    std::ifstream in(first, std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    out << in.rdbuf();
    return (bool)out;
}

// The thumbnail database: image i in cell i % 6 of sheet i / 6 + 1.
bool writeThumbnailDatabase(long sheetLength)
{
    const std::string path = thumbFolder() + "/" + QuorvexThumbnailDBFile;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    PTDBHeader header;
    DBAccess db;
    if (!db.Init(&header, &f, false))
        return false;
    DBRecordList all(&header, 0);
    for (int i = 0; i < bvbench::kCatalogRecords; i++) {
        const int k = i % 6;
        const int rect[4] = {(k % 3) * PThumbCell, (k / 3) * PThumbCell,
                             (k % 3) * PThumbCell + PThumbCell, (k / 3) * PThumbCell + 240};
        const int inSheet = i / 6 + 1 < kSheets ? 6 : bvbench::kCatalogRecords - (kSheets - 1) * 6;
        DBRecord& r = all.NewRecord();
        r.SetField(PTDBFnbytes, bvbench::imageLength(i));
        r.SetField(PTDBFhashval, bvbench::imageHash(i));
        r.SetField(PTDBFimageid, i / 6 + 1);
        r.SetField(PTDBFimagebytes, PTshareBytes(sheetLength, inSheet, k));
        r.SetField(PTDBFrectangle, rect, 4);
        r.SetField(PTDBFlastuse, PThumbMinute());
    }
    const bool ok = db.AddRecordList(all) == bvbench::kCatalogRecords && db.Close();
    header.Attach(nullptr, true);
    return ok;
}

bool writeThumbnailCache()
{
    mkdir(thumbFolder().c_str(), 0755);
    char first[PThumbDirLen + 32];
    PcontactName(first, sizeof first, thumbFolder().c_str(), 1);
    const long length = writeSheet(first);
    if (length <= 0)
        return false;
    for (int sheet = 2; sheet <= kSheets; sheet++)
        if (!linkSheet(first, sheet))
            return false;
    return writeThumbnailDatabase(length);
}

// The catalog, shadow catalog and thumbnail cache, made where missing.
void makeData()
{
    if (bvbench::exists(readyMark()))
        return;
    dmessage_call = [](int, const char*, const char*, int) { return 0xff; };
    std::fprintf(stderr, "making the start-up data in %s (once)\n", dataFolder().c_str());
    std::string rm = "rm -rf '" + dataFolder() + "'";
    if (std::system(rm.c_str()) != 0 || mkdir(dataFolder().c_str(), 0755) != 0 ||
        !bvbench::writeDatedCatalog(catalogPath(), bvbench::addIdentity) || !writeShadowCatalog() ||
        !writeThumbnailCache() || !std::ofstream(readyMark()).put('\n')) {
        std::fprintf(stderr, "cannot make the start-up data in %s\n", dataFolder().c_str());
        std::exit(1);
    }
}

// ------------------------------------------------------------ the parent

// A home folder whose preferences reopen the catalog, with the shadow
// catalog and thumbnail cache (no size limit) of the data folder.
std::string makeHome()
{
    char name[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(name)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string base = std::string(name) + "/.brevantoria";
    FreePreferences();
    BuildPreferenceLinks();
    gStartupOption = 1;
    gPrefLink->FindVar("StartupOption")->SetNValues(1);
    gPrefLink->FindVar("RecentCatalog")->InsertSVal(catalogPath().c_str(), 0);
    strlcpy(gShadowCatalog, shadowPath().c_str(), sizeof gShadowCatalog);
    gPrefLink->FindVar("ShadowCatalog")->SetNValues(1);
    strlcpy(Preferences::thumbCacheDir, (thumbFolder() + "/").c_str(),
            sizeof Preferences::thumbCacheDir);
    gPrefLink->FindVar("ThumbnailCacheDirectory")->SetNValues(1);
    Preferences::thumbCacheMegs = 0;
    gPrefLink->FindVar("ThumbnailCacheMegs")->SetNValues(1);
    const std::string text = PreferenceText();
    FreePreferences();
    mkdir(base.c_str(), 0755);
    mkdir((base + "/Preferences").c_str(), 0755);
    std::ofstream(base + "/Preferences/Brevantoria") << text;
    return name;
}

struct Home {
    std::string path = makeHome();
    ~Home()
    {
        std::string rm = "rm -rf '" + path + "'";
        if (std::system(rm.c_str()) != 0)
            std::fprintf(stderr, "cannot remove %s\n", path.c_str());
    }
};

std::string self;

// Runs one child start-up; false when it failed. started: milliseconds
// of StartBrevantoria; whole: milliseconds of the whole process.
bool runChild(const std::string& home, double* started, double* whole)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("HOME", home.c_str(), 1);
        execl(self.c_str(), self.c_str(), kChildFlag, (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *whole = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                 .count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "started %lf", started) == 1;
}

const Home& home()
{
    static Home made;
    return made;
}

void startups(benchmark::State& state, bool wholeProcess)
{
    const std::string& folder = home().path;
    for (auto _ : state) {
        double started = 0, whole = 0;
        if (!runChild(folder, &started, &whole)) {
            state.SkipWithError("the start-up child failed (see its messages above)");
            return;
        }
        state.SetIterationTime((wholeProcess ? whole : started) / 1000);
    }
}

void BM_StartBrevantoria(benchmark::State& state) { startups(state, false); }
BENCHMARK(BM_StartBrevantoria)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StartupProcess(benchmark::State& state) { startups(state, true); }
BENCHMARK(BM_StartupProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One launch of program with HOME set; its milliseconds, or -1 when it
// failed.
double launchOnce(const char* script, const std::string& program)
{
    const std::string& folder = home().path; // made here, not in the child
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", folder.c_str(), 1);
        execlp("sh", "sh", script, program.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
        .count();
}

void BM_LaunchProgram(benchmark::State& state)
{
    const char* script = std::getenv("BV_LAUNCH_SCRIPT");
    const std::string program = self.substr(0, self.rfind('/') + 1) + "brevantoria";
    if (!script || access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("needs BV_LAUNCH_SCRIPT (bench/launch_once.sh) and the program "
                            "built beside this benchmark");
        return;
    }
    for (auto _ : state) {
        const double ms = launchOnce(script, program);
        if (ms < 0) {
            state.SkipWithError("the program did not start, map its window and end on Ctrl-Q");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
    std::ifstream log(home().path + "/.brevantoria/Logs/Brevantoria.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.find("Reopened catalog '" + catalogPath() + "'") == std::string::npos)
        state.SkipWithError("the program did not reopen the dated catalog (see its log)");
}
BENCHMARK(BM_LaunchProgram)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the child

// The selector panel's controls with the main frame's styles.
void attachSelectors(wxFrame* frame)
{
    gContext.timeline_tab().set_tree(new wxTreeCtrl(
        frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
        wxTR_HIDE_ROOT | wxTR_MULTIPLE | wxTR_HAS_BUTTONS));
    for (int i = 0; i < PSI_COUNT; i++)
        gContext.tab(PSI(i)).set_lb(new wxListBox(frame, wxID_ANY, wxDefaultPosition,
                                                  wxDefaultSize, 0, nullptr,
                                                  wxLB_SORT | wxLB_EXTENDED));
}

// What makes the start-up usable, each on standard error when missing.
bool usable()
{
    PContext* ctx = gMain->catalog();
    PThumbnailerStats stats;
    const struct {
        bool ok;
        const char* what;
    } checks[] = {
        {ctx->Ready() && !ctx->ReadOnly(), "the catalog is open for writing"},
        {ctx->GetDB()->TotalRecords() == bvbench::kCatalogRecords, "every catalog record"},
        {ctx->timeline.FirstEvent() != nullptr, "the timeline"},
        {ctx->subjects.GetSize() == 6, "the six subjects"},
        {gContext.subj_tab().list().GetCount() == 6, "the subject selector filled"},
        {ctx->ShadowReady(), "the shadow catalog"},
        {gMain->thumbnailer()->GetCacheStats(&stats) && stats.nthumbs == bvbench::kCatalogRecords,
         "every thumbnail in the open cache"},
    };
    bool all = true;
    for (const auto& c : checks)
        if (!c.ok) {
            std::fprintf(stderr, "start-up not usable: missing %s\n", c.what);
            all = false;
        }
    return all;
}

int childMain()
{
    alarm(120); // a dialog nobody answers must not hang the benchmark
    if (!bvbench::startToolkit()) {
        std::fprintf(stderr, "the toolkit did not start on '%s'\n", std::getenv("DISPLAY"));
        return 1;
    }
    auto* frame = new bvbench::QuietFrame;
    auto* browser = new bvtest::NullBrowser;
    attachSelectors(frame);
    gMainWindow = frame;
    gMain = new PMainWindow;
    gMain->SetWindows(frame, browser, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    StartBrevantoria();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const bool ok = usable();
    ExitBrevantoria();
    delete gMain;
    gMain = nullptr;
    if (!ok)
        return 1;
    std::printf("started %.3f\n", ms);
    std::fflush(stdout);
    return 0;
}

// Without a display the whole run goes under xvfb-run.
int underXvfb(int argc, char** argv)
{
    std::vector<char*> args;
    static char xvfb[] = "xvfb-run", auto_[] = "-a";
    args.push_back(xvfb);
    args.push_back(auto_);
    for (int i = 0; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "no DISPLAY and no xvfb-run (Debian package xvfb)\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0)
        std::_Exit(childMain());
    if (!std::getenv("DISPLAY"))
        return underXvfb(argc, argv);
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self = n > 0 ? std::string(path, (size_t)n) : argv[0];
    return bvbench::runAfter(makeData, argc, argv);
}
