#!/bin/sh
# Sorting and scanning 100,000 catalog-like records: ours (bench_records)
# against sqlite3 on an in-memory table holding the same records (made by
# the same generator, compiled here), in one run.
# Usage: bench/compare_records.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need sqlite3 g++
need_bench records
ours records
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

# bench_records.cpp's records, in its order of rand() calls, as text rows:
# file, length, hash, subject, date, keywords joined by ','.
cat > "$W/gen.cpp" <<'CPP'
#include <cstdio>
#include <cstdlib>
int main()
{
    static const char* words[] = {"beach", "sea", "sun", "family", "city", "snow", "trip"};
    std::srand(12345);
    for (int i = 0; i < 100000; i++) {
        char file[64], subject[64], date[64];
        std::snprintf(file, sizeof file, "IMG_%06d.jpg", i);
        int nbytes = 100000 + std::rand() % 5000000;
        int hash = std::rand();
        std::snprintf(subject, sizeof subject, "Subject %d", std::rand() % 500);
        std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", 1995 + std::rand() % 30,
                      1 + std::rand() % 12, 1 + std::rand() % 28, std::rand() % 24,
                      std::rand() % 60, std::rand() % 60);
        const char* kw[3] = {"sun", words[std::rand() % 7], words[std::rand() % 7]};
        std::printf("%s\t%d\t%d\t%s\t%s\t%s", file, nbytes, hash, subject, date, kw[0]);
        for (int k = 1; k < 1 + i % 3; k++)
            std::printf(",%s", kw[k]);
        std::printf("\n");
    }
}
CPP
g++ -O3 "$W/gen.cpp" -o "$W/gen"
"$W/gen" > "$W/rows.tsv"

K=$(awk -F'\t' 'NR == 77778 { printf "file = '\''%s'\'' AND nbytes = %s AND hashval = %s", $1, $2, $3 }' "$W/rows.tsv")
echo "== peer: sqlite3 $(sqlite3 --version | cut -d' ' -f1), in-memory table of the same 100,000 records"
{
    echo "CREATE TABLE t(file TEXT, nbytes INT, hashval INT, subject TEXT, capdate TEXT, keywords TEXT);"
    echo ".mode tabs"
    echo ".import $W/rows.tsv t"
    echo ".mode list"
    sqlite_timed "sqlite3 sort on subject, capdate" "SELECT file FROM t
        ORDER BY subject COLLATE NOCASE, capdate LIMIT 1 OFFSET 99999;"
    sqlite_timed "sqlite3 text range scan" "SELECT count(*) FROM t
        WHERE subject COLLATE NOCASE BETWEEN 'subject 100' AND 'subject 149';"
    sqlite_timed "sqlite3 date range and keyword scan" "SELECT count(*) FROM t
        WHERE capdate BETWEEN '2010:01:01 00:00:00' AND '2010:12:31 23:59:59'
        AND instr(',' || keywords || ',', ',beach,') > 0;"
    sqlite_timed "sqlite3 identity key scan" "SELECT count(*) FROM t WHERE $K;"
    echo "CREATE INDEX ident ON t(file, nbytes, hashval);"
    # one lookup is below the timer's millisecond: 1,000 in one statement
    echo "CREATE TABLE k AS SELECT file, nbytes, hashval FROM t WHERE rowid % 100 = 0;"
    sqlite_timed "sqlite3 identity key lookup (indexed)" "SELECT count(*) FROM k
        JOIN t ON t.file = k.file AND t.nbytes = k.nbytes AND t.hashval = k.hashval;" 1000
} > "$W/peers.sql"
peer_self "sqlite3 sort on subject, capdate;sqlite3 text range scan;sqlite3 date range and keyword scan;sqlite3 identity key scan;sqlite3 identity key lookup (indexed)" \
    "sqlite3 -batch :memory: < $W/peers.sql | sqlite_report"
run_pairs
