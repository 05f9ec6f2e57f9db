#!/bin/sh
# JPEG and JPEG-HDR on a 24-megapixel picture against cjpeg, djpeg and vips
# on the same files, in one run. bench_jpeg makes the data in $BV_JPEG_DIR
# (default /tmp/bv_bench_jpeg): plain.ppm, plain.jpg (quality 90, 4:2:0)
# and hdr.jpg. No other tool writes or decodes JPEG-HDR; its figures are
# set beside the plain 8-bit work they contain.
# Usage: bench/compare_jpeg.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine cjpeg djpeg vips
need_bench jpeg
J=${BV_JPEG_DIR:-/tmp/bv_bench_jpeg}
export BV_JPEG_DIR="$J"
mkdir -p "$J"
ours jpeg
if [ ! -s "$J/plain.jpg" ] || [ ! -s "$J/hdr.jpg" ]; then
    echo "== making $J/plain.jpg and hdr.jpg with bench_jpeg"
    "$BUILD/bench_jpeg" --benchmark_filter='PlainEncode|HdrCompress' > /dev/null
fi
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_jpeg"
mkdir -p "$O"

echo "== peers encoding plain.ppm at quality 90, 4:2:0"
peer "cjpeg -quality 90" cjpeg -quality 90 -outfile "$O/c.jpg" "$J/plain.ppm"
peer "vips jpegsave Q90 4:2:0" vips jpegsave "$J/plain.ppm" "$O/v.jpg" --Q 90 \
    --subsample-mode on
echo "== peers decoding plain.jpg, whole and DCT-scaled (PPM to /dev/null)"
peer "djpeg" djpeg -outfile /dev/null "$J/plain.jpg"
peer "djpeg -dct float" djpeg -dct float -outfile /dev/null "$J/plain.jpg"
for s in 2 4 8; do
    peer "djpeg -scale 1/$s" djpeg -scale "1/$s" -outfile /dev/null "$J/plain.jpg"
done
peer "vips avg plain.jpg" vips avg "$J/plain.jpg"
peer "vips avg plain.jpg shrink 8" vips avg "$J/plain.jpg[shrink=8]"
echo "== the 8-bit part of JPEG-HDR alone: djpeg of hdr.jpg's main image"
peer "djpeg hdr.jpg (8-bit layer only)" djpeg -outfile /dev/null "$J/hdr.jpg"

# bench_jpegread's photograph-like files: plain (4:2:0), h1v1 (4:4:4),
# progressive, grey and JPEG-HDR, in $BV_JPEGREAD_DIR.
if [ -x "$BUILD/bench_jpegread" ]; then
    R=${BV_JPEGREAD_DIR:-/tmp/bv_bench_jpegread}
    export BV_JPEGREAD_DIR="$R"
    "$BUILD/bench_jpegread" --benchmark_filter='^BM_MakeReadData' > /dev/null # makes what is missing
    ours jpegread
    echo "== peers decoding bench_jpegread's files"
    for f in plain h1v1 prog grey hdr; do
        peer "djpeg jpegread $f.jpg" djpeg -outfile /dev/null "$R/$f.jpg"
        peer "djpeg -dct float jpegread $f.jpg" djpeg -dct float -outfile /dev/null "$R/$f.jpg"
    done
    for s in 2 4 8; do
        for f in plain hdr; do
            peer "djpeg -scale 1/$s jpegread $f.jpg" djpeg -scale "1/$s" -outfile /dev/null \
                "$R/$f.jpg"
        done
    done
    peer "djpeg -scale 1/8 jpegread prog.jpg" djpeg -scale 1/8 -outfile /dev/null "$R/prog.jpg"
fi
run_pairs
rm -rf "$O"
