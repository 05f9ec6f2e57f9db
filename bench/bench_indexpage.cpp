// bench-link: bv_gui_exchange bv_testsupport
// One index page of 80 thumbnails from a warm thumbnail cache, as the
// print preview draws it: US Letter at 300 dpi, medium (3/4 inch)
// thumbnails, rendered through the index printout into a page bitmap by
// the tests' print harness. Needs a display (xvfb-run -a).
//   BV_INDEX_DIR   the 80 pictures (1500 by 1000 JPEGs cut from the shared
//                  scene), their thumbnail cache and, for ImageMagick
//                  montage, the same thumbnails as JPEG files in thumbs/
//                  with the page's geometry in montage.txt (columns rows
//                  page-width page-height); default /tmp/bv_bench_index.
// The page itself goes to <build>/screenshots/bench-index-page.png.
// Everything is made before any timing, also by --benchmark_list_tests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchgui.h"
#include "benchmain.h"
#include "benchpictures.h"
#include "indexprintout.h"
#include "picache.h"
#include "pmainw.h"
#include "printindexdlg.h"
#include "pthumb.h"
#include "support/printharness.h"

namespace {

const int kRecords = 80;
const int kMedium = 2; // 3/4 inch: the 80 fit one Letter page

std::string indexDir()
{
    const char* d = getenv("BV_INDEX_DIR");
    return d && *d ? d : "/tmp/bv_bench_index";
}

bvtest::PrintPaper paper()
{
    bvtest::PrintPaper letter = bvtest::LetterPaper();
    letter.dpi = 300;
    return letter;
}

void fail(const char* why)
{
    std::fprintf(stderr, "bench_indexpage: %s\n", why);
    std::exit(1);
}

// The toolkit, a main window over a catalog of the 80 pictures, and the
// thumbnail cache in indexDir()/cache.
void showPictures()
{
    if (!bvbench::startMainWindow())
        fail("no display");
    mkdir((indexDir() + "/cache").c_str(), 0755);
    if (!gMain->thumbnailer()->SetCacheDirectory((indexDir() + "/cache").c_str()))
        fail("cannot use the thumbnail cache");
    PContext* ctx = gMain->catalog();
    ctx->Clear(nullptr);
    ctx->SetSource(indexDir().c_str());
    for (int i = 0; i < kRecords; i++)
        PgrokFile(&ctx->Display().NewRecord(),
                  bvbench::smallPicture(indexDir() + "/photos", "i", i).c_str());
    ctx->SelectNone();
    PrintIndex::set_size(kMedium);
}

// Warms the cache with one page and writes the thumbnails the page draws,
// and the page's geometry, for montage.
void writeMontageInput()
{
    BvIndexPrintout printout("Index");
    wxBitmap page;
    if (!bvtest::RenderPage(printout, paper(), 1, &page))
        fail("the index page was not drawn");
    const IndexLayout& l = printout.Layout();
    if (l.pages != 1)
        fail("the 80 thumbnails do not fit one page");
    bvtest::SavePagePng(page, "bench-index-page");
    mkdir((indexDir() + "/thumbs").c_str(), 0755);
    PContext* ctx = gMain->catalog();
    for (int i = 0; i < kRecords; i++) {
        _ImgStruct im = {l.thumbW, l.thumbH, &ICS_sRGB, 0, nullptr, nullptr};
        if (gMain->thumbnailer()->GetThumbnail(&im, ctx->Display()[i]) == 0 || !im.img)
            fail("a thumbnail is missing");
        _ImgWriteBuf wb;
        PsetWriteBuf(&wb, &im);
        wb.info.flags |= IIFquality;
        wb.info.quality = 90;
        const std::string path = bvbench::smallPicture(indexDir() + "/thumbs", "t", i);
        const bool written = IWInterfaceJPEG.writeImage(path.c_str(), &wb) > 0;
        PfreeImage(&im);
        if (!written)
            fail("cannot write a thumbnail");
    }
    FILE* f = std::fopen((indexDir() + "/montage.txt").c_str(), "w");
    if (!f)
        fail("cannot write montage.txt");
    std::fprintf(f, "%d %d %d %d\n", l.columns, l.rows, page.GetWidth(), page.GetHeight());
    std::fclose(f);
}

void makeFiles()
{
    PloadStandardReaders();
    mkdir(indexDir().c_str(), 0755);
    if (!bvbench::makeSmallPictures(indexDir() + "/photos", "i", kRecords))
        std::exit(1);
    showPictures();
    writeMontageInput();
}

void BM_IndexPage80(benchmark::State& state)
{
    int width = 0, height = 0;
    for (auto _ : state) {
        BvIndexPrintout printout("Index");
        wxBitmap page;
        if (!bvtest::RenderPage(printout, paper(), 1, &page)) {
            state.SkipWithError("the page was not drawn");
            return;
        }
        width = page.GetWidth();
        height = page.GetHeight();
    }
    state.counters["page_w"] = width;
    state.counters["page_h"] = height;
}

} // namespace

BENCHMARK(BM_IndexPage80)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(makeFiles, argc, argv); }
