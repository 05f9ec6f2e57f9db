#!/bin/sh
# Sorting and scanning 100,000 catalog-like records: ours (bench_records)
# against sqlite3 on an in-memory table of the same shape, in one run.
# Usage: bench/compare_records.sh [build-dir]
set -e
build=${1:-build}
echo "== ours: record lists of 100,000 records"
"$build/bench_records" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_filter='Sort|ScanTextRange|ScanDateAndKeyword|Intersection'
echo "== peer: sqlite3, in-memory table of 100,000 rows"
sqlite3 :memory: <<'SQL'
CREATE TABLE t(file TEXT, nbytes INT, hashval INT, subject TEXT, capdate TEXT, keyword TEXT);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO t SELECT printf('IMG_%06d.jpg', i), 100000 + abs(random() % 5000000), random(),
    printf('Subject %d', abs(random() % 500)),
    printf('%04d:%02d:%02d %02d:%02d:%02d', 1995 + abs(random() % 30), 1 + abs(random() % 12),
           1 + abs(random() % 28), abs(random() % 24), abs(random() % 60), abs(random() % 60)),
    'sun' FROM n;
.timer on
SELECT 'sort on subject, capdate', file FROM t ORDER BY subject COLLATE NOCASE, capdate
    LIMIT 1 OFFSET 99999;
SELECT 'text range scan', count(*) FROM t
    WHERE subject COLLATE NOCASE BETWEEN 'subject 100' AND 'subject 149';
SELECT 'date range and keyword scan', count(*) FROM t
    WHERE capdate BETWEEN '2010:01:01 00:00:00' AND '2010:12:31 23:59:59' AND keyword = 'beach';
SQL
