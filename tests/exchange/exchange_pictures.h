// Pictures and records for the export and album tests: JPEG, Radiance and
// TIFF files written by the project's writers into a test folder, and
// the records the record layer reads from them.
#ifndef BV_TESTS_EXCHANGE_PICTURES_H
#define BV_TESTS_EXCHANGE_PICTURES_H

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "imgreader.h"
#include "picache.h"
#include "quorvex.h"

namespace xpics {

// text with every occurrence of dir written as `as`, so that pinned texts
// do not hold a run's temporary folders.
inline std::string Folded(std::string text, const std::string& dir, const std::string& as)
{
    for (size_t at; (at = text.find(dir)) != std::string::npos;)
        text.replace(at, dir.size(), as);
    return text;
}

// The names in dir, without the hidden ones.
inline std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// im's pixels as an 8-bit JPEG at quality; im is freed.
inline bool WriteJPEGOf(const std::string& path, _ImgStruct* im, int quality)
{
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, im);
    wb.info.flags = 0x40000;
    wb.info.quality = quality;
    const bool ok = IWInterfaceJPEG.writeImage(path.c_str(), &wb) > 0;
    PfreeImage(im);
    return ok;
}

// An 8-bit RGB picture of w by h with a gradient into im, which must come
// without pixels.
inline bool Gradient(_ImgStruct* im, int w, int h)
{
    *im = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(im, 0))
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar* p = im->img + size_t(y) * im->rowsize + size_t(x) * 3;
            p[0] = uchar(x * 255 / w);
            p[1] = uchar(y * 255 / h);
            p[2] = uchar((x + y) & 255);
        }
    return true;
}

// The gradient as an 8-bit JPEG at quality, or as an 8-bit TIFF; or a
// floating-point Radiance picture.
inline bool WriteJPEG(const std::string& path, int w, int h, int quality)
{
    _ImgStruct im;
    return Gradient(&im, w, h) && WriteJPEGOf(path, &im, quality);
}

inline bool WriteTIFF(const std::string& path, int w, int h)
{
    _ImgStruct im;
    if (!Gradient(&im, w, h))
        return false;
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    const bool ok = IWInterfaceTIFF.writeImage(path.c_str(), &wb) > 0;
    PfreeImage(&im);
    return ok;
}

inline bool WriteRadiance(const std::string& path, int w, int h)
{
    _ImgStruct im = {w, h, &ICS_RGBradiance, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = reinterpret_cast<float*>(im.img + size_t(y) * im.rowsize) + x * 3;
            p[0] = 0.01f + 50.f * x / w;
            p[1] = 0.02f + 20.f * y / h;
            p[2] = 0.5f;
        }
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    const bool ok = IWInterfaceRad.writeImage(path.c_str(), &wb) > 0;
    PfreeImage(&im);
    return ok;
}

// The gradient as float RGB through writer (OpenEXR), or as 16-bit RGB
// (a 48-bit TIFF) when sixteen is set.
inline bool WriteWide(const IWInterface& writer, const std::string& path, int w, int h,
                      bool sixteen)
{
    static _ImgColorSpace rgb16 = [] {
        _ImgColorSpace cs = ICS_sRGB;
        cs.dtype = IDTushort;
        cs.cstatic = 0;
        return cs;
    }();
    _ImgStruct im = {w, h, sixteen ? &rgb16 : &ICS_RGBradiance, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            uchar* row = im.img + size_t(y) * im.rowsize;
            if (sixteen)
                reinterpret_cast<uint16_t*>(row)[x] = uint16_t((x * 977 + y * 131) & 0xffff);
            else
                reinterpret_cast<float*>(row)[x] = 0.01f + 30.f * (x % 7) + y;
        }
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    const bool ok = writer.writeImage(path.c_str(), &wb) > 0;
    PfreeImage(&im);
    return ok;
}

inline DBRecord RecordOf(const std::string& path)
{
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, path.c_str());
    return rec;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Size and colour data type of a picture as the readers open it; false
// when none opens it.
inline bool PictureSize(const std::string& path, int* w, int* h, int* dtype = nullptr)
{
    _ImgReader* r = PopenImageF(path.c_str(), 1, nullptr);
    if (!r)
        return false;
    *w = r->xres;
    *h = r->yres;
    if (dtype)
        *dtype = r->cs.dtype;
    r->ri->close(r);
    return true;
}

inline void ExpectSize(const std::string& path, int w, int h)
{
    int pw = 0, ph = 0;
    ASSERT_TRUE(PictureSize(path, &pw, &ph)) << path;
    EXPECT_EQ(w, pw) << path;
    EXPECT_EQ(h, ph) << path;
}

} // namespace xpics

#endif
