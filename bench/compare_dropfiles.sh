#!/bin/sh
# Dropping 1,000 image files (JPEGs with EXIF, some TIFF, OpenEXR,
# Radiance and BMP) on the main window, and loading the same folder as the
# folder page does, against exiftool -fast reading the same files.
# Usage: bench/compare_dropfiles.sh [build-dir]
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/peerlib.sh"
need hyperfine cjpeg exiftool convert-im6.q16hdri
need_bench dropfiles

FOLDER=$DATA/drop_folder
make_image_folder "$FOLDER" 1000
ours dropfiles
peer_sh "exiftool -fast 1000 files" "exiftool -fast -q -s -Make -DateTimeOriginal -ImageSize $FOLDER > /dev/null"
run_pairs
