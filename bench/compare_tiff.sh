#!/bin/sh
# Reading 24-megapixel LZW 8-bit and LogLuv TIFFs: ours beside tiffcp and
# ImageMagick on the same files, in one run. The benchmark makes the files.
# Usage: bench/compare_tiff.sh [build-dir]   (a Release build is best)
set -eu
BUILD=${1:-build}
BENCH="$BUILD/bench_tiff"
[ -x "$BENCH" ] || { echo "missing $BENCH: build the target bench_tiff first" >&2; exit 1; }
for tool in tiffcp hyperfine convert-im6.q16hdri; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/packages.txt)" >&2; exit 1; }
done
DIR=${BV_TIFF_DIR:-/tmp/bv_bench_tiff}
OUT=$(mktemp -d /dev/shm/bvtiff.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export BV_TIFF_DIR="$DIR" MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

echo "== ours (files made in $DIR on the first run)"
"$BENCH" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

echo "== peers: tiffcp decodes and writes uncompressed; ImageMagick decodes to raw RGB"
# tiffcp's figure includes writing 72 MB (96 MB for LogLuv as 16-bit Luv)
# to memory-backed files; 'tiffcp -c none' of an uncompressed file shows it.
tiffcp -c none "$DIR/lzw8.tif" "$OUT/raw8.tif"
hyperfine -N -w 1 -r 5 \
    -n "tiffcp -c none (floor: uncompressed in)" "tiffcp -c none $OUT/raw8.tif $OUT/o0.tif" \
    -n "tiffcp -c none lzw8.tif" "tiffcp -c none $DIR/lzw8.tif $OUT/o1.tif" \
    -n "tiffcp -c none luv32.tif" "tiffcp -c none $DIR/luv32.tif $OUT/o2.tif" \
    -n "tiffcp -c none luv24.tif" "tiffcp -c none $DIR/luv24.tif $OUT/o3.tif" \
    -n "convert lzw8.tif rgb:" "convert-im6.q16hdri $DIR/lzw8.tif -depth 8 rgb:$OUT/c1.raw" \
    -n "convert luv32.tif rgb:" "convert-im6.q16hdri $DIR/luv32.tif -depth 8 rgb:$OUT/c2.raw"
