// Fixtures of the thumbnail cache tests: JPEG pictures of distinct
// content, thumbnail requests, a settable clock, the records of a closed
// cache folder, and cache folders built record by record.
#ifndef BV_TESTS_PIPELINE_TEST_THUMB_UTIL_H
#define BV_TESTS_PIPELINE_TEST_THUMB_UTIL_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dispimg_util.h"
#include "pthumb.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace thumbt {

using namespace dispt;

// Opens the cache's database as the cache would, except that writing is
// refused as on a read-only file system: root may write anywhere a mode
// bit forbids.
inline bool RefuseWriting(std::fstream* stream, const char* path, std::ios::openmode mode)
{
    if (mode & std::ios::out) {
        errno = EROFS;
        return false;
    }
    stream->open(path, mode);
    return stream->is_open();
}

// The clock the cache reads, in seconds.
inline long& Now()
{
    static long now = 1800000000;
    return now;
}

inline long TestClock()
{
    return Now();
}

class ThumbTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterReaders();
        PThumbClock = TestClock;
        Now() = 1800000000;
    }
    void TearDown() override { PThumbClock = savedClock; }

    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;

private:
    long (*savedClock)() = PThumbClock;
};

// A w by h JPEG whose pixels depend on seed, so each file has its own hash.
inline std::string WriteJpeg(const std::string& path, int w, int h, int seed)
{
    _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB, [seed](int x, int y, int c) {
        return ((x * (3 + seed % 5)) / 7 + (y * (2 + c)) / 5 + seed * 37 + c * 70) & 255;
    });
    const bool ok = WritePicture(IWInterfaceJPEG, path, im, 90);
    PfreeImage(&im);
    EXPECT_TRUE(ok) << path;
    return path;
}

// n pictures img<k>.jpg of one size, their records.
inline std::vector<DBRecord> MakeRecords(const bvtest::TempDir& dir, int n, int w = 400,
                                         int h = 300, int seed0 = 0, const char* stem = "img")
{
    std::vector<DBRecord> recs;
    for (int k = 0; k < n; k++) {
        const std::string p =
            WriteJpeg(dir.File(std::string(stem) + std::to_string(seed0 + k) + ".jpg"), w, h,
                      seed0 + k);
        recs.push_back(RecordOf(p));
    }
    return recs;
}

