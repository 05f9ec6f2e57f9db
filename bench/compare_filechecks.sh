#!/bin/sh
# Checking the files of 1,000 records against stat and cksum of the same
# files, in one run: 1,000 files of 100 kB in $BV_CHECK_DIR (default
# /tmp/bv_bench_check), made by the benchmark when missing.
# Usage: bench/compare_filechecks.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine stat cksum
need_bench filechecks
dir=${BV_CHECK_DIR:-/tmp/bv_bench_check}
export BV_CHECK_DIR="$dir"
"$BUILD/bench_filechecks" --benchmark_filter=none > /dev/null # makes the files
cat "$dir"/*.raw > /dev/null # every run starts with the files cached
ours filechecks --benchmark_filter=Check
echo "== peers over the same 1000 files"
peer_sh "stat of the checked files" "stat $dir/*.raw > /dev/null"
peer_sh "cksum of the checked files" "cksum $dir/*.raw > /dev/null"
run_pairs
