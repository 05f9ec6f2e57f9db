#!/bin/sh
# Colour conversion, resizing (to a thumbnail and to 2600x1950), blurring
# and rotation of the shared 24-megapixel scene: ours (bench_image, in
# memory) beside vips and ImageMagick, one thread, in one run.
# The peers read and write files: vips its own raw .v format (memory-mapped),
# ImageMagick PPM; the "I/O floor" lines show that part of their figures.
# Usage: bench/compare_image.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine vips vipsthumbnail convert
need_bench image
"$BUILD/bench_image" --benchmark_list_tests > /dev/null # makes the shared photo.ppm
ours image
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_image"
mkdir -p "$O"
vips copy "$DATA/photo.ppm" "$O/src.v" --interpretation srgb
vips colourspace "$O/src.v" "$O/lin.v" scrgb
vips colourspace "$O/src.v" "$O/xyz.v" xyz

echo "== peers, one thread"
peer "vips copy (I/O floor, 8-bit)" vips copy "$O/src.v" "$O/o1.v"
peer "vips copy (I/O floor, float)" vips copy "$O/lin.v" "$O/o2.v"
peer "vips sRGB8 -> scRGB float" vips colourspace "$O/src.v" "$O/o3.v" scrgb
peer "vips scRGB float -> sRGB8" vips colourspace "$O/lin.v" "$O/o4.v" srgb
peer "vips XYZ float -> sRGB8" vips colourspace "$O/xyz.v" "$O/o5.v" srgb
peer "vipsthumbnail 320x240" vipsthumbnail "$O/src.v" -s 320x240 -o "$O/t.v"
peer "vips resize to 320x240" vips resize "$O/src.v" "$O/o6.v" 0.05333333
peer "vips resize to 2600x1950" vips resize "$O/src.v" "$O/o7.v" 0.43333333
peer "vips gaussblur 1.7" vips gaussblur "$O/src.v" "$O/o8.v" 1.7
peer "vips gaussblur 8" vips gaussblur "$O/src.v" "$O/o9.v" 8
peer "vips rotate 0.5 bilinear" vips rotate "$O/src.v" "$O/o10.v" 0.5
peer "vips rotate 0.5 nearest" vips rotate "$O/src.v" "$O/o11.v" 0.5 --interpolate nearest
peer "convert (PPM I/O floor)" convert "$DATA/photo.ppm" "$O/c0.ppm"
peer "convert -resize 320x240" convert "$DATA/photo.ppm" -resize 320x240 "$O/c1.ppm"
peer "convert -thumbnail 320x240" convert "$DATA/photo.ppm" -thumbnail 320x240 "$O/c2.ppm"
peer "convert -resize 2600x1950" convert "$DATA/photo.ppm" -resize 2600x1950 "$O/c3.ppm"
run_pairs
rm -rf "$O"
