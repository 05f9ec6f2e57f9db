#!/bin/sh
# The display pipeline on the shared 24-megapixel HDR scene: a record of
# the scene as Radiance, OpenEXR, LogLuv TIFF and 16-bit TIFF opened and
# mapped whole under Auto exposure to 8-bit (bench_dispimg), beside
# pfstools' Drago operator and, as a floor without tone mapping, vips'
# conversion to sRGB, one thread each, in one run.
# Usage: bench/compare_dispimg.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine vips pfsin pfstmo_drago03 pfsoutppm
need_bench dispimg
"$BUILD/bench_dispimg" --benchmark_list_tests > /dev/null # makes the files
ours dispimg
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_dispimg"
mkdir -p "$O"

echo "== peers mapping each file whole to 8-bit"
for f in photo.hdr photo.exr disp_luv32.tif disp_rgb16.tif; do
    slow_peer_sh "pfsin $f | pfstmo_drago03 | pfsoutppm" \
        "pfsin $DATA/$f | pfstmo_drago03 | pfsoutppm $O/d.ppm"
    peer "vips colourspace $f srgb" vips colourspace "$DATA/$f" "$O/x.v" srgb
done
run_pairs
rm -rf "$O"
