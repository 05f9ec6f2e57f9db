#!/bin/sh
# The search dialog's work on 1,000,000 catalog records (bench_search:
# Subject "contains", CapDate "is between", Subject "is", the List of
# Keyword) and Find Nearby around 10 of 100,000 records, beside sqlite3
# on the same rows, without and with indexes (subject, capdate, keyword;
# latitude and longitude). Our runs start the toolkit, so they run under
# xvfb-run.
# Usage: bench/compare_search.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/peerlib.sh"
need sqlite3 xvfb-run
need_bench search

# bench_search makes its catalogs and their rows as text before any timing.
export BV_BENCH_DIR="${BV_BENCH_DIR:-/tmp/bv_bench_search}"
"$BUILD/bench_search" --benchmark_filter='^$' > /dev/null
OURS_WRAP="xvfb-run -a"
ours search
OURS_WRAP=

W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
SCHEMA="CREATE TABLE photos(id INTEGER PRIMARY KEY, file TEXT, nbytes INT, hashval INT,
  capdate TEXT, subject TEXT, album TEXT, keyword TEXT, rating INT, width INT, height INT,
  make TEXT, model TEXT, latitude REAL, longitude REAL);"
for n in 1000000 100000; do
    sqlite3 -batch "$W/s$n.db" "$SCHEMA" ".mode tabs" ".import $BV_BENCH_DIR/rows$n.tsv photos"
done
# The keyword list: each row's own word and the two every row has.
sqlite3 -batch "$W/s1000000.db" "CREATE TABLE keywords(id INT, keyword TEXT);
  INSERT INTO keywords SELECT id, keyword FROM photos
    UNION ALL SELECT id, 'family' FROM photos UNION ALL SELECT id, 'holiday' FROM photos;"

# The boxes of bench_search's Find Nearby: around rows 17, 10017, ...
boxes() {
    awk -F'\t' -v km="$1" 'BEGIN { w = "" }
        (NR - 1) % 10000 == 17 {
            dlat = km * 57.29577951308232 / 6378.4; if (dlat > 90) dlat = 90
            dlon = dlat / cos($14 * 0.017453292519943295); if (dlon > 180 || dlon < 0) dlon = 180
            w = w (w == "" ? "" : " OR ") sprintf("(latitude BETWEEN %.9g AND %.9g AND longitude BETWEEN %.9g AND %.9g)",
                $14 - dlat, $14 + dlat, $15 - dlon, $15 + dlon)
        }
        END { print w }' "$BV_BENCH_DIR/rows100000.tsv"
}

searches() {
    sqlite_timed "sqlite3 subject contains, $1" "SELECT * FROM photos WHERE subject LIKE '%Subject 42%';"
    sqlite_timed "sqlite3 capdate between, $1" "SELECT * FROM photos
        WHERE capdate BETWEEN '2010:01:01 00:00:00' AND '2010:12:31 23:59:59';"
    sqlite_timed "sqlite3 subject is, $1" "SELECT * FROM photos WHERE subject = 'Subject 42' COLLATE NOCASE;"
    sqlite_timed "sqlite3 distinct keywords, $1" "SELECT DISTINCT keyword FROM keywords ORDER BY keyword;"
}
{
    searches "no index"
    echo "CREATE INDEX subj ON photos(subject COLLATE NOCASE);"
    echo "CREATE INDEX date ON photos(capdate);"
    echo "CREATE INDEX kw ON keywords(keyword);"
    searches indexed
} > "$W/search.sql"
{
    for km in 10 100; do
        sqlite_timed "sqlite3 10 boxes of $km km, no index" "SELECT * FROM photos WHERE $(boxes $km);"
    done
    echo "CREATE INDEX place ON photos(latitude, longitude);"
    # Indexed, one search is below the timer's millisecond: 100 go in one
    # statement.
    for km in 10 100; do
        sqlite_timed "sqlite3 10 boxes of $km km, indexed" "WITH r(k) AS (SELECT 1 UNION ALL
            SELECT k + 1 FROM r WHERE k < 100) SELECT p.* FROM r, photos p WHERE $(boxes $km);" 100
    done
} > "$W/nearby.sql"
cp "$W/s1000000.db" "$W/base1.db"
cp "$W/s100000.db" "$W/base2.db"
peer_self "sqlite3 subject contains, no index;sqlite3 capdate between, no index;sqlite3 subject is, no index;sqlite3 distinct keywords, no index;sqlite3 subject contains, indexed;sqlite3 capdate between, indexed;sqlite3 subject is, indexed;sqlite3 distinct keywords, indexed" \
    "cp $W/base1.db $W/s1000000.db && sqlite3 -batch $W/s1000000.db < $W/search.sql | sqlite_report"
peer_self "sqlite3 10 boxes of 10 km, no index;sqlite3 10 boxes of 100 km, no index;sqlite3 10 boxes of 10 km, indexed;sqlite3 10 boxes of 100 km, indexed" \
    "cp $W/base2.db $W/s100000.db && sqlite3 -batch $W/s100000.db < $W/nearby.sql | sqlite_report"
run_pairs
