#!/bin/sh
# The thumbnail grid scrolling 100,000 records (bench_grid, in a 1920 by
# 1080 frame under its own X server) beside the toolkit's floor, which
# bench_grid times itself (BM_DrawBitmapFloor), and djpeg -scale 1/4 of
# the contact sheets a jump to a new screen of d = 4 reads (23 cells a row,
# 11 rows: 43 sheets). The warm cache is the start-up benchmark's: run
# bench_startup once first, or the grid shows the generic icon.
# Usage: bench/compare_grid.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need xvfb-run djpeg
need_bench grid
OURS_WRAP="$(dirname "$0")/xvfb_hd.sh"
export OURS_WRAP
ours grid
sheets=${BV_BENCH_DATA:-/tmp/bv_bench_data}/startup/thumbs
if [ -d "$sheets" ]; then
    peer_sh "djpeg -scale 1/4 of 43 sheets" \
        "ls $sheets/C*.jpg | head -43 | while read -r f; do djpeg -scale 1/4 \"\$f\"; done > /dev/null"
fi
run_pairs
