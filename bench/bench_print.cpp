// bench-link: bv_gui_exchange bv_testsupport
// One printed page, as the print preview draws it: a US Letter page at
// 600 dpi (5100 by 6600 printer pixels, no margins) of the shared
// 24-megapixel scene (benchdata.h) as a JPEG and as an OpenEXR file,
// turned to fill the page (4400 by 6600 pixels of picture), no caption,
// rendered through the image printout into a page bitmap by the tests'
// print harness. Needs a display (xvfb-run -a) and the files print.jpg
// and print.exr in $BV_BENCH_DATA, which bench/compare_print.sh makes with
// ImageMagick from the scene's plain files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "benchdata.h"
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

void printPage(benchmark::State& state, const char* name)
{
    if (!wxTheApp && !bvbench::startToolkit()) {
        state.SkipWithError("no display");
        return;
    }
    static bvtest::NullBrowser browser;
    static bvtest::NullList list;
    static bvbench::QuietFrame* frame = nullptr;
    if (!gMain) {
        gMain = new PMainWindow;
        frame = new bvbench::QuietFrame;
        gMainWindow = frame;
        gMain->SetWindows(frame, &browser, &list);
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

void BM_PrintPageJPEG(benchmark::State& state) { printPage(state, "print.jpg"); }
void BM_PrintPageEXR(benchmark::State& state) { printPage(state, "print.exr"); }

} // namespace

BENCHMARK(BM_PrintPageJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPageEXR)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bvbench::runAfter(makeFiles, argc, argv);
}
