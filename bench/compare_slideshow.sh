#!/bin/sh
# The slide show and full screen in a 1920 by 1080 viewer (bench_slideshow,
# under xvfb-run when there is no display), one thread: preparing a slide
# of the shared 24-megapixel JPEG beside vips thumbnail to 1920x1080 (a
# floor: no colour mapping, and the JPEG shrinks while it decodes); the
# slide change and F11 have no peer. bench_viewer writes the pictures.
# Usage: bench/compare_slideshow.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need hyperfine vips xvfb-run
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" "$@"
fi
need_bench viewer
need_bench slideshow
"$BUILD/bench_viewer" --benchmark_list_tests > /dev/null # makes the files
export VIPS_CONCURRENCY=1
ours slideshow
O="$DATA/peer_out_slideshow"
mkdir -p "$O"
peer_sh "vips thumbnail viewer.jpg 1920x1080" \
    "vips thumbnail $DATA/viewer.jpg $O/j.v 1920 --height 1080"
run_pairs
rm -rf "$O"
