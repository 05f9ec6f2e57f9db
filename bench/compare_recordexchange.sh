#!/bin/sh
# Record text out and in beside sqlite3: the dated catalog of 100,000
# records written as tab-separated text (sqlite3 writing the same rows
# the same way), and 10,000 records of present files imported as text
# (sqlite3 importing the same text, plus a stat of the files).
# Usage: bench/compare_recordexchange.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
. "$(dirname "$0")/datedrows.sh"
need sqlite3 hyperfine stat
need_bench recordexchange
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export BV_BENCH_DIR="$W"
"$BUILD/bench_recordexchange" --benchmark_filter=none > /dev/null # makes the text and files
ours recordexchange

echo "== peer: sqlite3 $(sqlite3 --version | cut -d' ' -f1)"
dated_rows "$W"
peer_prep "sqlite3 write 100000 rows as tab-separated text" "rm -f $W/rows.tsv" \
    "sqlite3 -batch $W/dated.db '.mode tabs' '.headers on' '.output $W/rows.tsv' 'SELECT * FROM photos;'"
printf '.mode tabs\n.import %s photos\n' "$W/bv_import.txt" > "$W/import.sql"
peer_prep "sqlite3 import 10000 rows and stat the files" "rm -f $W/import.db" \
    "sqlite3 -batch $W/import.db < $W/import.sql && stat $W/bv_import_files/* > /dev/null"
run_pairs
