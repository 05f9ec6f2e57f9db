// bench-link: bv_formats
// 24-bit Windows bitmaps of the shared 24-megapixel scene (benchdata.h):
// reading the whole picture through the BMP reader record, and writing it
// through the picture library's encoder. photo.bmp is made in
// $BV_BENCH_DATA before any timing, for bench/compare_bmp.sh's peers too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "readbmp.h"

namespace {

using bvbench::kH;
using bvbench::kW;

int putByte(int c, void* fp) { return std::putc(c, static_cast<FILE*>(fp)); }
int seekTo(long pos, void* fp) { return std::fseek(static_cast<FILE*>(fp), pos, SEEK_SET); }

// Writes top-down RGB pixels as a bottom-up 24-bit BMP; false on failure.
bool writeBmp(const std::string& path, const std::vector<uint8_t>& px)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    BMPEncoder* bw = BMPopenWriter(putByte, seekTo, fp, BMPtruecolorHeader(kW, kH, 0));
    bool ok = bw != nullptr;
    for (int r = 0; ok && r < kH; r++) {
        const int y = bw->info->topDown ? r : kH - 1 - r;
        const uint8_t* src = &px[(size_t)y * kW * 3];
        for (int x = 0; x < kW; x++) { // BMP keeps blue first
            bw->scanline[3 * x] = src[3 * x + 2];
            bw->scanline[3 * x + 1] = src[3 * x + 1];
            bw->scanline[3 * x + 2] = src[3 * x];
        }
        ok = BMPwriteScanline(bw) == BIR_OK;
    }
    BMPfreeWriter(bw);
    return std::fclose(fp) == 0 && ok;
}

void makeFiles()
{
    const std::string path = bvbench::dataPath("photo.bmp"), part = bvbench::partName(path);
    if (!bvbench::exists(path) &&
        (!writeBmp(part, bvbench::photo8()) || std::rename(part.c_str(), path.c_str()) != 0)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void BM_ReadBMP24(benchmark::State& state)
{
    const std::string path = bvbench::dataPath("photo.bmp");
    std::vector<uint8_t> buf(bvbench::kPixels * 3, 1); // paged in before the timing
    for (auto _ : state) {
        _ImgReader* r = BMopen(path.c_str());
        if (r == nullptr) {
            state.SkipWithError("cannot open");
            return;
        }
        _ImgReadBuf rb;
        rb.cs = ICS_sRGB;
        rb.rect = {0, kW, 0, kH};
        rb.subsample = 1;
        rb.buf = buf.data();
        if (BMreadRec(r, &rb) != 0 || rb.buf != buf.data())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buf.data());
        BMclose(r);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)bvbench::kPixels);
}

void BM_WriteBMP24(benchmark::State& state)
{
    const std::vector<uint8_t> px = bvbench::photo8();
    const std::string path = bvbench::dataPath("out_photo.bmp");
    for (auto _ : state)
        if (!writeBmp(path, px))
            state.SkipWithError("write failed");
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * (int64_t)bvbench::kPixels);
}

} // namespace

BENCHMARK(BM_ReadBMP24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBMP24)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(makeFiles, argc, argv); }
