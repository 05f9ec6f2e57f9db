#!/bin/sh
# File identity hashing against md5sum over the same files, in one run.
# Usage: bench/compare_fileid.sh [build-dir] [number-of-20MB-files]
set -e
build=${1:-build}
n=${2:-50}
dir=/tmp/bv_bench_hash
mkdir -p "$dir"
i=0
while [ "$i" -lt "$n" ]; do
    f="$dir/img$i.raw"
    [ -f "$f" ] || head -c 20971520 /dev/urandom > "$f"
    i=$((i + 1))
done
cat "$dir"/* > /dev/null # both runs start with the files cached
echo "== ours: PhashFile over $n files of 20 MB"
BV_HASH_DIR="$dir" "$build/bench_fileid" --benchmark_filter=PhashFile --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
echo "== peer: md5sum over the same files"
/usr/bin/time -f "md5sum: %e s elapsed, %U s user" md5sum "$dir"/* > /dev/null
