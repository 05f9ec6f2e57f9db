// Helpers for the Radiance and OpenEXR tests: float images, hand-made
// pictures and portable float maps for comparing with other tools.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgreader.h"
#include "picture/bmp_test_util.h"

namespace radtest {

// Samples are interleaved and rows run top first: sample c of pixel (x, y) is px[chans * (y * w +
// x) + c]. at() checks no bounds, so px must already hold w * h * chans floats.
struct FloatImage {
    int w = 0, h = 0, chans = 3;
    std::vector<float> px;
    float* at(int x, int y) { return &px[(size_t)chans * ((size_t)y * w + x)]; }
    const float* at(int x, int y) const { return &px[(size_t)chans * ((size_t)y * w + x)]; }
};

// A smooth HDR test pattern over several decades.
inline FloatImage pattern(int w, int h, int chans = 3)
{
    FloatImage im;
    im.w = w;
    im.h = h;
    im.chans = chans;
    im.px.resize((size_t)chans * w * h);
    // The exponent runs from -1 at the left edge to just under 2 at the right, so a wide row spans
    // almost three decades; the row factor repeats every seven rows. Sample 0 of pixel (0, 0) is
    // 0.1 * 1 / 1.5, about 0.067.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < chans; c++)
                im.at(x, y)[c] = (float)(std::pow(10.0, 3.0 * x / w - 1) * (1 + c + y % 7) /
                                         (1.5 + 0.3 * c));
    return im;
}

// The result borrows im's samples and the cs pointer: both must outlive it, and px must not be
// resized meanwhile.
inline _ImgWriteBuf writeBuf(const FloatImage& im, const _ImgColorSpace* cs)
{
    _ImgWriteBuf wb;
    wb.xres = im.w;
    wb.yres = im.h;
    wb.rowsize = (int)(im.w * im.chans * sizeof(float));
    wb.pixaspect = 1.f;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.img = reinterpret_cast<const uchar*>(im.px.data());
    return wb;
}

inline _ImgReadBuf readBuf(const _ImgColorSpace& cs, int x0, int x1, int y0, int y1, int s = 1)
{
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect = {x0, x1, y0, y1};
    rb.subsample = s;
    rb.buf = nullptr;
    return rb;
}

// Reads the whole frame in the reader's own colour space.
inline bool readAll(_ImgReader* ir, FloatImage& out)
{
    out.w = ir->xres;
    out.h = ir->yres;
    out.chans = ImgPixelSize(&ir->cs) / 4;
    // The -1 fill marks samples the reader leaves unwritten, since pattern() makes only positive
    // values.
    out.px.assign((size_t)out.chans * out.w * out.h, -1.f);
    _ImgReadBuf rb = readBuf(ir->cs, 0, out.w, 0, out.h);
    rb.buf = reinterpret_cast<uchar*>(out.px.data());
    // A reader may put a buffer of its own in rb.buf instead of filling the caller's; out would
    // then still hold the fill, so that counts as failure.
    return ir->ri->readRec(ir, &rb) == 0 && rb.buf == reinterpret_cast<uchar*>(out.px.data());
}

// Largest relative difference between two images of one size.
inline double worstRelative(const FloatImage& a, const FloatImage& b)
{
    if (a.w != b.w || a.h != b.h || a.chans != b.chans)
        return 1e30;
    double worst = 0;
    for (size_t i = 0; i < a.px.size(); i++) {
        double m = std::max(std::fabs(a.px[i]), std::fabs(b.px[i]));
        // Samples both at or below 1e-6 in size are skipped, which also avoids dividing by zero;
        // 1.0 against 0.9 gives 0.1.
        if (m > 1e-6)
            worst = std::max(worst, std::fabs(a.px[i] - b.px[i]) / m);
    }
    return worst;
}

// Relative to the largest component of each pixel, as RGBE precision is.
inline double worstPixelRelative(const FloatImage& a, const FloatImage& b)
{
    if (a.w != b.w || a.h != b.h || a.chans != b.chans)
        return 1e30;
    double worst = 0;
    for (size_t p = 0; p < a.px.size(); p += a.chans) {
        // Only a sets the scale, so a is the reference. For (100, 1, 0) against (100, 1.5, 0) the
        // result is 0.5 / 100 = 0.005, where worstRelative gives 0.33.
        double m = 0;
        for (int c = 0; c < a.chans; c++)
            m = std::max(m, (double)std::fabs(a.px[p + c]));
        for (int c = 0; c < a.chans && m > 1e-9; c++)
            worst = std::max(worst, std::fabs(a.px[p + c] - b.px[p + c]) / m);
    }
    return worst;
}

// Portable float map (little-endian, rows bottom first) to and from RGB.
inline bool readPFM(const std::string& path, FloatImage& im)
{
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    // header tokens, skipping comment lines that some writers add
    std::string tok[4];
    int c = fgetc(fp);
    // Tokens are magic, width, height and scale. The loop ends with the one whitespace byte after
    // the scale consumed, so the next read starts at the first float.
    for (int t = 0; t < 4 && c != EOF; t++) {
        while (c == '#' || isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF)
                    c = fgetc(fp);
            c = fgetc(fp);
        }
        while (c != EOF && !isspace(c)) {
            tok[t] += (char)c;
            c = fgetc(fp);
        }
    }
    im.w = atoi(tok[1].c_str());
    im.h = atoi(tok[2].c_str());
    // A negative scale means little-endian samples; they are read raw, so this suits a
    // little-endian host.
    bool ok = tok[0] == "PF" && atof(tok[3].c_str()) < 0 && im.w > 0 && im.h > 0 && c != EOF;
    im.chans = 3;
    if (ok) {
        im.px.resize((size_t)3 * im.w * im.h);
        for (int y = im.h - 1; y >= 0 && ok; y--)
            ok = fread(im.at(0, y), sizeof(float), (size_t)3 * im.w, fp) == (size_t)3 * im.w;
    }
    fclose(fp);
    return ok;
}

// Rows are written as 3 * w floats, so im must have three channels.
inline bool writePFM(const std::string& path, const FloatImage& im)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    fprintf(fp, "PF\n%d %d\n-1.0\n", im.w, im.h);
    for (int y = im.h - 1; y >= 0; y--)
        fwrite(im.at(0, y), sizeof(float), (size_t)3 * im.w, fp);
    return fclose(fp) == 0;
}

inline std::string slurp(const std::string& path)
{
    std::vector<uint8_t> b = bmptest::readFile(path);
    return std::string(b.begin(), b.end());
}

} // namespace radtest
