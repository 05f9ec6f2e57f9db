#!/bin/sh
# A person editing: 1,000 single-record changes on the dated catalog, each
# made durable before the next (ours: bench_idlesync, each change synced by
# the idle sync), against sqlite3 committing each change (one UPDATE by
# rowid in autocommit, default rollback journal, synchronous) on a file of
# the same rows. The fsync and fdatasync calls of both are counted with
# strace, once, outside the timing (ours: a run of the benchmark less a
# run that only makes its catalog).
# Usage: bench/compare_idlesync.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need sqlite3 strace
need_bench idlesync
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export BV_BENCH_DIR="$W"
ours idlesync

. "$(dirname "$0")/datedrows.sh"
dated_rows "$W"
sqlite3 -batch "$W/dated.db" "ALTER TABLE photos ADD COLUMN title TEXT;"

# The 1,000 changes on one line, so that sqlite3's timer gives one time.
edits_sql() {
    awk 'BEGIN { for (n = 0; n < 1000; n++)
                     printf "UPDATE photos SET title = %cTitle %d%c WHERE rowid = %d; ", 39, n, 39, n % 100 + 1
                 print "" }'
}
{
    echo ".timer on"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        echo ".print @@ sqlite3 1000 single-row updates, each committed"
        edits_sql
        i=$((i + 1))
    done
} > "$W/edits.sql"
edits_sql > "$W/once.sql"
peer_self "sqlite3 1000 single-row updates, each committed" \
    "sqlite3 -batch $W/dated.db < $W/edits.sql | sqlite_report"

# fsyncs COMMAND... : the fsync and fdatasync calls of a command and its
# children.
fsyncs() {
    strace -f -qq -c -e trace=fsync,fdatasync -o "$W/strace" "$@" > /dev/null 2>&1
    awk '$NF == "fsync" || $NF == "fdatasync" { n += $4 } END { print n + 0 }' "$W/strace"
}
whole=$(fsyncs "$BUILD/bench_idlesync" --benchmark_filter='^BM_EditWithIdleSync1000')
setup=$(fsyncs "$BUILD/bench_idlesync" --benchmark_filter='^none$')
peer_calls=$(fsyncs sh -c "sqlite3 -batch $W/dated.db < $W/once.sql")
echo "count: fsync calls of 1000 single-record changes, each made durable: ours $((whole - setup)), sqlite3 $peer_calls"
run_pairs
