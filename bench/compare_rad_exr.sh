#!/bin/sh
# Radiance and OpenEXR reading and writing of 24-megapixel files: ours
# (bench_formats_rad_exr) beside ImageMagick (HDRI build), vips and pfsin
# for the Radiance picture, and beside a minimal program on the OpenEXR
# library's RGBA interface (bench/exr_direct.cpp) for the PIZ file, in one run.
# Usage: bench/compare_rad_exr.sh [release-build-dir]
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-release}
dir=${BV_BENCH_DIR:-/tmp}
export BV_BENCH_DIR="$dir"
if [ ! -x "$build/bench_formats_rad_exr" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF >/dev/null
    cmake --build "$build" --target bench_formats_rad_exr -j 4
fi
direct="$build/exr_direct"
g++ -O2 -std=c++17 "$src/bench/exr_direct.cpp" -o "$direct" $(pkg-config --cflags --libs OpenEXR)

echo "== ours (one thread; the first run also makes $dir/bv_bench_24mp.hdr and .exr)"
"$build/bench_formats_rad_exr" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

hdr="$dir/bv_bench_24mp.hdr"
exr="$dir/bv_bench_24mp.exr"
run() {
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine --runs 3 --warmup 1 --style basic -N "$1" 2>/dev/null | grep -E "Time|Benchmark" ||
            hyperfine --runs 3 --warmup 1 --style basic "$1" | grep -E "Time|Benchmark"
    else
        /usr/bin/time -f "%e s elapsed" sh -c "$1"
    fi
}
echo "== peers reading the same run-length Radiance picture as float"
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1
command -v convert-im6.q16hdri >/dev/null && run "convert-im6.q16hdri $hdr null:"
command -v vips >/dev/null && run "vips avg $hdr"
command -v pfsin >/dev/null && run "sh -c 'pfsin $hdr > /dev/null'"
echo "== peers reading it and converting to 8-bit (clamped, not tone-mapped)"
command -v convert-im6.q16hdri >/dev/null && run "convert-im6.q16hdri $hdr -depth 8 ppm:/dev/null"
command -v vips >/dev/null && run "sh -c 'vips scRGB2sRGB $hdr $dir/bv_bench_vips.v && rm -f $dir/bv_bench_vips.v'"

echo "== OpenEXR library alone: read and write of the same PIZ file"
"$direct" read "$exr" 3
"$direct" write "$dir/bv_bench_direct.exr" 3
rm -f "$dir/bv_bench_direct.exr" "$dir/bv_bench_out.exr" "$dir/bv_bench_out.hdr"
