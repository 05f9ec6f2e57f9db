#!/bin/sh
# One index page of 80 cached thumbnails (bench_indexpage: US Letter at
# 300 dpi, under xvfb-run when there is no display) beside ImageMagick
# montage of the same 80 thumbnails, which bench_indexpage writes as JPEG
# files, labelled with their names, tiled as the page is and scaled to a
# page of the same pixel size.
# Usage: bench/compare_indexpage.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine xvfb-run montage
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
need_bench indexpage
D=${BV_INDEX_DIR:-/tmp/bv_bench_index}
export BV_INDEX_DIR="$D"
"$BUILD/bench_indexpage" --benchmark_list_tests > /dev/null # makes what is missing
read -r cols rows pagew pageh < "$D/montage.txt"
cellw=$((pagew / cols))
cellh=$((pageh / rows - 19)) # montage adds a 19-pixel label under each tile
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
ours indexpage
peer_sh "montage of 80 thumbnails" \
    "montage -label '%t' $D/thumbs/*.jpg -tile ${cols}x${rows} -geometry ${cellw}x${cellh}+0+0 -depth 8 ppm:- > /dev/null"
run_pairs