// A request: a bounding box of side w by h in 8-bit sRGB, no pixels.
struct Request {
    _ImgStruct im;
    explicit Request(int w = 320, int h = -1) : im{w, h < 0 ? w : h, &ICS_sRGB, 0, nullptr, nullptr} {}
    ~Request() { PfreeImage(&im); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    uchar* At(int x, int y) { return im.img + (size_t)y * im.rowsize + (size_t)x * 3; }
};

// Thumbnails of each picture at side, made or cached (each must answer
// 1); their pixels, rows packed.
inline std::vector<std::vector<uchar>> MakeAll(PThumbnailer* tn, const std::vector<DBRecord>& recs,
                                               int side = 320)
{
    std::vector<std::vector<uchar>> out;
    for (const DBRecord& r : recs) {
        Request rq(side);
        EXPECT_EQ(tn->GetThumbnail(&rq.im, r), PTSdone);
        out.emplace_back(rq.im.img, rq.im.img + (size_t)rq.im.rowsize * rq.im.yres);
    }
    return out;
}

// The thumbnail count; -1 while closed.
inline long ThumbCount(const PThumbnailer& tn)
{
    PThumbnailerStats st;
    return tn.GetCacheStats(&st) ? st.nthumbs : -1;
}

// Mean absolute difference of two 8-bit RGB images of one size; -1 when
// the sizes differ.
inline double MeanDiff(const _ImgStruct& a, const _ImgStruct& b)
{
    if (a.xres != b.xres || a.yres != b.yres || !a.img || !b.img)
        return -1;
    double sum = 0;
    for (int y = 0; y < a.yres; y++)
        for (int x = 0; x < a.xres * 3; x++)
            sum += std::abs(a.img[(size_t)y * a.rowsize + x] - b.img[(size_t)y * b.rowsize + x]);
    return sum / ((double)a.xres * a.yres * 3);
}

inline std::string SheetName(const std::string& folder, int sheet)
{
    char buf[1100];
    PcontactName(buf, sizeof buf, folder.c_str(), sheet);
    return buf;
}

inline long FileLength(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// The file of a real sheet of six thumbnails, made in dir's "cache", for
// made-up caches whose records must serve pictures.
inline std::string RealSheet(const bvtest::TempDir& dir)
{
    std::vector<DBRecord> recs = MakeRecords(dir, 6);
    const std::string cache = dir.File("cache");
    mkdir(cache.c_str(), 0755);
    {
        PThumbnailer tn(cache.c_str());
        MakeAll(&tn, recs);
    }
    return bvtest::ReadFile(SheetName(cache, 1));
}

struct ThumbRec {
    int nbytes, hash, sheet, bytes, lastUse;
    std::vector<int> rect;
};

// The records of a cache folder that no thumbnailer holds open.
inline std::vector<ThumbRec> ReadRecords(const std::string& folder)
{
    std::vector<ThumbRec> out;
    std::fstream f(folder + "/tncache.qvc", std::ios::in | std::ios::out | std::ios::binary);
    PTDBHeader header;
    DBAccess db;
    if (!f.is_open() || !db.Init(&header, &f, true))
        return out;
    const long n = db.TotalRecords();
    for (long i = 0; i < n; i++) {
        DBRecord r;
        if (db.GetRecords(&r, 1, (int)i) != 1)
            break;
        ThumbRec t = {(int)r[PTDBFnbytes].GetInt(0),     (int)r[PTDBFhashval].GetInt(0),
                      (int)r[PTDBFimageid].GetInt(0),    (int)r[PTDBFimagebytes].GetInt(0),
                      (int)r[PTDBFlastuse].GetInt(0),    {}};
        for (int k = 0; k < r[PTDBFrectangle].GetNV(); k++)
            t.rect.push_back((int)r[PTDBFrectangle].GetInt(k));
        out.push_back(t);
    }
    db.Close();
    header.Attach(nullptr, true);
    return out;
}

// Sum of ImageBytes by sheet.
inline std::map<int, long> SheetBytes(const std::vector<ThumbRec>& recs)
{
    std::map<int, long> m;
    for (const ThumbRec& r : recs)
        m[r.sheet] += r.bytes;
    return m;
}

// The sheet numbers of a cache folder's sheet files; a ".part" file left
// over fails.
inline std::set<int> SheetFiles(const std::string& folder)
{
    std::set<int> out;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        int n = 0;
        char tail[8] = "";
        if (std::sscanf(e->d_name, "C%9d.jp%1s", &n, tail) == 2)
            out.insert(n);
        EXPECT_EQ(std::strstr(e->d_name, ".part"), nullptr) << e->d_name;
    }
    if (d)
        closedir(d);
    return out;
}

// A closed cache folder holds nthumbs records whose ImageBytes add up to
// their sheet files' lengths, no file that no record names, and opens
// with statistics that agree.
inline void ExpectWholeFolder(const std::string& cache, size_t nthumbs)
{
    const std::vector<ThumbRec> stored = ReadRecords(cache);
    EXPECT_EQ(stored.size(), nthumbs);
    std::set<int> named;
    long total = 0;
    for (const auto& s : SheetBytes(stored)) {
        named.insert(s.first);
        EXPECT_EQ(s.second, FileLength(SheetName(cache, s.first))) << s.first;
        total += s.second;
    }
    EXPECT_EQ(SheetFiles(cache), named);
    PThumbnailer again(cache.c_str());
    PThumbnailerStats st;
    ASSERT_TRUE(again.GetCacheStats(&st));
    EXPECT_EQ(st.nthumbs, (long)nthumbs);
    EXPECT_EQ(st.curSize, Kbytes(total));
}

// One sheet of a made-up cache folder: its records carry these values, its
// file holds bytes filler bytes.
struct FakeSheet {
    int sheet;
    long bytes;
    int lastUse;
    int nrecs = 6;
};

inline void BuildCache(const std::string& folder, const std::vector<FakeSheet>& sheets)
{
    std::fstream f(folder + "/tncache.qvc",
                   std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    PTDBHeader header;
    DBAccess db;
    ASSERT_TRUE(db.Init(&header, &f, false));
    int key = 1;
    for (const FakeSheet& s : sheets) {
        for (int k = 0; k < s.nrecs; k++) {
            DBRecord r(&header);
            const int rect[4] = {(k % 3) * 320, (k / 3) * 320, (k % 3) * 320 + 320,
                                 (k / 3) * 320 + 200};
            r.SetField(PTDBFnbytes, 1000 + key);
            r.SetField(PTDBFhashval, 7 * key++);
            r.SetField(PTDBFimageid, s.sheet);
            r.SetField(PTDBFimagebytes, PTshareBytes(s.bytes, s.nrecs, k));
            r.SetField(PTDBFrectangle, rect, 4);
            r.SetField(PTDBFlastuse, s.lastUse);
            ASSERT_TRUE(db.AddRecord(r));
        }
        std::ofstream(SheetName(folder, s.sheet), std::ios::binary)
            << std::string((size_t)s.bytes, 'x');
    }
    ASSERT_TRUE(db.Close());
    header.Attach(nullptr, true);
}

// A catalog record with only the identity of a made-up cache record.
inline DBRecord FakeIdentity(int key)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFnbytes, 1000 + key);
    r.SetField(PDBFhashval, 7 * key);
    return r;
}

} // namespace thumbt

#endif
