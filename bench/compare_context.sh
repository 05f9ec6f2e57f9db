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
} | sqlite3 -batch :memory: | sqlite_report

# The rows of bench_context's dated_photo().
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
sqlite3 -batch "$W/dated.db" <<'SQL'
CREATE TABLE photos(file TEXT, location TEXT, subject TEXT, capdate TEXT, owner TEXT, keyword TEXT);
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 99999)
INSERT INTO photos SELECT printf('IMG_%06d.jpg', i), '/photos',
    CASE ((i / 40) * 7 + 3) % 6 WHEN 0 THEN 'Family' WHEN 1 THEN 'Holiday' WHEN 2 THEN 'Garden'
        WHEN 3 THEN 'Work' WHEN 4 THEN 'Friends' ELSE 'Travel' END,
    strftime('%Y:%m:%d %H:%M:%S', 1262304000 + (i / 40) * 345600 + (i % 40) * 900
        + ((i / 40) * 7919) % 86400, 'unixepoch'),
    CASE (i / 40) % 2 WHEN 1 THEN 'Ann' ELSE 'Bob' END, 'kw' || ((i / 40) % 20)
    FROM s;
SQL
echo 'SELECT count(*) FROM photos;' > "$W/count.sql"
cat > "$W/group.sql" <<'SQL'
SELECT subject, count(*) FROM photos GROUP BY subject;
SELECT owner, count(*) FROM photos GROUP BY owner;
SELECT keyword, count(*) FROM photos GROUP BY keyword;
SELECT substr(capdate, 1, 4), substr(capdate, 6, 2), subject, min(capdate), max(capdate), count(*)
    FROM photos GROUP BY 1, 2, 3;
SQL
peer_sh "sqlite3 open and count 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/count.sql"
peer_sh "sqlite3 open and group 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/group.sql"
