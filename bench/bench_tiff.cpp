// bench-link: bv_formats
// Reading 24-megapixel TIFF files (LZW 8-bit RGB, 32-bit and 24-bit LogLuv)
// in their own encoding and tone-mapped to 8 bits, and writing them.
// The files are made on first use in $BV_TIFF_DIR (default /tmp/bv_bench_tiff).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "readtiff.h"
#include "writetiff.h"

namespace {

const int kW = 6000, kH = 4000;

std::string Dir()
{
    const char* d = std::getenv("BV_TIFF_DIR");
    std::string dir = d ? d : "/tmp/bv_bench_tiff";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A photograph-like picture: smooth gradients with fine texture.
std::vector<uint8_t> Rgb8()
{
    std::vector<uint8_t> px((size_t)kW * kH * 3);
    uint32_t seed = 1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int n = (int)(seed >> 28) - 8;
            uint8_t* p = &px[((size_t)y * kW + x) * 3];
            p[0] = (uint8_t)std::min(255, std::max(0, x * 255 / kW + n));
            p[1] = (uint8_t)std::min(255, std::max(0, y * 255 / kH + n));
            p[2] = (uint8_t)std::min(255, std::max(0, 128 + n * 2));
        }
    return px;
}

std::vector<float> RgbFloat()
{
    std::vector<float> px((size_t)kW * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float l = std::pow(10.0f, 4.0f * x / kW - 2.0f) * (1.0f + 0.3f * std::sin(y * 0.01f));
            float* p = &px[((size_t)y * kW + x) * 3];
            p[0] = l * (0.8f + 0.4f * y / kH);
            p[1] = l;
            p[2] = l * (1.2f - 0.4f * y / kH);
        }
    return px;
}

long Write(const std::string& path, const _ImgColorSpace* cs, const void* px, int quality)
{
    _ImgWriteBuf wb;
    wb.xres = kW;
    wb.yres = kH;
    wb.rowsize = kW * ImgPixelSize(cs);
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.info.quality = quality;
    wb.info.flags |= IIFquality;
    wb.img = (const uchar*)px;
    return TiffWriteImage(path.c_str(), &wb);
}

std::string File(const char* name)
{
    std::string path = Dir() + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return path;
    if (std::string(name) == "lzw8.tif") {
        std::vector<uint8_t> px = Rgb8();
        Write(path, &ICS_sRGB, px.data(), 90);
    } else {
        std::vector<float> px = RgbFloat();
        Write(path, &ICS_RGB709, px.data(), std::string(name) == "luv24.tif" ? 50 : 90);
    }
    return path;
}

// Reads the whole picture in one request into a buffer made (and paged
// in) before the timing.
void ReadWhole(benchmark::State& state, const char* name, const _ImgColorSpace* want)
{
    std::string path = File(name);
    _ImgReader* probe = TRopen(path.c_str());
    if (probe == nullptr) {
        state.SkipWithError("cannot open");
        return;
    }
    _ImgColorSpace cs = want ? *want : probe->cs;
    TRclose(probe);
    std::vector<uint8_t> buf((size_t)kW * kH * ImgPixelSize(&cs), 1);
    for (auto _ : state) {
        _ImgReader* r = TRopen(path.c_str());
        _ImgReadBuf rb;
        rb.cs = cs;
        rb.rect = {0, kW, 0, kH};
        rb.subsample = 1;
        rb.buf = buf.data();
        if (r == nullptr || TRreadRec(r, &rb) != 0 || rb.buf != buf.data())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buf.data());
        TRclose(r);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

void BM_ReadLZW8(benchmark::State& s) { ReadWhole(s, "lzw8.tif", nullptr); }
void BM_ReadLogLuv32Float(benchmark::State& s) { ReadWhole(s, "luv32.tif", nullptr); }
void BM_ReadLogLuv24Float(benchmark::State& s) { ReadWhole(s, "luv24.tif", nullptr); }
void BM_ReadLogLuv32To8(benchmark::State& s) { ReadWhole(s, "luv32.tif", &ICS_sRGB); }
void BM_ReadLogLuv24To8(benchmark::State& s) { ReadWhole(s, "luv24.tif", &ICS_sRGB); }

void BM_WriteLZW8(benchmark::State& state)
{
    std::vector<uint8_t> px = Rgb8();
    std::string path = Dir() + "/out_lzw8.tif";
    for (auto _ : state)
        benchmark::DoNotOptimize(Write(path, &ICS_sRGB, px.data(), 90));
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

} // namespace

BENCHMARK(BM_ReadLZW8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv32Float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv24Float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv32To8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv24To8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLZW8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
