// bench-link: bv_formats
// Reading and writing 24-megapixel TIFF files of the shared test scene
// (benchdata.h): LZW 8-bit RGB, uncompressed 16-bit RGB, uncompressed
// 32-bit float RGB, 32-bit and 24-bit LogLuv; LogLuv also read
// tone-mapped to 8 bits. The files are made in $BV_BENCH_DATA before any
// timing, for bench/compare_tiff.sh's peers too.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "readtiff.h"
#include "writetiff.h"

namespace {

using bvbench::kH;
using bvbench::kW;

// 16-bit sRGB-coded RGB, as a scanner or raw converter delivers.
const _ImgColorSpace& rgb16()
{
    // A function-local static is built on the first call, so kRgb16 below can take its address
    // while the file's constants are still being initialised, and the address stays valid until
    // exit.
    static _ImgColorSpace cs = [] {
        _ImgColorSpace c = ICS_sRGB;
        c.dtype = IDTushort;
        return c;
    }();
    return cs;
}

// One row drives both directions: the pixels handed to Write must be laid out as cs says, and the
// read benchmarks find the file by the same name.
struct Kind {
    const char* file;
    const _ImgColorSpace* cs;
    int quality; // picks the encoding: LZW below 100, LogLuv 24 at 50 or less
};

const Kind kLzw8 = {"lzw8.tif", &ICS_sRGB, 90};
const Kind kRgb16 = {"rgb16.tif", &rgb16(), 90};
const Kind kFloat = {"float.tif", &ICS_RGB709, 100};
const Kind kLuv32 = {"luv32.tif", &ICS_RGB709, 90};
const Kind kLuv24 = {"luv24.tif", &ICS_RGB709, 50};

long Write(const std::string& path, const Kind& k, const void* px)
{
    _ImgWriteBuf wb;
    wb.xres = kW;
    wb.yres = kH;
    // Bytes per row with no padding, so px must be tightly packed: three 8-bit channels give 3 *
    // kW, three floats 12 * kW.
    wb.rowsize = kW * ImgPixelSize(k.cs);
    wb.pixaspect = 1;
    wb.csp = k.cs;
    // The defaults go in first, because this assignment would overwrite a quality or flag set
    // earlier.
    wb.info = defImgInfo;
    wb.info.quality = k.quality;
    wb.info.flags |= IIFquality;
    wb.img = (const uchar*)px;
    return TiffWriteImage(path.c_str(), &wb);
}

void MakeFile(const Kind& k, const void* px)
{
    const std::string path = bvbench::dataPath(k.file), part = bvbench::partName(path);
    // MakeFiles takes a file under its final name as finished, so the picture gets that name only
    // after a complete write; an interrupted run leaves just the part file.
    if (Write(part, k, px) <= 0 || std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void MakeFiles()
{
    // Only existence is checked, so after changing a Kind's quality or colour space the old file
    // must be deleted to be made anew.
    auto missing = [](const Kind& k) { return !bvbench::exists(bvbench::dataPath(k.file)); };
    if (missing(kLzw8))
        MakeFile(kLzw8, bvbench::photo8().data());
    if (missing(kRgb16))
        MakeFile(kRgb16, bvbench::photo16().data());
    // The three float kinds share one scene, built once if at least one of their files is missing.
    if (missing(kFloat) || missing(kLuv32) || missing(kLuv24)) {
        const std::vector<float> px = bvbench::photoFloat();
        for (const Kind* k : {&kFloat, &kLuv32, &kLuv24})
            if (missing(*k))
                MakeFile(*k, px.data());
    }
}

// Reads the whole picture in one request into a buffer made (and paged
// in) before the timing.
void ReadWhole(benchmark::State& state, const Kind& k, const _ImgColorSpace* want)
{
    const std::string path = bvbench::dataPath(k.file);
    _ImgReader* probe = TRopen(path.c_str());
    if (probe == nullptr) {
        state.SkipWithError("cannot open");
        return;
    }
    // Copied before TRclose, since the probe's own colour space may not be used once the reader is
    // closed.
    _ImgColorSpace cs = want ? *want : probe->cs;
    TRclose(probe);
    std::vector<uint8_t> buf(bvbench::kPixels * ImgPixelSize(&cs), 1);
    for (auto _ : state) {
        // Opening and closing are timed along with the decoding.
        _ImgReader* r = TRopen(path.c_str());
        _ImgReadBuf rb;
        rb.cs = cs;
        rb.rect = {0, kW, 0, kH};
        rb.subsample = 1;
        rb.buf = buf.data();
        // A reader that leaves a different pointer in rb.buf has not filled the prepared buffer,
        // so that counts as a failure too.
        if (r == nullptr || TRreadRec(r, &rb) != 0 || rb.buf != buf.data())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buf.data());
        TRclose(r);
    }
    // Items are pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * (int64_t)bvbench::kPixels);
}

template <class T>
void WriteWhole(benchmark::State& state, const Kind& k, const std::vector<T>& px)
{
    // The prefix gives out_lzw8.tif for lzw8.tif, which keeps the read benchmarks' input from
    // being overwritten or removed below.
    const std::string path = bvbench::dataPath("out_") + k.file;
    for (auto _ : state)
        if (Write(path, k, px.data()) <= 0)
            state.SkipWithError("write failed");
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * (int64_t)bvbench::kPixels);
}

void BM_ReadLZW8(benchmark::State& s) { ReadWhole(s, kLzw8, nullptr); }
void BM_Read16(benchmark::State& s) { ReadWhole(s, kRgb16, nullptr); }
void BM_ReadFloat32(benchmark::State& s) { ReadWhole(s, kFloat, nullptr); }
void BM_ReadLogLuv32Float(benchmark::State& s) { ReadWhole(s, kLuv32, nullptr); }
void BM_ReadLogLuv24Float(benchmark::State& s) { ReadWhole(s, kLuv24, nullptr); }
// Naming an 8-bit space makes the reader's conversion part of the measured time; nullptr above
// keeps the file's own space.
void BM_ReadLogLuv32To8(benchmark::State& s) { ReadWhole(s, kLuv32, &ICS_sRGB); }
void BM_ReadLogLuv24To8(benchmark::State& s) { ReadWhole(s, kLuv24, &ICS_sRGB); }

// The scene is built as an argument, before WriteWhole starts its loop, so making it is not timed.
void BM_WriteLZW8(benchmark::State& s) { WriteWhole(s, kLzw8, bvbench::photo8()); }
void BM_Write16(benchmark::State& s) { WriteWhole(s, kRgb16, bvbench::photo16()); }
void BM_WriteFloat32(benchmark::State& s) { WriteWhole(s, kFloat, bvbench::photoFloat()); }
void BM_WriteLogLuv32(benchmark::State& s) { WriteWhole(s, kLuv32, bvbench::photoFloat()); }
void BM_WriteLogLuv24(benchmark::State& s) { WriteWhole(s, kLuv24, bvbench::photoFloat()); }

} // namespace

// Wall-clock time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_ReadLZW8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloat32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv32Float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv24Float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv32To8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLogLuv24To8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLZW8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFloat32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLogLuv32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLogLuv24)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bvbench::runAfter(MakeFiles, argc, argv); }
