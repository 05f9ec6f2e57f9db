// Test data shared by the benchmarks and the peer-tool scripts: one
// 24-megapixel photograph-like scene (sky gradient, a sun, buildings with
// hard edges and lit windows, textured ground, sensor noise) as linear
// float RGB spanning 1:100,000 in luminance, and rendered from it as 8-bit
// and 16-bit sRGB. The plain files photo.ppm, photo16.ppm and photo.pfm are
// made once in $BV_BENCH_DATA (default /tmp/bv_bench_data); every benchmark
// and every peer tool then works from the same bytes.
#ifndef BV_BENCH_BENCHDATA_H
#define BV_BENCH_BENCHDATA_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bvbench {

const int kW = 6000, kH = 4000;
const size_t kPixels = (size_t)kW * kH;

inline std::string dataDir()
{
    const char* d = std::getenv("BV_BENCH_DATA");
    std::string dir = d && *d ? d : "/tmp/bv_bench_data";
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline std::string dataPath(const char* name) { return dataDir() + "/" + name; }

// A name to write path's contents under before renaming it into place, so
// that a reader, or another benchmark making the same file at the same
// time, never sees it half written.
inline std::string partName(const std::string& path)
{
    return path + "." + std::to_string(getpid()) + ".part";
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Deterministic noise in [-1, 1) from the pixel position.
inline float hashNoise(uint32_t x, uint32_t y, uint32_t c)
{
    uint32_t h = x * 73856093u ^ y * 19349663u ^ c * 83492791u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (float)(h & 0xffff) / 32768.f - 1.f;
}

// Linear RGB of the scene at (x, y); luminance from 0.001 (deep shadow)
// to 100 (the sun's disc).
inline void scenePixel(int x, int y, float rgb[3])
{
    const float fx = (float)x / kW, fy = (float)y / kH;
    const float horizon = 0.55f + 0.04f * std::sin(fx * 9.f);
    float r, g, b;
    const float dx = (float)(x - 4400), dy = (float)(y - 700);
    const float d2 = dx * dx + dy * dy;
    if (d2 < 110.f * 110.f) {
        r = 100.f, g = 98.f, b = 90.f; // the sun
    } else if (fy < horizon) {
        // sky: brighter towards the horizon, a glow around the sun
        const float t = fy / horizon;
        const float glow = 30.f / (d2 / 90000.f + 1.f);
        r = 0.15f + 0.9f * t * t + glow;
        g = 0.3f + 1.0f * t * t + glow * 0.9f;
        b = 0.9f + 0.8f * t + glow * 0.7f;
    } else {
        // ground: large smooth undulations and fine texture, darker nearby
        const float t = (fy - horizon) / (1.f - horizon);
        const float tex = 1.f + 0.25f * std::sin(x * 0.031f + std::sin(y * 0.017f) * 3.f) *
                                    std::cos(y * 0.043f);
        const float lum = 0.3f * (1.f - 0.8f * t) * tex;
        r = lum * 0.8f, g = lum, b = lum * 0.5f;
    }
    // buildings: hard-edged blocks standing on the horizon, lit windows
    const int block = x / 500;
    const float top = 0.25f + 0.2f * (float)((block * 7919) % 5) / 5.f;
    if (block % 3 != 1 && fy >= top && fy < horizon + 0.02f) {
        const bool window = (x % 500) > 40 && (x % 500) < 460 && (x % 40) < 22 &&
                            (y % 60) < 30;
        const bool lit = window && ((x / 40 + y / 60 + block) % 4 == 0);
        const float facade = 0.02f + 0.03f * (float)(x % 500) / 500.f;
        if (lit)
            r = 4.f, g = 3.2f, b = 1.6f;
        else if (window)
            r = g = b = 0.004f;
        else
            r = facade, g = facade * 0.95f, b = facade * 0.9f;
        if ((x % 500) > 440) // the shadowed side
            r *= 0.25f, g *= 0.25f, b *= 0.25f;
    }
    // sensor noise, stronger in relative terms in the dark
    for (int c = 0; c < 3; c++) {
        float v = c == 0 ? r : c == 1 ? g : b;
        const float n = 0.5f * (hashNoise(x, y, c) + hashNoise(x + 1, y * 3, c + 5));
        v *= 1.f + n * (0.03f + 0.01f / std::sqrt(v + 0.001f));
        rgb[c] = v < 0.001f ? 0.001f : v;
    }
}

// sRGB coding of a linear value after a global exposure and a soft
// shoulder, as a camera renders a scene.
inline float render(float v)
{
    v *= 0.8f;
    v = v / (1.f + v * 0.35f);
    v = v > 1.f ? 1.f : v;
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
}

inline bool writeAll(const std::string& path, const std::string& head, const void* data,
                     size_t bytes)
{
    std::string tmp = partName(path);
    FILE* fp = std::fopen(tmp.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), fp) == head.size() &&
              std::fwrite(data, 1, bytes, fp) == bytes;
    ok = std::fclose(fp) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Makes photo.pfm, photo.ppm and photo16.ppm where missing.
inline void makePlainFiles()
{
    const std::string pfm = dataPath("photo.pfm"), ppm = dataPath("photo.ppm"),
                      ppm16 = dataPath("photo16.ppm");
    if (exists(pfm) && exists(ppm) && exists(ppm16))
        return;
    std::vector<float> f(kPixels * 3); // bottom row first, as PFM stores it
    std::vector<uint8_t> b8(kPixels * 3);
    std::vector<uint8_t> b16(kPixels * 6); // big-endian samples
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            float rgb[3];
            scenePixel(x, y, rgb);
            const size_t top = ((size_t)y * kW + x) * 3;
            const size_t bottom = ((size_t)(kH - 1 - y) * kW + x) * 3;
            for (int c = 0; c < 3; c++) {
                f[bottom + c] = rgb[c];
                const float s = render(rgb[c]);
                b8[top + c] = (uint8_t)(s * 255.f + 0.5f);
                const unsigned v = (unsigned)(s * 65535.f + 0.5f);
                b16[2 * (top + c)] = (uint8_t)(v >> 8);
                b16[2 * (top + c) + 1] = (uint8_t)v;
            }
        }
    const std::string size = std::to_string(kW) + " " + std::to_string(kH) + "\n";
    if (!writeAll(pfm, "PF\n" + size + "-1.0\n", f.data(), f.size() * 4) ||
        !writeAll(ppm, "P6\n" + size + "255\n", b8.data(), b8.size()) ||
        !writeAll(ppm16, "P6\n" + size + "65535\n", b16.data(), b16.size())) {
        std::fprintf(stderr, "cannot write the test data in %s\n", dataDir().c_str());
        std::exit(1);
    }
}

// Reads the pixel bytes after a header of `lines` newline-ended lines
// into out.
inline void readBody(const std::string& path, int lines, void* out, size_t bytes)
{
    makePlainFiles();
    FILE* fp = std::fopen(path.c_str(), "rb");
    int seen = 0;
    for (int c; fp && seen < lines && (c = std::getc(fp)) != EOF;)
        seen += c == '\n';
    if (!fp || seen != lines || std::fread(out, 1, bytes, fp) != bytes) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(fp);
}

// The 8-bit sRGB rendering, top row first.
inline std::vector<uint8_t> photo8()
{
    std::vector<uint8_t> px(kPixels * 3);
    readBody(dataPath("photo.ppm"), 3, px.data(), px.size());
    return px;
}

// The 16-bit sRGB rendering, top row first, in host order.
inline std::vector<uint16_t> photo16()
{
    std::vector<uint16_t> px(kPixels * 3);
    readBody(dataPath("photo16.ppm"), 3, px.data(), px.size() * 2);
    for (uint16_t& v : px) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
        v = (uint16_t)(b[0] << 8 | b[1]);
    }
    return px;
}

// The linear float scene, top row first.
inline std::vector<float> photoFloat()
{
    std::vector<float> px(kPixels * 3);
    readBody(dataPath("photo.pfm"), 3, px.data(), px.size() * 4);
    const size_t row = (size_t)kW * 3;
    for (int y = 0; y < kH / 2; y++)
        std::swap_ranges(px.begin() + (long)(y * row), px.begin() + (long)((y + 1) * row),
                         px.begin() + (long)((kH - 1 - y) * row));
    return px;
}

} // namespace bvbench

#endif
