// bench-link: bv_gui_exchange bv_testsupport
// One printed page, as the print preview draws it: a US Letter page at
// 600 dpi (5100 by 6600 printer pixels, no margins) of the shared
// 24-megapixel scene (benchdata.h) as a JPEG and as an OpenEXR file,
// turned to fill the page (4400 by 6600 pixels of picture), no caption,
// rendered through the image printout into a page bitmap by the tests'
// print harness. BM_PrintPages20 prints 20 records of print.jpg, a page
// each, at 300 dpi, its counters the resident memory (MiB) after the first
// and the last page and the high-water mark from the first page on, to
// show that memory stays flat. BM_PrintCaptionedPS prints three small
// photos (print_s0.jpg to print_s2.jpg, 320 by 240, as a camera's preview
// folder holds) with their file name, title and caption to a PostScript
// file on US Letter through the toolkit's PostScript printer, fitted to
// the page as printing does by default, upright; its counter the file's
// size in MiB. Needs a display (xvfb-run -a) and the files print.jpg,
// print.exr and print_s*.jpg in $BV_BENCH_DATA, which
// bench/compare_print.sh makes with ImageMagick from the scene's plain
// files.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchdata.h"
#include "benchmemory.h"
#include "benchgui.h"
#include "benchmain.h"
#include "bvprintout.h"
#include "captionlayout.h"
#include "imgreader.h"
#include "picache.h"
#include "pmainw.h"
#include "printoptions.h"
#include "quorvex.h"
#include "support/printharness.h"

namespace {

void makeFiles()
{
    PloadStandardReaders();
    bvbench::makePlainFiles();
    if (!bvbench::exists(bvbench::dataPath("print.jpg")) ||
        !bvbench::exists(bvbench::dataPath("print.exr")) ||
        !bvbench::exists(bvbench::dataPath("print_s2.jpg"))) {
        std::fprintf(stderr, "bench_print: run bench/compare_print.sh to make print.jpg, "
                             "print.exr and print_s*.jpg in %s\n", bvbench::dataDir().c_str());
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

void BM_PrintCaptionedPS(benchmark::State& state)
{
    if (!startPrinting()) {
        state.SkipWithError("no display");
        return;
    }
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    for (int i = 0; i < 3; i++) {
        DBRecord& rec = ctx->Display().NewRecord();
        const std::string name = "print_s" + std::to_string(i) + ".jpg";
        PgrokFile(&rec, bvbench::dataPath(name.c_str()).c_str());
        rec.SetField(PDBfieldIndex(rec, PDBFtitle), ("Title of photo " + std::to_string(i)).c_str());
        rec.SetField(PDBfieldIndex(rec, PDBFcaption), "A caption of a few words below it");
    }
    ctx->SelectNone();
    for (int i = 0; i < 3; i++)
        ctx->Select(i, true);
    PrintOptions& options = PrintOptionsInForce();
    options._captionFlags = CF_FILENAME | CF_TITLE | CF_ALBUM_CAPTION;
    options._bestOrientation = false;
    const std::string ps = bvbench::dataPath("print_captioned.ps");
    for (auto _ : state) {
        BvPrintout printout;
        if (!bvtest::PrintToPostScript(printout, bvtest::LetterPaper(), ps)) {
            state.SkipWithError("the printer failed");
            return;
        }
    }
    struct stat st;
    state.counters["file_MiB"] = stat(ps.c_str(), &st) == 0 ? st.st_size / 1048576.0 : 0;
}

void BM_PrintPageJPEG(benchmark::State& state) { printPage(state, "print.jpg"); }
void BM_PrintPageEXR(benchmark::State& state) { printPage(state, "print.exr"); }

} // namespace

BENCHMARK(BM_PrintPageJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPageEXR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPages20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintCaptionedPS)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bvbench::runAfter(makeFiles, argc, argv);
}
