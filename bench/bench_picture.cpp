// bench-link: bv_picture
// The shared 24-megapixel HDR scene (benchdata.h) as a Radiance picture:
// run-length scanline decode and encode, float reading, and each
// tone-mapping stage on one core. The picture is $BV_BENCH_DATA/photo.hdr,
// written here if no other benchmark made it yet; the peers read it too.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "header.h"
#include "rgbe.h"
#include "tmpack.h"
#include "tonemap.h"

namespace {

using Px = std::array<unsigned char, 4>;
// Lends a row of the vector to the Radiance calls. COLR is an array type, which a vector cannot
// hold, so Px stands in with the same four bytes. The offset counts pixels and must lie inside the
// vector.
COLR *colrs(std::vector<Px> &v, size_t off = 0) { return reinterpret_cast<COLR *>(&v[off]); }
const COLR *colrs(const std::vector<Px> &v, size_t off = 0)
{
    return reinterpret_cast<const COLR *>(&v[off]);
}

using bvbench::kH;
using bvbench::kW;

const std::string &picture()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = bvbench::dataPath("photo.hdr");
    // A picture made earlier is used as it stands; openPicture checks its size.
    if (bvbench::exists(path))
        return path;
    const std::vector<float> px = bvbench::photoFloat();
    // Written under a temporary name and renamed at the end, so a run that stops midway leaves no
    // half-written photo.hdr for later runs to accept.
    const std::string part = bvbench::partName(path);
    FILE *fp = fopen(part.c_str(), "wb");
    if (fp == nullptr) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    newheader("RADIANCE", fp);
    fputformat(COLRFMT, fp);
    // The empty line ends the header; the resolution line must follow it directly, and then the
    // scanlines from the top row down.
    putc('\n', fp);
    fputresolu(PIXSTANDARD, kW, kH, fp);
    for (int y = 0; y < kH; y++)
        fwritescan(reinterpret_cast<const COLOR *>(&px[(size_t)y * kW * 3]), kW, fp);
    // Buffered data may fail to reach the disk only at fclose, so its result is checked first and
    // a failed file is not renamed.
    if (fclose(fp) != 0 || rename(part.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    return path;
}

// Gives the file positioned at its first scanline; the caller closes it. The size check protects
// the callers, whose buffers and loops are fixed at kW by kH.
FILE *openPicture()
{
    FILE *fp = fopen(picture().c_str(), "rb");
    int w, h;
    if (fp == nullptr || getheader(fp, nullptr, nullptr) < 0 ||
        fgetresolu(&w, &h, fp) < 0 || w != kW || h != kH) {
        fprintf(stderr, "bad bench picture\n");
        exit(1);
    }
    return fp;
}

// The whole picture as 4-byte pixels, read once.
const std::vector<Px> &pixels()
{
    // Filled at the first call and kept for the whole run, so callers fetch it before their timed
    // loop.
    static std::vector<Px> px;
    if (px.empty()) {
        px.resize((size_t)kW * kH);
        FILE *fp = openPicture();
        for (int y = 0; y < kH; y++)
            freadcolrs(colrs(px, (size_t)y * kW), kW, fp);
        fclose(fp);
    }
    return px;
}

void BM_RleDecode(benchmark::State &state)
{
    std::vector<Px> row(kW);
    for (auto _ : state) {
        // Opened afresh in each iteration, so opening and header parsing count in the time along
        // with the decoding.
        FILE *fp = openPicture();
        for (int y = 0; y < kH; y++)
            if (freadcolrs(colrs(row), kW, fp) < 0)
                state.SkipWithError("read failed");
        fclose(fp);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_RleDecode)->Unit(benchmark::kMillisecond);

void BM_HdrReadFloat(benchmark::State &state)
{
    // Three floats per pixel for the whole picture, allocated once so that the loop times reading
    // and conversion, not allocation.
    std::vector<float> img((size_t)kW * kH * 3);
    for (auto _ : state) {
        FILE *fp = openPicture();
        for (int y = 0; y < kH; y++)
            if (freadscan(reinterpret_cast<COLOR *>(&img[(size_t)y * kW * 3]), kW, fp) < 0)
                state.SkipWithError("read failed");
        fclose(fp);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_HdrReadFloat)->Unit(benchmark::kMillisecond);

void BM_RleEncode(benchmark::State &state)
{
    const std::vector<Px> &px = pixels();
    for (auto _ : state) {
        // The null device drops the bytes, which leaves the encoding and the buffered writing to
        // be timed but no disk.
        FILE *fp = fopen("/dev/null", "wb");
        for (int y = 0; y < kH; y++)
            fwritecolrs(colrs(px, (size_t)y * kW), kW, fp);
        fclose(fp);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_RleEncode)->Unit(benchmark::kMillisecond);

// State shared by the tone-mapping stage benchmarks: one brightness in ls and three colour bytes
// in cs per pixel. It lives until the program ends, so a benchmark must leave it fit for the next.
struct Converted {
    TMstruct *tms;
    std::vector<TMBrightness> ls;
    std::vector<uint8_t> cs;
};

void convert(Converted &c)
{
    const std::vector<Px> &px = pixels();
    // Resizing does nothing after the first call, so the timed calls do not allocate.
    c.ls.resize(px.size());
    c.cs.resize(3 * px.size());
    for (int y = 0; y < kH; y++) {
        size_t off = (size_t)y * kW;
        // The colour offset is three times the pixel offset: row 2 starts at ls[2 * kW] and cs[6 *
        // kW].
        tmCvColrs(c.tms, &c.ls[off], &c.cs[3 * off], colrs(px, off), kW);
    }
}

// Runs every stage once, in the order they depend on each other: colour space, conversion,
// histogram, mapping. Any stage can then be timed alone, whichever benchmarks are selected.
Converted &converted()
{
    static Converted c{nullptr, {}, {}};
    if (c.tms == nullptr) {
        c.tms = tmInit(TM_F_HCONTR, nullptr, 2.2);
        tmSetSpace(c.tms, stdprims, 179, nullptr);
        convert(c);
        tmAddHisto(c.tms, c.ls.data(), (int)c.ls.size(), 1);
        tmComputeMapping(c.tms, 2.2, 32, 100);
    }
    return c;
}

void BM_TmConvert(benchmark::State &state)
{
    // The first conversion happens here, before timing; the timed ones write the same values
    // again.
    Converted &c = converted();
    for (auto _ : state)
        convert(c);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_TmConvert)->Unit(benchmark::kMillisecond);

void BM_TmHistogram(benchmark::State &state)
{
    Converted &c = converted();
    for (auto _ : state) {
        // Without clearing, each iteration would add the same pixels again. Cleared and refilled,
        // the histogram ends as it began, ready for BM_TmComputeMapping.
        tmClearHisto(c.tms);
        tmAddHisto(c.tms, c.ls.data(), (int)c.ls.size(), 1);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_TmHistogram)->Unit(benchmark::kMillisecond);

void BM_TmComputeMapping(benchmark::State &state)
{
    Converted &c = converted();
    // The mapping is computed from the histogram and not from the pixels, so no pixel rate is
    // reported.
    for (auto _ : state)
        tmComputeMapping(c.tms, 2.2, 32, 100);
}
BENCHMARK(BM_TmComputeMapping)->Unit(benchmark::kMillisecond);

void BM_TmMapPixels(benchmark::State &state)
{
    Converted &c = converted();
    // A separate output keeps the colours in c.cs intact for further iterations and benchmarks.
    std::vector<uint8_t> out(c.cs.size());
    for (auto _ : state)
        tmMapPixels(c.tms, out.data(), c.ls.data(), c.cs.data(), (int)c.ls.size());
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_TmMapPixels)->Unit(benchmark::kMillisecond);

// Everything from the coded picture on disk to 8-bit display values.
void BM_TmWholePicture(benchmark::State &state)
{
    std::vector<Px> row(kW);
    std::vector<TMBrightness> ls((size_t)kW * kH);
    std::vector<uint8_t> cs(3 * ls.size());
    for (auto _ : state) {
        // A new state per iteration starts with an empty histogram; tmDone releases it at the end.
        TMstruct *tms = tmInit(TM_F_HCONTR, nullptr, 2.2);
        FILE *fp = openPicture();
        for (int y = 0; y < kH; y++) {
            size_t off = (size_t)y * kW;
            // One row buffer is enough, since each row is converted before the next is read over
            // it.
            freadcolrs(colrs(row), kW, fp);
            tmCvColrs(tms, &ls[off], &cs[3 * off], colrs(row), kW);
        }
        fclose(fp);
        // The mapping depends on the histogram of the whole picture, so no pixel can be mapped
        // before the last row is converted.
        tmAddHisto(tms, ls.data(), (int)ls.size(), 1);
        tmComputeMapping(tms, 2.2, 32, 100);
        // Maps in place: the colours are overwritten by the display values, which does no harm
        // because the next iteration fills cs again from the file.
        tmMapPixels(tms, cs.data(), ls.data(), cs.data(), (int)ls.size());
        tmDone(tms);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
BENCHMARK(BM_TmWholePicture)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // the picture is made before any timing; each benchmark makes the
    // decoded data it needs before its own timing
    return bvbench::runAfter([] { picture(); }, argc, argv);
}
