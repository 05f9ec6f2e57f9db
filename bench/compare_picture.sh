#!/bin/sh
# Tone mapping the shared 24-megapixel HDR scene to 8-bit display values:
# ours (bench_picture's whole-picture run: Radiance decode, histogram,
# mapping) beside pfstools' global operators on the same Radiance and
# OpenEXR files, one core. Reading peers are in compare_rad_exr.sh.
# Usage: bench/compare_picture.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need hyperfine pfsin pfstmo_drago03 pfsoutppm vips convert-im6.q16hdri
need_bench picture
need_bench formats_rad_exr
"$BUILD/bench_formats_rad_exr" --benchmark_list_tests > /dev/null # makes photo.hdr, photo.exr
ours picture

echo "== peers tone-mapping the same files to 8-bit PPM (pfsoutppm to /dev/null) with"
echo "   pfstools' fastest global operator (Drago 2003; Reinhard 2002 takes twice as long)"
for f in hdr exr; do
    slow_peer_sh "pfsin photo.$f | pfstmo_drago03 | pfsoutppm" \
        "pfsin $DATA/photo.$f | pfstmo_drago03 | pfsoutppm - > /dev/null"
done
echo "== peers reading the Radiance picture as float (as in compare_rad_exr.sh)"
peer "convert-hdri photo.hdr null:" convert-im6.q16hdri "$DATA/photo.hdr" null:
peer "vips avg photo.hdr" vips avg "$DATA/photo.hdr"
peer_sh "pfsin photo.hdr" "pfsin $DATA/photo.hdr > /dev/null"
run_pairs
