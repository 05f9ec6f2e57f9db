// The dated catalog shared by the catalog benchmarks: 100,000 images in
// events of 40 every four days or so, six subjects, two owners, twenty
// keywords. bench/datedrows.sh gives sqlite3 the same rows.
#ifndef BV_BENCH_BENCHCATALOG_H
#define BV_BENCH_BENCHCATALOG_H

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

#include "dmessage.h"
#include "lumicorder.h"

namespace bvbench {

const int kCatalogRecords = 100000;

// Image i of the dated catalog.
inline DBRecord datedPhoto(const DBFieldInfo* table, int i)
{
    static const char* const subjects[] = {"Family", "Holiday", "Garden", "Work", "Friends", "Travel"};
    const int e = i / 40;
    const time_t t = 1262304000 + (time_t)e * 345600 + (i % 40) * 900 + (e * 7919) % 86400;
    struct tm tm;
    gmtime_r(&t, &tm);
    char date[32], name[32], keyword[16];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    std::snprintf(keyword, sizeof keyword, "kw%d", e % 20);
    DBRecord r(table);
    PDBsetText(&r, PDBFfile, name, ';');
    PDBsetText(&r, PDBFlocation, "/photos", ';');
    PDBsetText(&r, PDBFsubject, subjects[(e * 7 + 3) % 6], ';');
    PDBsetText(&r, PDBFcapdate, date, ';');
    PDBsetText(&r, PDBFowner, e % 2 ? "Ann" : "Bob", ';');
    PDBsetText(&r, PDBFkeyword, keyword, ';');
    return r;
}

// A catalog file of this process named after the benchmark, in
// $BV_BENCH_DIR (default /tmp).
inline std::string catalogPath(const char* bench)
{
    const char* dir = std::getenv("BV_BENCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + bench + "_" + std::to_string(getpid()) + ".qvc";
}

// A message hook that keeps only errors on standard error.
inline int quietMessages(int cls, const char*, const char*, int)
{
    return cls <= DMCdata ? DMFkeep | DMFstderr : DMFkeep;
}

// The catalog file at path with its journal and lock file.
inline void removeCatalog(const std::string& path)
{
    std::remove(path.c_str());
    std::remove((path + ".journal").c_str());
    std::remove((path.substr(0, path.size() - 3) + "lock").c_str());
}

// The file identity of dated image i, as a catalog record of a real file
// carries it (length and hash, the keys of record look-ups).
inline int imageLength(int i) { return 200000 + 13 * i; }
inline int imageHash(int i) { return (int)(((long long)i * 2654435761LL) & 0x7fffffff); }

inline void addIdentity(DBRecord* r, int i)
{
    const DBFieldInfo* t = r->GetFieldInfo();
    r->SetField(DBFieldID::XlateID(t, &PDBFInfo, PDBFnbytes), imageLength(i));
    r->SetField(DBFieldID::XlateID(t, &PDBFInfo, PDBFhashval), imageHash(i));
}

// A new catalog at path of the dated images; finish (may be null) adds
// to each record. Whether it was written.
inline bool writeDatedCatalog(const std::string& path, void (*finish)(DBRecord* r, int i))
{
    removeCatalog(path);
    PContext ctx;
    if (!ctx.OpenDB(path.c_str(), false))
        return false;
    DBRecordList all(ctx.GetDBHeader(), 0);
    for (int i = 0; i < kCatalogRecords; i++) {
        DBRecord& r = all.NewRecord();
        r = datedPhoto(ctx.GetDBHeader(), i);
        if (finish)
            finish(&r, i);
    }
    const bool ok = ctx.GetDB()->AddRecordList(all) == kCatalogRecords;
    ctx.CloseDB();
    return ok;
}

} // namespace bvbench

#endif
