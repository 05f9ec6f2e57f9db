#!/bin/sh
# The thumbnail cache against vipsthumbnail and ImageMagick, in one run:
# one first-time thumbnail of a 24-megapixel JPEG beside the tools making
# one, the first pass over the folder beside one vipsthumbnail run over
# all its files, and the second pass (sheets read at 1/2) beside djpeg
# -scale 1/2 of the same sheets. bench_thumb makes the folder in
# $BV_THUMB_DIR first (BV_THUMB_COUNT pictures, default 100).
# Usage: bench/compare_thumb.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine vipsthumbnail convert djpeg
need_bench thumb
dir=${BV_THUMB_DIR:-/tmp/bv_bench_thumb}
export BV_THUMB_DIR="$dir"
# the pictures, then a filled cache whose sheets the djpeg peer reads
"$BUILD/bench_thumb" --benchmark_filter='BM_FolderSecondPass' > /dev/null 2>&1
n=$(ls "$dir"/photos | wc -l)
cat "$dir"/photos/* "$dir"/cache/* > /dev/null # every run starts with the files cached
ours thumb
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
one="$dir/photos/p0000.jpg"
echo "== peers over the same files ($n pictures)"
peer "vipsthumbnail -s 320x320 of one" vipsthumbnail -s 320x320 -o "$out/%s.jpg" "$one"
peer "convert -thumbnail 320x320 of one" convert -define jpeg:size=640x640 "$one" -thumbnail 320x320 "$out/one.jpg"
slow_peer_sh "vipsthumbnail -s 320x320 of the folder" "vipsthumbnail -s 320x320 -o '$out/%s.jpg' $dir/photos/*.jpg"
peer_sh "djpeg -scale 1/2 of the sheets" "for f in $dir/cache/C*.jpg; do djpeg -scale 1/2 \$f; done > /dev/null"
run_pairs
