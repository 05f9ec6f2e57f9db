#!/bin/sh
# Peak memory of browsing a folder of distinct 24-megapixel JPEGs and then
# displaying each picture (bench_browse_memory: thumbnails into an empty
# cache, then every picture in one viewer ring under the default memory
# budget; its counters give the peak, the resident memory after picture
# 100 and after the last, the budget and the largest frame) beside
# the same job done by vips in one run: vipsthumbnail over the folder,
# then vips copy of each picture to a .v file. (ImageMagick, a convert of
# each picture to the screen, takes seconds a picture and more than twice
# our peak: it is left out.) The peer job runs under /usr/bin/time -v and
# prints
#   peer: <label>: <ms> ms (1 runs)
#   peer-rss: <label>: <MiB> MiB
# its peak being that of the largest process it ran.
# BV_BROWSE_COUNT pictures (default 1000) in $BV_BROWSE_DIR (default
# /tmp/bv_bench_browse), made by bench_thumb where missing.
# Usage: bench/compare_browse_memory.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need vipsthumbnail vips /usr/bin/time
need_bench browse_memory
export BV_BROWSE_DIR="${BV_BROWSE_DIR:-/tmp/bv_bench_browse}"
n=${BV_BROWSE_COUNT:-1000}
"$BUILD/bench_browse_memory" --benchmark_list_tests > /dev/null # makes the pictures
ours browse_memory --benchmark_repetitions=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
find "$BV_BROWSE_DIR/photos" -name 'p*.jpg' | sort | head -n "$n" > "$out/list"
xargs cat < "$out/list" > /dev/null # every run starts with the files cached


# rss_job LABEL SCRIPT : one run of a shell script, its wall time and
# peak memory.
rss_job() {
    start=$(date +%s%N)
    if ! /usr/bin/time -v -o "$out/time" sh "$2" > /dev/null 2>&1; then
        echo "peer: $1: failed"
        return 0
    fi
    report "$1" "$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')" 1
    awk -F': ' -v l="$1" '/Maximum resident set size/ {
        printf "peer-rss: %s: %.1f MiB\n", l, $2 / 1024 }' "$out/time"
}

echo "== peers over the same files ($n pictures)"
cat > "$out/vips.sh" <<EOF
xargs vipsthumbnail -s 320x320 -o '$out/%s.jpg' < '$out/list' &&
    while read -r f; do vips copy "\$f" '$out/screen.v'; done < '$out/list'
EOF
peer_self "vipsthumbnail, then vips copy to .v of each" \
    "rss_job 'vipsthumbnail, then vips copy to .v of each' '$out/vips.sh'"
run_pairs
