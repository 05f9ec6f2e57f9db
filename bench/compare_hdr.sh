#!/bin/sh
# The HDR builder on a bracket of three 24-megapixel exposures of the shared
# scene (bench_hdr) beside OpenCV's photo module on the same exposures
# (bench/hdr_opencv.cpp): AlignMTB for the alignment, CalibrateDebevec for
# the response, MergeDebevec and MergeMertens for the merge (and for flare
# removal, which OpenCV lacks), one thread.
# Usage: bench/compare_hdr.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/peerlib.sh"
need g++
[ -f /usr/include/opencv4/opencv2/photo.hpp ] || {
    echo "missing OpenCV's photo module (Debian package libopencv-photo-dev): run scripts/install-deps.sh" >&2
    exit 1
}
need_bench hdr
"$BUILD/bench_hdr" --benchmark_list_tests > /dev/null # makes the bracket
ours hdr
peer="$BUILD/hdr_opencv"
g++ -O2 -std=c++17 -I/usr/include/opencv4 "$SRC/bench/hdr_opencv.cpp" -o "$peer" \
    -lopencv_photo -lopencv_imgproc -lopencv_core
echo "== peer: OpenCV photo module on the same three exposures"
peer_self "AlignMTB process;CalibrateDebevec process;AlignMTB + CalibrateDebevec;MergeDebevec process;MergeMertens process" \
    "$peer $RUNS"
run_pairs
