#!/bin/sh
# Reading and writing a 24-bit BMP of the shared 24-megapixel scene: ours
# (bench_bmp) beside ImageMagick and vips on the same file, in one run.
# Usage: bench/compare_bmp.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine convert vips
need_bench bmp
"$BUILD/bench_bmp" --benchmark_list_tests > /dev/null # makes photo.bmp
ours bmp
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_bmp"
mkdir -p "$O"
echo "== peers reading photo.bmp (vips has no BMP reader of its own)"
peer "convert photo.bmp null:" convert "$DATA/photo.bmp" null:
echo "== peers writing the scene (from its PPM) as a 24-bit BMP"
peer "convert photo.ppm bmp3" convert "$DATA/photo.ppm" "BMP3:$O/c.bmp"
peer "vips copy photo.ppm bmp" vips copy "$DATA/photo.ppm" "$O/v.bmp"
run_pairs
rm -rf "$O"
