#!/bin/sh
# The HDR and panorama commands' own steps: trimming and filling a float
# panorama canvas (beside enblend blending the three panorama layers that
# compare_pano.sh makes and times) and the temporary TIFF of a merged
# 24-megapixel image (beside tiffcp -c none copying float.tif, timed by
# compare_tiff.sh).
# Usage: bench/compare_viewer_hdr.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need_bench viewer_hdr
ours viewer_hdr
run_pairs
