// The least a program can do to read or write a PIZ half-float RGBA file:
// the OpenEXR library's RGBA interface alone, one thread.  Beside
// bench_formats_rad_exr it measures what the format library adds.
//   exr_direct read FILE [runs]
//   exr_direct write FILE [runs]      (6000 x 4000 pixels)
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double readFile(const char* path)
{
    auto t0 = std::chrono::steady_clock::now();
    Imf::RgbaInputFile in(path, Imf::globalThreadCount());
    const Imath::Box2i dw = in.dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px((size_t)w * h);
    in.setFrameBuffer(px.data() - dw.min.x - (size_t)dw.min.y * w, 1, (size_t)w);
    in.readPixels(dw.min.y, dw.max.y);
    // hand the pixels on as floats, as a reader would
    std::vector<float> out((size_t)3 * w * h);
    for (size_t i = 0; i < px.size(); i++) {
        out[3 * i] = px[i].r;
        out[3 * i + 1] = px[i].g;
        out[3 * i + 2] = px[i].b;
    }
    volatile float sink = out[out.size() / 2];
    (void)sink;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double writeFile(const char* path)
{
    const int w = 6000, h = 4000;
    std::vector<Imf::Rgba> px((size_t)w * h);
    unsigned seed = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            const float noise = 1.f + 0.02f * ((seed >> 16) & 255) / 255.f;
            const bool window = x > 4000 && x < 5200 && y > 600 && y < 1800;
            const float base = window ? 400.f : 0.05f + 2.f * x / w + 0.5f * std::sin(y * 0.003f);
            px[(size_t)y * w + x] = Imf::Rgba(base * noise, base * 0.9f * noise,
                                              base * (window ? 1.1f : 0.7f), 1.f);
        }
    auto t0 = std::chrono::steady_clock::now();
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
    try {
        for (int i = 0; i < runs; i++) {
            double ms = argv[1][0] == 'r' ? readFile(argv[2]) : writeFile(argv[2]);
            best = ms < best ? ms : best;
            sum += ms;
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    printf("direct RGBA %s: best %.1f ms, mean %.1f ms over %d runs\n", argv[1], best, sum / runs,
           runs);
    return 0;
}
