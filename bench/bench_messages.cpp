// bench-link: bv_app_dialogs bv_app
// 10,000 warnings through the message router into its log file and hidden
// log window, beside fprintf and fflush of the same lines. The router needs
// a display: without one the program runs itself again under xvfb-run.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "dialoghost.h"
#include "dmessage.h"
#include "logmessage.h"
#include "support/dialogdoubles.h"

namespace {

// Compares the cost of a warning sent through BvMessager with that of a bare formatted and flushed
// line in a log file at the same path. main makes sure there is a display, starts wx and only then
// runs the benchmarks, since the router's window needs both.
const int kMessages = 10000;
const char kText[] = "Cannot read the exposure time of '/photos/2009/img_0042.jpg'";

std::string logPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/bv_bench_messages.log";
}

void BM_RouterWarnings(benchmark::State& state)
{
    // The log window comes from the dialogs library.
    bvtest::NullDialogHost host;
    installDialogs(&host);
    BvMessager router;
    dmessage_call = Log;
    // Warnings must not also go to the terminal, whose speed would then be part of the
    // measurement.
    for (int& flags : dmessage_class_flags)
        flags &= ~DMFstderr;
    for (auto _ : state) {
        state.PauseTiming();
        router.Setup(logPath(), false);
        state.ResumeTiming();
        for (int i = 0; i < kMessages; ++i)
            dmessage(DMCwarning, kText, "bench_messages.cpp", i);
    }
    // host and router are locals, so the global hooks that could reach them are cleared before
    // they are destroyed.
    dmessage_call = nullptr;
    installDialogs(nullptr);
    state.SetItemsProcessed(state.iterations() * kMessages);
    unlink(logPath().c_str());
}
BENCHMARK(BM_RouterWarnings)->Unit(benchmark::kMillisecond);

// The same lines written with the C library alone, flushed each.
void BM_FprintfFlush(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FILE* fp = std::fopen(logPath().c_str(), "w");
        state.ResumeTiming();
        for (int i = 0; i < kMessages; ++i) {
            char stamp[32];
            const time_t now = time(nullptr);
            struct tm tm;
            // The time is looked up and formatted for each line, so that cost is part of the
            // baseline.
            strftime(stamp, sizeof stamp, "%X", localtime_r(&now, &tm));
            std::fprintf(fp, "%s: Warning: bench_messages.cpp@%d>warning: %s\n", stamp, i, kText);
            std::fflush(fp);
        }
        std::fclose(fp);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    unlink(logPath().c_str());
}
BENCHMARK(BM_FprintfFlush)->Unit(benchmark::kMillisecond);

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
        // argv[0] goes along too, because xvfb-run takes the program to start after its own
        // options. It sets DISPLAY for that program, so the second run skips this branch.
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        // Reached only if execvp fails, since on success it does not return.
        std::perror("xvfb-run (Debian package xvfb)");
        return 1;
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    wxApp::SetInstance(new BenchApp);
    // wx is given only the program name; argc keeps its value, so the benchmark flags are left for
    // Initialize.
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "bench_messages: wx did not start on '%s'\n", display);
        return 1;
    }
    wxTheApp->CallOnInit();
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}
