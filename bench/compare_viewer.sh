#!/bin/sh
# The viewer opening the shared 24-megapixel scene to its first painted
# fit picture in a 1920 by 1080 window (bench_viewer, under xvfb-run when
# there is no display), as JPEG and as OpenEXR, beside vips
# thumbnail to 1920x1080 (a floor: no tone mapping, and the JPEG shrinks
# while it decodes), ImageMagick resizing to 1920x1080 (its HDRI build for
# the EXR), and for the EXR the pfstools pipe that shrinks and tone-maps.
# On the cached EXR, a manual exposure step and F11 to the first
# full-screen picture, beside vips reducing the decoded picture.
# Usage: bench/compare_viewer.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine vips xvfb-run convert-im6.q16hdri pfsin pfssize pfstmo_drago03 pfsoutppm
need_coder EXR libmagickcore-6.q16hdri-6-extra
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" "$@"
fi
need_bench viewer
"$BUILD/bench_viewer" --benchmark_list_tests > /dev/null # makes the files
export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
ours viewer
O="$DATA/peer_out_viewer"
mkdir -p "$O"
peer_sh "vips thumbnail viewer.jpg 1920x1080" \
    "vips thumbnail $DATA/viewer.jpg $O/j.v 1920 --height 1080"
peer_sh "convert viewer.jpg -resize 1920x1080" \
    "convert $DATA/viewer.jpg -resize 1920x1080 ppm:- > /dev/null"
peer_sh "vips thumbnail viewer.exr 1920x1080" \
    "vips thumbnail $DATA/viewer.exr $O/e.v 1920 --height 1080"
peer_sh "convert-im6.q16hdri viewer.exr -resize 1920x1080" \
    "convert-im6.q16hdri $DATA/viewer.exr -resize 1920x1080 ppm:- > /dev/null"
peer_sh "pfsin | pfssize 0.27 | pfstmo_drago03 | pfsoutppm viewer.exr" \
    "pfsin $DATA/viewer.exr | pfssize --ratio 0.27 | pfstmo_drago03 | pfsoutppm - > /dev/null"
# The histogram's peer counts the bands of the same pictures, decoded
# beforehand as ours are cached (vips casts float to bytes: a floor).
vips copy "$DATA/viewer.jpg" "$O/photo.v"
vips copy "$DATA/viewer.exr" "$O/hdr.v"
# An exposure change and F11 map the cached picture again to the screen;
# no peer tool keeps a picture to do that, so the peer is vips reducing
# the same decoded float picture to the screen's size, without tone
# mapping (a floor, one thread where ours spreads over the cores).
peer_sh "vips thumbnail cached viewer.exr 1920x1080" \
    "vips thumbnail $O/hdr.v $O/s.v 1920 --height 1080"
peer_sh "vips hist_find viewer.jpg" "vips hist_find $O/photo.v $O/h.v"
peer_sh "vips hist_find viewer.exr" "vips hist_find $O/hdr.v $O/hx.v"
run_pairs
rm -rf "$O"
