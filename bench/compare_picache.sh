#!/bin/sh
# Records from image files and file location against the metadata tools
# and the stat floor, in one run: PgrokFile over 1,000 EXIF-tagged
# 1600x1200 JPEGs beside exiftool -fast and exiv2 on the folder; the silent
# search over 10,000 unchanged files beside find printing each file's time
# and size. bench_picache makes the files in $BV_PICACHE_DIR first.
# Usage: bench/compare_picache.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine exiv2 exiftool find
need_bench picache
dir=${BV_PICACHE_DIR:-/tmp/bv_bench_picache}
export BV_PICACHE_DIR="$dir"
"$BUILD/bench_picache" --benchmark_filter='^$' > /dev/null 2>&1
cat "$dir"/jpegs/* "$dir"/folderA/* > /dev/null # every run starts with the files cached
ours picache
echo "== peers over the same files"
peer_sh "exiftool -fast on 1000 JPEGs" "exiftool -fast -n $dir/jpegs > /dev/null"
peer_sh "exiv2 -pv on 1000 JPEGs" "exiv2 -pv $dir/jpegs/*.jpg > /dev/null"
peer_sh "find time and size of 10000 files" "find $dir/folderA -type f -printf '%T@ %s\n' > /dev/null"
run_pairs
