#!/bin/sh
# Reads and tone-maps one 24-megapixel Radiance picture with our routines and
# with ImageMagick (HDRI), vips and pfstools, one after the other, one core.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-rel}
HDR=${BV_BENCH_HDR:-/tmp/bv_bench_24mp.hdr}
export BV_BENCH_HDR="$HDR"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_picture >/dev/null

echo "== ours (writes $HDR first) =="
"$BUILD/bench_picture" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
runs() {
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 1 --runs 3 --style basic "$@"
    else
        for c in "$@"; do echo "$c"; /usr/bin/time -f "%e s" sh -c "$c"; done
    fi
}
echo "== peers reading the same file (one thread) =="
cmds=""
command -v convert-im6.q16hdri >/dev/null &&
    runs -n "ImageMagick HDRI read" "convert-im6.q16hdri '$HDR' null:"
command -v vips >/dev/null &&
    runs -n "vips read (avg)" "vips avg '$HDR'"
command -v pfsin >/dev/null &&
    runs -n "pfsin read" "pfsin '$HDR' > /dev/null"
echo "== peer tone mapping (pfstools, Drago 2003) =="
command -v pfstmo_drago03 >/dev/null &&
    runs -n "pfsin | pfstmo_drago03 | pfsout" \
        "pfsin '$HDR' | pfstmo_drago03 | pfsout '$OUT/y.png'"
exit 0
