#!/bin/sh
# File identity hashing against md5sum and cksum over the same files, in one
# run: 50 files of 20 MB in $BV_HASH_DIR (default /tmp/bv_bench_hash).
# Usage: bench/compare_fileid.sh [build-dir] [number-of-20MB-files]
set -eu
BUILD=${1:-build}
n=${2:-50}
. "$(dirname "$0")/peerlib.sh"
need hyperfine md5sum cksum
need_bench fileid
dir=${BV_HASH_DIR:-/tmp/bv_bench_hash}
export BV_HASH_DIR="$dir"
mkdir -p "$dir"
i=0
while [ "$i" -lt "$n" ]; do
    f="$dir/img$i.raw"
    [ -s "$f" ] || head -c 20971520 /dev/urandom > "$f"
    i=$((i + 1))
done
cat "$dir"/* > /dev/null # every run starts with the files cached
ours fileid --benchmark_filter=PhashFile
echo "== peers over the same $n files"
peer_sh "md5sum of the hash files" "md5sum $dir/* > /dev/null"
peer_sh "cksum of the hash files" "cksum $dir/* > /dev/null"
run_pairs
