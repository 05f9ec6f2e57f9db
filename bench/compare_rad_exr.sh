#!/bin/sh
# Radiance and OpenEXR reading and writing of the shared 24-megapixel HDR
# scene: ours (bench_formats_rad_exr) beside ImageMagick (HDRI build), vips
# and pfstools, and beside a minimal program on the OpenEXR library's RGBA
# interface (bench/exr_direct.cpp), in one run. Tone mapping peers are in
# compare_picture.sh.
# Usage: bench/compare_rad_exr.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine vips convert-im6.q16hdri pfsin pfsoutrgbe pfsoutexr pfstmo_drago03 pfsoutppm pkg-config g++
need_coder EXR libmagickcore-6.q16hdri-6-extra
need_bench formats_rad_exr
"$BUILD/bench_formats_rad_exr" --benchmark_list_tests > /dev/null # makes the files
ours formats_rad_exr
direct="$BUILD/exr_direct"
g++ -O2 -std=c++17 "$SRC/bench/exr_direct.cpp" -o "$direct" $(pkg-config --cflags --libs OpenEXR)
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_rad_exr"
mkdir -p "$O"

echo "== peers reading the run-length Radiance picture and the PIZ OpenEXR file as float"
for f in hdr exr; do
    peer "convert-hdri photo.$f null:" convert-im6.q16hdri "$DATA/photo.$f" null:
    peer "vips avg photo.$f" vips avg "$DATA/photo.$f"
    peer_sh "pfsin photo.$f" "pfsin $DATA/photo.$f > /dev/null"
done
peer_self "exr_direct read" "$direct read $DATA/photo.exr $RUNS"

echo "== peers writing the scene (from its PFM) as run-length Radiance and PIZ OpenEXR"
peer "convert-hdri photo.pfm hdr" convert-im6.q16hdri "$DATA/photo.pfm" "$O/c.hdr"
peer "vips copy photo.pfm hdr" vips copy "$DATA/photo.pfm" "$O/v.hdr"
slow_peer_sh "pfsin photo.pfm | pfsoutrgbe" "pfsin $DATA/photo.pfm | pfsoutrgbe $O/p.hdr"
peer "convert-hdri photo.pfm exr piz" convert-im6.q16hdri "$DATA/photo.pfm" -compress Piz "$O/c.exr"
slow_peer_sh "pfsin photo.pfm | pfsoutexr piz" \
    "pfsin $DATA/photo.pfm | pfsoutexr --compression PIZ $O/p.exr"
peer_self "exr_direct write" "$direct write $O/d.exr $RUNS"
echo "== peers reading and tone-mapping to 8 bits (pfsoutppm to /dev/null)"
for f in hdr exr; do
    slow_peer_sh "pfsin photo.$f | pfstmo_drago03 | pfsoutppm" \
        "pfsin $DATA/photo.$f | pfstmo_drago03 | pfsoutppm - > /dev/null"
done
run_pairs
rm -rf "$O"
