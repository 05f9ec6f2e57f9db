// The catalog rows of the record benchmarks and their sqlite3 peers: row i
// of 100,000 (or more) photographs with file, date, subject, album,
// keyword, sizes and rating. compare_dbaccess.sh's awk generator and
// bench_search's text make the same values.
#ifndef BV_BENCH_CATALOGROWS_H
#define BV_BENCH_CATALOGROWS_H

#include <cstdio>
#include <string>

namespace bvbench {

struct Row {
    std::string file, date, subject, album, keyword;
    int nbytes, hash, width, height;
    float rating;
};

inline Row row(int i)
{
    Row r;
    char buf[96];
    std::snprintf(buf, sizeof buf, "/home/user/Pictures/%04d/%02d/IMG_%06d.JPG", 2000 + i % 25,
                  1 + i % 12, i);
    r.file = buf;
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", 2000 + i % 25, 1 + i % 12,
                  1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    r.date = buf;
    r.subject = "Subject " + std::to_string(i % 500);
    r.album = "Album " + std::to_string(i % 40);
    r.keyword = "kw" + std::to_string(i % 100);
    r.nbytes = 1000000 + i * 13;
    r.hash = (int)((i * 2654435761u) & 0x7fffffff);
    r.width = 4000 + i % 2;
    r.height = 3000;
    r.rating = (float)(i % 5);
    return r;
}

} // namespace bvbench

#endif
