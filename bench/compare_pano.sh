#!/bin/sh
# Panoramas from three overlapping crops of the shared 24-megapixel scene:
# ours (bench_pano: rendering into 8-bit and float canvases, one overlap's
# blend, anchor alignment) beside enblend blending the same three pieces,
# placed on canvas-sized layers with alpha by ImageMagick, one thread.
# Usage: bench/compare_pano.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine enblend convert
need_bench pano
"$BUILD/bench_pano" --benchmark_list_tests > /dev/null # makes pano_[abc].tif
ours pano
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_pano"
mkdir -p "$O"
# The crops' places in the 6000 x 4000 panorama, as bench_pano places them.
layer() {
    [ -s "$DATA/pano_layer_$1.tif" ] ||
        convert -size 6000x4000 xc:none "$DATA/pano_$1.tif" -geometry "$2" -composite \
            -depth 8 -compress none "$DATA/pano_layer_$1.tif"
}
layer a +0+0
layer b +2000+100
layer c +3400+200
echo "== peers, one thread"
slow_peer_sh "enblend 3 layers" \
    "enblend -o '$O/pano.tif' '$DATA/pano_layer_a.tif' '$DATA/pano_layer_b.tif' '$DATA/pano_layer_c.tif'"
slow_peer_sh "enblend 2 layers" \
    "enblend -o '$O/pano2.tif' '$DATA/pano_layer_a.tif' '$DATA/pano_layer_b.tif'"
run_pairs
rm -rf "$O"
