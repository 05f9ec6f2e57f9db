// The set of the last campaign: a folder of forty files made by
// independent tools (ImageMagick, cjpeg, exiftool, tiffcp, pfstools), with
// EXIF dates, turns and positions, a three-exposure bracket, three
// overlapping crops and two damaged files. The day-of-a-user tests of the
// core and of the windows both add it.
#ifndef BV_TESTS_SUPPORT_PHOTOSET_H
#define BV_TESTS_SUPPORT_PHOTOSET_H

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

#include "support/tempfile.h"
#include "support/tools.h"

namespace bvtest {

// The tools the set is made with, each failing the test by its package
// when missing.
inline testing::AssertionResult RequirePhotoTools()
{
    const char* tools[][2] = {{"convert-im6.q16hdri", "imagemagick-6.q16hdri"},
                              {"cjpeg", "libjpeg-turbo-progs"},
                              {"exiftool", "libimage-exiftool-perl"},
                              {"tiffcp", "libtiff-tools"},
                              {"pfsoutexr", "pfstools"}};
    for (const auto& t : tools)
        if (!HaveTool(t[0]))
            return RequireTool(t[0], t[1]);
    return testing::AssertionSuccess();
}

// Runs a tool; a failure shows its command line and error output on
// standard error.
inline bool RunLogged(const std::vector<std::string>& args)
{
    std::string err;
    if (bvtest::RunTool(args, nullptr, &err) == 0)
        return true;
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    std::fprintf(stderr, "tool failed: %s\n%s\n", line.c_str(), err.c_str());
    return false;
}

// A busy scene of size WxH (a gradient turned and swirled, so that
// thumbnails and alignment have something to hold on to), as a file that
// ImageMagick writes by its suffix.
inline bool Scene(const std::string& path, const std::string& size, int seed, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args = {"convert-im6.q16hdri", "-size", size,
                                     "gradient:rgb(" + std::to_string(40 + seed * 7 % 200) + ",90,200)-rgb(250," +
                                         std::to_string(seed * 13 % 255) + ",30)",
                                     "-swirl", std::to_string(60 + seed * 17 % 300), "-rotate",
                                     std::to_string(seed * 11 % 360), "-gravity", "center", "-extent", size};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path);
    return RunLogged(args);
}

// exiftool's tags for JPEG number k: a capture date a day apart, an
// orientation of the four turns, GPS for some.
inline std::vector<std::string> ExifTags(int k)
{
    char date[32];
    std::snprintf(date, sizeof date, "2024:07:%02d 10:%02d:00", 1 + k % 20, k);
    static const int orients[] = {1, 6, 3, 8};
    std::vector<std::string> t = {"-DateTimeOriginal=" + std::string(date),
                                  "-Orientation#=" + std::to_string(orients[k % 4])};
    if (k % 3 == 0) {
        t.push_back("-GPSLatitude=" + std::to_string(45 + k * 0.01));
        t.push_back("-GPSLatitudeRef=N");
        t.push_back("-GPSLongitude=" + std::to_string(6 + k * 0.02));
        t.push_back("-GPSLongitudeRef=E");
    }
    return t;
}

