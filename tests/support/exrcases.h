// OpenEXR files written with the library itself in every scan-line
// compression it offers, in odd and common sizes, with and without alpha,
// in both line orders and with data windows away from 0,0: the layouts a
// photographer's files come in. Shared by the reader and viewer tests.
#pragma once

#include <ImfCompression.h>
#include <ImfHeader.h>
#include <ImfLineOrder.h>
#include <ImfRgbaFile.h>

#include <cmath>
#include <string>
#include <vector>

namespace exrcases {

struct Case {
    int w, h;
    bool alpha;
    Imf::LineOrder order;
    int x0, y0; // data window origin
};

// Sizes and layouts tried with each compression.
inline const std::vector<Case>& Layouts()
{
    static const std::vector<Case> layouts = {
        {17, 33, false, Imf::INCREASING_Y, 0, 0},
        {17, 33, true, Imf::DECREASING_Y, -3, 5},
        {640, 480, true, Imf::INCREASING_Y, 0, 0},
        {1000, 100, false, Imf::DECREASING_Y, 7, -2},
    };
    return layouts;
}

// Every scan-line compression of the installed library, uncompressed first.
inline std::vector<Imf::Compression> Compressions()
{
    std::vector<Imf::Compression> all;
    for (int c = 0; c < Imf::NUM_COMPRESSION_METHODS; c++)
        all.push_back((Imf::Compression)c);
    return all;
}

inline bool Lossy(Imf::Compression c)
{
    return c == Imf::B44_COMPRESSION || c == Imf::B44A_COMPRESSION ||
           c == Imf::DWAA_COMPRESSION || c == Imf::DWAB_COMPRESSION;
}

inline const char* CompressionName(Imf::Compression c)
{
    static const char* const names[] = {"none", "RLE",  "ZIPS", "ZIP",  "PIZ",
                                        "PXR24", "B44", "B44A", "DWAA", "DWAB"};
    return c >= 0 && c < (int)(sizeof names / sizeof names[0]) ? names[c] : "other";
}

inline std::string Describe(Imf::Compression c, const Case& k)
{
    return std::string(CompressionName(c)) + " " + std::to_string(k.w) + "x" +
           std::to_string(k.h) + (k.alpha ? " RGBA" : " RGB") +
           (k.order == Imf::DECREASING_Y ? " decreasing" : " increasing") + " at " +
           std::to_string(k.x0) + "," + std::to_string(k.y0);
}

// Smooth in x (so the lossy codings stay close), a factor of 2^(8/h) from
// row to row (so every row differs from its neighbours).
inline Imf::Rgba Pixel(int x, int y, const Case& k)
{
    const float g = std::exp2(8.f * y / k.h - 4.f);
    const float r = 0.05f + 2.f * x / k.w;
    const float b = 0.5f + 0.4f * std::sin(0.05f * x + 0.03f * y);
    const float a = k.alpha ? 0.3f + 0.6f * x / k.w : 1.f;
    return Imf::Rgba(r * a, g * a, b * a, a); // premultiplied, as stored
}

// Pixels row by row from the top of the data window.
inline std::vector<Imf::Rgba> Pixels(const Case& k)
{
    std::vector<Imf::Rgba> px((size_t)k.w * k.h);
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++)
            px[(size_t)y * k.w + x] = Pixel(x, y, k);
    return px;
}

inline void WriteFile(const std::string& path, Imf::Compression c, const Case& k,
                      const std::vector<Imf::Rgba>& px)
{
    const Imath::Box2i dw(Imath::V2i(k.x0, k.y0), Imath::V2i(k.x0 + k.w - 1, k.y0 + k.h - 1));
    Imf::Header hdr(dw, dw, 1.f, Imath::V2f(0, 0), 1.f, k.order, c);
    Imf::RgbaOutputFile out(path.c_str(), hdr, k.alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB);
    out.setFrameBuffer(px.data() - k.x0 - (ptrdiff_t)k.y0 * k.w, 1, (size_t)k.w);
    out.writePixels(k.h);
}

inline void Write(const std::string& path, Imf::Compression c, const Case& k)
{
    WriteFile(path, c, k, Pixels(k));
}

// The library's own decoding of the whole file, row by row from the top.
inline std::vector<Imf::Rgba> Decode(const std::string& path)
{
    Imf::RgbaInputFile in(path.c_str());
    const Imath::Box2i dw = in.dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px((size_t)w * h);
    in.setFrameBuffer(px.data() - dw.min.x - (ptrdiff_t)dw.min.y * w, 1, (size_t)w);
    in.readPixels(dw.min.y, dw.max.y);
    return px;
}

} // namespace exrcases
