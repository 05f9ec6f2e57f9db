#!/bin/sh
# The HDR and panorama commands' own steps: trimming and filling a float
# panorama canvas (beside enblend blending the three panorama layers that
# compare_pano.sh makes and times) and the temporary TIFF of a merged
# 24-megapixel image (beside tiffcp -c none copying float.tif, timed by
# compare_tiff.sh). The whole Make HDR command on bench_hdr's bracket, to
# the painted result (under xvfb-run when there is no display), beside
# OpenCV merging the same exposures (bench/hdr_opencv.cpp, a floor: no
# alignment, file or paint); its counter own_ms is the command's share
# beyond decoding, aligning and merging, to be set beside bench_hdr's
# merge row.
# Usage: bench/compare_viewer_hdr.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need g++ xvfb-run
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" "$@"
fi
[ -f /usr/include/opencv4/opencv2/photo.hpp ] || {
    echo "missing OpenCV's photo module (Debian package libopencv-photo-dev): run scripts/install-deps.sh" >&2
    exit 1
}
need_bench viewer_hdr
need_bench hdr
"$BUILD/bench_hdr" --benchmark_list_tests > /dev/null # makes the bracket
ours viewer_hdr
peer="$BUILD/hdr_opencv"
g++ -O2 -std=c++17 -I/usr/include/opencv4 "$SRC/bench/hdr_opencv.cpp" -o "$peer" \
    -lopencv_photo -lopencv_imgproc -lopencv_core
peer_self "AlignMTB process;CalibrateDebevec process;AlignMTB + CalibrateDebevec;MergeDebevec process;MergeMertens process" \
    "$peer $RUNS"
run_pairs
