#!/bin/sh
# JPEG and JPEG-HDR on a 24-megapixel picture against cjpeg and djpeg on the
# same files, in one run. The benchmark writes the data first.
# Usage: bench/compare_jpeg.sh [build-dir]
set -e
build=${1:-build}
dir=/tmp/bv_bench_jpeg
mkdir -p "$dir"
echo "== ours: JPEG-HDR write per stage, plain encode, reads (6000x4000)"
BV_JPEG_DIR="$dir" "$build/bench_jpeg"
echo "== peer: cjpeg -quality 90 of the same picture"
/usr/bin/time -f "cjpeg: %e s elapsed, %U s user" cjpeg -quality 90 "$dir/plain.ppm" > "$dir/peer.jpg"
echo "== peer: djpeg of the same JPEG"
/usr/bin/time -f "djpeg: %e s elapsed, %U s user" djpeg "$dir/plain.jpg" > /dev/null
/usr/bin/time -f "djpeg -dct float: %e s elapsed, %U s user" djpeg -dct float "$dir/plain.jpg" > /dev/null
/usr/bin/time -f "djpeg -scale 1/8: %e s elapsed, %U s user" djpeg -scale 1/8 "$dir/plain.jpg" > /dev/null
echo "== peer: djpeg of the JPEG-HDR file (main image only)"
/usr/bin/time -f "djpeg hdr.jpg: %e s elapsed, %U s user" djpeg "$dir/hdr.jpg" > /dev/null
