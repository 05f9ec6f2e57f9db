// Shared by the thumbnail cache fuzz targets: a scratch cache folder made
// once and emptied before each input, asserts turned into crashes, and
// one small picture with its record.
#ifndef BV_FUZZ_THUMB_UTIL_H
#define BV_FUZZ_THUMB_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "cache.h"
#include "dbjournal.h"
#include "dmessage.h"
#include "imgreader.h"
#include "picache.h"
#include "pthumb.h"
#include "quorvex.h"

namespace fuzzthumb {

inline int trapAsserts(int cls, const char*, const char*, int)
{
    if (cls == DMCassert)
        __builtin_trap();
    return DMFstderr | DMFlog | DMFalert | DMFexit | DMFabort;
}

// Durability is not under test: syncs cost most of a run's time.
inline int noSync(int)
{
    return 0;
}

inline void emptyFolder(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            unlink((dir + "/" + e->d_name).c_str());
    if (d)
        closedir(d);
}

// The scratch folder, removed at exit; a picture beside it.
inline const std::string& folder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzzthumbXXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        PloadStandardReaders();
        dmessage_call = trapAsserts;
        CacheObject::tab.budget = 32ul << 20;
        dbj_calls.fsync = noSync;
        dbj_calls.fdatasync = noSync;
        std::atexit([] {
            emptyFolder(dir);
            rmdir(dir.c_str());
            unlink((dir + ".jpg").c_str());
        });
    }
    return dir;
}

inline bool writeBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    std::fwrite(data, 1, size, fp);
    return std::fclose(fp) == 0;
}

// A 64 by 48 JPEG written once, and its record.
inline const DBRecord& picture()
{
    static DBRecord rec(&PDBFInfo);
    if (rec.GetNAssigned() == 0) {
        const std::string path = folder() + ".jpg";
        static uint8_t pixels[64 * 48 * 3];
        for (size_t i = 0; i < sizeof pixels; i++)
            pixels[i] = (uint8_t)(i * 7);
        _ImgWriteBuf wb;
        std::memset(&wb, 0, sizeof wb);
        wb = {64, 48, 64 * 3, 1.f, &ICS_sRGB, wb.info, pixels};
        wb.info.flags = IIFquality;
        wb.info.quality = 75;
        IWInterfaceJPEG.writeImage(path.c_str(), &wb);
        PgrokFile(&rec, path.c_str());
    }
    return rec;
}

} // namespace fuzzthumb

#endif
