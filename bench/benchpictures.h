// Folders of distinct smaller pictures cut from the shared scene, for
// benchmarks over many files that 24-megapixel ones would not fit on disk.
#ifndef BV_BENCHPICTURES_H
#define BV_BENCHPICTURES_H

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchdata.h"
#include "imgreader.h"

namespace bvbench {

const int kSmallW = 1500, kSmallH = 1000;

// Writes 8-bit sRGB pixels, rows packed, as a JPEG; false when it cannot.
inline bool writeJpeg8(const std::string& path, const uint8_t* px, int w, int h, int quality)
{
    _ImgWriteBuf wb;
    std::memset(&wb, 0, sizeof wb);
    wb.xres = w;
    wb.yres = h;
    wb.rowsize = w * 3;
    wb.pixaspect = 1;
    wb.csp = &ICS_sRGB;
    wb.info.flags = IIFquality;
    wb.info.quality = quality;
    wb.img = const_cast<uint8_t*>(px);
    return IWInterfaceJPEG.writeImage(path.c_str(), &wb) > 0;
}

// folder/<prefix>NNNN.jpg for picture i.
inline std::string smallPicture(const std::string& folder, const char* prefix, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%s%04d.jpg", prefix, i);
    return folder + name;
}

// count JPEGs (quality 90) of the scene at a quarter of its size, each
// sampled at its own offset and with a block of its own, so that no two
// hash alike; made only where the last is missing. false when one could
// not be written.
inline bool makeSmallPictures(const std::string& folder, const char* prefix, int count)
{
    if (exists(smallPicture(folder, prefix, count - 1)))
        return true;
    mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    makePlainFiles();
    const std::vector<uint8_t> scene = photo8();
    std::vector<uint8_t> px((size_t)kSmallW * kSmallH * 3);
    for (int i = 0; i < count; i++) {
        const int ox = i % 4, oy = i / 4 % 4;
        for (int y = 0; y < kSmallH; y++)
            for (int x = 0; x < kSmallW; x++)
                std::memcpy(&px[((size_t)y * kSmallW + x) * 3],
                            &scene[((size_t)(y * 4 + oy) * kW + x * 4 + ox) * 3], 3);
        for (int y = 0; y < 32; y++)
            std::memset(&px[((size_t)(50 + y) * kSmallW + 50) * 3], (i * 37) & 255, 32 * 3);
        if (!writeJpeg8(smallPicture(folder, prefix, i), px.data(), kSmallW, kSmallH, 90)) {
            std::fprintf(stderr, "cannot write %s\n", smallPicture(folder, prefix, i).c_str());
            return false;
        }
    }
    return true;
}

} // namespace bvbench

#endif
