#!/bin/sh
# Our colour conversion, resizing, blurring and rotation of a 24-megapixel
# image beside vips (one thread) and ImageMagick, in one run.
# Usage: bench/compare_image.sh [build-dir]   (a Release build is best)
set -eu
BUILD=${1:-build}
BENCH="$BUILD/bench_image"
[ -x "$BENCH" ] || { echo "missing $BENCH: build the target bench_image first" >&2; exit 1; }
for tool in vips vipsthumbnail hyperfine convert; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/packages.txt)" >&2; exit 1; }
done

DIR=$(mktemp -d /dev/shm/bvbench.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$DIR"' EXIT
export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1

echo "== data: 6000x4000 8-bit sRGB in $DIR"
convert -size 6000x4000 gradient:orange-navy -attenuate 0.3 +noise Gaussian "$DIR/src.ppm"
vips copy "$DIR/src.ppm" "$DIR/src.v" --interpretation srgb
vips colourspace "$DIR/src.v" "$DIR/lin.v" scrgb
vips colourspace "$DIR/src.v" "$DIR/xyz.v" xyz

echo "== ours (CPU column is the fair figure on a busy machine)"
"$BENCH" --benchmark_min_time=2

echo "== peers, one thread (hyperfine: wall, and User/System CPU)"
# File reading and writing of the .v format (raw, memory-mapped) is part of
# the peer's figure; 'vips copy' shows that floor.
hyperfine -N -w 1 -r 5 \
    -n "vips copy (I/O floor, 8-bit)" "vips copy $DIR/src.v $DIR/o1.v" \
    -n "vips copy (I/O floor, float)" "vips copy $DIR/lin.v $DIR/o2.v" \
    -n "vips sRGB8 -> scRGB float" "vips colourspace $DIR/src.v $DIR/o3.v scrgb" \
    -n "vips scRGB float -> sRGB8" "vips colourspace $DIR/lin.v $DIR/o4.v srgb" \
    -n "vips XYZ float -> sRGB8" "vips colourspace $DIR/xyz.v $DIR/o5.v srgb" \
    -n "vipsthumbnail 320x240" "vipsthumbnail $DIR/src.v -s 320x240 -o $DIR/t.v" \
    -n "vips resize to 2600x1950" "vips resize $DIR/src.v $DIR/o6.v 0.43333333" \
    -n "vips gaussblur 1.7" "vips gaussblur $DIR/src.v $DIR/o7.v 1.7" \
    -n "vips gaussblur 8" "vips gaussblur $DIR/src.v $DIR/o8.v 8" \
    -n "vips rotate 0.5" "vips rotate $DIR/src.v $DIR/o9.v 0.5" \
    -n "convert -resize 320x240" "convert -limit thread 1 $DIR/src.ppm -resize 320x240 $DIR/c1.ppm" \
    -n "convert -resize 2600x1950" "convert -limit thread 1 $DIR/src.ppm -resize 2600x1950 $DIR/c2.ppm" \
    -n "convert (PPM I/O floor)" "convert -limit thread 1 $DIR/src.ppm $DIR/c3.ppm"
