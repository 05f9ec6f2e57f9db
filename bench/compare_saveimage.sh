#!/bin/sh
# Saving the shared 24-megapixel scene (bench_saveimage): save.jpg copied
# unchanged beside cp, and re-encoded at quality 75 beside djpeg | cjpeg;
# the float saves have no peer tool here: set them beside the bare writer
# rows of the tiff, rad_exr and hdr groups (within 1.1x is the aim).
# Usage: bench/compare_saveimage.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine cjpeg djpeg
need_bench saveimage
"$BUILD/bench_saveimage" --benchmark_list_tests > /dev/null # makes save.jpg
ours saveimage
O="$DATA/peer_out_saveimage"
mkdir -p "$O"
peer_sh "cp save.jpg" "cp $DATA/save.jpg $O/c.jpg"
peer_sh "djpeg | cjpeg -quality 75 save.jpg" \
    "djpeg $DATA/save.jpg | cjpeg -quality 75 -outfile $O/r.jpg"
run_pairs
rm -rf "$O"
