#!/bin/sh
# One printed page: the shared 24-megapixel scene as a JPEG and as an
# OpenEXR file rendered by the image printout onto a US Letter page at
# 600 dpi (bench_print, under xvfb-run when there is no display; the
# picture turned to 4400 by 6600 printer pixels), beside vipsthumbnail and
# ImageMagick resizing the same file to 6600x4400 (floors: no page, no
# turn, no tone mapping for the JPEG). Peak memory is set against the page
# image, 5100 x 6600 x 3 bytes (96 MiB).
# Usage: bench/compare_print.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine vipsthumbnail xvfb-run convert convert-im6.q16hdri
need_coder EXR libmagickcore-6.q16hdri-6-extra
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
need_bench print
D=${BV_BENCH_DATA:-/tmp/bv_bench_data}
# the scene's plain files first (bench_viewer makes them too)
"$BUILD/bench_viewer" --benchmark_list_tests > /dev/null 2>&1 || true
[ -f "$D/print.jpg" ] || convert "$D/photo.ppm" -quality 90 "$D/print.jpg"
[ -f "$D/print.exr" ] || convert-im6.q16hdri "$D/photo.pfm" -compress piz "$D/print.exr"
for k in 0 1 2; do # three small photos, each its own part of the scene
    [ -f "$D/print_s$k.jpg" ] ||
        convert "$D/photo.ppm" -crop 4800x3600+$((k * 600))+$((k * 200)) +repage \
            -resize 320x240 -quality 85 "$D/print_s$k.jpg"
done
export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
ours print
O="$D/peer_out_print"
mkdir -p "$O"
peer_sh "vipsthumbnail -s 6600x4400 print.jpg" \
    "vipsthumbnail -s 6600x4400 -o $O/%s.v $D/print.jpg"
peer_sh "convert print.jpg -resize 6600x4400" \
    "convert $D/print.jpg -resize 6600x4400 ppm:- > /dev/null"
peer_sh "vipsthumbnail -s 6600x4400 print.exr" \
    "vipsthumbnail -s 6600x4400 -o $O/%s.v $D/print.exr"
peer_sh "convert-im6.q16hdri print.exr -resize 6600x4400" \
    "convert-im6.q16hdri $D/print.exr -resize 6600x4400 ppm:- > /dev/null"
# The captioned photos fill the page's width at 600 dpi: 4800 pixels.
peer_sh "vipsthumbnail -s 4800 of print_s0-2.jpg" \
    "vipsthumbnail -s 4800 -o $O/%s.v $D/print_s0.jpg $D/print_s1.jpg $D/print_s2.jpg"
run_pairs
rm -rf "$O"
