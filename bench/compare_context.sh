#!/bin/sh
# Reconciling 1,000 and 10,000 folder records with a 100,000-record catalog:
# ours (bench_context) against sqlite3 joining the same records on indexed
# (file, length, hash) columns, in one run. Opening a catalog of 100,000
# dated records (value sets and timeline) against sqlite3 opening a file
# of the same rows and grouping subjects, owners, keywords and
# year/month/subject (and, as a floor, only counting them).
# Usage: bench/compare_context.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need sqlite3 hyperfine
need_bench context
ours context
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
echo "== peer: sqlite3, folder rows joined with the same 100,000 catalog rows (indexed)"
{
    cat <<'SQL'
CREATE TABLE catalog(file TEXT, nbytes INT, hashval INT, location TEXT, subject TEXT);
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 99999)
INSERT INTO catalog SELECT printf('IMG_%06d.jpg', 2 * i), 100000 + 14 * i,
    ((2 * i) * 2654435761) & 2147483647, '/photos/2024', CASE WHEN i % 2 THEN 'beach' ELSE 'city' END
    FROM s;
CREATE INDEX identity ON catalog(file, nbytes, hashval);
SQL
    for n in 1000 10000; do
        cat <<SQL
CREATE TABLE folder$n(file TEXT, nbytes INT, hashval INT);
WITH RECURSIVE s(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM s WHERE k < $n - 1)
INSERT INTO folder$n SELECT printf('IMG_%06d.jpg', k * (200000 / $n) + k % 2),
    100000 + 7 * (k * (200000 / $n) + k % 2),
    ((k * (200000 / $n) + k % 2) * 2654435761) & 2147483647 FROM s;
SQL
        sqlite_timed "sqlite3 reconcile $n folder rows" "SELECT count(*), sum(length(c.subject))
            FROM folder$n f JOIN catalog c
            ON c.file = f.file AND c.nbytes = f.nbytes AND c.hashval = f.hashval;"
    done
} > "$W/reconcile.sql"
peer_self "sqlite3 reconcile 1000 folder rows;sqlite3 reconcile 10000 folder rows" \
    "sqlite3 -batch :memory: < $W/reconcile.sql | sqlite_report"

# The rows of the dated catalog.
. "$(dirname "$0")/datedrows.sh"
dated_rows "$W"
peer_sh "sqlite3 open and count 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/count.sql"
peer_sh "sqlite3 open and group 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/group.sql"
run_pairs
