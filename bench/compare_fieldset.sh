#!/bin/sh
# Setting a Title and adding a Keyword on 100,000 selected records of the
# dated catalog, each made durable and undone (ours: bench_fieldset),
# against sqlite3 on a file of the same rows in its default (rollback
# journal, synchronous) mode: one transaction copies the column to a
# temporary table and updates it, a second puts it back.
# Usage: bench/compare_fieldset.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need sqlite3
need_bench fieldset
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export BV_BENCH_DIR="$W"
ours fieldset

. "$(dirname "$0")/datedrows.sh"
dated_rows "$W"
sqlite3 -batch "$W/dated.db" "ALTER TABLE photos ADD COLUMN title TEXT;"

# change_sql COLUMN NEWVALUE / undo_sql COLUMN : one line each, so that
# sqlite3's timer gives one time for the whole transaction.
change_sql() {
    printf '%s\n' "BEGIN; CREATE TEMP TABLE undo_$1(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO undo_$1 SELECT rowid, $1 FROM photos; UPDATE photos SET $1 = $2; COMMIT;"
}
undo_sql() {
    printf '%s\n' "BEGIN; UPDATE photos SET $1 = u.v FROM undo_$1 u WHERE u.id = photos.rowid; DROP TABLE undo_$1; COMMIT;"
}
# Each run: the change under one label, its undo under the other.
pairs_sql() {
    i=0
    while [ "$i" -le "$RUNS" ]; do
        printf '.print @@ %s\n' "$3"
        change_sql "$1" "$2"
        printf '.print @@ %s\n' "$4"
        undo_sql "$1"
        i=$((i + 1))
    done
}
{
    echo ".timer on"
    pairs_sql title "'Sunset'" "sqlite3 set title on 100000 rows" "sqlite3 undo title on 100000 rows"
    pairs_sql keyword "keyword || ',sunset'" "sqlite3 add keyword on 100000 rows" \
        "sqlite3 undo keyword on 100000 rows"
} > "$W/set.sql"
peer_self "sqlite3 set title on 100000 rows;sqlite3 undo title on 100000 rows;sqlite3 add keyword on 100000 rows;sqlite3 undo keyword on 100000 rows" \
    "cp $W/dated.db $W/copy.db && sqlite3 -batch $W/copy.db < $W/set.sql | sqlite_report"
run_pairs