// The forty files of the week: JPEGs from cjpeg and ImageMagick with EXIF,
// 8/16-bit, float and LogLuv TIFFs, OpenEXR and Radiance from pfstools,
// BMP, a three-exposure bracket, three overlapping crops, two damaged
// files.
inline bool MakePhotoFolder(const std::string& dir, int* count)
{
    bool ok = true;
    std::vector<std::string> tag = {"exiftool"};
    int k = 0;
    for (; k < 12; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", 100 + k);
        ok = ok && Scene(dir + name, "320x240", k, {"-quality", "85"});
        std::vector<std::string> t = ExifTags(k);
        tag.insert(tag.end(), t.begin(), t.end());
        tag.push_back(dir + name);
        tag.push_back("-execute");
    }
    for (int c = 0; c < 6; c++, k++) {
        char name[32];
        std::snprintf(name, sizeof name, "/DSC_%04d.jpg", 200 + c);
        const std::string ppm = dir + "/tmp.ppm";
        ok = ok && Scene(ppm, "300x200", k) &&
             RunLogged({"cjpeg", "-quality", "80", "-outfile", dir + name, ppm});
        std::remove(ppm.c_str());
        std::vector<std::string> t = ExifTags(k);
        tag.insert(tag.end(), t.begin(), t.end());
        tag.push_back(dir + name);
        tag.push_back("-execute");
    }
    // The bracket: one scene at three exposures a factor of 4 apart.
    const std::string wide = dir + "/wide.ppm";
    ok = ok && Scene(wide, "640x240", 3);
    const char* times[] = {"1/250", "1/60", "1/15"};
    const char* gains[] = {"0.25", "1", "4"};
    for (int e = 0; e < 3; e++) {
        const std::string name = dir + "/BRK_" + std::to_string(e + 1) + ".jpg";
        ok = ok && RunLogged({"convert-im6.q16hdri", wide, "-crop", "320x240+0+0", "+repage", "-evaluate",
                        "multiply", gains[e], "-quality", "92", name});
        tag.insert(tag.end(), {"-DateTimeOriginal=2024:07:20 18:00:0" + std::to_string(e),
                               "-ExposureTime=" + std::string(times[e]), "-FNumber=8", "-ISO=100",
                               "-Make=Test", "-Model=Bracket", name, "-execute"});
    }
    // Three crops of the wide scene, each overlapping the next by 80 pixels.
    for (int p = 0; p < 3; p++) {
        const std::string name = dir + "/PANO_" + std::to_string(p + 1) + ".tif";
        ok = ok && RunLogged({"convert-im6.q16hdri", wide, "-crop", "240x240+" + std::to_string(p * 160 + 40) + "+0",
                        "+repage", "-depth", "8", "-compress", "none", name});
    }
    tag.pop_back();
    tag.insert(tag.end(), {"-common_args", "-q", "-overwrite_original"});
    ok = ok && RunLogged(tag);
    // TIFFs: 8 and 16 bits from ImageMagick, an LZW copy by tiffcp, float.
    ok = ok && Scene(dir + "/scan8.tif", "256x192", 21, {"-depth", "8"}) &&
         Scene(dir + "/scan16.tif", "256x192", 22, {"-depth", "16"}) &&
         RunLogged({"tiffcp", "-c", "lzw", dir + "/scan8.tif", dir + "/scan8lzw.tif"});
    // Writing float TIFF this ImageMagick warns of tag 317 and exits 1, but
    // the file is sound.
    std::string ignored;
    bvtest::RunTool({"convert-im6.q16hdri", "-size", "200x150", "gradient:white-navy", "-define",
                     "quantum:format=floating-point", "-depth", "32", dir + "/float.tif"},
                    nullptr, &ignored);
    // HDR files through pfstools, from a float map spanning 1:1000.
    const std::string pfm = dir + "/hdr.pfm";
    ok = ok && Scene(pfm, "200x150", 24, {"-evaluate", "pow", "3", "-evaluate", "multiply", "1000"});
    const std::string hdrs[][2] = {{"/sky.exr", "pfsoutexr"}, {"/sky.hdr", "pfsoutrgbe"},
                                   {"/room.exr", "pfsoutexr"}, {"/room.hdr", "pfsoutrgbe"}};
    for (const auto& h : hdrs)
        ok = ok && RunLogged({"sh", "-c", "pfsin \"$1\" | " + h[1] + " \"$2\"", "sh", pfm, dir + h[0]});
    // LogLuv: tiffcp recompresses the float TIFF as SGILOG.
    ok = ok && RunLogged({"tiffcp", "-c", "sgilog", dir + "/float.tif", dir + "/logluv.tif"});
    std::remove(pfm.c_str());
    ok = ok && Scene(dir + "/paint.bmp", "160x120", 25, {"-type", "TrueColor"}) &&
         Scene(dir + "/icon.bmp", "64x64", 26, {"-type", "TrueColor"});
    for (int m = 0; m < 3; m++)
        ok = ok && Scene(dir + "/more" + std::to_string(m) + ".png.jpg", "200x200", 30 + m);
    std::remove(wide.c_str());
    // Damaged: a JPEG cut short, a TIFF that is noise.
    std::string full = bvtest::ReadFile(dir + "/IMG_0100.JPG");
    bvtest::WriteFile(dir + "/CUT_0001.JPG", full.substr(0, full.size() / 3));
    std::string noise = "II*\0\x08\0\0\0";
    noise.resize(3000, '\x5a');
    bvtest::WriteFile(dir + "/NOISE.TIF", noise);
    *count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            *count += e->d_name[0] != '.';
        closedir(d);
    }
    return ok;
}

} // namespace bvtest

#endif
