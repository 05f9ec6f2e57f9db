// bench-link: bv_gui_exchange bv_testsupport
// One printed page, as the print preview draws it: a US Letter page at
// 600 dpi (5100 by 6600 printer pixels, no margins) of the shared
// 24-megapixel scene (benchdata.h) as a JPEG and as an OpenEXR file,
// turned to fill the page (4400 by 6600 pixels of picture), no caption,
// rendered through the image printout into a page bitmap by the tests'
// print harness. BM_PrintPages20 prints 20 records of print.jpg, a page
// each, at 300 dpi, its counters the resident memory (MiB) after the first
// and the last page and the high-water mark from the first page on, to
// show that memory stays flat. Needs a display (xvfb-run -a) and the files print.jpg
// and print.exr in $BV_BENCH_DATA, which bench/compare_print.sh makes with
// ImageMagick from the scene's plain files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "benchdata.h"
#include "benchmemory.h"
#include "benchgui.h"
#include "benchmain.h"
#include "bvprintout.h"
#include "imgreader.h"
#include "picache.h"
#include "pmainw.h"
#include "support/printharness.h"

namespace {

void makeFiles()
{
    PloadStandardReaders();
    bvbench::makePlainFiles();
    if (!bvbench::exists(bvbench::dataPath("print.jpg")) ||
        !bvbench::exists(bvbench::dataPath("print.exr"))) {
        std::fprintf(stderr, "bench_print: run bench/compare_print.sh to make print.jpg and "
                             "print.exr in %s\n", bvbench::dataDir().c_str());
        std::exit(1);
    }
}

// The main window over a quiet frame, once; false without a display.
bool startPrinting()
{
    if (!wxTheApp && !bvbench::startToolkit())
        return false;
    static bvtest::NullBrowser browser;
    static bvtest::NullList list;
    static bvbench::QuietFrame* frame = nullptr;
    if (!gMain) {
        gMain = new PMainWindow;
        frame = new bvbench::QuietFrame;
        gMainWindow = frame;
        gMain->SetWindows(frame, &browser, &list);
    }
    return true;
}

void printPage(benchmark::State& state, const char* name)
{
    if (!startPrinting()) {
        state.SkipWithError("no display");
        return;
    }
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    PgrokFile(&ctx->Display().NewRecord(), bvbench::dataPath(name).c_str());
    ctx->SelectNone();
    ctx->Select(0, true);
    bvtest::PrintPaper letter = bvtest::LetterPaper();
    letter.dpi = 600;
    for (auto _ : state) {
        BvPrintout printout;
        wxBitmap page;
        if (!bvtest::RenderPage(printout, letter, 1, &page) ||
            printout.LastPlan().place.IsEmpty()) {
            state.SkipWithError("the page was not drawn");
            return;
        }
    }
}

void BM_PrintPages20(benchmark::State& state)
{
    if (!startPrinting()) {
        state.SkipWithError("no display");
        return;
    }
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    for (int i = 0; i < 20; i++)
        PgrokFile(&ctx->Display().NewRecord(), bvbench::dataPath("print.jpg").c_str());
    ctx->SelectNone();
    for (int i = 0; i < 20; i++)
        ctx->Select(i, true);
    bvtest::PrintPaper letter = bvtest::LetterPaper();
    letter.dpi = 300;
    double first = 0;
    for (auto _ : state) {
        BvPrintout printout;
        for (int p = 1; p <= 20; p++) {
            wxBitmap page;
            if (!bvtest::RenderPage(printout, letter, p, &page)) {
                state.SkipWithError("a page was not drawn");
                return;
            }
            if (p == 1) {
                first = bvbench::statusMiB("VmRSS");
                bvbench::resetPeak();
            }
        }
    }
    state.counters["first"] = first;
    state.counters["last"] = bvbench::statusMiB("VmRSS");
    state.counters["peak"] = bvbench::statusMiB("VmHWM");
}

void BM_PrintPageJPEG(benchmark::State& state) { printPage(state, "print.jpg"); }
void BM_PrintPageEXR(benchmark::State& state) { printPage(state, "print.exr"); }

} // namespace

BENCHMARK(BM_PrintPageJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPageEXR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPages20)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bvbench::runAfter(makeFiles, argc, argv);
}
