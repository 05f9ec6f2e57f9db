#!/bin/sh
# The thumbnail grid scrolling 100,000 records (bench_grid, in a 1920 by
# 1080 frame under its own X server; BM_GridRepaint the whole window's
# repaint each frame) beside the toolkit's floor, which
# bench_grid times itself (BM_DrawBitmapFloor), and djpeg -scale 1/4 of
# the contact sheets a jump to a new screen of d = 4 reads (23 cells a row,
# 11 rows: 43 sheets). The warm cache is the start-up benchmark's: run
# bench_startup once first, or the grid shows the generic icon.
# The first screen of a folder of 1,000 24-megapixel JPEGs
# ($BV_BENCH_DATA/grid_folder, about 1.2 GB, made here once): records in
# to the quick screen beside exiftool -fast over the folder, then to the
# visible cells final beside vipsthumbnail -s 320x320 of the files of that
# screen (the first 66 by name, 11 columns by 6 rows at d = 2).
# The first screen of a never-seen folder of 40 camera JPEGs of 4 to 12
# megapixels ($BV_BENCH_DATA/camera_folder, made once by
# bench/camera_folder.sh), from the folder's load to every cell final,
# beside vipsthumbnail -s 320x320 of the same 40 files.
# Usage: bench/compare_grid.sh [build-dir]   (a Release build)
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
need xvfb-run djpeg cjpeg jpegtran exiftool vipsthumbnail convert
need_bench grid

# grid_folder N : N copies (p0000.jpg ...) of four encodings of the shared
# scene (as is, mirrored, upside down, both), the odd ones with an EXIF
# thumbnail; each copy gets a comment naming it right after the start
# marker, so every file has its own identity and goes through the cache
# anew. The pictures are the same; the files are not.
grid_folder() {
    folder=$DATA/grid_folder
    [ "$(ls "$folder" 2>/dev/null | wc -l)" -eq "$1" ] && return 0
    [ -f "$DATA/photo.ppm" ] || "$BUILD/bench_grid" --benchmark_filter=none > /dev/null 2>&1 || true
    [ -f "$DATA/photo.ppm" ] || { echo "no $DATA/photo.ppm: run bench_viewer once" >&2; exit 1; }
    rm -rf "$folder" "$folder.src" && mkdir -p "$folder" "$folder.src"
    src=$folder.src
    cjpeg -quality 90 "$DATA/photo.ppm" > "$src/v0.jpg"
    jpegtran -flip horizontal "$src/v0.jpg" > "$src/v1.jpg"
    jpegtran -flip vertical "$src/v0.jpg" > "$src/v2.jpg"
    jpegtran -rotate 180 "$src/v0.jpg" > "$src/v3.jpg"
    for v in 1 3; do
        convert -define jpeg:size=320x320 "$src/v$v.jpg" -thumbnail 160x160 "$src/t$v.jpg"
        exiftool -q -overwrite_original "-ThumbnailImage<=$src/t$v.jpg" "$src/v$v.jpg"
    done
    i=0
    while [ $i -lt "$1" ]; do
        name=$(printf 'p%04d' $i)
        # COM segment: marker, length 2 + 5, the name
        { printf '\377\330\377\376\000\007%s' "$name"; tail -c +3 "$src/v$((i % 4)).jpg"; } \
            > "$folder/$name.jpg"
        i=$((i + 1))
    done
    rm -rf "$src"
}
grid_folder 1000
folder=$DATA/grid_folder
cat "$folder"/*.jpg > /dev/null # every run starts with the files cached
camera=$DATA/camera_folder
"$(dirname "$0")/camera_folder.sh" "$camera"
cat "$camera"/*.JPG > /dev/null

OURS_WRAP="$(dirname "$0")/xvfb_hd.sh"
export OURS_WRAP
ours grid
sheets=$DATA/startup/thumbs
if [ -d "$sheets" ]; then
    peer_sh "djpeg -scale 1/4 of 43 sheets" \
        "ls $sheets/C*.jpg | head -43 | while read -r f; do djpeg -scale 1/4 \"\$f\"; done > /dev/null"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
slow_peer_sh "exiftool -fast over 1000 files" "exiftool -fast -q -q $folder > /dev/null"
slow_peer_sh "vipsthumbnail -s 320x320 of the first screen" \
    "vipsthumbnail -s 320x320 -o '$out/%s.jpg' \$(ls $folder/*.jpg | head -66)"
slow_peer_sh "vipsthumbnail -s 320x320 of the 40 camera files" \
    "vipsthumbnail -s 320x320 -o '$out/%s.jpg' $camera/*.JPG"
run_pairs
