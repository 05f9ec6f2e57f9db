// The least a program can do to read or write a PIZ half-float RGBA file:
// the OpenEXR library's RGBA interface alone, one thread.  Writing hands
// the library the whole frame in one call.  Beside
// bench_formats_rad_exr it measures what the format library adds.
//   exr_direct read FILE [runs]
//   exr_direct write FILE [runs]      (the shared scene of benchdata.h)
// After one warm-up it prints the fastest run as bench/compare reads it.
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchdata.h"

namespace {

// Rows go through one reused row buffer (y stride 0), the library's
// fastest way here, and come out as a float image, as a reader delivers;
// the output buffer is made once, outside the timing, as the benchmark of
// the format library does.
double readFile(const char* path, std::vector<float>& out)
{
    auto t0 = std::chrono::steady_clock::now();
    Imf::RgbaInputFile in(path, Imf::globalThreadCount());
    const Imath::Box2i dw = in.dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> row((size_t)w);
    out.resize((size_t)3 * w * h);
    in.setFrameBuffer(row.data() - dw.min.x, 1, 0);
    for (int y = 0; y < h; y++) {
        in.readPixels(dw.min.y + y);
        float* o = &out[(size_t)3 * w * y];
        for (int x = 0; x < w; x++) {
            o[3 * x] = row[x].r;
            o[3 * x + 1] = row[x].g;
            o[3 * x + 2] = row[x].b;
        }
    }
    volatile float sink = out[out.size() / 2];
    (void)sink;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The shared scene as floats; the timing covers turning
// it into half-float pixels (in a frame made beforehand) and writing them
// in one call.
double writeFile(const char* path, const std::vector<float>& scene, std::vector<Imf::Rgba>& px)
{
    const int w = bvbench::kW, h = bvbench::kH;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < px.size(); i++)
        px[i] = Imf::Rgba(scene[3 * i], scene[3 * i + 1], scene[3 * i + 2], 1.f);
    Imf::Header hdr(w, h, 1.f, Imath::V2f(0, 0), 1.f, Imf::INCREASING_Y, Imf::PIZ_COMPRESSION);
    {
        Imf::RgbaOutputFile out(path, hdr, Imf::WRITE_RGB, Imf::globalThreadCount());
        out.setFrameBuffer(px.data(), 1, (size_t)w);
        out.writePixels(h);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (strcmp(argv[1], "read") && strcmp(argv[1], "write"))) {
        fprintf(stderr, "usage: %s read|write FILE [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? atoi(argv[3]) : 3;
    double best = 1e30, sum = 0;
    std::vector<float> out;
    try {
        if (argv[1][0] == 'r')
            readFile(argv[2], out); // the warm-up; the output buffer is in place
        else
            out = bvbench::photoFloat();
        std::vector<Imf::Rgba> frame(argv[1][0] == 'w' ? bvbench::kPixels : 0);
        if (argv[1][0] == 'w')
            writeFile(argv[2], out, frame);
        for (int i = 0; i < runs; i++) {
            double ms = argv[1][0] == 'r' ? readFile(argv[2], out) : writeFile(argv[2], out, frame);
            best = ms < best ? ms : best;
            sum += ms;
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    printf("OpenEXR RGBA %s alone: mean %.1f ms\n", argv[1], sum / runs);
    printf("peer: exr_direct %s: %.3f ms (%d runs)\n", argv[1], best, runs);
    return 0;
}
