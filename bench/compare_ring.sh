#!/bin/sh
# Image views on the shared photograph as a 24-megapixel JPEG record turned
# a quarter, fitted into a 1920 by 1080 panel (zoom 0.18), one thread
# (bench_ring: first view, re-render, 1:1 at 24 and 12 megapixels, a strip,
# red-eye), beside vips resize 0.18 plus rot d90 on the JPEG and on its
# decoded .v copy, and vipsthumbnail -s 1920x1080, which shrinks while it
# decodes and so does less than a first view.
# Usage: bench/compare_ring.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine vips vipsthumbnail
need_bench ring
"$BUILD/bench_ring" --benchmark_list_tests > /dev/null # makes the files
ours ring
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_ring"
mkdir -p "$O"
[ -f "$DATA/ring.v" ] || vips copy "$DATA/ring.jpg" "$DATA/ring.v"

echo "== peers: the turned, fitted view"
peer_sh "vips resize 0.18 + rot d90 ring.jpg" \
    "vips resize $DATA/ring.jpg $O/r.v 0.18 && vips rot $O/r.v $O/t.v d90"
peer_sh "vips resize 0.18 + rot d90 ring.v" \
    "vips resize $DATA/ring.v $O/r.v 0.18 && vips rot $O/r.v $O/t.v d90"
peer "vipsthumbnail -s 1920x1080 ring.jpg" \
    vipsthumbnail "$DATA/ring.jpg" -s 1920x1080 -o "$O/thumb.v"
run_pairs
rm -rf "$O"
