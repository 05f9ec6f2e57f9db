// Whole written files are pinned by digests, so faster writers must give
// the same bytes: OpenEXR PIZ and LogLuv TIFF, several shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "writeexr.h"
#include "fnv1a.h"
#include "writetiff.h"
#include "support/tempfile.h"

namespace {

// Floats over a wide range of levels and hues, with zeros, negatives and
// values past the half-float range.
std::vector<float> scene(int w, int h, int nc)
{
    std::vector<float> f((size_t)w * h * nc);
    // A fixed seed and a generator written out here give the same samples on each run, which the
    // pinned digests depend on. Unsigned arithmetic wraps at 32 bits by definition.
    uint32_t seed = 777;
    for (size_t i = 0; i < f.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits form a fraction in [0, 1), so e runs from -14 to just under 10 and v
        // from about 0.00006 to 1024.
        double e = (double)(seed >> 8) / 16777216.0 * 24.0 - 14.0;
        float v = (float)std::pow(2.0, e);
        // These four bits are also the leading bits of e, so each case covers a band 1.5 wide in
        // the exponent: case 1 negates the values from 2^-12.5 to 2^-11.
        switch (seed >> 28) {
        case 0: v = 0.f; break;
        case 1: v = -v; break;
        case 2: v *= 1e4f; break;
        default: break;
        }
        f[i] = v;
    }
    return f;
}

uint64_t fileDigest(const std::string& path)
{
    // A file that does not open gives 0, which matches none of the pinned digests and so fails the
    // test.
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return 0;
    // The basis the pinned digests were recorded with.
    uint64_t h = 1469598103934665603ull;
    unsigned char buf[65536];
    size_t n;
    // Each block continues from the digest so far, so the result does not depend on the buffer's
    // size.
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        h = fnv1a(buf, n, h);
    fclose(fp);
    return h;
}

struct Case {
    const char* what; // "exr" or "tiff"
    const char* space;
    int w, h;
    int quality; // for TIFF: 50 LogLuv24, 51 LogLuv32
    uint64_t hash;
};

// A digest holds only for its row's shape together with scene's data and the basis above; a change
// to one of these needs new digests.
const Case kCases[] = {
    {"exr", "RGB", 61, 37, 0, 0xd3810bb077ff3a27ull},
    {"exr", "XYZ", 61, 37, 0, 0xe120e179bf14822full},
    {"exr", "Y", 61, 37, 0, 0x13e8f591a639fdfeull},
    {"exr", "RGB", 1000, 301, 0, 0x33d0b4c8f8ad6afeull},
    {"exr", "RGB", 270000, 2, 0, 0xd1242e539f394c4aull},
    {"tiff", "RGB", 61, 37, 50, 0xa6cb3c931607b0d3ull},
    {"tiff", "XYZ", 200, 90, 50, 0x6fe0ad592b1d93faull},
    {"tiff", "RGB", 61, 37, 51, 0xe663b0cca1f46492ull},
    {"tiff", "XYZ", 200, 90, 51, 0x68818cc8e9054d48ull},
};

TEST(WriteDigest, FilesKeepTheirBytes)
{
    // Setting the variable to any value prints each case as a row ready for kCases; the comparison
    // still runs.
    bool print = std::getenv("BV_PRINT_DIGESTS") != nullptr;
    for (const Case& c : kCases) {
        const std::string s = c.space;
        const _ImgColorSpace* cs = s == "RGB" ? &ICS_RGB709 : s == "XYZ" ? &ICS_XYZ : &ICS_Y;
        const int nc = s == "Y" ? 1 : 3;
        std::vector<float> px = scene(c.w, c.h, nc);
        _ImgWriteBuf wb;
        wb.xres = c.w;
        wb.yres = c.h;
        // In bytes, without padding: 61 RGB pixels take 61 * 3 * 4 = 732.
        wb.rowsize = c.w * nc * (int)sizeof(float);
        wb.pixaspect = 1;
        wb.csp = cs;
        wb.info = defImgInfo;
        wb.img = reinterpret_cast<const uchar*>(px.data());
        bvtest::TempFile file;
        const std::string path = file.path();
        long n;
        if (std::string(c.what) == "exr") {
            n = ExrWriteImage(path.c_str(), &wb);
        } else {
            wb.info.quality = c.quality;
            wb.info.flags |= IIFquality;
            n = TiffWriteImage(path.c_str(), &wb);
        }
        EXPECT_GT(n, 0) << c.what << " " << s << " " << c.w;
        uint64_t h = fileDigest(path);
        if (print)
            printf("    {\"%s\", \"%s\", %d, %d, %d, 0x%016llxull},\n", c.what, c.space, c.w, c.h,
                   c.quality, (unsigned long long)h);
        EXPECT_EQ(h, c.hash) << c.what << " " << s << " " << c.w << "x" << c.h;
    }
}

} // namespace
