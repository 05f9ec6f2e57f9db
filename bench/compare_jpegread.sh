#!/bin/sh
# JPEG and JPEG-HDR reading of a 24-megapixel picture against djpeg on the
# same files, in one run, and the peak memory of reading each format whole
# against its decoded buffer. bench_jpegread makes the files first.
# Usage: bench/compare_jpegread.sh [build-dir] [runs]
set -e
build=${1:-build}
runs=${2:-3}
BUILD=$build
. "$(dirname "$0")/peerlib.sh"
need djpeg /usr/bin/time
need_bench jpegread
dir=${BV_JPEGREAD_DIR:-/tmp/bv_bench_jpegread}
export BV_JPEGREAD_DIR="$dir"
bench="$build/bench_jpegread"
"$bench" --benchmark_filter='^BM_MakeReadData' > /dev/null

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

# Least user+system seconds of $runs runs of a command.
best() {
    b=
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "%U %S" -o "$tmp" "$@" > /dev/null 2>&1
        t=$(awk '{ printf "%.3f", $1 + $2 }' "$tmp")
        if [ -z "$b" ] || awk "BEGIN { exit !($t < $b) }"; then b=$t; fi
        i=$((i + 1))
    done
    echo "$b"
}

echo "== ours: reads through the JPEG reader (6000x4000), CPU ms per read"
"$bench" --benchmark_filter='JpegRead|JhdrRead' --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median' || true

echo "== peer: djpeg on the same files, best of $runs, CPU seconds (user + system)"
for f in plain h1v1 prog grey hdr; do
    echo "djpeg -dct float $f.jpg: $(best djpeg -dct float -outfile /dev/null "$dir/$f.jpg")"
done
for s in 1/2 1/4 1/8; do
    echo "djpeg -dct float -scale $s plain.jpg: $(best djpeg -dct float -scale $s -outfile /dev/null "$dir/plain.jpg")"
    echo "djpeg -dct float -scale $s hdr.jpg (main image only): $(best djpeg -dct float -scale $s -outfile /dev/null "$dir/hdr.jpg")"
done
echo "djpeg -dct float -scale 1/8 prog.jpg: $(best djpeg -dct float -scale 1/8 -outfile /dev/null "$dir/prog.jpg")"

echo "== peak memory of one whole-picture read against the decoded buffer"
/usr/bin/time -f "%M" -o "$tmp" "$bench" --benchmark_filter=none > /dev/null 2>&1
base=$(cat "$tmp")
echo "program without a read: $base kB"
n=$("$bench" --benchmark_list_tests | grep -c '^BM_WholeRead/')
i=0
while [ "$i" -lt "$n" ]; do
    line=$(/usr/bin/time -f "%M" -o "$tmp" "$bench" --benchmark_filter="^BM_WholeRead/$i/" 2>/dev/null |
        grep 'BM_WholeRead')
    echo "$line" | awk -v rss="$(cat "$tmp")" -v base="$base" '{
        for (k = 1; k <= NF; k++) if ($k ~ /^buffer_MB=/) { split($k, a, "="); mb = a[2] }
        buf = mb * 1024
        printf "%-10s buffer %8.0f kB  peak %8d kB  ratio %.3f  (less the program: %.3f)\n",
            $NF, buf, rss, rss / buf, (rss - base) / buf }'
    i=$((i + 1))
done
