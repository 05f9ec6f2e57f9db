#!/bin/sh
# Reading and writing 24-megapixel TIFF files (LZW 8-bit, 16-bit, 32-bit
# float, 32-bit and 24-bit LogLuv): ours beside tiffcp, vips, pfstools and
# ImageMagick on the same files, in one run. bench_tiff makes the files
# from the shared scene in $BV_BENCH_DATA.
# Usage: bench/compare_tiff.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need tiffcp hyperfine vips convert convert-im6.q16hdri pfsin pfstmo_drago03 pfsoutppm
need_bench tiff
"$BUILD/bench_tiff" --benchmark_list_tests > /dev/null # makes the files
ours tiff
# a folder of its own: scripts run side by side each remove theirs at the end
O="$DATA/peer_out_tiff"
mkdir -p "$O"
tiffcp -c none "$DATA/lzw8.tif" "$DATA/raw8.tif"

echo "== peers reading: tiffcp decodes and writes uncompressed (LogLuv as 16-bit Luv);"
echo "   vips avg decodes every pixel; ImageMagick decodes to its pixel cache"
for f in lzw8 rgb16 float luv32 luv24; do
    peer "tiffcp -c none $f.tif" tiffcp -c none "$DATA/$f.tif" "$O/t_$f.tif"
    peer "vips avg $f.tif" vips avg "$DATA/$f.tif"
done
peer "convert lzw8.tif null:" convert "$DATA/lzw8.tif" null:
peer "convert rgb16.tif null:" convert "$DATA/rgb16.tif" null:
for f in float luv32 luv24; do
    peer "convert-hdri $f.tif null:" convert-im6.q16hdri "$DATA/$f.tif" null:
done
for f in luv32 luv24; do
    peer_sh "pfsin $f.tif" "pfsin $DATA/$f.tif > /dev/null"
done

echo "== peers reading LogLuv and tone-mapping it to 8 bits"
for f in luv32 luv24; do
    slow_peer_sh "pfsin $f.tif | pfstmo_drago03 | pfsoutppm" \
        "pfsin $DATA/$f.tif | pfstmo_drago03 | pfsoutppm - > /dev/null"
done

echo "== peers writing: the same pixels and encoding (LZW without predictor,"
echo "   uncompressed 16-bit and float); tiffcp from an uncompressed TIFF,"
echo "   vips and ImageMagick from the PPM/PFM of the scene; for 16-bit and"
echo "   float, tiffcp -c none above copies an uncompressed file"
peer "tiffcp -c lzw raw8.tif" tiffcp -c lzw "$DATA/raw8.tif" "$O/w_lzw8.tif"
peer "vips tiffsave photo.ppm lzw" vips tiffsave "$DATA/photo.ppm" "$O/v_lzw8.tif" \
    --compression lzw --predictor none
peer "convert photo.ppm -compress lzw" convert "$DATA/photo.ppm" -compress lzw "$O/c_lzw8.tif"
peer "vips tiffsave photo16.ppm" vips tiffsave "$DATA/photo16.ppm" "$O/v_rgb16.tif"
peer "convert photo16.ppm tif" convert "$DATA/photo16.ppm" -depth 16 "$O/c_rgb16.tif"
peer "vips tiffsave photo.pfm" vips tiffsave "$DATA/photo.pfm" "$O/v_float.tif"
# It writes the whole file, then fails on the predictor tag it sets.
peer_sh "convert-hdri photo.pfm float tif" "rm -f $O/c_float.tif; convert-im6.q16hdri $DATA/photo.pfm \
    -define quantum:format=floating-point -depth 32 $O/c_float.tif 2>/dev/null ||
    test -s $O/c_float.tif"
echo "== peers writing LogLuv: only tiffcp codes it, re-coding our file (decode included)"
peer "tiffcp -c sgilog luv32.tif" tiffcp -c sgilog "$DATA/luv32.tif" "$O/w_luv32.tif"
peer "tiffcp -c sgilog luv24.tif" tiffcp -c sgilog "$DATA/luv24.tif" "$O/w_luv24.tif"
run_pairs
rm -rf "$O" "$DATA/raw8.tif"
