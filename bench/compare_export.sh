#!/bin/sh
# Image export and the web album against vipsthumbnail and ImageMagick on
# bench_thumb's folder of 24-megapixel JPEGs, in one run: the export at
# 1024 beside one vipsthumbnail -s 1024 run and convert with a 2048 shrink
# hint, the album (300 inline, 900 linked) beside two vipsthumbnail passes,
# and the same album of 1,000 smaller pictures (bench_export makes them in
# $BV_ALBUM_DIR) beside the same two passes over them.
# Usage: bench/compare_export.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need vipsthumbnail convert
need_bench export
need_bench thumb
dir=${BV_THUMB_DIR:-/tmp/bv_bench_thumb}
export BV_THUMB_DIR="$dir"
[ -s "$dir/photos/p0000.jpg" ] ||
    "$BUILD/bench_thumb" --benchmark_filter='BM_ThumbFirstTime' > /dev/null 2>&1
album=${BV_ALBUM_DIR:-/tmp/bv_bench_album}
export BV_ALBUM_DIR="$album"
"$BUILD/bench_export" --benchmark_list_tests > /dev/null # makes the 1,000 where missing
cat "$dir"/photos/* "$album"/photos/* > /dev/null # every run starts with the files cached
export VIPS_CONCURRENCY=1
ours export
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== peers over the same files"
slow_peer_sh "vipsthumbnail -s 1024 of the folder" \
    "vipsthumbnail -s 1024 -o '$out/%s.jpg[Q=90]' $dir/photos/*.jpg"
slow_peer_sh "convert -resize 1024x1024 of the folder" \
    "for f in $dir/photos/*.jpg; do convert -limit thread 1 -define jpeg:size=2048x2048 \$f -resize 1024x1024 -quality 90 $out/c.jpg; done"
slow_peer_sh "vipsthumbnail -s 300 and -s 900 of the folder" \
    "vipsthumbnail -s 300 -o '$out/%s_i.jpg[Q=80]' $dir/photos/*.jpg && vipsthumbnail -s 900 -o '$out/%s_l.jpg[Q=80]' $dir/photos/*.jpg"
slow_peer_sh "vipsthumbnail -s 300 and -s 900 of 1000 pictures" \
    "vipsthumbnail -s 300 -o '$out/%s_i.jpg[Q=80]' $album/photos/*.jpg && vipsthumbnail -s 900 -o '$out/%s_l.jpg[Q=80]' $album/photos/*.jpg"
run_pairs
