#!/bin/sh
# Reconciling 1,000 and 10,000 folder records with a 100,000-record catalog:
# ours (bench_context) against sqlite3 joining the same shapes on indexed
# (file, length, hash) columns, in one run.
# Usage: bench/compare_context.sh [build-dir]
set -e
build=${1:-build}
echo "== ours: reconcile against a 100,000-record catalog"
"$build/bench_context" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
for n in 1000 10000; do
echo "== peer: sqlite3, $n folder rows joined with 100,000 catalog rows (indexed)"
sqlite3 :memory: <<SQL
CREATE TABLE catalog(file TEXT, nbytes INT, hashval INT, location TEXT, subject TEXT);
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 99999)
INSERT INTO catalog SELECT printf('IMG_%06d.jpg', 2 * i), 100000 + 14 * i,
    ((2 * i) * 2654435761) & 2147483647, '/photos/2024', CASE WHEN i % 2 THEN 'beach' ELSE 'city' END
    FROM s;
CREATE INDEX identity ON catalog(file, nbytes, hashval);
CREATE TABLE folder(file TEXT, nbytes INT, hashval INT);
WITH RECURSIVE s(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM s WHERE k < $n - 1)
INSERT INTO folder SELECT printf('IMG_%06d.jpg', k * (200000 / $n) + k % 2),
    100000 + 7 * (k * (200000 / $n) + k % 2),
    ((k * (200000 / $n) + k % 2) * 2654435761) & 2147483647 FROM s;
.timer on
SELECT 'matched', count(*), sum(length(c.subject)) FROM folder f JOIN catalog c
    ON c.file = f.file AND c.nbytes = f.nbytes AND c.hashval = f.hashval;
SELECT 'matched', count(*), sum(length(c.subject)) FROM folder f JOIN catalog c
    ON c.file = f.file AND c.nbytes = f.nbytes AND c.hashval = f.hashval;
SQL
done
